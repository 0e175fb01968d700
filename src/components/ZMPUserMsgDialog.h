#pragma once
// The program's message boxes: information, question, warning and error, which
// differ only by caption and icon, and the display of an exception.
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

class Exception;
class QMessageBox;
class QObject;

// Button sets, default-button choice and icons of a message box, combined by adding.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_ABORTRETRYIGNORE = 0x2;
constexpr int MB_YESNOCANCEL = 0x3;
constexpr int MB_YESNO = 0x4;
constexpr int MB_RETRYCANCEL = 0x5;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int MB_DEFBUTTON1 = 0x000;
constexpr int MB_DEFBUTTON2 = 0x100;
constexpr int MB_DEFBUTTON3 = 0x200;

// The id of the button pressed.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TZMPUserMsgDialog {
public:
    TZMPUserMsgDialog() = delete;

    // Caption "Information...", information icon. Buttons: a button set (MB_OK ...)
    // plus a default-button choice. The result is the id of the button pressed.
    static int MessageInformation(const QString& msg, int buttons = MB_OK);
    // Caption "Question...", question icon.
    static int MessageQuestion(const QString& msg, int buttons = MB_YESNO);
    // Caption "Attention...", warning icon.
    static int MessageWarning(const QString& msg, int buttons = MB_OK);
    // Caption "Erreur...", error icon.
    static int MessageError(const QString& msg, int buttons = MB_OK);

    // A text of the error table (GetErrorMessage) as a warning, else the
    // exception's own message as an error; OK only. Returns IDOK.
    static uint16_t HandleException(const Exception& e);
    // Any other exception: its what() text as an error.
    static uint16_t HandleException(const std::exception& e);
    // The application's exception handler.
    static void ApplicationHandleException(QObject* sender, const Exception& e);

    // Test hook: when set, every box is built as usual and handed to the hook
    // instead of being shown; the hook returns the id of the button it "pressed"
    // (one of the box's buttons). Flags are the buttons plus the icon value.
    using TAnswerHook = std::function<int(QMessageBox& box, int flags)>;
    static void SetAnswerHook(TAnswerHook hook);

private:
    static int Show(const QString& msg, int buttons, const QString& caption, int icon);
};
