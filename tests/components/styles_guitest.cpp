// Light and dark styles: switching, the style-changed notification, the rich-edit hook.
#include "components/ZMPComCtrls.h"
#include "components/ZMPThemes.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QTextCharFormat>
#include <gtest/gtest.h>

namespace {

// Counts the style-changed notifications a widget receives.
class StyleChangeCounter : public QWidget {
public:
    // Count is the number of StyleChange events received so far; WindowColorSeen is the Window
    // colour of the widget's palette at the moment of the latest one.
    int Count = 0;
    QColor WindowColorSeen;

protected:
    // Takes the palette colour while the event is being delivered, so a test can tell whether the
    // new palette was already in place when the notification came; the event then goes on to
    // QWidget so the usual handling still runs.
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange) {
            ++Count;
            WindowColorSeen = palette().color(QPalette::Window);
        }
        QWidget::changeEvent(e);
    }
};

bool IsDarkPalette()
{
    // QColor lightness runs from 0 to 255, so 128 is the midpoint: a window colour of lightness 40
    // counts as dark and one of 240 counts as light.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

class StylesTest : public ::testing::Test {
protected:
    // Finalize after every test returns the manager to the uninitialized state, so no test's mode
    // or style carries over to the next.
    void TearDown() override
    {
        TZMPStyleManager::Finalize();
    }
};

} // namespace

TEST_F(StylesTest, SettingDarkModeBeforeInitRaisesAndChangesNothing)
{
    // Finalize is called here as well, so the uninitialized state does not depend on which test
    // ran before.
    TZMPStyleManager::Finalize();
    try {
        TZMPStyleManager::SetDarkMode(true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TZMPStyleManager is not initilized. Please call Init method before set "
                                              "the DarkMode property."));
    }
    EXPECT_FALSE(TZMPStyleManager::DarkMode());
    EXPECT_FALSE(TZMPStyleManager::Initialized());
}

TEST_F(StylesTest, InitAppliesTheModesStyleAndSwitchingNotifiesEveryWidgetOnce)
{
    // The widget exists before Init, so it is already there to receive the StyleChange sent by
    // each later switch.
    StyleChangeCounter w;
    // With true as the third argument, Init starts in dark mode, so both the configured name and
    // the active name are the dark one.
    TZMPStyleManager::Init(QStringLiteral("Light Vector"), QStringLiteral("Dark Vector"), true);
    EXPECT_TRUE(TZMPStyleManager::Initialized());
    EXPECT_EQ(TZMPStyleManager::GetStyleName(), QStringLiteral("Dark Vector"));
    EXPECT_EQ(TZMPStyleManager::ActiveStyleName(), QStringLiteral("Dark Vector"));
    EXPECT_TRUE(IsDarkPalette());
    EXPECT_EQ(QApplication::style()->objectName(), QStringLiteral("Dark Vector"));

    // The count is taken after Init, so only the switches that follow are counted, whatever Init
    // itself may have sent.
    const int before = w.Count;
    TZMPStyleManager::SetDarkMode(false);
    EXPECT_EQ(w.Count, before + 1);
    EXPECT_FALSE(IsDarkPalette());
    EXPECT_EQ(TZMPStyleManager::ActiveStyleName(), QStringLiteral("Light Vector"));
    // The widget already sees the new colours when the notification arrives.
    EXPECT_GE(w.WindowColorSeen.lightness(), 128);

    // The same value again: nothing applied, nothing sent.
    TZMPStyleManager::SetDarkMode(false);
    EXPECT_EQ(w.Count, before + 1);
    TZMPStyleManager::SetDarkMode(true);
    EXPECT_EQ(w.Count, before + 2);
    EXPECT_TRUE(IsDarkPalette());
}

TEST_F(StylesTest, UnknownStyleNameLeavesTheCurrentStyle)
{
    // A first Init sets a known style. After Finalize, a second Init with names that do not exist
    // still counts as initialized, but the active style stays the light one and the widget gets no
    // StyleChange.
    TZMPStyleManager::Init(QStringLiteral("Light Vector"), QStringLiteral("Dark Vector"), false);
    StyleChangeCounter w;
    TZMPStyleManager::Finalize();
    TZMPStyleManager::Init(QStringLiteral("No Such Style"), QStringLiteral("Other"), false);
    EXPECT_TRUE(TZMPStyleManager::Initialized());
    EXPECT_EQ(TZMPStyleManager::ActiveStyleName(), QStringLiteral("Light Vector"));
    EXPECT_EQ(w.Count, 0);
    // An unknown name is reported through the false return, not through an exception.
    EXPECT_FALSE(TZMPStyleManager::TrySetStyle(QStringLiteral("No Such Style")));
}

TEST_F(StylesTest, DesktopDarkPreferenceFromGtkTheme)
{
    // The variable is saved and restored at the end. An empty saved value is restored by unsetting
    // the variable, not by setting it to an empty string.
    const QByteArray old = qgetenv("GTK_THEME");
    struct {
        const char* theme;
        bool dark;
    } cases[] = {{"Adwaita:dark", true}, {"Adwaita", false}, {"Yaru-dark", true}};
    for (const auto& c : cases) {
        qputenv("GTK_THEME", c.theme);
        bool known = false;
        EXPECT_EQ(TZMPStyleManager::DesktopDarkMode(&known), c.dark) << c.theme;
        EXPECT_TRUE(known) << c.theme;
    }
    if (old.isEmpty())
        qunsetenv("GTK_THEME");
    else
        qputenv("GTK_THEME", old);
}

TEST_F(StylesTest, RichEditColoursFollowTheStyleOnlyForStyledElements)
{
    TZMPStyleManager::Init(QStringLiteral("Light Vector"), QStringLiteral("Dark Vector"), true);
    TZMPRichEdit edit;
    // BackgroundColor ignores the yellow passed in and returns the Base colour of the edit's
    // active palette.
    const QColor base = edit.palette().color(QPalette::Active, QPalette::Base);
    EXPECT_EQ(TZMPRichEditStyleHook::BackgroundColor(&edit, Qt::yellow), base);

    QTextCharFormat f;
    f.setForeground(QColor(Qt::blue));
    // AdjustCharFormat replaces the blue foreground with the Text colour of the palette group that
    // matches the edit's state: Active while enabled, Disabled after setEnabled(false).
    TZMPRichEditStyleHook::AdjustCharFormat(&edit, f);
    EXPECT_EQ(f.foreground().color(), edit.palette().color(QPalette::Active, QPalette::Text));

    edit.setEnabled(false);
    QTextCharFormat g;
    g.setForeground(QColor(Qt::blue));
    TZMPRichEditStyleHook::AdjustCharFormat(&edit, g);
    EXPECT_EQ(g.foreground().color(), edit.palette().color(QPalette::Disabled, QPalette::Text));

    // Font not styled: the code's own colours stay.
    TZMPRichEditStyleHook::Register(&edit, TZMPRichEditStyleHook::seClient);
    QTextCharFormat h;
    h.setForeground(QColor(Qt::blue));
    TZMPRichEditStyleHook::AdjustCharFormat(&edit, h);
    EXPECT_EQ(h.foreground().color(), QColor(Qt::blue));
}
