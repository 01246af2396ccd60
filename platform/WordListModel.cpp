/*
 * Serves rows straight from the owner's vector, converting a word to display text only when a view
 * asks for it. The vector is not owned and must outlive the model's use. The owner wraps each
 * insertion or removal in the matching Begin and End calls.
 */
#include "platform/WordListModel.h"

#include "platform/Text.h"


namespace platform {

WordListModel::WordListModel(const std::vector<std::string>* words, QObject* parent)
    : QAbstractListModel(parent), words_(words) {}

int WordListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a word, which has no children.
  return parent.isValid() ? 0 : static_cast<int>(words_->size());
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(words_->size())) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return ToDisplay((*words_)[static_cast<size_t>(index.row())]);
    default:
      return {};
  }
}

void WordListModel::Reset() {
  beginResetModel();
  endResetModel();
}

// The new row is the size before the push: with 3 words it is row 3.
void WordListModel::BeginAppend() {
  const int row = static_cast<int>(words_->size());
  beginInsertRows(QModelIndex(), row, row);
}

void WordListModel::EndAppend() { endInsertRows(); }

void WordListModel::BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
void WordListModel::EndInsert() { endInsertRows(); }

void WordListModel::Changed(int row) {
  const QModelIndex i = index(row);
  emit dataChanged(i, i, {Qt::DisplayRole});
}

void WordListModel::BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
void WordListModel::EndRemove() { endRemoveRows(); }

}  // namespace platform
