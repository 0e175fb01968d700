/*
 * Builds the program's two styles, each Qt's Fusion drawing wrapped in a proxy that reports its
 * own palette, and switches between them through TZMPStyleManager. Init stores the light and dark
 * names and applies the one the dark flag selects, and SetDarkMode swaps it later. Every switch
 * goes through TrySetStyle, which sets the application palette and then a new style object. The
 * manager's names and flags are static members, while the active name and the captured desktop
 * palette are file-level globals. DesktopDarkMode reads the desktop's preference from the
 * environment, then gsettings, then that captured palette, and the rich-text hook keeps its
 * per-control settings as dynamic properties on the widget.
 */
#include "ZMPThemes.h"

#include "platform/core/Exception.h"

#include <QApplication>
#include <QProcess>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextCharFormat>
#include <QTextEdit>

namespace {

// These two names are the only ones StyleNames reports and TrySetStyle accepts; StylePalette picks
// the dark palette only for kDarkVector and the light one for any other name.
const QString kLightVector = QStringLiteral("Light Vector");
const QString kDarkVector = QStringLiteral("Dark Vector");

QPalette LightPalette()
{
    QPalette p;
    const QColor window(0xF3, 0xF4, 0xF6), base(Qt::white), text(0x1E, 0x21, 0x26);
    const QColor highlight(0x2F, 0x79, 0xEF), disabledText(0x9A, 0x9E, 0xA6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF8, 0xFA));
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xE9, 0xEB, 0xEE));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xE3, 0xE5, 0xE8));
    p.setColor(QPalette::Mid, QColor(0xB8, 0xBC, 0xC2));
    p.setColor(QPalette::Dark, QColor(0x9A, 0x9E, 0xA6));
    p.setColor(QPalette::Shadow, QColor(0x60, 0x64, 0x6A));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::LinkVisited, QColor(0x6A, 0x3F, 0xB5));
    // setColor without a group sets every group, so only these three text roles and Base below
    // differ when disabled; every other role keeps its active colour in the Disabled group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// Sets the same roles and the same disabled overrides as LightPalette, only with dark colours.
QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x2B, 0x2D, 0x31), base(0x1E, 0x1F, 0x22), text(0xE6, 0xE7, 0xE9);
    const QColor highlight(0x3D, 0x7F, 0xE6), disabledText(0x7A, 0x7D, 0x83);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x25, 0x27, 0x2A));
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3C, 0x41));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3C, 0x41));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
    p.setColor(QPalette::Light, QColor(0x4A, 0x4D, 0x53));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x48));
    p.setColor(QPalette::Mid, QColor(0x33, 0x35, 0x3A));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1B));
    p.setColor(QPalette::Shadow, QColor(0x0B, 0x0B, 0x0C));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x7A, 0xB0, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xB3, 0x9D, 0xF0));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// Fusion with the palette of one of the program's styles.
class TZMPVectorStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style the factory creates; the object name carries
    // the program's style name.
    TZMPVectorStyle(const QString& name, const QPalette& palette)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), FPalette(palette)
    {
        setObjectName(name);
    }
    // Returning the stored palette makes the style's standard palette the program's own, so code
    // that falls back to it gets the same colours QApplication::setPalette installed.
    QPalette standardPalette() const override { return FPalette; }

private:
    QPalette FPalette;
};

// Set by TrySetStyle for every accepted name and never cleared, not even by Finalize.
QString gActiveStyle;
// The palette the desktop gave the program, taken before the first style is applied.
bool gDesktopPaletteTaken = false;
bool gDesktopPaletteDark = false;

void TakeDesktopPalette()
{
    // Runs at most once: the first call after a QApplication exists records the desktop's window
    // colour. Without qApp it returns without setting the flag, so a later call can still take it.
    if (gDesktopPaletteTaken || !qApp)
        return;
    gDesktopPaletteTaken = true;
    const QColor w = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so anything below the midpoint 128 counts as dark.
    gDesktopPaletteDark = w.lightness() < 128;
}

QString ReadGSetting(const QString& schema, const QString& key)
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    // Without the gsettings tool the result is an empty string, which DesktopDarkMode treats as no
    // answer.
    if (gsettings.isEmpty())
        return {};
    QProcess p;
    p.start(gsettings, {QStringLiteral("get"), schema, key});
    // The two-second limit keeps a hanging gsettings from stalling the caller; a timeout, crash or
    // non-zero exit all give an empty string.
    if (!p.waitForFinished(2000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QString v = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // gsettings prints string values in single quotes, so 'prefer-dark' becomes prefer-dark;
    // output without the quotes is returned as printed.
    if (v.startsWith(u'\'') && v.endsWith(u'\'') && v.size() >= 2)
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

void TZMPStyleManager::Init(const QString& lightStyle, const QString& darkStyle, bool darkMode)
{
    FLightStyle = lightStyle;
    FDarkStyle = darkStyle;
    FDarkMode = darkMode;
    // The style is applied before FInitialized is set, and a name TrySetStyle rejects is ignored,
    // so Init completes even with unknown names.
    ApplyStyle(GetStyleName());
    FInitialized = true;
}

void TZMPStyleManager::SetDarkMode(bool value)
{
    if (!FInitialized)
        throw Exception(QStringLiteral(
            "TZMPStyleManager is not initilized. Please call Init method before set the DarkMode property."));
    // An unchanged value returns here, so no StyleChange reaches the widgets.
    if (value == FDarkMode)
        return;
    FDarkMode = value;
    ApplyStyle(GetStyleName());
}

QString TZMPStyleManager::GetStyleName()
{
    return FDarkMode ? FDarkStyle : FLightStyle;
}

QStringList TZMPStyleManager::StyleNames()
{
    return {kLightVector, kDarkVector};
}

QPalette TZMPStyleManager::StylePalette(const QString& name)
{
    return name == kDarkVector ? DarkPalette() : LightPalette();
}

bool TZMPStyleManager::TrySetStyle(const QString& name)
{
    if (!StyleNames().contains(name) || !qApp)
        return false;
    // Must come before setPalette below: afterwards QGuiApplication::palette() would report the
    // program's palette instead of the desktop's.
    TakeDesktopPalette();
    const QPalette palette = StylePalette(name);
    gActiveStyle = name;
    // The palette first, so that the widgets see the new colours when the style
    // change reaches them.
    QApplication::setPalette(palette);
    // QApplication takes ownership of the new style and deletes the previous one; each call
    // creates a fresh TZMPVectorStyle.
    QApplication::setStyle(new TZMPVectorStyle(name, palette));
    return true;
}

void TZMPStyleManager::ApplyStyle(const QString& name)
{
    // The result is discarded, so an unknown name leaves the current style in place.
    TrySetStyle(name);
}

QString TZMPStyleManager::ActiveStyleName()
{
    return gActiveStyle;
}

bool TZMPStyleManager::DesktopDarkMode(bool* known)
{
    // Writes known only when the caller passed a pointer, then returns the answer, so every exit
    // below reports both values.
    auto answer = [known](bool k, bool v) {
        if (known)
            *known = k;
        return v;
    };
    // A non-empty GTK_THEME decides alone: "Adwaita:dark" or a name containing "-dark" gives dark,
    // any other value gives light, and gsettings is not asked.
    const QString gtkTheme = qEnvironmentVariable("GTK_THEME");
    if (!gtkTheme.isEmpty())
        return answer(true, gtkTheme.endsWith(QStringLiteral(":dark"), Qt::CaseInsensitive)
                                || gtkTheme.contains(QStringLiteral("-dark"), Qt::CaseInsensitive));
    const QString scheme = ReadGSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));
    // Any other color-scheme value, such as "default" or the empty string of a failed read, falls
    // through to the theme name.
    if (scheme == QStringLiteral("prefer-dark"))
        return answer(true, true);
    if (scheme == QStringLiteral("prefer-light"))
        return answer(true, false);
    const QString theme = ReadGSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"));
    // A theme name without "dark" is not taken as light; the search moves on to the palette.
    if (theme.contains(QStringLiteral("dark"), Qt::CaseInsensitive))
        return answer(true, true);
    if (!qApp)
        return answer(false, false);
    TakeDesktopPalette();
    // Without a desktop preference, only a dark desktop palette says something.
    if (gDesktopPaletteDark)
        return answer(true, true);
    return answer(false, false);
}

void TZMPStyleManager::Finalize()
{
    // Resets only the manager's members; gActiveStyle, the captured desktop palette and the
    // installed style stay as they are.
    FLightStyle.clear();
    FDarkStyle.clear();
    FDarkMode = false;
    FInitialized = false;
}

// ---- TZMPRichEditStyleHook ----

void TZMPRichEditStyleHook::Register(QTextEdit* edit, TStyleElements elements)
{
    // Both settings live on the widget as dynamic properties, so they go away with the widget and
    // need no separate registry.
    edit->setProperty("ZMPRichEditStyleHook", true);
    edit->setProperty("StyleElements", elements);
}

void TZMPRichEditStyleHook::Unregister(QTextEdit* edit)
{
    // An invalid QVariant removes the dynamic property; the "StyleElements" property stays on the
    // widget.
    edit->setProperty("ZMPRichEditStyleHook", QVariant());
}

bool TZMPRichEditStyleHook::IsRegistered(const QTextEdit* edit)
{
    // A null control counts as unregistered.
    return edit && edit->property("ZMPRichEditStyleHook").toBool();
}

TZMPRichEditStyleHook::TStyleElements TZMPRichEditStyleHook::StyleElements(const QTextEdit* edit)
{
    const QVariant v = edit->property("StyleElements");
    // Without the property all three elements are assumed, matching Register's default.
    return v.isValid() ? v.toUInt() : (seFont | seClient | seBorder);
}

QColor TZMPRichEditStyleHook::BackgroundColor(const QTextEdit* edit, const QColor& requested)
{
    // The Active group's Base is used whatever the control's own state.
    if (IsRegistered(edit) && (StyleElements(edit) & seClient))
        return edit->palette().color(QPalette::Active, QPalette::Base);
    return requested;
}

void TZMPRichEditStyleHook::AdjustCharFormat(const QTextEdit* edit, QTextCharFormat& format)
{
    if (!IsRegistered(edit))
        return;
    const TStyleElements e = StyleElements(edit);
    // Only a format that already sets a text colour is changed; one without a foreground keeps
    // inheriting the control's colour. The text colour follows the enabled state, while the
    // background is always the active Base.
    if (!(e & seFont) || !(e & seClient) || !format.hasProperty(QTextFormat::ForegroundBrush))
        return;
    const QPalette& p = edit->palette();
    format.setForeground(edit->isEnabled() ? p.color(QPalette::Active, QPalette::Text)
                                           : p.color(QPalette::Disabled, QPalette::Text));
    format.setBackground(p.color(QPalette::Active, QPalette::Base));
}
