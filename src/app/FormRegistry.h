#pragma once
// The window classes the main window can open by name. Each window class is registered once,
// before the main window is made (KavoroInitialize, Kavoro.cpp, is the place: a registration
// made by a static object alone would not be linked in from the layer's static library);
// TfrmMainMenu::ShowForm then finds or creates windows of that class, and the main-menu
// actions of classes that are not registered stay hidden.
//
// A window class is known by its meta-object's class name, so every registered class (and
// every class the main window tests a window against) declares Q_OBJECT.
//
// Also what the main window asks of the windows it manages: whether they may close
// (IFormCloseQuery), PrintData for the printable record windows (IPrintData), and the
// action list for the windows that run or grant main-menu actions (IMainMenuActionList).
#include "platform/core/Exception.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <type_traits>

#include "app/FormKavoro.h"

// Raised when a window class is asked for that nobody registered.
KV_EXCEPTION_CLASS(EFormClassNotRegistered, Exception)

// Makes a window of the class with that owner.
using TFormFactory = std::function<QWidget*(QWidget* owner)>;
// Prepares a new window on a new record (Null key, data opened, a record inserted).
using TFormNewRecord = std::function<void(QWidget* form)>;

class TFormRegistry {
public:
    // Replaces an earlier registration of the same name.
    void RegisterFormClass(const QString& className, TFormFactory factory, TFormNewRecord newRecord = {});
    template <class T>
    void RegisterFormClass(TFormNewRecord newRecord = {});
    void UnregisterFormClass(const QString& className);

    bool IsRegistered(const QString& className) const;
    QStringList ClassNames() const;
    // Raises EFormClassNotRegistered for a class nobody registered.
    QWidget* CreateForm(const QString& className, QWidget* owner) const;
    // Runs the new-record step of the class; false when it has none.
    bool NewRecord(const QString& className, QWidget* form) const;

private:
    struct TEntry {
        TFormFactory Factory;
        TFormNewRecord NewRecord;
    };
    std::map<QString, TEntry> FEntries;
};

// The registry of the program.
TFormRegistry& FormRegistry();

template <class T>
QString FormClassName()
{
    return QString::fromLatin1(T::staticMetaObject.className());
}

// Windows derived from TfrmFormKavoro are made with their creation steps.
template <class T>
void TFormRegistry::RegisterFormClass(TFormNewRecord newRecord)
{
    if constexpr (std::is_base_of_v<TfrmFormKavoro, T>)
        RegisterFormClass(FormClassName<T>(), [](QWidget* owner) -> QWidget* { return T::template Create<T>(owner); },
                          std::move(newRecord));
    else
        RegisterFormClass(FormClassName<T>(), [](QWidget* owner) -> QWidget* { return new T(owner); },
                          std::move(newRecord));
}

// Whether a window is of the named class or derived from it.
bool FormIsA(const QWidget* form, const QString& className);

// A window that may refuse to close (a record window with unsaved changes asks whether to
// save them). Windows without it may always close.
class IFormCloseQuery {
public:
    virtual ~IFormCloseQuery() = default;
    virtual bool CloseQuery() = 0;
};
// Asks a window whether it may close.
bool FormCloseQuery(QWidget* form);

// A record window that prints its record (invoice, payment reminder, expense note).
class IPrintData {
public:
    virtual ~IPrintData() = default;
    virtual void PrintData() = 0;
};

class TZMPActionList;
// A window that runs or lists the main window's actions (the welcome page runs them from
// its links, the profiles window grants them by name): it receives the action list.
class IMainMenuActionList {
public:
    virtual ~IMainMenuActionList() = default;
    virtual void SetMainMenuActionList(TZMPActionList* actions) = 0;
};
