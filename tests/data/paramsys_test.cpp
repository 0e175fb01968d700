/*
 * Drives TParamSys against a settings file of its own in a temporary directory. It checks start
 * modes derived from the stored version, defaults that are read without being written, setters
 * that write through at once and notify subscribers only on a real change, and refused writes that
 * keep both the value and the file. It also covers the cached system dark mode, the locale
 * currency patterns that InitializeParamSys applies to the shared CurrencyFormatSettings, and
 * per-class delivery in the message manager. Each fixture test points ZMPReg at its own file in
 * SetUp and calls FinalizeParamSys in TearDown, so the global instance and the registry file never
 * carry over between tests.
 */
#include "data/ParamSys.h"

#include "platform/os/CurrencyFormatSettings.h"
#include "platform/os/ZMPRegistry.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Every test works on a settings file of its own.
class ParamSysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is chosen here; the file does not exist until something writes to it, so
        // QFile::exists can tell whether a test wrote anything at all.
        fileName = dir.filePath(QStringLiteral("registry.ini"));
        // Redirects the shared registry object to this test's file; every TParamSys instance and
        // every raw check below reads through it.
        ZMPReg().SetFileName(fileName);
    }
    // Ends the global instance that InitializeParamSys may have created, for every test, whether
    // or not that test started one.
    void TearDown() override { FinalizeParamSys(); }

    // Returns the raw bytes, or an empty array when the file cannot be opened (for instance when
    // it was never created), so tests can compare the file before and after a call.
    QByteArray FileBytes() const
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString fileName;
};

// With no Version entry the start counts as the first. The running version is written at once, the
// previous version reads as "0.0", and each getter checked returns its default.
TEST_F(ParamSysTest, FirstStartRecordsTheVersionAndReadsTheDefaults)
{
    TParamSys ps(QStringLiteral("24.4"));
    EXPECT_EQ(ps.StartMode(), smFirstTime);
    EXPECT_EQ(ps.ProductVersion(), QStringLiteral("24.4"));
    EXPECT_EQ(ps.PreviousProductVersion(), QStringLiteral("0.0"));
    EXPECT_EQ(ZMPReg().ReadRegString(QStringLiteral("Version"), QStringLiteral("Version"), QString()), QStringLiteral("24.4"));

    EXPECT_FALSE(ps.ShowDeadlineOneDay());
    EXPECT_TRUE(ps.ShowTaskOneDay());
    EXPECT_FALSE(ps.ShowTaskOneWeek());
    EXPECT_TRUE(ps.ShowWelcome());
    EXPECT_EQ(ps.IncTaskDuration(), 1);
    EXPECT_EQ(ps.DefaultDocumentDirectory(), QString());
    EXPECT_EQ(ps.QrPrinterName(), QString());
    EXPECT_EQ(ps.QrOutputBin(), 0);
    EXPECT_TRUE(ps.AutoGenerateFinancialEntryLink());
    EXPECT_EQ(ps.NameGenerationMode(), 0);
    EXPECT_EQ(ps.NegativeCurrencyFormat(), 0);
    EXPECT_EQ(ps.UITheme(), utWindows);
    EXPECT_EQ(ps.ToolBarPosition(), tpLeft);
    EXPECT_EQ(ps.CustomerCode(), QString());
    EXPECT_EQ(ps.Username(), QString());
    EXPECT_FALSE(ps.AutoConnect());
    EXPECT_FALSE(ps.SaveCredentials());
    EXPECT_EQ(ps.CompanyName(), QString());
    EXPECT_EQ(ps.CompanyCity(), QString());

    // Reading the defaults created no section but "Version".
    QStringList keys;
    // Listing under an empty key must give the Version section alone, which shows that none of the
    // getters above wrote its default back.
    ZMPReg().GetRegKeyNames(QString(), keys);
    EXPECT_EQ(keys, QStringList{QStringLiteral("Version")});
}

// A stored version that differs from the running one counts as an update. The second instance then
// finds the versions equal and reports a normal start, yet its previous version still reads as the
// older one.
TEST_F(ParamSysTest, UpdateThenNormalStart)
{
    ZMPReg().WriteRegString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("24.3"));
    {
        // The inner scope destroys the first instance before the second is built, so the second
        // sees only what the first left in the file.
        TParamSys ps(QStringLiteral("24.4"));
        EXPECT_EQ(ps.StartMode(), smUpdate);
        EXPECT_EQ(ps.ProductVersion(), QStringLiteral("24.4"));
        EXPECT_EQ(ps.PreviousProductVersion(), QStringLiteral("24.3"));
    }
    TParamSys next(QStringLiteral("24.4"));
    EXPECT_EQ(next.StartMode(), smDefault);
    EXPECT_EQ(next.ProductVersion(), QStringLiteral("24.4"));
    EXPECT_EQ(next.PreviousProductVersion(), QStringLiteral("24.3"));
}

TEST_F(ParamSysTest, WithoutVersionTextNothingIsWritten)
{
    // Braces keep TParamSys ps(QString()) from parsing as a function declaration, the language's
    // most vexing parse.
    TParamSys ps{QString()};
    // An empty version text gives a default start and "0.0" for both versions, and no file is
    // created, so neither the version check nor the construction writes anything.
    EXPECT_EQ(ps.StartMode(), smDefault);
    EXPECT_EQ(ps.ProductVersion(), QStringLiteral("0.0"));
    EXPECT_EQ(ps.PreviousProductVersion(), QStringLiteral("0.0"));
    EXPECT_FALSE(QFile::exists(fileName));
}

TEST_F(ParamSysTest, SettersWriteThroughAndANewInstanceReadsThemBack)
{
    // section and value name the registry entry the setter must create; set moves the preference
    // away from its default, and check confirms the new value.
    struct Case {
        const char* section;
        const char* value;
        std::function<void(TParamSys&)> set;
        std::function<bool(const TParamSys&)> check;
    };
    const QString dirText = QStringLiteral("/home/anne/Dossiers clients");
    // Several stored names differ from the getter names (NegCurrFormat, ToolbarPosition for
    // ToolBarPosition), which is why each case spells out its entry.
    const std::vector<Case> cases = {
        {"Startup", "ShowDeadlineOneDay", [](TParamSys& p) { p.SetShowDeadlineOneDay(true); },
         [](const TParamSys& p) { return p.ShowDeadlineOneDay(); }},
        {"Startup", "ShowTaskOneDay", [](TParamSys& p) { p.SetShowTaskOneDay(false); },
         [](const TParamSys& p) { return !p.ShowTaskOneDay(); }},
        {"Startup", "ShowTaskOneWeek", [](TParamSys& p) { p.SetShowTaskOneWeek(true); },
         [](const TParamSys& p) { return p.ShowTaskOneWeek(); }},
        {"Startup", "ShowWelcome", [](TParamSys& p) { p.SetShowWelcome(false); },
         [](const TParamSys& p) { return !p.ShowWelcome(); }},
        {"Default", "IncTaskDuration", [](TParamSys& p) { p.SetIncTaskDuration(15); },
         [](const TParamSys& p) { return p.IncTaskDuration() == 15; }},
        {"Default", "DefaultDocumentDirectory", [&](TParamSys& p) { p.SetDefaultDocumentDirectory(dirText); },
         [&](const TParamSys& p) { return p.DefaultDocumentDirectory() == dirText; }},
        {"Default", "QrPrinterName", [](TParamSys& p) { p.SetQrPrinterName(QStringLiteral("QR Printer")); },
         [](const TParamSys& p) { return p.QrPrinterName() == QStringLiteral("QR Printer"); }},
        {"Default", "QrOutputBin", [](TParamSys& p) { p.SetQrOutputBin(260); },
         [](const TParamSys& p) { return p.QrOutputBin() == 260; }},
        {"Default", "AutoGenerateFinancialEntryLink", [](TParamSys& p) { p.SetAutoGenerateFinancialEntryLink(false); },
         [](const TParamSys& p) { return !p.AutoGenerateFinancialEntryLink(); }},
        {"Default", "NameGenerationMode", [](TParamSys& p) { p.SetNameGenerationMode(2); },
         [](const TParamSys& p) { return p.NameGenerationMode() == 2; }},
        {"Default", "NegCurrFormat", [](TParamSys& p) { p.SetNegativeCurrencyFormat(3); },
         [](const TParamSys& p) { return p.NegativeCurrencyFormat() == 3; }},
        {"Default", "UITheme", [](TParamSys& p) { p.SetUITheme(utDark); },
         [](const TParamSys& p) { return p.UITheme() == utDark; }},
        {"Default", "ToolbarPosition", [](TParamSys& p) { p.SetToolBarPosition(tpTop); },
         [](const TParamSys& p) { return p.ToolBarPosition() == tpTop; }},
        {"Boot", "CustomerCode", [](TParamSys& p) { p.SetCustomerCode(QStringLiteral("C0042")); },
         [](const TParamSys& p) { return p.CustomerCode() == QStringLiteral("C0042"); }},
        {"Boot", "Username", [](TParamSys& p) { p.SetUsername(QStringLiteral("$anne")); },
         [](const TParamSys& p) { return p.Username() == QStringLiteral("$anne"); }},
        {"Boot", "AutoConnect", [](TParamSys& p) { p.SetAutoConnect(true); },
         [](const TParamSys& p) { return p.AutoConnect(); }},
        {"Boot", "SaveCredentials", [](TParamSys& p) { p.SetSaveCredentials(true); },
         [](const TParamSys& p) { return p.SaveCredentials(); }},
        {"Boot", "CompanyName", [](TParamSys& p) { p.SetCompanyName(QStringLiteral("Fiduciaire Exemple SA")); },
         [](const TParamSys& p) { return p.CompanyName() == QStringLiteral("Fiduciaire Exemple SA"); }},
        {"Boot", "CompanyCity", [](TParamSys& p) { p.SetCompanyCity(QStringLiteral("Neuchâtel")); },
         [](const TParamSys& p) { return p.CompanyCity() == QStringLiteral("Neuchâtel"); }},
    };
    // Each case runs on fresh instances. The entry must be absent first, present right after the
    // setter, visible through the same instance, and seen again by a second instance.
    for (const Case& c : cases) {
        const QString section = QString::fromLatin1(c.section);
        const QString value = QString::fromLatin1(c.value);
        TParamSys ps(QStringLiteral("1.0"));
        // Every case writes a different entry, so its own entry is still missing even though
        // earlier cases have already written to the same file.
        EXPECT_FALSE(ZMPReg().RegValueExists(section, value)) << c.value;
        c.set(ps);
        EXPECT_TRUE(c.check(ps)) << c.value;
        // Written at once, under the documented section and name.
        EXPECT_TRUE(ZMPReg().RegValueExists(section, value)) << c.value;
        // Built after the write, this instance can get the new value only from the stored file.
        TParamSys reread(QStringLiteral("1.0"));
        EXPECT_TRUE(c.check(reread)) << c.value;
    }
    // Booleans are stored as integers 1/0 and integers as integers.
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("Startup"), QStringLiteral("ShowTaskOneDay"), -1), 0);
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("Boot"), QStringLiteral("AutoConnect"), -1), 1);
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("Default"), QStringLiteral("UITheme"), -1), 1);
}

// Setting a preference to its current value must leave the file bytes unchanged and send no
// TParamSysChangedMessage. A real change writes the value and sends one message that names the
// key, with the instance as sender.
TEST_F(ParamSysTest, UnchangedValueWritesNothingAndSendsNoMessage)
{
    TParamSys ps(QStringLiteral("1.0"));
    // Each delivery is recorded as a sender and key pair, so both the order and the origin of
    // messages can be compared.
    std::vector<std::pair<const void*, TParamSysKey>> received;
    TMessageManager& mm = TMessageManager::DefaultManager();
    // The id is kept so that this subscription, whose handler captures locals by reference, can be
    // removed from the shared default manager before the test ends.
    const int id = mm.SubscribeToMessage<TParamSysChangedMessage>(
        [&](const void* sender, const TParamSysChangedMessage& m) { received.emplace_back(sender, m.Value()); });

    const QByteArray before = FileBytes();
    ps.SetUITheme(ps.UITheme());
    ps.SetToolBarPosition(ps.ToolBarPosition());
    ps.SetShowWelcome(ps.ShowWelcome());
    // Username defaults to empty, so setting an empty string is also no change.
    ps.SetUsername(QString());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(FileBytes(), before);

    ps.SetUITheme(utLight);
    ps.SetToolBarPosition(tpTop);
    ASSERT_EQ(received.size(), 2u);
    // The sender is the address of the TParamSys instance, compared as const void*, and messages
    // arrive in the order of the setter calls.
    EXPECT_EQ(received[0], std::make_pair(static_cast<const void*>(&ps), pkUITheme));
    EXPECT_EQ(received[1], std::make_pair(static_cast<const void*>(&ps), pkToolBarPosition));
    // utLight is stored as 0 and tpTop as 1.
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("Default"), QStringLiteral("UITheme"), -1), 0);
    EXPECT_EQ(ZMPReg().ReadRegInteger(QStringLiteral("Default"), QStringLiteral("ToolbarPosition"), -1), 1);

    // Strings compare case-sensitively.
    ps.SetUsername(QStringLiteral("anne"));
    // A change in letter case alone still counts as a change and is written.
    ps.SetUsername(QStringLiteral("Anne"));
    EXPECT_EQ(ZMPReg().ReadRegString(QStringLiteral("Boot"), QStringLiteral("Username"), QString()), QStringLiteral("Anne"));

    mm.Unsubscribe(id);
    ps.SetUITheme(utDark);
    // After unsubscribing, the further change must not reach the recorder, so the count stays at
    // two.
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(ParamSysTest, RefusedWriteRaisesAndKeepsTheValue)
{
    TParamSys ps(QStringLiteral("1.0"));
    ps.SetCompanyName(QStringLiteral("Avant"));
    // The settings file becomes unreadable: it must not be overwritten.
    {
        QFile f(fileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Software\\Zumpel\\Kavoro\\Boot]\ngarbage\n");
    }
    const QByteArray damaged = FileBytes();
    // Once the file cannot be parsed, a string setter and an integer setter must each throw
    // ERegistryException. Each getter afterwards still returns the value from before the failed
    // call, and the damaged bytes stay as they were.
    EXPECT_THROW(ps.SetCompanyName(QStringLiteral("Après")), ERegistryException);
    EXPECT_EQ(ps.CompanyName(), QStringLiteral("Avant"));
    EXPECT_THROW(ps.SetUITheme(utDark), ERegistryException);
    EXPECT_EQ(ps.UITheme(), utWindows);
    EXPECT_EQ(FileBytes(), damaged);
}

TEST_F(ParamSysTest, OutOfRangeThemeAndToolbarReadAsDefaults)
{
    // Stored numbers outside the enum ranges (7 for the theme, -3 for the toolbar) are written
    // before the instance exists. They must read as the defaults utWindows and tpLeft rather than
    // be cast into enum values.
    ZMPReg().WriteRegInteger(QStringLiteral("Default"), QStringLiteral("UITheme"), 7);
    ZMPReg().WriteRegInteger(QStringLiteral("Default"), QStringLiteral("ToolbarPosition"), -3);
    TParamSys ps(QStringLiteral("1.0"));
    EXPECT_EQ(ps.UITheme(), utWindows);
    EXPECT_EQ(ps.ToolBarPosition(), tpLeft);
}

// Under utWindows, dark mode follows the system value AppsUseLightTheme, which is read once and
// cached until ResetWindowsTheme. The explicit themes utLight and utDark override it.
TEST_F(ParamSysTest, DarkModeFollowsThemeAndCachedSystemMode)
{
    TParamSys ps(QStringLiteral("1.0"));
    const QString personalize = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
    ASSERT_EQ(ps.UITheme(), utWindows);
    EXPECT_FALSE(ps.DarkMode()); // "AppsUseLightTheme" missing
    EXPECT_EQ(ps.WindowsTheme(), TParamSys::TWindowsTheme::wtLight);

    // TRegistry is opened on the test's own file, so the personalization key lives there and the
    // test can set it.
    TRegistry reg(fileName);
    // true creates the key, which does not exist yet; the later OpenKey passes false because by
    // then it exists.
    ASSERT_TRUE(reg.OpenKey(personalize, true));
    reg.WriteInteger(QStringLiteral("AppsUseLightTheme"), 0);
    reg.CloseKey();
    EXPECT_FALSE(ps.DarkMode()); // cached until reset
    ps.ResetWindowsTheme();
    // Only after the reset does the stored 0 turn dark mode on.
    EXPECT_TRUE(ps.DarkMode());

    ps.SetUITheme(utLight);
    EXPECT_FALSE(ps.DarkMode());
    ps.SetUITheme(utDark);
    EXPECT_TRUE(ps.DarkMode());

    // A value of another type reads as the light mode.
    ASSERT_TRUE(reg.OpenKey(personalize, false));
    reg.WriteString(QStringLiteral("AppsUseLightTheme"), QStringLiteral("0"));
    reg.CloseKey();
    // The theme goes back to utWindows and the cache is cleared, so the string value alone decides
    // the result.
    ps.SetUITheme(utWindows);
    ps.ResetWindowsTheme();
    EXPECT_FALSE(ps.DarkMode());
}

// The locale functions map a locale to numeric pattern codes. Compose then places sign, symbol and
// space according to NegCurrFormat; for example, code 8 with CHF and 1.1 gives "-1.1 CHF", while
// code 5 gives the same without the space.
TEST(CurrencyFormats, LocalePatterns)
{
    // de_DE: "-1,10 €" (minus, number, space, symbol) and "1,10 €".
    EXPECT_EQ(LocaleNegativeCurrencyFormat(QLocale(QLocale::German, QLocale::Germany)), 8);
    EXPECT_EQ(LocaleCurrencyFormat(QLocale(QLocale::German, QLocale::Germany)), 3);
    // en_US: "$1.10" and, in the accounting style, "($1.10)".
    EXPECT_EQ(LocaleCurrencyFormat(QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(LocaleNegativeCurrencyFormat(QLocale(QLocale::English, QLocale::UnitedStates)), 0);

    TCurrencyFormatSettings s;
    s.CurrencyString = QStringLiteral("CHF");
    const std::vector<std::pair<int, const char*>> shapes = {
        {0, "(CHF1.1)"}, {1, "-CHF1.1"}, {2, "CHF-1.1"}, {3, "CHF1.1-"}, {5, "-1.1CHF"}, {8, "-1.1 CHF"}, {14, "(CHF 1.1)"}};
    for (const auto& [format, text] : shapes) {
        s.NegCurrFormat = format;
        EXPECT_EQ(s.Compose(QStringLiteral("1.1"), true), QString::fromLatin1(text)) << format;
    }
}

// InitializeParamSys fills the shared settings from the locale with an empty symbol, and maps the
// German codes to forms without a space: positive 3 becomes 1 and negative 8 becomes 5. As a
// result, 1.1 composes as "-1.1" with nothing after it.
TEST_F(ParamSysTest, StartAppliesNegativeFormatsWithoutSpace)
{
    const QLocale german(QLocale::German, QLocale::Germany); // negative format 8, positive 3
    InitializeParamSys(QStringLiteral("1.0"), german);
    // A reference to the shared settings, so later checks see the changes made through ParamSys().
    TCurrencyFormatSettings& f = CurrencyFormatSettings();
    EXPECT_TRUE(f.CurrencyString.isEmpty());
    EXPECT_EQ(f.CurrencyFormat, 1);
    EXPECT_EQ(f.NegCurrFormat, 5);
    EXPECT_EQ(f.Compose(QStringLiteral("1.1"), true), QStringLiteral("-1.1"));

    // The preference's own choices: 1 -> "(1.1)", 2 -> "-1.1", 3 -> "1.1-".
    const std::vector<std::pair<int, const char*>> choices = {{1, "(1.1)"}, {2, "-1.1"}, {3, "1.1-"}};
    // Each non-zero choice updates the shared settings at once, with no restart.
    for (const auto& [choice, shown] : choices) {
        ParamSys().SetNegativeCurrencyFormat(choice);
        EXPECT_EQ(f.Compose(QStringLiteral("1.1"), true), QString::fromLatin1(shown)) << choice;
    }
    // Back to 0 later: the locale's own value, not mapped any more.
    ParamSys().SetNegativeCurrencyFormat(0);
    EXPECT_EQ(f.NegCurrFormat, 8);

    // A stored choice is applied at start (before the mapping, which leaves 0..7 alone).
    FinalizeParamSys();
    InitializeParamSys(QStringLiteral("1.0"), german);
    // Zero was just stored, so a fresh start reads 0.
    EXPECT_EQ(ParamSys().NegativeCurrencyFormat(), 0);
    ParamSys().SetNegativeCurrencyFormat(2);
    FinalizeParamSys();
    InitializeParamSys(QStringLiteral("1.0"), german);
    // Choice 2 was stored, and the next start applies it directly, giving 2 rather than the mapped
    // locale code 5.
    EXPECT_EQ(f.NegCurrFormat, 2);
}

// Delivery is keyed by message class, so a TOtherMessage subscriber sees only its own message. The
// test also checks that a handler which removes a later subscriber during a delivery keeps that
// subscriber from being called.
TEST(MessageManager, DeliversOnlyToSubscribersOfTheClass)
{
    // A local message type with an int payload, distinct from TParamSysChangedMessage.
    class TOtherMessage : public TMessage<int> {
    public:
        using TMessage<int>::TMessage;
    };
    // A private manager rather than the default one, so the final count includes only these
    // subscriptions.
    TMessageManager mm;
    int paramSys = 0, other = 0;
    // second is declared before the first subscription so the first handler can capture it by
    // reference and see the id assigned afterwards.
    int second = 0;
    const int a = mm.SubscribeToMessage<TParamSysChangedMessage>([&](const void*, const TParamSysChangedMessage&) {
        ++paramSys;
        mm.Unsubscribe(second); // removed during a delivery: not called
    });
    second = mm.SubscribeToMessage<TParamSysChangedMessage>([&](const void*, const TParamSysChangedMessage&) { ++paramSys; });
    mm.SubscribeToMessage<TOtherMessage>([&](const void*, const TOtherMessage& m) { other += m.Value(); });
    mm.SendMessage(nullptr, std::make_unique<TParamSysChangedMessage>(pkUITheme));
    mm.SendMessage(nullptr, std::make_unique<TOtherMessage>(5));
    // The count is 1, not 2: the first handler ran and removed the second before its turn.
    EXPECT_EQ(paramSys, 1);
    EXPECT_EQ(other, 5);
    mm.Unsubscribe(a);
    mm.SendMessage(nullptr, std::make_unique<TParamSysChangedMessage>(pkUITheme));
    EXPECT_EQ(paramSys, 1);
    // After a is removed, the message reaches nobody, and the TOtherMessage subscriber is the only
    // one left.
    EXPECT_EQ(mm.SubscriberCount(), 1);
}

} // namespace
