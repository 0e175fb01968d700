#pragma once
// The signed-in user of the process: the sign-in (command-line switches, stored choices,
// stored credential or dialog), the employee row and the rights of his profile, the database
// and program version check, the tenant's name and town, the password expiry, and the new
// sign-in when the service refuses the token during the session.
//
// The data layer shows no window itself. What the sign-in asks of the user goes through
// SignInUi(), whose functions the user-interface layer installs at start (the components'
// InstallSignInUi). A function that is not installed counts as the user's refusal: the
// dialog as cancelled, a question as answered No.
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/core/ZMPVersion.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

enum TProfileActions {
    paNewAddress, paOpenAddress,
    paNewMandate, paOpenMandate,
    paNewDeadline, paOpenDeadline,
    paNewAccount, paOpenAccount,
    paNewFinancialEntry, paOpenFinancialEntry,
    paNewPaymentReminder, paOpenPaymentReminder,
    paNewInvoice, paOpenInvoice,
    paNewChargeInvoice, paOpenChargeInvoice,
    paNewTask, paOpenTask,
    paNewAbsence, paOpenAbsence,
};
constexpr int ProfileActionsCount = 20;
// The main-menu action name of each guarded action.
QString ProfileActionName(TProfileActions action);

// The database version this program works with.
constexpr int ProgramDatabaseVersion = 27;
// The target of the stored credential and the program's title.
inline QString ApplicationTitle() { return QStringLiteral("Kavoro"); }
// The installer's file name in the temporary folder.
inline QString SetupFileName() { return QStringLiteral("KavoroCloudSetup.exe"); }

// What the sign-in dialog shows and gives back.
struct TConnectDlgData {
    QString CustomerCode;
    QString Username;
    QString Password;
    bool SaveCredentials = false;
    bool AutoConnect = false;
};

// The update offer made to the user.
struct TSoftwareUpdateOffer {
    QString Url;              // where the installer is downloaded from
    QString Filename;         // where it is downloaded to
    bool MandatoryUpdate = false;
    QString CurrentVersion;   // "<program>-<database>"
    QString AvailableVersion; // "<program>-<database>"
};

struct TSignInUi {
    // The sign-in dialog; true for OK. In reconnect mode only the password is asked.
    std::function<bool(TConnectDlgData& data, bool reconnect)> ShowConnectDialog;
    // The password-change dialog for the signed-in user; true when the password was changed.
    std::function<bool()> ShowNewPasswordDialog;
    // The update window; true when the installer was downloaded completely to Filename.
    std::function<bool(const TSoftwareUpdateOffer& offer)> ShowSoftwareUpdate;
    // Starts the downloaded installer.
    std::function<void(const QString& fileName, const QString& parameters)> StartInstaller;
    std::function<void(const Exception& e)> ShowException;
    std::function<void(const QString& text)> ShowInformation;
    std::function<bool(const QString& text)> AskYesNo;
    std::function<bool()> IsShiftDown;
    // Lets pending window messages be processed.
    std::function<void()> ProcessMessages;
    // Shows (true) or restores (false) the wait cursor.
    std::function<void(bool wait)> SetWaitCursor;
    // Closes every window, the main window last, without letting any refuse.
    std::function<void()> CloseAllForms;
};
TSignInUi& SignInUi();

// Where the remembered sign-in is kept (the desktop's credential store by default).
struct TCredentialAccess {
    std::function<bool(const QString& target, QString& userName, QString& password)> Read;
    std::function<bool(const QString& target, const QString& userName, const QString& password)> Write;
    std::function<bool(const QString& target)> Delete;
};
TCredentialAccess& CredentialAccess();

// The value of a command-line switch ("Name=value", "/Name=value" or "-Name=value", the
// name compared without regard to case, blanks around name and value ignored); "" when
// no argument gives it.
QString GetCmdLineParamValue(const QStringList& arguments, const QString& name);

class TUser : public QObject {
    Q_OBJECT
public:
    TUser();
    ~TUser() override;

    bool Connect(int triesNumber);

    // While no sign-in loaded the row, reading these first signs in (Connect(3)).
    Variant Nr();
    QString Code();
    QString Name();
    QString FirstName();

    bool IsSuperUser() const { return FPRSNr.IsNullOrEmpty(); }
    bool HasAccess(TProfileActions profileAction) const { return FActionsAccess[size_t(profileAction)]; }
    bool HasAccess(const QString& profileActionName) const;

    const QString& CustomerCode() const { return FCustomerCode; }
    bool IsSUConnection() const { return FIsSUConnection; }
    const QString& Username() const { return FUsername; }
    bool AutoConnect() const { return FAutoConnect; }
    bool SaveCredentials() const { return FSaveCredentials; }
    const QString& DatabaseIdent() const { return FCustomerCode; }
    bool UserPasswordExpirationActive() const { return FUserPasswordExpirationActive; }
    int UserPasswordRemainingValidity() const { return FUserPasswordRemainingValidity; }

    // The value of a switch of the program's command line.
    QString GetCmdLineParamValue(const QString& name) const;
    // The arguments the switches are read from: the program's own (without its name) unless
    // others were given.
    void SetArguments(const QStringList& arguments) { FArguments = arguments; }

    // The handler of a refused token (installed by Connect on the connection manager).
    void SessionExpired(QObject* sender, bool& cancel);

    // Reads the employee row of LoginName and the rights of his profile; false when the
    // employee does not exist or may not use the program.
    bool LoadUserData(const QString& loginName);
    void LoadEnabledActions(const QString& text);
    // The sign-in query of the employee row.
    static QString UserDataSQL(const QString& loginName);

private:
    void ShowError(const Exception& e) const;
    void WaitCursor(bool wait) const;

    Variant FNr;
    QString FCode;
    QString FName;
    QString FFirstName;
    Variant FPRSNr;
    THashSet FEnabledActions;
    std::array<bool, ProfileActionsCount> FActionsAccess{};
    QString FCustomerCode;
    bool FIsSUConnection = false;
    bool FUserPasswordExpirationActive = false;
    int FUserPasswordRemainingValidity = 0;
    QString FUsername;
    bool FAutoConnect = false;
    bool FSaveCredentials = false;
    std::optional<QStringList> FArguments;
};

// The one user of the process, made on first use.
TUser& User();
// Frees it (program end; also lets a test start from a new user).
void FreeUser();
