#pragma once
// The program's extended controls: the splitter that remembers where the user put it,
// the grid panel, and thin subclasses of panels, radio groups, images, shapes and timers.
#include "ZMPComponentSettings.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPen>
#include <QBrush>
#include <QSplitter>
#include <QTimer>

class QButtonGroup;
class QGridLayout;

// Which side of the splitter's bar the resized neighbour sits on.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A two-pane splitter whose bar position is part of the window's stored layout.
// The neighbour is the pane on the side of Align (alLeft/alTop: the first pane,
// alRight/alBottom: the last one); Left and Top are the bar's position inside the
// splitter. The stored text is "Left=<n>\r\nTop=<n>\r\n".
class TZMPSplitter : public QSplitter, public IComponentSettings {
    Q_OBJECT
public:
    explicit TZMPSplitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value) { FAlign = value; }
    // Smallest size the neighbour takes when the bar is moved (30 by default).
    int MinSize() const { return FMinSize; }
    void SetMinSize(int value) { FMinSize = value; }
    // The bar's position.
    int Left() const;
    int Top() const;

    void LoadSettings(QIODevice* data) override;
    void SaveSettings(QIODevice* data) override;
    bool GetComponentSettingsEnabled() const override { return FComponentSettingsEnabled; }
    void SetComponentSettingsEnabled(bool value) override { FComponentSettingsEnabled = value; }

    // The visible and enabled pane the bar resizes, or nullptr.
    virtual QWidget* FindControl() const;
    // Moves the bar to (X, Y) by resizing the neighbour (at least MinSize).
    virtual void UpdateToThisSize(int x, int y);

private:
    QSplitterHandle* Bar() const;
    bool FComponentSettingsEnabled = true;
    TAlign FAlign = alLeft;
    int FMinSize = 30;
};

// A panel that lays its controls out on a grid; the layout is redone whenever the
// panel is shown or its font changes.
class TZMPGridPanel : public QFrame {
    Q_OBJECT
public:
    explicit TZMPGridPanel(QWidget* parent = nullptr);
    QGridLayout* Grid() const { return FGrid; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RelayoutCells();
    QGridLayout* FGrid;
};

class TZMPPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

// A group of radio buttons made from a list of captions; ItemIndex is the checked one (-1: none).
class TZMPRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TZMPRadioGroup(QWidget* parent = nullptr);
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::function<void(QObject* sender)> OnClick;

private:
    QStringList FItems;
    QButtonGroup* FButtons;
};

class TZMPImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TZMPShape : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    TShapeType Shape() const { return FShape; }
    void SetShape(TShapeType v) { FShape = v; update(); }
    QPen Pen() const { return FPen; }
    void SetPen(const QPen& v) { FPen = v; update(); }
    QBrush Brush() const { return FBrush; }
    void SetBrush(const QBrush& v) { FBrush = v; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TShapeType FShape = stRectangle;
    QPen FPen{Qt::black};
    QBrush FBrush{Qt::white};
};

class TZMPTimer : public QTimer {
    Q_OBJECT
public:
    using QTimer::QTimer;
};
