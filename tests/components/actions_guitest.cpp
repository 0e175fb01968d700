// Suspended and resumed action lists; the "ZMP Style" rich menu items.
#include "components/ZMPActnList.h"
#include "components/ZMPXPExActnCtrls.h"
#include "components/ZMPXPExStyleActnCtrls.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Pairs an action in the list with a tool button showing it, and counts the action's
// QAction::changed signals.
struct LinkedAction {
    TZMPAction* action;
    QToolButton* button;
    int notifications = 0;
    // The changed connection captures this, so each LinkedAction must stay where it was built; the
    // tests construct it in place.
    LinkedAction(TZMPActionList* list, QWidget* host, const QString& name)
    {
        action = new TZMPAction(list, name);
        action->setObjectName(name);
        button = new QToolButton(host);
        button->setDefaultAction(action);
        QObject::connect(action, &QAction::changed, [this] { ++notifications; });
    }
};

} // namespace

// While the list is suspended, the action's own state changes, but no changed signal goes out, the
// button keeps its old state and Execute is refused. On resume, only the actions whose state
// differs are notified.
TEST(ActionsList, ResumeShowsStatesChangedWhileSuspended)
{
    QWidget host;
    TZMPActionList list;
    LinkedAction save(&list, &host, "actSave");
    LinkedAction print(&list, &host, "actPrint");
    save.action->OnUpdate = [](QObject* s) { static_cast<TZMPAction*>(s)->SetEnabled(false); };

    list.SetState(TActionListState::asSuspended);
    save.action->Update();
    EXPECT_FALSE(save.action->Enabled());
    EXPECT_TRUE(save.button->isEnabled()) << "a suspended list shows no change";
    EXPECT_EQ(save.notifications, 0);
    EXPECT_FALSE(save.action->Execute()) << "a suspended list runs nothing";

    const int printBefore = print.notifications;
    list.SetState(TActionListState::asNormal);
    EXPECT_FALSE(save.button->isEnabled());
    EXPECT_GT(save.notifications, 0);
    EXPECT_EQ(print.notifications, printBefore) << "an unchanged action is not notified";
    EXPECT_TRUE(print.button->isEnabled());
}

// An action created while the list is suspended gets exactly two notifications when the list
// resumes.
TEST(ActionsList, ActionAddedWhileSuspendedIsNotifiedOnResume)
{
    QWidget host;
    TZMPActionList list;
    LinkedAction first(&list, &host, "actFirst");
    list.SetState(TActionListState::asSuspended);
    LinkedAction later(&list, &host, "actLater");
    const int before = later.notifications;
    list.SetState(TActionListState::asNormal);
    EXPECT_EQ(later.notifications, before + 2);
    EXPECT_TRUE(later.button->isEnabled());
}

// Suspension saves one state per action; deleting an action drops both its saved state and its
// list entry, so the resume touches only b.
TEST(ActionsList, FreedActionLeavesTheList)
{
    TZMPActionList list;
    auto* a = new TZMPAction(&list, "a");
    new TZMPAction(&list, "b");
    list.SetState(TActionListState::asSuspended);
    EXPECT_EQ(list.SavedStateCount(), 2);
    delete a;
    EXPECT_EQ(list.SavedStateCount(), 1);
    EXPECT_EQ(list.ActionCount(), 1);
    list.SetState(TActionListState::asNormal); // no dangling entry touched
}

// trigger runs OnExecute while the action is enabled; once disabled, Execute returns false and
// OnExecute does not run.
TEST(ActionsList, UpdateAndExecuteInNormalState)
{
    TZMPActionList list;
    auto* a = new TZMPAction(&list, "a");
    int runs = 0;
    a->OnExecute = [&](QObject*) { ++runs; };
    a->trigger();
    EXPECT_EQ(runs, 1);
    a->SetEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(a->Execute());
    EXPECT_EQ(runs, 1);
}

// Looks up the "ZMP Style" style by name; its CreateControl gives nullptr when the first argument
// is false and a rich menu item when it is true.
TEST(ActionsRichContent, StyleRegisteredByName)
{
    EXPECT_TRUE(ActionBarStyleNames().contains(QStringLiteral("ZMP Style")));
    const TActionBarStyle* s = FindActionBarStyle(QStringLiteral("ZMP Style"));
    ASSERT_NE(s, nullptr);
    QAction a("x");
    QWidget parent;
    EXPECT_EQ(s->CreateControl(false, &a, &parent), nullptr);
    QWidget* item = s->CreateControl(true, &a, &parent);
    EXPECT_NE(qobject_cast<TZMPXPExStyleRichContent*>(item), nullptr);
}

// In a "short|long" hint, the part after the bar becomes the content text. The width hint is at
// least the content width plus 31, and the height hint is the caption height plus the content
// height. "-" is a separator, and a "- " prefix marks a section title, with its & removed. Caption
// width stays -1 until GetCaptionHeight measures the caption.
TEST(ActionsRichContent, ItemKindsAndMeasures)
{
    TZMPActionList list;
    auto* described = new TZMPAction(&list, "&Nouvelle adresse");
    described->SetHint("Nouvelle adresse|Crée une adresse vide et ouvre sa fenêtre pour la saisir entièrement");
    TZMPXPExStyleRichContent rich(described);
    EXPECT_TRUE(rich.HasContent());
    EXPECT_EQ(rich.GetContentText(), QStringLiteral("Crée une adresse vide et ouvre sa fenêtre pour la saisir entièrement"));
    EXPECT_GE(rich.GetCaptionHeight(), 22);
    EXPECT_GE(rich.GetContentWidth(), 254);
    EXPECT_GT(rich.GetContentHeight(), 3);
    EXPECT_GE(rich.sizeHint().width(), 254 + 31);
    EXPECT_EQ(rich.sizeHint().height(), rich.GetCaptionHeight() + rich.GetContentHeight());

    QAction sep("-");
    TZMPXPExStyleRichContent separator(&sep);
    EXPECT_TRUE(separator.IsSeparator());
    EXPECT_EQ(separator.GetCaptionHeight(), 3);
    EXPECT_EQ(separator.GetContentHeight(), 0);

    QAction title("- &Fichiers");
    TZMPXPExStyleRichContent section(&title);
    EXPECT_TRUE(section.IsSectionTitle());
    EXPECT_EQ(section.GetSectionTitle(), QStringLiteral("Fichiers"));

    QAction plain("Quitter");
    TZMPXPExStyleRichContent item(&plain);
    EXPECT_FALSE(item.HasContent());
    EXPECT_EQ(item.GetContentHeight(), 0);
    EXPECT_EQ(item.GetCaptionWidth(), -1) << "not before the caption is measured";
    item.GetCaptionHeight();
    EXPECT_GT(item.GetCaptionWidth(), 0);
}

// The caption's start colour equals the content's end colour; the caption gradient lightens toward
// its end, and the content gradient lightens toward its end.
TEST(ActionsRichContent, GradientColours)
{
    const TGradientColors& g = GradientColors();
    EXPECT_EQ(g.FCaptionGradientStartColor, QColor(198, 211, 239));
    EXPECT_EQ(g.FContentGradientEndColor, QColor(198, 211, 239));
    EXPECT_GT(g.FCaptionGradientEndColor.lightness(), g.FCaptionGradientStartColor.lightness());
    EXPECT_LT(g.FContentGradientStartColor.lightness(), g.FContentGradientEndColor.lightness());
}
