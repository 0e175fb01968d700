#pragma once
// Scalable image collections and the image lists that windows take their toolbar
// images from. An image collection holds named SVG images (each drawn at any size);
// a virtual image list shows the images of one collection at its own size, so a
// window's lists switch images when they are handed another collection.
#include <QObject>
#include <QAction>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPainter;
class QSvgRenderer;

class TImageCollection : public QObject {
    Q_OBJECT
public:
    explicit TImageCollection(QObject* parent = nullptr);
    ~TImageCollection() override;

    // Adds an image from SVG text; false (nothing added) when the text is not a valid SVG.
    bool Add(const QString& name, const QByteArray& svg);
    int Count() const { return int(FItems.size()); }
    QString Name(int index) const;
    QStringList Names() const;
    // Position of the image of that name (case-insensitive), -1 when absent.
    int IndexOf(const QString& name) const;
    const QByteArray& Svg(int index) const;
    // Draws image index into rect (nothing for an index out of range); a disabled
    // image is drawn faded.
    void Draw(QPainter* painter, const QRect& rect, int index, bool enabled = true) const;
    QImage Image(int index, const QSize& size) const;

private:
    struct Item {
        QString Name;
        QByteArray Svg;
        std::unique_ptr<QSvgRenderer> Renderer;
    };
    std::vector<Item> FItems;
};

enum TColorDepth { cdDefault, cd24Bit, cd32Bit };

class TZMPVirtualImageList : public QObject {
    Q_OBJECT
public:
    explicit TZMPVirtualImageList(QObject* parent = nullptr);

    TImageCollection* ImageCollection() const { return FCollection; }
    // Takes the images of another collection; linked controls are told through Changed.
    void SetImageCollection(TImageCollection* collection);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetSize(int width, int height);
    bool Scaled() const { return FScaled; }
    void SetScaled(bool v) { FScaled = v; }
    bool Scaling() const { return FScaling; }
    TColorDepth ColorDepth() const { return FColorDepth; }
    void SetColorDepth(TColorDepth v) { FColorDepth = v; }
    int Count() const { return FCollection ? FCollection->Count() : 0; }

    // Shows image index on the action (and the buttons and menus linked to it), again
    // whenever the list changes; an index of -1 removes the link and the icon.
    void LinkAction(QAction* action, int imageIndex);
    int LinkedImageIndex(const QAction* action) const;

    // The image as an icon at the list's size (an empty icon out of range).
    QIcon Icon(int index) const;
    QIcon Icon(const QString& name) const;

    // False when image is null or index is outside the list. Otherwise image becomes a
    // 32-bit image of the list's size, cleared to transparent black, with image index
    // drawn at (0, 0). With a colour depth other than 32 bits the image has no alpha
    // channel (fully opaque black background).
    bool GetBitmapEx(int index, QImage* image) const;
    // When the list is scaled: width*M/D by height*M/D, rounded; the images are drawn
    // again at the new size, not stretched.
    void Rescale(int m, int d);

signals:
    void Changed();

private:
    void RefreshLinks();
    QList<QPair<QPointer<QAction>, int>> FLinks;
    TImageCollection* FCollection = nullptr;
    int FWidth = 16;
    int FHeight = 16;
    bool FScaled = true;
    bool FScaling = false;
    TColorDepth FColorDepth = cd32Bit;
};
