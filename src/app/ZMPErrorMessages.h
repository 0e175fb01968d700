#pragma once
// The application's table of French error texts, installed as the hook of GetErrorMessage.
#include <QString>

class Exception;

// Msg receives the text of the service's error number (EZMPSqlError) or of the program's
// error code (EZMPApplicationError); empty when the table has none.
void GetApplicationErrorMessage(QString& msg, const Exception& e);
// Called at program start and end.
void InstallApplicationErrorMessages();
void RemoveApplicationErrorMessages();
