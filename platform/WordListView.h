#pragma once
// A one-column list of words over a WordListModel. It is a table view with
// fixed row heights and no headers: unlike QListView, it does not lay out
// every row, so a list of a million words shows at once.
#include <QTableView>

namespace platform {

class WordListView : public QTableView {
  Q_OBJECT
  Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)

 public:
  explicit WordListView(QWidget* parent = nullptr);

  int itemHeight() const;
  void setItemHeight(int height);

  // The selected row, or -1.
  int selectedRow() const;
};

}  // namespace platform
