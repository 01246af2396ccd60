// The list-file reader on arbitrary bytes, and what must hold around it:
// RewriteList then LoadList gives the list back, and AppendLine adds exactly
// one entry at the end and keeps every byte from a first 0x1A that stands
// before the last 128 bytes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "storage/ListFile.h"

using storage::WordList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzsupport::ScratchDir();
  const std::string path = dir + "/list.txt";
  const std::string copy = dir + "/rewritten.txt";
  fuzzsupport::WriteFile(path, data, size);

  WordList list;
  const int n = storage::LoadList(path, list);
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == list.size());
  for (std::string_view e : list) {
    FUZZ_CHECK(e.find('\r') == std::string_view::npos);
    FUZZ_CHECK(e.find('\x1A') == std::string_view::npos);
  }

  // Every entry comes back, except one that starts with LF: written after a
  // CR LF, its LF reads as part of that line end.
  WordList storable;
  for (std::string_view e : list)
    if (e.empty() || e[0] != '\n') storable.Append(e);
  ::unlink(copy.c_str());
  storage::FileStamp none;  // the stamp of no file
  FUZZ_CHECK(storage::RewriteList(copy, storable, none));
  WordList back;
  storage::LoadList(copy, back);
  FUZZ_CHECK(back == storable);

  // Loads that compare the file with words already in memory give what a
  // plain read gives: beside a held load of the same file, and with a list
  // named as likely to hold the file's entries, right or wrong.
  WordList again;
  storage::LoadList(path, again);
  FUZZ_CHECK(again == list);
  for (const WordList* likely : {&list, &storable}) {
    WordList guided;
    storage::LoadList(copy, guided, nullptr, likely);
    FUZZ_CHECK(guided == storable);
  }

  storage::AppendLine(path, "NEW");
  WordList after;
  storage::LoadList(path, after);
  list.Append("NEW");
  FUZZ_CHECK(after == list);

  // The data before the first 0x1A stays in front; behind an early one the
  // new line goes in before it and everything from it on is kept.
  const std::string before(reinterpret_cast<const char*>(data), size);
  const std::string now = fuzzsupport::ReadFile(path);
  const size_t eof = before.find('\x1A');
  const size_t head = eof == std::string::npos ? size : eof;
  FUZZ_CHECK(now.compare(0, head, before, 0, head) == 0);
  if (eof != std::string::npos && size - eof > 128) {
    const std::string kept = before.substr(eof);
    FUZZ_CHECK(now.size() >= kept.size() && now.compare(now.size() - kept.size(), kept.size(), kept) == 0);
    FUZZ_CHECK(now.size() - kept.size() - head <= 7);  // CR LF, NEW, CR LF
  } else {
    FUZZ_CHECK(now.find('\x1A') == std::string::npos);
  }
  return 0;
}
