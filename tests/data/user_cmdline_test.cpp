// The command-line switches of the sign-in, the endpoint sets and the action names.
#include "data/ConnectionManager.h"
#include "data/User.h"
#include "platform/core/ZMPVersion.h"

#include <gtest/gtest.h>

namespace {

// A switch may start with "/" or "-". Its name matches without case, and spaces around name and
// value are trimmed. A "--" or "\" prefix and partial names do not match. An argument with the
// name but no "=" gives no value and the search goes on, so in the fifth case the second argument
// supplies ABC.
TEST(UserCmdLine, EveryWrittenFormOfASwitch)
{
    const struct {
        QStringList args;
        const char* name;
        const char* value;
    } cases[] = {
        {{QStringLiteral("CustomerCode=ABC")}, "CustomerCode", "ABC"},
        {{QStringLiteral("/customercode=ABC")}, "CustomerCode", "ABC"},
        {{QStringLiteral("-CustomerCode = ABC ")}, "CustomerCode", "ABC"},
        {{QStringLiteral(" -CUSTOMERCODE=ABC")}, "CustomerCode", "ABC"},
        {{QStringLiteral("CustomerCode"), QStringLiteral("CustomerCode=ABC")}, "CustomerCode", "ABC"},
        {{QStringLiteral("CustomerCode")}, "CustomerCode", ""},
        {{QStringLiteral("--CustomerCode=ABC")}, "CustomerCode", ""},
        {{QStringLiteral("\\CustomerCode=ABC")}, "CustomerCode", ""},
        {{QStringLiteral("Customer=ABC")}, "CustomerCode", ""},
        // The value is what follows the first "=".
        {{QStringLiteral("Username=SU\\anne=x")}, "Username", "SU\\anne=x"},
        // The first argument that gives the switch wins.
        {{QStringLiteral("Env=Dev"), QStringLiteral("/Env=Prod")}, "Env", "Dev"},
        {{QStringLiteral("AutoConnect=")}, "AutoConnect", ""},
        {{}, "Env", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCmdLineParamValue(c.args, QLatin1String(c.name)), QLatin1String(c.value))
            << c.args.join(QLatin1Char(' ')).toStdString();

    // TUser searches the arguments it was given, by the same rules.
    TUser user;
    user.SetArguments({QStringLiteral("/CheckDBVersion=false")});
    EXPECT_EQ(user.GetCmdLineParamValue(QStringLiteral("checkdbversion")), QStringLiteral("false"));
}

TEST(UserCmdLine, LocalEndpointsUseTheConfiguredPort)
{
    // The variable is saved and restored afterwards so other tests keep their environment.
    const QByteArray saved = qgetenv("KAVORO_LOCAL_PORT");
    const struct {
        const char* env;
        int port;
    } cases[] = {{"", DefaultLocalServicePort}, {"18080", 18080}, {"abc", DefaultLocalServicePort}, {"70000", DefaultLocalServicePort}};
    for (const auto& c : cases) {
        qputenv("KAVORO_LOCAL_PORT", c.env);
        SetLocalEndpoints();
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(c.port);
        EXPECT_EQ(ApiBaseUrl, base) << c.env;
        EXPECT_EQ(AuthTokenUrl, base + QStringLiteral("/connect/token"));
        EXPECT_EQ(PasswordServiceUrl, base + QStringLiteral("/password"));
    }
    qputenv("KAVORO_LOCAL_PORT", saved);
    // The development base has no trailing slash, so appending "/connect/token" gives exactly one
    // separator.
    SetDevelopmentEndpoints();
    EXPECT_TRUE(AuthTokenUrl.endsWith(QStringLiteral("/connect/token")));
    EXPECT_TRUE(PasswordServiceUrl.endsWith(QStringLiteral("/password")));
    EXPECT_FALSE(ApiBaseUrl.endsWith(QLatin1Char('/')));
    // Production endpoints are set last so later tests do not see local or development ones.
    SetProductionEndpoints();
}

TEST(UserRights, ActionNamesInOrder)
{
    EXPECT_EQ(ProfileActionName(paNewAddress), QStringLiteral("ActionStartNewAddress"));
    EXPECT_EQ(ProfileActionName(paOpenDeadline), QStringLiteral("ActionStartOpenDeadline"));
    EXPECT_EQ(ProfileActionName(paNewChargeInvoice), QStringLiteral("ActionStartNewChargesInvoice"));
    EXPECT_EQ(ProfileActionName(paOpenAbsence), QStringLiteral("ActionStartOpenAbsence"));
    // ProfileActionsCount equals the last action plus one, so a loop from 0 up to it covers every
    // action.
    EXPECT_EQ(int(paOpenAbsence) + 1, ProfileActionsCount);
}

TEST(UserRights, ANewUserIsNotSignedInAndHasNoProfile)
{
    TUser user;
    // A new user counts as a super user but has no SU connection and no password validity left.
    EXPECT_TRUE(user.IsSuperUser());
    EXPECT_FALSE(user.IsSUConnection());
    EXPECT_EQ(user.UserPasswordRemainingValidity(), 0);
    // Without a profile every right is granted, once loaded.
    user.LoadEnabledActions(QString());
    for (int a = 0; a < ProfileActionsCount; ++a)
        EXPECT_TRUE(user.HasAccess(TProfileActions(a)));
}

TEST(UserSql, LoginNameIsQuotedAsALiteral)
{
    // The quote in o'brien is doubled so the name stays inside one SQL literal.
    const QString sql = TUser::UserDataSQL(QStringLiteral("o'brien"));
    EXPECT_TRUE(sql.contains(QStringLiteral("WHERE  EMS.LOGIN_NAME = 'o''brien'\n")));
}

} // namespace
