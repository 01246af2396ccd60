#include "platform/WordListView.h"

#include <QHeaderView>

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

}  // namespace platform
