#pragma once
// The "ZMP Style" action-bar style, registered by name in the list of action-bar
// styles; pop-up menus built with it show their items as TZMPXPExStyleRichContent.
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;

class TActionBarStyle {
public:
    virtual ~TActionBarStyle() = default;
    virtual QString GetStyleName() const = 0;
    // The item widget of an action on a pop-up (true) or another action bar; nullptr
    // where the default item is used.
    virtual QWidget* CreateControl(bool popup, QAction* item, QWidget* parent) const = 0;
};

class TZMPXPExStyleActionBars : public TActionBarStyle {
public:
    QString GetStyleName() const override;
    QWidget* CreateControl(bool popup, QAction* item, QWidget* parent) const override;
    // Adds the actions to a pop-up menu, each as the style's item.
    void FillPopupMenu(QMenu* menu, const QList<QAction*>& actions) const;
};

// The registered action-bar styles.
QStringList ActionBarStyleNames();
const TActionBarStyle* FindActionBarStyle(const QString& name);
// Adds a style unless one of that name is listed; false when it was listed already.
bool RegisterActionBarStyle(TActionBarStyle* style);
void UnregisterActionBarStyle(TActionBarStyle* style);
