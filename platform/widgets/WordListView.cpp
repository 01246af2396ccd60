/*
 * Shows and navigates the list by arithmetic alone: the vertical scroll bar's value is the first
 * row shown, and the fixed row height turns rows into pixels and back. Painting, hit testing,
 * selection and scrolling start from that value, so updateGeometries() must set the bar's range
 * anew when the row count, the viewport or the row height changes. Changes of the current row, the
 * selection and the focus go to the base class first and then to assistive technology. Key presses
 * are compared before and after the base class handles them, to signal only those that changed
 * something.
 */
#include "platform/widgets/WordListView.h"

#include "platform/widgets/WordListAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace platform {

WordListView::WordListView(QWidget* parent) : QAbstractItemView(parent) {
  // A function-local static, so the factory is installed once, with the first view; the comma
  // expression gives the static a value to hold.
  static const bool accessible = (QAccessible::installFactory(WordListAccessibleFactory), true);
  Q_UNUSED(accessible);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab then leaves the list for the next widget instead of stepping through rows.
  setTabKeyNavigation(false);
}

void WordListView::setItemHeight(int height) {
  // Row positions are found by dividing by this height, so it must never be zero.
  itemHeight_ = std::max(1, height);
  // The number of rows that fit follows from the height, so the scroll range and page step are
  // renewed along with the repaint.
  updateGeometries();
  viewport()->update();
}

int WordListView::SelectedRow() const {
  if (!selectionModel()) return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void WordListView::setModel(QAbstractItemModel* model) {
  // Drops the connections made below for the old model, which would otherwise keep scheduling
  // layouts and telling of rows that this view no longer shows.
  if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
  QAbstractItemView::setModel(model);
  if (!model) return;
  // The base view repaints changed rows but not the rows that follow an
  // insertion or a removal, and leaves the scroll bar as it was: lay out
  // again (once per event-loop pass, however many rows change).
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, [this] { scheduleDelayedItemsLayout(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { scheduleDelayedItemsLayout(); });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) NotifyNewRows(first, last);
  });
}

void WordListView::NotifyNewRows(int first, int last) {
  // The model's own table events do not reach a reader over AT-SPI, a new
  // child does: each word added is told as a row made. A batch larger than
  // a player adds is left to the row count the reader asks for.
  constexpr int kMaxToldRows = 16;
  // The difference is one less than the number of rows: rows 0 to 15 give 15 and are told one by
  // one, rows 0 to 16 give 16 and are not.
  if (!QAccessible::isActive() || last - first >= kMaxToldRows) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
  // The view may have no interface, and child() gives null for a list kept hidden; in both cases
  // nothing is told.
  for (int row = first; list && row <= last; ++row)
    if (QAccessibleInterface* item = list->child(row)) {
      QAccessibleEvent event(item, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&event);
    }
}

void WordListView::NotifyCurrent(QAccessible::Event type) {
  const QModelIndex current = currentIndex();
  // Without the focus test, a list that changes in the background would draw a reader away from
  // the widget in use.
  if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
  QAccessibleEvent event(this, type);
  // The event names the view and a child number, which ListAccessible::child() resolves to the
  // row's own object.
  event.setChild(current.row());
  QAccessible::updateAccessibility(&event);
}

void WordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  NotifyCurrent(QAccessible::Focus);
}

void WordListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  // A change that only deselects is not announced.
  if (!selected.isEmpty()) NotifyCurrent(QAccessible::Selection);
}

void WordListView::focusInEvent(QFocusEvent* event) {
  // The focus event that names the list is sent once this handler has
  // returned; the row the view stands on is told after it.
  QAbstractItemView::focusInEvent(event);
  // With the view as context object, the queued call is dropped if the view is destroyed first.
  // NotifyCurrent() tests the focus again when it runs, as it may have moved on by then.
  QMetaObject::invokeMethod(this, [this] { NotifyCurrent(QAccessible::Focus); }, Qt::QueuedConnection);
}

int WordListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
int WordListView::FirstRow() const { return verticalScrollBar()->value(); }
int WordListView::VisibleRows() const { return std::max(1, viewport()->height() / itemHeight_); }
QModelIndex WordListView::Row(int row) const { return model() ? model()->index(row, 0, rootIndex()) : QModelIndex(); }

int WordListView::verticalOffset() const { return FirstRow() * itemHeight_; }

// Rows above the first one shown get a negative top: with 13-pixel rows and row 10 first, row 12
// starts at 26 and row 8 at -26.
QRect WordListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  // Positions are counted in 64 bits and kept within int: only a list of
  // over 80 million rows places its farthest rows short of where they are.
  const qint64 top = static_cast<qint64>(index.row() - FirstRow()) * itemHeight_;
  const int y = static_cast<int>(std::clamp<qint64>(top, -(qint64{1} << 30), qint64{1} << 30));
  return QRect(0, y, viewport()->width(), itemHeight_);
}

QModelIndex WordListView::indexAt(const QPoint& point) const {
  // Division rounds toward zero, so without this test a point just above the viewport would hit
  // the first row.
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
    // Scrolls no further than needed. With rows 10 to 16 in view (7 fit), row 20 gives a top of
    // 14, which shows rows 14 to 20.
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
  // The scroll bar clamps the value to its range, so a top below 0 or past the last page needs no
  // test above.
  verticalScrollBar()->setValue(top);
}

// Only works out the target; the base class makes it current. With no current row, any key action
// starts at the first row, and steps beyond either end stop there.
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
  // A drag up or to the left gives a rectangle with negative extent, so the corners are put in
  // order first. Parts above the viewport count as its top edge.
  const QRect r = rect.normalized();
  const int rows = RowCount();
  const qint64 first = FirstRow() + static_cast<qint64>(std::max(0, r.top())) / itemHeight_;
  const qint64 last = FirstRow() + static_cast<qint64>(std::max(0, r.bottom())) / itemHeight_;
  QItemSelection selection;
  // Below the last row the selection stays empty, yet select() still runs, so a command that
  // clears will drop the old selection.
  if (rows > 0 && first < rows)
    selection.select(Row(static_cast<int>(first)), Row(static_cast<int>(std::min<qint64>(last, rows - 1))));
  selectionModel()->select(selection, command);
}

QRegion WordListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    // Rows in a range follow each other without gaps, so joining the first and last rectangles
    // covers those between.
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
  // The highest value puts the last row at the bottom: 20 rows with 7 fitting give 0 to 13. A list
  // that fits whole gives 0 to 0.
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - visible));
  QAbstractItemView::updateGeometries();
}

// The scroll bar counts rows, so the deltas are not pixels to shift by; everything is painted
// again.
void WordListView::scrollContentsBy(int, int) { viewport()->update(); }

void WordListView::paintEvent(QPaintEvent* event) {
  if (!model()) return;
  QPainter painter(viewport());
  const int first = FirstRow();
  // Not reduced by one, so a row cut off at the bottom is drawn too: in 100 pixels 7 rows of 13
  // fit whole, and an eighth is painted in part.
  const int last = std::min(RowCount() - 1, first + viewport()->height() / itemHeight_);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State base = option.state;
  const QModelIndex current = currentIndex();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = Row(row);
    option.rect = visualRect(index);
    if (!event->rect().intersects(option.rect)) continue;
    // Starts from the common state for each row, or one row's selected and focus flags would carry
    // over to the next.
    option.state = base;
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, option, index);
  }
}

void WordListView::keyPressEvent(QKeyEvent* event) {
  // Taken before the base class moves them. Home pressed on a first row that is already current
  // and selected changes neither, so no signal is sent.
  const QModelIndex current = currentIndex();
  const int selected = SelectedRow();
  QAbstractItemView::keyPressEvent(event);
  if (SelectedRow() >= 0 && (SelectedRow() != selected || currentIndex() != current)) emit KeySelected();
}

}  // namespace platform
