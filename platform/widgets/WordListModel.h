#pragma once
// Shows a word list (Windows-1251 byte strings) in a list view without a
// copy per row. The model holds the list and listens to it: every change
// made through the list's own calls (append, blank, remove, insert, clear, a
// load's batch) reaches the view as the matching model signal.
#include <QAbstractListModel>

#include "storage/WordList.h"

namespace platform {

class WordListModel : public QAbstractListModel, private storage::WordListListener {
  Q_OBJECT
 public:
  explicit WordListModel(QObject* parent = nullptr);
  ~WordListModel() override;

  storage::WordList& Words() { return words_; }
  const storage::WordList& Words() const { return words_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void WordsInserting(size_t row) override;
  void WordsInserted() override;
  void WordsRemoving(size_t row) override;
  void WordsRemoved() override;
  void WordChanged(size_t row) override;
  void WordsResetting() override;
  void WordsReset() override;

  storage::WordList words_;
};

}  // namespace platform
