// Files a player can hand the game: it starts, plays a turn and shows an
// error only where the file format gives one.
#include "GameFixture.h"
#include "TestMain.h"
#include "core/Errors.h"
#include "storage/ListFile.h"
#include "music/Music.h"
#include "platform/instance/SingleInstance.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

using platform::BoxKind;

class TestHostile : public QObject {
  Q_OBJECT

 private slots:
  void gameSurvivesHostileFiles_data();
  void gameSurvivesHostileFiles();
  void dictionaryThatIsNoFile_data();
  void dictionaryThatIsNoFile();
  void noAudioDeviceShowsOneBoxAndPlaysOn();
  void playFolderSwappedWhileTheGameRunsKeepsEveryFile();
};

namespace {

// The standard fixes the output of mt19937 for a given seed, so a row that fails does so again
// with the same bytes. Each number is cut to its low byte.
std::string Garbage(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

void TestHostile::gameSurvivesHostileFiles_data() {
  QTest::addColumn<QByteArray>("tasks");
  QTest::addColumn<QByteArray>("words");
  QTest::addColumn<QByteArray>("scores");
  const QByteArray task = QByteArray::fromStdString(Lines({"КАРТОН"}));
  const QByteArray words = QByteArray::fromStdString(Lines({"КОТ", "ТОК"}));
  const QByteArray store = "[Score]\r\nHiScore=7\r\nName=Bob\r\n";
  QTest::newRow("binary garbage everywhere") << QByteArray::fromStdString(Garbage(4096, 1))
                                             << QByteArray::fromStdString(Garbage(65536, 2))
                                             << QByteArray::fromStdString(Garbage(4096, 3));
  QTest::newRow("CR-only lines") << QByteArray("\xCA\xC0\xD0\xD2\xCE\xCD\r") << QByteArray("\xCA\xCE\xD2\r\xD2\xCE\xCA\r")
                                 << store;
  QTest::newRow("LF-only lines: one long task") << QByteArray("\xCA\xC0\xD0\n\xD2\xCE\xCD\n")
                                                << QByteArray("\xCA\xCE\xD2\n\xD2\xCE\xCA\n") << store;
  QTest::newRow("0x1A first") << QByteArray("\x1A") + task << QByteArray("\x1A") + words << store;
  // With no line end at all, the whole file is a single entry of 50 MB.
  QTest::newRow("50 MB single-line dictionary") << task << QByteArray(50 * 1024 * 1024, '\xC0') << store;
  // Twenty nines do not fit even in 64 bits, so reading the number must cope with overflow. The
  // next row uses the smallest 32-bit integer.
  QTest::newRow("huge HiScore") << task << words << QByteArray("[Score]\r\nHiScore=99999999999999999999\r\n");
  QTest::newRow("negative HiScore") << task << words << QByteArray("[Score]\r\nHiScore=-2147483648\r\n");
  QTest::newRow("10,000-byte name") << task << words << QByteArray("[Score]\r\nName=") + QByteArray(10000, 'N');
  // Sections and keys repeat and differ in case. The test does not fix which value wins, just that
  // the game plays on.
  QTest::newRow("duplicated sections and keys")
      << task << words << QByteArray("[score]\r\nHiScore=4\r\nhiscore=9\r\n[SCORE]\r\nHiScore=8\r\nName=A\r\n");
  QTest::newRow("empty files") << QByteArray() << QByteArray() << QByteArray();
  QTest::newRow("task of 1000 letters") << QByteArray(1000, '\xC0') + "\r\n" << words << store;
}

void TestHostile::gameSurvivesHostileFiles() {
  QFETCH(QByteArray, tasks);
  QFETCH(QByteArray, words);
  QFETCH(QByteArray, scores);
  PlayFolder f;
  f.Write("tasks.txt", tasks.toStdString());
  f.Write("words.txt", words.toStdString());
  f.Write("scores.ini", scores.toStdString());
  Game g;
  TMainForm& m = g.main();
  QVERIFY2(g.boxes.shown.empty(), qPrintable(g.boxes.Texts(BoxKind::Error).join('|')));
  QVERIFY(m.LetterCount <= rules::kMaxLetters);
  QCOMPARE(static_cast<int>(m.LetterButtons.size()), m.LetterCount);
  // Both lists come from the same words.txt through separate loads, so their sizes must agree
  // however odd the contents are.
  QCOMPARE(m.Pool().size(), EditForm->Words().size());
  m.show();
  QCoreApplication::processEvents();

  // A turn: every letter, then "Ok", added to the dictionary.
  for (int i = 1; i <= m.LetterCount; ++i) g.Letter(i);
  // Copied before Ok, which empties the input when the word is accepted.
  const std::string word = m.Input;
  // Answers are queued for both the question about a new word and the name dialog, since which of
  // them appears depends on the row.
  g.boxes.SetNextAnswer(true);
  g.boxes.SetNextModal([](QDialog& d) { Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk"))); });
  g.Ok();
  QVERIFY2(g.boxes.Texts(BoxKind::Error).isEmpty(), qPrintable(g.boxes.Texts(BoxKind::Error).join('|')));
  storage::WordList file;
  storage::LoadList("words.txt", file);
  // This holds whether or not the word was added: the file and the dictionary window's list must
  // not drift apart.
  QCOMPARE(file, EditForm->Words());
  // A win starts the next game at once and resets score and entered words, so then the single
  // victory box is the remaining sign that the turn counted.
  if (!word.empty()) QVERIFY(m.Score > 0 || !m.Entered().empty() || g.boxes.Texts(BoxKind::Information).size() == 1);
  Game::Click(m.ui()->btnNewGame);
  QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
}

void TestHostile::dictionaryThatIsNoFile_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("directory") << "directory";
  QTest::newRow("FIFO") << "fifo";
  // Here the kind is also the path the link points to.
  QTest::newRow("link to /dev/zero") << "/dev/zero";
}

// Nothing hangs on a FIFO nor reads /dev/zero for ever: the loads report the
// file at once and the game goes on without a dictionary.
void TestHostile::dictionaryThatIsNoFile() {
  QFETCH(QString, kind);
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КАРТОН"}));
  if (kind == "directory")
    QVERIFY(QDir().mkdir(QStringLiteral("words.txt")));
  else if (kind == "fifo")
    QCOMPARE(::mkfifo("words.txt", 0644), 0);
  else
    QVERIFY(QFile::link(kind, QStringLiteral("words.txt")));
  Game g;
  // The main window's and the dictionary window's loads each report it once.
  QCOMPARE(g.boxes.Texts(BoxKind::Error),
           (QStringList{QStringLiteral("File access denied."), QStringLiteral("File access denied.")}));
  QCOMPARE(g.main().LetterButtons.size(), size_t(6));
  QVERIFY(g.main().Pool().empty());
  g.Spell(W("КОТ"));
  g.boxes.SetNextAnswer(true);
  g.Ok();
  // The third box comes from trying to append КОТ: with an empty pool it counts as a new word, and
  // the failed write leaves the score at 0.
  QCOMPARE(g.boxes.Texts(BoxKind::Error).size(), 3);
  QCOMPARE(g.main().Score, 0);
  Game::Click(g.main().ui()->btnNewGame);
  QCOMPARE(g.main().LetterButtons.size(), size_t(6));
}

namespace {

// A player whose device cannot be opened, as on a machine without sound.
class DeadPlayer : public platform::IMediaPlayer {
 public:
  void Open() override {
    ++opens;
    throw core::EMCIDeviceError("Не удаётся открыть MIDI-секвенсор: нет устройства вывода звука");
  }
  void Play() override {}
  platform::TMPModes Mode() const override { return platform::TMPModes::mpNotReady; }
  int opens = 0;
};

}  // namespace

void TestHostile::noAudioDeviceShowsOneBoxAndPlaysOn() {
  PlayFolder f;
  f.Write("tasks.txt", Lines({"КАРТОН"}));
  f.Write("words.txt", Lines({"КОТ", "ТОК"}));
  // The forms are built by hand here because the player has to be a DeadPlayer.
  platform::ScriptedBoxes boxes;
  auto player = std::make_unique<DeadPlayer>();
  // Ownership moves to the forms on the next line, so this pointer may be used only until
  // DestroyForms().
  DeadPlayer* dead = player.get();
  program::CreateForms(std::move(player));
  // Start-up went on: the game is there, and the box comes over the window.
  QCOMPARE(MainForm->LetterButtons.size(), size_t(6));
  QVERIFY(boxes.shown.empty());
  MainForm->show();
  QTRY_COMPARE(boxes.Texts(BoxKind::Error),
               QStringList{QStringLiteral("Не удаётся открыть MIDI-секвенсор: нет устройства вывода звука.")});
  // The timer's steps find the device not ready and try again, once a step,
  // without a further box.
  for (int i = 0; i < 3; ++i) MainForm->MusicTimerTimer();
  QCOMPARE(boxes.Texts(BoxKind::Error).size(), 1);
  // One attempt when the window was shown plus three timer steps. The steps are called directly,
  // with no event loop running between them, so the 5000 ms timer cannot add a fifth.
  QCOMPARE(dead->opens, 4);
  QVERIFY(MainForm->MusicTimer->isActive());
  QCOMPARE(MainForm->MusicTimer->interval(), 5000);
  program::DestroyForms();
}

// While the game runs, its folder is renamed and a link to another folder
// put under its name, the current directory moved along to it: the lock,
// the music, a word added in play, the record and a deletion's rewrite all
// stay in the folder the game started in, and the other folder is not
// touched.
void TestHostile::playFolderSwappedWhileTheGameRunsKeepsEveryFile() {
  QTemporaryDir root;
  const std::string play = QFile::encodeName(root.filePath("play")).toStdString();
  const std::string moved = QFile::encodeName(root.filePath("play.old")).toStdString();
  const std::string elsewhere = QFile::encodeName(root.filePath("elsewhere")).toStdString();
  QCOMPARE(::mkdir(play.c_str(), 0755), 0);
  QCOMPARE(::mkdir(elsewhere.c_str(), 0700), 0);
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  };
  write(play + "/tasks.txt", Lines({"КОТ"}));
  write(play + "/words.txt", Lines({"ДОМ"}));
  write(play + "/music1.mid", "PLAYED");
  const std::vector<std::pair<const char*, std::string>> others = {
      {"tasks.txt", Lines({"ЛЕС"})},
      {"words.txt", Lines({"ЛЕС"})},
      {"scores.ini", "[Score]\r\nHiScore=1\r\nName=X\r\n"},
      {"music1.mid", "ELSEWHERE"},
  };
  for (const auto& [name, bytes] : others) write(elsewhere + "/" + name, bytes);
  const QString previous = QDir::currentPath();
  const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
  QCOMPARE(::chdir(play.c_str()), 0);
  {
    Game g;
    QCOMPARE(::rename(play.c_str(), moved.c_str()), 0);
    QCOMPARE(::symlink(elsewhere.c_str(), play.c_str()), 0);
    QCOMPARE(::chdir(play.c_str()), 0);

    platform::SingleInstance lock(QByteArrayLiteral("."));
    QVERIFY(lock.Primary() && lock.Guarded());
    QCOMPARE(music::ReadPiece("music1.mid"), std::string("PLAYED"));

    // ТОК is new: it is added, and no word is left for the computer.
    g.boxes.SetNextAnswer(true);
    g.boxes.SetNextModal([](QDialog& d) {
      d.findChild<QLineEdit*>(QStringLiteral("RecordName"))->setText(QStringLiteral("Пётр"));
      Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk")));
    });
    g.Spell(W("ТОК"));
    g.Ok();
    QCOMPARE(g.boxes.Texts(BoxKind::Information), QStringList{QStringLiteral("Вы победили!!!")});
    QCOMPARE(g.main().Task, W("КОТ"));  // the next game's task is the original folder's

    EditForm->ui()->Editor->setCurrentIndex(EditForm->ui()->Editor->model()->index(0, 0));
    g.boxes.SetNextAnswer(true);
    EditForm->btnRemoveWordClick();
    QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
  }
  QCOMPARE(read(moved + "/words.txt"), Lines({"ТОК"}));
  QCOMPARE(read(moved + "/scores.ini"), "[Score]\r\nHiScore=5\r\nName=" + W("Пётр") + "\r\n");
  QCOMPARE(QDir(QFile::decodeName(moved.c_str())).entryList(QDir::Files | QDir::Hidden),
           (QStringList{".kalmor.lock", "music1.mid", "scores.ini", "tasks.txt", "words.txt"}));
  for (const auto& [name, bytes] : others) QCOMPARE(read(elsewhere + "/" + name), bytes);
  QCOMPARE(QDir(QFile::decodeName(elsewhere.c_str())).entryList(QDir::Files | QDir::Hidden).size(),
           qsizetype(others.size()));
}

KALMOR_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
