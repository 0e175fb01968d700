/*
 * Keeps named SVG images, each with its own renderer, in a collection that can draw any of them at
 * any size. An image list presents one collection with a size, colour depth and scaling flag of
 * its own. Icons from the list come from an icon engine that redraws the SVG at every requested
 * size instead of scaling a bitmap. Actions linked to the list keep their image index, and every
 * Changed signal, whether from a new collection, a deleted collection or a new size, sets their
 * icons again.
 */
#include "ZMPVirtualImageList.h"
#include "platform/core/ZMPCommon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

TImageCollection::TImageCollection(QObject* parent) : QObject(parent) {}
TImageCollection::~TImageCollection() = default;

bool TImageCollection::Add(const QString& name, const QByteArray& svg)
{
    // The SVG is parsed once here and the renderer kept with the item, so drawing never parses it
    // again.
    auto renderer = std::make_unique<QSvgRenderer>(svg);
    if (!renderer->isValid())
        return false;
    // Duplicate names are stored as separate items; IndexOf then finds the first one.
    FItems.push_back(Item{name, svg, std::move(renderer)});
    return true;
}

QString TImageCollection::Name(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].Name : QString();
}

QStringList TImageCollection::Names() const
{
    QStringList r;
    for (const Item& i : FItems)
        r << i.Name;
    return r;
}

int TImageCollection::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const QByteArray& TImageCollection::Svg(int index) const
{
    // A static empty array gives out-of-range indexes a reference that stays valid after the
    // return.
    static const QByteArray empty;
    return index >= 0 && index < Count() ? FItems[size_t(index)].Svg : empty;
}

void TImageCollection::Draw(QPainter* painter, const QRect& rect, int index, bool enabled) const
{
    if (index < 0 || index >= Count())
        return;
    // save and restore keep the lowered opacity from leaking into the caller's painter.
    painter->save();
    // Multiplying keeps an opacity the caller already set: 0.5 becomes 0.2 for a disabled image.
    if (!enabled)
        painter->setOpacity(painter->opacity() * 0.4);
    FItems[size_t(index)].Renderer->render(painter, QRectF(rect));
    painter->restore();
}

QImage TImageCollection::Image(int index, const QSize& size) const
{
    // Premultiplied ARGB filled with transparent, so areas the SVG does not cover stay
    // see-through.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Draw(&p, QRect(QPoint(0, 0), size), index);
    return img;
}

namespace {

// Draws a collection's image at whatever size and pixel ratio the icon is asked for.
class TCollectionIconEngine : public QIconEngine {
public:
    // Holds a plain pointer to the collection plus an index; clone copies both, so every copy
    // draws the same image.
    TCollectionIconEngine(const TImageCollection* c, int index) : FCollection(c), FIndex(index) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Only Disabled mode fades the image; the Normal, Active and Selected modes draw it alike,
        // and the state is ignored.
        FCollection->Draw(painter, rect, FIndex, mode != QIcon::Disabled);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new TCollectionIconEngine(FCollection, FIndex); }

private:
    const TImageCollection* FCollection;
    int FIndex;
};

} // namespace

TZMPVirtualImageList::TZMPVirtualImageList(QObject* parent) : QObject(parent)
{
    // Every Changed emission sets the linked icons again, so callers of SetImageCollection and
    // SetSize need not refresh actions themselves.
    connect(this, &TZMPVirtualImageList::Changed, this, &TZMPVirtualImageList::RefreshLinks);
}

void TZMPVirtualImageList::LinkAction(QAction* action, int imageIndex)
{
    // Walks backwards so removeAt does not skip the entry after a removed one; it also drops
    // entries whose action was deleted, which QPointer reports as null.
    for (qsizetype i = FLinks.size() - 1; i >= 0; --i)
        if (FLinks[i].first == action || FLinks[i].first.isNull())
            FLinks.removeAt(i);
    // A null action only prunes the list.
    if (!action)
        return;
    if (imageIndex >= 0)
        FLinks.append(qMakePair(QPointer<QAction>(action), imageIndex));
    action->setIcon(imageIndex >= 0 ? Icon(imageIndex) : QIcon());
}

int TZMPVirtualImageList::LinkedImageIndex(const QAction* action) const
{
    for (const auto& l : FLinks)
        if (l.first == action)
            return l.second;
    return -1;
}

void TZMPVirtualImageList::RefreshLinks()
{
    // An index the current collection lacks gives the action an empty icon, but the link is kept,
    // so a later collection with enough images restores the icon.
    for (const auto& l : FLinks)
        if (l.first)
            l.first->setIcon(Icon(l.second));
}

void TZMPVirtualImageList::SetImageCollection(TImageCollection* collection)
{
    if (FCollection == collection)
        return;
    // Removes every connection from the old collection to this list, its destroyed handler
    // included.
    if (FCollection)
        disconnect(FCollection, nullptr, this, nullptr);
    FCollection = collection;
    if (FCollection)
        connect(FCollection, &QObject::destroyed, this, [this] {
            FCollection = nullptr;
            emit Changed();
        });
    emit Changed();
}

void TZMPVirtualImageList::SetSize(int width, int height)
{
    if (width == FWidth && height == FHeight)
        return;
    FWidth = width;
    FHeight = height;
    emit Changed();
}

QIcon TZMPVirtualImageList::Icon(int index) const
{
    if (!FCollection || index < 0 || index >= Count())
        return QIcon();
    // The icon does not use the list's Width and Height; the engine draws at whatever size the
    // icon is painted.
    return QIcon(new TCollectionIconEngine(FCollection, index));
}

QIcon TZMPVirtualImageList::Icon(const QString& name) const
{
    // An unknown name gives IndexOf's -1, which Icon(int) turns into an empty icon.
    return FCollection ? Icon(FCollection->IndexOf(name)) : QIcon();
}

bool TZMPVirtualImageList::GetBitmapEx(int index, QImage* image) const
{
    if (!image || !FCollection || index < 0 || index >= Count())
        return false;
    const QImage::Format format =
        FColorDepth == cd32Bit ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage img(FWidth, FHeight, format);
    img.fill(QColor(0, 0, 0, 0));
    QPainter p(&img);
    FCollection->Draw(&p, QRect(0, 0, FWidth, FHeight), index, true);
    // The painter is ended before the copy, so all drawing has reached img.
    p.end();
    *image = img;
    return true;
}

void TZMPVirtualImageList::Rescale(int m, int d)
{
    // A zero divisor returns without a change. Example: a 16 by 16 list with m 3 and d 2 becomes
    // 24 by 24.
    if (!FScaled || d == 0)
        return;
    // Scaling stays true while SetSize emits Changed, so handlers can tell a rescale from a plain
    // size change.
    FScaling = true;
    SetSize(MulDiv(FWidth, m, d), MulDiv(FHeight, m, d));
    FScaling = false;
}
