#pragma once
// The program's two styles, a light and a dark one, and the one place every
// component asks whether the program is dark.
//
// Both styles are Qt's Fusion drawing with a palette of their own. Switching the
// style replaces the application's style object, so every widget receives a
// QEvent::StyleChange (the program's style-changed notification) and a palette
// change; components that keep separate light and dark images or colours read
// TZMPStyleManager::DarkMode() in their StyleChange handler.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QTextEdit;
class QTextCharFormat;
class QWidget;

class TZMPStyleManager {
public:
    TZMPStyleManager() = delete;

    // Names of the styles for light and dark mode (empty until Init).
    static const QString& LightStyle() { return FLightStyle; }
    static const QString& DarkStyle() { return FDarkStyle; }
    static bool Initialized() { return FInitialized; }
    static bool DarkMode() { return FDarkMode; }

    // Stores the names and the flag, applies the style GetStyleName names
    // (an unknown name leaves the current style and shows nothing), then marks
    // the manager initialised.
    static void Init(const QString& lightStyle, const QString& darkStyle, bool darkMode);
    // Raises Exception before Init. After Init, a changed value switches the style;
    // the same value does nothing.
    static void SetDarkMode(bool value);
    // DarkStyle when DarkMode, else LightStyle.
    static QString GetStyleName();

    // The styles the program can apply: "Light Vector" and "Dark Vector".
    static QStringList StyleNames();
    // Makes the named style current; false (nothing changed) for an unknown name.
    static bool TrySetStyle(const QString& name);
    // Name of the style applied last (empty before any).
    static QString ActiveStyleName();
    static QPalette StylePalette(const QString& name);

    // The desktop's light/dark preference where the desktop tells it: the
    // GTK_THEME variable, GNOME's "color-scheme" and "gtk-theme" settings, or the
    // window colour of the palette the desktop gave the program at start.
    // known is false when none of them says anything.
    static bool DesktopDarkMode(bool* known = nullptr);

    // Back to the state before Init (names empty, flag off). For program end and tests.
    static void Finalize();

private:
    static void ApplyStyle(const QString& name);
    static inline QString FLightStyle;
    static inline QString FDarkStyle;
    static inline bool FDarkMode = false;
    static inline bool FInitialized = false;
};

// Keeps rich-text controls readable under a style: colours a control's code asks for
// are replaced by the palette's window colours while the control's style elements
// include its client area (and its font, for text colours).
class TZMPRichEditStyleHook {
public:
    enum TStyleElement : unsigned { seFont = 1, seClient = 2, seBorder = 4 };
    using TStyleElements = unsigned;

    // Registers a rich-text control: its style elements (all by default) are kept
    // on the widget as the dynamic property "StyleElements".
    static void Register(QTextEdit* edit, TStyleElements elements = seFont | seClient | seBorder);
    static void Unregister(QTextEdit* edit);
    static bool IsRegistered(const QTextEdit* edit);
    static TStyleElements StyleElements(const QTextEdit* edit);

    // Background colour request: the window colour when the client area is styled.
    static QColor BackgroundColor(const QTextEdit* edit, const QColor& requested);
    // Character format request: with font and client area styled and a colour set,
    // the text takes the window-text colour (grey text when disabled) and the
    // background the window colour.
    static void AdjustCharFormat(const QTextEdit* edit, QTextCharFormat& format);
};
