/*
 * Presents a WordListView to assistive technology as a table with list-item rows. The factory at
 * the end wraps the view in a ListAccessible, which makes a RowAccessible when a row is first
 * asked for, registers it with QAccessible and keeps only its id, by row number. A row object
 * holds no text: it stores the view and a position, and reads name, rectangle and state from the
 * model and the view at each call. Registered rows are released through QAccessible by id: when
 * too many have been made, when the model shrinks and when the list's own interface is destroyed.
 */
#include "platform/widgets/WordListAccessible.h"

#include "platform/widgets/WordListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <deque>

namespace platform {
namespace {

class ListAccessible;

// A row stands for a position, so it follows whatever word is there after
// an insertion or a removal.
class RowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  RowAccessible(WordListView* view, int row) : view_(view), row_(row) {}

  bool isValid() const override {
    // Tested left to right, so that a deleted view or an absent model is caught before it is used.
    // A row left past the end by a removal turns invalid here.
    return view_ && view_->model() && !view_->KeptHidden() && row_ < view_->model()->rowCount(view_->rootIndex());
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}
  // The cast must go through static_cast: the table-cell base lies at a different address within
  // the object than the QAccessibleInterface base, and the caller gets a bare void pointer.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return Index().data(Qt::AccessibleTextRole).toString();
  }
  QRect rect() const override {
    if (!isValid()) return {};
    // visualRect() answers in viewport coordinates while a reader works in screen coordinates, so
    // the corner is mapped and the size kept.
    const QRect r = view_->visualRect(Index());
    return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.focusable = true;
    // The flags below need a live index; an invalid row reports only that it is selectable and
    // focusable.
    if (!isValid()) return s;
    s.selected = isSelected();
    s.focused = view_->hasFocus() && view_->currentIndex() == Index();
    // A row scrolled out of the viewport still exists for a reader, but is marked as not on
    // screen.
    s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(Index()));
    return s;
  }

  // One column, no headers.
  bool isSelected() const override {
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(Index());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return 0; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  int Row() const { return row_; }

 private:
  // Uses the view and the model without a test, so callers check isValid() first.
  QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

  // Becomes null when the view is destroyed, so a row object that a reader still holds answers as
  // invalid instead of reaching freed memory.
  QPointer<WordListView> view_;
  int row_;
};

// child(), childAt(), focusChild() and selectedCells() all end in cellAt(), so a row is the same
// registered object whichever way a reader comes to it.
class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ListAccessible(WordListView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~ListAccessible() override {
    // Deleting by id also takes the interface out of Qt's cache, which a plain delete would not
    // do.
    for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override { return rowCount(); }
  QAccessibleInterface* child(int i) const override { return cellAt(i, 0); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const RowAccessible*>(child);
    // The parent test refuses a row of another list, and the count test one whose position has
    // gone.
    return row && row->parent() == this && row->Row() < rowCount() ? row->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    // Gives the current row whether or not the view has the keyboard focus; the row's own state
    // tells the two apart.
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? child(current.row()) : nullptr;
  }

  // The table: rows are made when asked for and kept while they are among
  // the last kMaxRows asked, so a reader that walks a long list holds a
  // bounded number of them. The current row is never let go while it is
  // current, since a reader keeps it as its point of focus.
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column != 0) return nullptr;
    if (const auto it = rows_.constFind(row); it != rows_.constEnd()) return QAccessible::accessibleInterface(*it);
    auto* cell = new RowAccessible(View(), row);
    rows_.insert(row, QAccessible::registerAccessibleInterface(cell));
    order_.push_back(row);
    Trim();
    return cell;
  }
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int columnCount() const override { return 1; }
  // A list kept hidden (not merely in a hidden window) shows a reader no rows.
  int rowCount() const override {
    return View()->model() && !View()->KeptHidden() ? View()->model()->rowCount(View()->rootIndex()) : 0;
  }
  int selectedCellCount() const override { return View()->SelectedRow() >= 0 ? 1 : 0; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return selectedCellCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    const int row = View()->SelectedRow();
    if (row < 0) return {};
    return {cellAt(row, 0)};
  }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    const int row = View()->SelectedRow();
    if (row < 0) return {};
    return {row};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row >= 0 && row == View()->SelectedRow(); }
  bool selectRow(int row) override {
    if (row < 0 || row >= rowCount()) return false;
    // In single-selection mode, making a row current also selects it and drops the previous
    // selection.
    View()->setCurrentIndex(View()->model()->index(row, 0, View()->rootIndex()));
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override {
    if (!isRowSelected(row)) return false;
    // Clears the selection but leaves the current row where it is.
    View()->clearSelection();
    return true;
  }
  bool unselectColumn(int) override { return false; }
  // Rows stand for positions and look up their word when asked, so a change
  // of the model leaves them valid: only the rows past the end go.
  void modelChange(QAccessibleTableModelChangeEvent*) override {
    const int rows = rowCount();
    for (auto it = rows_.begin(); it != rows_.end();) {
      if (it.key() >= rows) {
        QAccessible::deleteAccessibleInterface(it.value());
        it = rows_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  static constexpr size_t kMaxRows = 256;

  WordListView* View() const { return static_cast<WordListView*>(widget()); }

  // Lets go of the oldest rows until order_ is back at kMaxRows. The current row is put at the
  // back again instead: with 257 entries and the current row in front, that row moves to the end,
  // the next entry goes, and the loop stops at 256.
  void Trim() const {
    const QModelIndex current = View()->currentIndex();
    // Limits the loop to one pass over the entries present at the start, since pushing the current
    // row back does not shorten the queue.
    size_t kept = order_.size();
    while (order_.size() > kMaxRows && kept-- > 0) {
      const int row = order_.front();
      order_.pop_front();
      const auto it = rows_.find(row);
      if (it == rows_.end()) continue;  // already let go after a model change
      if (current.isValid() && current.row() == row) {
        order_.push_back(row);
        continue;
      }
      QAccessible::deleteAccessibleInterface(it.value());
      rows_.erase(it);
    }
  }

  // Row number to registered id. Mutable because the table's const calls make rows on demand.
  mutable QHash<int, QAccessible::Id> rows_;
  // The rows in the order they were made, oldest first.
  mutable std::deque<int> order_;
};

}  // namespace

// Qt offers an object under the name of each class in its inheritance chain, so a class derived
// from WordListView is matched when its base's name comes up. Returning null lets Qt go on
// looking.
QAccessibleInterface* WordListAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(WordListView::staticMetaObject.className()))
    if (auto* view = qobject_cast<WordListView*>(object)) return new ListAccessible(view);
  return nullptr;
}

}  // namespace platform
