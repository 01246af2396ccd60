// The files as a desktop shares them: other processes appending at the same
// time, a rewrite killed at any moment, a file whose owner, group, ACL and
// attributes matter to others, and another program changing the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <random>
#include <set>

#include "StorageTestUtil.h"
#include "storage/FileStamp.h"
#include "storage/ListFile.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::FileStamp;
using storage::WordList;

namespace {

WordList Numbered(const char* prefix, int count) {
  WordList list;
  for (int i = 0; i < count; ++i) list.Append(prefix + std::to_string(i));
  return list;
}

// Runs body in a child process, which exits with 0 when body returns and 1
// when it throws.
pid_t Fork(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 0;
    try {
      body();
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An access ACL in the kernel's xattr form: owner rw, user 4321 r, group r,
// mask r, others none.
std::string AccessAcl() {
  std::string acl;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += static_cast<char>(v >> (8 * i));
  };
  const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl += static_cast<char>(tag);
    acl += static_cast<char>(tag >> 8);
    acl += static_cast<char>(perm);
    acl += static_cast<char>(perm >> 8);
    put32(id);
  };
  put32(2);  // version
  entry(0x01, 6, UINT32_MAX);  // owner
  entry(0x02, 4, 4321);        // one more user
  entry(0x04, 4, UINT32_MAX);  // group
  entry(0x10, 4, UINT32_MAX);  // mask
  entry(0x20, 0, UINT32_MAX);  // others
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

}  // namespace

class TestStorageShared : public QObject {
  Q_OBJECT

 private slots:
  void concurrentAppendersLoseNoLine();
  void killedRewritesLeaveNoTemporary();
  void rewriteKeepsMetadata_data();
  void rewriteKeepsMetadata();
  void stampSeesOutsideChanges();
};

void TestStorageShared::concurrentAppendersLoseNoLine() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WriteBytes(path, "FIRST\r\n");
  constexpr int kEach = 3000;
  // Two processes append at the same time.
  const pid_t a = Fork([&] {
    for (std::string_view w : Numbered("A", kEach)) storage::AppendLine(path, std::string(w));
  });
  const pid_t b = Fork([&] {
    for (std::string_view w : Numbered("B", kEach)) storage::AppendLine(path, std::string(w));
  });
  QCOMPARE(ExitCodeOf(a), 0);
  QCOMPARE(ExitCodeOf(b), 0);
  WordList all;
  storage::LoadList(path, all);
  QCOMPARE(all.size(), size_t(1 + 2 * kEach));
  QCOMPARE(all[0], std::string_view("FIRST"));
  // Each process's lines are all there, in the order it wrote them.
  for (const char* p : {"A", "B"}) {
    WordList mine;
    for (std::string_view w : all)
      if (w.rfind(p, 0) == 0) mine.Append(w);
    QCOMPARE(mine, Numbered(p, kEach));
  }
}

void TestStorageShared::killedRewritesLeaveNoTemporary() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  const WordList one = Numbered("ONE", 300'000);
  const WordList two = Numbered("TWO", 300'000);
  Rewrite(path, one);
  std::mt19937 gen(15);
  constexpr int kKills = 40;
  int leftBehind = 0;
  for (int i = 0; i < kKills; ++i) {
    const pid_t child = Fork([&] {
      for (int n = 0;; ++n) Rewrite(path, n % 2 ? one : two);
    });
    ::usleep(std::uniform_int_distribution<unsigned>(1000, 60000)(gen));
    ::kill(child, SIGKILL);
    QCOMPARE(ExitCodeOf(child), 128 + SIGKILL);
    leftBehind += static_cast<int>(Entries(dir.path()).size()) - 1;
    // Whole after every kill: one list or the other.
    WordList now;
    storage::LoadList(path, now);
    QVERIFY(now == one || now == two);
  }
  // A temporary can only be left in the instant between its naming and the
  // rename; the next rewrite removes it.
  qInfo("%d kills, %d temporaries seen left behind", kKills, leftBehind);
  Rewrite(path, one);
  QCOMPARE(Entries(dir.path()), QStringList{"words.txt"});

  // The sweep takes only a dead rewrite's temporary of this file: not one
  // that a running rewrite holds locked, nor other names.
  const auto make = [&](const char* name) {
    WriteBytes(dir.filePath(name).toStdString(), "x");
    return dir.filePath(name).toStdString();
  };
  make(".words.txt.dead0Old");
  const int held = ::open(make(".words.txt.runNing1").c_str(), O_RDONLY);
  QCOMPARE(::flock(held, LOCK_EX), 0);
  make(".words.txt.short");
  make(".tasks.txt.dead0Old");
  Rewrite(path, two);
  ::close(held);
  QCOMPARE(Entries(dir.path()),
           (QStringList{".tasks.txt.dead0Old", ".words.txt.runNing1", ".words.txt.short", "words.txt"}));
}

void TestStorageShared::rewriteKeepsMetadata_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("mode with set-group-id") << "mode";
  QTest::newRow("owner and group") << "owner";
  QTest::newRow("user attribute") << "attribute";
  QTest::newRow("access ACL") << "acl";
  QTest::newRow("record store, owner and ACL") << "ini";
}

void TestStorageShared::rewriteKeepsMetadata() {
  QFETCH(QString, what);
  QTemporaryDir dir;
  const bool ini = what == "ini";
  const std::string path = dir.filePath(ini ? "scores.ini" : "words.txt").toStdString();
  WriteBytes(path, ini ? "[Score]\r\nHiScore=4\r\n" : "OLD\r\n");
  QCOMPARE(::chmod(path.c_str(), what == "mode" ? 02660 : 0640), 0);
  const bool owner = what == "owner" || ini;
  if (owner) {
    if (!IsRoot()) QSKIP("giving a file to another owner needs root");
    QCOMPARE(::chown(path.c_str(), 4321, 4322), 0);
  }
  if (what == "attribute" && ::setxattr(path.c_str(), "user.origin", "sync", 4, 0) != 0)
    QSKIP("no user attributes on this file system");
  const std::string acl = AccessAcl();
  if ((what == "acl" || ini) && ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    QSKIP("no ACLs on this file system");
  struct stat before;
  QCOMPARE(::stat(path.c_str(), &before), 0);
  const std::string aclBefore = Attribute(path, "system.posix_acl_access");

  if (ini)
    storage::TIniFile(path).WriteStrings("Score", {{"HiScore", "5"}, {"Name", "Bob"}});
  else
    Rewrite(path, {"NEW"});

  struct stat after;
  QCOMPARE(::stat(path.c_str(), &after), 0);
  QVERIFY(after.st_ino != before.st_ino);  // really replaced
  QCOMPARE(after.st_mode, before.st_mode);
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_gid, before.st_gid);
  QCOMPARE(Attribute(path, "system.posix_acl_access"), aclBefore);
  if (what == "attribute") QCOMPARE(Attribute(path, "user.origin"), std::string("sync"));
  QCOMPARE(ReadBytes(path), std::string(ini ? "[Score]\r\nHiScore=5\r\nName=Bob\r\n" : "NEW\r\n"));
}

void TestStorageShared::stampSeesOutsideChanges() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WriteBytes(path, "A\r\nB\r\n");
  WordList list;
  FileStamp stamp;
  storage::LoadList(path, list, &stamp);
  // Own changes move the stamp on: an append, then a rewrite.
  storage::AppendLine(path, "C", &stamp);
  list.Append("C");
  list.Remove(0);
  QVERIFY(storage::RewriteList(path, list, stamp));
  QCOMPARE(ReadBytes(path), std::string("B\r\nC\r\n"));

  // Another program's change, even one of the same size in place within the
  // same second, is seen (past one tick of the file clock); the file is then
  // left to the caller to reload.
  const FileStamp mine = stamp;
  ::usleep(20000);
  WriteBytes(path, "B\r\nX\r\n");
  QVERIFY(!storage::RewriteList(path, {"B"}, stamp));
  QVERIFY(stamp == mine);
  QCOMPARE(ReadBytes(path), std::string("B\r\nX\r\n"));
  // An append after another program's change leaves the stamp behind too.
  storage::AppendLine(path, "D", &stamp);
  QVERIFY(stamp == mine);
  QVERIFY(!storage::RewriteList(path, {"B"}, stamp));

  // Reloaded, the stamp fits again.
  list.Clear();
  storage::LoadList(path, list, &stamp);
  QCOMPARE(list, (WordList{"B", "X", "D"}));
  QVERIFY(storage::RewriteList(path, {"B", "D"}, stamp));
  QCOMPARE(ReadBytes(path), std::string("B\r\nD\r\n"));

  // An edit in place that puts the modification time back, to the
  // nanosecond, is seen too: the change time cannot be put back.
  {
    list.Clear();
    storage::LoadList(path, list, &stamp);
    const FileStamp loaded = stamp;
    struct stat st;
    QCOMPARE(::stat(path.c_str(), &st), 0);
    ::usleep(20000);
    WriteBytes(path, "B\r\nY\r\n");
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    QVERIFY(!storage::RewriteList(path, {"B"}, stamp));
    QVERIFY(stamp == loaded);
    QCOMPARE(ReadBytes(path), std::string("B\r\nY\r\n"));
  }
}

QTEST_APPLESS_MAIN(TestStorageShared)
#include "tst_storage_shared.moc"
