// Files in a folder that someone else controls, or that another program
// holds: a directory of the path swapped for a link between two steps,
// another user's links, a lock that is not let go, a file system that cannot
// keep modes or owners, a record raised meanwhile.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <functional>

#include "StorageTestUtil.h"
#include "storage/FileSystem.h"
#include "storage/Io.h"
#include "storage/ListFile.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::TIniFile;
using storage::WordList;
namespace fault = storage::fault;
namespace sys = storage::sys;

namespace {

constexpr uid_t kOther = 4321;   // owns the folder in the tests that act as root
constexpr uid_t kPlayer = 4322;  // the ordinary user a child process becomes

// The operations that read or write a game file, each on the file at path.
using Op = std::function<void(const std::string& path)>;

Op LoadOp() {
  return [](const std::string& path) {
    WordList l;
    storage::LoadList(path, l);
  };
}
Op RewriteOp() {
  return [](const std::string& path) { Rewrite(path, {"NEW"}); };
}
Op AppendOp() {
  return [](const std::string& path) { storage::AppendLine(path, "NEW"); };
}
Op IniWriteOp() {
  return [](const std::string& path) { TIniFile(path).WriteInteger("Score", "HiScore", 77); };
}
Op RecordOp() {
  return [](const std::string& path) {
    TIniFile(path).WriteIfGreater("Score", "HiScore", 77, 3, {{"Name", "Boss"}});
  };
}

// Runs body as user uid in a child process: 0 when it returns, 1 when it
// throws "File access denied", 2 for any other error.
int AsUser(uid_t uid, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    int rc = 0;
    try {
      body();
    } catch (const core::EInOutError& e) {
      rc = e.ErrorCode == EACCES ? 1 : 2;
    }
    ::_exit(rc);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

class TestStorageUntrusted : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    fault::Disarm();
    storage::SetLockWait(nullptr);
  }
  void directorySwappedForALinkWritesNothingElsewhere_data();
  void directorySwappedForALinkWritesNothingElsewhere();
  void anotherUsersLinkIsNotFollowedInAFolderNotOurs_data();
  void anotherUsersLinkIsNotFollowedInAFolderNotOurs();
  void playersOwnLinksWorkInThePlayersFolder();
  void lockHeldElsewhereGivesUpWithinItsBound_data();
  void lockHeldElsewhereGivesUpWithinItsBound();
  void metadataTheFileSystemCannotKeepIsLeftOut_data();
  void metadataTheFileSystemCannotKeepIsLeftOut();
  void recordIsWrittenOnlyWhileStillBeaten_data();
  void recordIsWrittenOnlyWhileStillBeaten();
  void anotherUsersHardLinkIsRefusedInAFolderNotOurs_data();
  void anotherUsersHardLinkIsRefusedInAFolderNotOurs();
  void rewriteStartsWithTheTargetsMode_data();
  void rewriteStartsWithTheTargetsMode();
  void fileReplacedMeanwhileIsNotOverwritten_data();
  void fileReplacedMeanwhileIsNotOverwritten();
};

void TestStorageUntrusted::directorySwappedForALinkWritesNothingElsewhere_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<Op>("op");
  QTest::addColumn<int>("when");
  QTest::addColumn<QByteArray>("written");
  const auto call = [](sys::Call c) { return static_cast<int>(c); };
  QTest::newRow("rewrite, before the rename") << QByteArray("words.txt") << RewriteOp() << call(sys::Call::Rename)
                                              << QByteArray("NEW\r\n");
  QTest::newRow("rewrite, after the lock") << QByteArray("words.txt") << RewriteOp() << call(sys::Call::Flock)
                                           << QByteArray("NEW\r\n");
  QTest::newRow("rewrite, before the temporary is named")
      << QByteArray("words.txt") << RewriteOp() << call(sys::Call::Linkat) << QByteArray("NEW\r\n");
  QTest::newRow("append, before the write") << QByteArray("words.txt") << AppendOp() << call(sys::Call::Write)
                                            << QByteArray("OLD\r\nNEW\r\n");
  QTest::newRow("record store, before the rename")
      << QByteArray("scores.ini") << IniWriteOp() << call(sys::Call::Rename) << QByteArray("OLD\r\n[Score]\r\nHiScore=77\r\n");
  QTest::newRow("record, before the rename") << QByteArray("scores.ini") << RecordOp() << call(sys::Call::Rename)
                                             << QByteArray("OLD\r\n[Score]\r\nHiScore=77\r\nName=Boss\r\n");
}

// The folder d holds the file; between two steps someone renames d away and
// puts a link to another folder in its place. The write stays in the folder
// that was opened, and the other folder is not touched.
void TestStorageUntrusted::directorySwappedForALinkWritesNothingElsewhere() {
  QFETCH(QByteArray, file);
  QFETCH(Op, op);
  QFETCH(int, when);
  QFETCH(QByteArray, written);
  QTemporaryDir root;
  const std::string d = root.filePath("d").toStdString();
  const std::string moved = root.filePath("d.old").toStdString();
  const std::string elsewhere = root.filePath("elsewhere").toStdString();
  QCOMPARE(::mkdir(d.c_str(), 0755), 0);
  QCOMPARE(::mkdir(elsewhere.c_str(), 0700), 0);
  const std::string name = file.toStdString();
  WriteBytes(d + "/" + name, "OLD\r\n");
  WriteBytes(elsewhere + "/" + name, "SECRET\r\n");
  bool swapped = false;
  fault::Before(static_cast<sys::Call>(when), [&] {
    swapped = ::rename(d.c_str(), moved.c_str()) == 0 && ::symlink(elsewhere.c_str(), d.c_str()) == 0;
  });
  op(d + "/" + name);
  const std::vector<sys::Call> trace = fault::Trace();
  fault::Disarm();
  // A file system without unnamed files names its temporary at once.
  if (std::find(trace.begin(), trace.end(), static_cast<sys::Call>(when)) == trace.end())
    QSKIP("this file system makes no such step");
  QVERIFY(swapped);
  QCOMPARE(Qb(ReadBytes(elsewhere + "/" + name)), QByteArray("SECRET\r\n"));
  QCOMPARE(Entries(QString::fromStdString(elsewhere)), QStringList{QString::fromStdString(name)});
  QCOMPARE(Qb(ReadBytes(moved + "/" + name)), written);
  QCOMPARE(Entries(QString::fromStdString(moved)), QStringList{QString::fromStdString(name)});
}

void TestStorageUntrusted::anotherUsersLinkIsNotFollowedInAFolderNotOurs_data() {
  QTest::addColumn<Op>("op");
  QTest::addColumn<bool>("folderOurs");
  QTest::addColumn<bool>("linkOurs");
  const std::vector<std::pair<const char*, Op>> ops = {
      {"load", LoadOp()},
      {"append", AppendOp()},
      {"rewrite", RewriteOp()},
      {"record store write", IniWriteOp()},
      {"record", RecordOp()},
  };
  for (const auto& [name, op] : ops) {
    QTest::addRow("%s: their folder, their link", name) << op << false << false;
    QTest::addRow("%s: their folder, our link", name) << op << false << true;
    QTest::addRow("%s: our folder, their link", name) << op << true << false;
  }
}

// Root plays in a folder that another user owns: a link that user planted
// there is refused, and the file it names is neither read nor written; a
// link that root made itself, or any link in root's own folder, is followed.
void TestStorageUntrusted::anotherUsersLinkIsNotFollowedInAFolderNotOurs() {
  QFETCH(Op, op);
  QFETCH(bool, folderOurs);
  QFETCH(bool, linkOurs);
  if (!IsRoot()) QSKIP("giving a folder and a link to another user needs root");
  QTemporaryDir root;
  const std::string folder = root.filePath("play").toStdString();
  const std::string target = root.filePath("secret").toStdString();
  QCOMPARE(::mkdir(folder.c_str(), 0777), 0);
  WriteBytes(target, "SECRET\r\n");
  QCOMPARE(::chmod(target.c_str(), 0600), 0);
  const std::string link = folder + "/words.txt";
  QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
  if (!linkOurs) QCOMPARE(::lchown(link.c_str(), kOther, kOther), 0);
  if (!folderOurs) QCOMPARE(::chown(folder.c_str(), kOther, kOther), 0);
  const std::string text = ErrorOf([&] { op(link); });
  if (folderOurs || linkOurs) {
    QCOMPARE(text, std::string());
    // Followed: whatever writes reaches the file the link names.
    if (!QByteArray(QTest::currentDataTag()).startsWith("load")) QVERIFY(ReadBytes(target) != "SECRET\r\n");
  } else {
    QCOMPARE(text, std::string("File access denied"));
    QCOMPARE(ReadBytes(target), std::string("SECRET\r\n"));
    QCOMPARE(Entries(QString::fromStdString(folder)), QStringList{"words.txt"});
  }
  // A record store behind such a link reads as absent.
  if (!folderOurs && !linkOurs) QCOMPARE(TIniFile(link).ReadString("Score", "Name", "none"), std::string("none"));
}

// An ordinary player in a folder of their own (a synced folder, say) keeps
// using their own links; in a folder that another ordinary user owns and
// lets everyone write, that user's links are refused to them too.
void TestStorageUntrusted::playersOwnLinksWorkInThePlayersFolder() {
  if (!IsRoot()) QSKIP("becoming another user needs root");
  QTemporaryDir root;
  QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
  const std::string mine = root.filePath("mine").toStdString();
  const std::string theirs = root.filePath("theirs").toStdString();
  const std::string synced = root.filePath("synced").toStdString();
  const std::string target = synced + "/words.txt";
  QCOMPARE(::mkdir(mine.c_str(), 0755), 0);
  QCOMPARE(::mkdir(theirs.c_str(), 0777), 0);
  QCOMPARE(::mkdir(synced.c_str(), 0755), 0);
  WriteBytes(target, "OLD\r\n");
  QCOMPARE(::chown(mine.c_str(), kPlayer, kPlayer), 0);
  QCOMPARE(::chown(synced.c_str(), kPlayer, kPlayer), 0);
  QCOMPARE(::chown(theirs.c_str(), kOther, kOther), 0);
  QCOMPARE(::chown(target.c_str(), kPlayer, kPlayer), 0);
  for (const std::string& folder : {mine, theirs}) {
    const std::string link = folder + "/words.txt";
    QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
    QCOMPARE(::lchown(link.c_str(), folder == mine ? kPlayer : kOther, folder == mine ? kPlayer : kOther), 0);
  }
  QCOMPARE(AsUser(kPlayer, [&] { storage::AppendLine(mine + "/words.txt", "NEW"); }), 0);
  QCOMPARE(AsUser(kPlayer, [&] { Rewrite(mine + "/words.txt", {"A", "B"}); }), 0);
  QCOMPARE(ReadBytes(target), std::string("A\r\nB\r\n"));
  QCOMPARE(AsUser(kPlayer, [&] { Rewrite(theirs + "/words.txt", {"X"}); }), 1);
  QCOMPARE(AsUser(kPlayer, [&] { storage::AppendLine(theirs + "/words.txt", "X"); }), 1);
  QCOMPARE(ReadBytes(target), std::string("A\r\nB\r\n"));
  // The link stays a link to the replaced file.
  struct stat st;
  QCOMPARE(::lstat((mine + "/words.txt").c_str(), &st), 0);
  QVERIFY(S_ISLNK(st.st_mode));
}

void TestStorageUntrusted::lockHeldElsewhereGivesUpWithinItsBound_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<Op>("op");
  QTest::addColumn<QByteArray>("after");
  QTest::newRow("append") << QByteArray("words.txt") << AppendOp() << QByteArray("OLD\r\nNEW\r\n");
  QTest::newRow("rewrite") << QByteArray("words.txt") << RewriteOp() << QByteArray("NEW\r\n");
  QTest::newRow("record store write") << QByteArray("scores.ini") << IniWriteOp()
                                      << QByteArray("OLD\r\n[Score]\r\nHiScore=77\r\n");
  QTest::newRow("record") << QByteArray("scores.ini") << RecordOp()
                          << QByteArray("OLD\r\n[Score]\r\nHiScore=77\r\nName=Boss\r\n");
}

// Another program holds the file's lock and does not let go: the operation
// waits through the installed wait, gives up within its bound with the lock
// error and changes nothing; once the lock is free, the same call succeeds.
void TestStorageUntrusted::lockHeldElsewhereGivesUpWithinItsBound() {
  QFETCH(QByteArray, file);
  QFETCH(Op, op);
  QFETCH(QByteArray, after);
  QTemporaryDir dir;
  const std::string path = dir.filePath(QString::fromLatin1(file)).toStdString();
  WriteBytes(path, "OLD\r\n");
  // Another open file description: flock treats it as another program's.
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  QVERIFY(holder >= 0);
  QCOMPARE(::flock(holder, LOCK_EX), 0);
  static int waits;
  waits = 0;
  storage::SetLockWait([](int ms) {
    ++waits;
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  });
  QElapsedTimer clock;
  clock.start();
  const std::string text = ErrorOf([&] { op(path); });
  const qint64 took = clock.elapsed();
  QCOMPARE(text, core::IoErrorText(EWOULDBLOCK));
  QVERIFY2(took >= storage::kLockPatienceMs - 100 && took < storage::kLockPatienceMs + 2000,
           QByteArray::number(took).constData());
  QVERIFY(waits > 10);
  QCOMPARE(ReadBytes(path), std::string("OLD\r\n"));
  QCOMPARE(Entries(dir.path()), QStringList{QString::fromLatin1(file)});
  ::close(holder);
  op(path);
  QCOMPARE(Qb(ReadBytes(path)), after);
}

void TestStorageUntrusted::metadataTheFileSystemCannotKeepIsLeftOut_data() {
  QTest::addColumn<int>("call");
  QTest::addColumn<int>("err");
  for (auto [call, name] : {std::pair{sys::Call::Fchmod, "fchmod"}, std::pair{sys::Call::Fchown, "fchown"},
                            std::pair{sys::Call::Fsetxattr, "fsetxattr"}, std::pair{sys::Call::Flistxattr, "flistxattr"}})
    for (auto [err, errName] : {std::pair{ENOSYS, "ENOSYS"}, std::pair{ENOTSUP, "ENOTSUP"}, std::pair{EPERM, "EPERM"}})
      QTest::addRow("%s %s", name, errName) << static_cast<int>(call) << err;
}

// A file system that cannot hold a mode, an owner or extended attributes
// (FAT through FUSE answers ENOSYS): the rewrite goes on without them.
void TestStorageUntrusted::metadataTheFileSystemCannotKeepIsLeftOut() {
  QFETCH(int, call);
  QFETCH(int, err);
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WriteBytes(path, "OLD\r\n");
  QCOMPARE(::chmod(path.c_str(), 0640), 0);
  const bool attributes = ::setxattr(path.c_str(), "user.kalmor", "1", 1, 0) == 0;
  if (static_cast<sys::Call>(call) == sys::Call::Fsetxattr && !attributes) QSKIP("no user attributes here");
  if (static_cast<sys::Call>(call) == sys::Call::Fchown) {
    if (!IsRoot()) QSKIP("giving a file to another owner needs root");
    QCOMPARE(::chown(path.c_str(), kOther, kOther), 0);
  }
  fault::Arm(static_cast<sys::Call>(call), err);
  QCOMPARE(ErrorOf([&] { Rewrite(path, {"NEW"}); }), std::string());
  QVERIFY(fault::Fired());
  fault::Disarm();
  QCOMPARE(ReadBytes(path), std::string("NEW\r\n"));
  QCOMPARE(Entries(dir.path()), QStringList{"words.txt"});
  // What could be kept was kept.
  if (static_cast<sys::Call>(call) != sys::Call::Fchmod) QCOMPARE(ModeOf(path), mode_t{0640});
}

void TestStorageUntrusted::recordIsWrittenOnlyWhileStillBeaten_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<int>("score");
  QTest::addColumn<bool>("written");
  const QByteArray fifty = "[Score]\r\nHiScore=50\r\nName=Other\r\n";
  QTest::newRow("a higher record stored meanwhile") << fifty << 5 << false;
  QTest::newRow("an equal one") << fifty << 50 << false;
  QTest::newRow("still beaten") << fifty << 51 << true;
  QTest::newRow("no store: beats the default 3") << QByteArray() << 5 << true;
  QTest::newRow("no store: the default itself") << QByteArray() << 3 << false;
  QTest::newRow("not a number: the default") << QByteArray("[Score]\r\nHiScore=many\r\n") << 4 << true;
}

void TestStorageUntrusted::recordIsWrittenOnlyWhileStillBeaten() {
  QFETCH(QByteArray, stored);
  QFETCH(int, score);
  QFETCH(bool, written);
  QTemporaryDir dir;
  const std::string path = dir.filePath("scores.ini").toStdString();
  if (!stored.isEmpty()) WriteBytes(path, Bytes(stored));
  TIniFile ini(path);
  QCOMPARE(ini.WriteIfGreater("Score", "HiScore", score, 3, {{"Name", "Boss"}}), written);
  if (written) {
    QCOMPARE(ini.ReadInteger("Score", "HiScore", 0), score);
    QCOMPARE(ini.ReadString("Score", "Name", ""), std::string("Boss"));
  } else {
    QCOMPARE(Qb(ReadBytes(path)), stored.isEmpty() ? QByteArray("<missing>") : stored);
  }
}

void TestStorageUntrusted::anotherUsersHardLinkIsRefusedInAFolderNotOurs_data() {
  QTest::addColumn<Op>("op");
  QTest::addColumn<bool>("folderOurs");
  QTest::addColumn<bool>("fileTheirs");  // the linked file belongs to the folder's owner
  const std::vector<std::pair<const char*, Op>> ops = {
      {"load", LoadOp()},
      {"append", AppendOp()},
      {"rewrite", RewriteOp()},
      {"record", RecordOp()},
  };
  for (const auto& [name, op] : ops) {
    QTest::addRow("%s: their folder, our file", name) << op << false << false;
    QTest::addRow("%s: their folder, their file", name) << op << false << true;
    QTest::addRow("%s: our folder, our file", name) << op << true << false;
  }
}

// Root plays in a folder that another user owns, where that user has put a
// hard link to one of root's files (possible wherever protected_hardlinks is
// off): the file is neither read nor written, an append in place included.
// A linked file of the folder's owner, or any file in root's own folder, is
// used as it is.
void TestStorageUntrusted::anotherUsersHardLinkIsRefusedInAFolderNotOurs() {
  QFETCH(Op, op);
  QFETCH(bool, folderOurs);
  QFETCH(bool, fileTheirs);
  if (!IsRoot()) QSKIP("giving a folder to another user needs root");
  QTemporaryDir root;
  const std::string folder = root.filePath("play").toStdString();
  const std::string target = root.filePath("secret").toStdString();
  QCOMPARE(::mkdir(folder.c_str(), 0777), 0);
  WriteBytes(target, "SECRET\r\n");
  QCOMPARE(::chmod(target.c_str(), 0600), 0);
  if (fileTheirs) QCOMPARE(::chown(target.c_str(), kOther, kOther), 0);
  const std::string name = QByteArray(QTest::currentDataTag()).startsWith("record") ? "scores.ini" : "words.txt";
  const std::string link = folder + "/" + name;
  QCOMPARE(::link(target.c_str(), link.c_str()), 0);
  if (!folderOurs) QCOMPARE(::chown(folder.c_str(), kOther, kOther), 0);
  const std::string text = ErrorOf([&] { op(link); });
  if (folderOurs || fileTheirs) {
    QCOMPARE(text, std::string());
  } else {
    QCOMPARE(text, std::string("File access denied"));
    QCOMPARE(ReadBytes(target), std::string("SECRET\r\n"));
    QCOMPARE(ReadBytes(link), std::string("SECRET\r\n"));
    QCOMPARE(Entries(QString::fromStdString(folder)), QStringList{QString::fromStdString(name)});
    // A record store behind such a link reads as absent.
    QCOMPARE(TIniFile(link).ReadString("Score", "Name", "none"), std::string("none"));
  }
}

void TestStorageUntrusted::rewriteStartsWithTheTargetsMode_data() {
  QTest::addColumn<Op>("op");
  QTest::addColumn<int>("mode");
  QTest::newRow("rewrite, 0640") << RewriteOp() << 0640;
  QTest::newRow("rewrite, 0600") << RewriteOp() << 0600;
  QTest::newRow("record store, 0600") << IniWriteOp() << 0600;
  QTest::newRow("record, 0604") << RecordOp() << 0604;
}

// A file system that takes no change of mode (a bindfs mount that ignores
// chmod answers as if it had done it): the new content is created with the
// old file's mode, so the rewrite never leaves it more open.
void TestStorageUntrusted::rewriteStartsWithTheTargetsMode() {
  QFETCH(Op, op);
  QFETCH(int, mode);
  QTemporaryDir dir;
  const std::string path = dir.filePath("file").toStdString();
  WriteBytes(path, "OLD\r\n");
  QCOMPARE(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  const mode_t umask = ::umask(022);
  fault::Arm(sys::Call::Fchmod, EPERM);
  const std::string text = ErrorOf([&] { op(path); });
  const bool fired = fault::Fired();
  fault::Disarm();
  ::umask(umask);
  QCOMPARE(text, std::string());
  QVERIFY(fired);
  QVERIFY(ReadBytes(path) != "OLD\r\n");
  QCOMPARE(ModeOf(path), static_cast<mode_t>(mode));
}

void TestStorageUntrusted::fileReplacedMeanwhileIsNotOverwritten_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<Op>("op");
  QTest::newRow("rewrite") << QByteArray("words.txt") << QByteArray("OLD\r\n") << RewriteOp();
  QTest::newRow("append before an early ctrl-z")
      << QByteArray("words.txt") << QByteArray("OLD\r\n\x1A") + QByteArray(200, 'H') << AppendOp();
  QTest::newRow("record store write") << QByteArray("scores.ini") << QByteArray("OLD\r\n") << IniWriteOp();
  QTest::newRow("record") << QByteArray("scores.ini") << QByteArray("OLD\r\n") << RecordOp();
}

// Another program puts a file of its own under the name (its own atomic
// save) while a rewrite holds the old one locked: the rewrite does not put
// its content, made from the old file and carrying its owner, over the new
// one. It fails with EBUSY ("I/O error 16"), leaves the other program's
// file as it is and no temporary behind.
void TestStorageUntrusted::fileReplacedMeanwhileIsNotOverwritten() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, before);
  QFETCH(Op, op);
  QTemporaryDir dir;
  const std::string path = dir.filePath(QString::fromLatin1(file)).toStdString();
  WriteBytes(path, Bytes(before));
  bool replaced = false;
  // The content's sync comes after the lock and before the rename.
  fault::Before(sys::Call::Fsync, [&] {
    WriteBytes(path + ".other", "OTHER\r\n");
    replaced = ::rename((path + ".other").c_str(), path.c_str()) == 0;
  });
  const std::string text = ErrorOf([&] { op(path); });
  fault::Disarm();
  QVERIFY(replaced);
  QCOMPARE(QString::fromStdString(text), QString::fromStdString(core::IoErrorText(EBUSY)));
  QCOMPARE(Qb(ReadBytes(path)), QByteArray("OTHER\r\n"));
  QCOMPARE(Entries(dir.path()), QStringList{QString::fromLatin1(file)});
}

QTEST_APPLESS_MAIN(TestStorageUntrusted)
#include "tst_storage_untrusted.moc"
