// The list files: how lines are read, appended and rewritten.
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "StorageTestUtil.h"
#include "storage/ListFile.h"

using namespace storagetest;
using storage::WordList;

class TestListFile : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  // Only joins the name to the directory and creates nothing, so it also serves for files that
  // must not exist.
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

 private slots:
  void lineRules_data();
  void lineRules();
  void loadListAppendsToTarget();
  void loadsShareOnlyTheSameData();
  void missingFileIsFileNotFound();
  void readAheadServesTheFirstLoads();
  void readAheadGivesWayToOtherUses();

  void appendLine_data();
  void appendLine();
  void appendLineNeedsExistingFile();

  void rewriteListRoundTrip();
  void rewriteListKeepsPermissions();
  void rewriteListCreatesWithDefaultMode();
  void rewriteListFollowsSymlink();
  void rewriteListRefusesReadOnlyFile();
  void rewriteListLeavesNoTemporaryFile();
};

void TestListFile::lineRules_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QList<QByteArray>>("entries");

  // CR ends a line and one LF right after it belongs to the same line end. An LF without a CR
  // before it is ordinary data, as the third row shows.
  QTest::newRow("crlf") << QByteArray("ONE\r\nTWO\r\n") << QList<QByteArray>{"ONE", "TWO"};
  QTest::newRow("lone cr") << QByteArray("ONE\rTWO\r") << QList<QByteArray>{"ONE", "TWO"};
  QTest::newRow("lf only is one entry") << QByteArray("ONE\nTWO\n") << QList<QByteArray>{"ONE\nTWO\n"};
  // Three line ends give three entries: a final line end closes the last line and does not open
  // another.
  QTest::newRow("trailing empty line") << QByteArray("ONE\r\nTWO\r\n\r\n") << QList<QByteArray>{"ONE", "TWO", ""};
  QTest::newRow("single final crlf") << QByteArray("ONE\r\n") << QList<QByteArray>{"ONE"};
  QTest::newRow("only empty lines") << QByteArray("\r\n\r\n") << QList<QByteArray>{"", ""};
  QTest::newRow("cr cr") << QByteArray("A\r\rB") << QList<QByteArray>{"A", "", "B"};
  // The CR takes the first LF with it; the second LF becomes the first byte of the next entry.
  QTest::newRow("one lf skipped after cr") << QByteArray("A\r\n\nB") << QList<QByteArray>{"A", "\nB"};
  QTest::newRow("lone lf inside") << QByteArray("A\nB\r\nC") << QList<QByteArray>{"A\nB", "C"};
  QTest::newRow("no final cr") << QByteArray("ONE\r\nTWO") << QList<QByteArray>{"ONE", "TWO"};
  QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
  // 0x1A ends the text wherever it stands, so ZZZ and YYY are not read. In the next row the part
  // of the line before it still counts as an entry.
  QTest::newRow("ctrl-z between lines") << QByteArray("ONE\r\nTWO\r\n\x1AZZZ\r\nYYY\r\n") << QList<QByteArray>{"ONE", "TWO"};
  QTest::newRow("ctrl-z inside a line") << QByteArray("ONE\r\nTW\x1AO\r\n") << QList<QByteArray>{"ONE", "TW"};
  QTest::newRow("ctrl-z first") << QByteArray("\x1A" "ONE\r\n") << QList<QByteArray>{};
  // The CR has already closed ONE, so stopping at 0x1A must not add an empty entry.
  QTest::newRow("ctrl-z after cr") << QByteArray("ONE\r\x1A\n") << QList<QByteArray>{"ONE"};
  QTest::newRow("bytes above 0x7f") << QByteArray("\xC0\xC1\xC2\r\n\xA8\xFF\x80\r\n")
                                    << QList<QByteArray>{"\xC0\xC1\xC2", "\xA8\xFF\x80"};
  // The explicit lengths are needed because a QByteArray built from a plain literal stops at the
  // first NUL. The sixth byte, a NUL with no line end, is an entry of its own.
  QTest::newRow("nul bytes") << QByteArray("A\0B\r\n\0", 6) << QList<QByteArray>{QByteArray("A\0B", 3), QByteArray("\0", 1)};

  // Lines longer than a read block, and line ends cut by a block boundary.
  const QByteArray longLine(3'000'000, '\xC0');
  QTest::newRow("long line") << longLine + "\r\nX" << QList<QByteArray>{longLine, "X"};
  // With 1, head has 1,048,575 bytes, so CR is the last byte of the first 1 MiB and LF the first
  // byte of the next. With 2, the whole CRLF just fits before the boundary.
  for (int before : {1, 2}) {
    const QByteArray head((1 << 20) - before, 'A');
    QTest::addRow("crlf at block end -%d", before)
        << head + "\r\nNEXT\r\n" << QList<QByteArray>{head, "NEXT"};
  }
  QByteArray many;
  QList<QByteArray> manyEntries;
  for (int i = 0; i < 300'000; ++i) {
    QByteArray w = "W" + QByteArray::number(i);
    many += w + "\r\n";
    manyEntries.append(w);
  }
  QTest::newRow("many blocks") << many << manyEntries;
}

void TestListFile::lineRules() {
  QFETCH(QByteArray, bytes);
  QFETCH(QList<QByteArray>, entries);
  const std::string path = Path("list.txt");
  WriteBytes(path, Bytes(bytes));

  WordList list;
  QCOMPARE(storage::LoadList(path, list), static_cast<int>(entries.size()));
  QCOMPARE(ToQ(list), entries);
  // Read again while the first load is held: compared, and shared.
  WordList again;
  QCOMPARE(storage::LoadList(path, again), static_cast<int>(entries.size()));
  QCOMPARE(ToQ(again), entries);
  QCOMPARE(again.SharesStoreWith(list), !entries.isEmpty());
  // Appended to a list that has entries already.
  WordList after{"X"};
  QCOMPARE(storage::LoadList(path, after), static_cast<int>(entries.size()));
  QCOMPARE(ToQ(after), QList<QByteArray>{"X"} + entries);
}

// A load shares an earlier load's words only when the file's data is the
// same, whatever its size and times say.
void TestListFile::loadsShareOnlyTheSameData() {
  const std::string path = Path("shared.txt");
  WriteBytes(path, "ONE\r\nTWO\r\n");
  WordList first;
  storage::LoadList(path, first);

  WriteBytes(path, "ONE\r\nTWO\r\n");  // written anew, the same words
  WordList same;
  storage::LoadList(path, same);
  QVERIFY(same.SharesStoreWith(first));

  WriteBytes(path, "ONE\r\nTOW\r\n");  // the same size, another word
  WordList other;
  storage::LoadList(path, other);
  QCOMPARE(other, (WordList{"ONE", "TOW"}));
  QVERIFY(!other.SharesStoreWith(first));
  WriteBytes(path, "ONE\r\nTWO\r\n\x1A" "ZZZ");  // the same data, more bytes after the 0x1A
  WordList hidden;
  storage::LoadList(path, hidden);
  QCOMPARE(hidden, (WordList{"ONE", "TWO"}));

  // A list named as likely to hold the file's entries is copied when the
  // file reads back as those entries, and only then.
  WordList mirror;
  WriteBytes(path, "ONE\r\nSIX\r\nTWO\r\n");
  storage::LoadList(path, mirror);
  mirror.Remove(1);
  mirror.Append("TEN");
  WriteBytes(path, "ONE\r\nTWO\r\nTEN\r\n");
  WordList copied;
  storage::LoadList(path, copied, nullptr, &mirror);
  QCOMPARE(copied, (WordList{"ONE", "TWO", "TEN"}));
  QVERIFY(copied.SharesStoreWith(mirror));
  for (const char* bytes : {"ONE\r\nTWO\r\nTEN", "ONE\rTWO\rTEN\r\n", "ONE\r\nTWO\r\nTEN\r\n\r\n"}) {
    WriteBytes(path, bytes);
    WordList read;
    storage::LoadList(path, read, nullptr, &mirror);
    QVERIFY2(!read.SharesStoreWith(mirror), bytes);
  }
  // Entries that would not read back as themselves (a CR or a 0x1A in one)
  // are never taken for the file's.
  WriteBytes(path, "A\rB\r\n");
  const WordList crInside{"A\rB"};
  WordList read;
  storage::LoadList(path, read, nullptr, &crInside);
  QCOMPARE(read, (WordList{"A", "B"}));

  // Editing one of the sharing lists leaves the others as they were.
  same.Remove(0);
  same.Blank(0);
  same.Append("NEW");
  QCOMPARE(first, (WordList{"ONE", "TWO"}));
  QCOMPARE(same, (WordList{"", "NEW"}));
}

void TestListFile::loadListAppendsToTarget() {
  const std::string path = Path("append-target.txt");
  WriteBytes(path, "B\r\nC\r\n");
  WordList list{"A"};
  // The result counts the lines read, 2, not the 3 entries the list then holds.
  QCOMPARE(storage::LoadList(path, list), 2);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  QCOMPARE(list, (WordList{"A", "B", "C"}));
}

void TestListFile::missingFileIsFileNotFound() {
  const std::string path = Path("missing.txt");
  WordList list{"KEEP"};
  QCOMPARE(ErrorOf([&] { storage::LoadList(path, list); }), std::string("File not found"));
  QCOMPARE(list, WordList{"KEEP"});
  QCOMPARE(ErrorOf([&] { storage::LoadList(Path("missing-dir/x.txt"), list); }), std::string("File not found"));
  QVERIFY(!Exists(path));
}

// What a read-ahead read is what the first loads of its paths get, as it was
// when read, also once the file has changed; later loads read anew.
void TestListFile::readAheadServesTheFirstLoads() {
  const std::string path = Path("ahead.txt");
  const std::string missing = Path("ahead-missing.txt");
  WriteBytes(path, "ONE\r\nTWO\r\n");
  struct stat st;
  QCOMPARE(::stat(path.c_str(), &st), 0);
  const storage::FileStamp read = storage::FileStamp::Of(st);
  const std::string notFound = ErrorOf([&] {
    WordList none;
    storage::LoadList(missing, none);
  });
  QVERIFY(!notFound.empty());

  storage::ListReadAhead ahead({path, path, missing});
  ahead.Wait();
  WriteBytes(path, "SIX\r\n");
  WriteBytes(missing, "NOW\r\n");
  // The path was named twice: two loads take the one read, sharing its
  // words. A list that keeps its byte masks still keeps them.
  WordList first;
  for (int i = 0; i < 2; ++i) {
    WordList words;
    words.KeepByteMasks();
    storage::FileStamp stamp;
    QCOMPARE(storage::LoadList(path, words, &stamp), 2);
    QCOMPARE(words, (WordList{"ONE", "TWO"}));
    QVERIFY(stamp == read);
    QVERIFY(words.KeepsByteMasks());
    QCOMPARE(words.MaskOf(1), WordList::ByteMask("TWO"));
    if (i == 0)
      first = words;
    else
      QVERIFY(words.SharesStoreWith(first));
  }
  WordList fresh;
  QCOMPARE(storage::LoadList(path, fresh), 1);
  QCOMPARE(fresh, (WordList{"SIX"}));
  // A failed read is thrown as a load throws it, and leaves the stamp.
  storage::FileStamp kept = read;
  QCOMPARE(ErrorOf([&] {
             WordList none;
             storage::LoadList(missing, none, &kept);
           }),
           notFound);
  QVERIFY(kept == read);
  WordList now;
  QCOMPARE(storage::LoadList(missing, now), 1);
}

// A path's first use of another kind (a load into a list that has entries or
// with a likely list, an append, a rewrite) drops what was read: every load
// after it reads the file as it is.
void TestListFile::readAheadGivesWayToOtherUses() {
  const std::string appended = Path("ahead-append.txt");
  const std::string rewritten = Path("ahead-rewrite.txt");
  const std::string into = Path("ahead-into.txt");
  const std::string likely = Path("ahead-likely.txt");
  for (const std::string& p : {appended, rewritten, into, likely}) WriteBytes(p, "ONE\r\n");
  storage::ListReadAhead ahead({appended, appended, rewritten, into, likely});
  ahead.Wait();

  // Both reads of the path named twice are dropped.
  storage::AppendLine(appended, "TWO");
  for (int i = 0; i < 2; ++i) {
    WordList words;
    storage::LoadList(appended, words);
    QCOMPARE(words, (WordList{"ONE", "TWO"}));
  }

  struct stat st;
  QCOMPARE(::stat(rewritten.c_str(), &st), 0);
  storage::FileStamp stamp = storage::FileStamp::Of(st);
  QVERIFY(storage::RewriteList(rewritten, WordList{"SIX"}, stamp));
  WordList six;
  storage::LoadList(rewritten, six);
  QCOMPARE(six, (WordList{"SIX"}));

  WriteBytes(into, "TEN\r\n");
  WordList held{"KEEP"};
  storage::LoadList(into, held);
  QCOMPARE(held, (WordList{"KEEP", "TEN"}));
  WordList after;
  storage::LoadList(into, after);
  QCOMPARE(after, (WordList{"TEN"}));

  WriteBytes(likely, "TEN\r\n");
  const WordList mirror{"TEN"};
  WordList copy;
  storage::LoadList(likely, copy, nullptr, &mirror);
  QCOMPARE(copy, (WordList{"TEN"}));
  WordList later;
  storage::LoadList(likely, later);
  QCOMPARE(later, (WordList{"TEN"}));
}

void TestListFile::appendLine_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");

  // With the 0x1A in front, these tails make 128 and 129 bytes, one on each side of the limit for
  // cutting.
  const QByteArray x127(127, 'x');
  const QByteArray x128(128, 'x');
  QTest::newRow("after crlf") << QByteArray("A\r\n") << QByteArray("A\r\nNEW\r\n");
  QTest::newRow("empty file") << QByteArray() << QByteArray("NEW\r\n");
  // The open last line is closed first; otherwise B and NEW would merge into BNEW.
  QTest::newRow("no final line end") << QByteArray("A\r\nB") << QByteArray("A\r\nB\r\nNEW\r\n");
  QTest::newRow("final lone cr is a line end") << QByteArray("A\r") << QByteArray("A\rNEW\r\n");
  // The same rule as in reading: a lone LF closes nothing, so a CRLF must come before the new
  // word.
  QTest::newRow("final lone lf is not") << QByteArray("A\n") << QByteArray("A\n\r\nNEW\r\n");
  QTest::newRow("only lf") << QByteArray("\n") << QByteArray("\n\r\nNEW\r\n");
  QTest::newRow("ctrl-z at end") << QByteArray("A\r\n\x1A") << QByteArray("A\r\nNEW\r\n");
  QTest::newRow("cut at the first ctrl-z, longer tail")
      << QByteArray("A\r\n\x1AJUNKJUNK\x1AJUNK") << QByteArray("A\r\nNEW\r\n");
  QTest::newRow("cut inside an unended line") << QByteArray("A\r\nB\x1Axx") << QByteArray("A\r\nB\r\nNEW\r\n");
  // Nothing is left after the cut, and an empty text gets no line end in front of the word.
  QTest::newRow("ctrl-z only") << QByteArray("\x1A") << QByteArray("NEW\r\n");
  QTest::newRow("ctrl-z 128 bytes from the end is cut")
      << QByteArray("A\r\n\x1A") + x127 << QByteArray("A\r\nNEW\r\n");
  // Further back a 0x1A would hide the new word from every reader: the word
  // goes in before it, and the bytes from the 0x1A on are kept.
  QTest::newRow("ctrl-z 129 bytes from the end is kept")
      << QByteArray("A\r\n\x1A") + x128 << QByteArray("A\r\nNEW\r\n\x1A") + x128;
  // The first 0x1A is 131 bytes from the end and already hides the rest from readers. The word
  // goes before it, and the second one, though within the last 128 bytes, is not cut.
  QTest::newRow("first ctrl-z before the window, another in it")
      << QByteArray("A\r\n\x1A") + x128 + "\x1Ax" << QByteArray("A\r\nNEW\r\n\x1A") + x128 + "\x1Ax";
  QTest::newRow("ctrl-z in the middle of a big file")
      << QByteArray("A\r\nB") + "\x1A" + QByteArray(3 << 20, 'y')
      << QByteArray("A\r\nB\r\nNEW\r\n") + "\x1A" + QByteArray(3 << 20, 'y');
  QByteArray first, rest;
  for (int i = 0; i < 100; ++i) first += "W" + QByteArray::number(i) + "\r\n";
  for (int i = 0; i < 900; ++i) rest += "H" + QByteArray::number(i) + "\r\n";
  QTest::newRow("two DOS files joined") << first + "\x1A" + rest + "\x1A" << first + "NEW\r\n\x1A" + rest + "\x1A";
  QTest::newRow("ctrl-z first of all") << QByteArray("\x1A") + x128 << QByteArray("NEW\r\n\x1A") + x128;
  // The 0x1A and its tail fill the last 128 bytes exactly, so whether the line before is closed
  // depends on bytes further back. The two rows below differ only in that line end.
  const QByteArray head = QByteArray(300, 'h') + "\r\n";
  QTest::newRow("line end just before the window")
      << head + "\x1A" + x127 << head + "NEW\r\n";
  QTest::newRow("unended line just before the window")
      << QByteArray(300, 'h') + "\x1A" + x127 << QByteArray(300, 'h') + "\r\nNEW\r\n";
}

void TestListFile::appendLine() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  const std::string path = Path("append.txt");
  WriteBytes(path, Bytes(before));
  storage::AppendLine(path, "NEW");
  // Reading back alone would not notice lost bytes behind a 0x1A, so the raw file is compared as
  // well.
  QCOMPARE(Qb(ReadBytes(path)), after);
  // The word is always the last entry the file gives back.
  WordList back;
  storage::LoadList(path, back);
  QCOMPARE(back.back(), std::string("NEW"));
}

void TestListFile::appendLineNeedsExistingFile() {
  const std::string path = Path("no-such-list.txt");
  // AppendLine does not create a file, unlike RewriteList.
  QCOMPARE(ErrorOf([&] { storage::AppendLine(path, "NEW"); }), std::string("File not found"));
  QVERIFY(!Exists(path));
}

void TestListFile::rewriteListRoundTrip() {
  const std::string path = Path("rewrite.txt");
  WriteBytes(path, "OLD\r\nLONGER OLD CONTENT\r\n");
  const WordList list{"\xC0\xC1", "", "A\nB", "LAST"};
  Rewrite(path, list);
  QCOMPARE(ReadBytes(path), std::string("\xC0\xC1\r\n\r\nA\nB\r\nLAST\r\n"));
  WordList back;
  QCOMPARE(storage::LoadList(path, back), 4);
  QCOMPARE(back, list);

  Rewrite(path, {});
  QCOMPARE(ReadBytes(path), std::string());
}

void TestListFile::rewriteListKeepsPermissions() {
  const std::string path = Path("perm.txt");
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    WriteBytes(path, "OLD\r\n");
    QCOMPARE(::chmod(path.c_str(), mode), 0);
    Rewrite(path, {"NEW"});
    QCOMPARE(ModeOf(path), mode);
  }
}

void TestListFile::rewriteListCreatesWithDefaultMode() {
  const mode_t old = ::umask(027);
  const std::string path = Path("new-file.txt");
  Rewrite(path, {"A"});
  ::umask(old);
  QCOMPARE(ReadBytes(path), std::string("A\r\n"));
  QCOMPARE(ModeOf(path), mode_t{0640});
}

void TestListFile::rewriteListFollowsSymlink() {
  const std::string real = Path("real.txt");
  const std::string link = Path("link.txt");
  WriteBytes(real, "OLD\r\n");
  QCOMPARE(::symlink(real.c_str(), link.c_str()), 0);
  Rewrite(link, {"NEW"});
  struct stat st;
  QCOMPARE(::lstat(link.c_str(), &st), 0);
  QVERIFY(S_ISLNK(st.st_mode));
  QCOMPARE(ReadBytes(real), std::string("NEW\r\n"));
}

void TestListFile::rewriteListRefusesReadOnlyFile() {
  if (IsRoot()) QSKIP("root may write any file");
  const std::string path = Path("readonly.txt");
  WriteBytes(path, "OLD\r\n");
  QCOMPARE(::chmod(path.c_str(), 0444), 0);
  QCOMPARE(ErrorOf([&] { Rewrite(path, {"NEW"}); }), std::string("File access denied"));
  QCOMPARE(ErrorOf([&] { storage::AppendLine(path, "NEW"); }), std::string("File access denied"));
  QCOMPARE(ReadBytes(path), std::string("OLD\r\n"));
}

void TestListFile::rewriteListLeavesNoTemporaryFile() {
  QTemporaryDir local;
  const std::string path = local.filePath("words.txt").toStdString();
  WriteBytes(path, "OLD\r\n");
  Rewrite(path, {"NEW"});
  QCOMPARE(ErrorOf([&] { Rewrite(local.filePath("no-dir/words.txt").toStdString(), {"X"}); }),
           std::string("File not found"));
  QCOMPARE(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{"words.txt"});
}

QTEST_APPLESS_MAIN(TestListFile)
#include "tst_storage_listfile.moc"
