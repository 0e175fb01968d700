// The sign-in against the local service (kavoro-service on 127.0.0.1, reached through the
// "Env=Local" switch): success, each refusal with its French text, the token refused during
// the session, the version offer, the password expiry and the rights of a profile. The
// windows are replaced by scripted answers through SignInUi().
#include "app/ZMPErrorMessages.h"
#include "data/ConnectionManager.h"
#include "data/ParamSys.h"
#include "data/User.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"
#include "support/LocalService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <deque>
#include <map>

namespace {

// The settings of these tests go to a folder of their own, never to the user's.
struct PrivateConfigFolder {
    // As a namespace-scope object this runs before main, so the variable is already set before any
    // test touches the settings.
    PrivateConfigFolder()
    {
        dir.setAutoRemove(true);
        // Systems that follow the XDG base-directory rules look for configuration under this
        // variable.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    QTemporaryDir dir;
} privateConfig;

// A remembered sign-in kept in memory.
struct MemoryCredentials {
    // The write and delete counters let a test tell whether a sign-in saved the credential, left
    // it alone or forgot it.
    bool has = false;
    QString user, password;
    int writes = 0, deletes = 0;
};

class SignInService : public ::testing::Test {
protected:
    // The messages are installed once for the whole suite and removed after its last test.
    static void SetUpTestSuite() { InstallApplicationErrorMessages(); }
    static void TearDownTestSuite() { RemoveApplicationErrorMessages(); }

    void SetUp() override
    {
        // Every test starts with a service on default options; a test that needs other options
        // calls Start again, which replaces the service and resets the same state.
        Start({});
    }
    void Start(const QStringList& serviceArgs)
    {
        // The old service is destroyed before the new one is made, so at most one runs at a time.
        service.reset();
        service = std::make_unique<TLocalService>(serviceArgs);
        // A failed start ends Start here, with the service's own error text in the failure
        // message.
        ASSERT_TRUE(service->Started()) << service->Error().toStdString();
        // The port is published before the connection manager and user are freed, so the next
        // sign-in goes to this service.
        qputenv("KAVORO_LOCAL_PORT", QByteArray::number(service->Port()));
        FreeConnectionManager();
        FreeUser();
        // The switch carries a leading dash here; other tests write it with no prefix, or with a
        // slash in lower case.
        User().SetArguments({QStringLiteral("-Env=Local")});
        TParamSys& ps = ParamSys();
        // The stored preferences are blanked so that checks such as "a failed sign-in stores
        // nothing" see only what the current test wrote.
        ps.SetCustomerCode(QString());
        ps.SetUsername(QString());
        ps.SetAutoConnect(false);
        ps.SetSaveCredentials(false);
        ps.SetCompanyName(QString());
        ps.SetCompanyCity(QString());
        cred = MemoryCredentials{};
        // Returning false stands for "no stored credential"; the target name is checked on each
        // read.
        CredentialAccess().Read = [this](const QString& target, QString& u, QString& p) {
            EXPECT_EQ(target, QStringLiteral("Kavoro"));
            if (!cred.has)
                return false;
            u = cred.user;
            p = cred.password;
            return true;
        };
        CredentialAccess().Write = [this](const QString&, const QString& u, const QString& p) {
            // A write replaces the stored pair, adds one to the write count and keeps the delete
            // count as it was.
            cred = {true, u, p, cred.writes + 1, cred.deletes};
            return true;
        };
        CredentialAccess().Delete = [this](const QString&) {
            // A delete is counted even when nothing was stored.
            cred.has = false;
            ++cred.deletes;
            return true;
        };
        TSignInUi& ui = SignInUi();
        // The handlers are reset to their defaults first, so anything not assigned below cannot be
        // left over from an earlier test.
        ui = TSignInUi{};
        // Answers are consumed in queue order. An empty queue or a nullopt entry cancels the
        // dialog. In reconnect mode only the answer's password is taken: Entry("", "Dupont-2024")
        // keeps the prefilled "DEMO" and "jdupont".
        ui.ShowConnectDialog = [this](TConnectDlgData& d, bool reconnect) {
            // The data is recorded before the answer is applied, so dialogs holds what the program
            // prefilled, which the tests use to check that the entries are kept.
            dialogs.push_back({d, reconnect});
            if (answers.empty())
                return false; // cancelled
            const auto a = answers.front();
            answers.pop_front();
            if (!a.has_value())
                return false;
            if (reconnect)
                d.Password = a->Password;
            else
                d = *a;
            return true;
        };
        // Exceptions are turned into their message text, so shown holds what a user would read.
        ui.ShowException = [this](const Exception& e) { shown << GetErrorMessage(e); };
        ui.ShowInformation = [this](const QString& t) { shown << t; };
        ui.AskYesNo = [this](const QString& t) {
            shown << t;
            return yes;
        };
        ui.ShowNewPasswordDialog = [this] {
            ++passwordDialogs;
            return passwordChanged;
        };
        // Each offer is kept, and installUpdate decides whether it is taken.
        ui.ShowSoftwareUpdate = [this](const TSoftwareUpdateOffer& o) {
            offers.push_back(o);
            return installUpdate;
        };
        // The file and its parameters are joined as "file|parameters", so a single endsWith check
        // covers both.
        ui.StartInstaller = [this](const QString& f, const QString& p) { started << f + QLatin1Char('|') + p; };
        ui.IsShiftDown = [this] { return shift; };
        ui.CloseAllForms = [this] { ++closeAll; };
    }
    void TearDown() override
    {
        // The handlers capture this, so they are cleared before the fixture is destroyed.
        SignInUi() = TSignInUi{};
        FreeConnectionManager();
        FreeUser();
        SetProductionEndpoints();
        // The service goes last, after the session and user that used it have been freed.
        service.reset();
    }
    // Builds the dialog data in the member order of TConnectDlgData: customer, user, password,
    // save box, auto-connect box. Entry("jdupont", "a") means customer "DEMO" with both boxes
    // unticked.
    static TConnectDlgData Entry(const char* user, const char* password, const char* customer = "DEMO",
                                 bool save = false, bool autoConnect = false)
    {
        return {QLatin1String(customer), QString::fromUtf8(user), QString::fromUtf8(password), save, autoConnect};
    }
    // Runs a statement of the tenant's database through the signed-in session.
    void Execute(const QString& sql)
    {
        TRestParameters params;
        ConnectionManager()->ADOConnection()->ExecuteCommand(ctText, sql, params, 30);
    }
    // Serves as a plain read request, and the token tests use it to trigger a renewal.
    int CountEmployees()
    {
        TRestParameters params;
        TRemoteFields fields;
        TRows rows;
        ConnectionManager()->ADOConnection()->OpenDataSet(ctText, QStringLiteral("SELECT NR FROM T_EMPLOYEES"), params,
                                                          fields, rows, 30);
        return rows.Count();
    }
    // Makes the session's token unusable, as an expired one is: the service answers 401 with
    // the invalid-token challenge.
    void SpoilToken()
    {
        TConnectionManager* cm = ConnectionManager();
        const QString t = cm->HTTPApiConnection()->AuthToken();
        // The token is kept up to its last dot and only the part after it is replaced, so
        // "h.p.sig" becomes "h.p.AAAA"; a token without a dot becomes "AAAA".
        const QString spoilt = t.left(t.lastIndexOf(QLatin1Char('.')) + 1) + QStringLiteral("AAAA");
        // Both connections get the spoilt token, so whichever one a request goes through, it is
        // refused.
        cm->HTTPApiConnection()->SetAuthToken(spoilt);
        cm->HTTPPasswordConnection()->SetAuthToken(spoilt);
    }

    std::unique_ptr<TLocalService> service;
    MemoryCredentials cred;
    // nullopt entries stand for a dialog the user cancels.
    std::deque<std::optional<TConnectDlgData>> answers;
    // Each entry pairs the prefilled data with the reconnect flag the dialog was opened with.
    std::vector<std::pair<TConnectDlgData, bool>> dialogs;
    QStringList shown, started;
    std::vector<TSoftwareUpdateOffer> offers;
    bool yes = false, passwordChanged = false, installUpdate = false, shift = false;
    int passwordDialogs = 0, closeAll = 0;
};

TEST_F(SignInService, SignInThroughTheDialogLoadsUserTenantAndRemembersChoices)
{
    answers.push_back(Entry("jdupont", "Dupont-2024", "DEMO", true, true));
    ASSERT_TRUE(User().Connect(3)) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(dialogs.size(), 1u);
    // The first sign-in dialog is not in reconnect mode.
    EXPECT_FALSE(dialogs[0].second);

    TUser& u = User();
    // These values are the local service's seeded data for this login.
    EXPECT_EQ(u.Nr().AsString(), QStringLiteral("{632BC4DB-21FF-5FB7-860F-C1C0FF9A38C8}"));
    EXPECT_EQ(u.Code(), QStringLiteral("JDU"));
    EXPECT_EQ(u.Name(), QStringLiteral("Dupont"));
    EXPECT_EQ(u.FirstName(), QStringLiteral("Jean"));
    EXPECT_EQ(u.Username(), QStringLiteral("jdupont"));
    EXPECT_EQ(u.CustomerCode(), QStringLiteral("DEMO"));
    EXPECT_FALSE(u.IsSUConnection());
    EXPECT_FALSE(u.IsSuperUser());
    EXPECT_TRUE(u.UserPasswordExpirationActive());
    EXPECT_GT(u.UserPasswordRemainingValidity(), 5);
    EXPECT_EQ(ConnectionManager()->KavoroUsername(), QStringLiteral("jdupont"));

    EXPECT_EQ(ParamSys().CompanyName(), QStringLiteral("Fiduciaire Démo SA"));
    EXPECT_EQ(ParamSys().CompanyCity(), QStringLiteral("Lausanne"));
    EXPECT_EQ(ParamSys().CustomerCode(), QStringLiteral("DEMO"));
    EXPECT_EQ(ParamSys().Username(), QStringLiteral("jdupont"));
    // Both boxes were ticked in the dialog, so the choices and the credential are stored.
    EXPECT_TRUE(ParamSys().SaveCredentials());
    EXPECT_TRUE(ParamSys().AutoConnect());
    EXPECT_TRUE(cred.has);
    EXPECT_EQ(cred.user, QStringLiteral("jdupont"));
    EXPECT_EQ(cred.password, QStringLiteral("Dupont-2024"));
    EXPECT_TRUE(offers.empty());

    int dbVersion = 0;
    // The database reports version 27: asking for 27 succeeds and fills the out value, while
    // asking for 28 fails.
    EXPECT_TRUE(ConnectionManager()->CheckDatabaseVersion(27, dbVersion));
    EXPECT_EQ(dbVersion, 27);
    EXPECT_FALSE(ConnectionManager()->CheckDatabaseVersion(28, dbVersion));
}

TEST_F(SignInService, EachRefusalShowsItsFrenchTextAndAsksAgain)
{
    const struct {
        TConnectDlgData entry;
        const char* text;
    } cases[] = {
        {Entry("jdupont", "Dupont-2024", "NOPE"), "Code client invalide ou compte client désactivé."},
        {Entry("jdupont", "faux", "DEMO"), "Utilisateur ou mot de passe invalide."},
        {Entry("personne", "Dupont-2024", "DEMO"), "Utilisateur ou mot de passe invalide."},
    };
    for (const auto& c : cases) {
        FreeUser();
        // FreeUser resets the switches, so they are set again for each case.
        User().SetArguments({QStringLiteral("/env=local")});
        dialogs.clear();
        shown.clear();
        // The wrong entry fails, and cancelling the second dialog makes Connect return false with
        // exactly one message shown.
        answers = {c.entry, std::nullopt}; // the second dialog is cancelled
        EXPECT_FALSE(User().Connect(3));
        ASSERT_EQ(shown.size(), 1) << c.text;
        EXPECT_EQ(shown[0], QString::fromUtf8(c.text));
        EXPECT_EQ(dialogs.size(), 2u) << "the dialog comes again after " << c.text;
        // The second dialog shows the customer code typed in the first one.
        EXPECT_EQ(dialogs[1].first.CustomerCode, c.entry.CustomerCode) << "the entries are kept";
    }
    EXPECT_EQ(ParamSys().CustomerCode(), QString()) << "a failed sign-in stores nothing";
    EXPECT_FALSE(cred.has);
}

TEST_F(SignInService, TooManyFailuresEndWithAccessDenied)
{
    // Four answers are queued, but only three dialogs appear: the third failure ends the attempt
    // with "Accès refusé." instead of the usual text, and the correct fourth answer is never used.
    answers = {Entry("jdupont", "a"), Entry("jdupont", "b"), Entry("jdupont", "c"), Entry("jdupont", "Dupont-2024")};
    EXPECT_FALSE(User().Connect(3));
    EXPECT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Utilisateur ou mot de passe invalide."),
                                  QStringLiteral("Utilisateur ou mot de passe invalide."), QStringLiteral("Accès refusé.")}));
}

TEST_F(SignInService, SuperUserSignInStoresNothingAndHasEveryRight)
{
    // The C++ literal is su\admin; the prefix makes it a super-user sign-in, and the name is
    // reported without it.
    answers.push_back(Entry("su\\admin", "Admin-2024", "DEMO", true, false));
    ASSERT_TRUE(User().Connect(3)) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(User().IsSUConnection());
    EXPECT_TRUE(User().IsSuperUser());
    EXPECT_EQ(User().Username(), QStringLiteral("admin"));
    EXPECT_EQ(User().Code(), QStringLiteral("ADM"));
    // The save box was ticked, yet neither the customer code nor the credential is written.
    EXPECT_EQ(ParamSys().CustomerCode(), QString());
    EXPECT_FALSE(cred.has);
    EXPECT_EQ(cred.writes, 0);
    // Checks every value of TProfileActions below ProfileActionsCount, then an arbitrary action
    // name.
    for (int a = 0; a < ProfileActionsCount; ++a)
        EXPECT_TRUE(User().HasAccess(TProfileActions(a)));
    EXPECT_TRUE(User().HasAccess(QStringLiteral("ActionWhatever")));
}

TEST_F(SignInService, RightsOfAProfile)
{
    answers.push_back(Entry("mmartin", "Martin-2024"));
    ASSERT_TRUE(User().Connect(3)) << shown.join(QLatin1Char('\n')).toStdString();
    TUser& u = User();
    EXPECT_FALSE(u.IsSuperUser());
    EXPECT_TRUE(u.HasAccess(paNewTask));
    EXPECT_TRUE(u.HasAccess(paOpenAddress));
    EXPECT_FALSE(u.HasAccess(paNewInvoice));
    EXPECT_FALSE(u.HasAccess(paOpenFinancialEntry));
    // Action names are matched regardless of case and of surrounding blanks.
    EXPECT_TRUE(u.HasAccess(QStringLiteral("  actionstartnewtask\t")));
    EXPECT_FALSE(u.HasAccess(QStringLiteral("ActionStartNewInvoice")));

    // A profile text written in lower case with blanks around each name.
    Execute(QStringLiteral("UPDATE T_PROFILES SET ENABLED_ACTIONS = N'  actionstartnewinvoice  \r\n\r\n\tActionStartOpenInvoice' "
                           "WHERE NR = '{A6A048D5-8327-5142-9D6E-E2AE45A9F0E5}'"));
    ASSERT_TRUE(u.LoadUserData(QStringLiteral("mmartin")));
    EXPECT_TRUE(u.HasAccess(paNewInvoice));
    EXPECT_TRUE(u.HasAccess(paOpenInvoice));
    EXPECT_TRUE(u.HasAccess(QStringLiteral("ActionStartNewInvoice")));
    // Reloading replaces the rights, so the task right from the old profile text is gone.
    EXPECT_FALSE(u.HasAccess(paNewTask)) << "the rights are read again, not added";
    EXPECT_FALSE(u.LoadUserData(QStringLiteral("personne")));
    // A login containing quotes is looked up as it stands and finds no one.
    EXPECT_FALSE(u.LoadUserData(QStringLiteral("x' OR '1'='1")));
}

TEST_F(SignInService, StoredCredentialSignsInWithoutDialogUnlessShiftIsHeld)
{
    ParamSys().SetSaveCredentials(true);
    ParamSys().SetAutoConnect(true);
    // The credential is already stored, so a successful sign-in adds no write.
    cred = {true, QStringLiteral("jdupont"), QStringLiteral("Dupont-2024"), 0, 0};
    User().SetArguments({QStringLiteral("Env=Local"), QStringLiteral("CustomerCode=DEMO"), QStringLiteral("Username=mmartin")});
    ASSERT_TRUE(User().Connect(3)) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(User().Username(), QStringLiteral("jdupont")) << "the credential wins over the Username switch";
    EXPECT_EQ(cred.writes, 0);

    FreeUser();
    FreeConnectionManager();
    User().SetArguments({QStringLiteral("Env=Local"), QStringLiteral("CustomerCode=DEMO")});
    // With Shift held the stored credential does not sign in on its own; the dialog opens
    // prefilled with it and with auto-connect ticked, and is cancelled here.
    shift = true;
    answers = {std::nullopt};
    EXPECT_FALSE(User().Connect(3));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first.Username, QStringLiteral("jdupont"));
    EXPECT_EQ(dialogs[0].first.Password, QStringLiteral("Dupont-2024"));
    EXPECT_TRUE(dialogs[0].first.AutoConnect);

    // Unticking the save box forgets the credential.
    FreeUser();
    FreeConnectionManager();
    User().SetArguments({QStringLiteral("Env=Local")});
    dialogs.clear();
    // Signing in with the save box unticked deletes the stored credential once and turns both
    // stored choices off.
    answers = {Entry("jdupont", "Dupont-2024", "DEMO", false, false)};
    ASSERT_TRUE(User().Connect(3));
    EXPECT_FALSE(cred.has);
    EXPECT_EQ(cred.deletes, 1);
    EXPECT_FALSE(ParamSys().SaveCredentials());
    EXPECT_FALSE(ParamSys().AutoConnect());
}

TEST_F(SignInService, RefusedTokenIsRenewedAndTheRequestRepeatedOnce)
{
    answers.push_back(Entry("jdupont", "Dupont-2024"));
    ASSERT_TRUE(User().Connect(3));
    const int employees = CountEmployees();
    ASSERT_GT(employees, 0);

    SpoilToken();
    dialogs.clear();
    // In reconnect mode only the password is read from the answer, so an empty user is fine.
    answers = {Entry("", "Dupont-2024")};
    EXPECT_EQ(CountEmployees(), employees);
    ASSERT_EQ(dialogs.size(), 1u) << "one prompt, in reconnect mode";
    EXPECT_TRUE(dialogs[0].second);
    EXPECT_EQ(dialogs[0].first.CustomerCode, QStringLiteral("DEMO"));
    EXPECT_EQ(dialogs[0].first.Username, QStringLiteral("jdupont"));
    // Auto-connect is unticked because the first sign-in did not save the credential.
    EXPECT_FALSE(dialogs[0].first.AutoConnect);
    // A successful renewal does not close the open forms.
    EXPECT_EQ(closeAll, 0);

    // The renewed token serves the following requests without a new prompt.
    EXPECT_EQ(CountEmployees(), employees);
    EXPECT_EQ(dialogs.size(), 1u);

    // A POST is sent again whole: the update lands once.
    SpoilToken();
    answers = {Entry("", "Dupont-2024")};
    Execute(QStringLiteral("UPDATE T_EMPLOYEES SET NAME = N'Dupont-Müller' WHERE LOGIN_NAME = 'jdupont'"));
    // The count includes the earlier prompt, because dialogs was not cleared in between.
    EXPECT_EQ(dialogs.size(), 2u);
    ASSERT_TRUE(User().LoadUserData(QStringLiteral("jdupont")));
    EXPECT_EQ(User().Name(), QStringLiteral("Dupont-Müller"));
}

TEST_F(SignInService, ExpiredTokenWithAutoConnectRenewsSilently)
{
    Start({QStringLiteral("--token-lifetime"), QStringLiteral("2")});
    // Both boxes are ticked, so the stored credential is there for the silent renewal.
    answers.push_back(Entry("jdupont", "Dupont-2024", "DEMO", true, true));
    ASSERT_TRUE(User().Connect(3));
    dialogs.clear();
    // Let the token pass its expiry.
    QThread::msleep(3100);
    EXPECT_GT(CountEmployees(), 0);
    EXPECT_TRUE(dialogs.empty()) << "the stored credential signs in again without a prompt";
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(SignInService, RefusedReSignInEndsCleanly)
{
    answers.push_back(Entry("jdupont", "Dupont-2024"));
    ASSERT_TRUE(User().Connect(3));
    SpoilToken();
    dialogs.clear();
    // Three wrong passwords exhaust the attempts; the fourth, correct answer is never used.
    answers = {Entry("", "x"), Entry("", "y"), Entry("", "z"), Entry("", "Dupont-2024")};
    // A renewal that fails aborts the request that needed it and asks once for every form to be
    // closed.
    EXPECT_THROW(CountEmployees(), EAbort);
    EXPECT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(shown.back(), QStringLiteral("Accès refusé."));
    EXPECT_EQ(closeAll, 1);

    // Giving up in the dialog ends the same way, without any message.
    shown.clear();
    dialogs.clear();
    answers = {std::nullopt};
    EXPECT_THROW(CountEmployees(), EAbort);
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(shown.isEmpty());
    // closeAll is not reset, so 2 means one more close request.
    EXPECT_EQ(closeAll, 2);
}

TEST_F(SignInService, UpdateOfferForAnotherProgramVersion)
{
    Start({QStringLiteral("--latest-version"), QStringLiteral("99.1.0.0"), QStringLiteral("--setup-url"),
           QStringLiteral("http://127.0.0.1:9/KavoroCloudSetup.exe")});
    answers.push_back(Entry("jdupont", "Dupont-2024"));
    ASSERT_TRUE(User().Connect(3)) << "an optional update declined lets the sign-in go on";
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_FALSE(offers[0].MandatoryUpdate);
    EXPECT_EQ(offers[0].Url, QStringLiteral("http://127.0.0.1:9/KavoroCloudSetup.exe"));
    // Both version strings carry the database version after a dash.
    EXPECT_EQ(offers[0].CurrentVersion, GetFullVersion() + QStringLiteral("-27"));
    EXPECT_EQ(offers[0].AvailableVersion, QStringLiteral("99.1.0.0-27"));
    EXPECT_TRUE(offers[0].Filename.endsWith(QStringLiteral("/KavoroCloudSetup.exe")));
    // The installer is to be downloaded into the temporary folder, compared here through its
    // canonical path.
    EXPECT_TRUE(offers[0].Filename.startsWith(QDir(QDir::tempPath()).canonicalPath()));
    EXPECT_EQ(ParamSys().CompanyName(), QStringLiteral("Fiduciaire Démo SA"));

    // Accepted: the installer is handed over and the sign-in ends.
    FreeUser();
    FreeConnectionManager();
    User().SetArguments({QStringLiteral("Env=Local")});
    installUpdate = true;
    answers = {Entry("jdupont", "Dupont-2024")};
    // Accepting the offer starts the installer and makes the sign-in return false.
    EXPECT_FALSE(User().Connect(3));
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].endsWith(QStringLiteral("KavoroCloudSetup.exe|/SILENT /AUTOUPDATEMODE=True")));
}

TEST_F(SignInService, DatabaseMismatchMakesTheUpdateMandatoryUnlessSwitchedOff)
{
    answers.push_back(Entry("jdupont", "Dupont-2024"));
    ASSERT_TRUE(User().Connect(3));
    EXPECT_TRUE(offers.empty()) << "same version, no latest version: no offer";
    // Raising the stored database version to 28 no longer matches what the program expects.
    Execute(QStringLiteral("UPDATE T_SYSTEM_PARAMETER_VALUES SET VALUE = '28.0' "
                           "WHERE NR = '{A59D8C90-4AE4-595B-997E-3F08D81D1C3A}'"));

    const struct {
        const char* checkSwitch;
        bool mandatory, result;
    } cases[] = {{"CheckDBVersion=True", true, false}, {"-checkdbversion = FALSE", false, true}};
    for (const auto& c : cases) {
        FreeUser();
        FreeConnectionManager();
        User().SetArguments({QStringLiteral("Env=Local"), QLatin1String(c.checkSwitch)});
        offers.clear();
        answers = {Entry("jdupont", "Dupont-2024")};
        EXPECT_EQ(User().Connect(3), c.result) << c.checkSwitch;
        ASSERT_EQ(offers.size(), 1u) << c.checkSwitch;
        EXPECT_EQ(offers[0].MandatoryUpdate, c.mandatory) << c.checkSwitch;
        // With no latest version configured, the program part is empty and only the database
        // version follows the dash.
        EXPECT_EQ(offers[0].AvailableVersion, QStringLiteral("-28"));
    }
}

TEST_F(SignInService, PasswordExpiry)
{
    answers.push_back(Entry("jdupont", "Dupont-2024"));
    ASSERT_TRUE(User().Connect(3));
    const struct {
        const char* updateDate; // SQL expression
        bool yes, changed, result;
        int dialogs;
        const char* message;
    } cases[] = {
        {"NULL", false, false, false, 1, "Votre mot de passe est expiré, vous devez le changer maintenant."},
        {"NULL", false, true, true, 1, "Votre mot de passe est expiré, vous devez le changer maintenant."},
        {"date('now', 'localtime', '-87 days')", false, false, true, 0,
         "Votre mot de passe expirera dans 3 jour(s).\rVoulez-vous le changer maintenant ?"},
        {"date('now', 'localtime', '-87 days')", true, false, true, 1,
         "Votre mot de passe expirera dans 3 jour(s).\rVoulez-vous le changer maintenant ?"},
        {"date('now', 'localtime', '-10 days')", true, false, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        Execute(QStringLiteral("UPDATE T_EMPLOYEES SET PASSWORD_UPDATE_DATE = %1 WHERE LOGIN_NAME = 'jdupont'")
                    .arg(QLatin1String(c.updateDate)));
        FreeUser();
        FreeConnectionManager();
        User().SetArguments({QStringLiteral("Env=Local")});
        shown.clear();
        passwordDialogs = 0;
        yes = c.yes;
        passwordChanged = c.changed;
        answers = {Entry("jdupont", "Dupont-2024")};
        EXPECT_EQ(User().Connect(3), c.result) << c.updateDate;
        EXPECT_EQ(passwordDialogs, c.dialogs) << c.updateDate;
        if (c.message) {
            ASSERT_EQ(shown.size(), 1) << c.updateDate;
            EXPECT_EQ(shown[0], QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(SignInService, PasswordChangeThroughTheService)
{
    answers.push_back(Entry("mmartin", "Martin-2024"));
    ASSERT_TRUE(User().Connect(3));
    // A wrong current password is refused; the right one changes it, after which only the new
    // password signs in.
    EXPECT_FALSE(ConnectionManager()->ChangePassword(QStringLiteral("faux"), QStringLiteral("Nouveau-2025")));
    EXPECT_TRUE(ConnectionManager()->ChangePassword(QStringLiteral("Martin-2024"), QStringLiteral("Nouveau-2025")));
    EXPECT_NO_THROW(ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("mmartin"), QStringLiteral("Nouveau-2025")));
    EXPECT_THROW(ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("mmartin"), QStringLiteral("Martin-2024")),
                 EZMPApplicationError);
}

} // namespace
