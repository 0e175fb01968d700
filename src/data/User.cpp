/*
 * Signs the user in and keeps who they are. Connect reads switches and stored settings, asks
 * through the SignInUi hooks when needed, and logs in through the connection manager. It then
 * loads the employee row and its profile actions, offers software updates and handles password
 * expiry. The accessors Nr, Code, Name and FirstName call Connect(3) while no number is loaded, so
 * the first read can open the sign-in. Connect hooks SessionExpired onto the connection manager,
 * which logs in again with the stored customer and name. User() creates the single instance on
 * first use; FreeUser destroys it.
 */
#include "data/User.h"

#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/ZMPUniQuery.h"
#include "platform/core/Format.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/os/CredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <memory>

namespace {

// Indexed by TProfileActions. LoadEnabledActions fills FActionsAccess by this index, so the order
// and the count must match the enum.
const char* const ActionNames[ProfileActionsCount] = {
    "ActionStartNewAddress",        "ActionStartOpenAddress",
    "ActionStartNewMandate",        "ActionStartOpenMandate",
    "ActionStartNewDeadline",       "ActionStartOpenDeadline",
    "ActionStartNewAccount",        "ActionStartOpenAccount",
    "ActionStartNewFinancialEntry", "ActionStartOpenFinancialEntry",
    "ActionStartNewPaymentReminder", "ActionStartOpenPaymentReminder",
    "ActionStartNewInvoice",        "ActionStartOpenInvoice",
    "ActionStartNewChargesInvoice", "ActionStartOpenChargesInvoice",
    "ActionStartNewTask",           "ActionStartOpenTask",
    "ActionStartNewAbsence",        "ActionStartOpenAbsence",
};

// Blanks and control characters off both ends.
QString TrimControls(const QString& s)
{
    // Drops every character with a code up to U+0020 (space, tab, CR, LF and other controls) from
    // both ends, which is not the same set as QString::trimmed. For example "\t Foo \x01" gives
    // "Foo".
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

// Makes an SQL string literal by doubling each single quote and wrapping the text in quotes:
// O'Neil gives 'O''Neil'.
QString QuotedStr(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// True only for an EZMPApplicationError whose code is in the list. Any other exception type gives
// false.
bool IsCode(const Exception& e, std::initializer_list<int> codes)
{
    const auto* app = dynamic_cast<const EZMPApplicationError*>(&e);
    if (!app)
        return false;
    for (int c : codes)
        if (app->ZMPErrorCode() == c)
            return true;
    return false;
}

// The function-local static owns the single TUser. User() fills it and FreeUser empties it.
std::unique_ptr<TUser>& UserInstance()
{
    static std::unique_ptr<TUser> instance;
    return instance;
}

// Turns a failure of any kind into one of ours, so that it can be shown.
template <class F>
void Guarded(F&& f)
{
    // An Exception passes through unchanged. A std::exception is rethrown as an Exception carrying
    // its message. Anything else propagates as it is.
    try {
        f();
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(QString::fromUtf8(e.what()));
    }
}

} // namespace

// No range check: the action must be below ProfileActionsCount.
QString ProfileActionName(TProfileActions action) { return QLatin1String(ActionNames[int(action)]); }

TSignInUi& SignInUi()
{
    static TSignInUi ui;
    return ui;
}

TCredentialAccess& CredentialAccess()
{
    // By default the platform credential store functions are used. The members can be replaced,
    // and every caller checks each one for emptiness before calling it.
    static TCredentialAccess access{ReadCredential, WriteCredential, DeleteCredential};
    return access;
}

// Accepts "name=value", "/name=value" and "-name=value" with a case-insensitive key; the first
// match wins. For example "/Env = Dev" matches "Env" and gives "Dev". An argument without '=' is
// skipped. An absent switch and an empty value both give an empty string.
QString GetCmdLineParamValue(const QStringList& arguments, const QString& name)
{
    for (const QString& arg : arguments) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = arg.left(eq).trimmed();
        if (key.compare(name, Qt::CaseInsensitive) == 0 || key.compare(QLatin1Char('/') + name, Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1Char('-') + name, Qt::CaseInsensitive) == 0)
            return arg.mid(eq + 1).trimmed();
    }
    return {};
}

// A null number makes the first accessor call sign in. The action set compares exactly, so both
// sides are upper-cased before they meet it.
TUser::TUser() : FNr(Variant::Null()), FPRSNr(Variant::Null()), FEnabledActions(Qt::CaseSensitive) {}

TUser::~TUser() = default;

// FArguments, when set, replaces the process arguments. Otherwise the first process argument (the
// program) is dropped.
QString TUser::GetCmdLineParamValue(const QString& name) const
{
    if (FArguments)
        return ::GetCmdLineParamValue(*FArguments, name);
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return ::GetCmdLineParamValue(args, name);
}

// When sign-in fails or is cancelled, the value returned is still the empty one.
Variant TUser::Nr()
{
    if (FNr.IsNullOrEmpty())
        Connect(3);
    return FNr;
}

QString TUser::Code()
{
    if (FNr.IsNullOrEmpty())
        Connect(3);
    return FCode;
}

QString TUser::Name()
{
    if (FNr.IsNullOrEmpty())
        Connect(3);
    return FName;
}

QString TUser::FirstName()
{
    if (FNr.IsNullOrEmpty())
        Connect(3);
    return FFirstName;
}

// The trimmed, locale-upper-cased name is looked up among the names stored upper-cased by
// LoadEnabledActions. A super-user has every action.
bool TUser::HasAccess(const QString& profileActionName) const
{
    if (IsSuperUser())
        return true;
    return FEnabledActions.Contains(QLocale().toUpper(TrimControls(profileActionName)));
}

void TUser::ShowError(const Exception& e) const
{
    if (SignInUi().ShowException)
        SignInUi().ShowException(e);
}

void TUser::WaitCursor(bool wait) const
{
    if (SignInUi().SetWaitCursor)
        SignInUi().SetWaitCursor(wait);
}

// Returns true only when sign-in and every later step succeed. Cancelling, a refused or mandatory
// update, or too many failures return false.
bool TUser::Connect(int triesNumber)
{
    TSignInUi& ui = SignInUi();
    static const QString cls = QStringLiteral("TUser");
    static const QString method = QStringLiteral("Connect");

    // 1. Switches. The endpoints are chosen before the connection manager exists.
    QString customerCode = GetCmdLineParamValue(QStringLiteral("CustomerCode"));
    // The command-line switch wins over the stored customer code.
    if (customerCode.isEmpty())
        customerCode = ParamSys().CustomerCode();
    const QString env = GetCmdLineParamValue(QStringLiteral("Env"));
    auto is = [](const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; };
    // Any value other than Dev, Staging or Local, including no switch at all, selects production.
    if (is(env, "Dev"))
        SetDevelopmentEndpoints();
    else if (is(env, "Staging"))
        SetStagingEndpoints();
    else if (is(env, "Local"))
        SetLocalEndpoints();
    else
        SetProductionEndpoints();
    // Only the value "False" turns the database version check off.
    const bool checkDBVersion = !is(GetCmdLineParamValue(QStringLiteral("CheckDBVersion")), "False");
    const QString autoConnectSwitch = GetCmdLineParamValue(QStringLiteral("AutoConnect"));
    bool autoConnect = is(autoConnectSwitch, "True")    ? true
                       : is(autoConnectSwitch, "False") ? false
                                                        : ParamSys().AutoConnect();
    QString loginName = GetCmdLineParamValue(QStringLiteral("Username"));
    if (loginName.isEmpty())
        loginName = ParamSys().Username();

    // 2. The stored credential.
    bool saveCredentials = ParamSys().SaveCredentials();
    QString password;
    bool credentialRead = false;
    QString credentialUser, credentialPassword;
    // The stored credential is used only when saving is on, the store can be read, and either no
    // user is known yet or the stored user is the same one (case-insensitive).
    if (saveCredentials && CredentialAccess().Read &&
        CredentialAccess().Read(ApplicationTitle(), credentialUser, credentialPassword) &&
        (FUsername.isEmpty() || FUsername.compare(credentialUser, Qt::CaseInsensitive) == 0)) {
        credentialRead = true;
        loginName = credentialUser;
        password = credentialPassword;
    }
    FAutoConnect = autoConnect;
    FSaveCredentials = saveCredentials;

    // 3. Tries.
    int tries = 0;
    bool dialogUsed = false;
    for (;;) {
        // The dialog is skipped only on the first try, with auto-connect on, a credential read and
        // Shift not held. Every retry shows it.
        const bool dialogNeeded = !autoConnect || tries > 0 || (ui.IsShiftDown && ui.IsShiftDown());
        if (dialogNeeded || !credentialRead) {
            TConnectDlgData data{customerCode, loginName, password, saveCredentials, autoConnect};
            // A missing dialog hook counts as a cancel and returns false.
            if (!ui.ShowConnectDialog || !ui.ShowConnectDialog(data, false))
                return false;
            customerCode = data.CustomerCode;
            loginName = data.Username;
            password = data.Password;
            saveCredentials = data.SaveCredentials;
            autoConnect = data.AutoConnect;
            FAutoConnect = autoConnect;
            FSaveCredentials = saveCredentials;
            dialogUsed = true;
        }
        if (ui.ProcessMessages)
            ui.ProcessMessages();
        ++tries;
        WaitCursor(true);
        TConnectionManager* cm = nullptr;
        try {
            // Everything from getting the manager to loading the user runs inside Guarded, so a
            // standard exception reaches the catch below as an Exception.
            Guarded([&] {
                cm = ConnectionManager();
                // A module made by an earlier sign-in keeps the address it was made with.
                cm->ADOConnection()->SetURL(ApiBaseUrl);
                cm->Login(customerCode, loginName, password);
                FCustomerCode = customerCode;
                cm->OnSessionExpired = [this](QObject* sender, bool& cancel) { SessionExpired(sender, cancel); };
                // A login name starting with "SU\" is a super-user sign-in. For "SU\abc",
                // FUsername becomes "abc" and FIsSUConnection is set.
                if (loginName.left(3).compare(QLatin1String("SU\\"), Qt::CaseInsensitive) == 0) {
                    FIsSUConnection = true;
                    FUsername = loginName.mid(3);
                } else {
                    FIsSUConnection = false;
                    FUsername = loginName;
                }
                cm->SetKavoroUsername(FUsername);
                try {
                    cm->ADOConnection()->Open();
                } catch (const EZMPSqlError& e) {
                    // Native errors 17 and 18456 become application codes 500002 and 500005. Only
                    // 500005 lets the loop retry.
                    if (e.NativeError() == 17)
                        throw EZMPApplicationError(cls, method, 500002);
                    if (e.NativeError() == 18456)
                        throw EZMPApplicationError(cls, method, 500005);
                    throw;
                }
                // No matching employee row raises 500004 with the name.
                if (!LoadUserData(cm->KavoroUsername()))
                    throw EZMPApplicationError(cls, method, 500004, cm->KavoroUsername());
            });

            // 8. Remembered choices and credential (never for a super-user sign-in).
            if (dialogUsed && !FIsSUConnection) {
                TParamSys& ps = ParamSys();
                ps.SetCustomerCode(customerCode);
                // Auto-connect is remembered only together with saved credentials.
                ps.SetAutoConnect(autoConnect && saveCredentials);
                ps.SetUsername(loginName);
                ps.SetSaveCredentials(saveCredentials);
                if (saveCredentials) {
                    // The credential is written only when it differs from what was read. Turning
                    // saving off deletes it, but only when one had been read.
                    if (!(credentialRead && loginName == credentialUser && password == credentialPassword) &&
                        CredentialAccess().Write)
                        CredentialAccess().Write(ApplicationTitle(), loginName, password);
                } else if (credentialRead && CredentialAccess().Delete) {
                    CredentialAccess().Delete(ApplicationTitle());
                }
            }

            // 9. Versions.
            int dbVersion = ProgramDatabaseVersion;
            bool mismatch = false;
            QString latest, setupUrl, storeUrl;
            Guarded([&] {
                mismatch = !cm->CheckDatabaseVersion(ProgramDatabaseVersion, dbVersion);
                cm->GetLatestVersion(latest, setupUrl, storeUrl);
            });
            const QString running = GetFullVersion();
            // An update is offered on a database mismatch, or when a non-empty latest version
            // differs from the running one.
            if (mismatch || (!latest.isEmpty() && latest != running)) {
                TSoftwareUpdateOffer offer;
                offer.Url = setupUrl;
                // The setup file goes into the canonical temp directory with native separators.
                offer.Filename = QDir::toNativeSeparators(QFileInfo(QDir::tempPath()).canonicalFilePath() + QLatin1Char('/')) +
                                 SetupFileName();
                // An update is mandatory only on a mismatch with the check left on. Declining a
                // mandatory update returns false.
                offer.MandatoryUpdate = mismatch && checkDBVersion;
                // Versions show as "version-dbversion", for example "1.2.3-45".
                offer.CurrentVersion = Format(QStringLiteral("%s-%d"), {running, ProgramDatabaseVersion});
                offer.AvailableVersion = Format(QStringLiteral("%s-%d"), {latest, dbVersion});
                WaitCursor(false);
                const bool install = ui.ShowSoftwareUpdate && ui.ShowSoftwareUpdate(offer);
                // Accepting starts the installer and returns false, so the program does not go on.
                if (install) {
                    if (ui.StartInstaller)
                        ui.StartInstaller(offer.Filename, QStringLiteral("/SILENT /AUTOUPDATEMODE=True"));
                    return false;
                }
                if (offer.MandatoryUpdate)
                    return false;
                WaitCursor(true);
            }

            // 10. Tenant.
            QString tenantName, tenantCity;
            Guarded([&] { cm->GetTenantData(tenantName, tenantCity); });
            ParamSys().SetCompanyName(tenantName);
            ParamSys().SetCompanyCity(tenantCity);

            // 11. Password expiry.
            if (FUserPasswordExpirationActive && !FIsSUConnection) {
                WaitCursor(false);
                if (FUserPasswordRemainingValidity <= 0) {
                    if (ui.ShowInformation)
                        ui.ShowInformation(QStringLiteral("Votre mot de passe est expiré, vous devez le changer maintenant."));
                    if (!ui.ShowNewPasswordDialog || !ui.ShowNewPasswordDialog())
                        return false;
                } else if (FUserPasswordRemainingValidity <= 5) {
                    const QString question =
                        Format(QStringLiteral("Votre mot de passe expirera dans %d jour(s).\rVoulez-vous le changer maintenant ?"),
                               {FUserPasswordRemainingValidity});
                    if (ui.AskYesNo && ui.AskYesNo(question) && ui.ShowNewPasswordDialog)
                        ui.ShowNewPasswordDialog();
                }
            }
            WaitCursor(false);
            return true;
        } catch (const Exception& e) {
            // This catch also takes failures of the version and tenant steps, so a retry logs in
            // again from the start.
            if (cm && cm->ADOConnection())
                cm->ADOConnection()->Close();
            WaitCursor(false);
            // Once triesNumber attempts have been made, the generic 500001 is shown instead of the
            // actual error. Below that, only codes 501003 and 500005 retry; any other error ends
            // with false.
            if (tries >= triesNumber) {
                ShowError(EZMPApplicationError(cls, method, 500001));
                return false;
            }
            ShowError(e);
            if (IsCode(e, {501003, 500005}))
                continue;
            return false;
        }
    }
}

// Logs in again with the current customer and name but does not reload the user or reopen the
// connection. It gives up after three attempts. cancel is set to true whenever it gives up, and
// then every form is closed.
void TUser::SessionExpired(QObject*, bool& cancel)
{
    TSignInUi& ui = SignInUi();
    // Rebuilds the "SU\" prefix that Connect removed.
    const QString loginName = FIsSUConnection ? QStringLiteral("SU\\") + FUsername : FUsername;
    QString password;
    bool credentialFound = false;
    QString credentialUser, credentialPassword;
    if (CredentialAccess().Read && CredentialAccess().Read(ApplicationTitle(), credentialUser, credentialPassword) &&
        credentialUser.compare(FUsername, Qt::CaseInsensitive) == 0) {
        password = credentialPassword;
        credentialFound = true;
    }

    int tries = 0;
    for (;;) {
        // A silent re-login happens only on the first try, with auto-connect on and a stored
        // credential for this user.
        if (!(FAutoConnect && tries == 0 && credentialFound)) {
            // Only the password is taken back from the dialog; customer and name stay fixed, and
            // saving and auto-connect are passed as false.
            TConnectDlgData data{FCustomerCode, loginName, password, false, false};
            if (!ui.ShowConnectDialog || !ui.ShowConnectDialog(data, true)) {
                cancel = true;
                break;
            }
            password = data.Password;
        }
        ++tries;
        WaitCursor(true);
        try {
            Guarded([&] { ConnectionManager()->Login(FCustomerCode, loginName, password); });
            WaitCursor(false);
            break;
        } catch (const Exception& e) {
            WaitCursor(false);
            if (tries >= 3) {
                ShowError(EZMPApplicationError(QStringLiteral("TUser"), QStringLiteral("Connect"), 500001));
                cancel = true;
                break;
            }
            ShowError(e);
            if (IsCode(e, {501003, 500005}))
                continue;
            cancel = true;
            break;
        }
    }
    if (cancel && ui.CloseAllForms)
        ui.CloseAllForms();
}

// Selects the employee with this exact login name. Today must fall between the input date and the
// output date (a null output date counts as today). Main program access must be 1 and the status
// must not be 2. Remaining validity is the number of days from today to the update date plus the
// duration: updated ten days ago with a duration of 90 gives 80.
QString TUser::UserDataSQL(const QString& loginName)
{
    const QStringList lines = {
        QStringLiteral("SELECT EMS.NR, EMS.CODE, EMS.NAME, EMS.FIRST_NAME, EMS.PRS_NR, EMS.LOGIN_NAME, PRS.ENABLED_ACTIONS"),
        QStringLiteral(", CAST(ISNULL(dbo.F_GET_SYS_PARAM_VALUE(N'USER_PASSWORD_DURATION', 2, NULL), 0) AS int) AS USER_PASSWORD_DURATION"),
        QStringLiteral(", EMS.PASSWORD_UPDATE_DATE"),
        QStringLiteral(", EMS.PASSWORD_NEVER_EXPIRES"),
        QStringLiteral(", DATEDIFF(day, [dbo].[F_GET_DATE](), DATEADD(day, CAST(ISNULL(dbo.F_GET_SYS_PARAM_VALUE(N'USER_PASSWORD_DURATION', 2, NULL), 0) AS int), EMS.PASSWORD_UPDATE_DATE)) AS PASSWORD_REMAINING_VALIDITY"),
        QStringLiteral("FROM   T_EMPLOYEES EMS"),
        QStringLiteral("LEFT OUTER JOIN T_PROFILES AS PRS"),
        QStringLiteral("ON     EMS.PRS_NR = PRS.NR"),
        QStringLiteral("WHERE  EMS.LOGIN_NAME = ") + QuotedStr(loginName),
        QStringLiteral("AND    CAST([dbo].[F_GET_DATE]() AS date) BETWEEN CAST(EMS.INPUT_DATE AS date) AND CAST(ISNULL(EMS.OUTPUT_DATE, [dbo].[F_GET_DATE]()) AS date)"),
        QStringLiteral("AND    EMS.MAIN_PROG_ACCESS = 1"),
        QStringLiteral("AND    EMS.STATUS <> 2"),
    };
    return lines.join(QLatin1Char('\n'));
}

// Returns false when no row matches; otherwise reads the first row.
bool TUser::LoadUserData(const QString& loginName)
{
    TZMPUniQuery query;
    query.SetConnection(ConnectionManager()->ADOConnection());
    query.SetSQL(UserDataSQL(loginName));
    query.Open();
    if (query.IsEmpty())
        return false;
    auto value = [&query](const char* name) { return query.FieldValue(QLatin1String(name)); };
    FNr = value("NR");
    FCode = value("CODE").AsString().trimmed();
    FName = value("NAME").AsString().trimmed();
    FFirstName = value("FIRST_NAME").AsString().trimmed();
    FPRSNr = value("PRS_NR");
    // An empty profile number is stored as null.
    if (FPRSNr.IsEmpty())
        FPRSNr = Variant::Null();
    // FUsername takes the spelling of the login name found in the database.
    FUsername = value("LOGIN_NAME").AsString();
    const Variant updateDate = value("PASSWORD_UPDATE_DATE");
    const Variant neverExpires = value("PASSWORD_NEVER_EXPIRES");
    const Variant duration = value("USER_PASSWORD_DURATION");
    // No update date keeps expiry active, and its null remaining validity then reads as 0, which
    // Connect treats as expired. "Never expires" turns expiry off. Otherwise expiry is active only
    // for a duration above zero.
    if (updateDate.IsNullOrEmpty())
        FUserPasswordExpirationActive = true;
    else if (!neverExpires.IsNullOrEmpty() && neverExpires.AsBoolean())
        FUserPasswordExpirationActive = false;
    else
        FUserPasswordExpirationActive = (duration.IsNullOrEmpty() ? 0 : duration.AsInteger()) > 0;
    const Variant remaining = value("PASSWORD_REMAINING_VALIDITY");
    FUserPasswordRemainingValidity = remaining.IsNullOrEmpty() ? 0 : remaining.AsInteger();
    LoadEnabledActions(value("ENABLED_ACTIONS").AsString());
    return true;
}

void TUser::LoadEnabledActions(const QString& text)
{
    FEnabledActions.Clear();
    // A super-user gets every table entry and an empty name set; HasAccess checks the super-user
    // case before the set.
    if (IsSuperUser()) {
        FActionsAccess.fill(true);
        return;
    }
    const QLocale locale;
    // One action name per line, with any line ending. Lines are trimmed and upper-cased with the
    // current locale, and blank lines are ignored.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString t = TrimControls(line);
        if (!t.isEmpty())
            FEnabledActions.Add(locale.toUpper(t));
    }
    // A table entry is true when its name appears among the loaded lines.
    for (int i = 0; i < ProfileActionsCount; ++i)
        FActionsAccess[size_t(i)] = FEnabledActions.Contains(locale.toUpper(QLatin1String(ActionNames[i])));
}

TUser& User()
{
    auto& p = UserInstance();
    // Creates the instance on first use. The reference stays valid until FreeUser.
    if (!p)
        p = std::make_unique<TUser>();
    return *p;
}

// After this call, the next User() builds a fresh instance with nothing loaded, so its accessors
// sign in again.
void FreeUser() { UserInstance().reset(); }
