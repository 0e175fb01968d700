/*
 * Builds the modal sign-in dialog: a banner drawn from an SVG, fields for customer code, user name
 * and password, two check boxes, and OK/Cancel. Every text change calls EditChange, which enables
 * OK and makes it the default button only when all three fields are filled. SetReconnect switches
 * to a re-login mode that keeps only the password editable and changes the title. cbxAutoConnect
 * is enabled only when credentials are saved and the dialog is not in that mode. UpdateSplashImage
 * redraws the banner at the current screen's scale; it runs at construction, on screen-change
 * events and on the window's screenChanged signal.
 */
#include "components/ConnectDlg.h"

#include "components/ZMPVirtualImageList.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// The banner at the top of the dialog.
const char ConnectionSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='360' height='90' viewBox='0 0 360 90'>"
    "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'>"
    "<stop offset='0' stop-color='#1f4e79'/><stop offset='1' stop-color='#2e86c1'/></linearGradient></defs>"
    "<rect width='360' height='90' fill='url(#g)'/>"
    "<circle cx='48' cy='45' r='24' fill='none' stroke='#ffffff' stroke-width='5'/>"
    "<path d='M40 45 l6 6 l12 -14' fill='none' stroke='#ffffff' stroke-width='5'/>"
    "<text x='90' y='56' font-family='Liberation Sans, Arial' font-size='32' fill='#ffffff'>Kavoro</text>"
    "</svg>";
} // namespace

TfrmConnectDlg::TfrmConnectDlg(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmConnectDlg"));
    CreateLayout();
    // Read after CreateLayout, so the remembered caption is the welcome title that
    // SetReconnect(false) restores.
    FOriginalCaption = windowTitle();
    UpdateSplashImage();
    // All fields start empty, so this call leaves OK disabled and Cancel as the default button.
    EditChange();
}

void TfrmConnectDlg::CreateLayout()
{
    setWindowTitle(QStringLiteral("Bienvenue..."));
    setModal(true);

    imcConnectionSplash = new TImageCollection(this);
    imcConnectionSplash->setObjectName(QStringLiteral("imcConnectionSplash"));
    imcConnectionSplash->Add(QStringLiteral("Connection"), QByteArray(ConnectionSvg));
    imvConnectionSplash = new TZMPVirtualImageList(this);
    imvConnectionSplash->setObjectName(QStringLiteral("imvConnectionSplash"));
    imvConnectionSplash->SetImageCollection(imcConnectionSplash);
    // This is the banner's logical size; UpdateSplashImage multiplies it by the scale, and the
    // label's fixed height of 90 matches it.
    imvConnectionSplash->SetSize(360, 90);

    ZMPImageConnection = new QLabel(this);
    ZMPImageConnection->setObjectName(QStringLiteral("ZMPImageConnection"));
    ZMPImageConnection->setScaledContents(true);
    ZMPImageConnection->setFixedHeight(90);

    auto label = [this](const char* name, const QString& text, QLineEdit* buddy) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };
    // Each edit reports every text change to EditChange, so OK's state follows both typing and the
    // programmatic setters.
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        connect(e, &QLineEdit::textChanged, this, [this] { EditChange(); });
        return e;
    };
    edtCustomerCode = edit("edtCustomerCode");
    edtUsername = edit("edtUsername");
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    lblCustomerCode = label("lblCustomerCode", QStringLiteral("Identifiant client"), edtCustomerCode);
    lblUsername = label("lblUsername", QStringLiteral("Utilisateur"), edtUsername);
    lblPassword = label("lblPassword", QStringLiteral("Mot de passe"), edtPassword);

    cbxSaveCredentials = new QCheckBox(QStringLiteral("Enregistrer le mot de passe"), this);
    cbxSaveCredentials->setObjectName(QStringLiteral("cbxSaveCredentials"));
    connect(cbxSaveCredentials, &QCheckBox::clicked, this, [this] { cbxSaveCredentialsClick(); });
    cbxAutoConnect = new QCheckBox(QStringLiteral("Se connecter automatiquement"), this);
    cbxAutoConnect->setObjectName(QStringLiteral("cbxAutoConnect"));
    // Stays disabled until a click on the save-credentials box or a call to SetSaveCredentials
    // enables it through cbxSaveCredentialsClick.
    cbxAutoConnect->setEnabled(false);

    butOK = new QPushButton(QStringLiteral("&OK"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setEnabled(false);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    butCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(lblCustomerCode, 0, 0);
    grid->addWidget(edtCustomerCode, 0, 1);
    grid->addWidget(lblUsername, 1, 0);
    grid->addWidget(edtUsername, 1, 1);
    grid->addWidget(lblPassword, 2, 0);
    grid->addWidget(edtPassword, 2, 1);
    grid->addWidget(cbxSaveCredentials, 3, 1);
    grid->addWidget(cbxAutoConnect, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 8);
    main->addWidget(ZMPImageConnection);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    body->addLayout(grid);
    body->addLayout(buttons);
    main->addLayout(body);
    setFixedWidth(360);
}

QString TfrmConnectDlg::CustomerCode() const { return edtCustomerCode->text(); }
void TfrmConnectDlg::SetCustomerCode(const QString& value)
{
    // setText is called only on a real change, so an equal value leaves the field and its cursor
    // untouched and causes no EditChange call.
    if (edtCustomerCode->text() != value)
        edtCustomerCode->setText(value);
}
QString TfrmConnectDlg::Username() const { return edtUsername->text(); }
void TfrmConnectDlg::SetUsername(const QString& value)
{
    if (edtUsername->text() != value)
        edtUsername->setText(value);
}
QString TfrmConnectDlg::Password() const { return edtPassword->text(); }
void TfrmConnectDlg::SetPassword(const QString& value)
{
    if (edtPassword->text() != value)
        edtPassword->setText(value);
}
bool TfrmConnectDlg::AutoConnect() const { return cbxAutoConnect->isChecked(); }
void TfrmConnectDlg::SetAutoConnect(bool value)
{
    if (cbxAutoConnect->isChecked() != value)
        cbxAutoConnect->setChecked(value);
}
bool TfrmConnectDlg::SaveCredentials() const { return cbxSaveCredentials->isChecked(); }
void TfrmConnectDlg::SetSaveCredentials(bool value)
{
    if (cbxSaveCredentials->isChecked() != value) {
        // setChecked does not emit clicked, so the handler is called by hand to keep
        // cbxAutoConnect in step.
        cbxSaveCredentials->setChecked(value);
        // A change of the box by the program acts as a click on it.
        cbxSaveCredentialsClick();
    }
}

void TfrmConnectDlg::SetReconnect(bool value)
{
    // Returning early on an unchanged value keeps the title and the enabled states from being
    // reset needlessly.
    if (value == FReconnect)
        return;
    FReconnect = value;
    setWindowTitle(value ? QStringLiteral("Session expirée, veuillez-vous reconnecter...") : FOriginalCaption);
    // The password field stays enabled, so in reconnect mode the user only retypes it, and
    // FormShow focuses it because the other fields are disabled.
    for (QWidget* w : {static_cast<QWidget*>(lblCustomerCode), static_cast<QWidget*>(edtCustomerCode),
                       static_cast<QWidget*>(lblUsername), static_cast<QWidget*>(edtUsername),
                       static_cast<QWidget*>(cbxSaveCredentials)})
        w->setEnabled(!value);
    // For example, SetReconnect(false) re-enables cbxAutoConnect when saving is checked; with
    // saving unchecked it stays disabled.
    cbxAutoConnect->setEnabled(!value && cbxSaveCredentials->isChecked());
}

void TfrmConnectDlg::cbxSaveCredentialsClick()
{
    // Applies the same rule as SetReconnect, so both paths agree on when automatic connection may
    // be chosen.
    cbxAutoConnect->setEnabled(!FReconnect && cbxSaveCredentials->isChecked());
}

void TfrmConnectDlg::EditChange()
{
    // Only emptiness is checked, so a field holding a single space counts as filled.
    const bool complete = !edtCustomerCode->text().isEmpty() && !edtUsername->text().isEmpty() &&
                          !edtPassword->text().isEmpty();
    butOK->setEnabled(complete);
    // Enter presses OK while it can be pressed, otherwise Cancel.
    butOK->setDefault(complete);
    butOK->setAutoDefault(complete);
    butCancel->setDefault(!complete);
    butCancel->setAutoDefault(!complete);
}

void TfrmConnectDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    // Follow the window's screen once per native window (a dialog shown again keeps it).
    QWindow* w = windowHandle();
    // Comparing pointers rather than using a flag means a recreated native window gets its own
    // connection too.
    if (w && w != FWatchedWindow) {
        FWatchedWindow = w;
        connect(w, &QWindow::screenChanged, this, [this](QScreen*) { UpdateSplashImage(); });
    }
}

void TfrmConnectDlg::FormShow()
{
    // Focus goes to the first enabled empty field. With a customer code and user name already
    // filled, the password gets focus, and in reconnect mode the password always does.
    if (edtCustomerCode->isEnabled() && edtCustomerCode->text().isEmpty())
        edtCustomerCode->setFocus();
    else if (edtUsername->isEnabled() && edtUsername->text().isEmpty())
        edtUsername->setFocus();
    else
        edtPassword->setFocus();
}

bool TfrmConnectDlg::event(QEvent* event)
{
    // Redraws on every screen-change event, before the base class handles it, in addition to the
    // screenChanged signal connected in showEvent.
    if (event->type() == QEvent::ScreenChangeInternal)
        UpdateSplashImage();
    return QDialog::event(event);
}

void TfrmConnectDlg::UpdateSplashImage()
{
    // Image 0 of the list, drawn again at the label's size on the current screen's scale.
    const qreal ratio = devicePixelRatioF();
    // For example, at ratio 1.5 the 360 x 90 list size gives a 540 x 135 image.
    const QSize size(qRound(imvConnectionSplash->Width() * ratio), qRound(imvConnectionSplash->Height() * ratio));
    // The image comes straight from the collection at that size; the list supplies only its width
    // and height.
    QPixmap pm = QPixmap::fromImage(imcConnectionSplash->Image(0, size));
    // Setting the ratio keeps the pixmap's logical size at 360 x 90, so the scaled label shows it
    // sharp.
    pm.setDevicePixelRatio(ratio);
    ZMPImageConnection->setPixmap(pm);
}
