/*
 * Drives the help entry points end to end and checks the addresses they hand to the desktop. The
 * fixture routes every https URL that QDesktopServices would open to a recorder's open slot, and
 * it sets a base address and the light theme. Afterwards it undoes both, so later tests see no
 * handler and no base. Context commands, ShowHelp and the F1 key are then judged only by the
 * recorded list of fully encoded URLs.
 */
#include "components/ZMPHtmlHelp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

// Catches what the program hands to the desktop's browser.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every opened URL, fully encoded and in call order; the tests compare the whole list.
    QStringList Urls;
public slots:
    void open(const QUrl& url) { Urls << url.toString(QUrl::FullyEncoded); }
};

namespace {

class HelpOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt calls the named slot with the URL instead of starting a browser; TearDown removes the
        // handler before the recorder is destroyed.
        QDesktopServices::setUrlHandler("https", &FRecorder, "open");
        TZMPHtmlHelp::BaseURL = "https://help.example.test/kavoro";
        TZMPHtmlHelp::DarkTheme = false;
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("https");
        TZMPHtmlHelp::BaseURL.clear();
        TZMPHtmlHelp::DarkTheme = false;
    }
    TUrlRecorder FRecorder;
};

TEST_F(HelpOpen, ContextCommandsOpenTheContextPage)
{
    TZMPHtmlHelp::DarkTheme = true;
    // Both context commands open the same context page and clear callHelp, so one page opens per
    // command.
    for (uint16_t command : {TZMPHtmlHelp::HELP_CONTEXT, TZMPHtmlHelp::HELP_CONTEXTPOPUP}) {
        bool callHelp = true;
        EXPECT_TRUE(TZMPHtmlHelp::AppHelp(command, 1234, callHelp));
        EXPECT_FALSE(callHelp);
    }
    EXPECT_EQ(FRecorder.Urls, QStringList({"https://help.example.test/kavoro?context=1234&theme=dark",
                                           "https://help.example.test/kavoro?context=1234&theme=dark"}));
}

TEST_F(HelpOpen, OtherCommandsAreHandledButOpenNothing)
{
    // Any other command, including 0 and 0xFFFF, is still reported as handled and clears callHelp,
    // yet no URL is opened.
    for (uint16_t command : {0, 2, 3, 9, 11, 0xFFFF}) {
        bool callHelp = true;
        EXPECT_TRUE(TZMPHtmlHelp::AppHelp(command, 1234, callHelp)) << command;
        EXPECT_FALSE(callHelp) << command;
    }
    EXPECT_TRUE(FRecorder.Urls.isEmpty());
}

TEST_F(HelpOpen, ShowHelpOpensTheStartPage)
{
    TZMPHtmlHelp::ShowHelp();
    TZMPHtmlHelp::DarkTheme = true;
    TZMPHtmlHelp::ShowHelp();
    EXPECT_EQ(FRecorder.Urls, QStringList({"https://help.example.test/kavoro?theme=light",
                                           "https://help.example.test/kavoro?theme=dark"}));
}

TEST_F(HelpOpen, F1UsesTheFocusedControlsContextOrTheStartPage)
{
    TZMPHtmlHelp::InstallF1Handler();
    // A second install must not double the handling: the three presses below must record exactly
    // three URLs.
    TZMPHtmlHelp::InstallF1Handler();   // once only: one key press opens one page

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* withContext = new QLineEdit(&window);
    withContext->setProperty("HelpContext", 1234);
    auto* inherits = new QLineEdit(&window);
    layout->addWidget(withContext);
    layout->addWidget(inherits);
    window.show();
    // The window must be exposed and active before key presses reach the focused control.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();

    TZMPHtmlHelp::DarkTheme = true;
    withContext->setFocus();
    QTest::keyClick(withContext, Qt::Key_F1);

    // A window without any help context: the start page.
    TZMPHtmlHelp::DarkTheme = false;
    inherits->setFocus();
    QTest::keyClick(inherits, Qt::Key_F1);

    // The window's own context serves its controls that carry none.
    window.setProperty("HelpContext", 77);
    // The lower control has no context of its own, so the window's 77 is used.
    QTest::keyClick(inherits, Qt::Key_F1);

    EXPECT_EQ(FRecorder.Urls, QStringList({"https://help.example.test/kavoro?context=1234&theme=dark",
                                           "https://help.example.test/kavoro?theme=light",
                                           "https://help.example.test/kavoro?context=77&theme=light"}));
    // F1 never reaches the control as text input.
    EXPECT_TRUE(withContext->text().isEmpty());
}

} // namespace

#include "help_guitest.moc"
