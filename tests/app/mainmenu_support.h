#pragma once
// What the main-window and program-start tests share: windows of the base-window framework
// that answer the close question as told and record the action-list states they receive,
// a private settings file, and a sign-in to the local service with scripted answers.
#include "app/FormKavoro.h"
#include "app/FormRegistry.h"
#include "platform/core/ZMPVersion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

// The close questions asked, in order (window titles).
QStringList& CloseQuestionsAsked();

class TMmDockWindow : public TfrmFormKavoro, public IFormCloseQuery, public IManageActions {
    Q_OBJECT
public:
    explicit TMmDockWindow(QWidget* owner = nullptr);
    bool CloseQuery() override;
    void SetActionListState(TActionListState state) override { States << state; }

    bool Refuse = false; // stands for a window whose user answers Cancel to the save question
    QList<TActionListState> States;
};

class TMmOtherDockWindow : public TMmDockWindow {
    Q_OBJECT
public:
    using TMmDockWindow::TMmDockWindow;
};

// A window that is not dockable: it stays a window of its own.
class TMmFloatWindow : public TfrmFormKavoro {
    Q_OBJECT
public:
    explicit TMmFloatWindow(QWidget* owner = nullptr);
};

// Points the settings store at a fresh file and reads the preferences from it.
class TPrivateSettings {
public:
    TPrivateSettings();
    QString FileName() const;

private:
    QTemporaryDir FDir;
};

// Signs in to the local service on Port through the sign-in with the switches "Env=Local",
// "CustomerCode=DEMO" and "Username=<login>", the password given as the dialog's answer.
// The previous session and user are dropped first. Error receives the messages shown.
bool SignInToLocalService(int port, const QString& login, const QString& password, QString* error = nullptr);

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
