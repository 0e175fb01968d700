#include "ZMPComCtrls.h"

#include "ZMPThemes.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolTip>
#include <QVBoxLayout>

QEvent::Type BeforeFreeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// ---- TTabSheet ----

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {}

TZMPPageControl* TTabSheet::PageControl() const
{
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* pc = qobject_cast<TZMPPageControl*>(p))
            return pc;
    return nullptr;
}

int TTabSheet::PageIndex() const
{
    TZMPPageControl* pc = PageControl();
    return pc ? pc->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

// ---- TZMPPageControl ----

TZMPPageControl::TZMPPageControl(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (!FProgrammaticChange)
            Change();
    });
}

void TZMPPageControl::Change()
{
    if (OnChange)
        OnChange(this);
}

void TZMPPageControl::SelectPage(QWidget* page)
{
    if (indexOf(page) < 0)
        return;
    FProgrammaticChange = true;
    setCurrentWidget(page);
    FProgrammaticChange = false;
    Change();
}

void TZMPPageControl::SetActivePageIndex(int newIndex)
{
    FProgrammaticChange = true;
    setCurrentIndex(newIndex);
    FProgrammaticChange = false;
    Change();
}

TTabSheet* TZMPPageControl::AddPage(const QString& caption)
{
    auto* sheet = new TTabSheet;
    FProgrammaticChange = true;
    addTab(sheet, caption);
    FProgrammaticChange = false;
    return sheet;
}

TTabSheet* TZMPPageControl::DockWindow(QWidget* window)
{
    if (TZMPPageControl* host = HostDockSite(window)) {
        if (host == this)
            return DockedSheet(window);
        host->UndockWindow(window);
    }
    auto* sheet = new TTabSheet;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    sheet->FDockedWindow = window;
    window->setParent(sheet, Qt::Widget);
    layout->addWidget(window);
    window->installEventFilter(this);
    // A docked window freed on its own takes its page with it.
    connect(window, &QObject::destroyed, sheet, [sheet, window] {
        if (sheet->FDockedWindow == window) {
            sheet->FDockedWindow = nullptr;
            sheet->deleteLater();
        }
    });
    FProgrammaticChange = true;
    addTab(sheet, window->windowTitle());
    FProgrammaticChange = false;
    window->show();
    DockChanged();
    return sheet;
}

void TZMPPageControl::UndockWindow(QWidget* window)
{
    TTabSheet* sheet = DockedSheet(window);
    if (!sheet || sheet->PageControl() != this)
        return;
    window->removeEventFilter(this);
    disconnect(window, &QObject::destroyed, sheet, nullptr);
    sheet->FDockedWindow = nullptr;
    const bool wasVisible = window->isVisible();
    window->setParent(nullptr, Qt::Window);
    FProgrammaticChange = true;
    delete sheet;
    FProgrammaticChange = false;
    if (wasVisible)
        window->show();
    DockChanged();
}

TTabSheet* TZMPPageControl::DockedSheet(const QWidget* window)
{
    if (!window)
        return nullptr;
    auto* sheet = qobject_cast<TTabSheet*>(window->parentWidget());
    return sheet && sheet->DockedWindow() == window ? sheet : nullptr;
}

TZMPPageControl* TZMPPageControl::HostDockSite(const QWidget* window)
{
    TTabSheet* sheet = DockedSheet(window);
    return sheet ? sheet->PageControl() : nullptr;
}

bool TZMPPageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (TTabSheet* sheet = DockedSheet(w)) {
            const int i = indexOf(sheet);
            if (i >= 0)
                setTabText(i, w->windowTitle());
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

// ---- closable tabs ----

class TZMPClosableTabBar : public QTabBar {
public:
    explicit TZMPClosableTabBar(TZMPClosablePageControl* owner) : QTabBar(owner), FOwner(owner)
    {
        setMouseTracking(true);
        setDrawBase(false);
        setElideMode(Qt::ElideRight);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize s = QTabBar::tabSizeHint(index);
        s.setWidth(s.width() + s.height() + 8);
        return s;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        FOwner->PaintTabs(p);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        FOwner->TabMouseMove(e->position().toPoint());
        QTabBar::mouseMoveEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && FOwner->TabMousePress(e->position().toPoint())) {
            e->accept();
            return;
        }
        QTabBar::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QTabBar::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton)
            FOwner->TabMouseRelease(e->position().toPoint());
    }
    void enterEvent(QEnterEvent* e) override
    {
        FOwner->TabMouseEnter();
        QTabBar::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        FOwner->TabMouseLeave();
        QTabBar::leaveEvent(e);
    }

private:
    TZMPClosablePageControl* FOwner;
};

TZMPClosablePageControl::TZMPClosablePageControl(QWidget* parent) : TZMPPageControl(parent)
{
    setTabBar(new TZMPClosableTabBar(this));
    setDocumentMode(true);
}

bool TZMPClosablePageControl::Themed() const
{
    return FStyleHookRegistered && !TZMPStyleManager::ActiveStyleName().isEmpty();
}

QRect TZMPClosablePageControl::CloseButtonRect(int index) const
{
    if (Themed())
        return TZMPTabControlStyleHookBtnClose(const_cast<TZMPClosablePageControl*>(this)).CloseButtonRect(index);
    return index >= 0 && size_t(index) < FCloseButtonRec.size() ? FCloseButtonRec[size_t(index)] : QRect();
}

void TZMPClosablePageControl::DockChanged()
{
    if (OnDockChange)
        OnDockChange(this);
}

bool TZMPClosablePageControl::ClosePage(int pageIndex)
{
    if (pageIndex < 0 || pageIndex >= count())
        return false;
    bool canClose = true;
    if (OnClosing)
        OnClosing(this, pageIndex, canClose);
    if (!canClose)
        return false;
    // One step from the active page, never onto the page that goes.
    const int n = count();
    const int step = pageIndex == 0 ? 1 : -1;
    int target = currentIndex();
    for (int k = 0; k < n; ++k) {
        target = ((target + step) % n + n) % n;
        if (target != pageIndex && isTabVisible(target))
            break;
        if (k == n - 1)
            target = -1;
    }
    if (target >= 0 && target != currentIndex())
        SetActivePageIndex(target);
    QWidget* page = widget(pageIndex);
    if (size_t(pageIndex) < FCloseButtonRec.size())
        FCloseButtonRec.erase(FCloseButtonRec.begin() + pageIndex);
    FMouseOnCloseButtonIndex = -1;
    FMouseOnTabIndex = -1;
    FHotIndex = -1;
    if (auto* sheet = qobject_cast<TTabSheet*>(page); sheet && sheet->DockedWindow()) {
        QEvent before(BeforeFreeEventType());
        QCoreApplication::sendEvent(sheet->DockedWindow(), &before);
    }
    FProgrammaticChange = true;
    removeTab(pageIndex);
    delete page;
    FProgrammaticChange = false;
    return true;
}

int TZMPClosablePageControl::CloseButtonAt(const QPoint& pos) const
{
    for (int i = 0; i < count(); ++i)
        if (CloseButtonRect(i).contains(pos))
            return i;
    return -1;
}

void TZMPClosablePageControl::PaintTabs(QPainter& painter)
{
    if (Themed()) {
        TZMPTabControlStyleHookBtnClose(this).Paint(painter);
        return;
    }
    // Right to left: a tab's separator stays on top of its right neighbour's margin.
    for (int i = count() - 1; i >= 0; --i)
        if (isTabVisible(i))
            PaintOwnerDrawnTab(painter, i);
}

void TZMPClosablePageControl::PaintOwnerDrawnTab(QPainter& painter, int i)
{
    QTabBar* bar = tabBar();
    const QRect item = bar->tabRect(i);
    const bool selected = i == currentIndex();
    const bool hover = i == FMouseOnTabIndex;
    // Exclusive right and bottom, as the geometry below is written.
    int l = item.left(), t = item.top(), r = item.left() + item.width(), b = item.top() + item.height();
    if (selected) {
        l += 2;
        r -= 2;
        b -= 3;
    } else {
        l -= 2;
        t -= 2;
        r += 2;
        b += 1;
    }
    const int h = b - t;
    const int d = h / 3;
    const QColor fill = ToColor(selected ? SelectedTabColor : hover ? MouseOnTabColor : NormalTabColor);
    painter.fillRect(QRect(l, t, r - l, h), fill);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect textRect(l + d, t, std::max(0, r - h - (l + d)), h);
    const QString caption = painter.fontMetrics().elidedText(bar->tabText(i), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, caption);

    const QRect square(r - h, t, h, h);
    if (FCloseButtonRec.size() <= size_t(i))
        FCloseButtonRec.resize(size_t(i) + 1);
    FCloseButtonRec[size_t(i)] = square;

    if (selected || hover) {
        QPen pen(ToColor(FMouseOnCloseButtonIndex == i ? MouseOnCloseColor : CloseColor), 2, Qt::SolidLine);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        const int sl = square.left(), st = square.top(), sr = r, sb = b;
        painter.drawLine(sl + d, st + d, sr - d, sb - d);
        painter.drawLine(sr - d, st + d, sl + d, sb - d);
        painter.restore();
    }
    if (!selected && !hover) {
        const bool last = i == count() - 1;
        const bool nextActive = i + 1 == currentIndex();
        const bool nextHover = i + 1 == FMouseOnTabIndex;
        if (!last && !nextActive && !nextHover) {
            painter.setPen(QPen(ToColor(TabSeparatorColor), 1));
            painter.drawLine(r - 1, square.top(), r - 1, b - 3);
        }
    }
}

void TZMPClosablePageControl::TabMouseMove(const QPoint& pos)
{
    if (Themed()) {
        const int hot = CloseButtonAt(pos);
        if (hot != FHotIndex) {
            FHotIndex = hot;
            tabBar()->update();
        }
        FMouseOnCloseThemedButton = FHotIndex >= 0;
        FMouseOnCloseButtonIndex = FHotIndex;
    } else {
        const int tab = tabBar()->tabAt(pos);
        const int close = CloseButtonAt(pos);
        if (tab != FMouseOnTabIndex || close != FMouseOnCloseButtonIndex) {
            FMouseOnTabIndex = tab;
            FMouseOnCloseButtonIndex = close;
            tabBar()->update();
        }
    }
    const int tab = tabBar()->tabAt(pos);
    if (tab >= 0) {
        const QString hint = tabToolTip(tab);
        if (hint != tabBar()->toolTip()) {
            QToolTip::hideText();
            tabBar()->setToolTip(hint);
        }
    }
}

bool TZMPClosablePageControl::TabMousePress(const QPoint& pos)
{
    if (Themed())
        return FMouseOnCloseThemedButton && CloseButtonAt(pos) >= 0;
    return FMouseOnCloseButtonIndex >= 0 && CloseButtonRect(FMouseOnCloseButtonIndex).contains(pos);
}

void TZMPClosablePageControl::TabMouseRelease(const QPoint& pos)
{
    if (Themed()) {
        const int i = CloseButtonAt(pos);
        if (i >= 0)
            ClosePage(i);
        return;
    }
    const int i = FMouseOnCloseButtonIndex;
    if (i >= 0 && i < count() && CloseButtonRect(i).contains(pos))
        ClosePage(i);
}

void TZMPClosablePageControl::TabMouseEnter()
{
    FHotIndex = -1;
}

void TZMPClosablePageControl::TabMouseLeave()
{
    tabBar()->setToolTip(QString());
    QToolTip::hideText();
    const bool had = FMouseOnTabIndex >= 0 || FMouseOnCloseButtonIndex >= 0 || FHotIndex >= 0;
    FMouseOnTabIndex = -1;
    FMouseOnCloseButtonIndex = -1;
    FHotIndex = -1;
    FMouseOnCloseThemedButton = false;
    if (had)
        tabBar()->update();
}

// ---- TZMPTabControlStyleHookBtnClose ----

TZMPTabControlStyleHookBtnClose::TZMPTabControlStyleHookBtnClose(TZMPClosablePageControl* control)
    : FControl(control), FCurrentPPI(control->logicalDpiX() > 0 ? control->logicalDpiX() : 96)
{
}

QRect TZMPTabControlStyleHookBtnClose::CloseButtonRect(int index) const
{
    QTabBar* bar = FControl->tabBar();
    if (index < 0 || index >= bar->count())
        return {};
    const QRect tab = bar->tabRect(index);
    int w = FControl->style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, bar);
    if (w <= 0)
        w = 16;
    if (FCurrentPPI > 96)
        w = (w * FCurrentPPI + 48) / 96;
    const int right = tab.left() + tab.width() - 5;
    return QRect(right - w, tab.top(), w, tab.height());
}

void TZMPTabControlStyleHookBtnClose::Paint(QPainter& painter) const
{
    QTabBar* bar = FControl->tabBar();
    QStyle* style = bar->style();
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        QStyleOptionTab opt;
        opt.initFrom(bar);
        opt.rect = bar->tabRect(i);
        opt.text = bar->tabText(i);
        opt.icon = bar->tabIcon(i);
        opt.iconSize = bar->iconSize();
        opt.shape = bar->shape();
        opt.documentMode = true;
        const QRect close = CloseButtonRect(i);
        opt.rightButtonSize = QSize(close.width() + 5, close.height());
        opt.position = bar->count() == 1 ? QStyleOptionTab::OnlyOneTab
                       : i == 0           ? QStyleOptionTab::Beginning
                       : i == bar->count() - 1 ? QStyleOptionTab::End
                                               : QStyleOptionTab::Middle;
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (i == bar->currentIndex())
            opt.state |= QStyle::State_Selected;
        if (opt.rect.contains(bar->mapFromGlobal(QCursor::pos())) && bar->underMouse())
            opt.state |= QStyle::State_MouseOver;
        else
            opt.state &= ~QStyle::State_MouseOver;
        style->drawControl(QStyle::CE_TabBarTab, &opt, &painter, bar);

        QStyleOption copt;
        copt.initFrom(bar);
        const int side = std::min(close.width(), close.height());
        copt.rect = QRect(close.left(), close.top() + (close.height() - side) / 2, close.width(), side);
        copt.state &= ~(QStyle::State_MouseOver | QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Selected);
        if (i == FControl->FHotIndex)
            copt.state |= QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised;
        else if (i == bar->currentIndex())
            copt.state |= QStyle::State_Enabled | QStyle::State_Selected;
        style->drawPrimitive(QStyle::PE_IndicatorTabClose, &copt, &painter, bar);
    }
}

// ---- TZMPFontComboBox ----

namespace {

class TFontItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString face = index.data(Qt::DisplayRole).toString();
        QFont own(face);
        own.setPointSizeF(option.font.pointSizeF());
        const int charHeight = QFontMetrics(own).height();
        const QRect r = option.rect;
        if (charHeight <= r.height()) {
            painter->setFont(own);
            painter->drawText(QRect(r.left() + 2, r.top() + (r.height() - charHeight) / 2, r.width() - 2, charHeight),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, face);
        } else {
            painter->setFont(option.font);
            painter->drawText(QRect(r.left() + 2, r.top(), r.width() - 2, r.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, face);
        }
    }
};

} // namespace

TZMPFontComboBox::TZMPFontComboBox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new TFontItemDelegate(this));
}

QStringList TZMPFontComboBox::BuildFontList(const QStringList& enumerated)
{
    QStringList list;
    QString previous;
    for (const QString& name : enumerated) {
        if (!list.isEmpty() && name.compare(previous, Qt::CaseInsensitive) == 0)
            continue;
        list << name;
        previous = name;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

void TZMPFontComboBox::LoadFontList()
{
    if (FFontListLoaded)
        return;
    FFontListLoaded = true;
    const QString current = currentText();
    clear();
    addItems(BuildFontList(QFontDatabase::families()));
    if (!current.isEmpty())
        setCurrentText(current);
}

void TZMPFontComboBox::showEvent(QShowEvent* event)
{
    LoadFontList();
    QComboBox::showEvent(event);
}

// ---- TZMPMonthCalendar ----

TZMPMonthCalendar::TZMPMonthCalendar(QWidget* parent) : QCalendarWidget(parent)
{
    connect(this, &QCalendarWidget::currentPageChanged, this, [this](int, int) { PageChanged(); });
}

void TZMPMonthCalendar::FirstVisibleMonth(int& month, int& year) const
{
    // The first cell of the day grid: a day of the previous month unless it is the 1st.
    month = monthShown();
    year = yearShown();
    auto* view = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view || !view->model())
        return;
    const int row0 = horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int col0 = verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers ? 1 : 0;
    const int firstDay = view->model()->index(row0, col0).data().toInt();
    if (firstDay > 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
    }
}

int TZMPMonthCalendar::MonthCount() const
{
    auto* view = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view || !view->model())
        return 1;
    QAbstractItemModel* m = view->model();
    const int row0 = horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int col0 = verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers ? 1 : 0;
    const int firstDay = m->index(row0, col0).data().toInt();
    const int lastDay = m->index(m->rowCount() - 1, m->columnCount() - 1).data().toInt();
    int n = 1;
    if (firstDay > 1)
        ++n;
    if (lastDay < 20)
        ++n;
    return n;
}

void TZMPMonthCalendar::ApplyMasks(int startMonth, int startYear, const TLongWordArray& masks)
{
    setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    int month = startMonth, year = startYear;
    for (uint32_t mask : masks) {
        const int days = QDate(year, month, 1).daysInMonth();
        for (int d = 1; d <= days && d <= 32; ++d)
            if (mask & (1u << (d - 1)))
                setDateTextFormat(QDate(year, month, d), bold);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

void TZMPMonthCalendar::RefreshBoldDays()
{
    if (!OnGetMonthBoldInfoEx && !OnGetMonthBoldInfo)
        return;
    int month = 0, year = 0;
    FirstVisibleMonth(month, year);
    const int n = MonthCount();
    TLongWordArray masks(size_t(n), 0u);
    if (OnGetMonthBoldInfoEx) {
        OnGetMonthBoldInfoEx(this, uint16_t(month), uint16_t(year), n, masks);
        masks.resize(size_t(n), 0u);
    } else {
        int m = month, y = year;
        for (int i = 0; i < n; ++i) {
            OnGetMonthBoldInfo(this, uint16_t(m), uint16_t(y), masks[size_t(i)]);
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    ApplyMasks(month, year, masks);
}

void TZMPMonthCalendar::PageChanged()
{
    setDateTextFormat(QDate(), QTextCharFormat());
    RefreshBoldDays();
}

bool TZMPMonthCalendar::IsBoldDay(const QDate& date) const
{
    return dateTextFormat(date).fontWeight() >= QFont::Bold;
}

// ---- TZMPRichEdit ----

TZMPRichEdit::TZMPRichEdit(QWidget* parent) : QTextEdit(parent)
{
    TZMPRichEditStyleHook::Register(this);
}

TZMPRichEdit::~TZMPRichEdit()
{
    TZMPRichEditStyleHook::Unregister(this);
}

void TZMPRichEdit::SetBackgroundColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, TZMPRichEditStyleHook::BackgroundColor(this, color));
    setPalette(p);
}

void TZMPRichEdit::SetSelectionTextColor(const QColor& color)
{
    QTextCharFormat f;
    f.setForeground(color);
    TZMPRichEditStyleHook::AdjustCharFormat(this, f);
    mergeCurrentCharFormat(f);
}
