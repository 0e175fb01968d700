/*
 * Implements the splitter that moves its bar by resizing one neighbour pane and stores that
 * position as "Left=..Top=.." text, a grid panel that recomputes its layout on show and font
 * change, a radio group built from captions, and a self-painting shape. The splitter's
 * LoadSettings parses the stored text and passes the position to UpdateToThisSize, which finds the
 * pane through FindControl and the bar through Bar. Any error while loading reaches the caller as
 * an ELoadSettingComponentError.
 */
#include "ZMPExtCtrls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QIODevice>
#include <QPainter>
#include <QRadioButton>
#include <QSplitterHandle>
#include <QVBoxLayout>

// ---- TZMPSplitter ----

TZMPSplitter::TZMPSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    // Panes cannot collapse to zero, so the neighbour always keeps a visible size; the default
    // side follows the orientation.
    setChildrenCollapsible(false);
    FAlign = orientation == Qt::Horizontal ? alLeft : alTop;
}

QSplitterHandle* TZMPSplitter::Bar() const
{
    if (count() < 2)
        return nullptr;
    // QSplitter's handle(0) is never shown and handle(i) sits before widget i, so the bar next to
    // the first pane is handle(1) and the one before the last pane is handle(count() - 1).
    return (FAlign == alRight || FAlign == alBottom) ? handle(count() - 1) : handle(1);
}

int TZMPSplitter::Left() const
{
    QSplitterHandle* h = Bar();
    return h ? h->x() : 0;
}

int TZMPSplitter::Top() const
{
    QSplitterHandle* h = Bar();
    return h ? h->y() : 0;
}

QWidget* TZMPSplitter::FindControl() const
{
    if (count() < 2)
        return nullptr;
    QWidget* w = nullptr;
    switch (FAlign) {
    case alLeft:
        // Align must match the orientation: alLeft on a vertical splitter gives no neighbour, and
        // UpdateToThisSize then does nothing.
        w = orientation() == Qt::Horizontal ? widget(0) : nullptr;
        break;
    case alTop:
        w = orientation() == Qt::Vertical ? widget(0) : nullptr;
        break;
    case alRight:
        w = orientation() == Qt::Horizontal ? widget(count() - 1) : nullptr;
        break;
    case alBottom:
        w = orientation() == Qt::Vertical ? widget(count() - 1) : nullptr;
        break;
    default:
        break;
    }
    if (w && (w->isHidden() || !w->isEnabled()))
        return nullptr;
    return w;
}

void TZMPSplitter::UpdateToThisSize(int x, int y)
{
    QWidget* neighbour = FindControl();
    if (!neighbour)
        return;
    const bool horizontal = FAlign == alLeft || FAlign == alRight;
    // How far the bar must travel along the splitter's axis; FindControl has already checked that
    // Align matches the orientation.
    const int delta = horizontal ? x - Left() : y - Top();
    QList<int> s = sizes();
    const int index = indexOf(neighbour);
    const int current = s.value(index);
    int newSize = 0;
    switch (FAlign) {
    case alTop:
    case alLeft:
        // The first pane grows as the bar moves forward and the last one shrinks. Example: alLeft,
        // pane 200 wide, bar at 204, x = 250 gives delta 46 and a new size of 246.
        newSize = current + delta;
        break;
    default:
        newSize = current - delta;
        break;
    }
    // MinSize bounds only from below; a size above the total leaves a rest of 0 for the other
    // panes.
    newSize = std::max(newSize, FMinSize);
    int total = 0;
    for (int v : s)
        total += v;
    // The neighbour takes its new size, the other panes share the rest in their ratios.
    const int rest = std::max(0, total - newSize);
    int othersTotal = total - current;
    QList<int> result;
    int given = 0;
    int others = 0;
    for (int i = 0; i < s.size(); ++i)
        if (i != index)
            ++others;
    int seen = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (i == index) {
            result << newSize;
            continue;
        }
        ++seen;
        int v;
        // The last other pane takes what is left, so rounding loses nothing. Example: rest 301,
        // others 100 and 200 gives 301 * 100 / 300 = 100 and 201. With all others at 0, each gets
        // an equal share.
        if (seen == others)
            v = rest - given;
        else
            v = othersTotal > 0 ? int(qint64(rest) * s[i] / othersTotal) : rest / others;
        given += v;
        result << v;
    }
    setSizes(result);
}

void TZMPSplitter::SaveSettings(QIODevice* data)
{
    if (!data)
        return;
    // Both coordinates are written whatever the orientation; on load, only the one on the matching
    // axis moves the bar.
    WriteSettingsText(data, QStringLiteral("Left=%1\r\nTop=%2\r\n").arg(Left()).arg(Top()));
}

void TZMPSplitter::LoadSettings(QIODevice* data)
{
    if (!data)
        return;
    try {
        const QStringList lines = ReadSettingsLines(data);
        // Missing, malformed or non-integer entries keep the current position, so a partial text
        // moves only what it names.
        int left = Left(), top = Top();
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString name = line.left(eq);
            bool ok = false;
            const int value = line.mid(eq + 1).toInt(&ok);
            if (!ok)
                continue;
            if (name == QStringLiteral("Left"))
                left = value;
            else if (name == QStringLiteral("Top"))
                top = value;
        }
        UpdateToThisSize(left, top);
    } catch (const ELoadSettingComponentError&) {
        // Already converted errors pass through unchanged; any other exception is wrapped with its
        // message.
        throw;
    } catch (const Exception& e) {
        throw MakeLoadSettingComponentError(e.Message());
    } catch (const std::exception& e) {
        throw MakeLoadSettingComponentError(QString::fromUtf8(e.what()));
    }
}

// ---- TZMPGridPanel ----

TZMPGridPanel::TZMPGridPanel(QWidget* parent) : QFrame(parent), FGrid(new QGridLayout(this))
{
    FGrid->setContentsMargins(0, 0, 0, 0);
}

void TZMPGridPanel::RelayoutCells()
{
    // Invalidating drops the cached geometry, so activate really recomputes the cells.
    FGrid->invalidate();
    FGrid->activate();
}

void TZMPGridPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    RelayoutCells();
}

void TZMPGridPanel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        RelayoutCells();
}

// ---- TZMPRadioGroup ----

TZMPRadioGroup::TZMPRadioGroup(QWidget* parent) : QGroupBox(parent), FButtons(new QButtonGroup(this))
{
    // The group box owns this layout, and SetItems adds its buttons to it through layout().
    new QVBoxLayout(this);
    connect(FButtons, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick)
            OnClick(this);
    });
}

void TZMPRadioGroup::SetItems(const QStringList& items)
{
    // Old buttons are removed and deleted first; each new button's id is its index in items, so
    // ItemIndex equals the caption's position.
    for (QAbstractButton* b : FButtons->buttons()) {
        FButtons->removeButton(b);
        delete b;
    }
    FItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        FButtons->addButton(b, i);
        layout()->addWidget(b);
    }
}

int TZMPRadioGroup::ItemIndex() const
{
    return FButtons->checkedId();
}

void TZMPRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton* b = FButtons->button(index)) {
        b->setChecked(true);
        return;
    }
    // An index with no button, such as -1, clears the check; an exclusive group will not uncheck
    // its checked button, so exclusivity is off for that moment.
    if (QAbstractButton* b = FButtons->checkedButton()) {
        FButtons->setExclusive(false);
        b->setChecked(false);
        FButtons->setExclusive(true);
    }
}

// ---- TZMPShape ----

void TZMPShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(FPen);
    p.setBrush(FBrush);
    // A pen width of 0 counts as 1. The rectangle is inset by half the pen so the stroke stays
    // inside: width 3 gives 1 at top and left and 2 at right and bottom.
    const int pw = std::max(1, FPen.width());
    QRect r = rect().adjusted(pw / 2, pw / 2, -(pw + 1) / 2, -(pw + 1) / 2);
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
        // Square, round square and circle use a square of the smaller side, centred in the
        // rectangle.
        const int side = std::min(r.width(), r.height());
        r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    switch (FShape) {
    case stRectangle:
    case stSquare:
        p.drawRect(r);
        break;
    case stRoundRect:
    case stRoundSquare:
        // The corner radius is a quarter of the shorter side.
        p.drawRoundedRect(r, std::min(r.width(), r.height()) / 4.0, std::min(r.width(), r.height()) / 4.0);
        break;
    case stEllipse:
    case stCircle:
        p.drawEllipse(r);
        break;
    }
}
