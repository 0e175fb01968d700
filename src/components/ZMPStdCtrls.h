#pragma once
// The program's standard controls. Every window uses these classes rather than the
// bare Qt widgets, so that behaviour can be added to all of them in one place.
#include "platform/core/Exception.h"
#include "platform/core/ZMPCommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

// An index outside a list: "List index out of bounds (%d)".
KV_EXCEPTION_CLASS(EListError, Exception)

class TZMPLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

class TZMPEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

class TZMPButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

class TZMPCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class TZMPRadioButton : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;
};

class TZMPComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

class TZMPScrollBar : public QScrollBar {
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;
};

class TZMPGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
};

// A list box that takes files dropped from the desktop, knows Ctrl+A and Delete
// when asked to, and reads its selected items by their rank among the selected.
class TZMPListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TZMPListBox(QWidget* parent = nullptr);

    bool AcceptFileDrop() const { return FAcceptFileDrop; }
    void SetAcceptFileDrop(bool value);
    bool EnableSpecialKeys() const { return FEnableSpecialKeys; }
    void SetEnableSpecialKeys(bool value) { FEnableSpecialKeys = value; }
    // One call per dropped file, in the order the desktop lists them.
    TOnDropFileEvent OnDropFile;

    // The text of the Index-th selected item (0-based, list order). Raises EListError
    // "List index out of bounds (%d)" outside the selected items.
    QString SelectedItem(int index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool MultiSelect() const;
    bool FAcceptFileDrop = false;
    bool FEnableSpecialKeys = false;
};
