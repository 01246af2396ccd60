// Files a player can hand the game: it starts, plays a turn and shows an
// error only where the file format gives one.
#include "GameFixture.h"
#include "TestMain.h"
#include "core/Errors.h"
#include "storage/ListFile.h"
#include "ui_Unit1.h"

#include <QLabel>
#include <QTimer>

#include <sys/stat.h>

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
};

namespace {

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
  QTest::newRow("50 MB single-line dictionary") << task << QByteArray(50 * 1024 * 1024, '\xC0') << store;
  QTest::newRow("huge HiScore") << task << words << QByteArray("[Score]\r\nHiScore=99999999999999999999\r\n");
  QTest::newRow("negative HiScore") << task << words << QByteArray("[Score]\r\nHiScore=-2147483648\r\n");
  QTest::newRow("10,000-byte name") << task << words << QByteArray("[Score]\r\nName=") + QByteArray(10000, 'N');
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
  QCOMPARE(m.Pool().size(), EditForm->Words().size());
  m.show();
  QCoreApplication::processEvents();

  // A turn: every letter, then "Ok", added to the dictionary.
  for (int i = 1; i <= m.LetterCount; ++i) g.Letter(i);
  const std::string word = m.Input;
  g.boxes.SetNextAnswer(true);
  g.boxes.SetNextModal([](QDialog& d) { Game::Click(d.findChild<QPushButton*>(QStringLiteral("btnRecOk"))); });
  g.Ok();
  QVERIFY2(g.boxes.Texts(BoxKind::Error).isEmpty(), qPrintable(g.boxes.Texts(BoxKind::Error).join('|')));
  storage::WordList file;
  storage::LoadList("words.txt", file);
  QCOMPARE(file, EditForm->Words());
  if (!word.empty()) QVERIFY(m.Score > 0 || !m.Entered().empty() || g.boxes.Texts(BoxKind::Information).size() == 1);
  Game::Click(m.ui()->btnNewGame);
  QVERIFY(g.boxes.Texts(BoxKind::Error).isEmpty());
}

void TestHostile::dictionaryThatIsNoFile_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("directory") << "directory";
  QTest::newRow("FIFO") << "fifo";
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
  platform::ScriptedBoxes boxes;
  auto player = std::make_unique<DeadPlayer>();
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
  QCOMPARE(dead->opens, 4);
  QVERIFY(MainForm->MusicTimer->isActive());
  QCOMPARE(MainForm->MusicTimer->interval(), 5000);
  program::DestroyForms();
}

KALMOR_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
