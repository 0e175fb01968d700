// The control subclasses that carry behaviour: list box, splitter, image list.
#include "components/ZMPExtCtrls.h"
#include "components/ZMPStdCtrls.h"
#include "components/ZMPVirtualImageList.h"

#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Builds a four-item list (alpha, beta, gamma, delta at rows 0 to 3) in ExtendedSelection mode,
// the state each list-box test starts from; the host widget is its parent, so no test deletes it.
TZMPListBox* MakeList(QWidget* parent)
{
    auto* list = new TZMPListBox(parent);
    list->addItems({"alpha", "beta", "gamma", "delta"});
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

// Runs SaveSettings into an in-memory buffer opened for reading and writing and returns the
// written bytes, so tests can compare the exact text, line ends included.
QByteArray Saved(IComponentSettings& c)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    c.SaveSettings(&buf);
    return buf.data();
}

// Hands the given bytes to LoadSettings through a read-only buffer, so a test can feed any text,
// including malformed or incomplete lines.
void Load(IComponentSettings& c, const QByteArray& bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    c.LoadSettings(&buf);
}

} // namespace

// SelectedItem counts only the selected items, not all rows: with rows 1 and 3 selected, index 0
// is beta and index 1 is delta, while 2 (one past the two selected) and -1 raise EListError whose
// message carries the bad index.
TEST(ControlsListBox, SelectedItemCountsOnlySelectedItems)
{
    QWidget host;
    TZMPListBox* list = MakeList(&host);
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    EXPECT_EQ(list->SelectedItem(0), QStringLiteral("beta"));
    EXPECT_EQ(list->SelectedItem(1), QStringLiteral("delta"));
    for (int bad : {2, -1}) {
        try {
            list->SelectedItem(bad);
            ADD_FAILURE() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(bad));
        }
    }
}

// The table checks Ctrl+A: it selects all four rows only when special keys are on, the mode allows
// several rows and Control is the only modifier; adding Shift, or turning both switches off,
// leaves nothing selected.
TEST(ControlsListBox, SpecialKeysOnlyWhenEnabledAndMultiSelect)
{
    QWidget host;
    TZMPListBox* list = MakeList(&host);
    host.show();
    struct {
        bool enable;
        QAbstractItemView::SelectionMode mode;
        Qt::KeyboardModifiers mods;
        int selectedAfterCtrlA;
    } cases[] = {
        {true, QAbstractItemView::ExtendedSelection, Qt::ControlModifier, 4},
        {true, QAbstractItemView::ExtendedSelection, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {false, QAbstractItemView::SingleSelection, Qt::ControlModifier, 0},
    };
    for (const auto& c : cases) {
        // Selection is cleared before each case so that rows left selected by the previous Ctrl+A
        // cannot pass for this one.
        list->clearSelection();
        list->SetEnableSpecialKeys(c.enable);
        list->setSelectionMode(c.mode);
        QTest::keyClick(list, Qt::Key_A, c.mods);
        EXPECT_EQ(list->selectedItems().size(), c.selectedAfterCtrlA) << int(c.mods);
    }
    // Special keys and multi-select are set again because the last table case turned both off; the
    // Delete checks below need them.
    list->SetEnableSpecialKeys(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 4); // nothing selected, nothing deleted
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(list->count(), 4); // with a modifier Delete does nothing
    // A plain Delete removes both selected rows, alpha and gamma, so beta and delta move up to
    // rows 0 and 1.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("beta"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("delta"));
}

// OnDropFile fires once per dropped URL, with the list as sender and the local path, in the order
// the mime data lists them; the space in the third name arrives as a plain space.
TEST(ControlsListBox, DroppedFilesReportedOneByOneInOrder)
{
    QWidget host;
    TZMPListBox* list = MakeList(&host);
    QStringList seen;
    list->OnDropFile = [&](QObject* sender, const QString& f) {
        EXPECT_EQ(sender, list);
        seen << f;
    };
    // Each drop sends a drag-enter and then a drop to the viewport, the order a real drag delivers
    // them, and offers the same three files each time.
    auto drop = [&] {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.pdf"),
                      QUrl::fromLocalFile("/tmp/c d.png")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent ev(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &ev);
    };
    drop();
    EXPECT_TRUE(seen.isEmpty()); // not accepting drops yet
    list->SetAcceptFileDrop(true);
    drop();
    EXPECT_EQ(seen, (QStringList{"/tmp/a.txt", "/tmp/b.pdf", "/tmp/c d.png"}));
}

namespace {

// Lays out a splitter in an 800 by 400 host with a 4-pixel handle: panel gets 200 and rest 596, so
// 200 + 4 + 596 = 800. The orientation follows the alignment, horizontal for alLeft and alRight
// and vertical otherwise.
struct SplitterFixture {
    QWidget host;
    TZMPSplitter* splitter;
    QWidget* panel;
    QWidget* rest;
    explicit SplitterFixture(TAlign align = alLeft)
    {
        host.resize(800, 400);
        splitter = new TZMPSplitter(align == alLeft || align == alRight ? Qt::Horizontal : Qt::Vertical, &host);
        splitter->setGeometry(0, 0, 800, 400);
        splitter->setHandleWidth(4);
        splitter->SetAlign(align);
        panel = new QWidget;
        rest = new QWidget;
        panel->setMinimumSize(0, 0);
        rest->setMinimumSize(0, 0);
        splitter->addWidget(panel);
        splitter->addWidget(rest);
        splitter->setSizes({200, 596});
        host.show();
        // Processing events lets the shown widgets take their final geometry before a test reads
        // any width.
        QApplication::processEvents();
    }
};

} // namespace

// Left reports the bar position, equal to the first pane's width; SaveSettings writes Left and
// then Top, each ending in CRLF, and a loaded Left of 300 widens the panel to 300.
TEST(ControlsSplitter, StoredLeftMovesTheBarBackAndSaveWritesLeftAndTop)
{
    SplitterFixture f;
    ASSERT_EQ(f.panel->width(), 200);
    ASSERT_EQ(f.splitter->Left(), 200);
    EXPECT_EQ(Saved(*f.splitter), QByteArray("Left=200\r\nTop=0\r\n"));

    Load(*f.splitter, "Left=300\r\nTop=0\r\n");
    EXPECT_EQ(f.panel->width(), 300);
    EXPECT_EQ(f.splitter->Left(), 300);
    EXPECT_EQ(Saved(*f.splitter), QByteArray("Left=300\r\nTop=0\r\n"));
}

// With MinSize 50, a stored Left of 10 is raised to 50, so the moved pane never ends up narrower
// than MinSize.
TEST(ControlsSplitter, NeighbourNeverNarrowerThanMinSize)
{
    SplitterFixture f;
    f.splitter->SetMinSize(50);
    Load(*f.splitter, "Left=10\r\n");
    EXPECT_EQ(f.panel->width(), 50);
}

// For alTop only the Top value counts: a missing Top line, or one that is not an integer, leaves
// the panel at 150, while a final line is still read without its CRLF.
TEST(ControlsSplitter, MissingOrBadValuesKeepTheCurrentPosition)
{
    SplitterFixture f(alTop);
    f.splitter->setSizes({150, 246});
    QApplication::processEvents();
    ASSERT_EQ(f.splitter->Top(), 150);
    Load(*f.splitter, "Left=999\r\n"); // no Top line
    EXPECT_EQ(f.panel->height(), 150);
    Load(*f.splitter, "Top=abc\r\n");
    EXPECT_EQ(f.panel->height(), 150);
    Load(*f.splitter, "Top=180"); // last line without its end
    EXPECT_EQ(f.panel->height(), 180);
}

TEST(ControlsSplitter, RightAlignedResizesTheLastPane)
{
    SplitterFixture f(alRight);
    // The bar sits at 200; the right pane is 596 wide. Moving the bar to 300 narrows it.
    Load(*f.splitter, "Left=300\r\nTop=0\r\n");
    // For alRight the resized pane is the last one: 596 - (300 - 200) = 496.
    EXPECT_EQ(f.rest->width(), 496);
    EXPECT_EQ(f.splitter->Left(), 300);
}

// A stream that cannot be read raises ELoadSettingComponentError, whose message starts with the
// ZMP prefix and a quote, and the panel keeps its 200 pixels.
TEST(ControlsSplitter, UnreadableStreamRaisesLoadSettingError)
{
    SplitterFixture f;
    QBuffer closed; // never opened: cannot be read
    try {
        f.splitter->LoadSettings(&closed);
        FAIL() << "no exception";
    } catch (const ELoadSettingComponentError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ZMP Load component settings error : '"))) << e.what();
    }
    EXPECT_EQ(f.panel->width(), 200);
    // A null stream does nothing.
    f.splitter->LoadSettings(nullptr);
    f.splitter->SaveSettings(nullptr);
}

// A disabled panel is not returned by FindControl, so loading Left=300 has no pane to move and the
// width stays at 200.
TEST(ControlsSplitter, HiddenNeighbourIsNotMoved)
{
    SplitterFixture f;
    f.panel->setEnabled(false);
    EXPECT_EQ(f.splitter->FindControl(), nullptr);
    Load(*f.splitter, "Left=300\r\n");
    EXPECT_EQ(f.panel->width(), 200);
}

TEST(ControlsImageList, GetBitmapExDrawsTheImageOnTransparentBlack)
{
    TImageCollection coll;
    ASSERT_TRUE(coll.Add("square", R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
                                   R"(<rect x="4" y="4" width="8" height="8" fill="#FF0000"/></svg>)"));
    // Add returns false for SVG text that does not parse, so the collection keeps one image and
    // index 1 equals its count.
    EXPECT_FALSE(coll.Add("broken", "<svg"));
    TZMPVirtualImageList list;
    list.SetImageCollection(&coll);
    QImage img(3, 3, QImage::Format_RGB888);
    img.fill(Qt::green);
    const QImage before = img;
    EXPECT_FALSE(list.GetBitmapEx(1, &img)); // index == count
    EXPECT_FALSE(list.GetBitmapEx(-1, &img));
    EXPECT_FALSE(list.GetBitmapEx(0, nullptr));
    EXPECT_EQ(img, before);

    // GetBitmapEx replaces the 3x3 green image with a 16x16 image that has alpha: it is
    // transparent at (0,0), outside the rect, and pure red at (8,8), inside it.
    ASSERT_TRUE(list.GetBitmapEx(0, &img));
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_TRUE(img.hasAlphaChannel());
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(8, 8), QColor(255, 0, 0));
}

// Rescale multiplies by the new over the old pixels per inch while Scaled is on: 16 x 144/96 = 24
// and 20 x 144/96 = 30. After SetScaled(false), rescaling from 144 back to 96 leaves the width at
// 24.
TEST(ControlsImageList, RescaleOnlyWhenScaled)
{
    TZMPVirtualImageList list;
    list.SetSize(16, 20);
    list.Rescale(144, 96);
    EXPECT_EQ(list.Width(), 24);
    EXPECT_EQ(list.Height(), 30);
    list.SetScaled(false);
    list.Rescale(96, 144);
    EXPECT_EQ(list.Width(), 24);
}
