/*
 * Fills the SignInUi hooks of the data layer with this program's dialogs and message boxes, so the
 * sign-in code can reach the user without knowing any widget. InstallSignInUi has to run before
 * the sign-in uses those hooks. ExecuteConnectDialog and ExecuteSoftwareUpdate copy their input
 * into a dialog on the stack, run it modally and return true for OK.
 */
#include "components/SignInUi.h"

#include "components/ConnectDlg.h"
#include "components/NewPassword.h"
#include "components/SoftwareUpdate.h"
#include "components/ZMPUserMsgDialog.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QWidget>

bool ExecuteConnectDialog(TConnectDlgData& data, bool reconnect)
{
    TfrmConnectDlg dlg;
    dlg.SetCustomerCode(data.CustomerCode);
    dlg.SetUsername(data.Username);
    dlg.SetPassword(data.Password);
    dlg.SetSaveCredentials(data.SaveCredentials);
    dlg.SetAutoConnect(data.AutoConnect);
    dlg.SetReconnect(reconnect);
    // On Cancel, data is left exactly as it was passed in.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The password is always copied back; the other entries only outside reconnect mode, where the
    // dialog lets only the password be typed.
    data.Password = dlg.Password();
    if (!reconnect) {
        data.CustomerCode = dlg.CustomerCode();
        data.Username = dlg.Username();
        data.SaveCredentials = dlg.SaveCredentials();
        data.AutoConnect = dlg.AutoConnect();
    }
    return true;
}

bool ExecuteSoftwareUpdate(const TSoftwareUpdateOffer& offer)
{
    TfrmSoftwareUpdate dlg;
    dlg.SetUrl(offer.Url);
    dlg.SetFilename(offer.Filename);
    dlg.SetMandatoryUpdate(offer.MandatoryUpdate);
    dlg.SetCurrentVersion(offer.CurrentVersion);
    dlg.SetAvailableVersion(offer.AvailableVersion);
    // The update window accepts only after a complete, uncancelled download, or when no URL or
    // file name was given.
    return dlg.exec() == QDialog::Accepted;
}

// The second parameter is not used; the \r characters break the message into lines.
void ShowDownloadedInstaller(const QString& fileName, const QString&)
{
    TZMPUserMsgDialog::MessageInformation(
        QStringLiteral("La nouvelle version de Kavoro a été téléchargée :\r%1\r"
                       "Ce programme d'installation ne peut pas être lancé sur ce système ; installez-le, "
                       "puis redémarrez Kavoro.")
            .arg(QDir::toNativeSeparators(fileName)));
}

void InstallSignInUi()
{
    TSignInUi& ui = SignInUi();
    ui.ShowConnectDialog = ExecuteConnectDialog;
    ui.ShowNewPasswordDialog = [] {
        auto* dlg = new TfrmNewPassword; // frees itself when closed
        return dlg->exec() == QDialog::Accepted;
    };
    ui.ShowSoftwareUpdate = ExecuteSoftwareUpdate;
    ui.StartInstaller = ShowDownloadedInstaller;
    ui.ShowException = [](const Exception& e) { TZMPUserMsgDialog::HandleException(e); };
    ui.ShowInformation = [](const QString& text) { TZMPUserMsgDialog::MessageInformation(text); };
    ui.AskYesNo = [](const QString& text) { return TZMPUserMsgDialog::MessageQuestion(text, MB_YESNO) == IDYES; };
    ui.IsShiftDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };
    ui.ProcessMessages = [] { QCoreApplication::processEvents(); };
    // active records whether this hook pushed the override cursor, so repeated waits push it once
    // and an unmatched stop pops nothing, which keeps Qt's override stack balanced.
    ui.SetWaitCursor = [](bool wait) {
        static bool active = false;
        if (wait && !active)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!wait && active)
            QApplication::restoreOverrideCursor();
        else
            return;
        active = wait;
    };
    ui.CloseAllForms = [] {
        // Last made first; none may refuse (a window that ignores its close is hidden).
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (qsizetype i = windows.size() - 1; i >= 0; --i) {
            QWidget* w = windows[i];
            if (!w->isVisible())
                continue;
            if (!w->close())
                w->hide();
        }
        // quit ends the application's event loop once control returns to it, after every visible
        // window was closed or hidden.
        QCoreApplication::quit();
    };
}
