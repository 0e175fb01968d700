#pragma once
// The program's start and end: the process-wide objects in the order the rest relies on
// (settings store before the preferences, endpoints before the session, sign-in before the
// main window), the application's set-up, the splash window during the sign-in, the main
// window and its message loop, and everything freed again in reverse order.
#include <QApplication>
#include <QStringList>

// The application object of the program: an exception that escapes an event handler is
// shown by TZMPUserMsgDialog instead of ending the program.
class TKavoroApplication : public QApplication {
    Q_OBJECT
public:
    TKavoroApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The named lock held while the program runs (never tested: two copies may run).
inline QString ApplicationMutexName() { return QStringLiteral("KavoroCloudClientApplication"); }
// The help site's base address.
QString HelpSiteUrl();

// Start of the process: settings store, image container, user, preferences (with the
// currency formats), the sign-in windows, the window classes of this layer, the error table.
void KavoroInitialize();
// The main block: splash window, sign-in with the given switches ("Env=Local" ...), main
// window and message loop. Returns the exit code; returns at once, without a main window,
// when the sign-in fails or is cancelled.
int KavoroRun(const QStringList& arguments);
// End of the process, in the reverse order of KavoroInitialize.
void KavoroFinalize();
