/*
 * Builds and runs the program's message boxes from one integer combining a button set, a
 * default-button choice and an icon, and maps the button pressed back to an id. Show does all the
 * work; the four Message functions only fix the caption and icon, and HandleException chooses
 * between warning and error. When a hook is set through SetAnswerHook, Show hands the fully built
 * box to it instead of running it.
 */
#include "components/ZMPUserMsgDialog.h"

#include "platform/core/ZMPExceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace {

// Empty until SetAnswerHook is called; while it is empty, Show runs the box.
TZMPUserMsgDialog::TAnswerHook FAnswerHook;

struct ButtonId {
    QMessageBox::StandardButton button;
    int id;
};

// The buttons of a button set, in their order on the box.
std::vector<ButtonId> ButtonsOf(int buttons)
{
    // Only the low four bits choose the set, and any value without a case, MB_OK included, gives a
    // lone OK. The order in each vector is what the default-button index counts in.
    switch (buttons & 0xF) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

// Receives the icon value alone, not the combined flags; unknown values show no icon.
QMessageBox::Icon IconOf(int icon)
{
    switch (icon) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// French texts on the buttons, whatever translations are loaded.
QString TextOf(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok:
        return QStringLiteral("OK");
    case QMessageBox::Cancel:
        return QStringLiteral("Annuler");
    case QMessageBox::Yes:
        return QStringLiteral("&Oui");
    case QMessageBox::No:
        return QStringLiteral("&Non");
    case QMessageBox::Abort:
        return QStringLiteral("&Abandonner");
    case QMessageBox::Retry:
        return QStringLiteral("&Réessayer");
    case QMessageBox::Ignore:
        return QStringLiteral("&Ignorer");
    default:
        return QString();
    }
}

} // namespace

void TZMPUserMsgDialog::SetAnswerHook(TAnswerHook hook)
{
    FAnswerHook = std::move(hook);
}

int TZMPUserMsgDialog::Show(const QString& msg, int buttons, const QString& caption, int icon)
{
    // Callers pass button values only; the icon is added to them.
    const int flags = (buttons & ~0xF0) + icon;
    // For MessageWarning with MB_YESNO | MB_ICONERROR (0x14), the icon bits are cleared and the
    // warning icon added, giving 0x34, so ButtonsOf still sees MB_YESNO.
    const std::vector<ButtonId> set = ButtonsOf(flags);

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(msg);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(IconOf(icon));
    box.setWindowModality(Qt::ApplicationModal);
    QMessageBox::StandardButtons standard;
    for (const ButtonId& b : set)
        standard |= b.button;
    box.setStandardButtons(standard);
    // Runs after setStandardButtons because box.button returns a button only once the box has
    // created it.
    for (const ButtonId& b : set)
        box.button(b.button)->setText(TextOf(b.button));
    // Bits 8 to 11 index the set: MB_YESNO + MB_DEFBUTTON2 (0x104) gives index 1, No, while MB_OK
    // + MB_DEFBUTTON3 gives index 2, beyond the single OK, so it falls back to 0.
    size_t defaultIndex = size_t((flags >> 8) & 0xF);
    if (defaultIndex >= set.size())
        defaultIndex = 0;
    box.setDefaultButton(set[defaultIndex].button);
    // Escape and the close box answer Cancel where there is one, else the lone OK
    // or No (the box's own choice).

    if (FAnswerHook) {
        // The hook's answer is accepted only if it is the id of one of the set's buttons; the box
        // is destroyed without ever being shown.
        const int id = FAnswerHook(box, flags);
        for (const ButtonId& b : set)
            if (b.id == id)
                return id;
        // A test that answers with a button the box does not have is a broken test.
        throw EArgumentError(QStringLiteral("The message box \"%1\" has no button with id %2").arg(caption).arg(id));
    }

    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonId& b : set)
        if (b.button == clicked)
            return b.id;
    // Reached when the clicked button matches none of the set, as when clickedButton is null; the
    // answer is then IDCANCEL, even for a set without Cancel.
    return IDCANCEL;
}

int TZMPUserMsgDialog::MessageInformation(const QString& msg, int buttons)
{
    return Show(msg, buttons, QStringLiteral("Information..."), MB_ICONINFORMATION);
}

int TZMPUserMsgDialog::MessageQuestion(const QString& msg, int buttons)
{
    return Show(msg, buttons, QStringLiteral("Question..."), MB_ICONQUESTION);
}

int TZMPUserMsgDialog::MessageWarning(const QString& msg, int buttons)
{
    return Show(msg, buttons, QStringLiteral("Attention..."), MB_ICONWARNING);
}

int TZMPUserMsgDialog::MessageError(const QString& msg, int buttons)
{
    return Show(msg, buttons, QStringLiteral("Erreur..."), MB_ICONERROR);
}

uint16_t TZMPUserMsgDialog::HandleException(const Exception& e)
{
    const QString text = GetErrorMessage(e);
    // A non-empty text from GetErrorMessage takes precedence over the exception's own message.
    if (!text.isEmpty())
        return uint16_t(MessageWarning(text, MB_OK));
    return uint16_t(MessageError(e.Message(), MB_OK));
}

uint16_t TZMPUserMsgDialog::HandleException(const std::exception& e)
{
    // The program's own exceptions go through the overload above, so they too reach the error
    // table.
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return HandleException(*own);
    return uint16_t(MessageError(QString::fromUtf8(e.what()), MB_OK));
}

void TZMPUserMsgDialog::ApplicationHandleException(QObject* sender, const Exception& e)
{
    Q_UNUSED(sender);
    HandleException(e);
}
