#pragma once
// The window shown while the user signs in: borderless, 650 x 411, white, takes no input,
// centred on the screen. Its picture is drawn at the screen's scale and again whenever the
// window moves to a screen of another density.
#include <QWidget>

class QLabel;
class TImageCollection;
class TZMPVirtualImageList;

class TfrmSplashWin : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplashWin(QWidget* owner = nullptr);

    QLabel* imgSplash = nullptr;
    TImageCollection* imcSplash = nullptr;
    TZMPVirtualImageList* imvSplash = nullptr;

    // The picture takes image 0 of imvSplash at the current scale.
    void UpdateSplashImage();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double FLastScale = 0;
    bool FScreenWatched = false;
};
