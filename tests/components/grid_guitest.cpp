// The data grid over a 100,000-row dataset: reading in place, sorting by title clicks,
// the per-user layout, fixed and proportional widths, editing through the data link.
#include "components/ZMPDBGrids.h"
#include "data/ZMPUniDataSet.h"
#include "platform/db/DataLink.h"

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Row count shared by the fixture and the tests; model rows run from 0 to kRows - 1, while dataset
// record numbers start at 1.
constexpr int kRows = 100000;

// Row i is named after (i * 7919) % kRows, padded to six digits: row 1 gives Client 007919 and row
// 13 gives 102947 % 100000, so Client 002947. Since 7919 has no factor 2 or 5, each number from 0
// to 99999 appears exactly once, so ascending order starts at Client 000000.
QString NameOf(int i)
{
    // Not in key order, so that sorting shows.
    return QStringLiteral("Client %1").arg((i * 7919) % kRows, 6, 10, QChar('0'));
}

// Builds a five-field dataset and shows four of its fields as declared columns, leaving NR out.
// The columns are added before Loaded and the data source is set after it; DefaultSettings later
// returns exactly these four widths.
struct GridFixture {
    TZMPUniDataSet ds;
    TDataSource src;
    QWidget host;
    TZMPDbGrid* grid;

    GridFixture()
    {
        std::vector<TFieldDef> defs{TFieldDef("NR", ftInteger), TFieldDef("NAME", ftString, 40),
                                    TFieldDef("CODE", ftString, 10), TFieldDef("AMOUNT", ftFloat),
                                    TFieldDef("NOTE", ftMemo)};
        // Values per row: NR is row + 1, CODE cycles from C0 to C99, AMOUNT is row x 1.5 (row 12
        // gives 18), and NOTE is a two-line text on odd rows and null on even ones.
        ds.LoadData(defs, kRows, [](int row, int def) -> Variant {
            switch (def) {
            case 0: return Variant(row + 1);
            case 1: return Variant(NameOf(row));
            case 2: return Variant(QStringLiteral("C%1").arg(row % 100));
            case 3: return Variant(row * 1.5);
            default: return row % 2 ? Variant(QStringLiteral("first\r\nsecond")) : Variant::Null();
            }
        });
        // Tag 100 on CODE's field makes its column fixed at 100 pixels in the ratio test, whatever
        // width AddColumn asked for; the destructor sets the tag back to 0.
        SetFieldTag(ds.FieldByName("CODE"), 100);
        src.SetDataSet(&ds);
        host.resize(900, 500);
        grid = new TZMPDbGrid(&host);
        grid->setObjectName("dgrdList");
        grid->setGeometry(0, 0, 900, 500);
        grid->AddColumn("NAME", 200);
        grid->AddColumn("CODE", 100);
        grid->AddColumn("AMOUNT", 120);
        grid->AddColumn("NOTE", 150);
        grid->Loaded();
        grid->SetDataSource(&src);
        host.show();
        QApplication::processEvents();
    }
    ~GridFixture() { SetFieldTag(ds.FieldByName("CODE"), 0); }

    // Save and Load wrap SaveSettings and LoadSettings in an in-memory buffer, the same round trip
    // the layout tests check byte for byte.
    QByteArray Save()
    {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        grid->SaveSettings(&b);
        return b.data();
    }
    void Load(const QByteArray& text)
    {
        QBuffer b;
        b.setData(text);
        b.open(QIODevice::ReadOnly);
        grid->LoadSettings(&b);
    }
    // Field names of the columns in their current order, used to check the moves that loading a
    // layout makes.
    QStringList Order() const
    {
        QStringList r;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            r << grid->Columns(i)->FieldName();
        return r;
    }
    // Clicks the middle of a column's title the way a user would, so sorting goes through the
    // header's own click handling rather than a direct call.
    void ClickTitle(int column)
    {
        QHeaderView* h = grid->horizontalHeader();
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
    }
};

} // namespace

// The model shows the four declared columns over all kRows rows and reads from the dataset without
// moving its cursor: after scrolling to the bottom and painting, the dataset is still on record 1
// at Bof. Cell (12, 2) is AMOUNT for row 12, 12 x 1.5 = 18.
TEST(GridRows, ModelReadsTheDatasetInPlaceWithoutMovingIt)
{
    GridFixture f;
    QAbstractItemModel* m = f.grid->model();
    ASSERT_EQ(m->rowCount(), kRows);
    ASSERT_EQ(m->columnCount(), 4);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    EXPECT_EQ(m->index(kRows - 1, 0).data().toString(), NameOf(kRows - 1));
    EXPECT_EQ(m->index(12, 2).data().toString(), QStringLiteral("18"));

    // Scrolling and painting the end of the list does not move the dataset's cursor.
    ASSERT_TRUE(f.ds.Bof());
    f.grid->scrollToBottom();
    f.grid->grab();
    EXPECT_EQ(f.ds.RecNo(), 1);
    EXPECT_TRUE(f.ds.Bof());

    // A change in the dataset shows at once.
    f.ds.SetRecNo(kRows);
    // A change posted to the last record shows at model row kRows - 1, and the grid's current
    // index follows the cursor to that row.
    f.ds.Edit();
    f.ds.FieldByName("NAME")->SetAsString("Zumpel SA");
    f.ds.Post();
    EXPECT_EQ(m->index(kRows - 1, 0).data().toString(), QStringLiteral("Zumpel SA"));
    EXPECT_EQ(f.grid->currentIndex().row(), kRows - 1) << "the grid follows the cursor";
}

// MemoFirstLine keeps the text up to the first CR, LF or NUL. A line break adds three dots, a NUL
// cuts the text without them, and empty text stays empty.
TEST(GridRows, MemoShowsItsFirstLine)
{
    struct {
        QString text;
        QString shown;
    } cases[] = {{"first\r\nsecond", "first..."}, {"one line", "one line"}, {"a\nb", "a..."},
                 {QString("cut") + QChar(0) + "rest", "cut"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TZMPDbGrid::MemoFirstLine(c.text), c.shown) << c.text.toStdString();
    GridFixture f;
    // Row 1 is odd, so its memo has two lines and shows first...; row 2 is even and null, which
    // gives an empty string. The edit role shows the same first line.
    EXPECT_EQ(f.grid->CellText(1, 3), QStringLiteral("first..."));
    EXPECT_EQ(f.grid->CellText(2, 3), QString()); // null memo
    EXPECT_EQ(f.grid->model()->index(1, 3).data(Qt::EditRole).toString(), QStringLiteral("first..."));
}

// Clicking the title of the sorted column switches between ascending and descending, and clicking
// another column starts ascending. Each sort moves the dataset to record 1 although it was on 500,
// and OnTitleClick fires once per click, four times in all.
TEST(GridSort, TitleClicksSortAscendingDescendingAscending)
{
    GridFixture f;
    int titleClicks = 0;
    f.grid->OnTitleClick = [&](QObject*, TColumn*) { ++titleClicks; };
    QAbstractItemModel* m = f.grid->model();
    f.ds.SetRecNo(500);

    f.ClickTitle(0);
    EXPECT_EQ(f.grid->LastSortInfo(), TSortInfo::GetSortInfo("NAME", smAscending));
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("Client 000000"));
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("Client 000001"));
    EXPECT_EQ(f.ds.RecNo(), 1) << "the dataset goes to its first record";

    f.ClickTitle(0);
    EXPECT_EQ(f.grid->LastSortInfo().SortMode, smDescending);
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("Client 099999"));

    f.ClickTitle(0);
    EXPECT_EQ(f.grid->LastSortInfo().SortMode, smAscending);
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("Client 000000"));

    f.ClickTitle(2); // another title: ascending
    EXPECT_EQ(f.grid->LastSortInfo(), TSortInfo::GetSortInfo("AMOUNT", smAscending));
    EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("0"));
    EXPECT_EQ(titleClicks, 4);
}

// The click event fires for the memo column, but no sort is recorded. A grid bound to a plain
// TClientDataSet, or with SortEnabled off, sorts nothing either: the rows n3, n2, n1 still start
// with n3 after a click.
TEST(GridSort, MemoColumnAndForeignDatasetsFireTheClickButDoNotSort)
{
    GridFixture f;
    int titleClicks = 0;
    f.grid->OnTitleClick = [&](QObject*, TColumn* c) {
        ++titleClicks;
        EXPECT_EQ(c->FieldName(), QStringLiteral("NOTE"));
    };
    f.ClickTitle(3);
    EXPECT_EQ(titleClicks, 1);
    EXPECT_TRUE(f.grid->LastSortInfo().FieldName.isEmpty());

    // A plain client dataset is not one of the program's datasets: no sort.
    TClientDataSet plain;
    plain.LoadData({TFieldDef("NAME", ftString, 10)}, 3,
                   [](int r, int) { return Variant(QStringLiteral("n%1").arg(3 - r)); });
    TDataSource s;
    s.SetDataSet(&plain);
    // The handler is removed before the next click because its check accepts only NOTE.
    f.grid->OnTitleClick = nullptr;
    f.grid->SetDataSource(&s);
    f.ClickTitle(0);
    EXPECT_EQ(f.grid->model()->index(0, 0).data().toString(), QStringLiteral("n3"));

    // SortEnabled off: no sort either.
    f.grid->SetDataSource(&f.src);
    f.grid->SetSortEnabled(false);
    f.ClickTitle(0);
    EXPECT_TRUE(f.grid->LastSortInfo().FieldName.isEmpty());
}

// A double click on a title does not raise OnDblClick, while one on a data cell (row 3, first
// column) raises it once.
TEST(GridSort, DoubleClickOnTitleOpensNothing)
{
    GridFixture f;
    int opens = 0;
    f.grid->OnDblClick = [&](QObject*) { ++opens; };
    QHeaderView* h = f.grid->horizontalHeader();
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, h->height() / 2));
    EXPECT_EQ(opens, 0);
    const QRect cell = f.grid->visualRect(f.grid->model()->index(3, 0));
    QTest::mouseDClick(f.grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(opens, 1);
}

// Settings hold one NAME=width line per column, CRLF-ended and in display order. A loaded layout
// is matched to field names regardless of case (amount), the line order becomes the column order,
// and saving writes the column's own name, AMOUNT.
TEST(GridLayout, SavedTextAndRestore)
{
    GridFixture f;
    EXPECT_EQ(f.Save(), QByteArray("NAME=200\r\nCODE=100\r\nAMOUNT=120\r\nNOTE=150\r\n"));
    EXPECT_EQ(f.grid->DefaultSettings(), QByteArray("NAME=200\r\nCODE=100\r\nAMOUNT=120\r\nNOTE=150\r\n"));

    // The user's layout: another order and widths.
    f.Load("amount=90\r\nNOTE=300\r\nNAME=250\r\nCODE=100\r\n");
    EXPECT_EQ(f.Order(), (QStringList{"AMOUNT", "NOTE", "NAME", "CODE"}));
    EXPECT_EQ(f.grid->ColumnByFieldName("NOTE")->Width(), 300);
    EXPECT_EQ(f.grid->horizontalHeader()->sectionSize(0), 90);
    EXPECT_EQ(f.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("AMOUNT"));
    EXPECT_EQ(f.Save(), QByteArray("AMOUNT=90\r\nNOTE=300\r\nNAME=250\r\nCODE=100\r\n"));

    // Back to the declared layout from the menu item.
    f.grid->ResetLayoutItem()->trigger();
    EXPECT_EQ(f.Order(), (QStringList{"NAME", "CODE", "AMOUNT", "NOTE"}));
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), 200);
}

TEST(GridLayout, TextForOtherColumnsIgnoredExtraNamesSkippedBadValuesRefused)
{
    GridFixture f;
    const QByteArray before = f.Save();
    f.Load("NAME=10\r\nCODE=100\r\nAMOUNT=10\r\n"); // NOTE missing: ignored as a whole
    EXPECT_EQ(f.Save(), before);

    // Trace from NAME CODE AMOUNT NOTE: GONE is skipped; NOTE moves to position 1, giving NAME
    // NOTE CODE AMOUNT; NAME moves to position 2, giving NOTE CODE NAME AMOUNT; CODE moves to
    // position 3, giving NOTE NAME AMOUNT CODE; AMOUNT's position 4 is past the end, so it stays
    // put.
    f.Load("GONE=5\r\nNOTE=111\r\nNAME=222\r\nCODE=100\r\nAMOUNT=33\r\n");
    // Each column moves to its line's position (the unknown line counts); the last
    // line's position is past the columns: AMOUNT stays where the moves left it.
    EXPECT_EQ(f.Order(), (QStringList{"NOTE", "NAME", "AMOUNT", "CODE"}));
    EXPECT_EQ(f.grid->ColumnByFieldName("AMOUNT")->Width(), 33);

    // After the failed load the saved text must still equal this one: a width that is not an
    // integer raises ELoadSettingComponentError, and no column changes, not even those on the
    // valid lines after it.
    const QByteArray good = f.Save();
    try {
        f.Load("NAME=abc\r\nCODE=100\r\nAMOUNT=1\r\nNOTE=1\r\n");
        FAIL() << "no exception";
    } catch (const ELoadSettingComponentError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("ZMP Load component settings error : ''abc' is not a valid integer value'"));
    }
    EXPECT_EQ(f.Save(), good) << "a bad text changes nothing";
    // ColumnByFieldName raises EDatabaseError naming the field when no column shows it.
    EXPECT_THROW(f.grid->ColumnByFieldName("NOPE"), EDatabaseError);
    try {
        f.grid->ColumnByFieldName("NOPE");
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'NOPE' not found"));
    }
}

// Widths are stored as at 96 pixels per inch. At 144 the declared 200 shows as 300, a set width of
// 150 is saved as 150 x 96 / 144 = 100, and a loaded 100 shows as 150.
TEST(GridLayout, WidthsStoredAt96PixelsPerInch)
{
    GridFixture f;
    f.grid->ChangeScale(144);
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), 300);
    f.grid->ColumnByFieldName("NAME")->SetWidth(150);
    EXPECT_TRUE(f.Save().startsWith("NAME=100\r\n"));
    f.Load("NAME=100\r\nCODE=100\r\nAMOUNT=100\r\nNOTE=100\r\n");
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), 150);
}

// After ClearColumns the grid is in the csDefault state with one column per field, five in all,
// and SaveSettings writes nothing for these generated columns.
TEST(GridLayout, GridWithoutDeclaredColumnsWritesNothing)
{
    GridFixture f;
    f.grid->ClearColumns();
    EXPECT_EQ(f.grid->ColumnsState(), csDefault);
    EXPECT_EQ(f.grid->ColumnCount(), 5); // made from the fields
    EXPECT_TRUE(f.Save().isEmpty());
}

// ColumnsRatio gives each column its share of the total width: 400 and 100 give 0.8 and 0.2. The
// indicator is turned off before the ratios are taken, so the arithmetic below counts only data
// columns and their lines.
TEST(GridWidths, RatiosFollowTheClientWidthAndFixedColumnsKeepTheirTag)
{
    GridFixture f;
    f.grid->ClearColumns();
    f.grid->AddColumn("NAME", 400);
    f.grid->AddColumn("AMOUNT", 100);
    f.grid->SetOptions(f.grid->Options() & ~dgIndicator);
    f.grid->UpdateColumnsRatio();
    ASSERT_EQ(f.grid->ColumnsRatio().size(), 2u);
    EXPECT_DOUBLE_EQ(f.grid->ColumnsRatio()[0], 0.8);
    EXPECT_DOUBLE_EQ(f.grid->ColumnsRatio()[1], 0.2);

    // A client width of 618 with column lines: 616 to share.
    f.grid->resize(f.grid->width() + 618 - f.grid->ClientWidth(), f.grid->height());
    ASSERT_EQ(f.grid->ClientWidth(), 618);
    f.grid->SetColumnsAutoWidth(true);
    // 616 x 0.8 = 492.8 and 616 x 0.2 = 123.2, both cut down to 492 and 123.
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), 492);
    EXPECT_EQ(f.grid->ColumnByFieldName("AMOUNT")->Width(), 123);

    // A fixed-width column (its field's Tag is 100) is outside the sharing.
    f.grid->AddColumn("CODE", 60);
    f.grid->UpdateColumnsRatio();
    // The fixed column's ratio is 0, and its width is its field's Tag, 100, not the 60 passed to
    // AddColumn.
    EXPECT_EQ(f.grid->ColumnsRatio()[2], 0);
    EXPECT_EQ(f.grid->ColumnByFieldName("CODE")->Width(), 100);
    // 618 - 100 - 3 lines = 515 shared 0.8 / 0.2
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), 412);
    // 515 x 0.8 = 412 and 515 x 0.2 = 103.
    EXPECT_EQ(f.grid->ColumnByFieldName("AMOUNT")->Width(), 103);

    // The user drags the fixed column's border: it snaps back.
    f.grid->horizontalHeader()->resizeSection(2, 180);
    EXPECT_EQ(f.grid->ColumnByFieldName("CODE")->Width(), 100);
    EXPECT_EQ(f.grid->horizontalHeader()->sectionSize(2), 100);

    // The user widens NAME: the others give way and the row still fills the width.
    f.grid->horizontalHeader()->resizeSection(0, 460);
    const int name = f.grid->ColumnByFieldName("NAME")->Width();
    const int amount = f.grid->ColumnByFieldName("AMOUNT")->Width();
    EXPECT_GT(name, 412);
    EXPECT_LT(amount, 103);
    // Rounding the two shares can leave their sum one pixel away from 515, hence the tolerance of
    // 1.
    EXPECT_LE(std::abs(name + amount - 515), 1);

    // Resizing the grid keeps the ratios.
    const double ratio = f.grid->ColumnsRatio()[0];
    // Widening the grid by 200 gives 715 to share; NAME takes int(715 x its ratio as recorded
    // after the drag), and CODE stays at 100.
    f.grid->resize(f.grid->width() + 200, f.grid->height());
    EXPECT_EQ(f.grid->ColumnByFieldName("NAME")->Width(), int(715 * ratio));
    EXPECT_EQ(f.grid->ColumnByFieldName("CODE")->Width(), 100);
}

// Setting a cell's data puts the dataset in edit mode on that row's record (model row 5 is record
// 6) and shows the value at once, but the record is posted only when the current row changes;
// after that, ChangeCount is 1 and the record keeps the new name.
TEST(GridEditing, CellEditGoesThroughTheDataLinkAndPostsOnLeavingTheRow)
{
    GridFixture f;
    QAbstractItemModel* m = f.grid->model();
    const QModelIndex cell = m->index(5, 0);
    ASSERT_TRUE(m->flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(5, 3)) & Qt::ItemIsEditable) << "memo cells are shown, not edited";

    EXPECT_TRUE(m->setData(cell, QStringLiteral("Dupont & Cie")));
    EXPECT_EQ(f.ds.State(), dsEdit);
    EXPECT_EQ(f.ds.RecNo(), 6);
    EXPECT_EQ(cell.data().toString(), QStringLiteral("Dupont & Cie"));
    EXPECT_EQ(f.ds.ChangeCount(), 0) << "not posted yet";

    f.grid->setCurrentIndex(m->index(6, 0));
    EXPECT_EQ(f.ds.State(), dsBrowse);
    EXPECT_EQ(f.ds.RecNo(), 7);
    EXPECT_EQ(f.ds.ChangeCount(), 1);
    f.ds.SetRecNo(6);
    EXPECT_EQ(f.ds.FieldByName("NAME")->AsString(), QStringLiteral("Dupont & Cie"));

    // A value the field refuses: a clear error, the record keeps its value.
    QString error;
    f.grid->OnEditError = [&](QObject*, const Exception& e) { error = e.Message(); };
    // douze is not a number for AMOUNT, column 2: setData returns false and OnEditError gets a
    // message. After Cancel, record 9 still holds 8 x 1.5 = 12.
    EXPECT_FALSE(m->setData(m->index(8, 2), QStringLiteral("douze")));
    EXPECT_FALSE(error.isEmpty());
    f.ds.Cancel();
    f.ds.SetRecNo(9);
    EXPECT_DOUBLE_EQ(f.ds.FieldByName("AMOUNT")->AsFloat(), 12.0);

    // A read-only grid edits nothing.
    f.grid->SetReadOnly(true);
    EXPECT_FALSE(m->flags(m->index(3, 0)) & Qt::ItemIsEditable);
}

// PrepareContextMenu returns the grid's own menu, holding only the reset item, or the popup given
// by SetPopupMenu with the reset item put first. Preparing twice inserts the item once, and a new
// caption reaches both menus.
TEST(GridMenu, ResetItemInOwnOrGivenPopupMenu)
{
    GridFixture f;
    QMenu* own = f.grid->PrepareContextMenu();
    ASSERT_EQ(own->actions().size(), 1);
    EXPECT_EQ(own->actions().first()->text(), QStringLiteral("Disposition par défaut"));

    QMenu popup;
    popup.addAction("Ouvrir");
    popup.addAction("Supprimer");
    f.grid->SetPopupMenu(&popup);
    EXPECT_EQ(f.grid->PrepareContextMenu(), &popup);
    f.grid->PrepareContextMenu();
    ASSERT_EQ(popup.actions().size(), 3) << "inserted once";
    EXPECT_EQ(popup.actions().first()->text(), QStringLiteral("Disposition par défaut"));

    f.grid->SetResetLayoutMenuCaption("Colonnes d'origine");
    EXPECT_EQ(popup.actions().first()->text(), QStringLiteral("Colonnes d'origine"));
    EXPECT_EQ(own->actions().first()->text(), QStringLiteral("Colonnes d'origine"));
}

// With neither option set, SelectAll leaves the count unchanged. With dgMultiSelect and
// dgRowSelect it marks every record, the cursor stays on 42, and each bookmark leads back to its
// own record, so mark 77 is record 78.
TEST(GridSelection, SelectAllMarksEveryRecordAndKeepsThePosition)
{
    GridFixture f;
    f.ds.SetRecNo(42);
    const int before = f.grid->SelectedCount();
    f.grid->SelectAll();
    EXPECT_EQ(f.grid->SelectedCount(), before) << "only a multi-select grid";
    f.grid->SetOptions(f.grid->Options() | dgMultiSelect | dgRowSelect);
    f.grid->SelectAll();
    EXPECT_EQ(f.grid->SelectedCount(), kRows);
    EXPECT_EQ(f.ds.RecNo(), 42);
    const std::vector<TBookmark> marks = f.grid->SelectedRows();
    ASSERT_EQ(int(marks.size()), kRows);
    f.ds.GotoBookmark(marks[77]);
    EXPECT_EQ(f.ds.RecNo(), 78);
}

// As with the list box, drops reach OnDropFile only after SetAcceptFileDrop(true), with one call
// per file in mime order.
TEST(GridFiles, DroppedFilesReportedInOrder)
{
    GridFixture f;
    QStringList seen;
    f.grid->OnDropFile = [&](QObject*, const QString& name) { seen << name; };
    f.grid->SetAcceptFileDrop(true);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/x.pdf"), QUrl::fromLocalFile("/tmp/y.pdf")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.grid->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.grid->viewport(), &drop);
    EXPECT_EQ(seen, (QStringList{"/tmp/x.pdf", "/tmp/y.pdf"}));
}

// SetVertScrollBar(false) hides the vertical bar once events are processed, and
// SetHorzScrollBar(false) sets the horizontal bar's policy to always off.
TEST(GridScrollBars, SwitchesGovernTheBars)
{
    GridFixture f;
    EXPECT_TRUE(f.grid->verticalScrollBar()->isVisible());
    f.grid->SetVertScrollBar(false);
    QApplication::processEvents();
    EXPECT_FALSE(f.grid->verticalScrollBar()->isVisible());
    f.grid->SetHorzScrollBar(false);
    EXPECT_EQ(f.grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The vertical header paints a mark in the window-text colour only in the current record's
// section: record 3 is section 2, and sections 0 and 3 have no such pixel.
TEST(GridRows, IndicatorMarksTheCurrentRecord)
{
    GridFixture f;
    f.ds.SetRecNo(3);
    QHeaderView* v = f.grid->verticalHeader();
    const QImage img = v->grab().toImage();
    const QColor ink = v->palette().color(QPalette::WindowText);
    // Counts the pixels exactly equal to the ink colour within one section's band, across the
    // whole width of the header.
    auto inkPixels = [&](int section) {
        const int top = v->sectionViewportPosition(section);
        int n = 0;
        for (int y = top; y < top + v->sectionSize(section); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == ink)
                    ++n;
        return n;
    };
    EXPECT_GT(inkPixels(2), 0);
    EXPECT_EQ(inkPixels(0), 0);
    EXPECT_EQ(inkPixels(3), 0);
}
