// The list-file reader on arbitrary bytes, and what must hold around it:
// ReadLine agrees with LoadList, RewriteList then LoadList gives the list
// back, and AppendLine adds exactly one entry at the end.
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
  for (int i : {1, 2, n, n + 1})
    if (i >= 1) FUZZ_CHECK(storage::ReadLine(path, i) == (i <= n ? list[static_cast<size_t>(i - 1)] : ""));

  // Every entry comes back, except one that starts with LF: written after a
  // CR LF, its LF reads as part of that line end.
  WordList storable;
  for (std::string_view e : list)
    if (e.empty() || e[0] != '\n') storable.Append(e);
  storage::RewriteList(copy, storable);
  WordList back;
  storage::LoadList(copy, back);
  FUZZ_CHECK(back == storable);

  storage::AppendLine(path, "NEW");
  WordList after;
  storage::LoadList(path, after);
  list.Append("NEW");
  FUZZ_CHECK(after == list);
  return 0;
}
