#include "support/LocalService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 60000;
constexpr int StopTimeoutMs = 10000;
constexpr int PollMs = 25;
const QByteArray ListeningOn = QByteArrayLiteral("listening on 127.0.0.1:");

QString ServiceProgram()
{
    return qEnvironmentVariable("KAVORO_SERVICE_BIN");
}

} // namespace

bool TLocalService::Configured()
{
    return !ServiceProgram().isEmpty();
}

QString TLocalService::NotConfiguredReason()
{
    return Configured() ? QString() : QStringLiteral("KAVORO_SERVICE_BIN is not set");
}

TLocalService::TLocalService(const QStringList& ExtraArguments)
{
    if (!Configured()) {
        FError = NotConfiguredReason();
        return;
    }
    if (!FRoot.isValid() || !QDir(FRoot.path()).mkpath(QStringLiteral("data"))) {
        FError = QStringLiteral("no temporary folder for the service: ") + FRoot.errorString();
        return;
    }
    // The output goes to a file: the service never blocks on a full pipe nor dies of a closed one.
    const QByteArray logName = QFile::encodeName(FRoot.filePath(QStringLiteral("service.log")));
    // O_CLOEXEC keeps this descriptor from crossing exec. The dup2 copies made in the child do not
    // carry the flag, so stdout and stderr stay open in the service.
    const int log = ::open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        FError = QStringLiteral("cannot create the service log ") + QString::fromLocal8Bit(logName);
        return;
    }

    // Port 0 lets the service pick a free port, which it then prints.
    std::vector<std::string> args = {QFile::encodeName(ServiceProgram()).toStdString(), "--data",
                                     QFile::encodeName(DataDir()).toStdString(), "--listen", "127.0.0.1:0"};
    for (const QString& a : ExtraArguments)
        args.push_back(a.toLocal8Bit().toStdString());
    // argv points into the strings held by args, so args must stay alive until execv.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        // This line is reached only when execv fails. _exit leaves the parent's atexit handlers
        // and buffers untouched in the child.
        _exit(127);
    }
    ::close(log);
    if (FPid < 0) {
        FError = QStringLiteral("fork failed");
        return;
    }
    if (!WaitUntilListening())
        Stop();
}

bool TLocalService::WaitUntilListening()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QByteArray out = OutputBytes();
        const qsizetype at = out.indexOf(ListeningOn);
        const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
        if (end > at) {
            FPort = out.mid(at + ListeningOn.size(), end - at - ListeningOn.size()).trimmed().toInt();
            if (FPort > 0)
                return true;
            FError = QStringLiteral("the service reported no usable port:\n") + Output();
            return false;
        }
        int status = 0;
        // A reaped child gets FPid = -1, so Stop does not signal a process id that is no longer
        // this child's.
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            FError = QStringLiteral("the service ended before listening (status %1):\n").arg(status) + Output();
            return false;
        }
        if (waited.elapsed() > StartTimeoutMs) {
            FError = QStringLiteral("the service was not listening after %1 s:\n").arg(StartTimeoutMs / 1000) + Output();
            return false;
        }
        QThread::msleep(PollMs);
    }
}

TLocalService::~TLocalService()
{
    Stop();
    // FRoot removes the folder with the data and the log.
}

QString TLocalService::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

QString TLocalService::DataDir() const
{
    return FRoot.filePath(QStringLiteral("data"));
}

QByteArray TLocalService::OutputBytes() const
{
    // The file is reopened and read in full on every poll, because the child appends to it
    // independently.
    QFile log(FRoot.filePath(QStringLiteral("service.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QString TLocalService::Output() const
{
    return QString::fromLocal8Bit(OutputBytes());
}

void TLocalService::Stop()
{
    // Covers all three cases: a service that was never forked, a failed fork (-1) and a child that
    // was already reaped.
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    // Polls for up to 10 seconds after SIGTERM before resorting to SIGKILL.
    while (waited.elapsed() < StopTimeoutMs) {
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        QThread::msleep(PollMs);
    }
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
    FPid = -1;
}
