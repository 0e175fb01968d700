/*
 * Implements the update window, which downloads the installer in a TDownloadThread and closes with
 * the result. butOKClick starts the thread; its progress callback feeds the bar, and its finished
 * signal runs DownloadTerminate, which removes a file that is incomplete and accepts only after a
 * finished, uncancelled download. While FDownloadThread is set, each way of closing (Cancel,
 * reject, the close box) only asks the thread to stop. FDownloadThread is a QPointer, so it reads
 * null once the self-freeing thread object has been deleted.
 */
#include "components/SoftwareUpdate.h"

#include "components/ZMPUserMsgDialog.h"
#include "data/ProgramUpdate.h"

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
// Rendered by CreateLayout into the 64 by 64 pixmap of imgSetupImage.
const char SetupSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>"
    "<rect x='8' y='30' width='48' height='26' rx='4' fill='#2e86c1'/>"
    "<path d='M32 6 v30 M20 24 l12 12 l12 -12' fill='none' stroke='#1f4e79' stroke-width='6'/>"
    "</svg>";
}

QString TfrmSoftwareUpdate::MandatoryText()
{
    return QStringLiteral("Une nouvelle version du logiciel Kavoro est disponible. Cette mise à jour est obligatoire. "
                          "Vous devez l'installer maintenant en cliquant sur \"Installer\" ou quitter en cliquant sur \"Annuler\"");
}

QString TfrmSoftwareUpdate::OptionalText()
{
    return QStringLiteral("Une nouvelle version du logiciel Kavoro est disponible. Vous pouvez l'installer maintenant en "
                          "cliquant sur \"Installer\" ou le faire au prochain démarrage en cliquant sur \"Annuler\"");
}

TfrmSoftwareUpdate::TfrmSoftwareUpdate(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSoftwareUpdate"));
    CreateLayout();
    // Placeholders until the setters run; setting an empty version keeps "-", because the empty
    // value equals the empty field and the setter returns early.
    lblCurrentVersion->setText(QStringLiteral("-"));
    lblAvailableVersion->setText(QStringLiteral("-"));
}

TfrmSoftwareUpdate::~TfrmSoftwareUpdate()
{
    // A window destroyed during a download (its owner went away) stops the thread and cuts
    // it off: its remaining notifications find nobody, and it frees itself when it ends.
    // (Waiting for it here could deadlock: it may be waiting for this very thread.)
    if (FDownloadThread) {
        // Disconnecting first keeps finished from calling DownloadTerminate on a destroyed window;
        // clearing OnProgress drops the callback that captures this.
        FDownloadThread->disconnect(this);
        FDownloadThread->OnProgress = nullptr;
        FDownloadThread->SetCancel(true);
    }
}

void TfrmSoftwareUpdate::CreateLayout()
{
    setWindowTitle(QStringLiteral("Mise à jour Kavoro"));
    setModal(true);
    resize(440, 151);

    lblCurrentVersionCaption = new QLabel(QStringLiteral("Votre version actuelle"), this);
    lblCurrentVersion = new QLabel(this);
    lblCurrentVersion->setObjectName(QStringLiteral("lblCurrentVersion"));
    lblAvailableVersionCaption = new QLabel(QStringLiteral("Nouvelle version disponible"), this);
    lblAvailableVersion = new QLabel(this);
    lblAvailableVersion->setObjectName(QStringLiteral("lblAvailableVersion"));
    // Starts with the optional text; SetMandatoryUpdate(true) replaces it, while
    // SetMandatoryUpdate(false) leaves the current text as it is.
    lblSoftwareUpdateDescription = new QLabel(OptionalText(), this);
    lblSoftwareUpdateDescription->setObjectName(QStringLiteral("lblSoftwareUpdateDescription"));
    lblSoftwareUpdateDescription->setWordWrap(true);

    imgSetupImage = new QLabel(this);
    imgSetupImage->setObjectName(QStringLiteral("imgSetupImage"));
    {
        // The transparent fill keeps only the drawing visible; the painter is ended before the
        // pixmap is handed to the label.
        QPixmap pm(64, 64);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QSvgRenderer(QByteArray(SetupSvg)).render(&p);
        p.end();
        imgSetupImage->setPixmap(pm);
    }

    lblDownloadInProgress = new QLabel(QStringLiteral("Téléchargement en cours..."), this);
    lblDownloadInProgress->setObjectName(QStringLiteral("lblDownloadInProgress"));
    lblDownloadInProgress->setVisible(false);
    pgProgressBarDownload = new QProgressBar(this);
    pgProgressBarDownload->setObjectName(QStringLiteral("pgProgressBarDownload"));
    pgProgressBarDownload->setVisible(false);
    pgProgressBarDownload->setTextVisible(false);

    butOK = new QPushButton(QStringLiteral("&Installer"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setToolTip(QStringLiteral("Installer la mise à jour maintenant"));
    butOK->setDefault(true);
    connect(butOK, &QPushButton::clicked, this, [this] { butOKClick(); });
    CancelBtn = new QPushButton(QStringLiteral("&Annuler"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setToolTip(QStringLiteral("Ne pas installer la mise à jour maintenant"));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    auto* versions = new QGridLayout;
    versions->addWidget(lblCurrentVersionCaption, 0, 0);
    versions->addWidget(lblCurrentVersion, 0, 1);
    versions->addWidget(lblAvailableVersionCaption, 1, 0);
    versions->addWidget(lblAvailableVersion, 1, 1);
    versions->addWidget(lblSoftwareUpdateDescription, 2, 0, 1, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(imgSetupImage, 0, Qt::AlignTop);
    top->addLayout(versions, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDownloadInProgress);
    bottom->addWidget(pgProgressBarDownload, 1);
    bottom->addStretch();
    bottom->addWidget(butOK);
    bottom->addWidget(CancelBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(bottom);
}

void TfrmSoftwareUpdate::SetCurrentVersion(const QString& value)
{
    if (value == FCurrentVersion)
        return;
    FCurrentVersion = value;
    lblCurrentVersion->setText(value);
}

void TfrmSoftwareUpdate::SetAvailableVersion(const QString& value)
{
    if (value == FAvailableVersion)
        return;
    FAvailableVersion = value;
    lblAvailableVersion->setText(value);
}

void TfrmSoftwareUpdate::SetMandatoryUpdate(bool value)
{
    FMandatoryUpdate = value;
    if (value)
        lblSoftwareUpdateDescription->setText(MandatoryText());
}

void TfrmSoftwareUpdate::butOKClick()
{
    // With no URL or file name there is nothing to download, so OK accepts at once.
    if (FUrl.isEmpty() || FFilename.isEmpty()) {
        done(QDialog::Accepted);
        return;
    }
    // A click while a download is running starts nothing else.
    if (FDownloadThread)
        return;
    // OK stays disabled from here on, because the window closes once the download ends.
    butOK->setEnabled(false);
    butOK->setDefault(false);
    pgProgressBarDownload->setValue(0);
    pgProgressBarDownload->setVisible(true);
    lblDownloadInProgress->setVisible(true);
    FDownloadError.clear();
    auto* thread = new TDownloadThread(FUrl, FFilename);
    // Progress reaches the window through this callback; finished is connected with this as
    // context, so DownloadTerminate runs in the window's own thread.
    thread->OnProgress = [this](QObject*, int64_t workCount, int64_t workCountMax) { DownloadProgress(workCount, workCountMax); };
    connect(thread, &QThread::finished, this, [this] { DownloadTerminate(); });
    // The thread deletes itself once it ends, and the QPointer FDownloadThread then reads null.
    thread->SetFreeOnTerminate(true);
    FDownloadThread = thread;
    thread->start();
}

// Taking the larger of the two values keeps the position within the maximum; for example, with an
// unknown total of 0 and 3,145,728 bytes read, the bar shows 3072 of 3072.
void TfrmSoftwareUpdate::DownloadProgress(int64_t workCount, int64_t workCountMax)
{
    // The bar counts in kilobytes, so that installers above 2 GB still fit its range.
    pgProgressBarDownload->setMaximum(int(std::max<int64_t>(workCountMax, workCount) / 1024));
    pgProgressBarDownload->setValue(int(workCount / 1024));
}

void TfrmSoftwareUpdate::DownloadTerminate()
{
    TDownloadThread* thread = FDownloadThread;
    // Cleared before anything else, so closeEvent and CancelBtnClick no longer treat a download as
    // running.
    FDownloadThread = nullptr;
    pgProgressBarDownload->reset();
    pgProgressBarDownload->setVisible(false);
    lblDownloadInProgress->setVisible(false);
    // Without a thread object there is no result to read, so the window is not closed here.
    if (!thread)
        return;
    const bool cancelled = thread->Cancel();
    const bool succeeded = thread->Succeeded();
    FDownloadError = thread->ErrorMessage();
    // A cancelled or failed download removes the file and closes the window with Rejected; only a
    // failure, not a cancel, is reported to the user.
    if (cancelled || !succeeded) {
        // Nothing incomplete is left behind, and only a complete file is ever started.
        QFile::remove(thread->Filename());
        if (!cancelled)
            TZMPUserMsgDialog::MessageError(
                QStringLiteral("Le téléchargement de la mise à jour a échoué.\r%1").arg(FDownloadError));
        QDialog::done(QDialog::Rejected);
        return;
    }
    QDialog::done(QDialog::Accepted);
}

void TfrmSoftwareUpdate::CancelBtnClick()
{
    // During a download, Cancel only sets the stop flag; the window closes later, through
    // DownloadTerminate.
    if (FDownloadThread) {
        FDownloadThread->SetCancel(true);
        return;
    }
    QDialog::done(QDialog::Rejected);
}

// Escape also comes through here, so it cannot close the window in the middle of a download.
void TfrmSoftwareUpdate::reject() { CancelBtnClick(); }

void TfrmSoftwareUpdate::closeEvent(QCloseEvent* event)
{
    if (FDownloadThread) {
        FDownloadThread->SetCancel(true);
        // The window stays open until the thread ends; CloseAllForms in SignInUi then hides a
        // window that refuses to close.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
