#pragma once
// TZMPSwissQRCode: a QR code (through the zxing-cpp encoder) painted into a monochrome bitmap,
// 4 x 4 pixels per module, with the Swiss cross over its centre.
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;
class QRectF;

// Character encoding handed to the encoder.
enum class TQRCodeEncoding {
    qrAuto,          // the encoder chooses the mode; text outside Latin-1 goes as UTF-8
    qrNumeric,
    qrAlphanumeric,
    qrISO88591,      // Latin-1 bytes (a character outside Latin-1 becomes "?")
    qrUTF8BOM,       // byte order mark EF BB BF, then the UTF-8 bytes
    qrUTF8NoBOM      // the UTF-8 bytes only
};

// Module matrix of an encoded symbol, quiet zone included on every side.
struct TQRModuleMatrix {
    int Rows = 0;
    int Columns = 0;
    std::vector<unsigned char> Dark;   // Rows * Columns, row by row
    bool IsDark(int row, int column) const { return Dark[size_t(row) * size_t(Columns) + size_t(column)] != 0; }
};

// Encodes Text at error correction level M in the smallest version that holds it. The bytes
// travel without any ECI segment. A text too long for any version gives an empty symbol: the
// matrix is only the quiet zone (all light). A quiet zone outside 0..100 is taken as 4.
TQRModuleMatrix EncodeQRModules(const QString& Text, TQRCodeEncoding Encoding, int QuietZone);

// The cross painted over the centre of a symbol bitmap of the given pixel size.
struct TSwissCrossGeometry {
    int PenWidth = 0;   // white frame around the black square
    QRect Square;       // black square, corners as (left, top) - (right, bottom) in GDI terms
    QRect HorizontalBar;
    QRect VerticalBar;
};
TSwissCrossGeometry SwissCrossGeometry(int widthPx, int heightPx, int quietZone);

class TZMPSwissQRCode {
public:
    TZMPSwissQRCode();
    TZMPSwissQRCode(const QString& Text, TQRCodeEncoding Encoding);
    ~TZMPSwissQRCode();
    TZMPSwissQRCode(const TZMPSwissQRCode&) = delete;
    TZMPSwissQRCode& operator=(const TZMPSwissQRCode&) = delete;

    const QString& Text() const { return FText; }
    void SetText(const QString& value);
    TQRCodeEncoding QRCodeEncoding() const { return FQRCodeEncoding; }
    void SetQRCodeEncoding(TQRCodeEncoding value);
    int QuietZone() const { return FQuietZone; }
    void SetQuietZone(int value);

    // The rendered symbol: QImage::Format_Mono, 4 pixels per module; 0 x 0 when nothing fits.
    const QImage& QRCodeBitmap() const { return FQRCodeBitmap; }
    // The module matrix the bitmap was painted from.
    const TQRModuleMatrix& Modules() const { return FModules; }
    // Draws the bitmap into target, scaled without smoothing.
    void Paint(QPainter& painter, const QRectF& target) const;

private:
    void RenderQRCode();

    QImage FQRCodeBitmap;
    QString FText;
    TQRCodeEncoding FQRCodeEncoding = TQRCodeEncoding::qrAuto;
    int FQuietZone = 0;
    TQRModuleMatrix FModules;
};
