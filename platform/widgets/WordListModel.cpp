/*
 * Translates a word list's change notices into the begin/end calls and signals that Qt views
 * expect, and converts the stored bytes to display text each time a view asks.
 */
#include "platform/widgets/WordListModel.h"

#include "platform/widgets/Text.h"

namespace platform {

WordListModel::WordListModel(QObject* parent) : QAbstractListModel(parent) { words_.SetListener(this); }

// Detached before words_ is destroyed, so the list cannot call back into a model that is going
// away.
WordListModel::~WordListModel() { words_.SetListener(nullptr); }

int WordListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a word, and words have no children; only the root has rows.
  return parent.isValid() ? 0 : static_cast<int>(words_.size());
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(words_.size())) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return ToDisplay(words_[static_cast<size_t>(index.row())]);
    default:
      return {};
  }
}

void WordListModel::WordsInserting(size_t row) {
  beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}
void WordListModel::WordsInserted() { endInsertRows(); }

void WordListModel::WordsRemoving(size_t row) {
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}
void WordListModel::WordsRemoved() { endRemoveRows(); }

void WordListModel::WordChanged(size_t row) {
  const QModelIndex i = index(static_cast<int>(row));
  emit dataChanged(i, i, {Qt::DisplayRole});
}

void WordListModel::WordsResetting() { beginResetModel(); }
void WordListModel::WordsReset() { endResetModel(); }

}  // namespace platform
