// Every system call of every file operation the windows make, failed in
// turn: the error box shows the standard text, the game goes on, and each
// file holds either its old bytes or its new ones, never a mix.
#include "GameFixture.h"
#include "TestMain.h"
#include "storage/FileSystem.h"
#include "storage/ListFile.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"
#include "ui_Unit3.h"
#include "ui_Unit4.h"

#include <QLineEdit>

#include <functional>

using platform::BoxKind;
namespace fault = storage::fault;

namespace {

const std::string kTasks = Lines({"КАРТОН"});
const std::string kWords = Lines({"ДОМ", "КОТ", "ТОК"});

storage::WordList FileList(const char* name) {
  storage::WordList list;
  storage::LoadList(name, list);
  return list;
}

// Runs action once with every call traced, then once more for each of
// those calls made to fail, each time in a fresh play folder and game.
// check(failed) looks at the outcome: a failure shows the standard text in
// the error box and leaves the old state; a call that fails with no box
// shown must have left the action's whole result (a failed read of the
// record store gives its defaults, as profile files do, and a failed sync
// of the directory after a rename has nothing left to undo).
void FailEachCall(int& total, const std::function<void(PlayFolder&)>& prepare, const std::function<void(Game&)>& action,
                  const std::function<void(PlayFolder&, Game&, bool failed)>& check) {
  int calls = 0;
  {
    PlayFolder f;
    prepare(f);
    Game g;
    fault::Record();
    action(g);
    calls = static_cast<int>(fault::Trace().size());
    total += calls;
    fault::Disarm();
    check(f, g, false);
  }
  for (int n = 1; n <= calls; ++n) {
    for (int err : {EIO, ENOSPC}) {
      PlayFolder f;
      prepare(f);
      Game g;
      g.boxes.Clear();
      fault::ArmNth(n, err);
      action(g);
      const bool fired = fault::Fired();
      const storage::sys::Call failedCall = fault::Trace().empty() ? storage::sys::Call::Open : fault::Trace().back();
      fault::Disarm();
      const QStringList errors = g.boxes.Texts(BoxKind::Error);
      const QString expected = err == ENOSPC ? QStringLiteral("Disk full.") : QStringLiteral("I/O error 5: Input/output error.");
      const bool silent = errors.isEmpty();
      if (!fired || (errors != QStringList{expected} && !silent))
        qWarning("call %d (%s), errno %d: errors shown: %s", n, storage::sys::CallName(failedCall), err,
                 qPrintable(errors.join(QLatin1Char('|'))));
      QVERIFY(fired);
      if (!silent) QCOMPARE(errors, QStringList{expected});
      check(f, g, !silent);
      if (QTest::currentTestFailed()) {
        qWarning("failed with call %d of %d (%s) failing, errno %d", n, calls, storage::sys::CallName(failedCall), err);
        return;
      }
    }
  }
}

}  // namespace

class TestFaults : public QObject {
  Q_OBJECT

 private slots:
  void newGame();
  void wordAddedInPlay();
  void wordAddedInTheDialog();
  void wordDeleted();
  void recordAndName();
  void fullDiskReportsDiskFull();
  void partlyReadDictionaryIsNeverRewritten();
  void cleanupTestCase() { qInfo("%d fault points injected, each with EIO and ENOSPC", total_); }

 private:
  int total_ = 0;
};

void TestFaults::newGame() {
  FailEachCall(
      total_, [](PlayFolder& f) {
        f.Write("tasks.txt", kTasks);
        f.Write("words.txt", kWords);
      },
      [](Game& g) { Game::Click(g.main().ui()->btnNewGame); },
      [](PlayFolder& f, Game& g, bool failed) {
        QCOMPARE(f.Read("tasks.txt"), kTasks);
        QCOMPARE(f.Read("words.txt"), kWords);
        if (!failed) QCOMPARE(g.main().Pool().size(), size_t(3));
        // The next game starts normally.
        Game::Click(g.main().ui()->btnNewGame);
        QCOMPARE(g.main().LetterButtons.size(), size_t(6));
        QCOMPARE(g.main().Pool(), FileList("words.txt"));
      });
}

void TestFaults::wordAddedInPlay() {
  FailEachCall(
      total_, [](PlayFolder& f) {
        f.Write("tasks.txt", kTasks);
        f.Write("words.txt", kWords);
      },
      [](Game& g) {
        g.Spell(W("НОРА"));
        g.boxes.SetNextAnswer(true);
        g.Ok();
      },
      [](PlayFolder& f, Game& g, bool failed) {
        const std::string bytes = f.Read("words.txt");
        QCOMPARE(bytes, failed ? kWords : kWords + W("НОРА") + "\r\n");
        QCOMPARE(EditForm->Words(), FileList("words.txt"));
        QCOMPARE(g.main().Score, failed ? 0 : 5);
        QCOMPARE(g.main().Input, failed ? W("НОРА") : std::string());
        if (failed) {
          // A second try succeeds.
          g.boxes.SetNextAnswer(true);
          g.Ok();
          QCOMPARE(g.main().Score, 5);
          QCOMPARE(f.Read("words.txt"), kWords + W("НОРА") + "\r\n");
        }
      });
}

void TestFaults::wordAddedInTheDialog() {
  FailEachCall(
      total_, [](PlayFolder& f) {
        f.Write("tasks.txt", kTasks);
        f.Write("words.txt", kWords);
      },
      [](Game&) {
        AddWordForm->show();
        Type(AddWordForm->ui()->AddWord, QStringLiteral("НОРА"));
        QTest::keyClick(AddWordForm->ui()->AddWord, Qt::Key_Return);
      },
      [](PlayFolder& f, Game& g, bool failed) {
        QCOMPARE(f.Read("words.txt"), failed ? kWords : kWords + W("НОРА") + "\r\n");
        QCOMPARE(EditForm->Words(), FileList("words.txt"));
        QCOMPARE(g.main().Pool().size(), size_t(failed ? 3 : 4));
        QCOMPARE(AddWordForm->isVisible(), failed);
        AddWordForm->hide();
      });
}

void TestFaults::wordDeleted() {
  FailEachCall(
      total_, [](PlayFolder& f) {
        f.Write("tasks.txt", kTasks);
        f.Write("words.txt", kWords);
      },
      [](Game& g) {
        EditForm->ui()->Editor->setCurrentIndex(EditForm->ui()->Editor->model()->index(1, 0));
        g.boxes.SetNextAnswer(true);
        EditForm->btnRemoveWordClick();
      },
      [](PlayFolder& f, Game&, bool failed) {
        QCOMPARE(f.Read("words.txt"), failed ? kWords : Lines({"ДОМ", "ТОК"}));
        QCOMPARE(EditForm->Words(), FileList("words.txt"));
        QCOMPARE(EditForm->WordCount, static_cast<int>(EditForm->Words().size()));
        // No temporary file is left beside the dictionary.
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden).size(), 2);
      });
}

void TestFaults::recordAndName() {
  const std::string store = "; kept\r\n[Score]\r\nHiScore=4\r\nName=" + W("Оля") + "\r\n";
  FailEachCall(
      total_, [&](PlayFolder& f) {
        f.Write("tasks.txt", Lines({"КОТ"}));
        f.Write("words.txt", Lines({"ДОМ"}));
        f.Write("scores.ini", store);
      },
      [](Game& g) {
        g.boxes.SetNextModal([](QDialog& d) {
          d.findChild<QLineEdit*>(QStringLiteral("RecordName"))->setText(QStringLiteral("Ян"));
          Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
        });
        g.Spell(W("ТОК"));
        g.boxes.SetNextAnswer(true);
        g.Ok();
      },
      [&](PlayFolder& f, Game& g, bool) {
        // The record and its holder change together or not at all: never the
        // new score under the old name.
        const std::string now = f.Read("scores.ini");
        const std::string withName = "; kept\r\n[Score]\r\nHiScore=5\r\nName=" + W("Ян") + "\r\n";
        QVERIFY2(now == store || now == withName, now.c_str());
        const std::string words = f.Read("words.txt");
        QVERIFY(words == Lines({"ДОМ"}) || words == Lines({"ДОМ", "ТОК"}));
        QCOMPARE(EditForm->Words(), FileList("words.txt"));
        QVERIFY(!InpName->isVisible());
        // The game went on: a new game after the victory, or at least the window answers.
        Game::Click(g.main().ui()->btnNewGame);
        QCOMPARE(g.main().LetterButtons.size(), size_t(3));
      });
}

void TestFaults::fullDiskReportsDiskFull() {
  PlayFolder f;
  f.Write("tasks.txt", kTasks);
  f.Write("words.txt", kWords);
  Game g;
  // The disk fills up in the middle of appending the word.
  g.Spell(W("НОРА"));
  g.boxes.SetNextAnswer(true);
  fault::ArmPartialWrite(ENOSPC);
  g.Ok();
  QVERIFY(fault::Fired());
  fault::Disarm();
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{QStringLiteral("Disk full.")});
  QCOMPARE(g.main().Score, 0);
  QCOMPARE(f.Read("words.txt"), kWords);
  QCOMPARE(EditForm->Words(), (storage::WordList{W("ДОМ"), W("КОТ"), W("ТОК")}));
}

void TestFaults::partlyReadDictionaryIsNeverRewritten() {
  PlayFolder f;
  f.Write("tasks.txt", kTasks);
  f.Write("words.txt", kWords);
  // The dictionary window reads words.txt last while the windows are created.
  int lastRead = 0;
  {
    platform::ScriptedBoxes boxes;
    fault::Record();
    program::CreateForms(std::make_unique<SilentPlayer>());
    const std::vector<storage::sys::Call> trace = fault::Trace();
    fault::Disarm();
    program::DestroyForms();
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i] == storage::sys::Call::Read || trace[i] == storage::sys::Call::Pread) lastRead = static_cast<int>(i + 1);
  }
  QVERIFY(lastRead > 0);
  fault::ArmNth(lastRead, EIO);
  Game g;
  QVERIFY(fault::Fired());
  fault::Disarm();
  const QString error = QStringLiteral("I/O error 5: Input/output error.");
  QCOMPARE(g.boxes.Texts(BoxKind::Error), QStringList{error});
  // A deletion is refused with the same error, and the file keeps every word.
  EditForm->ui()->Editor->setCurrentIndex(EditForm->ui()->Editor->model()->index(0, 0));
  g.boxes.SetNextAnswer(true);
  EditForm->btnRemoveWordClick();
  QCOMPARE(g.boxes.Texts(BoxKind::Error), (QStringList{error, error}));
  QVERIFY(g.boxes.Texts(BoxKind::Confirmation).isEmpty());
  QCOMPARE(f.Read("words.txt"), kWords);
  QCOMPARE(EditForm->WordCount, static_cast<int>(EditForm->Words().size()));
}

KALMOR_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
