/*
 * Runs one installer download on a worker thread. run() streams the URL into the target file
 * through THttpClient and publishes byte counts in atomics. On each block it hands OnProgress to
 * the object's own thread while the download waits.
 */
#include "data/ProgramUpdate.h"

#include "platform/os/HttpClient.h"

#include <QFile>
#include <QMetaObject>

TDownloadThread::TDownloadThread(const QString& url, const QString& filename, QObject* parent)
    : QThread(parent), FUrl(url), FFilename(filename)
{
}

TDownloadThread::~TDownloadThread()
{
    // Owned threads are only destroyed once they have ended.
    wait();
}

void TDownloadThread::SetFreeOnTerminate(bool value)
{
    // UniqueConnection keeps a repeated true from queuing deleteLater twice.
    if (value)
        connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TDownloadThread::run()
{
    // A thread asked to stop before it ran leaves no file and no message.
    if (isInterruptionRequested())
        return;
    FSucceeded = false;
    FErrorMessage.clear();
    THttpClient client;
    QFile file(FFilename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FErrorMessage = QStringLiteral("%1 : %2").arg(FFilename, file.errorString());
        return;
    }
    try {
        const THttpResponse resp = client.Download(FUrl, &file, [this](int64_t received, int64_t total, bool& abort) {
            FWorkCount.store(received);
            FWorkCountMax.store(total);
            if (FCancel.load()) {
                abort = true;
                return;
            }
            // Runs on the thread this object belongs to, which alone reads and writes
            // OnProgress; the download waits for it.
            QMetaObject::invokeMethod(
                this, [this, received, total] { if (OnProgress) OnProgress(this, received, total); },
                Qt::BlockingQueuedConnection);
        });
        file.close();
        if (resp.StatusCode >= 200 && resp.StatusCode < 300)
            FSucceeded = !FCancel.load();
        else
            FErrorMessage = QStringLiteral("%1 : %2").arg(resp.StatusCode).arg(resp.StatusText);
    } catch (const EHTTPClientError& e) {
        file.close();
        // An abort from the progress callback is a cancel, so ErrorMessage stays empty.
        if (!e.Aborted())
            FErrorMessage = e.Message();
    }
    // Only a complete installer stays on disk.
    if (!FSucceeded)
        QFile::remove(FFilename);
}
