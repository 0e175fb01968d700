#pragma once
// The installer download of a program update: a worker thread that GETs the installer into
// a file, reports its progress on the user-interface thread and stops at the next block once
// its Cancel flag is set.
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

class QObject;

// Bytes received so far and the announced total (0 while unknown).
using TOnProgressNotifyEvent = std::function<void(QObject* sender, int64_t workCount, int64_t workCountMax)>;

// Made by the thread that will receive its notifications (the user-interface thread); it runs
// once started, and deletes itself after the end notification (QThread::finished) when
// SetFreeOnTerminate is set.
class TDownloadThread : public QThread {
    Q_OBJECT
public:
    TDownloadThread(const QString& url, const QString& filename, QObject* parent = nullptr);
    ~TDownloadThread() override;

    const QString& Filename() const { return FFilename; }
    bool Cancel() const { return FCancel.load(); }
    void SetCancel(bool value) { FCancel.store(value); }
    int64_t WorkCount() const { return FWorkCount.load(); }
    int64_t WorkCountMax() const { return FWorkCountMax.load(); }
    void SetFreeOnTerminate(bool value);

    // Why the download failed ("" when the file is complete, and after a cancel).
    const QString& ErrorMessage() const { return FErrorMessage; }
    bool Succeeded() const { return FSucceeded; }

    // Called on the thread that made this object, while the download waits for it. Set and
    // cleared on that thread only.
    TOnProgressNotifyEvent OnProgress;

protected:
    void run() override;

private:
    QString FUrl;
    QString FFilename;
    std::atomic<bool> FCancel{false};
    std::atomic<int64_t> FWorkCount{0};
    std::atomic<int64_t> FWorkCountMax{0};
    QString FErrorMessage;
    bool FSucceeded = false;
};
