/*
 * Implements a list box that can take files dropped from the desktop, select all with Ctrl+A and
 * delete selected rows with Delete when multi-select is on, and return a selected item by its
 * rank.
 */
#include "ZMPStdCtrls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

TZMPListBox::TZMPListBox(QWidget* parent) : QListWidget(parent) {}

void TZMPListBox::SetAcceptFileDrop(bool value)
{
    FAcceptFileDrop = value;
    setAcceptDrops(value);
    viewport()->setAcceptDrops(value);
    // Drag events arrive at the viewport, so both it and the widget must accept drops.
    setDragDropMode(value ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
}

QString TZMPListBox::SelectedItem(int index) const
{
    // The index counts only selected rows, in row order: with rows 0, 2 and 3 selected, index 1
    // returns row 2's text.
    int rank = -1;
    if (index >= 0) {
        for (int i = 0; i < count(); ++i) {
            QListWidgetItem* it = item(i);
            if (it->isSelected() && ++rank == index)
                return it->text();
        }
    }
    // A negative index or one beyond the selected count raises EListError.
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

bool TZMPListBox::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::MultiSelection
        || selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TZMPListBox::keyPressEvent(QKeyEvent* event)
{
    QListWidget::keyPressEvent(event);
    if (!FEnableSpecialKeys || !MultiSelect())
        return;
    // The keypad flag is masked off so the keypad's Delete key works too.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_A && mods == Qt::ControlModifier) {
        selectAll();
        event->accept();
    } else if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
        setUpdatesEnabled(false);
        // Deleting from the last row up keeps the indices of rows not yet visited unchanged.
        for (int i = count() - 1; i >= 0; --i)
            if (item(i)->isSelected())
                delete takeItem(i);
        setUpdatesEnabled(true);
        event->accept();
    }
}

void TZMPListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (FAcceptFileDrop && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void TZMPListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (FAcceptFileDrop && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

void TZMPListBox::dropEvent(QDropEvent* event)
{
    if (!FAcceptFileDrop || !event->mimeData()->hasUrls()) {
        QListWidget::dropEvent(event);
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Only local files reach OnDropFile, one call per file; other addresses are skipped.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        if (OnDropFile)
            OnDropFile(this, url.toLocalFile());
    }
}
