#pragma once
// Starts kavoro-service (KAVORO_SERVICE_BIN) on a free loopback port with a fresh data folder.
#include <QString>

class TLocalService {
public:
    TLocalService();
    ~TLocalService();
    TLocalService(const TLocalService&) = delete;
    TLocalService& operator=(const TLocalService&) = delete;

    // False when the service binary is not configured or did not start; Error() tells why.
    bool Started() const { return FPort > 0; }
    const QString& Error() const { return FError; }
    int Port() const { return FPort; }

private:
    void Stop();
    int FPid = -1;
    int FPort = 0;
    QString FDir;
    QString FError;
};
