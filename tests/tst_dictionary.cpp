// The dictionary window and the add-word dialog: what they show, what they
// write to words.txt, and how new words reach the running game.
#include "GameFixture.h"
#include "TestMain.h"
#include "platform/widgets/TextInput.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"
#include "ui_Unit3.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QAbstractItemView>

using platform::BoxKind;

class TestDictionary : public QObject {
  Q_OBJECT

 private slots:
  void windowMirrorsTheFile();
  void removingAfterYesRewritesTheFile();
  void poolAndWindowHoldTheWordsOnce();
  void answeringNoStillRewritesInNormalForm();
  void removeButtonIsEnabledByAClick();
  void removalWithoutSelectionChangesNothing();
  void deletingTheLastWordLeavesAnEmptyFile();
  void failedRewriteKeepsTheWordInListAndFile();
  void wordsAddedFromDialogAndPlaySurviveADeletion();
  void changeMadeOutsideIsKept_data();
  void changeMadeOutsideIsKept();

  void addChecks_data();
  void addChecks();
  void addedWordIsRefusedLaterInTheRun();
  void addedWordPlaysInTheRunningGame();
  void failedAppendLeavesTheDialogAndListsAlone();
  void dialogOpensEmptyAfterClose();
  void typingTurnsToUpperCaseWindows1251Only();

 private:
  // Selects a row as a click in the list does.
  static void Select(int row) {
    QAbstractItemView* list = EditForm->ui()->Editor;
    list->setCurrentIndex(list->model()->index(row, 0));
    // Setting the current index from code emits no click signal, so the click handler is called by
    // hand.
    EditForm->EditorClick();
  }
  // Replaces the field's text and submits it with Return. The dialog need not be on screen, and
  // some tests call this without showing it.
  static void Enter(const QString& text) {
    AddWordForm->ui()->AddWord->clear();
    Type(AddWordForm->ui()->AddWord, text);
    QTest::keyClick(AddWordForm->ui()->AddWord, Qt::Key_Return);
  }
};

void TestDictionary::windowMirrorsTheFile() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "", "ТОК"}));
  Game g;
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), "", W("ТОК")}));
  QCOMPARE(EditForm->WordCount, 3);
  QAbstractItemModel* model = EditForm->ui()->Editor->model();
  QCOMPARE(model->rowCount(), 3);
  QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("ТОК"));
  QVERIFY(!EditForm->ui()->btnRemoveWord->isEnabled());
  QCOMPARE(EditForm->windowTitle(), QStringLiteral("Словарь"));
  QCOMPARE(EditForm->ui()->Button1->toolTip(), QStringLiteral("Добавление слова в словарь"));
  QCOMPARE(EditForm->ui()->btnRemoveWord->toolTip(), QStringLiteral("Удаление слова из словаря"));
  // "Словарь" shows the window modally; "Закрыть" hides it.
  g.boxes.SetNextModal([](QDialog& d) {
    QVERIFY(d.isVisible());
    Game::Click(EditForm->ui()->btnAddWordClose);
    QVERIFY(!d.isVisible());
  });
  Game::Click(g.main().ui()->btnWordsManager);
  QCOMPARE(g.boxes.Texts(BoxKind::Modal), QStringList{QStringLiteral("EditForm")});
}

void TestDictionary::removingAfterYesRewritesTheFile() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ДОМ", "ТОК"}));
  Game g;
  EditForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(EditForm));
  QAbstractItemView* list = EditForm->ui()->Editor;
  const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
  g.boxes.SetNextAnswer(true);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  QCOMPARE(g.boxes.Texts(BoxKind::Confirmation), QStringList{QStringLiteral("Удалить слово ДОМ ?")});
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), W("ТОК")}));
  QCOMPARE(EditForm->WordCount, 2);
  QCOMPARE(EditForm->ui()->Editor->model()->rowCount(), 2);
  QCOMPARE(f.Read("words.txt"), Lines({"КОТ", "ТОК"}));
  EditForm->hide();
  // The running game keeps its pool until the next new game.
  QCOMPARE(g.main().Pool(), (rules::WordList{W("КОТ"), W("ДОМ"), W("ТОК")}));
}

// The pool and the window's list, both read from words.txt, share one copy
// of its words: at start, after a deletion or a word added in play once a
// new game has read the file again, but never where another program has
// changed the file; each list still changes apart from the other.
void TestDictionary::poolAndWindowHoldTheWordsOnce() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ДОМ", "ТОК"}));
  Game g;
  QVERIFY(EditForm->Words().SharesStoreWith(g.main().Pool()));
  const storage::WordList first = EditForm->Words();
  Select(1);
  g.boxes.SetNextAnswer(true);
  EditForm->btnRemoveWordClick();
  g.main().btnNewGameClick();
  // Not even for a moment a second copy: the new game took the window's.
  QVERIFY(g.main().Pool().SharesStoreWith(first));
  QVERIFY(EditForm->Words().SharesStoreWith(g.main().Pool()));
  QCOMPARE(g.main().Pool(), (storage::WordList{W("КОТ"), W("ТОК")}));
  // The selection stays where it was: sharing changes no row.
  QCOMPARE(EditForm->SelectedRow(), 1);
  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(true);
  g.Ok();
  g.main().btnNewGameClick();
  QVERIFY(EditForm->Words().SharesStoreWith(g.main().Pool()));
  QCOMPARE(g.main().Pool(), (storage::WordList{W("КОТ"), W("ТОК"), W("НОРА")}));
  g.main().Pool().Blank(0);
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), W("ТОК"), W("НОРА")}));
  // Another program's words, of the same length as the list's: the new
  // game reads them.
  f.Write("words.txt", Lines({"ТОК", "КОТ", "РОТА"}));
  g.main().btnNewGameClick();
  QCOMPARE(g.main().Pool(), (storage::WordList{W("ТОК"), W("КОТ"), W("РОТА")}));
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), W("ТОК"), W("НОРА")}));
}

void TestDictionary::answeringNoStillRewritesInNormalForm() {
  KartonFolder f;
  f.Write("words.txt", W("КОТ") + "\r" + W("ДОМ") + "\r\n" + W("ТОК") + "\x1a" + "garbage\r\n");
  Game g;
  Select(0);
  g.boxes.SetNextAnswer(false);
  Game::Click(EditForm->ui()->btnRemoveWord);
  QCOMPARE(g.boxes.Texts(BoxKind::Confirmation), QStringList{QStringLiteral("Удалить слово КОТ ?")});
  QCOMPARE(EditForm->WordCount, 3);
  QCOMPARE(f.Read("words.txt"), Lines({"КОТ", "ДОМ", "ТОК"}));
}

void TestDictionary::removeButtonIsEnabledByAClick() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ДОМ"}));
  Game g;
  EditForm->show();
  QAbstractItemView* list = EditForm->ui()->Editor;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  QVERIFY(EditForm->ui()->btnRemoveWord->isEnabled());
  QCOMPARE(EditForm->SelectedRow(), 1);
  g.boxes.SetNextAnswer(true);
  Game::Click(EditForm->ui()->btnRemoveWord);
  // Still enabled after a deletion, even with nothing left selected.
  QVERIFY(EditForm->ui()->btnRemoveWord->isEnabled());
  EditForm->hide();
}

void TestDictionary::removalWithoutSelectionChangesNothing() {
  KartonFolder f;
  const std::string bytes = W("КОТ") + "\r" + W("ДОМ");
  f.Write("words.txt", bytes);
  Game g;
  EditForm->ui()->Editor->clearSelection();
  EditForm->EditorClick();
  g.boxes.SetNextAnswer(true);
  Game::Click(EditForm->ui()->btnRemoveWord);
  EditForm->EditorDblClick();
  QVERIFY(g.boxes.shown.empty());
  QCOMPARE(EditForm->WordCount, 2);
  QCOMPARE(f.Read("words.txt"), bytes);
}

void TestDictionary::deletingTheLastWordLeavesAnEmptyFile() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  Select(0);
  g.boxes.SetNextAnswer(true);
  EditForm->btnRemoveWordClick();
  QVERIFY(EditForm->Words().empty());
  QCOMPARE(EditForm->WordCount, 0);
  QVERIFY(f.Exists("words.txt"));
  QCOMPARE(f.Read("words.txt"), std::string());
}

void TestDictionary::failedRewriteKeepsTheWordInListAndFile() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ДОМ"}));
  Game g;
  // A directory in the file's place cannot be replaced by the rewrite.
  f.Remove("words.txt");
  QVERIFY(QDir().mkpath(QString::fromStdString(f.Path("words.txt")) + "/keep"));
  Select(1);
  g.boxes.SetNextAnswer(true);
  Game::Click(EditForm->ui()->btnRemoveWord);
  QCOMPARE(g.boxes.Texts(BoxKind::Error).size(), 1);
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), W("ДОМ")}));
  QCOMPARE(EditForm->WordCount, 2);
  QCOMPARE(EditForm->ui()->Editor->model()->rowCount(), 2);
  QCOMPARE(EditForm->SelectedRow(), 1);
}

void TestDictionary::wordsAddedFromDialogAndPlaySurviveADeletion() {
  KartonFolder f;
  f.Write("words.txt", Lines({"ДОМ", "РОТ"}));
  Game g;
  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(true);
  g.Ok();
  Enter(QStringLiteral("лес"));
  QCOMPARE(EditForm->Words(), (storage::WordList{W("ДОМ"), W("РОТ"), W("НОРА"), W("ЛЕС")}));
  Select(0);
  // The game's own appends are no outside change: the deletion is an
  // ordinary one, and the list is not read again from the file.
  QSignalSpy resets(EditForm->ui()->Editor->model(), &QAbstractItemModel::modelReset);
  g.boxes.SetNextAnswer(true);
  EditForm->btnRemoveWordClick();
  QCOMPARE(f.Read("words.txt"), Lines({"РОТ", "НОРА", "ЛЕС"}));
  QCOMPARE(resets.count(), 0);
}

void TestDictionary::changeMadeOutsideIsKept_data() {
  QTest::addColumn<QStringList>("before");   // words.txt as the window has read it
  QTest::addColumn<QStringList>("outside");  // words.txt as another program leaves it
  QTest::addColumn<int>("row");              // the row selected in the window's stale list
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QStringList>("after");    // the file, and the list, after the deletion
  const QStringList three{"КОТ", "ДОМ", "ТОК"};
  QTest::newRow("word added outside") << three << QStringList{"КОТ", "ДОМ", "ТОК", "НОС"} << 1 << true
                                      << QStringList{"КОТ", "ТОК", "НОС"};
  QTest::newRow("word removed outside") << three << QStringList{"КОТ", "ДОМ"} << 0 << true << QStringList{"ДОМ"};
  QTest::newRow("selected word removed outside") << three << QStringList{"КОТ", "ТОК"} << 1 << true
                                                 << QStringList{"КОТ", "ТОК"};
  QTest::newRow("same size, other word") << three << QStringList{"КОТ", "ДОМ", "РОТ"} << 0 << true
                                         << QStringList{"ДОМ", "РОТ"};
  QTest::newRow("duplicate put in front") << three << QStringList{"ТОК", "КОТ", "ДОМ", "ТОК"} << 2 << true
                                          << QStringList{"КОТ", "ДОМ", "ТОК"};
  QTest::newRow("answer No") << three << QStringList{"НОС", "КОТ", "ДОМ", "ТОК"} << 1 << false
                             << QStringList{"НОС", "КОТ", "ДОМ", "ТОК"};
  // Equal words on two rows: the one selected goes, found by its place among
  // the equal ones, wherever the change outside has moved it.
  const QStringList twice{"ТОК", "КОТ", "ТОК"};
  QTest::newRow("first of two equal words, word put in front")
      << twice << QStringList{"НОС", "ТОК", "КОТ", "ТОК"} << 0 << true << QStringList{"НОС", "КОТ", "ТОК"};
  QTest::newRow("second of two equal words, word put in front")
      << twice << QStringList{"НОС", "ТОК", "КОТ", "ТОК"} << 2 << true << QStringList{"НОС", "ТОК", "КОТ"};
  // Fewer equal words left than the selected one's place: the last one goes.
  QTest::newRow("second of two equal words, one removed outside")
      << twice << QStringList{"КОТ", "ТОК"} << 2 << true << QStringList{"КОТ"};
}

// Another program (an editor, a sync client) changes words.txt while the
// window shows it: the deletion is made to what the file holds now, and the
// window then shows the file.
void TestDictionary::changeMadeOutsideIsKept() {
  QFETCH(QStringList, before);
  QFETCH(QStringList, outside);
  QFETCH(int, row);
  QFETCH(bool, yes);
  QFETCH(QStringList, after);
  const auto lines = [](const QStringList& words) {
    std::string out;
    for (const QString& w : words) out += platform::FromTyped(w) + "\r\n";
    return out;
  };
  const auto list = [](const QStringList& words) {
    storage::WordList out;
    for (const QString& w : words) out.Append(platform::FromTyped(w));
    return out;
  };
  KartonFolder f;
  f.Write("words.txt", lines(before));
  Game g;
  QCOMPARE(EditForm->Words(), list(before));
  // File times move on with the kernel's clock tick (a few milliseconds): a
  // same-size change within one tick would look unchanged.
  QTest::qWait(20);
  f.Write("words.txt", lines(outside));
  Select(row);
  g.boxes.SetNextAnswer(yes);
  Game::Click(EditForm->ui()->btnRemoveWord);
  QVERIFY2(g.boxes.Texts(BoxKind::Error).isEmpty(), qPrintable(g.boxes.Texts(BoxKind::Error).join('|')));
  QCOMPARE(QByteArray::fromStdString(f.Read("words.txt")), QByteArray::fromStdString(lines(after)));
  QCOMPARE(EditForm->Words(), list(after));
  QCOMPARE(EditForm->WordCount, static_cast<int>(after.size()));
  QCOMPARE(EditForm->ui()->Editor->model()->rowCount(), static_cast<int>(after.size()));

  // From then on the window and the file agree again: the next deletion is
  // an ordinary one.
  Select(0);
  g.boxes.SetNextAnswer(true);
  Game::Click(EditForm->ui()->btnRemoveWord);
  QCOMPARE(f.Read("words.txt"), lines(after.mid(1)));
  QCOMPARE(EditForm->Words(), list(after.mid(1)));
}

void TestDictionary::addChecks_data() {
  QTest::addColumn<QString>("dictionary");  // words separated by '|'
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");
  QTest::newRow("two words") << "КОТ" << "КОТ ДОМ" << "Некорректное слово.";
  // The space is refused before the dictionary is searched; the message is not the one for a known
  // word.
  QTest::newRow("space before a known word") << "КОТ" << " КОТ" << "Некорректное слово.";
  // A lone space is not trimmed to the empty word, which this dictionary does contain.
  QTest::newRow("space alone, empty line present") << "|КОТ" << " " << "Некорректное слово.";
  QTest::newRow("already there") << "КОТ|ДОМ" << "ДОМ" << "Это слово уже есть.";
  QTest::newRow("typed lower case, stored upper") << "КОТ" << "кот" << "Это слово уже есть.";
  QTest::newRow("empty") << "КОТ" << "" << "Вы должны ввести слово.";
  // The search comes before the test for empty input: an empty line in the dictionary makes the
  // empty word a known one, while the row above gets the other message.
  QTest::newRow("empty, dictionary has an empty line") << "КОТ||ДОМ" << "" << "Это слово уже есть.";
}

void TestDictionary::addChecks() {
  QFETCH(QString, dictionary);
  QFETCH(QString, typed);
  QFETCH(QString, message);
  KartonFolder f;
  std::string bytes;
  for (const QString& w : dictionary.split(QLatin1Char('|'))) bytes += platform::FromTyped(w) + "\r\n";
  f.Write("words.txt", bytes);
  Game g;
  AddWordForm->show();
  Enter(typed);
  QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{message});
  QVERIFY(AddWordForm->isVisible());
  QCOMPARE(AddWordForm->ui()->AddWord->text(), typed.toUpper());
  QCOMPARE(f.Read("words.txt"), bytes);
  QCOMPARE(EditForm->WordCount, static_cast<int>(dictionary.count(QLatin1Char('|')) + 1));
  AddWordForm->hide();
}

void TestDictionary::addedWordIsRefusedLaterInTheRun() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  AddWordForm->show();
  Enter(QStringLiteral("НОРА"));
  QVERIFY(!AddWordForm->isVisible());
  QVERIFY(g.boxes.shown.empty());
  AddWordForm->show();
  Enter(QStringLiteral("НОРА"));
  QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Это слово уже есть.")});
  QCOMPARE(f.Read("words.txt"), Lines({"КОТ", "НОРА"}));
  AddWordForm->hide();
}

void TestDictionary::addedWordPlaysInTheRunningGame() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  const QString wordsLabel = g.Label("lblWords");
  // Open the dictionary, then the add-word dialog from it, and add two words.
  g.boxes.SetNextModal([&g](QDialog&) {
    g.boxes.SetNextModal([](QDialog&) { Enter(QStringLiteral("НОРА")); });
    Game::Click(EditForm->ui()->Button1);
    g.boxes.SetNextModal([](QDialog&) { Enter(QStringLiteral("РОТ")); });
    Game::Click(EditForm->ui()->Button1);
    Game::Click(EditForm->ui()->btnAddWordClose);
  });
  Game::Click(g.main().ui()->btnWordsManager);
  QCOMPARE(g.boxes.Texts(BoxKind::Modal),
           (QStringList{QStringLiteral("EditForm"), QStringLiteral("AddWordForm"), QStringLiteral("AddWordForm")}));
  QCOMPARE(g.main().Pool(), (rules::WordList{W("КОТ"), W("НОРА"), W("РОТ")}));
  QCOMPARE(g.main().WordCount, 3);
  QCOMPARE(g.Label("lblWords"), wordsLabel);
  QCOMPARE(f.Read("words.txt"), Lines({"КОТ", "НОРА", "РОТ"}));
  // Playable for 3 points, and the computer may name the other one.
  g.Spell(W("НОРА"));
  g.Ok();
  QCOMPARE(g.main().Score, 3);
  QCOMPARE(g.main().Entered(), (rules::WordList{W("НОРА"), W("КОТ")}));
  g.Spell(W("НОТА"));
  g.boxes.SetNextAnswer(true);
  g.Ok();
  QCOMPARE(g.main().Entered(), (rules::WordList{W("НОРА"), W("КОТ"), W("НОТА"), W("РОТ")}));
}

void TestDictionary::failedAppendLeavesTheDialogAndListsAlone() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  f.Remove("words.txt");
  AddWordForm->show();
  Enter(QStringLiteral("НОРА"));
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{QStringLiteral("File not found.")});
  QVERIFY(AddWordForm->isVisible());
  QCOMPARE(AddWordForm->ui()->AddWord->text(), QStringLiteral("НОРА"));
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ")}));
  QCOMPARE(g.main().Pool(), (rules::WordList{W("КОТ")}));
  // Once the file is back, the same word goes in.
  f.Write("words.txt", Lines({"КОТ"}));
  QTest::keyClick(AddWordForm->ui()->AddWord, Qt::Key_Return);
  QVERIFY(!AddWordForm->isVisible());
  QCOMPARE(EditForm->Words(), (storage::WordList{W("КОТ"), W("НОРА")}));
}

void TestDictionary::dialogOpensEmptyAfterClose() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  AddWordForm->show();
  QCOMPARE(AddWordForm->windowTitle(), QStringLiteral("Добавление"));
  AddWordForm->ui()->AddWord->setText(QStringLiteral("ЛЕС"));
  Game::Click(AddWordForm->ui()->btnClose);
  QVERIFY(!AddWordForm->isVisible());
  AddWordForm->show();
  QCOMPARE(AddWordForm->ui()->AddWord->text(), QString());
  AddWordForm->hide();
}

void TestDictionary::typingTurnsToUpperCaseWindows1251Only() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  AddWordForm->show();
  QLineEdit* field = AddWordForm->ui()->AddWord;
  field->setFocus();
  Type(field, QStringLiteral("ёлка☺ß"));
  QCOMPARE(field->text(), QStringLiteral("ЁЛКА"));
  AddWordForm->hide();
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp file
// and not in a header.
KALMOR_TEST_MAIN(TestDictionary)
#include "tst_dictionary.moc"
