// The game in the main window: new games, word entry, scoring, the
// computer's reply, victory and the record.
#include "GameFixture.h"
#include "TestMain.h"
#include "core/Errors.h"
#include "storage/FileSystem.h"
#include "game/Rules.h"
#include "platform/desktop/Application.h"
#include "ui_Unit1.h"
#include "ui_Unit4.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QAbstractItemView>

using platform::BoxKind;

// Drives whole games through the main window in a temporary play folder and checks the labels,
// lists, buttons, boxes and files that result, after first testing the word rules on their own. A
// typical test writes tasks.txt and words.txt, builds a Game, spells words with the letter
// buttons, presses Ok and compares the outcome. The files must be in place before the Game is
// built, because building it already starts the first game. Answers to confirmations and scripts
// for the record dialog are queued before the press that needs them, since that press returns only
// when the boxes are done. The windows are reached through shared pointers such as MainForm,
// EditForm and InpName, so each test works with one Game at a time.
class TestGame : public QObject {
  Q_OBJECT

 private slots:
  // ---- rules ----
  void composability_data();
  void composability();
  void computerTakesFirstComposableEntry();
  void computerReplyIsTheSameWithByteMasks_data();
  void computerReplyIsTheSameWithByteMasks();
  void takingBlanksEveryEqualEntry();
  void taskChoiceIsUniformAndReplayable();

  // ---- new game ----
  void newGameShowsTaskLettersAndCounts();
  void longTasksPlaceButtonsAndStopAtTheLimit();
  void emptyTaskListGivesAnEmptyTask();
  void missingTaskListStopsNewGameAndNextGameWorks();
  void missingDictionaryShowsLettersWithAnEmptyPool();
  void newGameResetsScore();

  // ---- word entry ----
  void backspaceReenablesTheButtonsInReverseOrder();
  void clearReenablesEveryLetter();
  void okWithEmptyInputChangesNothing();
  void dictionaryWordScoresThreeAndComputerAnswers();
  void repeatedWordIsRefusedWhicheverSideNamedIt();
  void wordStandingTwiceIsBlankedTwice();
  void newWordNeedsConsentAndScoresFive();
  void failedAppendChangesNothing();
  void lockHeldElsewhereKeepsTheWindowDrawn();

  // ---- victory and record ----
  void victoryWithNoStoreSetsTheRecord();
  void victoryEqualToTheRecordWritesNothing();
  void recordDialogOnlyClosesWithOk();
  void recordStoredMeanwhileIsNotLowered();
  void recordThatCannotBeWrittenKeepsTheDialogOpen_data();
  void recordThatCannotBeWrittenKeepsTheDialogOpen();
  void folderWhoseNameIsNotTextKeepsItsRecord();
  void folderBeyondThePathLimitKeepsItsRecord();

  // ---- the window ----
  void closingFreesButtonsAndRecordStore();
  void musicTimersFailureIsShownAfterItsHandler();
  void boxesCarryTheirCaptions();
  void controlsWithoutTextAreNamedForAssistiveTechnology_data();
  void controlsWithoutTextAreNamedForAssistiveTechnology();
  void controlsGetInstalledFacesInTheirNamedSizes();
};

// ---- rules ----------------------------------------------------------------

void TestGame::composability_data() {
  // Qt Test runs this slot first and then calls composability once for each row. A word fits when
  // the task holds each of its letters at least as often as the word uses it, so the order of
  // letters plays no part.
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("task");
  QTest::addColumn<bool>("composable");
  QTest::newRow("letters present") << "КОТ" << "КАРТОН" << true;
  QTest::newRow("the task itself") << "КАРТОН" << "КАРТОН" << true;
  // КАРТОН holds one К and КОК needs two, so the word fails although each of its letters occurs in
  // the task. КОКОН in the next row holds two К and two О, which is enough.
  QTest::newRow("letter needed twice, held once") << "КОК" << "КАРТОН" << false;
  QTest::newRow("letter needed twice, held twice") << "КОК" << "КОКОН" << true;
  QTest::newRow("longer than the task") << "КАРТОНЫ" << "КАРТОН" << false;
  // An empty entry must never count as composable: words already taken stay in the pool as empty
  // strings, and the computer would otherwise answer with one of them.
  QTest::newRow("empty entry") << "" << "КАРТОН" << false;
  QTest::newRow("letter missing") << "ДОМ" << "КАРТОН" << false;
  QTest::newRow("case matters") << "кот" << "КОТ" << false;
  // The rows with ! use a byte that is no letter. It has to be counted like the others: absent
  // from КОТ it rules the word out, and held once in К!Т it serves К! but not !!.
  QTest::newRow("! after a used letter") << "К!" << "КОТ" << false;
  QTest::newRow("! alone") << "!" << "КОТ" << false;
  QTest::newRow("! held by the task") << "К!" << "К!Т" << true;
  QTest::newRow("! needed twice, held once") << "!!" << "К!Т" << false;
}

void TestGame::composability() {
  QFETCH(QString, word);
  QFETCH(QString, task);
  QFETCH(bool, composable);
  QCOMPARE(rules::TaskLetters(platform::FromTyped(task)).CanCompose(platform::FromTyped(word)), composable);
}

void TestGame::computerTakesFirstComposableEntry() {
  // The result is an index into the pool with empty entries counted. Here 0 is empty and ДОМ at 1
  // needs a Д that КАРТОН lacks, so ТОК at 2 wins over КОТ at 3, which would fit as well. A pool
  // without a fit and an empty pool both give npos.
  const rules::WordList pool = {"", W("ДОМ"), W("ТОК"), W("КОТ")};
  QCOMPARE(rules::FindComputerWord(pool, rules::TaskLetters(W("КАРТОН"))), size_t(2));
  QCOMPARE(rules::FindComputerWord(pool, rules::TaskLetters(W("ЛЕС"))), rules::npos);
  QCOMPARE(rules::FindComputerWord({}, rules::TaskLetters(W("ЛЕС"))), rules::npos);
}

// The reply over a pool that keeps byte masks (as the game's does) and over
// one without must choose the same entry: the masks only pass over entries
// that cannot fit.
void TestGame::computerReplyIsTheSameWithByteMasks_data() {
  QTest::addColumn<QStringList>("pool");
  QTest::addColumn<int>("blank");
  QTest::addColumn<QString>("task");
  QTest::addColumn<int>("chosen");
  // Against КАРТОН this pool fails for a different reason at each step: ДОМ lacks letters, КОК
  // needs a second К, КАРТОНКА is longer than the task and entry 3 is empty. That leaves КОТ at 4,
  // or ТОК at 5 once 4 is blanked.
  const QStringList pool = {"ДОМ", "КОК", "КАРТОНКА", "", "КОТ", "ТОК"};
  QTest::newRow("first that fits, past a missing letter, a doubled one, a long word")
      << pool << -1 << "КАРТОН" << 4;
  QTest::newRow("a blanked entry that would fit is passed over") << pool << 4 << "КАРТОН" << 5;
  QTest::newRow("the doubled letter held twice") << pool << -1 << "КОКОН" << 1;
  QTest::newRow("none fits") << pool << -1 << "ЛЕС" << -1;
  QTest::newRow("Ё is not Е") << QStringList{"ЕЛКА", "ЁЛКА"} << -1 << "ЁЛКАН" << 1;
  // In Windows-1251 ё is byte B8 and Ш is D8, which agree in their low five bits. A mask that kept
  // only those bits could not tell them apart, so the pair is worth a row of its own.
  QTest::newRow("ё is not Ш") << QStringList{"ШОК", "ёж"} << -1 << "ёжОК" << 1;
  QTest::newRow("lower case is not upper case") << QStringList{"кот", "КОТ"} << -1 << "КОТ" << 1;
  QTest::newRow("Я and я, the last letters") << QStringList{"я", "Я"} << -1 << "ЯК" << 1;
  // None of the three entries fits 1!Т: К! and 1К need a К, and !! needs a second exclamation
  // mark. In the next row 1! uses each byte once and is chosen at index 1.
  QTest::newRow("bytes below the letters") << QStringList{"К!", "!!", "1К"} << -1 << "1!Т" << -1;
  QTest::newRow("a byte below the letters held") << QStringList{"К!", "1!"} << -1 << "1!Т" << 1;
}

void TestGame::computerReplyIsTheSameWithByteMasks() {
  QFETCH(QStringList, pool);
  QFETCH(int, blank);
  QFETCH(QString, task);
  QFETCH(int, chosen);
  // The data column is a signed int, so -1 stands for "no word" there and is turned into npos
  // here.
  const size_t expected = chosen < 0 ? rules::npos : size_t(chosen);
  const rules::TaskLetters letters(platform::FromTyped(task));
  rules::WordList plain;
  for (const QString& w : pool) plain.Append(platform::FromTyped(w));
  // The copy is taken before masks are switched on, so plain stays without them. This list
  // computes its masks for entries already present, while maskedFirst must keep them up to date in
  // each Append.
  rules::WordList masked = plain;
  masked.KeepByteMasks();
  rules::WordList maskedFirst;  // masks kept from the first entry on
  maskedFirst.KeepByteMasks();
  for (const QString& w : pool) maskedFirst.Append(platform::FromTyped(w));
  for (rules::WordList* list : {&plain, &masked, &maskedFirst}) {
    // Blanking happens after the masks exist, so the row with a blanked entry also checks that a
    // mask left over from the old word does not bring that entry back.
    if (blank >= 0) list->Blank(size_t(blank));
    QCOMPARE(rules::FindComputerWord(*list, letters), expected);
  }
}

void TestGame::takingBlanksEveryEqualEntry() {
  rules::WordList pool = {W("КОТ"), W("ТОК"), W("КОТ")};
  // Taking a word returns the index of each equal entry and empties those entries in place.
  // Nothing is erased, so the other indexes and the size stay as they were: КОТ, ТОК, КОТ becomes
  // empty, ТОК, empty, with 0 and 2 returned.
  QCOMPARE(rules::TakeFromPool(pool, W("КОТ")), (std::vector<size_t>{0, 2}));
  QCOMPARE(pool, (rules::WordList{"", W("ТОК"), ""}));
  // The pool now holds two empty entries that equal the empty word. Taking it must still report
  // nothing, or an empty input would look like a dictionary word.
  QVERIFY(rules::TakeFromPool(pool, "").empty());
  QCOMPARE(pool.size(), size_t(3));
}

void TestGame::taskChoiceIsUniformAndReplayable() {
  // With no tasks or a single one the index is 0 whatever the seed. A caller with an empty list
  // must therefore not read entry 0 from it.
  QCOMPARE(rules::ChooseTaskIndex(0, 7), 0);
  QCOMPARE(rules::ChooseTaskIndex(1, 7), 0);
  // Replayable: a seed draws the same task whatever was drawn before it.
  std::vector<int> drawn;
  for (uint32_t seed = 0; seed < 50; ++seed) drawn.push_back(rules::ChooseTaskIndex(10, seed));
  // The same seeds are drawn again from 49 down to 0, so a generator that carried state from one
  // call to the next would give other values. The decrement sits in the condition because an
  // unsigned seed cannot go below zero to end the loop.
  for (uint32_t seed = 50; seed-- > 0;) QCOMPARE(rules::ChooseTaskIndex(10, seed), drawn[seed]);
  std::vector<int> hits(10);
  for (uint32_t seed = 0; seed < 10000; ++seed) {
    const int n = rules::ChooseTaskIndex(10, seed);
    QVERIFY(n >= 0 && n < 10);
    ++hits[static_cast<size_t>(n)];
  }
  // 10000 seeds over 10 tasks give 1000 hits each on average, with a standard deviation near 30
  // for a fair draw. The band of 200 either way is wide, and since the seeds are fixed the result
  // is the same on each run.
  for (int h : hits) QVERIFY2(h > 800 && h < 1200, "every task is drawn about equally often");
}

// ---- new game -------------------------------------------------------------

// The music timer's failure is shown once its handler has returned: the
// timer does not fire while its handler runs, so a box shown inside it
// would hold the music's retries back for as long as it is open.
void TestGame::musicTimersFailureIsShownAfterItsHandler() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", "");
  Game g;
  g.player->mode = platform::TMPModes::mpStopped;
  g.player->refuse = true;
  g.main().MusicTimerTimer();
  QCOMPARE(g.player->opened, std::vector<std::string>{"music1.mid"});
  // The handler has returned and no events have run since, so a box recorded by now would have
  // been shown from inside it. QTRY_COMPARE below then runs the event loop until the postponed box
  // arrives.
  QVERIFY(g.boxes.shown.empty());
  QTRY_COMPARE(g.boxes.Texts(platform::BoxKind::Error), QStringList{"Не удаётся открыть музыкальный файл music1.mid."});
}

void TestGame::newGameShowsTaskLettersAndCounts() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "", "ТОК"}));
  Game g;
  TMainForm& m = g.main();
  QVERIFY(g.boxes.shown.empty());
  QCOMPARE(g.Label("lblTasks"), QStringLiteral("Количество заданий: 1"));
  // The empty line in the middle of words.txt is kept as an entry, so the count is 3 and ТОК has
  // index 2 in the pool.
  QCOMPARE(g.Label("lblWords"), QStringLiteral("Количество слов: 3"));
  QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 99"));
  QCOMPARE(g.Label("lblRecordsman"), QStringLiteral("Рекордсмен: Аноним"));
  QCOMPARE(g.Label("TaskLabel"), QStringLiteral("Задание: КАРТОН"));
  QCOMPARE(g.Label("lblScore"), QStringLiteral("Очки: 0"));
  QCOMPARE(g.Label("lblInpWords"), QStringLiteral("Введено слов: 0"));
  QCOMPARE(m.Task, W("КАРТОН"));
  QCOMPARE(m.LetterCount, 6);
  QCOMPARE(m.WordCount, 3);
  QCOMPARE(m.Pool(), (rules::WordList{W("КОТ"), "", W("ТОК")}));
  QCOMPARE(m.LetterButtons.size(), size_t(6));
  const QString letters = QStringLiteral("КАРТОН");
  for (int i = 1; i <= 6; ++i) {
    const LetterButtonEntry& e = m.LetterButtons[static_cast<size_t>(i - 1)];
    QCOMPARE(e.Number, i);
    // Buttons are 30 pixels wide and start 32 apart, which leaves a gap of 2. Number 1 stands at x
    // = 17 and number 6 at 17 + 32 * 5 = 177. Numbers count from 1 while the vector counts from 0.
    QCOMPARE(e.Button->geometry(), QRect(17 + 32 * (i - 1), 359, 30, 30));
    QCOMPARE(e.Button->text(), QString(letters[i - 1]));
    QCOMPARE(e.Button->accessibleName(), QString(letters[i - 1]));
    QVERIFY(e.Button->isEnabled());
  }
  // The music starts once the window has painted itself.
  QVERIFY(g.player->opened.empty());
  m.show();
  QTRY_COMPARE(g.player->opened, (std::vector<std::string>{"music1.mid"}));
  QVERIFY(m.MusicTimer->isActive());
}

void TestGame::longTasksPlaceButtonsAndStopAtTheLimit() {
  PlayFolder f;
  f.Write("tasks.txt", std::string(24, 'A') + "\r\n");
  f.Write("words.txt", "");
  {
    // The inner scope ends the first game before the task list is rewritten and the second game is
    // built. The 24th button stands at 17 + 32 * 23 = 753.
    Game g;
    QCOMPARE(g.main().LetterButtons.back().Button->x(), 753);
  }
  // More letters than a game holds: the first 255 are played, nothing overruns.
  f.Write("tasks.txt", std::string(300, 'B') + "\r\n");
  Game g;
  QCOMPARE(g.main().LetterCount, rules::kMaxLetters);
  QCOMPARE(g.main().LetterButtons.size(), size_t(rules::kMaxLetters));
  // Pressing each button once fills the input to its greatest length of 255 letters. The Back that
  // follows must still find the last button pressed, so the record of presses has to hold as many
  // entries as the input.
  for (int i = 1; i <= rules::kMaxLetters; ++i) g.Letter(i);
  QCOMPARE(g.main().Input, std::string(255, 'B'));
  g.Back();
  QVERIFY(g.main().LetterButtons.back().Button->isEnabled());
}

void TestGame::emptyTaskListGivesAnEmptyTask() {
  PlayFolder f;
  f.Write("tasks.txt", "");
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  // An empty task list is a valid file, so it brings no error box, unlike a missing one. The game
  // simply has no letters to place.
  QVERIFY(g.boxes.shown.empty());
  QVERIFY(g.main().LetterButtons.empty());
  QCOMPARE(g.Label("lblTasks"), QStringLiteral("Количество заданий: 0"));
  QCOMPARE(g.Label("TaskLabel"), QStringLiteral("Задание: "));
}

void TestGame::missingTaskListStopsNewGameAndNextGameWorks() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ"}));
  Game g;
  // The first game was dealt while the file was there. The next one frees the old buttons before
  // it reads the list, so the failure leaves no buttons, while the label, which is set later,
  // still shows the previous task.
  f.Remove("tasks.txt");
  Game::Click(g.main().ui()->btnNewGame);
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{QStringLiteral("File not found.")});
  QVERIFY(g.main().LetterButtons.empty());
  QCOMPARE(g.Label("TaskLabel"), QStringLiteral("Задание: КАРТОН"));
  // A second new game after the failure frees nothing twice.
  Game::Click(g.main().ui()->btnNewGame);
  QCOMPARE(g.boxes.Texts(BoxKind::Error).size(), 2);
  f.Write("tasks.txt", Lines({"ЛЕС"}));
  Game::Click(g.main().ui()->btnNewGame);
  QCOMPARE(g.main().LetterButtons.size(), size_t(3));
  QCOMPARE(g.Label("TaskLabel"), QStringLiteral("Задание: ЛЕС"));
}

void TestGame::missingDictionaryShowsLettersWithAnEmptyPool() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"ЛЕС"}));
  Game g;
  // The missing dictionary is reported twice while the game starts. The three letter buttons are
  // there but the label has no task word yet: the buttons are placed before the dictionary is
  // read, and the label is filled only after it has loaded.
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{QStringLiteral("File not found.")} << QStringLiteral("File not found."));
  QCOMPARE(g.main().LetterButtons.size(), size_t(3));
  QVERIFY(g.main().Pool().empty());
  QCOMPARE(g.main().WordCount, 0);
  QCOMPARE(g.Label("TaskLabel"), QStringLiteral("Задание: "));
  QVERIFY(EditForm->Words().empty());
}

void TestGame::newGameResetsScore() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ТОК", "РОТ"}));
  Game g;
  g.Spell(W("КОТ"));
  g.Ok();
  QCOMPARE(g.Label("lblScore"), QStringLiteral("Очки: 3"));
  // These letters are spelled but not entered, so the new game has to discard a half-typed word as
  // well as the score and the list. The pool is read afresh, which brings back КОТ and the ТОК
  // that the computer had taken.
  g.Spell(W("НО"));
  Game::Click(g.main().ui()->btnNewGame);
  QCOMPARE(g.Label("lblScore"), QStringLiteral("Очки: 0"));
  QCOMPARE(g.Label("lblInpWords"), QStringLiteral("Введено слов: 0"));
  QCOMPARE(g.main().Score, 0);
  QVERIFY(g.main().Input.empty());
  QVERIFY(g.main().Entered().empty());
  QCOMPARE(g.main().Pool(), (rules::WordList{W("КОТ"), W("ТОК"), W("РОТ")}));
}

// ---- word entry -----------------------------------------------------------

void TestGame::backspaceReenablesTheButtonsInReverseOrder() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КАРТОНЫ"}));
  f.Write("words.txt", "");
  Game g;
  const auto& b = g.main().LetterButtons;
  // In КАРТОНЫ the buttons 5, 2 and 7 carry О, А and Ы. They are pressed out of their order on
  // screen so that taking them back in order of pressing, 7 then 2 then 5, differs from going by
  // position. In the vector b these are entries 6, 1 and 4.
  g.Letter(5);
  g.Letter(2);
  g.Letter(7);
  QCOMPARE(g.main().Input, W("ОАЫ"));
  QCOMPARE(g.main().ui()->InpWord->text(), QStringLiteral("ОАЫ"));
  g.Letter(7);  // a used button gives no second letter
  QCOMPARE(g.main().Input, W("ОАЫ"));
  g.Back();
  QVERIFY(b[6].Button->isEnabled());
  QVERIFY(!b[1].Button->isEnabled() && !b[4].Button->isEnabled());
  QCOMPARE(g.main().Input, W("ОА"));
  g.Back();
  QVERIFY(b[1].Button->isEnabled());
  QVERIFY(!b[4].Button->isEnabled());
  g.Back();
  g.Back();  // on an empty input, nothing happens
  QVERIFY(g.main().Input.empty());
  for (const auto& e : b) QVERIFY(e.Button->isEnabled());
}

void TestGame::clearReenablesEveryLetter() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  g.Letter(1);
  g.Letter(3);
  g.Clear();
  QVERIFY(g.main().Input.empty());
  QCOMPARE(g.main().ui()->InpWord->text(), QString());
  for (const auto& e : g.main().LetterButtons) QVERIFY(e.Button->isEnabled());
  // Letters entered after a clear are taken back correctly.
  g.Letter(6);
  g.Back();
  QVERIFY(g.main().LetterButtons[5].Button->isEnabled());
}

void TestGame::okWithEmptyInputChangesNothing() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "", "ТОК"}));
  Game g;
  // After ТОК and the computer's КОТ the pool holds nothing but empty entries. An empty input
  // equals each of them, so Ok has to stop before it searches the pool, or it would score an empty
  // word.
  g.Spell(W("ТОК"));
  g.Ok();
  const rules::WordList pool = g.main().Pool();
  const rules::WordList entered = g.main().Entered();
  g.Ok();
  QVERIFY(g.boxes.shown.empty());
  QCOMPARE(g.main().Pool(), pool);
  QCOMPARE(g.main().Entered(), entered);
  QCOMPARE(g.main().Score, 3);
}

void TestGame::dictionaryWordScoresThreeAndComputerAnswers() {
  KartonFolder f;
  f.Write("words.txt", Lines({"ДОМ", "РОТ", "КОТ", "ТОК", "НОТА", "КРОНА"}));
  Game g;
  TMainForm& m = g.main();
  // КОТ is in the dictionary, so it is blanked and scores 3. The computer then scans from the
  // start: ДОМ does not fit КАРТОН, РОТ does, and it is blanked too. Its word joins the entered
  // list but adds nothing to the score, and WordCount stays at 6 because blanked entries are still
  // counted.
  g.Spell(W("КОТ"));
  g.Ok();
  QVERIFY(g.boxes.shown.empty());
  QCOMPARE(m.Score, 3);
  QCOMPARE(m.Entered(), (rules::WordList{W("КОТ"), W("РОТ")}));
  QCOMPARE(m.EnteredCount, 2);
  QCOMPARE(m.Pool(), (rules::WordList{W("ДОМ"), "", "", W("ТОК"), W("НОТА"), W("КРОНА")}));
  QCOMPARE(m.WordCount, 6);
  QCOMPARE(g.Label("lblInpWords"), QStringLiteral("Введено слов: 2"));
  QCOMPARE(m.ui()->EnteredWords->model()->rowCount(), 2);
  QCOMPARE(m.ui()->EnteredWords->model()->index(1, 0).data().toString(), QStringLiteral("РОТ"));
  QVERIFY(m.Input.empty());
  for (const auto& e : m.LetterButtons) QVERIFY(e.Button->isEnabled());
  // Each accepted word adds two while the computer has words left.
  g.Spell(W("НОТА"));
  g.Ok();
  QCOMPARE(m.Entered(), (rules::WordList{W("КОТ"), W("РОТ"), W("НОТА"), W("ТОК")}));
  QCOMPARE(g.Label("lblInpWords"), QStringLiteral("Введено слов: 4"));
  QCOMPARE(m.Score, 6);
}

void TestGame::repeatedWordIsRefusedWhicheverSideNamedIt() {
  KartonFolder f;
  f.Write("words.txt", Lines({"РОТ", "КОТ", "ТОК", "НОТА"}));
  Game g;
  g.Spell(W("КОТ"));
  g.Ok();  // the computer answers РОТ
  // Both words were blanked in the pool when they were named, so a search of the pool alone would
  // take them for new words and ask whether to add them. The entered list has to be consulted
  // first, whichever side named the word.
  for (const char* again : {"РОТ", "КОТ"}) {
    g.boxes.Clear();
    g.Spell(W(again));
    g.Ok();
    QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Это слово было!")});
    QCOMPARE(g.boxes.shown.front().caption, QStringLiteral("Kalmor"));
    QCOMPARE(g.main().Input, W(again));
    QCOMPARE(g.main().Score, 3);
    QCOMPARE(g.main().EnteredCount, 2);
    // A refused word stays in the input with its buttons disabled. It has to be cleared before the
    // next word can be spelled.
    g.Clear();
  }
}

void TestGame::wordStandingTwiceIsBlankedTwice() {
  KartonFolder f;
  f.Write("words.txt", Lines({"КОТ", "ДОМ", "КОТ", "РОТ", "ТОК"}));
  Game g;
  g.Spell(W("КОТ"));
  g.Ok();
  QVERIFY(g.boxes.shown.empty());
  // If only the first КОТ were blanked, the computer would reach the second one at index 2 before
  // РОТ at index 3 and repeat the player's word.
  QCOMPARE(g.main().Pool(), (rules::WordList{"", W("ДОМ"), "", "", W("ТОК")}));
  QCOMPARE(g.main().Entered(), (rules::WordList{W("КОТ"), W("РОТ")}));
}

void TestGame::newWordNeedsConsentAndScoresFive() {
  KartonFolder f;
  const std::string words = Lines({"РОТ", "КОТ"});
  f.Write("words.txt", words);
  Game g;
  TMainForm& m = g.main();
  // НОРА can be made from КАРТОН but is not in the dictionary, so Ok asks before adding it. A
  // refusal leaves the word in the input and its buttons used: К, entry 0, is still enabled and А,
  // entry 1, is not.
  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(false);
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Confirmation), QStringList{QStringLiteral("Добавить это слово? ")});
  QCOMPARE(g.boxes.shown.front().caption, QStringLiteral("Confirm"));
  QCOMPARE(m.Input, W("НОРА"));
  QCOMPARE(m.Score, 0);
  QVERIFY(m.Entered().empty());
  QCOMPARE(f.Read("words.txt"), words);
  QVERIFY(m.LetterButtons[0].Button->isEnabled() && !m.LetterButtons[1].Button->isEnabled());

  g.boxes.SetNextAnswer(true);
  // The refused word still stands in the input, so a second Ok asks again without any spelling.
  // Consent appends the word to words.txt and to the editor's list and scores 5, and the computer
  // then answers РОТ.
  g.Ok();
  QCOMPARE(m.Score, 5);
  QCOMPARE(m.Entered(), (rules::WordList{W("НОРА"), W("РОТ")}));
  QCOMPARE(f.Read("words.txt"), words + W("НОРА") + "\r\n");
  QCOMPARE(EditForm->Words().back(), W("НОРА"));
  QCOMPARE(EditForm->WordCount, 3);
  // The new word stays out of this game's pool, so the computer cannot name it.
  QCOMPARE(m.Pool(), (rules::WordList{"", W("КОТ")}));
  QCOMPARE(m.WordCount, 2);
  QVERIFY(m.Input.empty());
  for (const auto& e : m.LetterButtons) QVERIFY(e.Button->isEnabled());
}

void TestGame::failedAppendChangesNothing() {
  KartonFolder f;
  f.Write("words.txt", Lines({"РОТ"}));
  Game g;
  // The dictionary is already in memory when its file disappears, so only the append fails. The
  // append must come before the score and both lists change, and it must not create a missing
  // file, or the checks below would not hold.
  f.Remove("words.txt");
  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(true);
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{QStringLiteral("File not found.")});
  QCOMPARE(g.main().Score, 0);
  QVERIFY(g.main().Entered().empty());
  QCOMPARE(g.main().Input, W("НОРА"));
  QCOMPARE(EditForm->Words(), (storage::WordList{W("РОТ")}));
  QVERIFY(!f.Exists("words.txt"));
}

// Another program holds words.txt locked while the player adds a word: the
// window goes on painting while the game waits, the wait ends within a few
// seconds with the file error and no change, and once the lock is free the
// same word goes in.
void TestGame::lockHeldElsewhereKeepsTheWindowDrawn() {
  KartonFolder f;
  const std::string words = Lines({"РОТ", "КОТ"});
  f.Write("words.txt", words);
  Game g;
  TMainForm& m = g.main();
  m.show();
  QVERIFY(QTest::qWaitForWindowExposed(&m));
  // A flock lock belongs to the open file description, not to the process. Opening the file
  // separately here therefore makes the game's own attempt to lock it conflict, as a lock held by
  // another program would.
  const int holder = ::open(f.Path("words.txt").c_str(), O_RDONLY | O_CLOEXEC);
  QVERIFY(holder >= 0);
  QCOMPARE(::flock(holder, LOCK_EX), 0);

  // Counts the window's paints; a timer asks for one every 100 ms.
  struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the window still paints itself while the paints are
    // counted.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  m.installEventFilter(&counter);
  QTimer repaint;
  // The timer only fires if events are processed while Ok waits for the lock, so the paints
  // counted show that the wait keeps the event loop running.
  QObject::connect(&repaint, &QTimer::timeout, &m, [&m] { m.update(); });
  repaint.start(100);

  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(true);
  QElapsedTimer clock;
  clock.start();
  g.Ok();
  const qint64 took = clock.elapsed();
  // At one request every 100 ms, ten paints take about a second. The lower bound shows that the
  // game really waited and went on drawing, and the limit on the time below shows that it gave up.
  QVERIFY2(counter.paints >= 10, QByteArray::number(counter.paints).constData());
  QVERIFY2(took < 6000, QByteArray::number(took).constData());
  QCOMPARE(g.boxes.Texts(BoxKind::Error),
           QStringList{platform::ErrorBoxText(core::EInOutError(EWOULDBLOCK, core::IoErrorText(EWOULDBLOCK)))});
  QCOMPARE(f.Read("words.txt"), words);
  QCOMPARE(m.Score, 0);
  QCOMPARE(m.Input, W("НОРА"));
  QCOMPARE(EditForm->WordCount, 2);

  ::close(holder);
  // Closing the descriptor has released the lock. The failed attempt kept the word in the input,
  // so Ok is enough to try again, but it asks for consent again and needs another queued answer.
  g.boxes.SetNextAnswer(true);
  g.Ok();
  QCOMPARE(f.Read("words.txt"), words + W("НОРА") + "\r\n");
  QCOMPARE(m.Score, 5);
  QCOMPARE(EditForm->WordCount, 3);
  m.removeEventFilter(&counter);
}

// ---- victory and record ---------------------------------------------------

void TestGame::victoryWithNoStoreSetsTheRecord() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", Lines({"ДОМ"}));
  Game g;
  // Without a store the label shows 99, yet the score of 5 below still becomes the record. The 99
  // is only what is displayed when nothing is stored, not a score to beat.
  QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 99"));
  g.boxes.SetNextAnswer(true);
  // The script is queued before Ok because the record dialog runs inside that call. ТОК is not in
  // the dictionary, so consent scores 5, and ДОМ cannot be made from КОТ, so the computer has no
  // reply and the player wins.
  g.boxes.SetNextModal([](QDialog& d) {
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("RecordName"));
    name->setText(QStringLiteral("Пётр"));
    Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
  });
  g.Spell(W("ТОК"));
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Вы победили!!!")});
  QCOMPARE(g.boxes.Texts(BoxKind::Modal), QStringList{QStringLiteral("InpName")});
  // An empty queue shows that the script was used. If the dialog had not opened, it would still be
  // waiting here.
  QVERIFY(g.boxes.modals.empty());
  storage::TIniFile store(f.Path("scores.ini"));
  QCOMPARE(store.ReadInteger("Score", "HiScore", 0), 5);
  QCOMPARE(store.ReadString("Score", "Name", ""), W("Пётр"));
  // The next game has begun and shows the new record.
  QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 5"));
  QCOMPARE(g.Label("lblRecordsman"), QStringLiteral("Рекордсмен: Пётр"));
  QCOMPARE(g.Label("lblInpWords"), QStringLiteral("Введено слов: 0"));
  QCOMPARE(g.main().Score, 0);
  QVERIFY(g.main().Entered().empty());
  QCOMPARE(g.main().LetterButtons.size(), size_t(3));
  // ТОК was appended to words.txt during the first game and kept out of that game's pool. The next
  // game reads the file again, so the word is now in the pool.
  QCOMPARE(g.main().Pool(), (rules::WordList{W("ДОМ"), W("ТОК")}));
  // The dialog keeps the last name typed during the run.
  QCOMPARE(InpName->ui()->RecordName->text(), QStringLiteral("Пётр"));
}

void TestGame::victoryEqualToTheRecordWritesNothing() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", Lines({"ДОМ"}));
  const std::string store = "[Score]\r\nHiScore=5\r\nName=" + W("Оля") + "\r\n";
  f.Write("scores.ini", store);
  Game g;
  g.boxes.SetNextAnswer(true);
  // The win scores 5 against a stored 5. Only a higher score opens the name dialog, so Оля remains
  // the holder and the store keeps its bytes.
  g.Spell(W("ТОК"));
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Вы победили!!!")});
  QVERIFY(g.boxes.Texts(BoxKind::Modal).isEmpty());
  QCOMPARE(f.Read("scores.ini"), store);
  QCOMPARE(g.Label("lblRecordsman"), QStringLiteral("Рекордсмен: Оля"));
}

void TestGame::recordDialogOnlyClosesWithOk() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", "");
  Game g;
  // The dialog is opened directly, with no game won. Escape and close must both leave it visible,
  // since Ok is meant to be the one way out.
  InpName->show();
  QTest::keyClick(InpName, Qt::Key_Escape);
  InpName->close();
  QVERIFY(InpName->isVisible());
  auto* name = InpName->ui()->RecordName;
  QCOMPARE(name->maxLength(), 16);
  name->setText(QString());
  // The text is typed rather than set, so it passes through the field's input check. Characters
  // that have a Windows-1251 byte are kept and the others are dropped one by one, without
  // rejecting the rest of the name.
  Type(name, QStringLiteral("Ян€™☺"));
  QCOMPARE(name->text(), QStringLiteral("Ян€™"));  // ☺ has no Windows-1251 byte
  Game::Click(InpName->ui()->btnRecOk);
  QVERIFY(!InpName->isVisible());
  QCOMPARE(storage::TIniFile(f.Path("scores.ini")).ReadString("Score", "Name", ""), W("Ян€™"));
}

// Another game over the same record store set a higher record while this
// one's dialog asked for a name: "Ok" leaves that record and its holder.
void TestGame::recordStoredMeanwhileIsNotLowered() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", Lines({"ДОМ"}));
  Game g;
  const std::string higher = "[Score]\r\nHiScore=50\r\nName=" + W("Оля") + "\r\n";
  g.boxes.SetNextAnswer(true);
  g.boxes.SetNextModal([&](QDialog& d) {
    // The higher record is written while the dialog is already open, after the game has decided
    // that 5 is a new record. Ok must therefore compare with the store again before writing. The
    // label then shows 50 because the next game reads the store.
    f.Write("scores.ini", higher);
    d.findChild<QLineEdit*>(QStringLiteral("RecordName"))->setText(QStringLiteral("Пётр"));
    Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
  });
  g.Spell(W("ТОК"));
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Modal), QStringList{QStringLiteral("InpName")});
  QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
  QCOMPARE(f.Read("scores.ini"), higher);
  QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 50"));
}

void TestGame::recordThatCannotBeWrittenKeepsTheDialogOpen_data() {
  // The error number both selects how the write is made to fail and gives the text expected in the
  // error box.
  QTest::addColumn<int>("err");
  QTest::newRow("scores.ini locked by another program") << EWOULDBLOCK;
  QTest::newRow("disk full") << ENOSPC;
}

// "Ok" while the record cannot be written: the error is shown, the dialog
// stays open with the name typed and nothing is stored; "Ok" again once the
// cause is gone writes the record and its holder and closes the dialog.
void TestGame::recordThatCannotBeWrittenKeepsTheDialogOpen() {
  QFETCH(int, err);
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", Lines({"ДОМ"}));
  const std::string old = "[Score]\r\nHiScore=4\r\nName=" + W("Оля") + "\r\n";
  f.Write("scores.ini", old);
  Game g;
  // The state after the failed attempt is saved here and checked once Ok has returned, because a
  // failing QVERIFY or QCOMPARE inside the lambda leaves only the lambda and not the test.
  bool openAfterFailure = false;
  QString nameAfterFailure;
  std::string storedAfterFailure;
  g.boxes.SetNextAnswer(true);
  g.boxes.SetNextModal([&](QDialog& d) {
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("RecordName"));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("btnRecOk"));
    name->setText(QStringLiteral("Пётр"));
    // Another open file description: flock takes it for another program's.
    const int holder = ::open(f.Path("scores.ini").c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    if (err == EWOULDBLOCK)
      QCOMPARE(::flock(holder, LOCK_EX), 0);
    else
      storage::fault::ArmPartialWrite(ENOSPC);
    Game::Click(ok);
    // The cause is removed between the two clicks: the write fault is disarmed and closing the
    // descriptor drops the lock. The state is then sampled before the second click, which should
    // succeed and close the dialog.
    storage::fault::Disarm();
    ::close(holder);
    openAfterFailure = d.isVisible();
    nameAfterFailure = name->text();
    storedAfterFailure = f.Read("scores.ini");
    Game::Click(ok);
  });
  g.Spell(W("ТОК"));
  g.Ok();
  QCOMPARE(g.boxes.Texts(BoxKind::Error),
           QStringList{platform::ErrorBoxText(core::EInOutError(err, core::IoErrorText(err)))});
  QVERIFY(openAfterFailure);
  QCOMPARE(nameAfterFailure, QStringLiteral("Пётр"));
  // A partial write must not damage the store either: after the failure it still holds the old
  // record of 4 byte for byte.
  QCOMPARE(storedAfterFailure, old);
  QCOMPARE(f.Read("scores.ini"), "[Score]\r\nHiScore=5\r\nName=" + W("Пётр") + "\r\n");
  QVERIFY(!InpName->isVisible());
  QVERIFY(!InpName->RecordScore);
  QCOMPARE(g.Label("lblRecordsman"), QStringLiteral("Рекордсмен: Пётр"));
}

namespace {

// Wins a game of КОТ with ТОК, naming the holder Пётр.
void WinWithFive(Game& g) {
  // This needs a dictionary that lacks ТОК and has no word that fits КОТ. ТОК then needs consent
  // and scores 5, and the computer cannot answer. The stored record, if there is one, has to be
  // below 5 or the dialog does not open.
  g.boxes.SetNextAnswer(true);
  g.boxes.SetNextModal([](QDialog& d) {
    d.findChild<QLineEdit*>(QStringLiteral("RecordName"))->setText(QStringLiteral("Пётр"));
    Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
  });
  g.Spell(W("ТОК"));
  g.Ok();
}

void WriteHere(const char* name, const std::string& bytes) {
  // The name is relative and so resolves against the current directory, which works even where the
  // folder's full path cannot be used. Binary mode keeps the line ends as given.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadHere(const char* name) {
  std::ifstream in(name, std::ios::binary);
  // A missing file gives a marker text instead of an empty string, so a failed comparison tells it
  // apart from a file that is there but empty.
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

}  // namespace

// The play folder's name is bytes that are no UTF-8: the record is read from
// and written to that folder's scores.ini.
void TestGame::folderWhoseNameIsNotTextKeepsItsRecord() {
  PlayFolder f;
  // The bytes FF and FE never occur in UTF-8, so converting this path to text and back would lose
  // them and lead to a different folder.
  const std::string folder = f.Path("") + "bad\xff\xfe-\xcf\xe0\xef\xea\xe0";
  QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
  QCOMPARE(::chdir(folder.c_str()), 0);
  // QTemporaryDir cannot remove a name that is no text.
  const auto cleanup = qScopeGuard([&] {
    // The files go first because rmdir removes only an empty folder. The step up comes before it
    // because the names are relative to the folder itself. The guard is declared after the
    // PlayFolder and so runs before that is destroyed.
    for (const char* name : {"tasks.txt", "words.txt", "scores.ini"}) ::unlink(name);
    if (::chdir("..") == 0) ::rmdir(folder.c_str());
  });
  WriteHere("tasks.txt", Lines({"КОТ"}));
  WriteHere("words.txt", Lines({"ДОМ"}));
  WriteHere("scores.ini", "[Score]\r\nHiScore=4\r\nName=" + W("Оля") + "\r\n");
  {
    // The scope ends the game before the store is read back from disk below.
    Game g;
    QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 4"));
    QCOMPARE(g.Label("lblRecordsman"), QStringLiteral("Рекордсмен: Оля"));
    WinWithFive(g);
    QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
    QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 5"));
  }
  QCOMPARE(ReadHere("scores.ini"), "[Score]\r\nHiScore=5\r\nName=" + W("Пётр") + "\r\n");
}

// A play folder deeper than the path limit (which the kernel's getcwd cannot
// name): the record store is the current directory's scores.ini, as
// words.txt is, never /scores.ini.
void TestGame::folderBeyondThePathLimitKeepsItsRecord() {
  PlayFolder f;
  // The machine may already have a /scores.ini of its own, so the test compares its presence
  // before and after instead of requiring that there is none.
  const bool rootStoreBefore = ::access("/scores.ini", F_OK) == 0;
  const std::string step(200, 'd');
  int depth = 0;
  // QTemporaryDir cannot remove what is deeper than the path limit.
  const auto cleanup = qScopeGuard([&] {
    // depth counts the levels entered, so the cleanup climbs out of just those, even if building
    // the chain stopped early. If a step up fails it returns at once, so that it does not go on
    // deleting from the wrong place.
    for (; depth > 0; --depth) {
      for (const char* name : {"tasks.txt", "words.txt", "scores.ini"}) ::unlink(name);
      if (::chdir("..") != 0) return;
      ::rmdir(step.c_str());
    }
  });
  // Each name has 200 characters, within the usual limit of 255 for one name, and 25 levels with
  // their slashes make 25 * 201 = 5025, beyond the 4096 that Linux allows for a path. Making and
  // entering one level at a time keeps each call short.
  for (; depth < 25; ++depth) {
    QCOMPARE(::mkdir(step.c_str(), 0755), 0);
    QCOMPARE(::chdir(step.c_str()), 0);
  }
  WriteHere("tasks.txt", Lines({"КОТ"}));
  WriteHere("words.txt", Lines({"ДОМ"}));
  {
    Game g;
    WinWithFive(g);
    QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
    QCOMPARE(g.Label("lblRecord"), QStringLiteral("Рекорд: 5"));
  }
  QCOMPARE(ReadHere("scores.ini"), "[Score]\r\nHiScore=5\r\nName=" + W("Пётр") + "\r\n");
  QCOMPARE(::access("/scores.ini", F_OK) == 0, rootStoreBefore);
}

// ---- the window -----------------------------------------------------------

void TestGame::closingFreesButtonsAndRecordStore() {
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  g.main().show();
  // A QPointer becomes null when its object is deleted, so it can show that the button is gone
  // without touching freed memory.
  QPointer<QPushButton> first = g.main().LetterButtons.front().Button;
  Game::Click(g.main().ui()->Button1);
  QVERIFY(!g.main().isVisible());
  QVERIFY(first.isNull());
  QVERIFY(g.main().LetterButtons.empty());
  QVERIFY(!g.main().ScoreFile);
}

void TestGame::boxesCarryTheirCaptions() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", "");
  Game g;
  g.boxes.Clear();
  // A handler's exception is shown in the error box, a full stop added.
  QVERIFY(!platform::RunHandler([] { throw core::EInOutError(ENOSPC, "Disk full"); }));
  // The application's dispatch catches what an event handler lets out.
  struct Thrower : QObject {
    bool event(QEvent*) override { throw core::Exception("Ends with a stop."); }
  } thrower;
  QEvent event(QEvent::User);
  // The event is sent through the application so that the exception passes its dispatch. Calling
  // the object's event function directly would let the exception reach the test.
  QCoreApplication::sendEvent(&thrower, &event);
  QCOMPARE(g.boxes.Texts(BoxKind::Error), (QStringList{QStringLiteral("Disk full."), QStringLiteral("Ends with a stop.")}));
  QCOMPARE(g.boxes.shown.front().caption, QStringLiteral("Kalmor"));
}

// The controls that show no text of their own (the picture, the lists, the
// text fields) and the "<" button carry the names their forms give them.
void TestGame::controlsWithoutTextAreNamedForAssistiveTechnology_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("description");
  QTest::newRow("title picture") << "Image1" << "Kalmor" << "";
  QTest::newRow("named words") << "EnteredWords" << "Названные слова" << "";
  // The empty name in this row means that the name is not checked, since the button shows "<" as
  // its text. What it does is carried by the description, which is compared for each row.
  QTest::newRow("erase a letter") << "btnRemoveOne" << "" << "Стереть последнюю букву";
  QTest::newRow("dictionary") << "Editor" << "Словарь" << "";
  QTest::newRow("new word") << "AddWord" << "Новое слово" << "";
  QTest::newRow("record holder") << "RecordName" << "Введите ваше имя" << "";
}

void TestGame::controlsWithoutTextAreNamedForAssistiveTechnology() {
  QFETCH(QString, control);
  QFETCH(QString, name);
  QFETCH(QString, description);
  KartonFolder f;
  f.Write("words.txt", "");
  Game g;
  // The dialogs build their forms when first asked for them.
  AddWordForm->ui();
  InpName->ui();
  QWidget* w = nullptr;
  // The four windows are searched in turn and the first control with that object name is used, so
  // the rows need not say which window it belongs to.
  for (QWidget* window : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(EditForm),
                          static_cast<QWidget*>(AddWordForm), static_cast<QWidget*>(InpName)})
    if (!w) w = window->findChild<QWidget*>(control);
  QVERIFY(w);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  QVERIFY(a);
  if (!name.isEmpty()) QCOMPARE(a->text(QAccessible::Name), name);
  QCOMPARE(a->text(QAccessible::Description), description);
}

void TestGame::controlsGetInstalledFacesInTheirNamedSizes() {
  const QStringList installed = QFontDatabase::families();
  if (!installed.contains(QStringLiteral("Liberation Mono")) || !installed.contains(QStringLiteral("Liberation Sans")))
    QSKIP("the Liberation faces are not installed (package fonts-liberation)");
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КОТ"}));
  f.Write("words.txt", "");
  Game g;
  // Every control of the four windows, the letter buttons included, asks
  // for a face that is there, so none is looked up as a missing family.
  for (QWidget* window : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(EditForm),
                          static_cast<QWidget*>(AddWordForm), static_cast<QWidget*>(InpName)}) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren leaves out the window itself, so it is added to have its own font checked too.
    widgets.prepend(window);
    for (QWidget* w : widgets)
      QVERIFY2(installed.contains(w->font().family()), qPrintable(w->objectName() + QLatin1String(": ") + w->font().family()));
  }
  // The stand-in replaces the face only: sizes and weights stay as named.
  const QFont input = MainForm->findChild<QLabel*>(QStringLiteral("InpWord"))->font();
  // A replaced family must not reset the rest of the font. The input label keeps 16 points and
  // bold, while the letter buttons checked below have the same face and size but are not bold.
  QCOMPARE(input.family(), QStringLiteral("Liberation Mono"));
  QCOMPARE(input.pointSize(), 16);
  QVERIFY(input.bold());
  const QFont task = MainForm->findChild<QLabel*>(QStringLiteral("TaskLabel"))->font();
  QCOMPARE(task.family(), QStringLiteral("Liberation Sans"));
  QCOMPARE(task.pointSize(), 16);
  const QFont ok = MainForm->findChild<QPushButton*>(QStringLiteral("btnOk"))->font();
  QCOMPARE(ok.family(), QStringLiteral("Liberation Mono"));
  QCOMPARE(ok.pointSize(), 10);
  const QFont letter = g.main().LetterButtons.at(0).Button->font();
  QCOMPARE(letter.family(), QStringLiteral("Liberation Mono"));
  QCOMPARE(letter.pointSize(), 16);
  QVERIFY(!letter.bold());
  QCOMPARE(MainForm->font().family(), QStringLiteral("Liberation Sans"));
  QCOMPARE(MainForm->font().pointSize(), 8);
  // The boxes' face too, whatever its size.
  QVERIFY2(installed.contains(QApplication::font().family()), qPrintable(QApplication::font().family()));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after the definition.
KALMOR_TEST_MAIN(TestGame)
#include "tst_game.moc"
