/*
 * Builds the borderless sign-in splash window. The SVG picture goes into an image collection, is
 * served through a virtual image list sized in device pixels, and is shown by a label that paints
 * it in full colour although the window is disabled. UpdateSplashImage is the one place the
 * picture is drawn. The constructor calls it once, and later both the screenChanged signal
 * (connected on first show) and the ScreenChangeInternal event call it again, so the picture
 * follows the screen's scale.
 */
#include "app/SplashWin.h"

#include "components/ZMPVirtualImageList.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The program's splash picture: a clock face over a stack of papers on a soft band, the
// program's name and its line.
const char SplashSvg[] = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="650" height="411" viewBox="0 0 650 411">
  <defs>
    <linearGradient id="band" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#1f4e79"/>
      <stop offset="1" stop-color="#2e86c1"/>
    </linearGradient>
  </defs>
  <rect width="650" height="411" fill="#ffffff"/>
  <path d="M0 0 H650 V150 C480 210 230 90 0 170 Z" fill="url(#band)"/>
  <g transform="translate(80 170)">
    <rect x="0" y="30" width="120" height="150" rx="8" fill="#e8eef5" stroke="#1f4e79" stroke-width="4"/>
    <rect x="14" y="16" width="120" height="150" rx="8" fill="#f4f7fb" stroke="#1f4e79" stroke-width="4"/>
    <line x1="34" y1="110" x2="114" y2="110" stroke="#8aa7c4" stroke-width="6" stroke-linecap="round"/>
    <line x1="34" y1="132" x2="100" y2="132" stroke="#8aa7c4" stroke-width="6" stroke-linecap="round"/>
    <circle cx="120" cy="40" r="48" fill="#ffffff" stroke="#e67e22" stroke-width="8"/>
    <line x1="120" y1="40" x2="120" y2="10" stroke="#1f4e79" stroke-width="7" stroke-linecap="round"/>
    <line x1="120" y1="40" x2="142" y2="52" stroke="#1f4e79" stroke-width="7" stroke-linecap="round"/>
    <circle cx="120" cy="40" r="5" fill="#1f4e79"/>
  </g>
  <text x="290" y="270" font-family="Liberation Sans, Arial, sans-serif" font-size="72" font-weight="bold" fill="#1f4e79">Kavoro</text>
  <text x="293" y="310" font-family="Liberation Sans, Arial, sans-serif" font-size="22" fill="#5d6d7e">Temps, mandats et facturation</text>
  <text x="293" y="380" font-family="Liberation Sans, Arial, sans-serif" font-size="16" fill="#95a5a6">Connexion en cours...</text>
</svg>)SVG";

// These are the SVG's own width and height. The window is fixed to them, and the list draws at
// them times the screen scale.
constexpr int kWidth = 650;
constexpr int kHeight = 411;

// The picture keeps its colours although the window takes no input (a disabled label would
// draw it greyed).
class TSplashPicture : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Paints the label's pixmap over the whole widget instead of letting QLabel draw it, because
    // the splash window is disabled and a disabled label draws its pixmap greyed. A null pixmap,
    // as before the first successful draw, leaves the white window background showing.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap p = pixmap();
        if (!p.isNull())
            painter.drawPixmap(rect(), p);
    }
};

} // namespace

TfrmSplashWin::TfrmSplashWin(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplashWin"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Disabling takes all input away from the window; TSplashPicture keeps the picture in colour
    // despite it.
    setEnabled(false);

    // The collection holds the one drawing as image 0, which UpdateSplashImage asks the list for;
    // the list size set here is replaced there by the device-pixel size.
    imcSplash = new TImageCollection(this);
    imcSplash->setObjectName(QStringLiteral("imcSplash"));
    imcSplash->Add(QStringLiteral("splash"), QByteArray(SplashSvg));
    imvSplash = new TZMPVirtualImageList(this);
    imvSplash->setObjectName(QStringLiteral("imvSplash"));
    imvSplash->SetImageCollection(imcSplash);
    imvSplash->SetSize(kWidth, kHeight);

    imgSplash = new TSplashPicture(this);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    imgSplash->setScaledContents(true);
    imgSplash->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(imgSplash);

    // Centres the window on the primary screen's available area; rect() is already 650 x 411 from
    // setFixedSize. Without a primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    UpdateSplashImage();
}

void TfrmSplashWin::UpdateSplashImage()
{
    // The list draws the picture at the screen's pixel size; the label shows it at the
    // window's logical size.
    const double scale = devicePixelRatioF();
    FLastScale = scale;
    // Rounds to the nearest pixel: at scale 1.25 the sizes are 812.5 and 513.75, and adding 0.5
    // then truncating gives 813 x 514.
    imvSplash->SetSize(int(kWidth * scale + 0.5), int(kHeight * scale + 0.5));
    QImage image;
    // When the list cannot give the bitmap, the label keeps its previous picture, while FLastScale
    // already holds the new scale.
    if (!imvSplash->GetBitmapEx(0, &image))
        return;
    // With the ratio set, the pixmap's logical size returns to 650 x 411, so the label shows it
    // sharp at the window's size.
    image.setDevicePixelRatio(scale);
    imgSplash->setPixmap(QPixmap::fromImage(image));
}

void TfrmSplashWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The native window only exists once the widget is shown. The flag limits the connection to
    // one, so repeated shows don't add a redraw per screen change.
    if (QWindow* w = windowHandle(); w && !FScreenWatched) {
        FScreenWatched = true;
        connect(w, &QWindow::screenChanged, this, [this] { UpdateSplashImage(); });
    }
}

bool TfrmSplashWin::event(QEvent* event)
{
    // The base class runs first so devicePixelRatioF already reports the new screen. The picture
    // is redrawn only when the scale differs from the last one drawn; for example, a move between
    // two screens both at 1.0 draws nothing.
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool result = QWidget::event(event);
        if (devicePixelRatioF() != FLastScale)
            UpdateSplashImage();
        return result;
    }
    return QWidget::event(event);
}
