/*
 * Gives each program window one life cycle. AfterConstruction, called from Create<T> or the first
 * show, runs DoCreate once. DoDestroy runs once, from whichever of Release, deferred deletion, the
 * before-free event or the destructor comes first, guarded by FCreated and FDestroyed. DoCreate
 * and DoDestroy load and save control settings through WalkComponents and the window size through
 * the registry, and tell the main form by synchronous messages. Resize and state events keep
 * FNormalSize and FLastWindowState current, so only a size the floating window had in normal state
 * is written.
 */
#include "FormKavoro.h"

#include "components/ZMPComCtrls.h"
#include "components/ZMPComponentSettings.h"
#include "components/ZMPUserMsgDialog.h"
#include "platform/core/ZMPVersion.h"
#include "platform/os/ZMPRegistry.h"

#include <QApplication>
#include <QBuffer>
#include <QResizeEvent>
#include <QShowEvent>

namespace {

QPointer<QWidget>& MainForm()
{
    // The QPointer turns null by itself when the main form is destroyed, so later messages are
    // dropped instead of reaching a dead widget.
    static QPointer<QWidget> form;
    return form;
}

const QString kComponents = QStringLiteral("Components");
const QString kWindowsSize = QStringLiteral("WindowsSize");

bool IsNormal(Qt::WindowStates s)
{
    // Only the minimized, maximized and full-screen flags count; Qt::WindowActive alone still
    // leaves the state normal.
    return !(s & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

} // namespace

QWidget* ApplicationMainForm()
{
    return MainForm().data();
}

void SetApplicationMainForm(QWidget* form)
{
    MainForm() = form;
}

void SendFormMessage(int msg, QWidget* sender, qintptr lParam)
{
    QWidget* main = ApplicationMainForm();
    // sendEvent delivers at once and the event lives on this stack, so the main form handles it
    // before this returns.
    if (!main || main == sender)
        return;
    TFormMessageEvent ev(msg, sender, lParam);
    QCoreApplication::sendEvent(main, &ev);
}

TfrmFormKavoro::TfrmFormKavoro(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("frmFormKavoro"));
    QFont f(QStringLiteral("Segoe UI"));
    // Font and starting size are scaled to this window's pixels per inch through ScaleByPPI.
    f.setPixelSize(ScaleByPPI(11, FormPixelsPerInch(this)));
    setFont(f);
    resize(ScaleByPPI(676, FormPixelsPerInch(this)), ScaleByPPI(443, FormPixelsPerInch(this)));
    // Recorded so the first state change CanResize sees is compared with the starting state.
    FLastWindowState = windowState();
}

TfrmFormKavoro::~TfrmFormKavoro()
{
    // Deleted directly: the derived parts are gone, the base steps still run.
    if (FCreated && !FDestroyed) {
        FDestroyed = true;
        try {
            TfrmFormKavoro::DoDestroy();
        } catch (...) {
            // A destructor must not throw; the settings of this window are lost.
        }
    }
}

void TfrmFormKavoro::AfterConstruction()
{
    if (FCreated)
        return;
    // The flag is set before DoCreate so a show or nested call during DoCreate cannot run it
    // again; if DoCreate throws, the flag stays set and Create<T> marks the window destroyed.
    FCreated = true;
    DoCreate();
}

void TfrmFormKavoro::Release()
{
    if (FCreated && !FDestroyed) {
        // Set first so the destructor and the event handlers never run DoDestroy a second time.
        FDestroyed = true;
        DoDestroy();
    }
    delete this;
}

TZMPPageControl* TfrmFormKavoro::HostDockSite() const
{
    return TZMPPageControl::HostDockSite(this);
}

QString TfrmFormKavoro::ComponentSettingsName(const QWidget* control) const
{
    // For a class name C and a control named grid the value is "C.grid"; two controls with the
    // same objectName in one window share one value.
    return TZMPRegistry::FormClassName(this) + u'.' + control->objectName();
}

// ---- creation and destruction ----

void TfrmFormKavoro::DoCreate()
{
    // FormCreate runs first and arms FFirstShowing, then saved control settings are applied over
    // its setup, then a dockable window's saved size.
    FormCreate(this);
    LoadComponentsSettings();
    if (Dockable())
        ZMPReg().ReadRegFormSize(this);
    SendFormMessage(WM_FORM_CREATED, this);
    // State and normal size are taken after the saved size is applied, so FNormalSize starts as
    // the restored size.
    FLastWindowState = windowState();
    if (IsNormal(FLastWindowState))
        FNormalSize = size();
}

void TfrmFormKavoro::DoDestroy()
{
    // The main form hears of the destruction before size and settings are written, while the whole
    // window still exists.
    SendFormMessage(WM_FORM_DESTROYED, this);
    // A docked window has its page's size, so only a floating window in normal state writes its
    // size here.
    if (Dockable() && !HostDockSite() && IsNormal(windowState()))
        ZMPReg().WriteRegFormSize(this);
    FormDestroy(this);
    SaveComponentsSettings();
}

void TfrmFormKavoro::FormCreate(QObject*)
{
    FFirstShowing = true;
}

void TfrmFormKavoro::FormShow(QObject*)
{
    // StyleChanged runs on every programmatic show, FocusFirstControl only on the first one after
    // FormCreate.
    StyleChanged();
    if (FFirstShowing) {
        FFirstShowing = false;
        FocusFirstControl();
    }
}

void TfrmFormKavoro::FormActivate(QObject*)
{
    // Only a floating window implementing IManageActions switches its action list with activation;
    // a docked one is left alone here.
    if (auto* manage = dynamic_cast<IManageActions*>(this); manage && !HostDockSite())
        manage->SetActionListState(TActionListState::asNormal);
}

void TfrmFormKavoro::FormDeactivate(QObject*)
{
    if (auto* manage = dynamic_cast<IManageActions*>(this); manage && !HostDockSite())
        manage->SetActionListState(TActionListState::asSuspended);
}

void TfrmFormKavoro::FormDestroy(QObject*) {}

// ---- component settings ----

void TfrmFormKavoro::LoadComponentsSettings()
{
    WalkComponents(this, true);
}

void TfrmFormKavoro::SaveComponentsSettings()
{
    WalkComponents(this, false);
}

void TfrmFormKavoro::WalkComponents(QWidget* control, bool reading)
{
    auto* settings = dynamic_cast<IComponentSettings*>(control);
    // Only a control offering IComponentSettings, with an objectName and settings enabled, is read
    // or written; the others are skipped, but their children are still visited.
    if (settings && !control->objectName().isEmpty() && settings->ComponentSettingsEnabled()) {
        const QString name = ComponentSettingsName(control);
        if (reading) {
            // Without a stored value the control keeps its current settings.
            if (ZMPReg().RegValueExists(kComponents, name)) {
                QBuffer stream;
                stream.open(QIODevice::ReadWrite);
                ZMPReg().ReadRegBinaryStream(kComponents, name, &stream);
                // Rewound so the control reads from the first byte, wherever the registry call
                // left the position.
                stream.seek(0);
                settings->LoadSettings(&stream);
            }
        } else {
            QBuffer stream;
            stream.open(QIODevice::ReadWrite);
            settings->SaveSettings(&stream);
            stream.seek(0);
            // A control that saves nothing has its old value deleted, so stale settings are not
            // loaded next time.
            if (stream.size() == 0)
                ZMPReg().DeleteRegValue(kComponents, name);
            else
                ZMPReg().WriteRegBinaryStream(kComponents, name, &stream);
        }
    }
    const QObjectList children = control->children();
    // Only QWidget children are followed, so widgets under a non-widget QObject child are not
    // reached.
    for (QObject* child : children)
        if (auto* w = qobject_cast<QWidget*>(child))
            WalkComponents(w, reading);
}

// ---- size, docking, z-order ----

void TfrmFormKavoro::WriteSize(const QSize& size)
{
    const int ppi = FormPixelsPerInch(this);
    const QString cls = TZMPRegistry::FormClassName(this);
    // Stored at 96 pixels per inch, rounded half away from zero in 64-bit arithmetic: at 144 PPI a
    // width of 901 becomes (901*96+72)/144 = 86568/144 = 601.
    auto to96 = [ppi](int v) { return int((qint64(v) * 96 + (v >= 0 ? ppi / 2 : -ppi / 2)) / ppi); };
    ZMPReg().WriteRegInteger(kWindowsSize, cls + QStringLiteral(".Height"), to96(size.height()));
    ZMPReg().WriteRegInteger(kWindowsSize, cls + QStringLiteral(".Width"), to96(size.width()));
}

void TfrmFormKavoro::CanResize()
{
    const Qt::WindowStates state = windowState();
    // On a state change out of normal, such as maximizing, it writes the size the window had while
    // normal; FNormalSize is preferred because the current size may already belong to the new
    // state.
    if (state != FLastWindowState) {
        if (Dockable() && !HostDockSite() && IsNormal(FLastWindowState))
            WriteSize(FNormalSize.isValid() ? FNormalSize : size());
        FLastWindowState = state;
    }
}

void TfrmFormKavoro::DoDock(TZMPPageControl* newDockSite)
{
    if (!newDockSite)
        return;
    // The floating size is saved before the window takes the page's size.
    if (IsNormal(windowState()))
        ZMPReg().WriteRegFormSize(this);
    // Sized to the active page, or to the page control itself when it has none.
    QWidget* area = newDockSite->ActivePage() ? newDockSite->ActivePage() : static_cast<QWidget*>(newDockSite);
    resize(area->size());
    // While set, a show or hide caused inside DockWindow is not reported as
    // WM_FORM_VISIBLE_CHANGED.
    FDocking = true;
    newDockSite->DockWindow(this);
    FDocking = false;
}

void TfrmFormKavoro::ManualDock(TZMPPageControl* site)
{
    DoDock(site);
}

void TfrmFormKavoro::SetZOrder(bool topMost)
{
    raise();
    // Only a top-level window is activated; a docked one comes forward by having its tab selected.
    if (topMost && isWindow())
        activateWindow();
    if (topMost && Dockable())
        if (TZMPPageControl* site = HostDockSite())
            site->SelectPage(TZMPPageControl::DockedSheet(this));
}

// ---- events ----

// An error while the window goes (a settings write that fails) cannot leave an event
// handler: it is shown, and the window still goes.
static void RunGuarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const Exception& e) {
        TZMPUserMsgDialog::HandleException(e);
    } catch (const std::exception& e) {
        TZMPUserMsgDialog::HandleException(e);
    }
}

bool TfrmFormKavoro::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // A window constructed by hand runs its creation steps here or in showEvent, whichever
        // comes first; lParam is 1 for shown, 0 for hidden.
        if (e->type() == QEvent::ShowToParent && !FCreated)
            RunGuarded([this] { AfterConstruction(); });
        if (!FDocking)
            SendFormMessage(WM_FORM_VISIBLE_CHANGED, this, e->type() == QEvent::ShowToParent ? 1 : 0);
        break;
    case QEvent::WindowActivate:
        FormActivate(this);
        break;
    case QEvent::WindowDeactivate:
        FormDeactivate(this);
        break;
    // deleteLater and WA_DeleteOnClose arrive here before QDialog::event deletes the object, so
    // DoDestroy still runs on the whole object.
    case QEvent::DeferredDelete:
        if (FCreated && !FDestroyed) {
            FDestroyed = true;
            RunGuarded([this] { DoDestroy(); });
        }
        break;
    default:
        // The before-free event runs DoDestroy and is consumed, never reaching QDialog.
        if (e->type() == BeforeFreeEventType() && FCreated && !FDestroyed) {
            FDestroyed = true;
            RunGuarded([this] { DoDestroy(); });
            return true;
        }
        break;
    }
    return QDialog::event(e);
}

void TfrmFormKavoro::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange)
        StyleChanged();
    else if (e->type() == QEvent::WindowStateChange)
        CanResize();
    QDialog::changeEvent(e);
}

void TfrmFormKavoro::showEvent(QShowEvent* e)
{
    if (!FCreated)
        RunGuarded([this] { AfterConstruction(); });
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimized window, so
    // FormShow and its hooks run only for shows the program asks for.
    if (!e->spontaneous())
        FormShow(this);
}

void TfrmFormKavoro::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // CanResize runs first so a state change is handled before the size is taken; a maximized or
    // minimized size never becomes FNormalSize.
    CanResize();
    if (IsNormal(windowState()) && FLastWindowState == windowState())
        FNormalSize = e->size();
}
