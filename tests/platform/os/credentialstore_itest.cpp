// Against the Secret Service of the test session (scripts/ctest-in-session.sh
// starts a private D-Bus session with an unlocked gnome-keyring and sets
// KAVORO_SECRET_SERVICE_AVAILABLE=1). The refusal path runs in a child process
// whose D-Bus address leads nowhere.
#include "platform/os/CredentialStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Only the exact value "1" counts. Any other value, or no value, makes every fixture test skip
// instead of fail.
bool SecretServiceExpected()
{
    return qEnvironmentVariable("KAVORO_SECRET_SERVICE_AVAILABLE") == QLatin1String("1");
}

// A target of its own per test, so that tests running side by side never meet.
QString FreshTarget()
{
    // A random UUID makes each fixture instance use a different target. The member initialiser
    // calls this once, so SetUp, the test body and TearDown all share that one name.
    return QStringLiteral("Kavoro test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Each instance owns one target in the live Secret Service and removes its credential afterwards,
// whether the test passed or not.
class CredentialStoreTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so no test calls the store when the
    // session does not provide one.
    void SetUp() override
    {
        if (!SecretServiceExpected())
            GTEST_SKIP() << "no Secret Service in this session (run through scripts/test.sh)";
    }
    // TearDown also runs after a failed assertion, so a credential written before the failure is
    // still removed. The result is ignored because the test body may already have deleted it.
    void TearDown() override
    {
        if (!target.isEmpty())
            DeleteCredential(target);
    }
    QString target = FreshTarget();
};

TEST_F(CredentialStoreTest, WriteReadDelete)
{
    // Characters outside the basic plane, accents and spaces survive unchanged.
    const QString password = QStringLiteral("pässwörd 😀𝄞 \"'\\%");
    // The error text is streamed into the failure message, so a refusal by the service shows its
    // reason.
    ASSERT_TRUE(WriteCredential(target, QStringLiteral("$anne.sample"), password)) << LastCredentialError().toStdString();

    QString user, read;
    ASSERT_TRUE(ReadCredential(target, user, read)) << LastCredentialError().toStdString();
    EXPECT_EQ(user, QStringLiteral("$anne.sample"));
    EXPECT_EQ(read, password);

    // The first delete succeeds. Afterwards the read fails and leaves its out parameter alone, as
    // the "unchanged" marker shows, and a second delete of the same target reports false.
    EXPECT_TRUE(DeleteCredential(target));
    user = QStringLiteral("unchanged");
    EXPECT_FALSE(ReadCredential(target, user, read));
    EXPECT_EQ(user, QStringLiteral("unchanged"));
    EXPECT_FALSE(DeleteCredential(target));
}

TEST_F(CredentialStoreTest, ReadingWithoutCredentialFindsNothing)
{
    QString user, password;
    // On a target that was never written, the read reports false and both strings stay as empty as
    // they were declared.
    EXPECT_FALSE(ReadCredential(target, user, password));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(CredentialStoreTest, WritingAgainReplacesUserAndPassword)
{
    ASSERT_TRUE(WriteCredential(target, QStringLiteral("anne"), QStringLiteral("first")));
    ASSERT_TRUE(WriteCredential(target, QStringLiteral("bob"), QStringLiteral("second")));
    // An empty password is accepted. The next read overwrites the "x" marker with an empty string
    // rather than leaving "x" or returning "second".
    ASSERT_TRUE(WriteCredential(target, QStringLiteral("bob"), QString()));
    QString user, password = QStringLiteral("x");
    ASSERT_TRUE(ReadCredential(target, user, password));
    EXPECT_EQ(user, QStringLiteral("bob"));
    EXPECT_EQ(password, QString());
    // One credential only: after deleting it nothing of anne's is left.
    EXPECT_TRUE(DeleteCredential(target));
    EXPECT_FALSE(ReadCredential(target, user, password));
}

TEST_F(CredentialStoreTest, TargetsAreKeptApart)
{
    // A second unique target holds a different password for the same user. Deleting it must leave
    // the first target's "one" readable.
    const QString other = FreshTarget();
    ASSERT_TRUE(WriteCredential(target, QStringLiteral("anne"), QStringLiteral("one")));
    ASSERT_TRUE(WriteCredential(other, QStringLiteral("anne"), QStringLiteral("two")));
    EXPECT_TRUE(DeleteCredential(other));
    QString user, password;
    ASSERT_TRUE(ReadCredential(target, user, password));
    EXPECT_EQ(password, QStringLiteral("one"));
}

// The child test looks for this variable to learn that it runs inside the spawned process.
constexpr const char* ChildSwitch = "KAVORO_CREDENTIAL_REFUSAL_CHILD";
// The parent searches every file in the child's home for these bytes. The child only ever hands
// them to WriteCredential.
constexpr const char* SecretPassword = "N0t-In-Clear-4711";

// Runs only as the child of the test below.
TEST(CredentialStoreRefusalChild, RefusesWithoutSecretService)
{
    // Without the switch the test skips, so a normal run of the whole binary never executes it
    // against the working store.
    if (qEnvironmentVariable(ChildSwitch) != QLatin1String("1"))
        GTEST_SKIP() << "runs only in the child process of WithoutSecretServiceSavingIsRefused";
    const QString target = QStringLiteral("Kavoro");
    EXPECT_FALSE(WriteCredential(target, QStringLiteral("anne"), QString::fromLatin1(SecretPassword)));
    // Besides failing, the write must leave an error text that names the Secret Service.
    EXPECT_TRUE(LastCredentialError().contains(QStringLiteral("Secret Service"))) << LastCredentialError().toStdString();
    QString user, password;
    EXPECT_FALSE(ReadCredential(target, user, password));
    EXPECT_TRUE(password.isEmpty());
    EXPECT_FALSE(DeleteCredential(target));
}

// Restarts this same executable with a filter that selects only the child test. Its bus and home
// directories point into an empty temporary directory.
TEST(CredentialStoreRefusal, WithoutSecretServiceSavingIsRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildSwitch), QStringLiteral("1"));
    // The socket path names a file that is never created, so every bus connection fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY")); // no bus auto-launch
    // HOME and the XDG directories all lie inside the temporary directory, so any file the child
    // writes ends up where the loop below scans.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CredentialStoreRefusalChild.RefusesWithoutSecretService")});
    // Waits up to 60 seconds. A hung child then fails the assertion instead of blocking the suite.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    // The test requires a zero exit, one passed test and no skip. A skip would mean the child
    // never saw the switch and the refusal path never ran.
    EXPECT_FALSE(output.contains("SKIPPED")) << output.constData();

    // Nothing was kept in clear anywhere in the child's home.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Visits every regular and hidden file, including those in subdirectories. A file that holds
    // the password bytes fails the test and is named.
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(SecretPassword)) << f.fileName().toStdString();
    }
}

} // namespace
