/*
 * Tests how a widget's placement and size are kept as typed values in a file-backed registry store
 * and applied back to the widget. TWindowPlacement serialises a placement into a 44-byte record,
 * which is written under WindowsState with the widget's class name as value name.
 * ReadRegFormPlacement applies that record only when its size and its length field are both 44.
 * Sizes are kept under WindowsSize as separate Height and Width integers, scaled to 96 DPI on
 * write and back to the given DPI on read. Each fixture instance works on a file of its own in a
 * fresh temporary directory.
 */
#include "platform/os/ZMPRegistry.h"

#include <QTemporaryDir>
#include <QWidget>

// Q_OBJECT gives this class its own meta-object, so its class name rather than QWidget's becomes
// the value name. The moc include at the end of the file compiles it.
class TfrmPlacementSample : public QWidget {
    Q_OBJECT
};

namespace {

class ZMPRegistryFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    // Members are built in declaration order, so dir exists before this path is taken from it.
    TZMPRegistry reg{dir.filePath(QStringLiteral("registry.ini"))};
};

TEST(WindowPlacementRecord, IsElevenLittleEndianFieldsOf44Bytes)
{
    // The record is eleven 32-bit little-endian fields. Field 0 holds the length 44, field 1 the
    // flags, field 2 the show command, and fields 7 to 10 the normal rectangle as left, top, right
    // and bottom.
    TWindowPlacement p;
    p.flags = 2;
    p.showCmd = 3;
    p.SetNormalRect(QRect(-10, 20, 300, 200));
    const QByteArray b = p.ToBytes();
    ASSERT_EQ(b.size(), 44);
    auto field = [&](int i) {
        int32_t v;
        std::memcpy(&v, b.constData() + 4 * i, 4);
        return v;
    };
    EXPECT_EQ(field(0), 44);
    EXPECT_EQ(field(1), 2);
    EXPECT_EQ(field(2), 3);
    EXPECT_EQ(field(7), -10);  // normal left
    EXPECT_EQ(field(8), 20);   // top
    // Right is stored as left plus width: -10 + 300 = 290. That is one more than QRect::right(),
    // which would give 289. Bottom is likewise 20 + 200 = 220.
    EXPECT_EQ(field(9), 290);  // right
    EXPECT_EQ(field(10), 220); // bottom
    TWindowPlacement back;
    ASSERT_TRUE(TWindowPlacement::FromBytes(b, back));
    EXPECT_EQ(back.NormalRect(), QRect(-10, 20, 300, 200));
    EXPECT_EQ(back.showCmd, 3u);
    // FromBytes refuses a 40-byte prefix of a valid record.
    EXPECT_FALSE(TWindowPlacement::FromBytes(b.left(40), back));
}

TEST_F(ZMPRegistryFormTest, PlacementRoundTripsUnderTheClassName)
{
    TfrmPlacementSample saved;
    saved.setGeometry(40, 50, 320, 240);
    reg.WriteRegFormPlacement(&saved);
    char buffer[64];
    // The size that comes back is the stored size, 44 and not the 64-byte buffer size. This proves
    // the record went under the class name.
    EXPECT_EQ(reg.ReadRegBinaryData(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), buffer, 64), 44);

    TfrmPlacementSample restored;
    restored.setGeometry(0, 0, 100, 100);
    // false means the position is not ignored, so the whole stored rectangle replaces the 100 by
    // 100 geometry.
    reg.ReadRegFormPlacement(&restored, false);
    EXPECT_EQ(restored.geometry(), QRect(40, 50, 320, 240));
    EXPECT_FALSE(restored.windowState() & Qt::WindowMaximized);
}

TEST_F(ZMPRegistryFormTest, MaximisedStateIsRestoredWithItsNormalRectangle)
{
    TWindowPlacement p;
    p.showCmd = TWindowPlacement::SW_SHOWMAXIMIZED;
    p.SetNormalRect(QRect(30, 40, 350, 250));
    const QByteArray b = p.ToBytes();
    reg.WriteRegBinaryData(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), b.constData(), 44);

    TfrmPlacementSample form;
    reg.ReadRegFormPlacement(&form, false);
    // The form is maximised, yet it keeps the normal rectangle, so after showNormal it returns to
    // 350 by 250.
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    form.show();
    form.showNormal();
    EXPECT_EQ(form.geometry().size(), QSize(350, 250));
}

TEST_F(ZMPRegistryFormTest, MaximisedWindowIsSavedWithItsNormalRectangle)
{
    TfrmPlacementSample saved;
    saved.setGeometry(40, 50, 320, 240);
    saved.show();
    // The form is maximised only after it has been shown. The saved record must then hold the
    // maximised show command with the earlier 320 by 240 size, not the screen size.
    saved.showMaximized();
    ASSERT_TRUE(saved.windowState() & Qt::WindowMaximized);
    reg.WriteRegFormPlacement(&saved);

    char buffer[44];
    ASSERT_EQ(reg.ReadRegBinaryData(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), buffer, 44), 44);
    TWindowPlacement p;
    ASSERT_TRUE(TWindowPlacement::FromBytes(QByteArray(buffer, 44), p));
    EXPECT_EQ(p.showCmd, TWindowPlacement::SW_SHOWMAXIMIZED);
    EXPECT_EQ(p.NormalRect().size(), QSize(320, 240));
}

TEST_F(ZMPRegistryFormTest, OnlyARecordOfExactly44BytesIsApplied)
{
    TWindowPlacement p;
    p.SetNormalRect(QRect(60, 70, 500, 400));
    const QByteArray good = p.ToBytes();
    struct Case {
        const char* what;
        QByteArray stored;
        bool applied;
    };
    QByteArray wrongLength = good;
    // Full length, but the length field says 40 instead of 44.
    wrongLength[0] = 40;
    const std::vector<Case> cases = {
        {"40 bytes", good.left(40), false},
        {"48 bytes", good + QByteArray(4, '\0'), false},
        {"length field not 44", wrongLength, false},
        {"44 bytes", good, true},
    };
    // Every case overwrites the same value. The form starts at a marker geometry that every
    // rejected record must leave untouched.
    for (const Case& c : cases) {
        reg.WriteRegBinaryData(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), c.stored.constData(),
                               int(c.stored.size()));
        TfrmPlacementSample form;
        form.setGeometry(1, 2, 111, 222);
        reg.ReadRegFormPlacement(&form, false);
        EXPECT_EQ(form.geometry(), c.applied ? QRect(60, 70, 500, 400) : QRect(1, 2, 111, 222)) << c.what;
    }
    // A value of another type under the name is ignored as well.
    reg.WriteRegString(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), QStringLiteral("x"));
    TfrmPlacementSample form;
    form.setGeometry(1, 2, 111, 222);
    // A string stored under the placement name must neither throw nor move the form.
    EXPECT_NO_THROW(reg.ReadRegFormPlacement(&form, false));
    EXPECT_EQ(form.geometry(), QRect(1, 2, 111, 222));
}

TEST_F(ZMPRegistryFormTest, IgnorePosKeepsTheStoredSizeAtTheCurrentPosition)
{
    TWindowPlacement p;
    p.SetNormalRect(QRect(2000, 100, 640, 480)); // placed on a second monitor
    const QByteArray b = p.ToBytes();
    reg.WriteRegBinaryData(QStringLiteral("WindowsState"), QStringLiteral("TfrmPlacementSample"), b.constData(), 44);

    TfrmPlacementSample form;
    form.setGeometry(15, 25, 100, 100);
    // true keeps the current position 15, 25 and takes only the stored 640 by 480 size.
    reg.ReadRegFormPlacement(&form, true);
    EXPECT_EQ(form.geometry(), QRect(15, 25, 640, 480));
}

TEST_F(ZMPRegistryFormTest, SizesAreKeptAt96Dpi)
{
    TfrmPlacementSample form;
    form.resize(900, 600);
    // At 144 DPI the stored values become 900 * 96 / 144 = 600 for width and 600 * 96 / 144 = 400
    // for height.
    reg.WriteRegFormSize(&form, 144);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Height"), 0), 400);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Width"), 0), 600);

    TfrmPlacementSample at96;
    at96.resize(10, 10);
    reg.ReadRegFormSize(&at96, 96);
    EXPECT_EQ(at96.size(), QSize(600, 400));
    TfrmPlacementSample at144;
    at144.resize(10, 10);
    // Reading scales from 96 to the given DPI: 600 * 144 / 96 = 900 and 400 * 144 / 96 = 600.
    reg.ReadRegFormSize(&at144, 144);
    EXPECT_EQ(at144.size(), QSize(900, 600));

    // Rounded to the nearest, halves away from zero: 301 * 96 / 144 = 200.67 -> 201, 299 -> 199.33 -> 199.
    form.resize(299, 301);
    reg.WriteRegFormSize(&form, 144);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Height"), 0), 201);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Width"), 0), 199);
    // 3 * 96 / 192 = 1.5 -> 2
    form.resize(3, 3);
    reg.WriteRegFormSize(&form, 192);
    EXPECT_EQ(reg.ReadRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Width"), 0), 2);
}

TEST_F(ZMPRegistryFormTest, MissingSizeLeavesTheDimensionUnchanged)
{
    TfrmPlacementSample form;
    form.resize(333, 222);
    // With nothing stored, both dimensions stay as they are. After that, storing only Width
    // changes only the width.
    reg.ReadRegFormSize(&form, 96);
    EXPECT_EQ(form.size(), QSize(333, 222));

    reg.WriteRegInteger(QStringLiteral("WindowsSize"), QStringLiteral("TfrmPlacementSample.Width"), 500);
    reg.ReadRegFormSize(&form, 96);
    EXPECT_EQ(form.size(), QSize(500, 222));
}

} // namespace

#include "zmpregistry_guitest.moc"
