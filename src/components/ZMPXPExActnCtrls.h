#pragma once
// Rich menu items of the "ZMP Style" action-bar style: a bold caption with the long
// part of the action's hint word-wrapped below it, section titles on a darkened band
// and gradient highlighting of the selected item.
#include <QColor>
#include <QKeySequence>
#include <QWidget>

class QAction;

// Lighter or darker variants of a colour: the lightness moves by Luminance steps on a
// scale of 0 to 240 (positive lightens, negative darkens).
QColor GetHighLightColor(const QColor& color, int luminance = 19);
QColor GetShadowColor(const QColor& color, int luminance = -50);
// The platform's colour value (0x00BBGGRR) as a colour.
QColor ColorFromValue(uint32_t value);

class TGradientColors {
public:
    TGradientColors();
    QColor FContentGradientStartColor;
    QColor FCaptionGradientEndColor;
    QColor FContentGradientEndColor;
    QColor FCaptionGradientStartColor;
};
// The one set of gradient colours.
TGradientColors& GradientColors();

class TZMPXPExStyleRichContent : public QWidget {
    Q_OBJECT
public:
    explicit TZMPXPExStyleRichContent(QAction* action, QWidget* parent = nullptr);
    QAction* Action() const { return FAction; }

    QString Caption() const;
    bool IsSeparator() const;
    bool IsSectionTitle() const;
    // The caption after "- ", without its accelerator mark.
    QString GetSectionTitle() const;
    // The action has a hint; the content text is its long part.
    bool HasContent() const;
    QString GetContentText() const;

    // Measures, each cached until its text changes (compared without regard to case).
    virtual int GetCaptionHeight();
    virtual int GetContentHeight();
    virtual int GetContentWidth();
    virtual int GetCaptionWidth();

    bool Selected() const { return FSelected; }
    void SetSelected(bool v);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString DisplayCaption() const;
    QFont CaptionFont() const;
    void CalcShortCutBounds();

    QAction* FAction;
    bool FBoundsCalculated = false;
    QKeySequence FShortCut;
    int FShortCutWidth = 0;
    int FShortCutHeight = 0;
    int FCaptionHeight = -1;
    QString FCaptionText;
    int FContentHeight = -1;
    QString FContentText;
    int FLeftMargin = 31;
    int FCaptionWidth = -1;
    bool FSelected = false;
};
