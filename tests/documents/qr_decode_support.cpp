/*
 * Turns symbols into 8-bit grey images and reads QR payloads back with ZXing. WithQuietZone puts a
 * bitmap on a white border, ModulesImage draws a bare module matrix at 4 pixels per module, and
 * DecodeWithZXing pads the bitmap and hands ZXing the luminance buffer, limited to QR codes.
 */
#include "qr_decode_support.h"

#include <QPainter>
#include <ZXing/ReadBarcode.h>
// zbar lives in zbar_decode_support.cpp: its C++ headers clash with ZXing's error macros.

QImage WithQuietZone(const QImage& symbol, int borderPx)
{
    // One byte per pixel, matching the Lum format given to ZXing.
    QImage out(symbol.width() + 2 * borderPx, symbol.height() + 2 * borderPx, QImage::Format_Grayscale8);
    out.fill(Qt::white);
    QPainter p(&out);
    // Converting first lets a Mono bitmap be drawn as grey pixels.
    p.drawImage(borderPx, borderPx, symbol.convertToFormat(QImage::Format_Grayscale8));
    p.end();
    return out;
}

QImage ModulesImage(const TQRModuleMatrix& modules)
{
    // Same 4 pixels per module as the component's bitmap.
    QImage img(modules.Columns * 4, modules.Rows * 4, QImage::Format_Grayscale8);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int r = 0; r < modules.Rows; ++r)
        for (int c = 0; c < modules.Columns; ++c)
            if (modules.IsDark(r, c))
                p.fillRect(c * 4, r * 4, 4, 4, Qt::black);
    p.end();
    return img;
}

TZXingReadout DecodeWithZXing(const QImage& symbol)
{
    const QImage img = WithQuietZone(symbol);
    // bytesPerLine is passed as the row stride because QImage pads rows to 32-bit boundaries, so
    // the width alone would misalign rows.
    ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum,
                          int(img.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    TZXingReadout out;
    // When nothing is found the other fields keep their defaults.
    out.Found = r.isValid();
    if (out.Found) {
        const ZXing::ByteArray& b = r.bytes();
        out.Bytes = QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
        out.HasECI = r.hasECI();
        const auto level = r.ecLevel();
        out.EcLevel = std::string(level.begin(), level.end());
    }
    return out;
}
