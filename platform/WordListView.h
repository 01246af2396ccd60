#pragma once
// A one-column list of words over a WordListModel. It is a table view with
// fixed row heights and no headers: unlike QListView, it does not lay out
// every row, so a list of a million words shows at once. It moves like a
// list box: Home and End go to the first and the last word.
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

 signals:
  // The user selected a row with the keyboard (arrows, Home/End, paging or
  // typing a letter). The row the view makes current when it takes the
  // focus is not a selection and sends nothing.
  void keySelected();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace platform
