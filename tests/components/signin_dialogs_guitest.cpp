// The sign-in dialog, the password dialog and the update window, offscreen; the password
// service and the installer download answered by a scripted server on 127.0.0.1.
#include "data/connmgr_fake_server.h"

#include "components/ConnectDlg.h"
#include "components/NewPassword.h"
#include "components/SignInUi.h"
#include "components/SoftwareUpdate.h"
#include "components/ZMPUserMsgDialog.h"
#include "data/ConnectionManager.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Collects the texts of the message boxes instead of showing them.
struct BoxRecorder {
    // The hook lives exactly as long as the recorder: installed here, cleared in the destructor,
    // because the lambda captures this.
    BoxRecorder()
    {
        TZMPUserMsgDialog::SetAnswerHook([this](QMessageBox& box, int) {
            texts << box.text();
            return IDOK;
        });
    }
    ~BoxRecorder() { TZMPUserMsgDialog::SetAnswerHook(nullptr); }
    // Texts in the order the boxes were raised.
    QStringList texts;
};

// ---- sign-in dialog ---------------------------------------------------------------------------

TEST(SignInConnectDlg, FieldsCaptionsAndOkOnlyWhenComplete)
{
    TfrmConnectDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Bienvenue..."));
    EXPECT_EQ(dlg.lblCustomerCode->text(), QStringLiteral("Identifiant client"));
    EXPECT_EQ(dlg.lblUsername->text(), QStringLiteral("Utilisateur"));
    EXPECT_EQ(dlg.lblPassword->text(), QStringLiteral("Mot de passe"));
    EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.cbxSaveCredentials->text(), QStringLiteral("Enregistrer le mot de passe"));
    EXPECT_EQ(dlg.cbxAutoConnect->text(), QStringLiteral("Se connecter automatiquement"));
    // Auto-connect stays disabled until save-credentials is ticked, which is unticked on a fresh
    // dialog.
    EXPECT_FALSE(dlg.cbxAutoConnect->isEnabled());
    EXPECT_NE(dlg.findChild<QLabel*>(QStringLiteral("ZMPImageConnection")), nullptr);
    EXPECT_FALSE(dlg.ZMPImageConnection->pixmap().isNull());

    const struct {
        const char *customer, *user, *password;
        bool ok;
    } cases[] = {
        {"", "", "", false}, {"DEMO", "", "", false}, {"DEMO", "anne", "", false},
        {"", "anne", "pw", false}, {"DEMO", "", "pw", false}, {"DEMO", "anne", "pw", true},
    };
    // One dialog serves every case; each case sets all three fields through the setters, so OK's
    // state is recomputed from setters and not only from typing.
    for (const auto& c : cases) {
        dlg.SetCustomerCode(QLatin1String(c.customer));
        dlg.SetUsername(QLatin1String(c.user));
        dlg.SetPassword(QLatin1String(c.password));
        EXPECT_EQ(dlg.butOK->isEnabled(), c.ok) << c.customer << "/" << c.user << "/" << c.password;
        // The default button moves with completeness: OK when every field is filled, Cancel
        // otherwise, so Return cancels an incomplete form.
        EXPECT_EQ(dlg.butOK->isDefault(), c.ok);
        EXPECT_EQ(dlg.butCancel->isDefault(), !c.ok);
    }
}

TEST(SignInConnectDlg, EnterCancelsWhileIncompleteAndAcceptsWhenComplete)
{
    {
        TfrmConnectDlg dlg;
        dlg.SetCustomerCode(QStringLiteral("DEMO"));
        dlg.SetUsername(QStringLiteral("anne"));
        dlg.show();
        // The password is empty, so Cancel is the default and Return rejects and hides the dialog.
        QTest::keyClick(dlg.edtPassword, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        TfrmConnectDlg dlg;
        dlg.SetCustomerCode(QStringLiteral("DEMO"));
        dlg.SetUsername(QStringLiteral("anne"));
        dlg.show();
        // Typing fills the last field, which makes OK the default before Return is pressed.
        QTest::keyClicks(dlg.edtPassword, QStringLiteral("s3cret"));
        QTest::keyClick(dlg.edtPassword, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Password(), QStringLiteral("s3cret"));
    }
}

TEST(SignInConnectDlg, FocusGoesToTheFirstEmptyField)
{
    const struct {
        const char *customer, *user;
        const char* focus;
    } cases[] = {{"", "", "edtCustomerCode"}, {"DEMO", "", "edtUsername"}, {"DEMO", "anne", "edtPassword"}};
    for (const auto& c : cases) {
        TfrmConnectDlg dlg;
        dlg.SetCustomerCode(QLatin1String(c.customer));
        dlg.SetUsername(QLatin1String(c.user));
        dlg.show();
        // Focus is only placed once the dialog is the active window, which the offscreen platform
        // does not do on show.
        QApplication::setActiveWindow(&dlg);
        ASSERT_NE(dlg.focusWidget(), nullptr);
        EXPECT_EQ(dlg.focusWidget()->objectName(), QLatin1String(c.focus));
    }
}

TEST(SignInConnectDlg, SaveBoxGovernsAutomaticBoxExceptInReconnectMode)
{
    TfrmConnectDlg dlg;
    dlg.show();
    // Clicking near the left edge, vertically centred, lands on the check box's indicator and
    // toggles it.
    QTest::mouseClick(dlg.cbxSaveCredentials, Qt::LeftButton, {}, QPoint(4, dlg.cbxSaveCredentials->height() / 2));
    EXPECT_TRUE(dlg.SaveCredentials());
    EXPECT_TRUE(dlg.cbxAutoConnect->isEnabled());
    // Enabling auto-connect leaves it unticked; the user must tick it separately.
    EXPECT_FALSE(dlg.AutoConnect()) << "enabling does not tick";
    QTest::mouseClick(dlg.cbxSaveCredentials, Qt::LeftButton, {}, QPoint(4, dlg.cbxSaveCredentials->height() / 2));
    EXPECT_FALSE(dlg.cbxAutoConnect->isEnabled());

    dlg.SetSaveCredentials(true);
    // Reconnect mode locks the identity fields, their labels and both check boxes; only the
    // password stays editable.
    dlg.SetReconnect(true);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Session expirée, veuillez-vous reconnecter..."));
    for (QWidget* w : {static_cast<QWidget*>(dlg.edtCustomerCode), static_cast<QWidget*>(dlg.edtUsername),
                       static_cast<QWidget*>(dlg.lblCustomerCode), static_cast<QWidget*>(dlg.lblUsername),
                       static_cast<QWidget*>(dlg.cbxSaveCredentials), static_cast<QWidget*>(dlg.cbxAutoConnect)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg.edtPassword->isEnabled());
    dlg.SetSaveCredentials(false);
    dlg.SetSaveCredentials(true);
    // While reconnecting, ticking save-credentials does not re-enable auto-connect, unlike normal
    // mode.
    EXPECT_FALSE(dlg.cbxAutoConnect->isEnabled());

    dlg.SetReconnect(false);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Bienvenue..."));
    EXPECT_TRUE(dlg.edtCustomerCode->isEnabled());
    // Leaving reconnect mode restores the title and re-enables auto-connect, since
    // save-credentials is still ticked.
    EXPECT_TRUE(dlg.cbxAutoConnect->isEnabled());
}

// The dialog as the sign-in opens it: prefilled with the remembered user, entries given back.
TEST(SignInConnectDlg, SignInHookPrefillsAndReturnsEntries)
{
    // Customer and user prefilled, password empty, both flags ticked.
    TConnectDlgData data{QStringLiteral("DEMO"), QStringLiteral("anne"), QString(), true, true};
    // ExecuteConnectDialog runs the dialog modally; the zero-delay timer fires inside its loop,
    // where the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TfrmConnectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->CustomerCode(), QStringLiteral("DEMO"));
        EXPECT_EQ(dlg->Username(), QStringLiteral("anne"));
        EXPECT_TRUE(dlg->SaveCredentials());
        EXPECT_TRUE(dlg->AutoConnect());
        EXPECT_TRUE(dlg->cbxAutoConnect->isEnabled());
        // Customer and user are filled, so focus skips to the password.
        EXPECT_EQ(dlg->focusWidget(), dlg->edtPassword);
        // Typing appends at the cursor, which sits after the prefilled text, giving the "-b"
        // suffix seen in the result.
        QTest::keyClicks(dlg->edtUsername, QStringLiteral("-b"));
        QTest::keyClicks(dlg->edtPassword, QStringLiteral("pw"));
        dlg->butOK->click();
    });
    // Accepting returns true and writes the entries back into data; the false argument is the
    // normal, non-reconnect sign-in.
    ASSERT_TRUE(ExecuteConnectDialog(data, false));
    EXPECT_EQ(data.Username, QStringLiteral("anne-b"));
    EXPECT_EQ(data.Password, QStringLiteral("pw"));

    // Reconnect: only the password comes back.
    TConnectDlgData again{QStringLiteral("DEMO"), QStringLiteral("anne"), QString(), false, false};
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TfrmConnectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->edtUsername->isEnabled());
        // setText bypasses the disabled edit, yet the changed name must not come back: in
        // reconnect mode only the password is returned.
        dlg->edtUsername->setText(QStringLiteral("mallory"));
        dlg->SetPassword(QStringLiteral("new"));
        dlg->butOK->click();
    });
    ASSERT_TRUE(ExecuteConnectDialog(again, true));
    EXPECT_EQ(again.Username, QStringLiteral("anne"));
    EXPECT_EQ(again.Password, QStringLiteral("new"));

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // Closing without OK returns false.
    EXPECT_FALSE(ExecuteConnectDialog(again, true));
}

// ---- password dialog --------------------------------------------------------------------------

class SignInNewPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The status is read at request time, so a test can change changeStatus or resetStatus
        // between calls; /password/change uses the first, any other path the second.
        srv = std::make_unique<FakeServer>([this](const RecordedRequest& r, httplib::Response& res) {
            res.status = r.Path == "/password/change" ? changeStatus : resetStatus;
            res.set_content("{}", "application/json");
        });
        AuthTokenUrl = srv->Url("/connect/token");
        ApiBaseUrl = srv->Url();
        PasswordServiceUrl = srv->Url("/password");
        // Frees the shared connection manager after the endpoints change, and again in TearDown.
        FreeConnectionManager();
        // Answers only the two tenant parameters, with the fixture's values; a Null value is what
        // the defaults test runs with. Any other parameter fails the test.
        SetNewPasswordParameterReader([this](const QString& name, int type) -> Variant {
            if (name == QLatin1String("USER_PASSWORD_MIN_LENGTH") && type == 2)
                return minLength;
            if (name == QLatin1String("ENABLE_USER_PASSWORD_COMPLEXITY") && type == 4)
                return complexity;
            ADD_FAILURE() << "unexpected parameter " << name.toStdString();
            return Variant::Null();
        });
    }
    void TearDown() override
    {
        SetNewPasswordParameterReader(nullptr);
        FreeConnectionManager();
        // Puts the endpoints back so later tests don't talk to the fake server.
        SetProductionEndpoints();
    }
    // The code raised by a closing with OK, 0 when none.
    int CloseCode(TfrmNewPassword& dlg, const char* oldPw, const char* new1, const char* new2)
    {
        // setText fills the fields without typing; only FormCloseQuery is exercised, not the OK
        // button.
        dlg.edtOldPassword->setText(QString::fromUtf8(oldPw));
        dlg.edtNewPassword1->setText(QString::fromUtf8(new1));
        dlg.edtNewPassword2->setText(QString::fromUtf8(new2));
        try {
            // A refused close throws EZMPApplicationError; returning normally means the entry was
            // accepted and sent to the service.
            dlg.FormCloseQuery();
            return 0;
        } catch (const EZMPApplicationError& e) {
            EXPECT_EQ(e.ZMPClassName(), QStringLiteral("TfrmNewPassword"));
            EXPECT_EQ(e.ZMPMethodName(), QStringLiteral("FormCloseQuery"));
            // Kept for checks on the error's argument, such as the minimum length for 500008.
            lastArg = e.ZMPArg1();
            return e.ZMPErrorCode();
        }
    }
    std::unique_ptr<FakeServer> srv;
    int changeStatus = 200, resetStatus = 200;
    Variant minLength = Variant::Null(), complexity = Variant::Null();
    Variant lastArg;
};

TEST_F(SignInNewPassword, LayoutAndTenantDefaults)
{
    // QPointer turns null once the dialog deletes itself, letting the test see that it freed
    // itself.
    QPointer<TfrmNewPassword> dlg = new TfrmNewPassword;
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Modifier le mot de passe"));
    // With both parameters Null the dialog falls back to a minimum of 6 and complexity on.
    EXPECT_EQ(dlg->UserPasswordMinLenght(), 6);
    EXPECT_TRUE(dlg->EnableUserPasswordComplexity());
    EXPECT_TRUE(dlg->OldPasswordRequired());
    dlg->SetUsername(QStringLiteral("anne"));
    EXPECT_EQ(dlg->pnlCurrentUsernameTitle->text(), QStringLiteral("Nom d'utilisateur : anne"));
    dlg->SetSUMode(true);
    // In SU mode a fixed "Super user" label replaces the username.
    EXPECT_EQ(dlg->pnlCurrentUsernameTitle->text(), QStringLiteral("Nom d'utilisateur : Super user"));
    dlg->SetOldPasswordRequired(false);
    EXPECT_FALSE(dlg->edtOldPassword->isEnabled());
    EXPECT_FALSE(dlg->lblOldPassword->isEnabled());
    for (QLineEdit* e : {dlg->edtOldPassword, dlg->edtNewPassword1, dlg->edtNewPassword2})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    dlg->close();
    // Closing only schedules the deletion; delivering DeferredDelete events runs it now.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull()) << "the window frees itself when closed";
}

TEST_F(SignInNewPassword, ChecksInOrderWithComplexity)
{
    minLength = 8;
    complexity = true;
    auto* dlg = new TfrmNewPassword;
    // The order of the checks shows in the first two rows: a mismatch gives 500007 even though the
    // entry would pass otherwise, and reusing the old password gives 500011 before length or
    // complexity is looked at. Every 500008 row differs from the passing "Abcdefg12" in one trait:
    // too short, no unaccented capital, all capitals, or no digit.
    const struct {
        const char *oldPw, *new1, *new2;
        int code;
    } cases[] = {
        {"Old12345", "Abcdefg1", "Abcdefg2", 500007},
        {"Abcdefg1", "Abcdefg1", "Abcdefg1", 500011},
        {"Old12345", "Abcdef1", "Abcdef1", 500008},   // seven characters
        {"Old12345", "abcdefg12", "abcdefg12", 500008}, // no capital
        {"Old12345", "Ébcdefg12", "Ébcdefg12", 500008}, // an accented capital does not count
        {"Old12345", "ABCDEFG12", "ABCDEFG12", 500008},
        {"Old12345", "Abcdefgh", "Abcdefgh", 500008},
        {"Old12345", "Abcdefg12", "Abcdefg12", 0},
    };
    // One dialog serves all cases; only the last case reaches the service.
    for (const auto& c : cases)
        EXPECT_EQ(CloseCode(*dlg, c.oldPw, c.new1, c.new2), c.code) << c.new1;
    // Repeats the seven-character entry to read its argument: the tenant's minimum, 8.
    CloseCode(*dlg, "Old12345", "Abcdef1", "Abcdef1");
    EXPECT_EQ(lastArg, Variant(8));
    // Only the passing entry reached the service.
    const auto reqs = srv->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Path, "/password/change");
    // The change request carries the old and new passwords as JSON.
    EXPECT_EQ(reqs[0].Body, "{\"oldPassword\":\"Old12345\",\"newPassword\":\"Abcdefg12\"}");
    delete dlg;
}

TEST_F(SignInNewPassword, WithoutComplexityAnythingGoesToTheService)
{
    complexity = false;
    auto* dlg = new TfrmNewPassword;
    // With complexity off even an empty new password is sent, and the service's 200 accepts it.
    EXPECT_EQ(CloseCode(*dlg, "old", "", ""), 0);
    ASSERT_EQ(srv->Requests().size(), 1u);
    EXPECT_EQ(srv->Requests()[0].Body, "{\"oldPassword\":\"old\",\"newPassword\":\"\"}");

    changeStatus = 400;
    // A 400 from the change service becomes 500006.
    EXPECT_EQ(CloseCode(*dlg, "wrong", "x", "x"), 500006);

    dlg->SetOldPasswordRequired(false);
    dlg->SetUsername(QStringLiteral("jean"));
    resetStatus = 400;
    // Without an old password the reset endpoint is used, with the username; a 400 there becomes
    // 500004 carrying that username.
    EXPECT_EQ(CloseCode(*dlg, "", "Neu1", "Neu1"), 500004);
    EXPECT_EQ(lastArg, Variant(QStringLiteral("jean")));
    EXPECT_EQ(srv->Requests().back().Path, "/password/reset");
    EXPECT_EQ(srv->Requests().back().Body, "{\"username\":\"jean\",\"newPassword\":\"Neu1\"}");
    resetStatus = 200;
    EXPECT_EQ(CloseCode(*dlg, "", "Neu1", "Neu1"), 0);
    delete dlg;
}

TEST_F(SignInNewPassword, RefusedOkKeepsTheDialogOpenAndCancelSendsNothing)
{
    // The refused OK raises a box; the recorder answers it so the test doesn't block.
    BoxRecorder boxes;
    QPointer<TfrmNewPassword> dlg = new TfrmNewPassword;
    dlg->show();
    dlg->edtOldPassword->setText(QStringLiteral("Old12345"));
    dlg->edtNewPassword1->setText(QStringLiteral("Abcdefg1"));
    dlg->edtNewPassword2->setText(QStringLiteral("Different1"));
    // The mismatch makes the close query throw; the error is shown as a box and the dialog stays
    // open with its entries intact.
    dlg->butOK->click();
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->edtNewPassword1->text(), QStringLiteral("Abcdefg1"));
    ASSERT_EQ(boxes.texts.size(), 1);
    // The code of the refusal appears in the box text.
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("500007"))) << boxes.texts[0].toStdString();

    dlg->butCancel->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // Neither the refused OK nor Cancel sent anything to the service.
    EXPECT_TRUE(srv->Requests().empty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cancel also makes the dialog free itself.
    EXPECT_TRUE(dlg.isNull());
}

// ---- update window ---------------------------------------------------------------------------

class SignInSoftwareUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("KavoroCloudSetup.exe"));
        // Only /setup.exe gets the payload; every other path gets a 404 HTML page, so a failed
        // download can be told from a good one.
        srv = std::make_unique<FakeServer>([this](const RecordedRequest& r, httplib::Response& res) {
            if (r.Path == "/setup.exe") {
                res.status = 200;
                res.set_content(payload, "application/octet-stream");
            } else {
                res.status = 404;
                res.set_content("<html>not here</html>", "text/html");
            }
        });
    }
    bool WaitClosed(TfrmSoftwareUpdate& dlg)
    {
        // Processes events for up to 60 s until the window hides, which happens when the download
        // ends either way.
        return QTest::qWaitFor([&] { return !dlg.isVisible(); }, 60000);
    }
    QTemporaryDir dir;
    QString target;
    // Three MiB, enough for several progress updates; with the bar counting KiB its maximum is 3 *
    // 1024 * 1024 / 1024 = 3072.
    std::string payload = std::string(3 * 1024 * 1024, 'x');
    std::unique_ptr<FakeServer> srv;
};

TEST_F(SignInSoftwareUpdate, ShowsVersionsAndTheMandatoryText)
{
    TfrmSoftwareUpdate dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Mise à jour Kavoro"));
    EXPECT_EQ(dlg.lblCurrentVersion->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.lblAvailableVersion->text(), QStringLiteral("-"));
    // Until set, both versions show "-" and the optional-update text.
    EXPECT_EQ(dlg.lblSoftwareUpdateDescription->text(), TfrmSoftwareUpdate::OptionalText());
    EXPECT_TRUE(TfrmSoftwareUpdate::OptionalText().endsWith(QStringLiteral("en cliquant sur \"Annuler\"")));
    dlg.SetCurrentVersion(QStringLiteral("1.0.0.0-27"));
    dlg.SetAvailableVersion(QStringLiteral("24.4.3.0-28"));
    dlg.SetMandatoryUpdate(true);
    EXPECT_EQ(dlg.lblCurrentVersion->text(), QStringLiteral("1.0.0.0-27"));
    EXPECT_EQ(dlg.lblAvailableVersion->text(), QStringLiteral("24.4.3.0-28"));
    EXPECT_EQ(dlg.lblSoftwareUpdateDescription->text(), TfrmSoftwareUpdate::MandatoryText());
    EXPECT_TRUE(dlg.butOK->isDefault());
    EXPECT_EQ(dlg.butOK->text(), QStringLiteral("&Installer"));
    EXPECT_EQ(dlg.CancelBtn->text(), QStringLiteral("&Annuler"));

    dlg.show();
    // Escape rejects even when the update is mandatory.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SignInSoftwareUpdate, InstallDownloadsTheWholeFileAndClosesWithOk)
{
    TfrmSoftwareUpdate dlg;
    dlg.SetUrl(srv->Url("/setup.exe"));
    dlg.SetFilename(target);
    dlg.show();
    int maxSeen = 0;
    // The bar's maximum is only set once the download reports a size, so the largest maximum seen
    // while the value changes is recorded.
    QObject::connect(dlg.pgProgressBarDownload, &QProgressBar::valueChanged,
                     [&](int) { maxSeen = std::max(maxSeen, dlg.pgProgressBarDownload->maximum()); });
    dlg.butOK->click();
    // Right after the click the download runs on a thread: OK is disabled, and the progress bar
    // and its label are visible while the window stays open.
    EXPECT_FALSE(dlg.butOK->isEnabled());
    EXPECT_TRUE(dlg.pgProgressBarDownload->isVisible());
    EXPECT_TRUE(dlg.lblDownloadInProgress->isVisible());
    ASSERT_TRUE(WaitClosed(dlg));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(QFileInfo(target).size(), qint64(payload.size()));
    // The bar counts kilobytes: 3072 for the payload.
    EXPECT_EQ(maxSeen, int(payload.size() / 1024));
    // The progress widgets are hidden again once the download ends.
    EXPECT_FALSE(dlg.pgProgressBarDownload->isVisible());
}

TEST_F(SignInSoftwareUpdate, CancelDuringDownloadDeletesThePartialFile)
{
    TfrmSoftwareUpdate dlg;
    dlg.SetUrl(srv->Url("/setup.exe"));
    dlg.SetFilename(target);
    dlg.SetMandatoryUpdate(true);
    dlg.show();
    dlg.butOK->click();
    // Closing by the title bar while downloading only asks the thread to stop.
    dlg.close();
    // Either the window is still up, because close only asked the thread to stop, or the thread is
    // already gone.
    EXPECT_TRUE(dlg.isVisible() || dlg.DownloadThread() == nullptr);
    ASSERT_TRUE(WaitClosed(dlg));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The partly written installer is deleted on cancel.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SignInSoftwareUpdate, WindowDestroyedDuringDownloadLeavesNothingBehind)
{
    auto* dlg = new TfrmSoftwareUpdate;
    dlg->SetUrl(srv->Url("/setup.exe"));
    dlg->SetFilename(target);
    dlg->show();
    dlg->butOK->click();
    // QPointer on the thread turns null when it deletes itself, which is what this test waits for.
    QPointer<TDownloadThread> thread = dlg->DownloadThread();
    ASSERT_FALSE(thread.isNull());
    // Deleting the window mid-download must not wait for or leak the thread; it finishes on its
    // own.
    delete dlg;
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 60000)) << "the thread frees itself";
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SignInSoftwareUpdate, FailedDownloadIsReportedAndNothingIsKept)
{
    BoxRecorder boxes;
    // An older file at the target checks that a failed download also removes what was there
    // before.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older installer");
    old.close();
    TfrmSoftwareUpdate dlg;
    dlg.SetUrl(srv->Url("/missing.exe"));
    dlg.SetFilename(target);
    dlg.show();
    dlg.butOK->click();
    ASSERT_TRUE(WaitClosed(dlg));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(target)) << "an error page must not become the installer";
    ASSERT_EQ(boxes.texts.size(), 1);
    // The single error box names the HTTP status.
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("404"))) << boxes.texts[0].toStdString();
}

TEST_F(SignInSoftwareUpdate, EmptyUrlClosesWithOkAtOnce)
{
    TfrmSoftwareUpdate dlg;
    dlg.SetFilename(target);
    dlg.show();
    dlg.butOK->click();
    // With no URL, OK accepts at once and no request is made.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(srv->Requests().empty());
}

} // namespace
