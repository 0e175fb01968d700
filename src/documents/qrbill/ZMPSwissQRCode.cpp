#include "documents/qrbill/ZMPSwissQRCode.h"

#include <QPainter>
#include <QRectF>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

constexpr int PixelsPerModule = 4;
constexpr int DefaultQuietZone = 4;
// Levels 3 and 4 of MultiFormatWriter's 0..8 scale select QR level M.
constexpr int EccLevelM = 4;

// Bytes handed to the encoder as code points 0..255 with no character set named: the
// encoder then writes them unchanged in byte mode as ISO-8859-1, the QR code's default, and
// adds no ECI segment. Naming a character set (even UTF-8) would make it add one.
std::wstring BytesAsCodePoints(const QByteArray& bytes)
{
    std::wstring w;
    w.reserve(size_t(bytes.size()));
    for (char c : bytes)
        w.push_back(wchar_t(static_cast<unsigned char>(c)));
    return w;
}

std::wstring EncoderInput(const QString& text, TQRCodeEncoding encoding)
{
    switch (encoding) {
    case TQRCodeEncoding::qrUTF8NoBOM:
        return BytesAsCodePoints(text.toUtf8());
    case TQRCodeEncoding::qrUTF8BOM:
        return BytesAsCodePoints(QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8());
    case TQRCodeEncoding::qrISO88591:
        return BytesAsCodePoints(text.toLatin1());
    case TQRCodeEncoding::qrAuto:
    case TQRCodeEncoding::qrNumeric:
    case TQRCodeEncoding::qrAlphanumeric:
        break;
    }
    // The encoder picks numeric, alphanumeric or byte mode by itself; text beyond Latin-1
    // goes as UTF-8 bytes.
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return BytesAsCodePoints(text.toUtf8());
    return BytesAsCodePoints(text.toLatin1());
}

int RoundHalfEven(double v)
{
    return int(std::nearbyint(v));   // default rounding mode: to nearest, halves to even
}

// A rectangle from (x1, y1) to (x2, y2) in GDI terms covers the pixels x1..x2-1, y1..y2-1.
QRect GdiRect(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

} // namespace

TQRModuleMatrix EncodeQRModules(const QString& Text, TQRCodeEncoding Encoding, int QuietZone)
{
    if (QuietZone < 0 || QuietZone > 100)
        QuietZone = DefaultQuietZone;
    TQRModuleMatrix m;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEccLevel(EccLevelM).setMargin(QuietZone);
        const ZXing::BitMatrix bits = writer.encode(EncoderInput(Text, Encoding), 0, 0);
        m.Rows = bits.height();
        m.Columns = bits.width();
        m.Dark.resize(size_t(m.Rows) * size_t(m.Columns));
        for (int r = 0; r < m.Rows; ++r)
            for (int c = 0; c < m.Columns; ++c)
                m.Dark[size_t(r) * size_t(m.Columns) + size_t(c)] = bits.get(c, r) ? 1 : 0;
    } catch (const std::invalid_argument&) {
        // The data does not fit in any version at level M: only the quiet zone remains.
        m.Rows = m.Columns = 2 * QuietZone;
        m.Dark.assign(size_t(m.Rows) * size_t(m.Columns), 0);
    }
    return m;
}

TSwissCrossGeometry SwissCrossGeometry(int widthPx, int heightPx, int quietZone)
{
    const double q = quietZone * 8.0;
    const double w = ((widthPx - q) * 7.0) / 46.0;
    const double h = ((heightPx - q) * 7.0) / 46.0;
    const double cx = widthPx / 2.0;
    const double cy = heightPx / 2.0;
    const double l = w * 3.896 / 7.0;
    const double t = h * 1.171 / 7.0;

    TSwissCrossGeometry g;
    g.PenWidth = RoundHalfEven(w * 0.5 / 7.0);
    g.Square = QRect(QPoint(RoundHalfEven(cx - w / 2), RoundHalfEven(cy - h / 2)),
                     QPoint(RoundHalfEven(cx + w / 2), RoundHalfEven(cy + h / 2)));
    g.HorizontalBar = QRect(QPoint(RoundHalfEven(cx - l / 2), RoundHalfEven(cy - t / 2)),
                            QPoint(RoundHalfEven(cx + l / 2), RoundHalfEven(cy + t / 2)));
    g.VerticalBar = QRect(QPoint(RoundHalfEven(cx - t / 2), RoundHalfEven(cy - l / 2)),
                          QPoint(RoundHalfEven(cx + t / 2), RoundHalfEven(cy + l / 2)));
    return g;
}

TZMPSwissQRCode::TZMPSwissQRCode() : TZMPSwissQRCode(QString(), TQRCodeEncoding::qrAuto) {}

TZMPSwissQRCode::TZMPSwissQRCode(const QString& Text, TQRCodeEncoding Encoding)
    : FText(Text), FQRCodeEncoding(Encoding), FQuietZone(0)
{
    RenderQRCode();
}

TZMPSwissQRCode::~TZMPSwissQRCode() = default;

void TZMPSwissQRCode::SetText(const QString& value)
{
    if (value == FText)
        return;
    FText = value;
    RenderQRCode();
}

void TZMPSwissQRCode::SetQRCodeEncoding(TQRCodeEncoding value)
{
    if (value == FQRCodeEncoding)
        return;
    FQRCodeEncoding = value;
    RenderQRCode();
}

void TZMPSwissQRCode::SetQuietZone(int value)
{
    if (value == FQuietZone)
        return;
    FQuietZone = value;
    RenderQRCode();
}

void TZMPSwissQRCode::Paint(QPainter& painter, const QRectF& target) const
{
    if (FQRCodeBitmap.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, FQRCodeBitmap);
    painter.restore();
}

void TZMPSwissQRCode::RenderQRCode()
{
    FModules = EncodeQRModules(FText, FQRCodeEncoding, FQuietZone);
    const int width = FModules.Columns * PixelsPerModule;
    const int height = FModules.Rows * PixelsPerModule;
    if (width == 0 || height == 0) {
        FQRCodeBitmap = QImage();
        return;
    }
    // The quiet zone the encoder used (it keeps 4 for a value out of range).
    const int quietZone = (FQuietZone < 0 || FQuietZone > 100) ? DefaultQuietZone : FQuietZone;

    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int r = 0; r < FModules.Rows; ++r)
            for (int c = 0; c < FModules.Columns; ++c)
                if (FModules.IsDark(r, c))
                    p.fillRect(c * PixelsPerModule, r * PixelsPerModule, PixelsPerModule, PixelsPerModule, Qt::black);

        const TSwissCrossGeometry g = SwissCrossGeometry(width, height, quietZone);
        const QRect sq = g.Square;
        // Black square; the white pen, centred on its outline, frames it.
        p.fillRect(GdiRect(sq.left(), sq.top(), sq.right(), sq.bottom()), Qt::black);
        const int pen = std::max(1, g.PenWidth);
        const int before = pen / 2;
        const QRect outer(QPoint(sq.left() - before, sq.top() - before),
                          QPoint(sq.right() - 1 + (pen - 1 - before), sq.bottom() - 1 + (pen - 1 - before)));
        p.fillRect(QRect(outer.left(), outer.top(), outer.width(), pen), Qt::white);
        p.fillRect(QRect(outer.left(), outer.bottom() - pen + 1, outer.width(), pen), Qt::white);
        p.fillRect(QRect(outer.left(), outer.top(), pen, outer.height()), Qt::white);
        p.fillRect(QRect(outer.right() - pen + 1, outer.top(), pen, outer.height()), Qt::white);
        // The two bars, white with a one-pixel white outline.
        for (const QRect& bar : {g.HorizontalBar, g.VerticalBar})
            p.fillRect(GdiRect(bar.left(), bar.top(), bar.right(), bar.bottom()), Qt::white);
    }
    FQRCodeBitmap = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}
