#pragma once
// Shows a word list (Windows-1251 byte strings) in a list view without a
// copy per row. The owner changes the list and tells the model what changes,
// before and after as Qt's models require.
#include <QAbstractListModel>

#include <string>
#include <vector>

namespace platform {

class WordListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  WordListModel(const std::vector<std::string>* words, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Notifications from the owner of the list.
  void Reset();
  void BeginAppend();  // before an entry is pushed at the end
  void EndAppend();
  void BeginInsert(int row);  // before an entry is inserted at row
  void EndInsert();
  void Changed(int row);  // after an entry changed
  void BeginRemove(int row);  // before the entry is erased
  void EndRemove();

 private:
  const std::vector<std::string>* words_;
};

}  // namespace platform
