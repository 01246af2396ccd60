// The record store: lookups, integer parsing and writes that keep the rest of
// the file.
#include <QTemporaryDir>
#include <QtTest>
#include <climits>

#include "StorageTestUtil.h"
#include "storage/ProfileFile.h"

using namespace storagetest;
using storage::TIniFile;

namespace {
// Passed as the default to ReadString, so finding it in a result means that the key was not found.
const std::string kAnon = "\xC0\xED\xEE\xED\xE8\xEC";  // the default name, in cp1251
// A null array differs from QByteArray(""), which is empty but not null and stands for an existing
// file of zero bytes.
const QByteArray kNoFile = QByteArray();               // stands for "no file at all" in the tables
}  // namespace

// Checks the record store against exact file contents. Prepare puts a row's starting file in
// place, a TIniFile on that path reads or writes one key of the Score section, and the result is
// compared as a value or as the whole file. Lookups and integer parsing have tables of their own,
// while the write table gives the file before and after, so a change to unrelated bytes fails too.
// All rows share one path, so Prepare must run before each row's store is used.
class TestProfileFile : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::string Path() const { return dir_.filePath("scores.ini").toStdString(); }
  // Puts the table's file in place; a null array removes it.
  void Prepare(const QByteArray& content) {
    ::unlink(Path().c_str());
    // The old file is already gone here, so a null array leaves no file, while an empty one
    // creates a file without content.
    if (!content.isNull()) WriteBytes(Path(), Bytes(content));
  }

 private slots:
  void lookups_data();
  void lookups();
  void integers_data();
  void integers();
  void roundTrip();
  void writes_data();
  void writes();
  void lineBreaksInValueStayOnOneLine();
  void writeIntoMissingDirectoryThrows();
  void writeIntoReadOnlyDirectoryThrows();
};

void TestProfileFile::lookups_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QByteArray>("name");
  // The lookup passes 99 as the default, so 99 in a row means that the key is missing or its value
  // is not a number.
  QTest::addColumn<int>("hiScore");

  const QByteArray anon = Qb(kAnon);
  QTest::newRow("no file") << kNoFile << anon << 99;
  QTest::newRow("empty file") << QByteArray("") << anon << 99;
  QTest::newRow("no section") << QByteArray("[Other]\r\nHiScore=5\r\nName=Bob\r\n") << anon << 99;
  QTest::newRow("no key") << QByteArray("[Score]\r\nFoo=1\r\n") << anon << 99;
  QTest::newRow("values") << QByteArray("[Score]\r\nHiScore=42\r\nName=Bob\r\n") << QByteArray("Bob") << 42;
  QTest::newRow("lf line ends") << QByteArray("[Score]\nHiScore=42\nName=Bob\n") << QByteArray("Bob") << 42;
  QTest::newRow("lone cr line ends") << QByteArray("[Score]\rHiScore=42\rName=Bob") << QByteArray("Bob") << 42;
  QTest::newRow("case of names") << QByteArray("[sCORE]\r\nhiscore=7\r\nNAME=Bob") << QByteArray("Bob") << 7;
  // Blanks go around the section name, the key and the value, but the one inside Bob Smith stays.
  QTest::newRow("blanks trimmed")
      << QByteArray("  [ Score ]  \r\n \tHiScore  =  8 \t\r\n Name =  Bob Smith  \r\n") << QByteArray("Bob Smith") << 8;
  // Trimming comes before the quotes are removed, so blanks inside the quotes survive.
  QTest::newRow("double quotes") << QByteArray("[Score]\r\nName=\"  Bob  \"\r\nHiScore=\"12\"") << QByteArray("  Bob  ") << 12;
  QTest::newRow("single quotes") << QByteArray("[Score]\r\nName='Bob'") << QByteArray("Bob") << 99;
  QTest::newRow("quotes that do not match") << QByteArray("[Score]\r\nName=\"Bob'") << QByteArray("\"Bob'") << 99;
  // A single quote character cannot be both the opening and the closing one, so it stays as the
  // value.
  QTest::newRow("lone quote") << QByteArray("[Score]\r\nName=\"") << QByteArray("\"") << 99;
  // The key exists, so Name is the empty string and not the default. An empty HiScore is no number
  // and does give 99.
  QTest::newRow("empty value is not the default") << QByteArray("[Score]\r\nName=\r\nHiScore=") << QByteArray("") << 99;
  // The line is split at its first equals sign; later ones belong to the value.
  QTest::newRow("value with =") << QByteArray("[Score]\r\nName=a=b") << QByteArray("a=b") << 99;
  QTest::newRow("cp1251 value") << QByteArray("[Score]\r\nName=\xC8\xE2\xE0\xED") << QByteArray("\xC8\xE2\xE0\xED") << 99;
  QTest::newRow("first duplicate key wins")
      << QByteArray("[Score]\r\nHiScore=1\r\nHiScore=2\r\nName=A\r\nName=B") << QByteArray("A") << 1;
  // The second section has the same name apart from case but is never consulted, so its Name is
  // not found either.
  QTest::newRow("only the first section counts")
      << QByteArray("[Score]\r\nHiScore=1\r\n[Other]\r\n[score]\r\nHiScore=2\r\nName=Late\r\n") << anon << 1;
  QTest::newRow("key before any section") << QByteArray("HiScore=5\r\n[Score]\r\n") << anon << 99;
  QTest::newRow("key in the next section") << QByteArray("[Score]\r\n[Other]\r\nHiScore=5") << anon << 99;
  QTest::newRow("comment is not the key") << QByteArray("[Score]\r\n;HiScore=5\r\n# Name=x") << anon << 99;
  QTest::newRow("unclosed bracket is no section") << QByteArray("[Score\r\nHiScore=5") << anon << 99;
  // Lines that are neither a key nor a header are skipped without ending the section.
  QTest::newRow("garbage lines between")
      << QByteArray("[Score]\r\n\x01\x02 junk\r\n\r\nHiScore=5\r\n]]]\r\nName=X") << QByteArray("X") << 5;
  QTest::newRow("not a number") << QByteArray("[Score]\r\nHiScore=many") << anon << 99;
}

void TestProfileFile::lookups() {
  QFETCH(QByteArray, content);
  QFETCH(QByteArray, name);
  QFETCH(int, hiScore);
  Prepare(content);
  const TIniFile ini(Path());
  QCOMPARE(Qb(ini.ReadString("Score", "Name", kAnon)), name);
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), hiScore);
}

void TestProfileFile::integers_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<int>("expected");
  // No row parses to this value, so it can only come from the default. It must match the -777 that
  // integers() passes.
  const int def = -777;
  QTest::newRow("zero") << QByteArray("0") << 0;
  QTest::newRow("plain") << QByteArray("42") << 42;
  QTest::newRow("plus") << QByteArray("+42") << 42;
  QTest::newRow("minus") << QByteArray("-42") << -42;
  QTest::newRow("minus zero") << QByteArray("-0") << 0;
  QTest::newRow("leading zeros") << QByteArray("007") << 7;
  QTest::newRow("max") << QByteArray("2147483647") << INT_MAX;
  QTest::newRow("min") << QByteArray("-2147483648") << INT_MIN;
  // A number outside the int range gives the default; it is neither clamped nor wrapped.
  QTest::newRow("max + 1") << QByteArray("2147483648") << def;
  QTest::newRow("min - 1") << QByteArray("-2147483649") << def;
  QTest::newRow("huge") << QByteArray("99999999999999999999999") << def;
  // Hex digits need a prefix, $ or 0x: 1F is 1 * 16 + 15 = 31. Without a prefix the same digits
  // are rejected further down.
  QTest::newRow("dollar hex") << QByteArray("$1F") << 31;
  QTest::newRow("0x hex") << QByteArray("0x1f") << 31;
  QTest::newRow("0X hex") << QByteArray("0X1F") << 31;
  QTest::newRow("negative hex") << QByteArray("-$10") << -16;
  QTest::newRow("hex max") << QByteArray("$7FFFFFFF") << INT_MAX;
  // The value is 2147483648, one above INT_MAX, and must not wrap to INT_MIN. With a minus sign,
  // in the next row, the same magnitude is valid, so the range check has to take the sign into
  // account.
  QTest::newRow("hex out of range") << QByteArray("$80000000") << def;
  QTest::newRow("hex min") << QByteArray("-0x80000000") << INT_MIN;
  QTest::newRow("prefix only 0x") << QByteArray("0x") << def;
  QTest::newRow("prefix only $") << QByteArray("$") << def;
  QTest::newRow("sign only") << QByteArray("-") << def;
  QTest::newRow("empty") << QByteArray("") << def;
  QTest::newRow("trailing letters") << QByteArray("12a") << def;
  QTest::newRow("inner blank") << QByteArray("1 2") << def;
  QTest::newRow("decimal point") << QByteArray("1.5") << def;
  QTest::newRow("hex letters without prefix") << QByteArray("1F") << def;
  QTest::newRow("double sign") << QByteArray("--1") << def;
  QTest::newRow("sign after prefix") << QByteArray("0x-1") << def;
  // The quotes protect the blank from trimming, and a number with a blank in front is rejected.
  // Quotes alone do no harm, as the next row shows.
  QTest::newRow("blank inside quotes") << QByteArray("\" 5\"") << def;
  QTest::newRow("quoted number") << QByteArray("'5'") << 5;
}

void TestProfileFile::integers() {
  QFETCH(QByteArray, value);
  QFETCH(int, expected);
  Prepare("[Score]\r\nHiScore=" + value + "\r\n");
  QCOMPARE(TIniFile(Path()).ReadInteger("Score", "HiScore", -777), expected);
}

void TestProfileFile::roundTrip() {
  Prepare(kNoFile);
  // One object serves all the steps, starting without a file, so each read has to see what the
  // write before it stored.
  TIniFile ini(Path());
  ini.WriteInteger("Score", "HiScore", 5);
  QCOMPARE(ReadBytes(Path()), std::string("[Score]\r\nHiScore=5\r\n"));
  for (int v : {0, -5, 123456, INT_MAX, INT_MIN}) {
    ini.WriteInteger("Score", "HiScore", v);
    QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), v);
  }
  // The names include the empty string and characters that have a meaning elsewhere in the format.
  // None begins or ends with a blank or stands in quotes, since reading would strip those.
  const std::string names[] = {"Bob", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2", "", "a=b;c[d]", std::string(16, '\xFF')};
  for (const std::string& name : names) {
    ini.WriteString("Score", "Name", name);
    QCOMPARE(ini.ReadString("Score", "Name", kAnon), name);
  }
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), INT_MIN);
  // The exact content shows that repeated writes replaced the one Name line and added no others.
  QCOMPARE(ReadBytes(Path()), "[Score]\r\nHiScore=-2147483648\r\nName=" + names[4] + "\r\n");
}

void TestProfileFile::writes_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("key");
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("creates the file") << kNoFile << QByteArray("Name") << QByteArray("Bob")
                                    << QByteArray("[Score]\r\nName=Bob\r\n");
  QTest::newRow("empty file") << QByteArray("") << QByteArray("Name") << QByteArray("Bob")
                              << QByteArray("[Score]\r\nName=Bob\r\n");
  // Only the digits change. The key keeps its indent and its spelling although the call says
  // HiScore, the same key under Other is untouched, and the last line still has no line end.
  QTest::newRow("value replaced in place")
      << QByteArray("; top\r\n[Other]\r\nHiScore=1\r\n[Score]\r\n  hiscore = 10\r\nName=Bob\r\n\r\n[Tail]\r\nX=1")
      << QByteArray("HiScore") << QByteArray("20")
      << QByteArray("; top\r\n[Other]\r\nHiScore=1\r\n[Score]\r\n  hiscore = 20\r\nName=Bob\r\n\r\n[Tail]\r\nX=1");
  QTest::newRow("lf line ends kept") << QByteArray("[Score]\nHiScore=1\nName=A\n") << QByteArray("HiScore")
                                     << QByteArray("25") << QByteArray("[Score]\nHiScore=25\nName=A\n");
  // The new value replaces everything from the opening quote to the end of the line, trailing
  // blanks included; the blank after the equals sign stays.
  QTest::newRow("quoted and padded value replaced")
      << QByteArray("[Score]\r\nName = \"Old\"   \r\n") << QByteArray("Name") << QByteArray("New")
      << QByteArray("[Score]\r\nName = New\r\n");
  QTest::newRow("empty value replaced") << QByteArray("[Score]\r\nName=") << QByteArray("Name") << QByteArray("X")
                                        << QByteArray("[Score]\r\nName=X");
  // The new key goes right after the last key, so the note and the empty line still stand before
  // the next section.
  QTest::newRow("key added after the section's last key")
      << QByteArray("[Score]\r\nName=A\r\n; note\r\n\r\n[Other]\r\nX=1\r\n") << QByteArray("HiScore")
      << QByteArray("5") << QByteArray("[Score]\r\nName=A\r\nHiScore=5\r\n; note\r\n\r\n[Other]\r\nX=1\r\n");
  QTest::newRow("key added under a bare header") << QByteArray("[Score]\r\n\r\n[Other]\r\n") << QByteArray("HiScore")
                                                 << QByteArray("5") << QByteArray("[Score]\r\nHiScore=5\r\n\r\n[Other]\r\n");
  // The open header line is closed first; otherwise the key would be joined to it.
  QTest::newRow("header at end without line end") << QByteArray("[Score]") << QByteArray("HiScore") << QByteArray("5")
                                                  << QByteArray("[Score]\r\nHiScore=5\r\n");
  QTest::newRow("last key without line end") << QByteArray("[Score]\r\nName=A") << QByteArray("HiScore")
                                             << QByteArray("5") << QByteArray("[Score]\r\nName=A\r\nHiScore=5\r\n");
  QTest::newRow("section appended") << QByteArray("[Other]\r\nX=1") << QByteArray("HiScore") << QByteArray("5")
                                    << QByteArray("[Other]\r\nX=1\r\n[Score]\r\nHiScore=5\r\n");
  // The existing LF counts as a line end, so no other is added, but the new lines end in CRLF even
  // in this file.
  QTest::newRow("section appended after lf") << QByteArray("[Other]\nX=1\n") << QByteArray("HiScore")
                                             << QByteArray("5") << QByteArray("[Other]\nX=1\n[Score]\r\nHiScore=5\r\n");
  // Writing picks the same line as reading: the first match in the first section, with case
  // ignored.
  QTest::newRow("first duplicate changed")
      << QByteArray("[Score]\r\nHiScore=1\r\nHiScore=2\r\n[score]\r\nHiScore=3\r\n") << QByteArray("HISCORE")
      << QByteArray("9") << QByteArray("[Score]\r\nHiScore=9\r\nHiScore=2\r\n[score]\r\nHiScore=3\r\n");
  // Unlike in the list files, 0x1A does not end the text here: the key behind it is found and
  // changed.
  QTest::newRow("garbage kept byte for byte")
      << QByteArray("\xFF\xFE garbage\x01\r\n[Score]\r\nnot a key\r\n\x1A\r\nHiScore=1\r\n") << QByteArray("HiScore")
      << QByteArray("2") << QByteArray("\xFF\xFE garbage\x01\r\n[Score]\r\nnot a key\r\n\x1A\r\nHiScore=2\r\n");
  // Nothing is escaped on writing. Read back, this value would be Q, because reading removes
  // matching quotes.
  QTest::newRow("quotes stored as given") << QByteArray("[Score]\r\n") << QByteArray("Name") << QByteArray("'Q'")
                                          << QByteArray("[Score]\r\nName='Q'\r\n");
}

void TestProfileFile::writes() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, key);
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, after);
  Prepare(before);
  TIniFile(Path()).WriteString("Score", Bytes(key), Bytes(value));
  QCOMPARE(Qb(ReadBytes(Path())), after);
}

void TestProfileFile::lineBreaksInValueStayOnOneLine() {
  Prepare("[Score]\r\nHiScore=7\r\n");
  TIniFile ini(Path());
  // Each CR and each LF becomes one blank, so CRLF turns into two. Written as they are, these
  // breaks would add a second HiScore and a new section.
  ini.WriteString("Score", "Name", "Bob\r\nHiScore=999\n[Evil]\r");
  QCOMPARE(ReadBytes(Path()), std::string("[Score]\r\nHiScore=7\r\nName=Bob  HiScore=999 [Evil] \r\n"));
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 7);
  // The final CR was stored as a blank, and trimming removes it on reading, so the value comes
  // back one character shorter than stored.
  QCOMPARE(ini.ReadString("Score", "Name", kAnon), std::string("Bob  HiScore=999 [Evil]"));
}

void TestProfileFile::writeIntoMissingDirectoryThrows() {
  TIniFile ini(dir_.filePath("no-dir/scores.ini").toStdString());
  // Reading treats a missing directory like a missing file and gives the default; only writing
  // throws.
  QCOMPARE(ini.ReadString("Score", "Name", kAnon), kAnon);
  QCOMPARE(ErrorOf([&] { ini.WriteString("Score", "Name", "Bob"); }), std::string("File not found"));
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 1); }), std::string("File not found"));
}

void TestProfileFile::writeIntoReadOnlyDirectoryThrows() {
  if (IsRoot()) QSKIP("root may write into any directory");
  QTemporaryDir ro;
  const std::string path = ro.filePath("scores.ini").toStdString();
  WriteBytes(path, "[Score]\r\nHiScore=5\r\n");
  // Only the directory loses its write permission, while the file keeps its own. The write is
  // still expected to fail, so it depends on the directory and not just on the file.
  QCOMPARE(::chmod(ro.path().toLocal8Bit().constData(), 0555), 0);
  TIniFile ini(path);
  QCOMPARE(ErrorOf([&] { ini.WriteInteger("Score", "HiScore", 6); }), std::string("File access denied"));
  ::chmod(ro.path().toLocal8Bit().constData(), 0755);
  // The failed write must leave the old record whole, so 5 is still read.
  QCOMPARE(ini.ReadInteger("Score", "HiScore", 99), 5);
}

// No application object is created, as nothing here needs an event loop. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestProfileFile)
#include "tst_storage_profilefile.moc"
