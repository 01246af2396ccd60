// The compact word list: its operations, checked as a table and against a
// plain vector of strings, and the model signals its changes send to a view.
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "WordListPrint.h"
#include "game/Rules.h"
#include "platform/widgets/WordListModel.h"
#include "platform/widgets/WordListView.h"
#include "storage/ListFile.h"
#include "storage/WordList.h"

using storage::WordList;

namespace {

// Copies every entry out by pointer and length, so bytes above 0x7F and empty entries come through
// as they are. The result owns its bytes and stays valid when the list changes later.
QList<QByteArray> Entries(const WordList& list) {
  QList<QByteArray> out;
  for (std::string_view e : list) out.append(QByteArray(e.data(), static_cast<qsizetype>(e.size())));
  return out;
}

// Goes through Append one entry at a time, so the words are the list's own and not a store's. The
// tests use it beside StoreListOf to run the same edits on both kinds of list.
WordList ListOf(const QList<QByteArray>& entries) {
  WordList list;
  for (const QByteArray& e : entries) list.Append(std::string_view(e.constData(), static_cast<size_t>(e.size())));
  return list;
}

// The same entries as the words of a store, as a load makes them.
WordList StoreListOf(const QList<QByteArray>& entries) {
  storage::WordStore::Builder words;
  for (const QByteArray& e : entries) words.Append(std::string_view(e.constData(), static_cast<size_t>(e.size())));
  WordList list;
  // Assign takes the finished store whole. The list starts out on the store's words, and later
  // edits must work on top of them.
  list.Assign(words.Finish());
  return list;
}

// Converts and hands over to the other overload, so both build their store in the same way.
WordList StoreListOf(const std::vector<std::string>& entries) {
  QList<QByteArray> q;
  for (const std::string& e : entries) q.append(QByteArray(e.data(), static_cast<qsizetype>(e.size())));
  return StoreListOf(q);
}

// Applies "append W", "blank I", "remove I", "insert I W" and "clear", in order.
void Run(WordList& list, const QStringList& script) {
  for (const QString& step : script) {
    const QStringList p = step.split(QLatin1Char(' '));
    // The word is the last part of the step, but "insert 1" has only its index there. That is why
    // the insert branch below asks for more than two parts: "insert 1 CD" inserts "CD", while
    // "insert 1" inserts an empty entry. Parts are split at spaces, so a word in a script cannot
    // hold one.
    const std::string word = p.size() > 1 ? p.last().toStdString() : std::string();
    // Indexes refer to the list as the earlier steps left it. An unknown step fails the test and
    // ends the script.
    if (p[0] == QLatin1String("append"))
      list.Append(p.size() > 1 ? word : std::string());
    else if (p[0] == QLatin1String("blank"))
      list.Blank(p[1].toULongLong());
    else if (p[0] == QLatin1String("remove"))
      list.Remove(p[1].toULongLong());
    else if (p[0] == QLatin1String("insert"))
      list.Insert(p[1].toULongLong(), p.size() > 2 ? word : std::string());
    else if (p[0] == QLatin1String("clear"))
      list.Clear();
    else
      QFAIL(qPrintable(step));
  }
}

}  // namespace

// QtTest runs the private slots in the order they are declared. Each test builds its own lists,
// models and views, so none depends on what another left behind. The first group is mostly about
// the list alone, the second watches the signals a model sends when its list is edited, and the
// third drives a view that is really shown on screen.
class TestWordList : public QObject {
  Q_OBJECT

 private slots:
  // A slot ending in _data fills the table for the slot of the same name, which then runs once for
  // each row. The two names must stay in step.
  void operations_data();
  void operations();
  void findSkipsBlanksExceptForTheEmptyWord();
  void copiesAreIndependentAndCompareByEntries();
  void randomEditsMatchAVectorOfStrings_data();
  void randomEditsMatchAVectorOfStrings();
  void sharingWordsNeedsEqualEntries();
  void byteMasksFollowEveryChange_data();
  void byteMasksFollowEveryChange();

  void modelSignalsEveryChange();
  void loadingResetsTheModelOnce();
  void takingFromThePoolRepaintsTheBlankedRows();

  void viewFindsRowsByPositionAndKeys();
  void viewFollowsRowsAddedAndRemovedWhileShown();
  void viewShowsItsRowsToAssistiveTechnology();
};

// Each row gives the entries to start from, a script for Run and the entries expected afterwards.
// The column names and types must match the QFETCH lines in operations().
void TestWordList::operations_data() {
  QTest::addColumn<QList<QByteArray>>("before");
  QTest::addColumn<QStringList>("script");
  QTest::addColumn<QList<QByteArray>>("after");
  using L = QList<QByteArray>;
  using S = QStringList;
  QTest::newRow("append to empty") << L{} << S{"append AB"} << L{"AB"};
  QTest::newRow("append an empty entry") << L{"A"} << S{"append"} << L{"A", ""};
  QTest::newRow("blank keeps the position") << L{"AB", "CD", "EF"} << S{"blank 1"} << L{"AB", "", "EF"};
  // The append after the blank shows that a blanked last entry still takes up its position: "X"
  // lands at 2, not at 1.
  QTest::newRow("blank the last") << L{"AB", "CD"} << S{"blank 1", "append X"} << L{"AB", "", "X"};
  QTest::newRow("blank twice") << L{"AB"} << S{"blank 0", "blank 0"} << L{""};
  QTest::newRow("remove first") << L{"AB", "CD", "EF"} << S{"remove 0"} << L{"CD", "EF"};
  QTest::newRow("remove middle") << L{"AB", "CDE", "F"} << S{"remove 1"} << L{"AB", "F"};
  QTest::newRow("remove last") << L{"AB", "CD"} << S{"remove 1", "append X"} << L{"AB", "X"};
  QTest::newRow("remove the only entry") << L{"AB"} << S{"remove 0"} << L{};
  QTest::newRow("remove an empty entry") << L{"A", "", "B"} << S{"remove 1"} << L{"A", "B"};
  QTest::newRow("remove a blanked entry") << L{"AB", "CD", "EF"} << S{"blank 1", "remove 1"} << L{"AB", "EF"};
  // The blank must move with its entry. Blanked at 2, it has to be found at 1 once entry 0 is
  // gone.
  QTest::newRow("remove before a blank") << L{"AB", "CD", "EF"} << S{"blank 2", "remove 0"} << L{"CD", ""};
  QTest::newRow("insert first") << L{"AB"} << S{"insert 0 X"} << L{"X", "AB"};
  QTest::newRow("insert middle") << L{"AB", "CD"} << S{"insert 1 XYZ"} << L{"AB", "XYZ", "CD"};
  QTest::newRow("insert at the end") << L{"AB"} << S{"insert 1 X"} << L{"AB", "X"};
  QTest::newRow("insert an empty entry") << L{"AB", "CD"} << S{"insert 1"} << L{"AB", "", "CD"};
  // The opposite shift: the blank at 1 moves to 2, and the new "X" at 1 must not read as blanked.
  QTest::newRow("insert before a blank") << L{"AB", "CD"} << S{"blank 1", "insert 1 X"} << L{"AB", "X", ""};
  QTest::newRow("remove then insert back") << L{"AB", "CD", "EF"} << S{"remove 1", "insert 1 CD"} << L{"AB", "CD", "EF"};
  // Position 0 was blanked before the clear. The new entry at 0 must not inherit that.
  QTest::newRow("clear, then append") << L{"AB", "CD"} << S{"blank 0", "clear", "append X"} << L{"X"};
  // Script steps pass through QString, which reads them as UTF-8 and writes them back as UTF-8, so
  // the appended word has to be valid UTF-8 to return as the same two bytes. The entries before
  // and after are plain byte arrays and can hold any bytes.
  QTest::newRow("high bytes") << L{"\xC0\xFF", "\x01\x1A"} << S{"remove 0", "append \xC3\xA8"} << L{"\x01\x1A", "\xC3\xA8"};
}

void TestWordList::operations() {
  QFETCH(QList<QByteArray>, before);
  QFETCH(QStringList, script);
  QFETCH(QList<QByteArray>, after);
  // The list's own words, and the same words as a store's.
  for (WordList list : {ListOf(before), StoreListOf(before)}) {
    // The loop variable is a copy of the element, so the script is free to change it.
    Run(list, script);
    QCOMPARE(Entries(list), after);
    // The size is checked apart from the entries, because Entries() walks the iterators and would
    // not notice a wrong count.
    QCOMPARE(list.size(), static_cast<size_t>(after.size()));
  }
}

void TestWordList::findSkipsBlanksExceptForTheEmptyWord() {
  WordList list{"KOT", "TOK", "KOT", ""};
  list.Blank(0);
  // Entry 0 once held "KOT" too, but it is blanked, so the first match is at 2.
  QCOMPARE(list.Find("KOT"), size_t(2));
  // The second argument is the position to start from, and the last "KOT" lies before 3.
  QCOMPARE(list.Find("KOT", 3), WordList::npos);
  // Only whole entries match, not the beginning of one.
  QCOMPARE(list.Find("KO"), WordList::npos);
  // A blanked entry reads as the empty string, like an empty line.
  QCOMPARE(list.Find(""), size_t(0));
  // Starting after the blank at 0, the search passes "TOK" and "KOT" and stops at the entry that
  // was empty from the start.
  QCOMPARE(list.Find("", 1), size_t(3));
  QCOMPARE(WordList().Find(""), WordList::npos);
}

void TestWordList::copiesAreIndependentAndCompareByEntries() {
  WordList a{"AB", "CD"};
  a.Blank(1);
  WordList b = a;
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  QCOMPARE(b, (WordList{"AB", ""}));  // a blank equals an empty entry
  b.Remove(0);
  b.Append("X");
  // Removing from and appending to the copy must leave the original as it was.
  QCOMPARE(a, (WordList{"AB", ""}));
  QCOMPARE(b, (WordList{"", "X"}));
  WordList c = std::move(b);
  QCOMPARE(c, (WordList{"", "X"}));
  // A list that was moved from must be empty and still usable, as the append below shows.
  QVERIFY(b.empty());
  b.Append("Y");
  QCOMPARE(b, WordList{"Y"});
  QVERIFY(!(a == c));
}

// A list takes another's memory only when their entries are the same, and
// its view hears nothing of it, as no row changes.
void TestWordList::sharingWordsNeedsEqualEntries() {
  const WordList loaded = StoreListOf(QList<QByteArray>{"AB", "CD", "EF"});
  platform::WordListModel model;
  WordList& mirror = model.Words();
  // The mirror starts from a different store with one word more, so its entries come to equal the
  // loaded ones only through edits, not through common memory.
  mirror = StoreListOf(QList<QByteArray>{"AB", "CD", "EF", "GH"});
  mirror.Remove(3);
  mirror.Blank(1);
  // The spies start after the edits that set the scene. Remove and Insert below send row signals
  // of their own, which these two do not count.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QVERIFY(!mirror.ShareWordsOf(loaded));  // "" is not "CD"
  QCOMPARE(mirror, (WordList{"AB", "", "EF"}));
  mirror.Remove(1);
  mirror.Insert(1, "CD");
  // Equal entries alone do not mean shared memory: the lists match now, but each still has its own
  // store until ShareWordsOf succeeds.
  QVERIFY(!mirror.SharesStoreWith(loaded));
  QVERIFY(mirror.ShareWordsOf(loaded));
  QVERIFY(mirror.SharesStoreWith(loaded));
  QCOMPARE(mirror, loaded);
  QCOMPARE(resets.count(), 0);
  QCOMPARE(changes.count(), 0);
  // Shared, the two still change apart.
  mirror.Remove(0);
  QCOMPARE(loaded, (WordList{"AB", "CD", "EF"}));
  QCOMPARE(model.rowCount(), 2);
}

// With 0 words the list starts empty and every entry comes from an edit. With 3000 it starts on a
// store, and edits mix the store's words with new ones.
void TestWordList::randomEditsMatchAVectorOfStrings_data() {
  QTest::addColumn<int>("storeWords");
  QTest::newRow("own words") << 0;
  QTest::newRow("from a store") << 3000;
}

void TestWordList::randomEditsMatchAVectorOfStrings() {
  QFETCH(int, storeWords);
  // The seed is fixed, so each run makes the same edits and a failing step number can be reached
  // again.
  std::mt19937 rng(14);
  std::vector<std::string> model;
  for (int i = 0; i < storeWords; ++i) {
    // Words have 0 to 5 letters out of three, which allows only 364 different ones. Among 3000
    // entries, repeats and empty words are therefore certain, and Find has duplicates to choose
    // from.
    std::string word(rng() % 6, 'A');
    for (char& c : word) c = static_cast<char>('A' + rng() % 3);
    model.push_back(word);
  }
  WordList list = StoreListOf(model);
  // A second list of the same store must not see the first one's edits.
  const WordList untouched = list;
  const std::vector<std::string> untouchedModel = model;
  for (int step = 0; step < 20000; ++step) {
    const size_t n = model.size();
    // Of the ten values, four append and two each blank, remove and insert. The list thus grows by
    // about 0.4 entries a step, to some thousands by the end.
    const int op = static_cast<int>(rng() % 10);
    std::string word(rng() % 6, 'A');
    for (char& c : word) c = static_cast<char>('A' + rng() % 3);
    // An empty list has no index to blank or remove, so it gets an append whatever was drawn.
    if (op < 4 || n == 0) {
      list.Append(word);
      model.push_back(word);
    } else if (op < 6) {
      const size_t i = rng() % n;
      list.Blank(i);
      // Clearing the string without erasing it mirrors Blank: the position stays and reads as
      // empty.
      model[i].clear();
    } else if (op < 8) {
      const size_t i = rng() % n;
      list.Remove(i);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // From a store, most insertions go after its words, so that the
      // list keeps them for a while before one among them makes it take
      // them as its own.
      const size_t i = storeWords > 0 && rng() % 200 != 0 ? n : rng() % (n + 1);
      // With a store, a fifth of the 20000 steps insert and one in 200 of those picks a random
      // position, so about 20 insertions can land among the store's words. An index equal to the
      // size is valid and adds at the end.
      list.Insert(i, word);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), word);
    }
    QCOMPARE(list.size(), model.size());
    // Comparing every entry is slow on a long list, so it is done every 97 steps and on each of
    // the last 99.
    if (step % 97 == 0 || step > 19900) {
      for (size_t i = 0; i < model.size(); ++i) QVERIFY2(list[i] == model[i], qPrintable(QString::number(step)));
      // n is the size before this step's edit. After a removal, from can therefore equal the
      // current size, and Find must answer npos for a search that starts at the end.
      const size_t from = n > 0 ? rng() % n : 0;
      const size_t found = list.Find(word, from);
      const auto it = std::find(model.begin() + static_cast<std::ptrdiff_t>(std::min(from, model.size())), model.end(), word);
      QCOMPARE(found, it == model.end() ? WordList::npos : static_cast<size_t>(it - model.begin()));
    }
    if (step % 997 == 0) {
      // Deleting and undoing at once, as the dictionary window does when
      // its rewrite fails.
      if (!model.empty()) {
        const size_t i = rng() % model.size();
        const std::string back = model[i];
        list.Remove(i);
        list.Insert(i, back);
      }
      // This comparison goes through the iterators, where the one above uses operator[], so both
      // ways of reading are covered.
      QCOMPARE(std::vector<std::string>(list.begin(), list.end()), model);
    }
  }
  // The copy taken at the start must still read as the store was loaded, after all the edits to
  // the other list.
  QCOMPARE(std::vector<std::string>(untouched.begin(), untouched.end()), untouchedModel);
}

void TestWordList::byteMasksFollowEveryChange_data() {
  QTest::addColumn<bool>("fromStore");
  QTest::newRow("own words") << false;
  QTest::newRow("from a store") << true;
}

// The masks a list keeps must be its entries' own after any sequence of
// changes: a stale or shifted mask makes a scan pass over a word that fits.
void TestWordList::byteMasksFollowEveryChange() {
  const auto matches = [](const WordList& list) {
    // A list without masks passes only when it is empty. A copy, move or clear that quietly
    // stopped keeping them would thus fail here as soon as there are entries.
    if (!list.KeepsByteMasks()) return list.empty();
    // Empty and blanked entries are passed over, so whatever mask is left at such a position does
    // not matter.
    for (size_t i = 0; i < list.size(); ++i)
      if (!list[i].empty() && list.MaskOf(i) != WordList::ByteMask(list[i])) return false;
    return true;
  };
  QFETCH(bool, fromStore);
  // Entries made before the masks are asked for, a blank among them.
  WordList list = fromStore ? StoreListOf(QList<QByteArray>{"AB", "\xC0\xA8", "C"}) : WordList{"AB", "\xC0\xA8", "C"};
  list.Blank(2);
  QVERIFY(!list.KeepsByteMasks());
  // Masks are made here for entries that already exist. From now on each edit has to keep them up
  // to date.
  list.KeepByteMasks();
  QVERIFY2(matches(list), "kept late");
  std::mt19937 rng(3);
  // '!', 'A' and 'a' lie 32 apart and share a bit. The last four are above 0x7F and so negative
  // where char is signed, which must not upset the mask.
  const char letters[] = {'A', 'B', 'a', '!', '\xA8', '\xB8', '\xC0', '\xFF'};
  for (int step = 0; step < 3000; ++step) {
    const size_t n = list.size();
    std::string word(rng() % 5, 'A');
    for (char& c : word) c = letters[rng() % sizeof letters];
    // Appends and inserts together are as likely as not, against one removal in four, so the list
    // grows slowly while positions keep shifting in both directions.
    switch (n == 0 ? 0 : rng() % 4) {
      case 0: list.Append(word); break;
      case 1: list.Blank(rng() % n); break;
      case 2: list.Remove(rng() % n); break;
      default: list.Insert(rng() % (n + 1), word); break;
    }
    if (step % 50 == 0) QVERIFY2(matches(list), "after an edit");
  }
  // The last check inside the loop was at step 2950, so the final 49 edits are covered here.
  QVERIFY2(matches(list), "after the edits");
  const WordList copy = list;
  QVERIFY2(matches(copy), "copy");
  WordList moved = std::move(list);
  QVERIFY2(matches(moved), "moved");
  moved.Clear();
  // Clear must leave the keeping of masks switched on: without it, matches() would refuse this
  // list of one entry.
  moved.Append("BA");
  QVERIFY2(matches(moved), "cleared");
  QCOMPARE(WordList::ByteMask("A"), WordList::ByteMask("a"));  // bytes 32 apart share a bit
  // The two bytes are 29 apart, so the rule of 32 does not join them.
  QVERIFY(WordList::ByteMask("\xA8") != WordList::ByteMask("\xC5"));  // Ё is not Е
}

void TestWordList::modelSignalsEveryChange() {
  platform::WordListModel model;
  // The tester watches the model throughout and reports any breach of the item model rules as a
  // test failure, beside the signals counted here.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  WordList& words = model.Words();

  words.Append("\xCA\xCE\xD2");  // КОТ
  words.Append("AB");
  words.Insert(1, "CD");
  QCOMPARE(inserted.size(), 3);
  // The arguments of rowsInserted are the parent, the first row and the last row. One entry
  // inserted at 1 gives 1 for both.
  QCOMPARE(inserted[2][1].toInt(), 1);
  QCOMPARE(inserted[2][2].toInt(), 1);
  QCOMPARE(model.rowCount(), 3);
  // The list holds one byte for each letter, and the model turns the bytes into Unicode text:
  // three bytes come back as three Cyrillic letters.
  QCOMPARE(model.index(0).data().toString(), QStringLiteral("КОТ"));
  QCOMPARE(model.index(1).data().toString(), QStringLiteral("CD"));

  // The rows are now КОТ, CD and AB, so this blanks AB. A blank is a change of data, not a
  // removal, and the row stays.
  words.Blank(2);
  QCOMPARE(changed.size(), 1);
  QCOMPARE(changed[0][0].value<QModelIndex>().row(), 2);
  QCOMPARE(model.index(2).data().toString(), QString());

  words.Remove(0);
  QCOMPARE(removed.size(), 1);
  QCOMPARE(removed[0][1].toInt(), 0);
  QCOMPARE(model.index(0).data().toString(), QStringLiteral("CD"));

  words.Clear();
  QCOMPARE(reset.size(), 1);
  QCOMPARE(model.rowCount(), 0);
  // Clearing is told as one reset, and nothing since the third insertion has counted as another.
  QCOMPARE(inserted.size(), 3);
}

void TestWordList::loadingResetsTheModelOnce() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded. Binary mode keeps the line ends exactly as written.
  std::ofstream(path, std::ios::binary) << "AB\r\nCD\r\n\r\nEF";
  platform::WordListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.Words().Append("OLD");
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Four lines are counted: the empty one is an entry too, and "EF" counts although no line end
  // follows it.
  QCOMPARE(storage::LoadList(path, model.Words()), 4);
  QCOMPARE(reset.size(), 1);
  QCOMPARE(inserted.size(), 0);
  // Loading adds to what the list holds. "OLD" stays at row 0 and the four new entries take rows 1
  // to 4, yet the model reports one reset and no insertions.
  QCOMPARE(model.rowCount(), 5);
  QCOMPARE(model.index(4).data().toString(), QStringLiteral("EF"));
  // After the load, single appends are single insertions again.
  model.Words().Append("GH");
  QCOMPARE(inserted.size(), 1);
  // A load that fails at the start changes nothing.
  QVERIFY_THROWS_EXCEPTION(std::exception, storage::LoadList(path + ".missing", model.Words()));
  QCOMPARE(reset.size(), 1);
  QCOMPARE(model.rowCount(), 6);
}

void TestWordList::takingFromThePoolRepaintsTheBlankedRows() {
  platform::WordListModel model;
  model.Words() = WordList{"KOT", "TOK", "KOT"};
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The matching entries are blanked rather than removed, so the positions returned, 0 and 2,
  // still fit the list afterwards.
  QCOMPARE(rules::TakeFromPool(model.Words(), "KOT"), (std::vector<size_t>{0, 2}));
  QCOMPARE(changed.size(), 2);
  QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
  QCOMPARE(changed[1][0].value<QModelIndex>().row(), 2);
  QCOMPARE(model.Words(), (WordList{"", "TOK", ""}));
}

void TestWordList::viewFindsRowsByPositionAndKeys() {
  platform::WordListModel model;
  // Each entry is its own row number, from 0 to 999.
  for (int i = 0; i < 1000; ++i) model.Words().Append(std::to_string(i));
  platform::WordListView view;
  view.setItemHeight(13);
  view.setModel(&model);
  // The height leaves room for exactly ten rows of 13 pixels inside the frame. The row numbers
  // expected below rest on that.
  view.resize(137, 13 * 10 + 2 * view.frameWidth());
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // Row 3 covers the pixels 39 to 51, and 13 * 3 + 2 = 41 lies within it.
  QCOMPARE(view.indexAt(QPoint(5, 13 * 3 + 2)).row(), 3);
  QCOMPARE(view.visualRect(model.index(3)).top(), 13 * 3);

  // A click selects the row under the mouse; keys move from there.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 13 * 2 + 6));
  QCOMPARE(view.SelectedRow(), 2);
  QTest::keyClick(&view, Qt::Key_Down);
  QCOMPARE(view.SelectedRow(), 3);
  QTest::keyClick(&view, Qt::Key_End);
  QCOMPARE(view.SelectedRow(), 999);
  QCOMPARE(view.indexAt(QPoint(5, 13 * 9 + 2)).row(), 999);  // scrolled: the last row shows at the bottom
  QTest::keyClick(&view, Qt::Key_PageUp);
  // One page is the ten visible rows: 999 - 10 = 989.
  QCOMPARE(view.SelectedRow(), 989);

  view.scrollTo(model.index(500), QAbstractItemView::PositionAtTop);
  // With row 500 scrolled to the top, a point near the upper edge must be counted from there and
  // not from row 0.
  QCOMPARE(view.indexAt(QPoint(5, 2)).row(), 500);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 6));
  QCOMPARE(view.SelectedRow(), 500);
  // Below the last row there is nothing to hit.
  view.scrollToBottom();
  model.Words().Clear();
  // The view was at the bottom when the rows went away. An old scroll position must not turn the
  // point into a row that no longer exists.
  QCOMPARE(view.indexAt(QPoint(5, 2)), QModelIndex());
}

void TestWordList::viewFollowsRowsAddedAndRemovedWhileShown() {
  platform::WordListModel model;
  platform::WordListView view;
  view.setModel(&model);
  // Room for four rows, relying on the view's default row height being 13, as no height is set
  // here.
  view.resize(137, 13 * 4 + 2 * view.frameWidth());
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  const QImage empty = view.viewport()->grab().toImage();
  model.Words().Append("WWWW");
  // Painting and scroll bar updates may wait for the event loop, so these checks are repeated
  // until they hold or time out.
  QTRY_VERIFY(view.viewport()->grab().toImage() != empty);  // the new row is drawn
  for (int i = 0; i < 9; ++i) model.Words().Append("W");
  // The bar counts in rows: ten rows with four visible leave six steps.
  QTRY_COMPARE(view.verticalScrollBar()->maximum(), 10 - 4);
  model.Words().Remove(0);
  QTRY_COMPARE(view.verticalScrollBar()->maximum(), 9 - 4);
  model.Words().Clear();
  QTRY_COMPARE(view.verticalScrollBar()->maximum(), 0);
  // Images are equal only if their sizes are too, so neither a leftover row nor a changed viewport
  // size gets through.
  QTRY_COMPARE(view.viewport()->grab().toImage(), empty);
}

void TestWordList::viewShowsItsRowsToAssistiveTechnology() {
  platform::WordListModel model;
  model.Words() = WordList{"\xCA\xCE\xD2", "AB"};  // КОТ
  platform::WordListView view;
  view.setModel(&model);
  view.resize(137, 100);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  // Making row 1 current also selects it, which the selection checks below expect.
  view.setCurrentIndex(model.index(1));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
  QVERIFY(list);
  // A table, which screen readers ask for its rows one by one instead of
  // walking them all when the window opens.
  QCOMPARE(list->role(), QAccessible::Table);
  QVERIFY(list->tableInterface());
  QCOMPARE(list->tableInterface()->rowCount(), 2);
  QCOMPARE(list->tableInterface()->columnCount(), 1);
  // The table and the child list must hand out the same object for a row, not two that merely look
  // alike.
  QCOMPARE(list->tableInterface()->cellAt(0, 0), list->child(0));
  QCOMPARE(list->tableInterface()->selectedRows(), QList<int>{1});
  QCOMPARE(list->childCount(), 2);
  QAccessibleInterface* row = list->child(0);
  QVERIFY(row);
  QCOMPARE(row->role(), QAccessible::ListItem);
  QCOMPARE(row->text(QAccessible::Name), QStringLiteral("КОТ"));
  QCOMPARE(list->indexOfChild(row), 0);
  QCOMPARE(list->child(0), row);
  QVERIFY(list->child(1)->state().selected);
  QVERIFY(!row->state().selected);
  // Accessible rectangles and childAt both use screen coordinates, so the centre of a row must
  // lead back to that row.
  QCOMPARE(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
  // An item is a position: after a removal it names the word now there.
  model.Words().Remove(0);
  // The interface fetched before the removal is still in use here. It must look its text up by
  // position each time instead of keeping the old word.
  QCOMPARE(row->text(QAccessible::Name), QStringLiteral("AB"));
  QCOMPARE(list->childCount(), 1);
  QVERIFY(!list->child(1));
}

// The widgets need a QApplication, which this macro creates before running the tests. The moc file
// is included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestWordList)
#include "tst_wordlist.moc"
