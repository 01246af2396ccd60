// What a screen reader is told: the events the windows send and the
// accessible tree they show, with Qt's accessibility on as a reader's
// presence turns it on.
#include "GameFixture.h"
#include "TestMain.h"
#include "platform/desktop/TitleBar.h"
#include "platform/desktop/Windows.h"
#include "platform/widgets/WordListModel.h"
#include "platform/widgets/WordListView.h"
#include "tests/support/AccessibleEvents.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"
#include "ui_Unit3.h"
#include "ui_Unit4.h"

#include <QAccessible>
#include <QTest>

#include <functional>

using platform::AccessibleEvents;

class TestAccessibility : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    events_ = std::make_unique<AccessibleEvents>();
    if (!AccessibleEvents::Active()) QSKIP("accessibility cannot be turned on on this platform");
  }
  void cleanup() { events_.reset(); }

  void eachChangeOfTheComposedWordIsTold_data();
  void eachChangeOfTheComposedWordIsTold();
  void okTellsThePointsTheScoreAndTheComputersWord_data();
  void okTellsThePointsTheScoreAndTheComputersWord();
  void taskIsToldOnceAtStartAndAtEachNewGame();
  void wordsNamedInTheGameReachTheTreeAsNewRows();
  void movingInAListTellsTheRowAndItsWord_data();
  void movingInAListTellsTheRowAndItsWord();
  void listRowsAreMadeOnDemandAndKeptBounded();
  void hiddenPoolIsNotInTheTree_data();
  void hiddenPoolIsNotInTheTree();
  void tabOrderFollowsTheScreen();

 private:
  std::unique_ptr<AccessibleEvents> events_;
};

namespace {

// The objects of the tree under iface, depth first, the root included.
void Walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit) {
  visit(iface);
  for (int i = 0; i < iface->childCount(); ++i)
    if (QAccessibleInterface* child = iface->child(i)) Walk(child, visit);
}

// The controls Tab reaches from first, in order, until it comes back.
QStringList TabOrder(QWidget* first) {
  QStringList names;
  QWidget* w = first;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(first->window()) && w->window() == first->window())
      names << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first);
  return names;
}

}  // namespace

void TestAccessibility::eachChangeOfTheComposedWordIsTold_data() {
  QTest::addColumn<QString>("steps");  // letters of the task by number; '<' erases, 'C' clears
  QTest::addColumn<QString>("told");
  QTest::newRow("first letter") << "1" << "Введённое слово: К";
  QTest::newRow("letters") << "152" << "Введённое слово: КОА";
  QTest::newRow("erase") << "15<" << "Введённое слово: К";
  QTest::newRow("erase the last") << "1<" << "Введённое слово пусто";
  QTest::newRow("erase nothing") << "<" << "Введённое слово пусто";
  QTest::newRow("clear") << "12C" << "Введённое слово пусто";
  QTest::newRow("a used letter again") << "11" << "Введённое слово: К";
}

void TestAccessibility::eachChangeOfTheComposedWordIsTold() {
  QFETCH(QString, steps);
  QFETCH(QString, told);
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  int taken = 0;
  QString last;
  for (QChar step : steps) {
    events_->Clear();
    if (step == QLatin1Char('<'))
      g.Back();
    else if (step == QLatin1Char('C'))
      g.Clear();
    else
      g.Letter(step.digitValue());
    const std::vector<QString> notes = events_->Notifications();
    // A letter already used changes nothing and is not told again.
    if (step.isDigit() && g.main().Input.size() == static_cast<size_t>(taken)) {
      QVERIFY(notes.empty());
      continue;
    }
    taken = static_cast<int>(g.main().Input.size());
    QCOMPARE(notes.size(), size_t{1});
    last = notes.front();
  }
  QCOMPARE(last, told);
}

void TestAccessibility::okTellsThePointsTheScoreAndTheComputersWord_data() {
  QTest::addColumn<QByteArray>("words");
  QTest::addColumn<bool>("addNew");
  QTest::addColumn<QString>("told");
  QTest::addColumn<int>("boxes");
  QTest::newRow("dictionary word, the computer answers")
      << QByteArray("КОТ ТОН") << false << "Очки: +3, всего 3. Слово компьютера: ТОН." << 0;
  QTest::newRow("new word, the computer answers")
      << QByteArray("ТОН") << true << "Очки: +5, всего 5. Слово компьютера: ТОН." << 1;
  // The box tells a victory; the next thing told is the new game's task.
  QTest::newRow("victory") << QByteArray("КОТ") << false << "Задание: КАРТОН" << 1;
}

void TestAccessibility::okTellsThePointsTheScoreAndTheComputersWord() {
  QFETCH(QByteArray, words);
  QFETCH(bool, addNew);
  QFETCH(QString, told);
  QFETCH(int, boxes);
  KartonFolder f;
  std::string lines;
  for (const QByteArray& w : words.split(' ')) lines += Lines({w.constData()});
  f.Write("words.txt", lines);
  Game g;
  g.Spell(W("КОТ"));
  if (addNew) g.boxes.SetNextAnswer(true);
  // The window is active, as when the player presses "Ok".
  g.main().show();
  g.main().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&g.main()));
  QCoreApplication::processEvents();
  events_->Clear();
  g.Ok();
  const std::vector<QString> notes = events_->Notifications();
  QVERIFY(!notes.empty());
  QCOMPARE(notes.front(), told);
  QCOMPARE(static_cast<int>(g.boxes.shown.size()), boxes);
}

void TestAccessibility::taskIsToldOnceAtStartAndAtEachNewGame() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  // Before the window is shown there is no one to tell.
  QVERIFY(events_->Notifications().empty());
  g.main().show();
  g.main().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&g.main()));
  QTRY_COMPARE(events_->Notifications(), std::vector<QString>{QStringLiteral("Задание: КАРТОН")});
  // Activated again (back from a dialog), the window does not repeat it.
  QEvent again(QEvent::WindowActivate);
  QApplication::sendEvent(&g.main(), &again);
  QCoreApplication::processEvents();
  QCOMPARE(events_->Notifications().size(), size_t{1});
  events_->Clear();
  Game::Click(g.main().findChild<QPushButton*>(QStringLiteral("btnNewGame")));
  QCOMPARE(events_->Notifications(), std::vector<QString>{QStringLiteral("Задание: КАРТОН")});
}

void TestAccessibility::wordsNamedInTheGameReachTheTreeAsNewRows() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ТОН", "РОТ"}));
  Game g;
  g.main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&g.main()));
  QObject* entered = g.main().ui()->EnteredWords;
  events_->Clear();
  g.Spell(W("КОТ"));
  g.Ok();
  std::vector<std::pair<int, int>> inserted;
  for (const AccessibleEvents::Event& e : events_->Of(QAccessible::TableModelChanged))
    if (e.object == entered && e.change == QAccessibleTableModelChangeEvent::RowsInserted) {
      // Told of a table, whose new rows a reader can then ask for.
      QVERIFY(e.table);
      inserted.emplace_back(e.firstRow, e.lastRow);
    }
  // The player's word, then the computer's.
  QCOMPARE(inserted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  // Each as a new row of the list, which is what reaches a reader.
  std::vector<std::pair<int, QString>> created;
  for (const AccessibleEvents::Event& e : events_->Of(QAccessible::ObjectCreated)) {
    QCOMPARE(e.parent, entered);
    QCOMPARE(e.role, QAccessible::ListItem);
    created.emplace_back(e.index, e.name);
  }
  QCOMPARE(created, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("КОТ")}, {1, QStringLiteral("ТОН")}}));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(entered);
  QCOMPARE(list->tableInterface()->rowCount(), 2);
  QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("ТОН"));
}

void TestAccessibility::movingInAListTellsTheRowAndItsWord_data() {
  QTest::addColumn<QList<int>>("keys");
  QTest::addColumn<QList<int>>("rows");  // the row focused after each key
  QTest::newRow("down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << QList<int>{1, 2};
  QTest::newRow("up") << QList<int>{Qt::Key_End, Qt::Key_Up} << QList<int>{3, 2};
  QTest::newRow("home") << QList<int>{Qt::Key_Down, Qt::Key_Home} << QList<int>{1, 0};
}

void TestAccessibility::movingInAListTellsTheRowAndItsWord() {
  QFETCH(QList<int>, keys);
  QFETCH(QList<int>, rows);
  const QStringList words{QStringLiteral("КОТ"), QStringLiteral("ТОН"), QStringLiteral("РОТ"), QStringLiteral("ТОК")};
  platform::WordListModel model;
  for (const QString& w : words) model.Words().Append(platform::FromTyped(w));
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  auto* view = new platform::WordListView(&window);
  view->setModel(&model);
  view->setGeometry(0, 0, 137, 100);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  QVERIFY(view->hasFocus());
  // Taking the focus, the view tells the row it stands on after itself.
  std::vector<AccessibleEvents::Event> focus;
  QTRY_VERIFY((focus = events_->Of(QAccessible::Focus), !focus.empty() && focus.back().child >= 0));
  QCOMPARE(focus.back().object, view);
  QCOMPARE(focus.back().child, 0);
  for (qsizetype i = 0; i < keys.size(); ++i) {
    events_->Clear();
    QTest::keyClick(view, static_cast<Qt::Key>(keys[i]));
    focus = events_->Of(QAccessible::Focus);
    QVERIFY(!focus.empty());
    QCOMPARE(focus.back().object, view);
    QCOMPARE(focus.back().child, rows[i]);
    // The event is about the row itself: a list item named by its word,
    // focused and selected, whose place the table gives.
    QCOMPARE(focus.back().role, QAccessible::ListItem);
    QCOMPARE(focus.back().name, words[rows[i]]);
    const std::vector<AccessibleEvents::Event> selection = events_->Of(QAccessible::Selection);
    QVERIFY(!selection.empty());
    QCOMPARE(selection.back().child, rows[i]);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* row = list->focusChild();
    QVERIFY(row);
    QCOMPARE(list->indexOfChild(row), rows[i]);
    QVERIFY(row->state().focused);
    QVERIFY(row->state().selected);
    QCOMPARE(row->tableCellInterface()->rowIndex(), rows[i]);
    QCOMPARE(list->childCount(), static_cast<int>(words.size()));
  }
}

void TestAccessibility::listRowsAreMadeOnDemandAndKeptBounded() {
  platform::WordListModel model;
  for (int i = 0; i < 5000; ++i) model.Words().Append("W" + std::to_string(i));
  platform::WordListView view;
  view.setModel(&model);
  view.resize(137, 100);
  view.setCurrentIndex(model.index(10));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
  const QAccessible::Id first = QAccessible::uniqueId(list->child(0));
  const QAccessible::Id current = QAccessible::uniqueId(list->child(10));
  // A reader that walks every row gets each one, named by its word...
  for (int i = 0; i < 5000; ++i) QCOMPARE(list->child(i)->text(QAccessible::Name), QStringLiteral("W%1").arg(i));
  // ...but the rows it asked for long ago are let go, all but the current one.
  QVERIFY(!QAccessible::accessibleInterface(first));
  QVERIFY(QAccessible::accessibleInterface(current));
  QCOMPARE(list->focusChild(), QAccessible::accessibleInterface(current));
  // A row asked for again is made again.
  QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("W0"));
}

void TestAccessibility::hiddenPoolIsNotInTheTree_data() {
  QTest::addColumn<bool>("ownTitleBar");
  QTest::newRow("window framed by the desktop") << false;
  // Where the game draws its own title bar, the controls, the pool among
  // them, sit in the bar's content container.
  QTest::newRow("window with the game's own title bar") << true;
}

void TestAccessibility::hiddenPoolIsNotInTheTree() {
  QFETCH(bool, ownTitleBar);
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ТОН"}));
  Game g;
  if (ownTitleBar && !g.main().findChild<platform::TitleBar*>(QString(), Qt::FindDirectChildrenOnly))
    new platform::TitleBar(g.main());
  QCOMPARE(&platform::WindowContent(g.main()) != &g.main(), ownTitleBar);
  g.main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&g.main()));
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&g.main());
  int objects = 0;
  bool announcer = false;
  Walk(root, [&](QAccessibleInterface* iface) {
    ++objects;
    QVERIFY2(iface->object() != g.main().ui()->WordBox, "the pool is in the tree");
    QVERIFY2(iface->text(QAccessible::Name) != QStringLiteral("ТОН"), "a pool word is in the tree");
    if (iface->role() == QAccessible::Notification) announcer = true;
    if (iface != root) {
      QCOMPARE(iface->parent()->indexOfChild(iface) >= 0, true);
      QCOMPARE(iface->parent()->child(iface->parent()->indexOfChild(iface)), iface);
    }
  });
  QVERIFY(announcer);
  // Nor does the pool show its words to one that reaches it by its events.
  QCOMPARE(QAccessible::queryAccessibleInterface(g.main().ui()->WordBox)->childCount(), 0);
  // The visible controls are all there: the letters, the lists, the labels.
  QVERIFY(objects > 20);
}

void TestAccessibility::tabOrderFollowsTheScreen() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  QCOMPARE(TabOrder(g.main().ui()->btnClear),
           (QStringList{"btnClear", "btnRemoveOne", "btnOk", "EnteredWords", "btnNewGame", "btnWordsManager", "Button1",
                        "Letter1", "Letter2", "Letter3", "Letter4", "Letter5", "Letter6"}));
  QCOMPARE(TabOrder(EditForm->ui()->Editor), (QStringList{"Editor", "Button1", "btnRemoveWord", "btnAddWordClose"}));
  QCOMPARE(TabOrder(AddWordForm->ui()->AddWord), (QStringList{"AddWord", "btnClose"}));
  QCOMPARE(TabOrder(InpName->ui()->RecordName), (QStringList{"RecordName", "btnRecOk"}));
}

KALMOR_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
