#pragma once
// The update window: both versions, whether the update is mandatory, and the installer's
// download with progress and a working Cancel.
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
#include "data/ProgramUpdate.h"

class TfrmSoftwareUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSoftwareUpdate(QWidget* parent = nullptr);
    ~TfrmSoftwareUpdate() override;

    static QString MandatoryText();
    static QString OptionalText();

    const QString& Url() const { return FUrl; }
    void SetUrl(const QString& value) { FUrl = value; }
    const QString& Filename() const { return FFilename; }
    void SetFilename(const QString& value) { FFilename = value; }
    const QString& CurrentVersion() const { return FCurrentVersion; }
    void SetCurrentVersion(const QString& value);
    const QString& AvailableVersion() const { return FAvailableVersion; }
    void SetAvailableVersion(const QString& value);
    bool MandatoryUpdate() const { return FMandatoryUpdate; }
    void SetMandatoryUpdate(bool value);
    // The running download, or none.
    TDownloadThread* DownloadThread() const { return FDownloadThread; }
    // Why the last download failed ("" when none did).
    const QString& DownloadError() const { return FDownloadError; }

    QLabel* lblCurrentVersionCaption = nullptr;
    QLabel* lblCurrentVersion = nullptr;
    QLabel* lblAvailableVersionCaption = nullptr;
    QLabel* lblAvailableVersion = nullptr;
    QLabel* lblSoftwareUpdateDescription = nullptr;
    QLabel* imgSetupImage = nullptr;
    QLabel* lblDownloadInProgress = nullptr;
    QProgressBar* pgProgressBarDownload = nullptr;
    QPushButton* butOK = nullptr;
    QPushButton* CancelBtn = nullptr;

    void butOKClick();
    void CancelBtnClick();
    // While a download runs, closing in any other way only asks it to stop: the window
    // closes when the thread has ended.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLayout();
    void DownloadProgress(int64_t workCount, int64_t workCountMax);
    void DownloadTerminate();

    QString FUrl;
    QString FFilename;
    QString FCurrentVersion;
    QString FAvailableVersion;
    bool FMandatoryUpdate = false;
    QPointer<TDownloadThread> FDownloadThread;
    QString FDownloadError;
};
