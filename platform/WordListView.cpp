#include "platform/WordListView.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace platform {

WordListView::WordListView(QWidget* parent) : QTableView(parent) {
  // Fix the row height before a model arrives, so no row is ever measured.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(13);
  verticalHeader()->hide();
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setShowGrid(false);
  setWordWrap(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabKeyNavigation(false);
}

int WordListView::itemHeight() const { return verticalHeader()->defaultSectionSize(); }
void WordListView::setItemHeight(int height) { verticalHeader()->setDefaultSectionSize(height); }

int WordListView::selectedRow() const {
  if (!selectionModel()) return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

QModelIndex WordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // A table moves between columns on Home and End; the one column here makes
  // them rows, as in a list box.
  if (model() && (action == MoveHome || action == MoveEnd)) {
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0) return {};
    return model()->index(action == MoveHome ? 0 : rows - 1, 0, rootIndex());
  }
  return QTableView::moveCursor(action, modifiers);
}

void WordListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int selected = selectedRow();
  QTableView::keyPressEvent(event);
  if (selectedRow() >= 0 && (selectedRow() != selected || currentIndex() != current)) emit keySelected();
}

}  // namespace platform
