// Page controls, closable tabs, font list and month calendar.
#include "components/ZMPComCtrls.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Tabs builds a shown host holding a closable page control with n docked labels titled "Tab 0" and
// on. The windows are kept as QPointer, so a test can check whether a page's window was freed.
struct Tabs {
    QWidget host;
    TZMPClosablePageControl* pc;
    QList<QPointer<QWidget>> windows;
    explicit Tabs(int n)
    {
        host.resize(700, 300);
        // The page control is a child of host and is deleted with it when the Tabs value goes out
        // of scope.
        pc = new TZMPClosablePageControl(&host);
        pc->setGeometry(0, 0, 700, 300);
        for (int i = 0; i < n; ++i) {
            auto* w = new QLabel(QStringLiteral("window %1").arg(i));
            w->setWindowTitle(QStringLiteral("Tab %1").arg(i));
            // Each label gets its own page, and the page caption comes from the label's window
            // title.
            pc->DockWindow(w);
            windows << w;
        }
        // Showing the host and processing events gives the tabs real geometry before any test uses
        // tabRect or mouse events.
        host.show();
        QApplication::processEvents();
    }
    // Reads the caption of every page index in order, so hidden tabs are listed too.
    QStringList Captions() const
    {
        QStringList r;
        for (int i = 0; i < pc->count(); ++i)
            r << pc->tabText(i);
        return r;
    }
};

} // namespace

// Each case is a page count, the active page, the page to close and the caption of the current
// page afterwards. For example, with 3 pages, page 2 active and page 0 closed, the pages left are
// "Tab 1" and "Tab 2", and the active page moves one step back to "Tab 1".
TEST(TabsClosable, ClosingMovesTheActivePageOneStep)
{
    struct {
        int count, active, close;
        QString activeAfter;
    } cases[] = {
        {3, 0, 0, "Tab 1"}, // first tab while active: forward
        {3, 2, 2, "Tab 1"}, // third while active: backward
        {4, 2, 3, "Tab 1"}, // not the active one: one step backward from the active page
        {3, 2, 0, "Tab 1"}, // first (not active): forward from the active page would land on it: skipped
        {1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // A new control is built for each case, because closing a page changes the control.
        Tabs t(c.count);
        t.pc->SetActivePageIndex(c.active);
        // The pointer is taken before closing, so it can show that ClosePage freed the docked
        // window.
        QPointer<QWidget> closed = t.windows[c.close];
        EXPECT_TRUE(t.pc->ClosePage(c.close));
        EXPECT_EQ(t.pc->count(), c.count - 1);
        EXPECT_TRUE(closed.isNull()) << "the docked window is freed with its page";
        // When the last page has been closed there is no current tab to read, so the empty QString
        // stands for "no page". This matches the one-page case.
        EXPECT_EQ(t.pc->count() ? t.pc->tabText(t.pc->currentIndex()) : QString(), c.activeAfter)
            << c.count << " " << c.active << " " << c.close;
    }
}

TEST(TabsClosable, HiddenTabsAreSkipped)
{
    Tabs t(4);
    // With tab 1 hidden, closing the active tab 2 skips over tab 1 and lands on "Tab 0".
    t.pc->setTabVisible(1, false);
    t.pc->SetActivePageIndex(2);
    EXPECT_TRUE(t.pc->ClosePage(2));
    EXPECT_EQ(t.pc->tabText(t.pc->currentIndex()), QStringLiteral("Tab 0"));
}

TEST(TabsClosable, OnClosingRefusalKeepsTabWindowAndActivePage)
{
    Tabs t(3);
    t.pc->SetActivePageIndex(1);
    int asked = -1;
    // Setting canClose to false makes ClosePage return false and leave the page count, the window
    // and the current index unchanged.
    t.pc->OnClosing = [&](QObject* sender, int index, bool& canClose) {
        EXPECT_EQ(sender, t.pc);
        asked = index;
        canClose = false;
    };
    EXPECT_FALSE(t.pc->ClosePage(1));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.pc->count(), 3);
    EXPECT_FALSE(t.windows[1].isNull());
    EXPECT_EQ(t.pc->currentIndex(), 1);
    // With three pages, index 7 does not exist, and ClosePage reports that with false.
    EXPECT_FALSE(t.pc->ClosePage(7)); // no such page
}

TEST(TabsClosable, ClickOnTheCrossOfAHoveredTabClosesItWithoutSelectingIt)
{
    Tabs t(3);
    t.pc->SetActivePageIndex(2);
    int changes = 0;
    t.pc->OnChange = [&](QObject*) { ++changes; };
    QTabBar* bar = t.pc->tabBar();
    // Grabbing paints the bar offscreen, which is what makes the close squares known. Tab 0 is not
    // selected, so its cross only appears once it is hovered; that is why the mouse is moved and
    // the bar painted again before CloseButtonRect(0) is read.
    bar->grab(); // paints the tabs: the close squares are known
    const QPoint onTab = bar->tabRect(0).center();
    QTest::mouseMove(bar, onTab);
    bar->grab();
    const QRect cross = t.pc->CloseButtonRect(0);
    // An empty rectangle would mean the cross was never painted, and the test stops rather than
    // pressing somewhere else.
    ASSERT_FALSE(cross.isEmpty());
    QTest::mouseMove(bar, cross.center());
    EXPECT_EQ(t.pc->MouseOnCloseButtonIndex(), 0);
    // The press alone neither closes nor selects the tab; the page is only removed on the release
    // at the same point.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, cross.center());
    EXPECT_EQ(t.pc->count(), 3);
    EXPECT_EQ(t.pc->currentIndex(), 2) << "the press on the cross does not select the tab";
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, cross.center());
    // Tab 0 is gone and its window freed, while the selected "Tab 2" stays current.
    EXPECT_EQ(t.Captions(), (QStringList{"Tab 1", "Tab 2"}));
    EXPECT_TRUE(t.windows[0].isNull());
}

TEST(TabsPageControl, ProgrammaticChangesNotifyOnce)
{
    Tabs t(3);
    int changes = 0;
    // OnChange fires once for each of SetActivePageIndex, SelectPage and a click by the user, and
    // always with the control as sender.
    t.pc->OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, t.pc);
        ++changes;
    };
    t.pc->SetActivePageIndex(2);
    EXPECT_EQ(changes, 1);
    t.pc->SelectPage(t.pc->widget(0));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(t.pc->currentIndex(), 0);
    QTest::mouseClick(t.pc->tabBar(), Qt::LeftButton, Qt::NoModifier, t.pc->tabBar()->tabRect(1).center());
    EXPECT_EQ(t.pc->currentIndex(), 1);
    EXPECT_EQ(changes, 3); // a user's click notifies as well
}

TEST(TabsPageControl, DockedWindowHasItsPageCaptionedWithItsTitle)
{
    Tabs t(1);
    int dockChanges = 0, pageChanges = 0;
    t.pc->OnDockChange = [&](QObject*) { ++dockChanges; };
    t.pc->OnChange = [&](QObject*) { ++pageChanges; };
    auto* w = new QLabel("doc");
    w->setWindowTitle("Adresses");
    // The control already has one page, so the new sheet gets index 1, and OnDockChange fires once
    // for the dock.
    TTabSheet* sheet = t.pc->DockWindow(w);
    EXPECT_EQ(dockChanges, 1);
    EXPECT_EQ(TZMPPageControl::HostDockSite(w), t.pc);
    EXPECT_EQ(sheet->PageIndex(), 1);
    EXPECT_EQ(t.pc->tabText(1), QStringLiteral("Adresses"));
    // A later change of the window title updates the tab caption straight away.
    w->setWindowTitle("Adresses - Dupont");
    EXPECT_EQ(t.pc->tabText(1), QStringLiteral("Adresses - Dupont"));
    // Undocking fires OnDockChange again, leaves w a top-level window with no host site and hands
    // it back to the test to delete; neither docking nor undocking counts as a page change.
    t.pc->UndockWindow(w);
    EXPECT_EQ(dockChanges, 2);
    EXPECT_EQ(pageChanges, 0) << "adding and removing pages is not a page change";
    EXPECT_EQ(t.pc->count(), 1);
    EXPECT_EQ(TZMPPageControl::HostDockSite(w), nullptr);
    EXPECT_TRUE(w->isWindow());
    delete w;
}

TEST(TabsPageControl, FreeingADockedWindowRemovesItsPage)
{
    Tabs t(3);
    delete t.windows[1].data();
    // Posted deferred deletions are run so that the page removal is finished before the captions
    // are read.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.Captions(), (QStringList{"Tab 0", "Tab 2"}));
    // Closing a tab still frees page and window once.
    EXPECT_TRUE(t.pc->ClosePage(0));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.Captions(), QStringList{"Tab 2"});
    EXPECT_TRUE(t.windows[0].isNull());
}

TEST(TabsFontList, SameNameInARowListedOnceThenSorted)
{
    // Only a name that follows an equal name, ignoring case, is dropped, and the list is sorted
    // afterwards. Verdana, Arial, arial, DejaVu Sans, Arial first loses "arial", then sorts to
    // Arial, Arial, DejaVu Sans, Verdana; the second Arial stays because it was not next to the
    // first.
    EXPECT_EQ(TZMPFontComboBox::BuildFontList({"Verdana", "Arial", "arial", "DejaVu Sans", "Arial"}),
              (QStringList{"Arial", "Arial", "DejaVu Sans", "Verdana"}));
    TZMPFontComboBox box;
    // The font list is loaded on the first show, not on construction, and calling LoadFontList
    // again adds no entries.
    EXPECT_FALSE(box.FontListLoaded());
    box.show();
    EXPECT_TRUE(box.FontListLoaded());
    const int n = box.count();
    box.LoadFontList();
    EXPECT_EQ(box.count(), n); // built once
}

TEST(TabsMonthCalendar, OneCallForAllVisibleMonths)
{
    TZMPMonthCalendar cal;
    cal.setFirstDayOfWeek(Qt::Monday);
    cal.setCurrentPage(2026, 4); // April 2026 starts on a Wednesday and ends on a Thursday
    cal.show();
    QApplication::processEvents();
    // The shown grid spans three months, and the visible range begins with the month before the
    // current page.
    EXPECT_EQ(cal.MonthCount(), 3);
    int calls = 0;
    cal.OnGetMonthBoldInfoEx = [&](QObject*, uint16_t startMonth, uint16_t startYear, int monthCount,
                                   TLongWordArray& info) {
        ++calls;
        EXPECT_EQ(startMonth, 3);
        EXPECT_EQ(startYear, 2026);
        // ASSERT inside the lambda only returns from the lambda, but the failure is still
        // recorded.
        ASSERT_EQ(monthCount, 3);
        ASSERT_EQ(info.size(), 3u);
        // Each month has a 32-bit mask in which bit n marks day n+1, so bit 30 marks day 31 and
        // bit 14 marks day 15.
        info[0] = 1u << 30; // 31 March
        info[1] = (1u << 0) | (1u << 14); // 1 and 15 April
        info[2] = 1u << 1; // 2 May
    };
    cal.RefreshBoldDays();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cal.IsBoldDay(QDate(2026, 3, 31)));
    EXPECT_TRUE(cal.IsBoldDay(QDate(2026, 4, 1)));
    EXPECT_TRUE(cal.IsBoldDay(QDate(2026, 4, 15)));
    EXPECT_TRUE(cal.IsBoldDay(QDate(2026, 5, 2)));
    EXPECT_FALSE(cal.IsBoldDay(QDate(2026, 4, 2)));

    // Scrolling to another month asks again, once; old bold days are gone.
    cal.OnGetMonthBoldInfoEx = [&](QObject*, uint16_t m, uint16_t, int n, TLongWordArray& info) {
        ++calls;
        EXPECT_EQ(m, 4);
        ASSERT_EQ(int(info.size()), n);
    };
    // Changing the page asks for the bold days by itself, without a RefreshBoldDays call.
    cal.setCurrentPage(2026, 5);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(cal.IsBoldDay(QDate(2026, 4, 15)));
}

TEST(TabsMonthCalendar, PerMonthEventWhenNoBulkEvent)
{
    TZMPMonthCalendar cal;
    cal.setFirstDayOfWeek(Qt::Monday);
    cal.setCurrentPage(2026, 12);
    cal.show();
    QList<QPair<int, int>> asked;
    // Without the bulk event, the per-month event is asked once for each visible month, in order
    // and across the year boundary. Bit 9 marks the tenth day of every month.
    cal.OnGetMonthBoldInfo = [&](QObject*, uint16_t m, uint16_t y, uint32_t& mask) {
        asked << qMakePair(int(m), int(y));
        mask = 1u << 9;
    };
    cal.RefreshBoldDays();
    ASSERT_EQ(asked.size(), cal.MonthCount());
    EXPECT_EQ(asked.first(), qMakePair(11, 2026));
    EXPECT_EQ(asked.last(), qMakePair(1, 2027)); // December is followed by January
    EXPECT_TRUE(cal.IsBoldDay(QDate(2026, 12, 10)));
}

namespace {

// Without the style hook the tabs are owner-drawn with the control's colours.
struct OwnerDrawn {
    // While an OwnerDrawn value lives, the style hook is off and the tabs are painted with the
    // control's own colours; the destructor turns the hook on again, so later tests get the
    // default back.
    OwnerDrawn() { TZMPClosablePageControl::RegisterStyleHook(false); }
    ~OwnerDrawn() { TZMPClosablePageControl::RegisterStyleHook(true); }
};

int CountColour(const QImage& img, const QRect& r, const QColor& c)
{
    int n = 0;
    // The rectangle is clipped to the image: a rectangle that goes 5 pixels past the right edge is
    // only scanned up to width-1. Only exact colour matches are counted.
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            if (img.pixelColor(x, y) == c)
                ++n;
    return n;
}

} // namespace

TEST(TabsOwnerDrawn, CrossOnTheSelectedAndHoveredTabsOnly)
{
    OwnerDrawn mode;
    Tabs t(4);
    t.pc->SetActivePageIndex(1);
    QTabBar* bar = t.pc->tabBar();
    QTest::mouseMove(bar, bar->tabRect(3).center());
    ASSERT_EQ(t.pc->MouseOnTabIndex(), 3);
    // Tab 1 is selected and tab 3 is hovered, so only those two may show a cross. Fill colours are
    // sampled 4 pixels right of and 2 pixels below a tab's top-left corner.
    const QImage img = bar->grab().toImage();
    // ToColor turns the control's colour properties into QColor values that can be compared with
    // pixels.
    const QColor cross = TZMPClosablePageControl::ToColor(t.pc->CloseColor);
    for (int i = 0; i < 4; ++i) {
        const bool shown = i == 1 || i == 3;
        EXPECT_EQ(CountColour(img, t.pc->CloseButtonRect(i), cross) > 0, shown) << i;
    }
    // Fill colours: selected, hovered, normal.
    EXPECT_EQ(img.pixelColor(bar->tabRect(1).left() + 4, bar->tabRect(1).top() + 2),
              TZMPClosablePageControl::ToColor(t.pc->SelectedTabColor));
    EXPECT_EQ(img.pixelColor(bar->tabRect(3).left() + 4, bar->tabRect(3).top() + 2),
              TZMPClosablePageControl::ToColor(t.pc->MouseOnTabColor));
    EXPECT_EQ(img.pixelColor(bar->tabRect(0).left() + 4, bar->tabRect(0).top() + 2),
              TZMPClosablePageControl::ToColor(t.pc->NormalTabColor));

    // The cross turns red under the mouse.
    QTest::mouseMove(bar, t.pc->CloseButtonRect(3).center());
    const QImage hot = bar->grab().toImage();
    EXPECT_GT(CountColour(hot, t.pc->CloseButtonRect(3), TZMPClosablePageControl::ToColor(t.pc->MouseOnCloseColor)), 0);
}

TEST(TabsOwnerDrawn, SeparatorsBetweenNormalTabsOnly)
{
    OwnerDrawn mode;
    Tabs t(5);
    t.pc->SetActivePageIndex(2);
    QTabBar* bar = t.pc->tabBar();
    QTest::mouseMove(bar, QPoint(bar->width() - 1, bar->height() - 1)); // over no tab
    const QImage img = bar->grab().toImage();
    const QColor sep = TZMPClosablePageControl::ToColor(t.pc->TabSeparatorColor);
    auto separator = [&](int i) {
        // A separator is looked for in a one-pixel column on the right edge of a tab's close
        // square, 3 pixels shorter than the square.
        const QRect sq = t.pc->CloseButtonRect(i);
        return CountColour(img, QRect(sq.right(), sq.top(), 1, sq.height() - 3), sep) > 0;
    };
    EXPECT_FALSE(separator(1)) << "the next tab is the active one";
    EXPECT_TRUE(separator(0));
    EXPECT_TRUE(separator(3));
    EXPECT_FALSE(separator(4)) << "after the last tab";

    // Hovering tab 1 hides the separator of tab 0.
    QTest::mouseMove(bar, bar->tabRect(1).center());
    const QImage hovered = bar->grab().toImage();
    const QRect sq0 = t.pc->CloseButtonRect(0);
    // The same column next to tab 0 must now hold no separator pixel at all.
    EXPECT_EQ(CountColour(hovered, QRect(sq0.right(), sq0.top(), 1, sq0.height() - 3), sep), 0);
}
