// Kavoro: the desktop client of the firm's time, mandates, invoices and debtors.
#include "app/Kavoro.h"
#include "components/ZMPUserMsgDialog.h"
#include "platform/core/Exception.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Built outside the try, so a failure while constructing the application is not caught here
    // and KavoroFinalize does not run for it.
    TKavoroApplication app(argc, argv);
    int exitCode = 0;
    try {
        KavoroInitialize();
        // mid(1) drops the program path, which arguments() lists first.
        exitCode = KavoroRun(app.arguments().mid(1));
    } catch (const Exception& e) {
        std::fprintf(stderr, "kavoro: %s\n", qPrintable(e.Message()));
        TZMPUserMsgDialog::HandleException(e);
        exitCode = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavoro: %s\n", e.what());
        TZMPUserMsgDialog::HandleException(e);
        exitCode = 1;
    }
    // Runs after a normal return and after either caught exception, which then exits with code 1.
    KavoroFinalize();
    return exitCode;
}
