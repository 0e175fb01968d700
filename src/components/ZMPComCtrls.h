#pragma once
// The program's common controls: page controls (the main window's closable tabs among
// them), the font list, the month calendar with bold days, and thin subclasses of the
// rich edit, progress bar, up-down, status bar and tool bar.
#include "platform/core/ZMPCommon.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QComboBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <functional>
#include <vector>

class TZMPPageControl;

// Sent to a docked window just before the page holding it is freed (and the window
// with it), so that the window can run its own end-of-life steps while it is whole.
QEvent::Type BeforeFreeEventType();

// A page of a page control. A window docked into a page control sits alone on one.
class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    TZMPPageControl* PageControl() const;
    int PageIndex() const;
    // The window docked on this page, nullptr for a plain page.
    QWidget* DockedWindow() const { return FDockedWindow; }

private:
    friend class TZMPPageControl;

// Sent to a docked window just before the page holding it is freed (and the window
// with it), so that the window can run its own end-of-life steps while it is whole.
QEvent::Type BeforeFreeEventType();
    QWidget* FDockedWindow = nullptr;
};

// The page control of every window with tab pages. A page made active by the program
// notifies like a page chosen by the user (OnChange, once per change).
class TZMPPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TZMPPageControl(QWidget* parent = nullptr);

    int PageCount() const { return count(); }
    QWidget* Pages(int index) const { return widget(index); }
    QWidget* ActivePage() const { return currentWidget(); }
    int ActivePageIndex() const { return currentIndex(); }
    // Makes the page active, then runs the change notification.
    void SelectPage(QWidget* page);
    void SetActivePageIndex(int newIndex);
    // Adds an empty page with that caption.
    TTabSheet* AddPage(const QString& caption);

    // Docking: a window docked here gets a page of its own, captioned with its title
    // (kept in step with it); undocking removes that page again.
    TTabSheet* DockWindow(QWidget* window);
    // Takes the window off its page and makes it a top-level window again.
    void UndockWindow(QWidget* window);
    // The page control holding window, nullptr when it is not docked.
    static TZMPPageControl* HostDockSite(const QWidget* window);
    // The page of a docked window.
    static TTabSheet* DockedSheet(const QWidget* window);

    // The change notification.
    std::function<void(QObject* sender)> OnChange;

protected:
    virtual void Change();
    virtual void DockChanged() {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Set while the program changes the pages: Qt's own page-change signal is not a
    // user's choice then.
    bool FProgrammaticChange = false;
};

// The main window's page control: owner-drawn tabs with a close cross, hover colours,
// a question before a tab closes and a notification when a window docks or undocks.
// Under one of the program's styles the tabs are drawn by the style with its small
// close button (TZMPTabControlStyleHookBtnClose).
class TZMPClosablePageControl : public TZMPPageControl {
    Q_OBJECT
public:
    explicit TZMPClosablePageControl(QWidget* parent = nullptr);

    // Asks OnClosing, then moves the active page one step (forward when closing the
    // first page, backward otherwise; wrapping, skipping hidden tabs and the page being
    // closed) and frees the page with the window on it. Returns whether it closed.
    bool ClosePage(int pageIndex);

    TOnClosingNotifyEvent OnClosing;
    std::function<void(QObject* sender)> OnDockChange;

    // Colours (0x00BBGGRR values, red in the lowest byte).
    uint32_t SelectedTabColor = 15694127;
    uint32_t MouseOnTabColor = 15569239;
    uint32_t NormalTabColor = 9866888;
    uint32_t TabSeparatorColor = 12237498;
    uint32_t MouseOnCloseColor = 255;
    uint32_t CloseColor = 16777215;

    // State seen by the drawing and the mouse handling.
    int MouseOnCloseButtonIndex() const { return FMouseOnCloseButtonIndex; }
    int MouseOnTabIndex() const { return FMouseOnTabIndex; }
    // The close square of tab i as last drawn (empty before).
    QRect CloseButtonRect(int index) const;
    // True when the tabs are drawn by the style: the style hook is registered and one of
    // the program's styles is active.
    bool Themed() const;
    // The style hook's registration for this class (registered from the start).
    static void RegisterStyleHook(bool registered) { FStyleHookRegistered = registered; }
    static bool StyleHookRegistered() { return FStyleHookRegistered; }

    static QColor ToColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

protected:
    void DockChanged() override;

private:
    friend class TZMPClosableTabBar;
    friend class TZMPTabControlStyleHookBtnClose;
    void PaintTabs(QPainter& painter);
    void PaintOwnerDrawnTab(QPainter& painter, int i);
    void TabMouseMove(const QPoint& pos);
    bool TabMousePress(const QPoint& pos);
    void TabMouseRelease(const QPoint& pos);
    void TabMouseLeave();
    void TabMouseEnter();
    int CloseButtonAt(const QPoint& pos) const;

    std::vector<QRect> FCloseButtonRec;
    int FMouseOnCloseButtonIndex = -1;
    int FMouseOnTabIndex = -1;
    bool FMouseOnCloseThemedButton = false;
    int FHotIndex = -1; // styled drawing: tab whose close button is under the mouse
    static inline bool FStyleHookRegistered = true;
};

// Drawing of the closable tabs under a style: the style's tab shapes and its small
// close button, hot under the mouse, normal on the selected tab, disabled on others.
class TZMPTabControlStyleHookBtnClose {
public:
    explicit TZMPTabControlStyleHookBtnClose(TZMPClosablePageControl* control);
    int CurrentPPI() const { return FCurrentPPI; }
    // Close button of tab i: the style's close-button size scaled to the control's
    // density, its right edge 5 pixels left of the tab's right edge, the tab's full height.
    QRect CloseButtonRect(int index) const;
    void Paint(QPainter& painter) const;

private:
    TZMPClosablePageControl* FControl;
    int FCurrentPPI;
};

// The installed font families, each drawn in its own font.
class TZMPFontComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TZMPFontComboBox(QWidget* parent = nullptr);
    // Fills the list once (at the first showing, or on demand).
    void LoadFontList();
    bool FontListLoaded() const { return FFontListLoaded; }
    // The list from an enumeration: a name equal (ignoring case) to the one just before
    // it is left out, the rest sorted.
    static QStringList BuildFontList(const QStringList& enumerated);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FFontListLoaded = false;
};

using TOnGetMonthBoldInfoExEvent = std::function<void(QObject* sender, uint16_t startMonth, uint16_t startYear,
                                                      int monthCount, TLongWordArray& monthBoldInfo)>;
// Per-month bold days: the mask of one month (bit d-1: day d bold).
using TOnGetMonthBoldInfoEvent = std::function<void(QObject* sender, uint16_t month, uint16_t year,
                                                    uint32_t& monthBoldInfo)>;

// A month calendar that asks for the bold days of all its visible months at once.
class TZMPMonthCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit TZMPMonthCalendar(QWidget* parent = nullptr);

    TOnGetMonthBoldInfoExEvent OnGetMonthBoldInfoEx;
    TOnGetMonthBoldInfoEvent OnGetMonthBoldInfo;

    // Months the calendar shows, partly visible ones included.
    int MonthCount() const;
    // First (partly) visible month and its year.
    void FirstVisibleMonth(int& month, int& year) const;
    void RefreshBoldDays();
    // Whether a date is drawn bold now.
    bool IsBoldDay(const QDate& date) const;

private:
    void ApplyMasks(int startMonth, int startYear, const TLongWordArray& masks);
    void PageChanged();
};

class TZMPRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TZMPRichEdit(QWidget* parent = nullptr);
    ~TZMPRichEdit() override;
    // The control's own colours go through the style hook: under a style they become
    // the palette's colours.
    void SetBackgroundColor(const QColor& color);
    void SetSelectionTextColor(const QColor& color);
};

class TZMPProgressBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;
};

class TZMPUpDown : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
};

class TZMPStatusBar : public QStatusBar {
    Q_OBJECT
public:
    using QStatusBar::QStatusBar;
};

class TZMPToolBar : public QToolBar {
    Q_OBJECT
public:
    using QToolBar::QToolBar;
};
