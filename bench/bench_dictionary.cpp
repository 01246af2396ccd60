// The dictionary window on a dictionary of $KALMOR_BENCH_WORDS words
// (1,000,000 unless set): how long it takes to load (at start-up) and to open
// (shown and painted, as "Словарь" does), and how long deleting one word
// takes (the whole file rewritten) beside a raw write of the same bytes.
#include "bench/WordGen.h"
#include "dictionary/Unit2.h"
#include "platform/desktop/Application.h"
#include "tests/support/ScriptedBoxes.h"
#include "storage/GameFiles.h"
#include "ui_Unit2.h"

#include <QDir>
#include <QAbstractItemView>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string FileBytes(const std::vector<std::string>& words) {
  std::string bytes;
  for (const std::string& w : words) bytes += w + "\r\n";
  return bytes;
}

// Writes the bytes to a new file and flushes them to disk, as the rewrite does.
void RawWrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::perror("raw write");
    std::exit(1);
  }
  ::close(fd);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::TApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const std::vector<std::string> words = bench::RandomWords(bench::WordCount());
  const std::string bytes = FileBytes(words);
  std::ofstream(dir.filePath(storage::kWordsFile).toStdString(), std::ios::binary) << bytes;

  platform::ScriptedBoxes boxes;
  std::vector<double> open, loaded, rewrite, raw;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    TEditForm form;
    loaded.push_back(Ms(t0));
    t0 = std::chrono::steady_clock::now();
    form.show();
    QCoreApplication::processEvents();
    form.ui()->Editor->viewport()->repaint();
    open.push_back(Ms(t0));

    form.ui()->Editor->setCurrentIndex(form.ui()->Editor->model()->index(static_cast<int>(words.size() / 2), 0));
    boxes.SetNextAnswer(true);
    t0 = std::chrono::steady_clock::now();
    form.RemoveSelectedWord();
    rewrite.push_back(Ms(t0));

    t0 = std::chrono::steady_clock::now();
    RawWrite(dir.filePath("raw.txt").toStdString(), bytes);
    raw.push_back(Ms(t0));
    std::ofstream(dir.filePath(storage::kWordsFile).toStdString(), std::ios::binary | std::ios::trunc) << bytes;
  }
  const double o = Median(open), r = Median(rewrite), w = Median(raw);
  std::printf("dictionary of %zu words (%.1f MB)\n", words.size(), bytes.size() / 1e6);
  std::printf("load the dictionary window (at start-up): %.1f ms; open it (shown and painted): %.1f ms (aim: under 300 ms)\n",
              Median(loaded), o);
  std::printf("delete one word (rewrite): %.1f ms; raw write of the same bytes: %.1f ms; ratio %.2f (aim: at most 2)\n", r, w,
              r / w);
  return 0;
}
