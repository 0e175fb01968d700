/*
 * Tests TZMPSwissQRCode, which encodes text as a QR symbol, exposes its module matrix and renders
 * a mono bitmap at 4 pixels per module with the Swiss cross over the centre. Text, encoding and
 * quiet-zone setters re-render only when a value changes, which the tests detect through the
 * bitmap's cacheKey. SwissCrossGeometry computes the cross rectangles for a bitmap size and quiet
 * zone. Payloads are read back with the zbar and ZXing helpers, and the test compares the bytes,
 * ECI flag, level and symbol version.
 */
#include "documents/qrbill/ZMPSwissQRCode.h"
#include "qr_decode_support.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Bytes in byte mode at level M, versions 1..25 (QR code standard, table 7).
const int ByteCapacityM[] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287, 331,
                             362, 412, 450, 504, 560, 624, 666, 711, 779, 857, 911, 997};

// The smallest version with capacity for the bytes, or -1 beyond version 25. For 200 bytes, 180 <
// 200 <= 213 gives version 10, whose side is 17 + 4 * 10 = 57 modules.
int SmallestVersionM(int bytes)
{
    for (int v = 1; v <= 25; ++v)
        if (ByteCapacityM[v - 1] >= bytes)
            return v;
    return -1;
}

bool IsBlack(const QImage& img, int x, int y)
{
    // Only exact black counts, so a grey anti-aliased pixel reads as white.
    return img.pixelColor(x, y) == QColor(Qt::black);
}

const char* const PlainText =
    "SPC\r\n0200\r\n1\r\nCH4431999123000889012\r\nK\r\nRobert Schneider AG\r\nRue du Lac 1268\r\n"
    "2501 Biel\r\n\r\n\r\nCH\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1949.75\r\nCHF\r\nK\r\nPia-Maria Rutschmann-Schnyder\r\n"
    "Grosse Marktgasse 28\r\n9400 Rorschach\r\n\r\n\r\nCH\r\nQRR\r\n210000000003139471430009017\r\n"
    "Order of 15 June 2020\r\nEPD";
// The accented characters take two UTF-8 bytes each, so this text has more bytes than characters.
const char* const AccentText =
    "SPC\r\n0200\r\n1\r\nCH5730000123456789012\r\nK\r\nCrème & Café Sàrl\r\nRue de l'Église 3\r\n"
    "1003 Lausanne\r\n\r\n\r\nCH\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nCHF\r\nK\r\nJürg Müller\r\n"
    "Bahnhofstrasse 1\r\n8001 Zürich\r\n\r\n\r\nCH\r\nSCOR\r\nRF18KVR4711\r\nFacture été\r\nEPD";

} // namespace

// Read back by two independent decoders, the symbol gives exactly the UTF-8 bytes: no byte order
// mark, no ECI segment (which makes banks' readers mis-decode accents), level M, smallest version.
// ZXing reads the printed bitmap, cross included; zbar reads the bare modules.
TEST(SwissQRCode, DecodesToTheExactUtf8Bytes)
{
    // The third text is not a payment payload, which shows any text is encoded the same way.
    for (const char* utf8 : {PlainText, AccentText, "Crème brûlée, Zürich, été"}) {
        const QString text = QString::fromUtf8(utf8);
        SCOPED_TRACE(utf8);
        TZMPSwissQRCode code(text, TQRCodeEncoding::qrUTF8NoBOM);
        const QImage& bmp = code.QRCodeBitmap();
        ASSERT_FALSE(bmp.isNull());
        EXPECT_EQ(bmp.format(), QImage::Format_Mono);

        QByteArray zbarBytes;
        ASSERT_TRUE(DecodeWithZbar(ModulesImage(code.Modules()), zbarBytes));
        EXPECT_EQ(zbarBytes, QByteArray(utf8));

        const TZXingReadout zx = DecodeWithZXing(bmp);
        ASSERT_TRUE(zx.Found);
        EXPECT_EQ(zx.Bytes, QByteArray(utf8));
        EXPECT_FALSE(zx.HasECI);
        EXPECT_EQ(zx.EcLevel, "M");

        const int modules = code.Modules().Columns;
        EXPECT_EQ(code.Modules().Rows, modules);
        // strlen counts UTF-8 bytes, which decide the version. Side = 17 + 4 * version, so the
        // version is (modules - 17) / 4.
        EXPECT_EQ((modules - 17) / 4, SmallestVersionM(int(strlen(utf8))));
        // Without a quiet zone the bitmap is exactly 4 pixels per module.
        EXPECT_EQ(bmp.width(), modules * 4);
        EXPECT_EQ(bmp.height(), modules * 4);
    }
}

TEST(SwissQRCode, ByteOrderMarkOnlyWhenAsked)
{
    const QString text = QStringLiteral("Crème");
    TZMPSwissQRCode code(text, TQRCodeEncoding::qrUTF8BOM);
    QByteArray bytes;
    ASSERT_TRUE(DecodeWithZbar(ModulesImage(code.Modules()), bytes));
    // With qrUTF8BOM the payload starts with the three UTF-8 byte-order-mark bytes, and still no
    // ECI segment is written.
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    EXPECT_FALSE(DecodeWithZXing(code.QRCodeBitmap()).HasECI);

    // Switching the encoding on the same object re-encodes it: in ISO 8859-1, è is a single byte.
    code.SetQRCodeEncoding(TQRCodeEncoding::qrISO88591);
    ASSERT_TRUE(DecodeWithZbar(ModulesImage(code.Modules()), bytes));
    EXPECT_EQ(bytes, text.toLatin1());
}

TEST(SwissQRCode, CrossGeometry)
{
    struct Case {
        int px, pen, sq1, sq2, hx1, hx2, hy1, hy2;
    } cases[] = {
        {228, 2, 97, 131, 104, 124, 111, 117},   // 57 modules
        {100, 1, 42, 58, 46, 54, 49, 51},        // 25 modules
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.px);
        // The third argument is the quiet zone in modules. QRect from two points is inclusive, so
        // 97..131 is 35 pixels wide and centred on 114, half of 228.
        const TSwissCrossGeometry g = SwissCrossGeometry(c.px, c.px, 0);
        EXPECT_EQ(g.PenWidth, c.pen);
        EXPECT_EQ(g.Square, QRect(QPoint(c.sq1, c.sq1), QPoint(c.sq2, c.sq2)));
        EXPECT_EQ(g.HorizontalBar, QRect(QPoint(c.hx1, c.hy1), QPoint(c.hx2, c.hy2)));
        // The vertical bar is the horizontal bar with x and y swapped.
        EXPECT_EQ(g.VerticalBar, QRect(QPoint(c.hy1, c.hx1), QPoint(c.hy2, c.hx2)));
    }
    // With a quiet zone the cross keeps 7/46 of the symbol without it, centred on the whole bitmap.
    const TSwissCrossGeometry q = SwissCrossGeometry(228 + 32, 228 + 32, 4);
    // A quiet zone of 4 modules is 16 pixels on each side, so the square moves by 16.
    EXPECT_EQ(q.Square, QRect(QPoint(97 + 16, 97 + 16), QPoint(131 + 16, 131 + 16)));
}

TEST(SwissQRCode, BitmapShowsModulesAndCross)
{
    // 200 bytes need version 10: 57 modules, 228 pixels.
    const QString text = QString(200, u'a');
    TZMPSwissQRCode code(text, TQRCodeEncoding::qrUTF8NoBOM);
    const QImage& bmp = code.QRCodeBitmap();
    ASSERT_EQ(code.Modules().Columns, 57);
    ASSERT_EQ(bmp.size(), QSize(228, 228));

    // Outside the cross square every 4 x 4 square shows its module.
    const QRect square(QPoint(95, 95), QPoint(133, 133));
    for (int r = 0; r < 57; ++r)
        for (int c = 0; c < 57; ++c) {
            const QRect cell(c * 4, r * 4, 4, 4);
            if (cell.intersects(square))
                continue;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    ASSERT_EQ(IsBlack(bmp, x, y), code.Modules().IsDark(r, c)) << r << "," << c;
        }
    // The cross: black square, white bars, white frame.
    EXPECT_TRUE(IsBlack(bmp, 100, 100));
    EXPECT_TRUE(IsBlack(bmp, 128, 128));
    EXPECT_FALSE(IsBlack(bmp, 114, 114));     // centre
    EXPECT_FALSE(IsBlack(bmp, 105, 114));     // horizontal bar
    EXPECT_FALSE(IsBlack(bmp, 114, 105));     // vertical bar
    EXPECT_TRUE(IsBlack(bmp, 105, 105));      // between the bars
    EXPECT_FALSE(IsBlack(bmp, 97, 114));      // frame on the left edge
    EXPECT_FALSE(IsBlack(bmp, 114, 130));     // frame on the bottom edge
}

TEST(SwissQRCode, QuietZoneIsWhite)
{
    TZMPSwissQRCode code(QStringLiteral("Hello"), TQRCodeEncoding::qrUTF8NoBOM);
    const int bare = code.Modules().Columns;
    // 3 modules at 4 pixels give a 12-pixel white border. Columns include the quiet zone on both
    // sides, bare + 6.
    code.SetQuietZone(3);
    const QImage& bmp = code.QRCodeBitmap();
    ASSERT_EQ(code.Modules().Columns, bare + 6);
    ASSERT_EQ(bmp.width(), (bare + 6) * 4);
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            if (x < 12 || y < 12 || x >= bmp.width() - 12 || y >= bmp.height() - 12) {
                ASSERT_FALSE(IsBlack(bmp, x, y)) << x << "," << y;
            }
    const TZXingReadout zx = DecodeWithZXing(bmp);
    ASSERT_TRUE(zx.Found);
    EXPECT_EQ(zx.Bytes, QByteArray("Hello"));

    // Out of range: the encoder's default of 4 modules.
    code.SetQuietZone(101);
    // Both 101 and -1 fall back to 4 modules, bare + 8.
    EXPECT_EQ(code.Modules().Columns, bare + 8);
    code.SetQuietZone(-1);
    EXPECT_EQ(code.Modules().Columns, bare + 8);
}

TEST(SwissQRCode, TextTooLongGivesAnEmptySymbol)
{
    TZMPSwissQRCode code(QString(3000, u'x'), TQRCodeEncoding::qrUTF8NoBOM);
    EXPECT_TRUE(code.QRCodeBitmap().isNull());
    // When encoding fails the bitmap is null and the matrix has no columns.
    EXPECT_EQ(code.Modules().Columns, 0);

    code.SetQuietZone(2);
    const QImage& bmp = code.QRCodeBitmap();
    // The quiet zone alone still gives a blank image: 2 + 2 modules at 4 pixels is 16 pixels.
    ASSERT_EQ(bmp.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_FALSE(IsBlack(bmp, x, y));
}

TEST(SwissQRCode, SettersRenderOnlyOnChange)
{
    TZMPSwissQRCode code;
    EXPECT_EQ(code.Text(), QString());
    // The defaults are empty text, qrAuto and no quiet zone.
    EXPECT_EQ(code.QRCodeEncoding(), TQRCodeEncoding::qrAuto);
    EXPECT_EQ(code.QuietZone(), 0);

    code.SetText(QStringLiteral("first"));
    const qint64 key = code.QRCodeBitmap().cacheKey();
    code.SetText(QStringLiteral("first"));
    code.SetQuietZone(0);
    code.SetQRCodeEncoding(TQRCodeEncoding::qrAuto);
    // Setting the same values again keeps the same image, so nothing was rendered again.
    EXPECT_EQ(code.QRCodeBitmap().cacheKey(), key);

    code.SetText(QStringLiteral("second"));
    EXPECT_NE(code.QRCodeBitmap().cacheKey(), key);
    EXPECT_EQ(DecodeWithZXing(code.QRCodeBitmap()).Bytes, QByteArray("second"));
}

TEST(SwissQRCode, PaintsIntoAPainter)
{
    TZMPSwissQRCode code(QString::fromUtf8(AccentText), TQRCodeEncoding::qrUTF8NoBOM);
    // Drawn at twice its size, the symbol still reads back.
    const int side = code.QRCodeBitmap().width() * 2;
    QImage target(side, side, QImage::Format_RGB32);
    // Red marks any pixel the painter leaves untouched.
    target.fill(Qt::red);
    QPainter p(&target);
    code.Paint(p, QRectF(0, 0, side, side));
    p.end();
    // A black top-left pixel shows the symbol fills the whole rectangle with no border.
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::black));   // finder pattern corner
    const TZXingReadout zx = DecodeWithZXing(target);
    ASSERT_TRUE(zx.Found);
    EXPECT_EQ(zx.Bytes, QByteArray(AccentText));
}
