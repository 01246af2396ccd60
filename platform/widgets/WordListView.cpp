#include "platform/widgets/WordListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace platform {
namespace {

// What a screen reader sees of the view: a list whose items are its rows,
// each named by the model's accessible text. An item stands for a position,
// so it is made when first asked for and follows whatever word is there.
class RowAccessible : public QAccessibleInterface {
 public:
  RowAccessible(WordListView* view, int row) : view_(view), row_(row) {}

  bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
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

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return Index().data(Qt::AccessibleTextRole).toString();
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = view_->visualRect(Index());
    return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.focusable = true;
    if (!isValid()) return s;
    const QModelIndex index = Index();
    s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index);
    s.focused = view_->hasFocus() && view_->currentIndex() == index;
    s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index));
    return s;
  }
  int Row() const { return row_; }

 private:
  QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

  QPointer<WordListView> view_;
  int row_;
};

class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(WordListView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~ListAccessible() override {
    for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return View()->model() ? View()->model()->rowCount(View()->rootIndex()) : 0; }
  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= childCount()) return nullptr;
    if (const auto it = rows_.constFind(i); it != rows_.constEnd()) return QAccessible::accessibleInterface(*it);
    auto* row = new RowAccessible(View(), i);
    rows_.insert(i, QAccessible::registerAccessibleInterface(row));
    return row;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const RowAccessible*>(child);
    return row && row->parent() == this ? row->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? child(current.row()) : nullptr;
  }

 private:
  WordListView* View() const { return static_cast<WordListView*>(widget()); }
  mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(WordListView::staticMetaObject.className()))
    if (auto* view = qobject_cast<WordListView*>(object)) return new ListAccessible(view);
  return nullptr;
}

}  // namespace

WordListView::WordListView(QWidget* parent) : QAbstractItemView(parent) {
  static const bool accessible = (QAccessible::installFactory(AccessibleFactory), true);
  Q_UNUSED(accessible);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabKeyNavigation(false);
}

void WordListView::setItemHeight(int height) {
  itemHeight_ = std::max(1, height);
  updateGeometries();
  viewport()->update();
}

int WordListView::SelectedRow() const {
  if (!selectionModel()) return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void WordListView::setModel(QAbstractItemModel* model) {
  if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
  QAbstractItemView::setModel(model);
  if (!model) return;
  // The base view repaints changed rows but not the rows that follow an
  // insertion or a removal, and leaves the scroll bar as it was: lay out
  // again (once per event-loop pass, however many rows change).
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, [this] { scheduleDelayedItemsLayout(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { scheduleDelayedItemsLayout(); });
}

int WordListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
int WordListView::FirstRow() const { return verticalScrollBar()->value(); }
int WordListView::VisibleRows() const { return std::max(1, viewport()->height() / itemHeight_); }
QModelIndex WordListView::Row(int row) const { return model() ? model()->index(row, 0, rootIndex()) : QModelIndex(); }

int WordListView::verticalOffset() const { return FirstRow() * itemHeight_; }

QRect WordListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  // Positions are counted in 64 bits and kept within int: only a list of
  // over 80 million rows places its farthest rows short of where they are.
  const qint64 top = static_cast<qint64>(index.row() - FirstRow()) * itemHeight_;
  const int y = static_cast<int>(std::clamp<qint64>(top, -(qint64{1} << 30), qint64{1} << 30));
  return QRect(0, y, viewport()->width(), itemHeight_);
}

QModelIndex WordListView::indexAt(const QPoint& point) const {
  if (point.y() < 0) return {};
  const qint64 row = FirstRow() + point.y() / itemHeight_;
  return row < RowCount() ? Row(static_cast<int>(row)) : QModelIndex();
}

void WordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int row = index.row();
  const int first = FirstRow();
  const int visible = VisibleRows();
  int top = first;
  switch (hint) {
    case EnsureVisible:
      if (row < first)
        top = row;
      else if (row >= first + visible)
        top = row - visible + 1;
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - visible + 1;
      break;
    case PositionAtCenter:
      top = row - visible / 2;
      break;
  }
  verticalScrollBar()->setValue(top);
}

QModelIndex WordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return Row(0);
  int row = current.row();
  switch (action) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= VisibleRows();
      break;
    case MovePageDown:
      row += VisibleRows();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      break;
  }
  return Row(std::clamp(row, 0, rows - 1));
}

void WordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel()) return;
  const QRect r = rect.normalized();
  const int rows = RowCount();
  const qint64 first = FirstRow() + static_cast<qint64>(std::max(0, r.top())) / itemHeight_;
  const qint64 last = FirstRow() + static_cast<qint64>(std::max(0, r.bottom())) / itemHeight_;
  QItemSelection selection;
  if (rows > 0 && first < rows)
    selection.select(Row(static_cast<int>(first)), Row(static_cast<int>(std::min<qint64>(last, rows - 1))));
  selectionModel()->select(selection, command);
}

QRegion WordListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const QRect top = visualRect(Row(range.top()));
    const QRect bottom = visualRect(Row(range.bottom()));
    region += top.united(bottom);
  }
  return region;
}

void WordListView::updateGeometries() {
  const int visible = VisibleRows();
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - visible));
  QAbstractItemView::updateGeometries();
}

void WordListView::scrollContentsBy(int, int) { viewport()->update(); }

void WordListView::paintEvent(QPaintEvent* event) {
  if (!model()) return;
  QPainter painter(viewport());
  const int first = FirstRow();
  const int last = std::min(RowCount() - 1, first + viewport()->height() / itemHeight_);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State base = option.state;
  const QModelIndex current = currentIndex();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = Row(row);
    option.rect = visualRect(index);
    if (!event->rect().intersects(option.rect)) continue;
    option.state = base;
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, option, index);
  }
}

void WordListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int selected = SelectedRow();
  QAbstractItemView::keyPressEvent(event);
  if (SelectedRow() >= 0 && (SelectedRow() != selected || currentIndex() != current)) emit KeySelected();
}

}  // namespace platform
