#pragma once
// What a screen reader sees of a WordListView: a one-column table whose rows
// are list items named by the model's accessible text. A reader asks for the
// row count and for the rows it presents, one by one; nothing is built per
// row up front, and the containers' walks that readers make over a new
// window skip a table, so a list of a million words costs a reader nothing
// until it asks for a row.
class QAccessibleInterface;
class QObject;
class QString;

namespace platform {

// The factory for QAccessible::installFactory: the interface of a
// WordListView, nullptr for any other object.
QAccessibleInterface* WordListAccessibleFactory(const QString& className, QObject* object);

}  // namespace platform
