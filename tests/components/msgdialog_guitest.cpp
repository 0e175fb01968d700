/*
 * Checks the message-box wrapper without showing any box. An answer hook set through SetAnswerHook
 * receives each QMessageBox just before it would appear. It records the box's title, text, icon,
 * standard buttons, default button and the flags it was given into the fixture's Seen, then
 * returns a scripted button id in place of a click. The tests cover the four message kinds, the
 * button sets and defaults taken from the flags, the refusal of an answer the box lacks, and how
 * HandleException sorts exceptions into warnings and errors. The last test clears the hook and
 * clicks a real modal box.
 */
#include "components/ZMPUserMsgDialog.h"

#include "platform/core/ZMPExceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// What the hook saw of the box it answered.
struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // -1 until the hook first runs, so a test can tell "no box seen" from a real flags value.
    int flags = -1;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Incremented once per hook call and never reset inside a test, so it counts every box
    // answered since SetUp.
    int count = 0;
};

class MsgDialogTest : public ::testing::Test {
protected:
    // Every box is answered OK by default, so a test that never calls Answer still never blocks on
    // a real modal box.
    void SetUp() override { Answer(IDOK); }
    void TearDown() override
    {
        // The hook's lambda captures this, so it must not outlive the fixture; the hook is
        // process-wide and would otherwise reach later tests, including the unhooked one at the
        // end.
        TZMPUserMsgDialog::SetAnswerHook(nullptr);
        GetErrorMessageHook = nullptr;
    }
    void Answer(int id)
    {
        // Each call replaces the previous hook, so the latest Answer decides the id returned for
        // every later box.
        TZMPUserMsgDialog::SetAnswerHook([this, id](QMessageBox& box, int flags) {
            seen.title = box.windowTitle();
            seen.text = box.text();
            seen.icon = box.icon();
            seen.flags = flags;
            seen.buttons = box.standardButtons();
            // defaultButton() gives the push button; standardButton() maps it back to its enum
            // value, or NoButton when there is no default.
            seen.defaultButton = box.standardButton(box.defaultButton());
            ++seen.count;
            return id;
        });
    }
    Seen seen;
};

TEST_F(MsgDialogTest, FourKindsDifferByCaptionAndIcon)
{
    struct Case {
        std::function<int(const QString&, int)> show;
        const char* caption;
        QMessageBox::Icon icon;
        // Amount the wrapper is expected to add to the caller's button flags for this kind.
        int iconValue;
    };
    // std::function lets one loop drive all four static methods with the same signature.
    const std::vector<Case> cases = {
        {TZMPUserMsgDialog::MessageInformation, "Information...", QMessageBox::Information, 64},
        {TZMPUserMsgDialog::MessageQuestion, "Question...", QMessageBox::Question, 32},
        {TZMPUserMsgDialog::MessageWarning, "Attention...", QMessageBox::Warning, 48},
        {TZMPUserMsgDialog::MessageError, "Erreur...", QMessageBox::Critical, 16},
    };
    // Seen is overwritten by each call, so each check reads only what the latest box wrote; count
    // alone accumulates, reaching 4.
    for (const Case& c : cases) {
        EXPECT_EQ(c.show(QStringLiteral("Le texte\nsur deux lignes"), MB_OK), IDOK) << c.caption;
        EXPECT_EQ(seen.title, QString::fromLatin1(c.caption));
        EXPECT_EQ(seen.text, QStringLiteral("Le texte\nsur deux lignes"));
        EXPECT_EQ(seen.icon, c.icon) << c.caption;
        // For the warning case, for example, the flags the hook receives must be MB_OK + 48.
        EXPECT_EQ(seen.flags, MB_OK + c.iconValue) << c.caption;
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << c.caption;
    }
    EXPECT_EQ(seen.count, 4);
}

TEST_F(MsgDialogTest, QuestionsReturnTheButtonPressed)
{
    struct Case {
        int buttons;
        int answer;
        QMessageBox::StandardButtons shown;
        QMessageBox::StandardButton defaultButton;
    };
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    const std::vector<Case> cases = {
        {MB_YESNO, IDYES, yesNo, QMessageBox::Yes},
        {MB_YESNO, IDNO, yesNo, QMessageBox::Yes},
        {MB_YESNO + MB_DEFBUTTON2, IDNO, yesNo, QMessageBox::No},
        {MB_YESNOCANCEL, IDCANCEL, yesNo | QMessageBox::Cancel, QMessageBox::Yes},
        {MB_YESNOCANCEL + MB_DEFBUTTON3, IDYES, yesNo | QMessageBox::Cancel, QMessageBox::Cancel},
        {MB_OKCANCEL, IDCANCEL, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        // The answer differs per case, so the hook is reinstalled before each call.
        Answer(c.answer);
        EXPECT_EQ(TZMPUserMsgDialog::MessageQuestion(QStringLiteral("Voulez-vous enregistrer ?"), c.buttons), c.answer)
            << c.buttons;
        EXPECT_EQ(seen.title, QStringLiteral("Question..."));
        EXPECT_EQ(seen.buttons, c.shown) << c.buttons;
        // Without a default flag the first button is default; MB_DEFBUTTON2 picks No of Yes/No,
        // and MB_DEFBUTTON3 picks Cancel of Yes/No/Cancel.
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.buttons;
        EXPECT_EQ(seen.flags, c.buttons + MB_ICONQUESTION);
    }
}

TEST_F(MsgDialogTest, IconValueInButtonsIsReplacedNotAddedTwice)
{
    Answer(IDYES);
    EXPECT_EQ(TZMPUserMsgDialog::MessageInformation(QStringLiteral("x"), MB_YESNO + MB_ICONERROR), IDYES);
    // The icon value the caller put in the buttons is dropped and the kind's own icon put in its
    // place: MB_ICONERROR disappears and MB_ICONINFORMATION appears, once.
    EXPECT_EQ(seen.flags, MB_YESNO + MB_ICONINFORMATION);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
}

TEST_F(MsgDialogTest, AnswerWithAButtonTheBoxLacksIsRefused)
{
    Answer(IDYES);
    // The box only has OK, so the scripted IDYES cannot be a real answer; the wrapper throws
    // rather than hand it to the caller.
    EXPECT_THROW(TZMPUserMsgDialog::MessageInformation(QStringLiteral("x"), MB_OK), EArgumentError);
}

TEST_F(MsgDialogTest, ExceptionsOfTheErrorTableShowAsWarnings)
{
    // Built-in text 100001 with the field label in place of the placeholder.
    EXPECT_EQ(TZMPUserMsgDialog::HandleException(
                  EZMPApplicationError(QStringLiteral("TDMTasks"), QStringLiteral("ValidateData"), 100001,
                                       Variant(QStringLiteral("Désignation")))),
              IDOK);
    // An application error with a known code is shown as a warning with OK only, not as an error.
    EXPECT_EQ(seen.title, QStringLiteral("Attention..."));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.text, QStringLiteral("Une valeur pour le champ 'Désignation' est obligatoire."));
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // A code of the application's table, through the error-message hook.
    GetErrorMessageHook = [](QString& msg, const Exception& e) {
        // The hook gets the message by reference and overwrites it only for an SQL error with
        // native code 50123; for every other exception msg is left as the wrapper built it.
        if (const auto* sql = dynamic_cast<const EZMPSqlError*>(&e); sql && sql->NativeError() == 50123)
            msg = QStringLiteral("Cette facture est déjà comptabilisée.");
    };
    // The raw service text never reaches the box; the hook's text replaces it.
    TZMPUserMsgDialog::HandleException(EZMPSqlError(50123, QStringLiteral("raw service text")));
    EXPECT_EQ(seen.title, QStringLiteral("Attention..."));
    EXPECT_EQ(seen.text, QStringLiteral("Cette facture est déjà comptabilisée."));
}

TEST_F(MsgDialogTest, OtherExceptionsShowAsErrorsWithTheirOwnMessage)
{
    struct Case {
        // HandleException returns the pressed button id as uint16_t.
        std::function<uint16_t()> handle;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[] { return TZMPUserMsgDialog::HandleException(EConvertError(QStringLiteral("'abc' is not a valid integer value"))); },
         "'abc' is not a valid integer value"},
        // A service refusal whose number the table does not know.
        {[] { return TZMPUserMsgDialog::HandleException(EZMPSqlError(99999, QStringLiteral("Violation of constraint"))); },
         "Violation of constraint"},
        // An application error without a text: its own message.
        {[] {
             // Code 424242 has no table text, so the error's own message is shown.
             return TZMPUserMsgDialog::HandleException(
                 EZMPApplicationError(QStringLiteral("TDMX"), QStringLiteral("Save"), 424242));
         },
         "Class : TDMX, Method : Save, Error : 424242"},
        {[] { return TZMPUserMsgDialog::HandleException(Exception(QString())); }, ""},
        {[] { return TZMPUserMsgDialog::HandleException(std::runtime_error("bad state")); }, "bad state"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.handle(), IDOK) << c.text;
        EXPECT_EQ(seen.title, QStringLiteral("Erreur...")) << c.text;
        EXPECT_EQ(seen.icon, QMessageBox::Critical) << c.text;
        // An Exception with an empty message shows an empty text; the std::runtime_error shows
        // what() as its text.
        EXPECT_EQ(seen.text, QString::fromUtf8(c.text));
    }
    // ApplicationHandleException with a null sender produces the same error box as
    // HandleException.
    TZMPUserMsgDialog::ApplicationHandleException(nullptr, EConvertError(QStringLiteral("via the handler")));
    EXPECT_EQ(seen.title, QStringLiteral("Erreur..."));
    EXPECT_EQ(seen.text, QStringLiteral("via the handler"));
}

// Without the hook: the real modal box, answered by clicking one of its buttons.
TEST(MsgDialogShown, ModalBoxOwnedByTheActiveWindowReturnsTheClickedButton)
{
    // This test is outside the fixture, so it clears any hook itself to make the wrapper show the
    // real box.
    TZMPUserMsgDialog::SetAnswerHook(nullptr);
    QWidget owner;
    owner.show();
    QApplication::setActiveWindow(&owner);
    // The box is expected to take the active window as its parent, so the activation must have
    // taken effect before the box is shown.
    ASSERT_EQ(QApplication::activeWindow(), &owner);
    QString title, noText;
    QWidget* parent = nullptr;
    bool modal = false;
    // MessageQuestion blocks in the box's own event loop; a zero-delay timer fires inside that
    // loop, once the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        parent = box->parentWidget();
        modal = box->isModal();
        noText = box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(TZMPUserMsgDialog::MessageQuestion(QStringLiteral("Supprimer ?"), MB_YESNO), IDNO);
    EXPECT_EQ(title, QStringLiteral("Question..."));
    EXPECT_EQ(parent, &owner);
    EXPECT_TRUE(modal);
    // The ampersand marks the keyboard mnemonic of the localized No button.
    EXPECT_EQ(noText, QStringLiteral("&Non"));
}

} // namespace
