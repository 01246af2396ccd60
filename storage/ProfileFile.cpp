#include "storage/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/Errors.h"
#include "storage/FileSystem.h"
#include "storage/Io.h"
#include "storage/ReplacementFile.h"

namespace storage {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names match without regard to ASCII case; other bytes (Cyrillic letters
// among them) must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// One line of the file; offsets into the whole text.
struct Line {
  size_t begin;
  size_t contentEnd;  // before the line end
  size_t end;         // after the line end (CR LF, LF or a lone CR)
};

// Calls f(Line) for every line until f returns false.
template <class F>
void ForEachLine(std::string_view text, F f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t stop = text.find_first_of("\r\n", pos);
    Line line{pos, stop, stop};
    if (stop == std::string_view::npos) {
      line.contentEnd = line.end = text.size();
    } else {
      line.end = stop + 1;
      if (text[stop] == '\r' && line.end < text.size() && text[line.end] == '\n') ++line.end;
    }
    if (!f(line)) return;
    pos = line.end;
  }
}

struct Entry {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view name;
  size_t valueAt = 0;  // offset of the value within the line's content
  std::string_view value;
};

Entry Classify(std::string_view content) {
  Entry e;
  std::string_view s = TrimLeft(content);
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close != std::string_view::npos) {
      e.kind = Entry::Section;
      e.name = Trim(s.substr(1, close - 1));
      return e;
    }
  }
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return e;
  e.kind = Entry::Key;
  e.name = TrimRight(s.substr(0, eq));
  std::string_view rest = TrimLeft(s.substr(eq + 1));
  e.valueAt = static_cast<size_t>(rest.data() - content.data());
  e.value = TrimRight(rest);
  return e;
}

// Where a key stands in the text, or where it would go.
struct Lookup {
  bool sectionFound = false;
  bool keyFound = false;
  Line keyLine{};
  size_t valueAt = 0;      // absolute offset of the key's value
  std::string_view value;  // trimmed, quotes still on
  size_t insertAt = 0;     // after the section's last key, or its header
  bool insertNeedsLineEnd = false;
};

// The first section of that name counts and, within it, the first key of
// that name; later duplicates are kept but never read or changed.
Lookup Find(std::string_view text, std::string_view section, std::string_view key) {
  Lookup r;
  ForEachLine(text, [&](const Line& line) {
    Entry e = Classify(text.substr(line.begin, line.contentEnd - line.begin));
    if (!r.sectionFound) {
      if (e.kind == Entry::Section && SameName(e.name, section)) {
        r.sectionFound = true;
        r.insertAt = line.end;
        r.insertNeedsLineEnd = line.end == line.contentEnd;
      }
      return true;
    }
    if (e.kind == Entry::Section) return false;
    if (e.kind != Entry::Key) return true;
    if (SameName(e.name, key)) {
      r.keyFound = true;
      r.keyLine = line;
      r.valueAt = line.begin + e.valueAt;
      r.value = e.value;
      return false;
    }
    r.insertAt = line.end;
    r.insertNeedsLineEnd = line.end == line.contentEnd;
    return true;
  });
  return r;
}

// The whole content of a regular file open at fd, from its start. A file
// whose size promises far more than it holds is refused before anything is
// allocated for it, and the text grows from what is read, not from the size
// the file claims.
std::string ReadAll(int fd, off_t sizeHint) {
  io::RefuseOversized(fd, sizeHint);
  // One read for a file of the usual few lines, and one more that sees its end.
  constexpr size_t kFirstChunk = size_t{1} << 16;
  size_t chunk = std::min(static_cast<size_t>(std::max<off_t>(sizeHint, 0)) + 1, kFirstChunk);
  std::string text;
  for (;;) {
    size_t have = text.size();
    text.resize(have + chunk);
    size_t got = io::PreadFully(fd, text.data() + have, chunk, static_cast<off_t>(have));
    text.resize(have + got);
    if (got < chunk) break;
    chunk = std::max<size_t>(have + got, 4096);
  }
  return text;
}

std::string ReadWhole(const std::string& path) {
  struct stat st;
  io::Fd fd(io::OpenRegular(path, O_RDONLY, st));
  std::string text = ReadAll(fd.get(), st.st_size);
  fd.Close();
  return text;
}

// The value of a key in the text, quotes taken off, or nothing.
std::optional<std::string> ValueIn(std::string_view text, const std::string& section, const std::string& key) {
  Lookup l = Find(text, section, key);
  if (!l.keyFound) return std::nullopt;
  std::string_view v = l.value;
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The stored value of a key, or nothing when the file cannot be read or has
// no such key: the profile functions give the default for both.
std::optional<std::string> StoredValue(const std::string& path, const std::string& section, const std::string& key) {
  std::string text;
  try {
    text = ReadWhole(path);
  } catch (const core::EInOutError&) {
    return std::nullopt;
  }
  return ValueIn(text, section, key);
}

// CR or LF inside a name or value would start a new line in the file.
std::string OneLine(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

// Optional sign, then decimal digits, or hex digits after "$" or "0x"; the
// whole string, within the range of a 32-bit signed integer.
std::optional<int> ParseInteger(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
}

// The text with key = value in section: an existing value replaced (the
// key's spelling, the blanks around "=" and the line end stay), or a new key
// at the end of the section, or a new section at the end of the text.
std::string WithValue(std::string_view all, const std::string& sec, const std::string& k, const std::string& v) {
  Lookup l = Find(all, sec, k);
  std::string out;
  out.reserve(all.size() + sec.size() + k.size() + v.size() + 16);
  if (l.keyFound) {
    out += all.substr(0, l.valueAt);
    out += v;
    out += all.substr(l.keyLine.contentEnd);
  } else if (l.sectionFound) {
    out += all.substr(0, l.insertAt);
    if (l.insertNeedsLineEnd) out += "\r\n";
    out += k + "=" + v + "\r\n";
    out += all.substr(l.insertAt);
  } else {
    out += all;
    if (!all.empty() && all.back() != '\n' && all.back() != '\r') out += "\r\n";
    out += "[" + sec + "]\r\n" + k + "=" + v + "\r\n";
  }
  return out;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::optional<std::string> v = StoredValue(fileName_, section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::optional<std::string> v = StoredValue(fileName_, section, key);
  if (!v) return def;
  std::optional<int> n = ParseInteger(*v);
  return n ? *n : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  WriteStrings(section, {{key, value}});
}

void TIniFile::WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values) {
  // The file is read under the lock that the replacement holds, so that
  // another careful writer's change made meanwhile is not lost.
  ReplacementFile file(fileName_);
  std::string text;
  if (file.TargetFd() >= 0) text = ReadAll(file.TargetFd(), file.TargetStamp().size);
  const std::string sec = OneLine(section);
  for (const auto& [key, value] : values) text = WithValue(text, sec, OneLine(key), OneLine(value));
  file.Append(text);
  file.Commit();
}

bool TIniFile::WriteIfGreater(const std::string& section, const std::string& key, int value, int def,
                              const std::vector<std::pair<std::string, std::string>>& more) {
  ReplacementFile file(fileName_);
  std::string text;
  if (file.TargetFd() >= 0) text = ReadAll(file.TargetFd(), file.TargetStamp().size);
  std::optional<int> stored;
  if (std::optional<std::string> v = ValueIn(text, section, key)) stored = ParseInteger(*v);
  if (value <= stored.value_or(def)) return false;
  const std::string sec = OneLine(section);
  text = WithValue(text, sec, OneLine(key), std::to_string(value));
  for (const auto& [k, v] : more) text = WithValue(text, sec, OneLine(k), OneLine(v));
  file.Append(text);
  file.Commit();
  return true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace storage
