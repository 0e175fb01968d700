/*
 * Keeps a process-wide list of action-bar styles looked up by name, and registers one style of
 * this program when the program starts. The list holds pointers it does not own; the registration
 * object owns its style and removes it from the list at shutdown. That style builds pop-up menus
 * by wrapping each action in a widget action whose widget is a rich item.
 */
#include "ZMPXPExStyleActnCtrls.h"

#include "ZMPXPExActnCtrls.h"

#include <QMenu>
#include <QWidgetAction>
#include <memory>
#include <vector>

namespace {

// The list is a function-local static, so it exists on first use. This holds even when the call
// comes from another static object's constructor.
std::vector<TActionBarStyle*>& Styles()
{
    static std::vector<TActionBarStyle*> styles;
    return styles;
}

// The program's style is listed from the start and removed at the end.
struct TZMPStyleRegistration {
    TZMPStyleRegistration() : Style(std::make_unique<TZMPXPExStyleActionBars>()) { RegisterActionBarStyle(Style.get()); }
    ~TZMPStyleRegistration() { UnregisterActionBarStyle(Style.get()); }
    std::unique_ptr<TZMPXPExStyleActionBars> Style;
};
// A static object, so registration happens during static initialisation, before main runs.
TZMPStyleRegistration gRegistration;

} // namespace

QString TZMPXPExStyleActionBars::GetStyleName() const
{
    return QStringLiteral("ZMP Style");
}

QWidget* TZMPXPExStyleActionBars::CreateControl(bool popup, QAction* item, QWidget* parent) const
{
    // Non-pop-up bars get nullptr, so they keep their default items.
    return popup ? new TZMPXPExStyleRichContent(item, parent) : nullptr;
}

void TZMPXPExStyleActionBars::FillPopupMenu(QMenu* menu, const QList<QAction*>& actions) const
{
    for (QAction* a : actions) {
        // Each rich widget is parented to the menu and becomes the default widget of a new widget
        // action. Separators stay enabled, and the enabled state follows every later change of the
        // source action.
        auto* wa = new QWidgetAction(menu);
        wa->setDefaultWidget(CreateControl(true, a, menu));
        wa->setEnabled(a->isEnabled() || a->isSeparator());
        QObject::connect(a, &QAction::changed, wa, [wa, a] { wa->setEnabled(a->isEnabled() || a->isSeparator()); });
        menu->addAction(wa);
    }
}

QStringList ActionBarStyleNames()
{
    QStringList names;
    for (TActionBarStyle* s : Styles())
        names << s->GetStyleName();
    return names;
}

const TActionBarStyle* FindActionBarStyle(const QString& name)
{
    for (TActionBarStyle* s : Styles())
        if (s->GetStyleName().compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

bool RegisterActionBarStyle(TActionBarStyle* style)
{
    if (FindActionBarStyle(style->GetStyleName()))
        return false;
    Styles().push_back(style);
    return true;
}

void UnregisterActionBarStyle(TActionBarStyle* style)
{
    auto& s = Styles();
    // Removes every entry equal to the pointer; a pointer that is not listed leaves the list
    // unchanged.
    s.erase(std::remove(s.begin(), s.end(), style), s.end());
}
