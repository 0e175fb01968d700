/*
 * Starts the binary named by KAVORO_SERVICE_BIN as a child process with its data in a fresh
 * temporary directory, and reads its port from what it prints. The constructor forks, pipes the
 * child's stdout and stderr back, and reads until the listening line appears or 30 seconds pass;
 * any failure leaves its reason in FError. Stop sends SIGTERM, then SIGKILL, and the destructor
 * calls it before deleting the directory.
 */
#include "lookup_service_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TLocalService::TLocalService()
{
    const char* bin = std::getenv("KAVORO_SERVICE_BIN");
    if (!bin || !*bin) {
        FError = QStringLiteral("KAVORO_SERVICE_BIN is not set");
        return;
    }
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the created directory's path afterwards.
    char tmpl[] = "/tmp/kavoro-dm-itest-XXXXXX";
    if (!mkdtemp(tmpl)) {
        FError = QStringLiteral("mkdtemp failed");
        return;
    }
    FDir = QString::fromLocal8Bit(tmpl);
    // Port 0 leaves the choice of a free port to the system; the port taken is read back from the
    // output below.
    std::vector<std::string> args = {bin, "--data", std::string(tmpl) + "/data", "--listen", "127.0.0.1:0"};
    int fds[2];
    if (pipe(fds) != 0) {
        FError = QStringLiteral("pipe failed");
        return;
    }
    FPid = fork();
    if (FPid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's own write end closed, read returns 0 once the child exits, which ends the
    // loop at once.
    close(fds[1]);
    // The service prints "listening on 127.0.0.1:<port>" once the demo tenant is ready.
    std::string out;
    QElapsedTimer waited;
    waited.start();
    while (FPort == 0 && waited.elapsed() < 30000) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        out.append(chunk, size_t(n));
        const size_t at = out.find("listening on 127.0.0.1:");
        // The marker is 23 characters long, so atoi starts at the first port digit; waiting for
        // the newline keeps a port split across two reads from being parsed in part.
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            FPort = std::atoi(out.c_str() + at + 23);
    }
    close(fds[0]);
    if (FPort == 0) {
        FError = QStringLiteral("the service did not start: ") + QString::fromStdString(out);
        Stop();
    }
}

TLocalService::~TLocalService()
{
    Stop();
    if (!FDir.isEmpty())
        QDir(FDir).removeRecursively();
}

void TLocalService::Stop()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    int status = 0;
    // 200 tries 50 ms apart give the child about 10 seconds to exit on SIGTERM before SIGKILL;
    // FPid set to -1 makes a later Stop return at once.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        QThread::msleep(50);
    }
    kill(FPid, SIGKILL);
    waitpid(FPid, &status, 0);
    FPid = -1;
}
