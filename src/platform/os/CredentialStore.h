#pragma once
// The remembered sign-in: one credential of the current user per target (the
// application title), kept in the desktop's Secret Service (libsecret): the user
// name as a clear attribute, the password as the secret.
//
// None of the routines raises. When no Secret Service is reachable, writing is
// refused (false, nothing is stored anywhere else) and reading finds nothing;
// the reason of the last failure is kept in LastCredentialError() and logged.
#include <QString>

// Stores UserName and Password for Target, replacing any credential of that target.
bool WriteCredential(const QString& target, const QString& userName, const QString& password);
// True with the stored user name and password; false when there is none
// (or the store cannot be reached).
bool ReadCredential(const QString& target, QString& userName, QString& password);
// True when a credential of Target existed and was removed.
bool DeleteCredential(const QString& target);

// The reason of the last failed write, read or delete ("" after a success).
QString LastCredentialError();
