#pragma once
// A one-column list of words with rows of one fixed height. Where a row is
// follows from its number alone, so the view keeps nothing per row: a list
// of ten million words costs the view no memory and shows at once. It moves
// like a list box: Home and End go to the first and the last word.
#include <QAbstractItemView>
#include <QAccessible>

namespace platform {

class WordListView : public QAbstractItemView {
  Q_OBJECT
  Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)

 public:
  explicit WordListView(QWidget* parent = nullptr);

  int itemHeight() const { return itemHeight_; }
  void setItemHeight(int height);

  // The selected row, or -1.
  int SelectedRow() const;
  // Hidden itself, on purpose, rather than in a window not shown: such a
  // list holds data that is no part of what the player is shown.
  bool KeptHidden() const {
    return testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
  }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void setModel(QAbstractItemModel* model) override;

 signals:
  // The user selected a row with the keyboard (arrows, Home/End, paging or
  // typing a letter). The row the view makes current when it takes the
  // focus is not a selection and sends nothing.
  void KeySelected();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // Tells a screen reader of rows the model has just inserted.
  void NotifyNewRows(int first, int last);
  // Tells a screen reader that the current row is focused or selected.
  void NotifyCurrent(QAccessible::Event type);
  int RowCount() const;
  // The first row shown: the vertical scroll bar counts rows.
  int FirstRow() const;
  // Rows that fit in the viewport whole; at least 1.
  int VisibleRows() const;
  QModelIndex Row(int row) const;

  int itemHeight_ = 13;
};

}  // namespace platform
