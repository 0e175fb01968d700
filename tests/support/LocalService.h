#pragma once
// Runs kavoro-service (the program named by KAVORO_SERVICE_BIN) for a test: a fresh data
// folder, a free loopback port, stopped and cleaned up when the object goes away.
// It needs no event loop, so it may live in a static or outlive the application object.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TLocalService {
public:
    // Starts the service with "--data <fresh folder> --listen 127.0.0.1:0" followed by
    // ExtraArguments and waits until it reports its port. On failure Started() is false and
    // Error() tells why, with what the service printed.
    explicit TLocalService(const QStringList& ExtraArguments = {});
    ~TLocalService();
    TLocalService(const TLocalService&) = delete;
    TLocalService& operator=(const TLocalService&) = delete;

    // True when KAVORO_SERVICE_BIN names a program (tests without it skip).
    static bool Configured();
    // Why the service is missing, for a skip message; empty when it is configured.
    static QString NotConfiguredReason();

    bool Started() const { return FPort > 0; }
    const QString& Error() const { return FError; }
    int Port() const { return FPort; }
    QString BaseUrl() const; // "http://127.0.0.1:<port>"
    QString DataDir() const;
    QString Output() const; // everything the service printed so far

    // SIGTERM, then SIGKILL when it has not ended within a bounded wait. Called by the destructor.
    void Stop();

private:
    bool WaitUntilListening();
    QByteArray OutputBytes() const;
    QTemporaryDir FRoot;
    int FPid = -1;
    int FPort = 0;
    QString FError;
};
