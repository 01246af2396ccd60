// A disk that is really full: a small tmpfs mounted in a mount namespace of
// this process alone (so nothing outlives the test); and /dev/full, which as a
// device is refused before anything is written.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "StorageTestUtil.h"
#include "storage/ListFile.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::TIniFile;
using storage::WordList;

namespace {

bool WriteProc(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// A mount namespace of our own; without root, inside a user namespace.
bool PrivateMounts() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProc("/proc/self/setgroups", "deny");
    if (!WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the file system that holds dir: whole pages until the first failure.
void Fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY(fd >= 0);
  const std::string page(4096, 'F');
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  QCOMPARE(errno, ENOSPC);
  ::close(fd);
}

}  // namespace

class TestStorageFullDisk : public QObject {
  Q_OBJECT

 public:
  explicit TestStorageFullDisk(bool privateMounts) : privateMounts_(privateMounts) {}

 private:
  const bool privateMounts_;
  QTemporaryDir dir_;
  std::string mount_;
  bool mounted_ = false;

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void devFull();
  void fullFileSystemKeepsOldFiles();
};

void TestStorageFullDisk::initTestCase() {
  mount_ = dir_.filePath("small").toStdString();
  QVERIFY(QDir().mkpath(QString::fromStdString(mount_)));
  mounted_ = privateMounts_ &&
             ::mount("tmpfs", mount_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
}

void TestStorageFullDisk::cleanupTestCase() {
  if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
}

void TestStorageFullDisk::devFull() {
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) QSKIP("no /dev/full");
  // A device is no list file and no record store: refused before any write.
  QCOMPARE(ErrorOf([] { storage::AppendLine("/dev/full", "WORD"); }), std::string("File access denied"));
  QCOMPARE(ErrorOf([] { Rewrite("/dev/full", {"WORD"}); }), std::string("File access denied"));
  TIniFile ini("/dev/full");
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 1); }), std::string("File access denied"));
  // Never renamed over.
  QCOMPARE(::stat("/dev/full", &st), 0);
  QVERIFY(S_ISCHR(st.st_mode));
}

void TestStorageFullDisk::fullFileSystemKeepsOldFiles() {
  if (!mounted_) QSKIP("cannot mount a small tmpfs here");
  const std::string words = mount_ + "/words.txt";
  const std::string scores = mount_ + "/scores.ini";
  const std::string filler = mount_ + "/filler";

  // Exactly two pages, so one more byte needs a page that is not there.
  std::string old;
  WordList list;
  for (int i = 0; old.size() < 8192 - 16; ++i) {
    list.Append("\xC8\xC3\xD0\xC0" + std::to_string(i));
    old += std::string(list.back()) + "\r\n";
  }
  list.Append(std::string(8192 - old.size() - 2, 'Z'));
  old += std::string(list.back()) + "\r\n";
  QCOMPARE(old.size(), size_t{8192});
  WriteBytes(words, old);
  const std::string ini = "[Score]\r\nHiScore=5\r\nName=Bob\r\n";
  WriteBytes(scores, ini);
  Fill(filler);

  QCOMPARE(ErrorOf([&] { storage::AppendLine(words, "NEW"); }), std::string("Disk full"));
  QCOMPARE(ReadBytes(words), old);
  WordList longer = list;
  longer.Append("NEW");
  QCOMPARE(ErrorOf([&] { Rewrite(words, longer); }), std::string("Disk full"));
  QCOMPARE(ReadBytes(words), old);
  TIniFile store(scores);
  QCOMPARE(ErrorOf([&] { store.WriteInteger("Score", "HiScore", 6); }), std::string("Disk full"));
  QCOMPARE(ReadBytes(scores), ini);
  QCOMPARE(store.ReadInteger("Score", "HiScore", 99), 5);
  QCOMPARE(QDir(QString::fromStdString(mount_)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           (QStringList{"filler", "scores.ini", "words.txt"}));

  // With room again the same calls succeed.
  QCOMPARE(::unlink(filler.c_str()), 0);
  storage::AppendLine(words, "NEW");
  WordList back;
  storage::LoadList(words, back);
  QCOMPARE(back, longer);
  Rewrite(words, list);
  QCOMPARE(ReadBytes(words), old);
  store.WriteInteger("Score", "HiScore", 6);
  QCOMPARE(store.ReadInteger("Score", "HiScore", 99), 6);
}

// A user namespace can only be entered while the process has one thread,
// i.e. before the test library starts its watchdog.
int main(int argc, char** argv) {
  TestStorageFullDisk test(PrivateMounts());
  return QTest::qExec(&test, argc, argv);
}
#include "tst_storage_fulldisk.moc"
