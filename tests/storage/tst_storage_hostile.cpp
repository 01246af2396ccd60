// Files that no program of ours would write: binary garbage, stray 0x1A
// bytes, one enormous line, a directory where a file should be, absurd
// record values.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <random>

#include "StorageTestUtil.h"
#include "storage/ListFile.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::TIniFile;
using storage::WordList;

class TestStorageHostile : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

 private slots:
  void binaryGarbageList();
  void ctrlZAtEveryPosition();
  void fiftyMegabyteLine();
  void directoryInsteadOfFile();
  void onlyRegularFiles_data();
  void onlyRegularFiles();
  void binaryGarbageIni();
  void unreadableIniGivesDefaults();
  void absurdRecordValues();
  void fileLargerThanItsDataIsRefused_data();
  void fileLargerThanItsDataIsRefused();
};

void TestStorageHostile::binaryGarbageList() {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(1251);
  std::string bytes(1 << 18, '\0');
  // About one byte in sixteen, some 16,000 of the 262,144, is picked from CR, LF and 0x1A; the
  // others may be any value, these three included. The index is 0 to 2 and never reaches the
  // literal's closing zero.
  for (char& c : bytes) c = static_cast<char>(gen() % 16 == 0 ? "\r\n\x1A"[gen() % 3] : gen());
  bytes[0] = 'G';  // so that the data does not end at once
  const std::string path = Path("garbage.txt");
  WriteBytes(path, bytes);
  WordList list;
  const int n = storage::LoadList(path, list);
  QCOMPARE(static_cast<size_t>(n), list.size());
  QVERIFY(n > 0);
  for (std::string_view e : list) {
    // LF is left out on purpose of this pair of checks: only a CR ends an entry, and an LF without
    // a CR before it stays inside the entry.
    QVERIFY(e.find('\r') == std::string::npos);
    QVERIFY(e.find('\x1A') == std::string::npos);
  }
  // Every entry is where the reader found it, so the data up to the first
  // 0x1A is the entries joined by the line ends they had.
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  // Walks the data along with the entries. For "AB\r\nCD", AB moves pos to 2, CR and LF move it to
  // 4, and CD moves it to 6, the size of the data. A lost or invented byte breaks a comparison on
  // the way or the last one.
  size_t pos = 0;
  for (std::string_view e : list) {
    QCOMPARE(data.compare(pos, e.size(), e), 0);
    pos += e.size();
    if (pos < data.size()) {
      QCOMPARE(data[pos], '\r');
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
  }
  QCOMPARE(pos, data.size());

  // Without a 0x1A, an appended word becomes one more entry after all the
  // others, whatever the garbage ended with.
  std::string clean = bytes;
  // With the 0x1A bytes gone the whole file counts as data, so the list read before the append
  // covers all of it.
  for (char& c : clean)
    if (c == '\x1A') c = 'z';
  WriteBytes(path, clean);
  WordList before, after;
  storage::LoadList(path, before);
  storage::AppendLine(path, "LAST");
  storage::LoadList(path, after);
  before.Append("LAST");
  QVERIFY(after == before);
}

void TestStorageHostile::ctrlZAtEveryPosition() {
  const std::string base = "AB\r\nCD\r\n\r\nEF\nG\rH\r\n\xC0\xC1";
  const std::string path = Path("ctrlz.txt");
  const std::string prefixPath = Path("prefix.txt");
  // The bound is inclusive: the base has 20 bytes, which gives 21 places, the last one behind the
  // final byte. At i = 3 the 0x1A falls between a CR and its LF.
  for (size_t i = 0; i <= base.size(); ++i) {
    const std::string prefix = base.substr(0, i);
    WriteBytes(prefixPath, prefix);
    WordList expected;
    // The reader itself supplies the expected list, from a file that simply ends where the other
    // one has its 0x1A.
    storage::LoadList(prefixPath, expected);

    WriteBytes(path, prefix + '\x1A' + base.substr(i));
    WordList got;
    storage::LoadList(path, got);
    QVERIFY2(got == expected, QByteArray::number(qulonglong(i)));

    // Appending cuts at the 0x1A: the old entries stay and the word follows.
    storage::AppendLine(path, "NEW");
    // LoadList appends, so without this the entries of the first load would be counted twice.
    got.Clear();
    storage::LoadList(path, got);
    // A prefix that stops within a line must have that line ended first: at i = 1 the result is
    // "A" and "NEW", not "ANEW".
    expected.Append("NEW");
    QVERIFY2(got == expected, QByteArray::number(qulonglong(i)));
  }
}

void TestStorageHostile::fiftyMegabyteLine() {
  const std::string path = Path("huge.txt");
  const std::string line(50u << 20, '\xDF');
  WriteBytes(path, line);
  WordList list;
  QCOMPARE(storage::LoadList(path, list), 1);
  QVERIFY(list[0] == line);
  storage::AppendLine(path, "X");
  list.Clear();
  QCOMPARE(storage::LoadList(path, list), 2);
  QVERIFY(list[0] == line);
  QCOMPARE(list[1], std::string_view("X"));
  ::unlink(path.c_str());
}

void TestStorageHostile::directoryInsteadOfFile() {
  const std::string path = dir_.path().toStdString();
  const std::string denied = "File access denied";
  WordList list{"KEEP"};
  QCOMPARE(ErrorOf([&] { storage::LoadList(path, list); }), denied);
  QCOMPARE(list, WordList{"KEEP"});
  QCOMPARE(ErrorOf([&] { storage::AppendLine(path, "X"); }), denied);
  QCOMPARE(ErrorOf([&] { Rewrite(path, {"X"}); }), denied);
  TIniFile ini(path);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
  QCOMPARE(ini.ReadString("Score", "Name", "Anon"), std::string("Anon"));
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 1); }), denied);
}

void TestStorageHostile::binaryGarbageIni() {
  std::mt19937 gen(866);
  std::string bytes(1 << 16, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(gen());
    if (c == '[') c = '(';  // no section header can appear, so the write appends one
  }
  const std::string path = Path("garbage.ini");
  WriteBytes(path, bytes);
  TIniFile ini(path);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
  ini.WriteString("Score", "Name", "Bob");
  // The section exists by now, so this write has to add a key to it, where the one before had to
  // create the section.
  ini.WriteInteger("Score", "HiScore", 12);
  QCOMPARE(ini.ReadString("Score", "Name", "Anon"), std::string("Bob"));
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 12);
  const std::string now = ReadBytes(path);
  // The old 65,536 bytes must still stand unchanged at the start of the file; both writes may only
  // touch what comes after them.
  QVERIFY(now.compare(0, bytes.size(), bytes) == 0);
}

void TestStorageHostile::unreadableIniGivesDefaults() {
  if (IsRoot()) QSKIP("root may read any file");
  const std::string path = Path("locked.ini");
  WriteBytes(path, "[Score]\r\nHiScore=5\r\n");
  // Write permission without read permission: the store could open the file for writing but cannot
  // learn its old content, so the write must be refused and not replace records it never saw.
  QCOMPARE(::chmod(path.c_str(), 0200), 0);
  TIniFile ini(path);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 6); }), std::string("File access denied"));
  ::chmod(path.c_str(), 0644);
  // Shows two things: the refused write left the 5 in place, and the same object reads the file
  // again instead of holding on to the earlier default.
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 5);
}

void TestStorageHostile::absurdRecordValues() {
  const std::string path = Path("scores.ini");
  TIniFile ini(path);
  WriteBytes(path, "[Score]\r\nHiScore=" + std::string(10'000, '9') + "\r\n");
  // The number is far beyond the range of int, which counts as no number at all: the default 3
  // comes back, not a clipped or wrapped value.
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 3), 3);
  WriteBytes(path, "[Score]\r\nHiScore=-" + std::string(10'000, '0') + "42\r\n");
  // The text has 10,003 characters but its value is small. Range must be judged by value, so
  // leading zeros may not count as digits that overflow.
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 3), -42);

  std::string name(10'000, '\0');
  // Runs through 0xC0 to 0xFF again and again. None of these bytes is a blank, a quote or a line
  // break, so reading must return the name exactly as written.
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>(0xC0 + i % 64);
  ini.WriteString("Score", "Name", name);
  ini.WriteInteger("Score", "HiScore", -2'000'000'000);
  QCOMPARE(ini.ReadString("Score", "Name", "Anon"), name);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 3), -2'000'000'000);

  // Many duplicated sections and keys: the first of each still wins.
  std::string dup;
  for (int i = 0; i < 2000; ++i) dup += "[Score]\r\nHiScore=" + std::to_string(i) + "\r\nHiScore=-1\r\n";
  WriteBytes(path, dup);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 3), 0);
  ini.WriteInteger("Score", "HiScore", 77);
  // Only the very first value may change: its "0" becomes "77", and everything from the first
  // "HiScore=-1" line on, with the 1,999 later sections, stays byte for byte.
  QCOMPARE(ReadBytes(path), "[Score]\r\nHiScore=77" + dup.substr(dup.find("\r\nHiScore=-1")));
}

void TestStorageHostile::onlyRegularFiles_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("FIFO") << "fifo";
  QTest::newRow("link to a FIFO") << "fifo link";
  QTest::newRow("socket") << "socket";
  QTest::newRow("link to /dev/zero") << "/dev/zero";
  QTest::newRow("link to /dev/null") << "/dev/null";
}

// None of these may hang (a FIFO with no writer), grow without end
// (/dev/zero) or be written to: each is refused at once.
void TestStorageHostile::onlyRegularFiles() {
  QFETCH(QString, kind);
  QTemporaryDir dir;
  const std::string path = dir.filePath("special").toStdString();
  const std::string fifo = dir.filePath("fifo").toStdString();
  int sock = -1;
  if (kind == "fifo") {
    QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
  } else if (kind == "fifo link") {
    QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
    QCOMPARE(::symlink(fifo.c_str(), path.c_str()), 0);
  } else if (kind == "socket") {
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) QSKIP("socket path too long");
    std::strcpy(addr.sun_path, path.c_str());
    QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  } else {
    if (!QFile::exists(kind)) QSKIP("no such device here");
    QCOMPARE(::symlink(kind.toStdString().c_str(), path.c_str()), 0);
  }
  struct stat before;
  QCOMPARE(::lstat(path.c_str(), &before), 0);
  const std::string denied = "File access denied";
  WordList list{"KEEP"};
  QCOMPARE(ErrorOf([&] { storage::LoadList(path, list); }), denied);
  QCOMPARE(list, WordList{"KEEP"});
  QCOMPARE(ErrorOf([&] { storage::AppendLine(path, "W"); }), denied);
  QCOMPARE(ErrorOf([&] { Rewrite(path, {"W"}); }), denied);
  TIniFile ini(path);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 1); }), denied);
  struct stat after;
  QCOMPARE(::lstat(path.c_str(), &after), 0);
  QCOMPARE(after.st_ino, before.st_ino);
  QCOMPARE(after.st_mode, before.st_mode);
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).size(),
           kind == "fifo link" ? 2 : 1);
  if (sock >= 0) ::close(sock);
}

void TestStorageHostile::fileLargerThanItsDataIsRefused_data() {
  QTest::addColumn<QByteArray>("head");  // the bytes at the start,
  QTest::addColumn<int>("times");        // this many times over,
  QTest::addColumn<qint64>("hole");      // then a hole of this many bytes,
  QTest::addColumn<QByteArray>("tail");  // then these bytes
  QTest::addColumn<bool>("refused");
  const qint64 mb = qint64{1} << 20;
  QTest::newRow("100 GB, all holes: more than the memory") << QByteArray() << 0 << 1024 * 100 * mb << QByteArray() << true;
  QTest::newRow("a word, then 1 GiB of holes") << QByteArray("КОТ\r\n") << 1 << 1024 * mb << QByteArray() << true;
  QTest::newRow("a word, 100 MiB of holes, a word") << QByteArray("A\r\n") << 1 << 100 * mb << QByteArray("\r\nB\r\n") << true;
  QTest::newRow("a hole of 1 MiB between two words") << QByteArray("A\r\n") << 1 << mb << QByteArray("\r\nB\r\n") << false;
  QTest::newRow("69 MiB of words, a hole of 1 MiB, a word")
      << QByteArray("WORD\r\n").repeated(1 << 14) << 1100 << mb << QByteArray("\r\nB\r\n") << false;
}

// A sparse file claims far more than it holds: its holes read as zero
// bytes, enough to exhaust the memory. It is refused with the file error
// before anything is read or allocated for it, whether it is the dictionary
// (loaded or appended to) or the record store; a small hole is only zero
// bytes in an entry.
void TestStorageHostile::fileLargerThanItsDataIsRefused() {
  QFETCH(QByteArray, head);
  QFETCH(int, times);
  QFETCH(qint64, hole);
  QFETCH(QByteArray, tail);
  QFETCH(bool, refused);
  for (const char* name : {"sparse.txt", "sparse.ini"}) {
    const std::string path = Path(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    for (int i = 0; i < times; ++i)
      QCOMPARE(::write(fd, head.constData(), static_cast<size_t>(head.size())), head.size());
    const qint64 end = head.size() * times + hole;
    if (tail.isEmpty())
      QCOMPARE(::ftruncate(fd, end), 0);
    else
      QCOMPARE(::pwrite(fd, tail.constData(), static_cast<size_t>(tail.size()), end), tail.size());
    ::close(fd);
    const std::string tooLarge = core::IoErrorText(EFBIG);
    if (std::string(name).ends_with(".txt")) {
      WordList list;
      std::string text;
      try {
        storage::LoadList(path, list);
      } catch (const core::EInOutError& e) {
        text = e.what();
      } catch (const std::exception& e) {
        QFAIL(e.what());  // bad_alloc: room reserved from the size the file claims
      }
      QCOMPARE(text, refused ? tooLarge : std::string());
      if (refused)
        QVERIFY(list.empty());
      else
        QCOMPARE(list.back(), std::string_view("B"));
      // An append, which looks through the whole file for a 0x1A, too.
      QCOMPARE(ErrorOf([&] { storage::AppendLine(path, "C"); }), refused ? tooLarge : std::string());
    } else {
      TIniFile ini(path);
      QCOMPARE(ini.ReadString("Score", "Name", "none"), std::string("none"));
      QCOMPARE(ErrorOf([&] { ini.WriteString("Score", "Name", "Boss"); }), refused ? tooLarge : std::string());
      if (!refused) QCOMPARE(ini.ReadString("Score", "Name", "none"), std::string("Boss"));
    }
    QFile::remove(QString::fromStdString(path));
  }
}

QTEST_APPLESS_MAIN(TestStorageHostile)
#include "tst_storage_hostile.moc"
