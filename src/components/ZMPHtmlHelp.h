#pragma once
// The program's help is a web site: help requests become addresses on that site, opened in the
// desktop's default browser, with the page theme (light or dark) of the program.
// TZMPHtmlHelp has class members only and is never instantiated.
#include <QString>
#include <cstdint>

class QObject;
class QWidget;

class TZMPHtmlHelp {
public:
    TZMPHtmlHelp() = delete;

    // Help commands of the application's help handler.
    static constexpr uint16_t HELP_CONTEXT = 1;
    static constexpr uint16_t HELP_CONTEXTPOPUP = 8;

    // Address of the help site, without a query part; empty until the main block sets it.
    static QString BaseURL;
    // True when the help pages are to use the dark theme.
    static bool DarkTheme;

    // "dark" when DarkTheme is true, else "light".
    static QString ThemeName();

    // The application's help handler: CallHelp := false, result always true. HELP_CONTEXT and
    // HELP_CONTEXTPOPUP open the address for Data as the help context; other commands are ignored.
    static bool AppHelp(uint16_t Command, int64_t Data, bool& CallHelp);
    // Opens the start page of the help site.
    static void ShowHelp();

    // The address for a help context: the start page for a context of 0 or less.
    static QString HelpURL(int64_t Context);

    // The help context of a widget: its own "HelpContext" property when above 0, else that of the
    // nearest parent that has one; 0 when none has.
    static int64_t HelpContextOf(const QWidget* Widget);
    // Installs, on the application, the F1 key handling: F1 sends HELP_CONTEXT with the help
    // context of the focused widget (or of the active window) to AppHelp. Installing twice
    // installs once.
    static void InstallF1Handler();

    // Frees what the unit holds (BaseURL is cleared).
    static void Finalize();

private:
    static QString EncodeQueryItem(const QString& Item);
    static void OpenAddress(const QString& Address);
};
