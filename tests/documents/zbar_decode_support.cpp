/*
 * Decodes a QR symbol image with the zbar library. The image first gets a quiet zone, then its
 * rows are packed into one grey buffer. A scanner limited to QR codes reads that buffer, and the
 * raw bytes of the first symbol are returned.
 */
#include "qr_decode_support.h"

#include <zbar.h>

using namespace zbar;

bool DecodeWithZbar(const QImage& symbol, QByteArray& bytes)
{
    const QImage img = WithQuietZone(symbol);
    // zbar wants tightly packed rows.
    QByteArray grey;
    grey.reserve(img.width() * img.height());
    for (int y = 0; y < img.height(); ++y)
        grey.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width());

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // Binary mode returns the symbol's bytes as stored instead of converting them as text, so
    // callers can compare exact bytes.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(img.width()), unsigned(img.height()));
    zbar_image_set_data(image, grey.constData(), unsigned(grey.size()), nullptr);
    bool found = false;
    if (zbar_scan_image(scanner, image) > 0) {
        const zbar_symbol_t* sym = zbar_image_first_symbol(image);
        if (sym && zbar_symbol_get_type(sym) == ZBAR_QRCODE) {
            bytes = QByteArray(zbar_symbol_get_data(sym), int(zbar_symbol_get_data_length(sym)));
            found = true;
        }
    }
    // Both objects are released on every path. The grey buffer lives until here because the
    // image's data pointer points into it.
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}
