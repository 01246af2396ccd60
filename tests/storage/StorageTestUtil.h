#pragma once
// Small helpers of the storage tests: raw file bytes in and out (plain stdio,
// never the code under test) and the text of the error an operation throws.
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QtTest>
#include <cstdio>
#include <string>
#include <vector>

#include "WordListPrint.h"
#include "core/Errors.h"
#include "storage/FileStamp.h"
#include "storage/ListFile.h"
#include "storage/WordList.h"

namespace storagetest {

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  QVERIFY2(f, path.c_str());
  if (!bytes.empty()) QCOMPARE(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  QCOMPARE(std::fclose(f), 0);
}

inline std::string ReadBytes(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline std::string Bytes(const QByteArray& a) { return std::string(a.constData(), static_cast<size_t>(a.size())); }
inline QByteArray Qb(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

inline QList<QByteArray> ToQ(const storage::WordList& v) {
  QList<QByteArray> out;
  for (std::string_view s : v) out.append(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
  return out;
}

// The text of the EInOutError that f throws; "" when it throws none.
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const core::EInOutError& e) {
    return e.what();
  }
  return "";
}

// Rewrites the list file with list over whatever it holds now, as the
// dictionary window does over a file it has loaded: with the file's current
// stamp (that of no file when there is none). The errors come through.
inline void Rewrite(const std::string& path, const storage::WordList& list) {
  storage::FileStamp stamp;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) stamp = storage::FileStamp::Of(st);
  if (!storage::RewriteList(path, list, stamp)) QFAIL("the file changed under the rewrite");
}

// Every name in a directory, hidden ones too, sorted.
inline QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline bool IsRoot() { return ::geteuid() == 0; }

}  // namespace storagetest
