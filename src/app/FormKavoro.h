#pragma once
// The root of the program's business windows.
//
// A window keeps its size per class in "WindowsSize" and the layout of its controls
// (those offering IComponentSettings) in "Components", reports its life to the main
// window with synchronous window messages, can be docked as a tab of a page control,
// and offers two hooks, FocusFirstControl (first showing) and StyleChanged (every
// showing and every style change).
//
// Creation and destruction steps need the whole object, so windows are made with
// TfrmFormKavoro::Create<T>(...) (which runs DoCreate once constructed) and freed with
// Release(), deleteLater(), a close with Qt::WA_DeleteOnClose or by closing their tab;
// each of these runs DoDestroy before the object goes. A window constructed by hand runs
// DoCreate at its first showing; one deleted directly runs what is left of DoDestroy
// from the base destructor.
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <utility>

class TZMPPageControl;

// Window messages to the main window (WM_USER is 1024). Each arrives there as a
// TFormMessageEvent whose type is the message number.
constexpr int WM_USER = 1024;
constexpr int WM_FORM_CREATED = WM_USER + 71;
constexpr int WM_FORM_DESTROYED = WM_USER + 72;
constexpr int WM_FORM_VISIBLE_CHANGED = WM_USER + 73;
constexpr int WM_FORM_CAPTION_CHANGED = WM_USER + 74;
constexpr int WM_FORM_STATE_CHANGED = WM_USER + 75;

class TFormMessageEvent : public QEvent {
public:
    TFormMessageEvent(int msg, QWidget* wParam, qintptr lParam)
        : QEvent(QEvent::Type(msg)), Msg(msg), WParam(wParam), LParam(lParam) {}
    int Msg;
    QWidget* WParam; // the sending window
    qintptr LParam;
    qintptr Result = 0;
};

// The application's main form, to which the window messages go (none before it exists).
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* form);
// Sends a window message synchronously to the main form; nothing without one, and
// nothing from the main form to itself.
void SendFormMessage(int msg, QWidget* sender, qintptr lParam = 0);

enum TDragKind { dkDrag, dkDock };

class TfrmFormKavoro : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFormKavoro(QWidget* owner = nullptr);
    ~TfrmFormKavoro() override;

    // Makes a window and runs its creation steps.
    template <class T, class... Args>
    static T* Create(Args&&... args)
    {
        T* form = new T(std::forward<Args>(args)...);
        try {
            form->AfterConstruction();
        } catch (...) {
            // A window whose creation failed goes without its end steps.
            static_cast<TfrmFormKavoro*>(form)->FDestroyed = true;
            delete form;
            throw;
        }
        return form;
    }
    // Runs DoCreate once (Create<T> calls it).
    void AfterConstruction();
    // Runs DoDestroy once, then deletes the window.
    void Release();

    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    bool Dockable() const { return FDragKind == dkDock; }
    // The page control the window is docked in, nullptr when floating.
    TZMPPageControl* HostDockSite() const;
    // Docks the window as a tab of the page control.
    void ManualDock(TZMPPageControl* site);
    // Brings the window to the front; a docked window's tab is selected.
    void BringToFront() { SetZOrder(true); }

    // Form events (derived handlers call these first, FormDestroy last).
    virtual void FormCreate(QObject* sender);
    virtual void FormShow(QObject* sender);
    virtual void FormActivate(QObject* sender);
    virtual void FormDeactivate(QObject* sender);
    virtual void FormDestroy(QObject* sender);

    // Hooks.
    virtual void FocusFirstControl() {}
    virtual void StyleChanged() {}

    // The component-settings walk (public for the main window and tests).
    void LoadComponentsSettings();
    void SaveComponentsSettings();
    // Name of a control's value in "Components": window class, ".", control name.
    QString ComponentSettingsName(const QWidget* control) const;

    bool Created() const { return FCreated; }

protected:
    virtual void DoCreate();
    virtual void DoDestroy();
    virtual void DoDock(TZMPPageControl* newDockSite);
    virtual void SetZOrder(bool topMost);
    // The resize check: stores the normal size when the window state changes.
    virtual void CanResize();

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void WalkComponents(QWidget* control, bool reading);
    void WriteSize(const QSize& size);
    Qt::WindowStates FLastWindowState = Qt::WindowNoState;
    bool FFirstShowing = false;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FDocking = false;
    TDragKind FDragKind = dkDrag;
    QSize FNormalSize;
};
