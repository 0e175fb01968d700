/*
 * Converts between bytes and Base64 text. Encoding breaks Qt's single-line output into
 * 76-character lines joined by CR LF. Decoding rebuilds bytes six bits at a time from a lookup
 * table, skipping line breaks and blanks.
 */
#include "Base64.h"
#include "Exception.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

QString EncodeBase64(const QByteArray& data)
{
    QByteArray plain = data.toBase64();
    if (plain.size() <= 76)
        return QString::fromLatin1(plain);
    QByteArray out;
    // Reserves two bytes per full line, an upper bound: 200 characters reserve 204, and two CR LF
    // pairs are used.
    out.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0)
            out.append("\r\n", 2);
        out.append(plain.constData() + i, std::min<qsizetype>(76, plain.size() - i));
    }
    return QString::fromLatin1(out);
}

QByteArray DecodeBase64(const char* text, size_t len)
{
    static signed char table[256];
    // Built once, on the first call; characters outside the alphabet map to -1.
    static bool init = [] {
        for (int i = 0; i < 256; ++i) table[i] = -1;
        for (int i = 0; i < 64; ++i) table[(unsigned char)kAlphabet[i]] = (signed char)i;
        return true;
    }();
    (void)init;
    QByteArray out;
    out.reserve(qsizetype(len / 4 * 3));
    uint32_t acc = 0;
    int bits = 0, count = 0, pad = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        // Padding counts toward the length, so the total must still be a multiple of four.
        if (c == '=') {
            ++pad;
            ++count;
            continue;
        }
        if (pad > 0 || table[c] < 0)
            throw EConvertError(QStringLiteral("Invalid base64 text"));
        acc = (acc << 6) | uint32_t(table[c]);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
    }
    if (count % 4 != 0 || pad > 2)
        throw EConvertError(QStringLiteral("Invalid base64 text"));
    return out;
}

QByteArray DecodeBase64(const QString& text)
{
    QByteArray l = text.toLatin1();
    return DecodeBase64(l.constData(), size_t(l.size()));
}
