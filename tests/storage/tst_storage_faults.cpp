// Every system call of every file operation fails in turn: the operation
// reports the error with its standard text and the file keeps its old bytes,
// or (for the directory sync after a rename, when the new content is already
// in place) the operation completes and the file holds the whole new content.
#include <sys/xattr.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <functional>

#include "StorageTestUtil.h"
#include "storage/FileSystem.h"
#include "storage/ListFile.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::WordList;
namespace fault = storage::fault;
namespace sys = storage::sys;

namespace {

// An operation that writes the file at path.
using Op = std::function<void(const std::string& path)>;

// Result of one run of an operation. When nothing is thrown, code stays 0 and text stays empty, so
// threw has to be looked at first.
struct Outcome {
  bool threw = false;
  int code = 0;
  std::string text;
};

Outcome Run(const std::function<void()>& op) {
  Outcome o;
  try {
    op();
  } catch (const core::EInOutError& e) {
    o.threw = true;
    o.code = e.ErrorCode;
    o.text = e.what();
  }
  return o;
}

// One failing step: its number in the trace of a good run, its kind, and
// whether the operation reported it.
struct Step {
  // Counts from zero, while the text in where counts from one: index 0 is shown as "step 1 of
  // ...".
  size_t index;
  sys::Call call;
  QByteArray where;
  bool threw = false;
};

// Runs op once to learn the calls it makes, then once per call and errno
// with that call failing. A run that throws must throw the errno's error;
// check(step) then looks at what was left behind.
void EachStep(const std::function<void()>& setup, const std::function<void()>& op,
              const std::function<void(const Step&)>& check) {
  setup();
  fault::Record();
  op();
  const std::vector<sys::Call> trace = fault::Trace();
  fault::Disarm();
  QVERIFY(!trace.empty());
  for (int err : {EIO, ENOSPC, EACCES}) {
    for (size_t i = 0; i < trace.size(); ++i) {
      Step step{i, trace[i],
                "step " + QByteArray::number(qulonglong(i + 1)) + " of " + QByteArray::number(qulonglong(trace.size())) +
                    " (" + sys::CallName(trace[i]) + "), errno " + QByteArray::number(err)};
      setup();
      fault::ArmNth(static_cast<int>(i + 1), err);
      const Outcome o = Run(op);
      const bool fired = fault::Fired();
      fault::Disarm();
      QVERIFY2(fired, step.where);
      step.threw = o.threw;
      if (o.threw) {
        QVERIFY2(o.code == err, step.where);
        QVERIFY2(o.text == core::IoErrorText(err), step.where + ": " + QByteArray(o.text.c_str()));
      }
      check(step);
      if (QTest::currentTestFailed()) return;
    }
  }
}

// The steps that a rewrite does not report: the sweep of stale temporaries
// (listing the directory) and, past the rename, closing and the directory
// sync.
bool Unreported(sys::Call call) {
  // Goes by the kind of call alone, not by its place before or after the rename. The callers also
  // compare the file's bytes, so a failure that goes unreported must still leave the whole new
  // content.
  return call == sys::Call::ListDir || call == sys::Call::Fsync || call == sys::Call::Close;
}

// Gives the file's bytes, each word ended by CR LF, and appends the same words without line ends
// to list if there is one. A word is five fixed bytes and its number, so count 2 gives 2 * (6 + 2)
// = 16 bytes, and 200,000 gives 2,488,890.
std::string ManyWords(int count, WordList* list = nullptr) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string w = "\xD1\xCB\xCE\xC2\xCE" + std::to_string(i);
    bytes += w + "\r\n";
    if (list) list->Append(w);
  }
  return bytes;
}

}  // namespace

class TestStorageFaults : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after each test function and each data row, also when a check has returned
  // early, so an armed fault cannot reach the next test.
  void cleanup() { fault::Disarm(); }

  void loadListKeepsEntriesBeforeTheFailure_data();
  void loadListKeepsEntriesBeforeTheFailure();
  void appendLineIsAllOrNothing_data();
  void appendLineIsAllOrNothing();
  void appendLineUndoesAPartialWrite_data() { appendLineIsAllOrNothing_data(); }
  void appendLineUndoesAPartialWrite();
  void rewriteListIsAllOrNothing_data();
  void rewriteListIsAllOrNothing();
  void rewriteListDropsAPartialWrite();
  void iniWriteIsAllOrNothing();
  void iniReadGivesTheDefaultAtEveryStep();
  void contentIsSyncedBeforeItTakesTheFilesPlace_data();
  void contentIsSyncedBeforeItTakesTheFilesPlace();
};

void TestStorageFaults::loadListKeepsEntriesBeforeTheFailure_data() {
  QTest::addColumn<bool>("intoEmpty");
  QTest::addColumn<bool>("sameFileHeld");
  // Appended to entries already there; read into an empty list as a store;
  // and compared with the store of an earlier load of the same file.
  QTest::newRow("appended") << false << false;
  QTest::newRow("into an empty list") << true << false;
  QTest::newRow("beside a held load") << true << true;
}

void TestStorageFaults::loadListKeepsEntriesBeforeTheFailure() {
  QFETCH(bool, intoEmpty);
  QFETCH(bool, sameFileHeld);
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WordList all;
  WriteBytes(path, ManyWords(300'000, &all));  // several read blocks
  WordList held;
  if (sameFileHeld) storage::LoadList(path, held);
  const WordList before = intoEmpty ? WordList() : WordList{"SENTINEL"};
  WordList target;
  size_t mostKept = 0;
  EachStep([&] { target = before; },
           [&] { storage::LoadList(path, target); },
           [&](const Step& step) {
             // Every failing step is reported: a read or a close that failed
             // never passes for the end of the list.
             QVERIFY2(step.threw, step.where);
             QVERIFY2(target.size() >= before.size() && std::equal(before.begin(), before.end(), target.begin()),
                      step.where);
             const size_t kept = target.size() - before.size();
             QVERIFY2(kept <= all.size(), step.where);
             QVERIFY2(std::equal(target.begin() + static_cast<std::ptrdiff_t>(before.size()), target.end(), all.begin()),
                      step.where);
             if (step.call == sys::Call::Read || step.call == sys::Call::Pread) mostKept = std::max(mostKept, kept);
           });
  // A read failing after the first block leaves that block's entries; a
  // read failing while the data is compared leaves them all.
  QVERIFY(mostKept > 0);
  if (sameFileHeld) QCOMPARE(mostKept, all.size());
  QCOMPARE(held.size(), sameFileHeld ? all.size() : size_t{0});
}

void TestStorageFaults::appendLineIsAllOrNothing_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");
  QTest::newRow("plain") << QByteArray("ONE\r\nTWO\r\n") << QByteArray("ONE\r\nTWO\r\nNEW\r\n");
  QTest::newRow("unended line") << QByteArray("ONE\r\nTWO") << QByteArray("ONE\r\nTWO\r\nNEW\r\n");
  // The entries end at the 0x1A, so the new line takes the place of the 15 bytes from there on: 20
  // bytes become 10. Undoing a failed append therefore means bringing back bytes that were cut,
  // not just shortening the file.
  QTest::newRow("ctrl-z tail cut") << QByteArray("ONE\r\n\x1AJUNK JUNK JUNK") << QByteArray("ONE\r\nNEW\r\n");
  // Here 201 bytes lie behind the last entry and must survive: the new line goes in front of them,
  // and the file grows from 206 to 211 bytes.
  const QByteArray hidden = "\x1A" + QByteArray(200, 'H');
  QTest::newRow("early ctrl-z kept") << QByteArray("ONE\r\n") + hidden << QByteArray("ONE\r\nNEW\r\n") + hidden;
}

void TestStorageFaults::appendLineIsAllOrNothing() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  EachStep([&] { WriteBytes(path, Bytes(before)); },
           [&] { storage::AppendLine(path, "NEW"); },
           [&](const Step& step) {
             // Every step is reported, the final close included, and undone;
             // only the steps of a rewrite that cannot fail it may fail unseen.
             const QByteArray now = Qb(ReadBytes(path));
             QVERIFY2(step.threw || Unreported(step.call), step.where);
             QVERIFY2(now == (step.threw ? before : after), step.where + ": " + now.toHex());
             // Holds for failed and completed steps alike: a temporary file left in the directory
             // would show up as a second name.
             QVERIFY2(Entries(dir.path()) == QStringList{"words.txt"}, step.where);
           });
}

void TestStorageFaults::appendLineUndoesAPartialWrite() {
  QFETCH(QByteArray, before);
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WriteBytes(path, Bytes(before));
  // Not disarmed in this function; cleanup does that after every row.
  fault::ArmPartialWrite(ENOSPC);
  const std::string text = ErrorOf([&] { storage::AppendLine(path, "A LONGER NEW WORD"); });
  QVERIFY(fault::Fired());
  QCOMPARE(text, std::string("Disk full"));
  QCOMPARE(Qb(ReadBytes(path)), before);
}

void TestStorageFaults::rewriteListIsAllOrNothing_data() {
  QTest::addColumn<bool>("existing");
  QTest::addColumn<bool>("metadata");
  QTest::newRow("replaces a file") << true << false;
  QTest::newRow("creates a file") << false << false;
  // Copying the owner and the extended attributes fails in turn too.
  QTest::newRow("replaces a file with owner and attributes") << true << true;
}

void TestStorageFaults::rewriteListIsAllOrNothing() {
  QFETCH(bool, existing);
  QFETCH(bool, metadata);
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  const std::string old = "OLD1\r\nOLD2\r\n";
  if (metadata) {
    WriteBytes(path, old);
    if (::setxattr(path.c_str(), "user.kalmor", "1", 1, 0) != 0) QSKIP("no user attributes on this file system");
    if (!IsRoot()) QSKIP("giving a file to another owner needs root");
  }
  WordList list;
  const std::string fresh = ManyWords(200'000, &list);  // more than one write buffer
  EachStep(
      [&] {
        ::unlink(path.c_str());
        if (existing) {
          WriteBytes(path, old);
          ::chmod(path.c_str(), 0640);
          if (metadata) {
            QCOMPARE(::chown(path.c_str(), 4321, 4321), 0);
            QCOMPARE(::setxattr(path.c_str(), "user.kalmor", "1", 1, 0), 0);
          }
        }
      },
      [&] { Rewrite(path, list); },
      [&](const Step& step) {
        const std::string now = ReadBytes(path);
        const std::string before = existing ? old : "<missing>";
        QVERIFY2(now == (step.threw ? before : fresh), step.where);
        if (!step.threw) QVERIFY2(Unreported(step.call), step.where);
        if (existing) QVERIFY2(ModeOf(path) == 0640, step.where);
        if (metadata) {
          struct stat st;
          char value[4] = {};
          QVERIFY2(::stat(path.c_str(), &st) == 0 && st.st_uid == 4321 && st.st_gid == 4321, step.where);
          QVERIFY2(::getxattr(path.c_str(), "user.kalmor", value, sizeof value) == 1, step.where);
        }
        const QStringList left = Entries(dir.path());
        QVERIFY2(left == QStringList{"words.txt"} || (!existing && left.isEmpty()),
                 step.where + ": " + left.join(' ').toLocal8Bit());
      });
}

void TestStorageFaults::rewriteListDropsAPartialWrite() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.txt").toStdString();
  WriteBytes(path, "OLD\r\n");
  WordList list;
  ManyWords(200'000, &list);
  for (int skip : {0, 1}) {
    fault::ArmPartialWrite(ENOSPC, skip);
    QCOMPARE(ErrorOf([&] { Rewrite(path, list); }), std::string("Disk full"));
    QVERIFY(fault::Fired());
    fault::Disarm();
    QCOMPARE(ReadBytes(path), std::string("OLD\r\n"));
    QCOMPARE(Entries(dir.path()), QStringList{"words.txt"});
  }
}

void TestStorageFaults::iniWriteIsAllOrNothing() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("scores.ini").toStdString();
  const std::string old = "; kept\r\n[Score]\r\nHiScore=5\r\nName=Old\r\n";
  const std::string fresh = "; kept\r\n[Score]\r\nHiScore=6\r\nName=Old\r\n";
  storage::TIniFile ini(path);
  EachStep([&] { WriteBytes(path, old); },
           [&] { ini.WriteInteger("Score", "HiScore", 6); },
           [&](const Step& step) {
             const std::string now = ReadBytes(path);
             // The two texts differ in one digit, so this also shows that the comment line and the
             // Name key come through the rewrite unchanged.
             QVERIFY2(now == (step.threw ? old : fresh), step.where);
             QVERIFY2(Entries(dir.path()) == QStringList{"scores.ini"}, step.where);
           });
}

void TestStorageFaults::iniReadGivesTheDefaultAtEveryStep() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("scores.ini").toStdString();
  WriteBytes(path, "[Score]\r\nHiScore=5\r\nName=Bob\r\n");
  const storage::TIniFile ini(path);
  fault::Record();
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 5);
  // The count is learned from ReadInteger and used for ReadString below as well. Should ReadString
  // ever make fewer calls, the last failures would not be reached, it would return "Bob", and the
  // test would fail.
  const size_t steps = fault::Trace().size();
  fault::Disarm();
  for (size_t i = 1; i <= steps; ++i) {
    fault::ArmNth(static_cast<int>(i), EIO);
    QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 99);
    QVERIFY(fault::Fired());
    // Armed anew, since the failure armed above has already gone off in ReadInteger.
    fault::ArmNth(static_cast<int>(i), EIO);
    QCOMPARE(ini.ReadString("Score", "Name", "Anon"), std::string("Anon"));
    fault::Disarm();
  }
}

void TestStorageFaults::contentIsSyncedBeforeItTakesTheFilesPlace_data() {
  QTest::addColumn<QByteArray>("before");  // the file's bytes; "<missing>" for none
  QTest::addColumn<Op>("op");
  QTest::addColumn<bool>("renames");
  const auto rewrite = [](const std::string& path) { Rewrite(path, {"NEW"}); };
  const auto append = [](const std::string& path) { storage::AppendLine(path, "NEW"); };
  const auto ini = [](const std::string& path) { storage::TIniFile(path).WriteInteger("Score", "HiScore", 6); };
  const auto record = [](const std::string& path) {
    storage::TIniFile(path).WriteIfGreater("Score", "HiScore", 77, 3, {{"Name", "Boss"}});
  };
  QTest::newRow("rewrite") << QByteArray("OLD\r\n") << Op(rewrite) << true;
  QTest::newRow("rewrite, no file yet") << QByteArray("<missing>") << Op(rewrite) << true;
  QTest::newRow("append in place") << QByteArray("OLD\r\n") << Op(append) << false;
  QTest::newRow("append before an early ctrl-z")
      << QByteArray("OLD\r\n\x1A") + QByteArray(200, 'H') << Op(append) << true;
  QTest::newRow("record store write") << QByteArray("[Score]\r\nHiScore=5\r\n") << Op(ini) << true;
  QTest::newRow("record") << QByteArray("<missing>") << Op(record) << true;
}

// A crash or a power cut right after the rename must find the whole new
// content under the name: its data reaches the disk before the rename (and
// an in-place append's before the call returns).
void TestStorageFaults::contentIsSyncedBeforeItTakesTheFilesPlace() {
  QFETCH(QByteArray, before);
  QFETCH(Op, op);
  QFETCH(bool, renames);
  QTemporaryDir dir;
  const std::string path = dir.filePath("file").toStdString();
  if (before != "<missing>") WriteBytes(path, Bytes(before));
  fault::Record();
  op(path);
  const std::vector<sys::Call> trace = fault::Trace();
  fault::Disarm();
  QStringList names;
  for (sys::Call call : trace) names << QString::fromLatin1(sys::CallName(call));
  const QByteArray steps = names.join(' ').toLatin1();
  const auto isWrite = [](sys::Call c) { return c == sys::Call::Write || c == sys::Call::Pwrite; };
  const auto lastWrite = std::find_if(trace.rbegin(), trace.rend(), isWrite).base();
  const auto rename = std::find(trace.begin(), trace.end(), sys::Call::Rename);
  QVERIFY2(lastWrite != trace.begin(), steps);
  QVERIFY2((rename != trace.end()) == renames, steps);
  QVERIFY2(lastWrite <= rename, steps);
  QVERIFY2(std::find(lastWrite, rename, sys::Call::Fsync) != rename, steps);
}

QTEST_APPLESS_MAIN(TestStorageFaults)
#include "tst_storage_faults.moc"
