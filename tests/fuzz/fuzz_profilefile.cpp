// The record store on an arbitrary file and a few arbitrary operations.
// What must hold: a value written reads back as the reader sees it (line
// breaks made blanks, blanks trimmed, one pair of quotes removed), an integer
// written reads back unchanged, and every other key keeps its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "storage/ProfileFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// What reading gives for a value as written.
std::string AsRead(std::string v) {
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  v = Trim(v);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Names that a line of the file can hold: no line breaks, no outer blanks,
// no "]" in a section name, no "=" in a key, and no key that reads as a
// section header.
bool PlainName(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos && Trim(s) == s;
}
bool PlainSection(const std::string& s) { return PlainName(s) && s.find(']') == std::string::npos; }
bool PlainKey(const std::string& s) { return PlainName(s) && s.find('=') == std::string::npos && (s.empty() || s[0] != '['); }

std::string Name(FuzzedDataProvider& in, std::vector<std::string> common) {
  size_t pick = in.ConsumeIntegralInRange<size_t>(0, common.size());
  return pick < common.size() ? common[pick] : in.ConsumeRandomLengthString(12);
}

struct Probe {
  std::string section, key;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = fuzzsupport::ScratchDir() + "/scores.ini";
  const std::string content = in.ConsumeRandomLengthString(16384);
  fuzzsupport::WriteFile(path, content.data(), content.size());
  storage::TIniFile ini(path);

  std::vector<Probe> probes = {{"Score", "HiScore"}, {"Score", "Name"}, {"Other", "X"}, {"score", "x"}};
  const int ops = in.ConsumeIntegralInRange(1, 8);
  for (int op = 0; op < ops && in.remaining_bytes() > 0; ++op) {
    const int kind = in.ConsumeIntegralInRange(0, 3);
    const std::string section = Name(in, {"Score", "score", "SCORE", "Other", ""});
    const std::string key = Name(in, {"HiScore", "Name", "hiscore", "X", ""});
    probes.push_back({section, key});
    if (kind == 0) {
      (void)ini.ReadString(section, key, "default");
      continue;
    }
    if (kind == 1) {
      (void)ini.ReadInteger(section, key, 99);
      continue;
    }

    std::vector<std::string> before;
    for (const Probe& p : probes) before.push_back(ini.ReadString(p.section, p.key, "\x01none"));
    const bool plain = PlainSection(section) && PlainKey(key);
    if (kind == 2) {
      const std::string value = in.ConsumeRandomLengthString(64);
      ini.WriteString(section, key, value);
      if (plain) FUZZ_CHECK(ini.ReadString(section, key, "\x01none") == AsRead(value));
    } else {
      const int value = in.ConsumeIntegral<int>();
      ini.WriteInteger(section, key, value);
      if (plain) FUZZ_CHECK(ini.ReadInteger(section, key, value == 0 ? 1 : 0) == value);
    }
    if (!plain) continue;
    for (size_t i = 0; i < probes.size(); ++i) {
      const Probe& p = probes[i];
      if (SameName(p.section, section) && SameName(p.key, key)) continue;
      FUZZ_CHECK(ini.ReadString(p.section, p.key, "\x01none") == before[i]);
    }
  }
  return 0;
}
