// The dictionary window on a dictionary of $KALMOR_BENCH_WORDS words
// (1,000,000 unless set), opened while a screen reader listens: accessibility
// is on, with an update handler that takes every event, and once the
// window is shown the tree is walked as a screen reader walks a new dialog
// for its text: every object's role, state and name, into every child that is
// showing, except into the containers that present their items on demand
// (tables, trees, list boxes), which a reader asks only for what it shows.
#include "bench/WordGen.h"
#include "dictionary/Unit2.h"
#include "platform/desktop/Application.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/ScriptedBoxes.h"
#include "storage/GameFiles.h"
#include "ui_Unit2.h"

#include <QAccessible>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Visits what a reader asks of a dialog it presents; returns the number of
// objects asked.
size_t Walk(QAccessibleInterface* object) {
  size_t asked = 0;
  const int n = object->childCount();
  for (int i = 0; i < n; ++i) {
    QAccessibleInterface* child = object->child(i);
    if (!child) continue;
    ++asked;
    const QAccessible::Role role = child->role();
    const QAccessible::State state = child->state();
    (void)child->text(QAccessible::Name);
    if (role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::ComboBox) continue;
    if (state.invisible) continue;
    asked += Walk(child);
  }
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::TApplication app(argc, argv);
  platform::AccessibleEvents events;
  if (!platform::AccessibleEvents::Active()) {
    std::fprintf(stderr, "accessibility cannot be turned on on this platform\n");
    return 1;
  }
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const std::vector<std::string> words = bench::RandomWords(bench::WordCount());
  {
    std::ofstream file(dir.filePath(storage::kWordsFile).toStdString(), std::ios::binary);
    for (const std::string& w : words) file << w << "\r\n";
  }

  platform::ScriptedBoxes boxes;
  std::vector<double> open;
  size_t asked = 0;
  for (int round = 0; round < 5; ++round) {
    TEditForm form;
    events.Clear();
    const auto t0 = std::chrono::steady_clock::now();
    form.show();
    QCoreApplication::processEvents();
    form.ui()->Editor->viewport()->repaint();
    asked = Walk(QAccessible::queryAccessibleInterface(&form));
    open.push_back(Ms(t0));
  }
  std::printf("dictionary of %zu words, accessibility active\n", words.size());
  std::printf("open the dictionary window and walk it as a screen reader does: %.1f ms, %zu objects asked, "
              "%zu events (aim: under 500 ms)\n",
              Median(open), asked, events.events.size());
  return 0;
}
