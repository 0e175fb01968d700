#pragma once
// Installs the windows and message boxes through which the sign-in of the data layer
// (SignInUi of data/User.h) talks to the user: the sign-in dialog, the password dialog, the
// update window, the standard message boxes, the wait cursor and the closing of all windows.
#include "data/User.h"

void InstallSignInUi();

// The sign-in dialog, prefilled from Data; true for OK (then Data holds the entries; in
// reconnect mode only the password).
bool ExecuteConnectDialog(TConnectDlgData& data, bool reconnect);
// The update window for an offer; true when the installer was downloaded completely.
bool ExecuteSoftwareUpdate(const TSoftwareUpdateOffer& offer);
// The installer is a Windows program: on this system the user is told where the downloaded
// file is, and nothing is started.
void ShowDownloadedInstaller(const QString& fileName, const QString& parameters);
