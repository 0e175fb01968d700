// The base window: size per class, component layouts, window messages, docking, hooks.
#include "app/FormKavoro.h"
#include "components/ZMPComCtrls.h"
#include "components/ZMPComponentSettings.h"
#include "components/ZMPDBGrids.h"
#include "components/ZMPExtCtrls.h"
#include "platform/core/ZMPVersion.h"
#include "platform/os/ZMPRegistry.h"

#include <QApplication>
#include <QBuffer>
#include <QIODevice>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Records the window messages the main window receives.
class FakeMainForm : public QWidget {
public:
    // One received message: its number, the window that sent it (carried in the event's WParam),
    // and its LParam.
    struct Msg {
        int msg;
        QWidget* sender;
        qintptr lParam;
    };
    QList<Msg> Received;
    // Keeps only the message numbers sent by one window, in arrival order, so a test ignores
    // messages from other windows.
    QList<int> Messages(QWidget* sender) const
    {
        QList<int> r;
        for (const Msg& m : Received)
            if (m.sender == sender)
                r << m.msg;
        return r;
    }

protected:
    bool event(QEvent* e) override
    {
        // Any event whose type lies between WM_FORM_CREATED and WM_FORM_STATE_CHANGED inclusive is
        // taken as a form message, so a message number outside that range would go unrecorded.
        if (e->type() >= QEvent::Type(WM_FORM_CREATED) && e->type() <= QEvent::Type(WM_FORM_STATE_CHANGED)) {
            // The static cast relies on the range check above: events of these types are expected
            // to be TFormMessageEvent instances.
            auto* m = static_cast<TFormMessageEvent*>(e);
            Received << Msg{m->Msg, m->WParam, m->LParam};
            // Returning true marks the event handled, so QWidget never processes it.
            return true;
        }
        return QWidget::event(e);
    }
};

// A control that stores a fixed text, or nothing.
class FakeSettingsControl : public QWidget, public IComponentSettings {
public:
    using QWidget::QWidget;
    // Bytes written by SaveSettings; an empty array makes the window remove the stored value.
    QByteArray ToWrite;
    // Whatever the last LoadSettings call read, compared with what an earlier window saved.
    QByteArray Loaded;
    int LoadCount = 0;
    bool Enabled = true;
    // When set, LoadSettings throws after reading, standing for a stored layout that cannot be
    // parsed.
    bool FailLoad = false;
    void LoadSettings(QIODevice* d) override
    {
        // Counted before any throw, so a failing load still counts as one attempt.
        ++LoadCount;
        Loaded = d->readAll();
        if (FailLoad)
            throw MakeLoadSettingComponentError(QStringLiteral("bad value"));
    }
    void SaveSettings(QIODevice* d) override { d->write(ToWrite); }
    // A disabled control is skipped on both save and load.
    bool GetComponentSettingsEnabled() const override { return Enabled; }
    void SetComponentSettingsEnabled(bool v) override { Enabled = v; }
};

// Dockable test window whose registry keys start with its class name; it counts the hook calls so
// tests can check when the base window makes them.
class TTestDockForm : public TfrmFormKavoro {
    Q_OBJECT
public:
    explicit TTestDockForm(QWidget* owner = nullptr, bool failLoad = false) : TfrmFormKavoro(owner)
    {
        // Only dockable windows store their size, so this makes the per-class size tests apply.
        SetDragKind(dkDock);
        auto* layout = new QVBoxLayout(this);
        edtFirst = new QLineEdit(this);
        edtFirst->setObjectName("edtFirst");
        layout->addWidget(edtFirst);
        panel = new QWidget(this);
        layout->addWidget(panel);
        settings = new FakeSettingsControl(panel); // nested: the walk goes depth first
        settings->setObjectName("ctlLayout");
        settings->ToWrite = "A=1\r\n";
        settings->FailLoad = failLoad;
        // No object name: the settings walk must skip it, because it would otherwise produce the
        // key "TTestDockForm.".
        unnamed = new FakeSettingsControl(this);
        unnamed->ToWrite = "never\r\n";
        // Named but disabled, so the test shows that the enabled flag, not the name alone, decides
        // whether a control is saved.
        disabled = new FakeSettingsControl(this);
        disabled->setObjectName("ctlDisabled");
        disabled->Enabled = false;
        disabled->ToWrite = "never\r\n";
    }
    void FormCreate(QObject* sender) override
    {
        // The base runs its creation steps first, then the counter moves.
        TfrmFormKavoro::FormCreate(sender);
        ++Creates;
    }
    // Counted to check that the base window focuses only at the first showing.
    void FocusFirstControl() override
    {
        ++Focuses;
        edtFirst->setFocus();
    }
    void StyleChanged() override { ++StyleChanges; }
    QLineEdit* edtFirst;
    QWidget* panel;
    FakeSettingsControl* settings;
    FakeSettingsControl* unnamed;
    FakeSettingsControl* disabled;
    int Creates = 0;
    int Focuses = 0;
    int StyleChanges = 0;
};

// Not dockable and with no constructor of its own, so it keeps the base window's designed title
// and size.
class TTestOtherForm : public TfrmFormKavoro {
    Q_OBJECT
public:
    using TfrmFormKavoro::TfrmFormKavoro;
};

// Implements IManageActions so the base window can switch its action list when it is activated.
class TTestManagedForm : public TfrmFormKavoro, public IManageActions {
    Q_OBJECT
public:
    using TfrmFormKavoro::TfrmFormKavoro;
    // Every state the base window pushed, in order.
    QList<TActionListState> States;
    void SetActionListState(TActionListState s) override { States << s; }
};

// A list window: its grid's column layout is the user's, per window class.
class TTestGridForm : public TfrmFormKavoro {
    Q_OBJECT
public:
    // The two declared columns, NAME 200 wide and then TOWN 120 wide, form the layout that
    // ResetLayout returns to.
    TTestGridForm()
    {
        SetDragKind(dkDock);
        auto* layout = new QVBoxLayout(this);
        dgrdList = new TZMPDbGrid(this);
        dgrdList->setObjectName("dgrdList");
        dgrdList->AddColumn("NAME", 200);
        dgrdList->AddColumn("TOWN", 120);
        dgrdList->Loaded();
        layout->addWidget(dgrdList);
    }
    TZMPDbGrid* dgrdList;
};

class FormKavoroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each test gets its own registry file in a temporary folder, so stored sizes and layouts
        // start empty.
        ZMPReg().SetFileName(dir.filePath("registry.ini"));
        // The fixture's FakeMainForm receives the window messages; TearDown unsets it because main
        // is destroyed with the fixture.
        SetApplicationMainForm(&main);
    }
    void TearDown() override { SetApplicationMainForm(nullptr); }
    // Reads an integer from the WindowsSize section; -1 means no value was stored.
    int SizeValue(const QString& name) { return ZMPReg().ReadRegInteger("WindowsSize", name, -1); }
    QTemporaryDir dir;
    FakeMainForm main;
};

} // namespace

TEST_F(FormKavoroTest, DesignedWindow)
{
    auto* f = TfrmFormKavoro::Create<TTestOtherForm>();
    // With no overrides, the title is the base window's object name and the size is its designed
    // 676 by 443, scaled by the window's pixels per inch.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("frmFormKavoro"));
    EXPECT_EQ(f->size(), QSize(ScaleByPPI(676, FormPixelsPerInch(f)), ScaleByPPI(443, FormPixelsPerInch(f))));
    // The base window is not dockable unless a subclass says so.
    EXPECT_EQ(f->DragKind(), dkDrag);
    f->Release();
}

TEST_F(FormKavoroTest, SizeRestoredPerClass)
{
    auto* a = TfrmFormKavoro::Create<TTestDockForm>();
    a->resize(500, 300);
    // Release stores the size under keys named after the class, such as "TTestDockForm.Height".
    a->Release();
    EXPECT_EQ(SizeValue("TTestDockForm.Height"), 300);
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 500);

    auto* b = TfrmFormKavoro::Create<TTestDockForm>();
    // A new window of the same class opens at the stored size.
    EXPECT_EQ(b->size(), QSize(500, 300));
    // Another class keeps its designed size; a window that is not dockable stores nothing.
    auto* other = TfrmFormKavoro::Create<TTestOtherForm>();
    EXPECT_NE(other->size(), QSize(500, 300));
    other->resize(321, 123);
    other->Release();
    EXPECT_EQ(SizeValue("TTestOtherForm.Width"), -1);

    // Two windows of one class: the last one destroyed wins.
    auto* c = TfrmFormKavoro::Create<TTestDockForm>();
    // b is released after c, so b's 610 by 410 overwrites c's 620 by 420.
    b->resize(610, 410);
    c->resize(620, 420);
    c->Release();
    b->Release();
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 610);
    EXPECT_EQ(SizeValue("TTestDockForm.Height"), 410);
}

TEST_F(FormKavoroTest, MaximisedWindowKeepsItsNormalSize)
{
    auto* f = TfrmFormKavoro::Create<TTestDockForm>();
    f->resize(450, 250);
    f->show();
    // Processing events lets the resize and show take effect before the state changes.
    QApplication::processEvents();
    f->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 450) << "stored when the state changed";
    ASSERT_TRUE(f->windowState() & Qt::WindowMaximized);
    f->Release();
    // The normal size of 450 by 250, not the maximised size, is what remains stored after release.
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 450);
    EXPECT_EQ(SizeValue("TTestDockForm.Height"), 250);
}

TEST_F(FormKavoroTest, DockedWindowWritesItsSizeWhenDockedNotWhenDestroyed)
{
    QWidget host;
    host.resize(900, 600);
    auto* pc = new TZMPClosablePageControl(&host);
    pc->setGeometry(0, 0, 900, 600);
    pc->AddPage("Accueil");
    host.show();
    QApplication::processEvents();

    // Owned by host but floating until ManualDock puts it into the page control.
    auto* f = TfrmFormKavoro::Create<TTestDockForm>(&host);
    f->resize(480, 280);
    f->ManualDock(pc);
    EXPECT_EQ(f->HostDockSite(), pc);
    // Docking writes the floating size at once: 480.
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 480);
    // The window gets a new tab at index 1, after "Accueil", titled with its caption.
    EXPECT_EQ(pc->tabText(1), QStringLiteral("frmFormKavoro"));

    // Bringing it to the front selects its tab.
    pc->SetActivePageIndex(0);
    f->BringToFront();
    EXPECT_EQ(pc->currentIndex(), 1);

    // This size is set while docked and is never stored, so the value stays 480.
    f->resize(700, 500);
    // Only the address is kept, because ClosePage frees f and it must not be dereferenced
    // afterwards.
    QWidget* sender = f;
    // Closing the tab frees the window; its end steps run while it is whole.
    EXPECT_TRUE(pc->ClosePage(1));
    EXPECT_EQ(SizeValue("TTestDockForm.Width"), 480);
    EXPECT_TRUE(ZMPReg().RegValueExists("Components", "TTestDockForm.ctlLayout"));
    EXPECT_EQ(main.Messages(sender).count(WM_FORM_DESTROYED), 1);
}

TEST_F(FormKavoroTest, ComponentLayoutsSavedAndRestoredByName)
{
    auto* a = TfrmFormKavoro::Create<TTestDockForm>();
    // A LoadCount of 0 means the first window keeps its design.
    EXPECT_EQ(a->settings->LoadCount, 0) << "nothing stored yet: designed layout";
    a->settings->ToWrite = "Left=120\r\nTop=0\r\n";
    a->Release();
    EXPECT_TRUE(ZMPReg().RegValueExists("Components", "TTestDockForm.ctlLayout"));
    EXPECT_FALSE(ZMPReg().RegValueExists("Components", "TTestDockForm.ctlDisabled"));
    // This is the key the unnamed control would produce; its absence shows that it was skipped.
    EXPECT_FALSE(ZMPReg().RegValueExists("Components", "TTestDockForm."));

    auto* b = TfrmFormKavoro::Create<TTestDockForm>();
    EXPECT_EQ(b->settings->LoadCount, 1);
    EXPECT_EQ(b->settings->Loaded, QByteArray("Left=120\r\nTop=0\r\n"));
    EXPECT_EQ(b->disabled->LoadCount, 0);
    EXPECT_EQ(b->unnamed->LoadCount, 0);
    // A control that writes nothing removes its value: the next window shows the design.
    b->settings->ToWrite.clear();
    b->Release();
    EXPECT_FALSE(ZMPReg().RegValueExists("Components", "TTestDockForm.ctlLayout"));
    auto* c = TfrmFormKavoro::Create<TTestDockForm>();
    EXPECT_EQ(c->settings->LoadCount, 0);
    c->Release();
}

TEST_F(FormKavoroTest, GridLayoutSavedPerWindowClassAndRestored)
{
    auto* a = TfrmFormKavoro::Create<TTestGridForm>();
    // Moving TOWN before NAME and widening NAME gives the layout stored as field=width lines in
    // column order.
    a->dgrdList->MoveColumn(1, 0);
    a->dgrdList->Columns(1)->SetWidth(260);
    a->Release();
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    ZMPReg().ReadRegBinaryStream("Components", "TTestGridForm.dgrdList", &stored);
    EXPECT_EQ(stored.data(), QByteArray("TOWN=120\r\nNAME=260\r\n"));

    auto* b = TfrmFormKavoro::Create<TTestGridForm>();
    ASSERT_EQ(b->dgrdList->ColumnCount(), 2);
    EXPECT_EQ(b->dgrdList->Columns(0)->FieldName(), QStringLiteral("TOWN"));
    EXPECT_EQ(b->dgrdList->Columns(1)->Width(), 260);
    // The declared layout is still the default one.
    b->dgrdList->ResetLayout();
    EXPECT_EQ(b->dgrdList->Columns(0)->FieldName(), QStringLiteral("NAME"));
    b->Release();
    // The window's layout is what it had when it went.
    stored.buffer().clear();
    stored.seek(0);
    ZMPReg().ReadRegBinaryStream("Components", "TTestGridForm.dgrdList", &stored);
    // After ResetLayout, the declared order and widths are what the window stores when it goes.
    EXPECT_EQ(stored.data(), QByteArray("NAME=200\r\nTOWN=120\r\n"));
}

TEST_F(FormKavoroTest, UnreadableLayoutFailsTheCreation)
{
    auto* a = TfrmFormKavoro::Create<TTestDockForm>();
    a->Release();
    main.Received.clear();
    // The first window saved a layout, so loading runs and the fake throws; Create must let the
    // exception out.
    EXPECT_THROW(TfrmFormKavoro::Create<TTestDockForm>(nullptr, true), ELoadSettingComponentError);
    EXPECT_TRUE(main.Received.isEmpty()) << "a window that failed is never announced";
    EXPECT_TRUE(ZMPReg().RegValueExists("Components", "TTestDockForm.ctlLayout")) << "the stored layout stays";
}

TEST_F(FormKavoroTest, WindowMessagesGoToTheMainForm)
{
    auto* f = TfrmFormKavoro::Create<TTestDockForm>();
    f->show();
    f->hide();
    f->Release();
    // Show and hide each send WM_FORM_VISIBLE_CHANGED, told apart by LParam 1 and 0.
    EXPECT_EQ(main.Messages(f), (QList<int>{WM_FORM_CREATED, WM_FORM_VISIBLE_CHANGED, WM_FORM_VISIBLE_CHANGED,
                                            WM_FORM_DESTROYED}));
    ASSERT_EQ(main.Received.size(), 4);
    // Pins the raw message numbers, so a change to the message constants fails here.
    EXPECT_EQ(main.Received[0].msg, 1095);
    EXPECT_EQ(main.Received[1].lParam, 1);
    EXPECT_EQ(main.Received[2].lParam, 0);
    EXPECT_EQ(main.Received[3].msg, 1096);
}

TEST_F(FormKavoroTest, NoMainFormNoMessageAndNoFailure)
{
    // Unset again here, though TearDown also does it, because Create, show and Release must all
    // run without a main form.
    SetApplicationMainForm(nullptr);
    auto* f = TfrmFormKavoro::Create<TTestDockForm>();
    f->show();
    f->Release();
    EXPECT_TRUE(main.Received.isEmpty());
}

TEST_F(FormKavoroTest, FocusOnceStyleAtEveryShowingAndStyleChange)
{
    auto* f = TfrmFormKavoro::Create<TTestDockForm>();
    EXPECT_EQ(f->Creates, 1);
    // Three showings: FocusFirstControl is called at the first only, StyleChanged at each one.
    for (int i = 0; i < 3; ++i) {
        f->show();
        f->hide();
    }
    EXPECT_EQ(f->Focuses, 1);
    EXPECT_EQ(f->StyleChanges, 3);
    // A style change sent directly also reaches StyleChanged, making a fourth call.
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(f, &styleChange);
    EXPECT_EQ(f->StyleChanges, 4);
    f->Release();
}

TEST_F(FormKavoroTest, WindowMadeByHandIsCreatedAtItsFirstShowing)
{
    // Built with new instead of Create, so the creation steps wait for the first show.
    auto* f = new TTestDockForm;
    EXPECT_FALSE(f->Created());
    f->show();
    EXPECT_TRUE(f->Created());
    EXPECT_EQ(f->Creates, 1);
    EXPECT_EQ(f->Focuses, 1);
    EXPECT_EQ(main.Messages(f).value(0), WM_FORM_CREATED);
    // Closing with WA_DeleteOnClose posts a deferred delete, and sending those events runs the
    // destructor that sends WM_FORM_DESTROYED.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.Messages(f).last(), WM_FORM_DESTROYED);
}

TEST_F(FormKavoroTest, FloatingWindowSwitchesItsActionsOnActivation)
{
    auto* f = TfrmFormKavoro::Create<TTestManagedForm>();
    QEvent act(QEvent::WindowActivate), deact(QEvent::WindowDeactivate);
    QApplication::sendEvent(f, &act);
    QApplication::sendEvent(f, &deact);
    // While floating, activation gives asNormal and deactivation gives asSuspended.
    EXPECT_EQ(f->States, (QList<TActionListState>{TActionListState::asNormal, TActionListState::asSuspended}));

    // Docked: the main window switches them, not the window.
    QWidget host;
    auto* pc = new TZMPPageControl(&host);
    f->ManualDock(pc);
    f->States.clear();
    QApplication::sendEvent(f, &act);
    // Docked, activation pushes no state at all.
    EXPECT_TRUE(f->States.isEmpty());
    f->Release();
}

#include "formkavoro_guitest.moc"
