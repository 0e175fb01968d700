#pragma once
// Reading our QR symbols back with two independent decoders.
#include <QByteArray>
#include <QImage>
#include "documents/qrbill/ZMPSwissQRCode.h"
#include <string>

// The symbol on a white border of 4 modules (our bitmaps have no quiet zone), as 8-bit grey.
QImage WithQuietZone(const QImage& symbol, int borderPx = 16);

// The bare module matrix, 4 pixels per module, without the Swiss cross. zbar samples the
// symbol through its central alignment pattern, which the cross covers; it reads this image.
QImage ModulesImage(const TQRModuleMatrix& modules);

// zbar in binary mode: the payload bytes exactly as stored, no character-set guessing.
// Returns false when no QR code was found.
bool DecodeWithZbar(const QImage& symbol, QByteArray& bytes);

struct TZXingReadout {
    bool Found = false;
    QByteArray Bytes;        // raw payload bytes
    bool HasECI = false;
    std::string EcLevel;     // "L", "M", "Q" or "H"
};
TZXingReadout DecodeWithZXing(const QImage& symbol);
