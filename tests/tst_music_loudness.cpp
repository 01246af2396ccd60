// The loudness of the four pieces as the game plays them: rendered offline
// through the player (the game's SoundFont and gain, no audio driver) and
// measured K-weighted. The pieces follow each other in a loop, so none may
// stand out of the others, and none may jump within itself. Each piece's
// melody and bass are also rendered alone, to hear the one over the other.
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "music/Music.h"
#include "platform/sound/FluidMidiPlayer.h"
#include "tst_loudness.h"
#include "tst_pieces.h"

using namespace musictest;

namespace {

struct Level {
  double integrated = 0;        // LUFS
  double seconds = 0;           // until the player stopped
  std::vector<double> windows;  // LUFS of each 5 s
  std::vector<double> tenths;   // LUFS of the 10 s from each tenth of a second on, while 10 s remain
  double opening = 0;           // LUFS of the first 10 s
  std::vector<std::pair<QString, double>> sections;  // each marked section's name and LUFS, in order
  double Loudest() const { return *std::max_element(windows.begin(), windows.end()); }
};

// Renders the file at `path` to its end through the player without an audio
// driver, in steps of 0.1 s.
Level Measure(const QString& path) {
  platform::FluidPlayerOptions options;
  options.Drivers.clear();
  platform::FluidMidiPlayer player(options);
  player.ReadFile = music::ReadPiece;
  player.FileName = path.toStdString();
  player.Open();
  player.Play();
  LoudnessMeter meter(player.SampleRate());
  const int step = static_cast<int>(player.SampleRate() / 10);
  Level level;
  for (; player.Mode() != platform::TMPModes::mpStopped; level.seconds += 0.1) {
    if (level.seconds > 200) qFatal("%s did not end within 200 s", qPrintable(path));
    meter.Add(player.Render(step));
  }
  level.integrated = meter.Integrated();
  level.windows = meter.Windows(5);
  level.opening = meter.Between(0, 10);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot open %s", qPrintable(path));
  const Smf smf = ReadSmf(file.readAll());
  std::vector<std::pair<double, QString>> marks;
  for (const SmfText& m : smf.metas)
    if (m.type == 0x06) marks.emplace_back(smf.SecondsAt(m.tick), QString::fromUtf8(m.data));
  for (std::size_t s = 0; s + 1 < marks.size(); ++s)
    level.sections.emplace_back(marks[s].second, meter.Between(marks[s].first, marks[s + 1].first));
  for (double at = 0; at + 10 <= level.seconds; at += 0.1) level.tenths.push_back(meter.Between(at, at + 10));
  return level;
}

QString Contour(const std::vector<double>& levels) {
  QString contour;
  for (double w : levels) contour += QString(" %1").arg(w, 0, 'f', 0);
  return contour;
}

}  // namespace

class TestMusicLoudness : public QObject {
  Q_OBJECT

  std::map<int, Level> levels_, melodies_, basses_;

 private slots:
  void initTestCase() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int n = 1; n <= 4; ++n) {
      levels_[n] = Measure(PiecePath(n));
      QFile piece(PiecePath(n));
      QVERIFY(piece.open(QIODevice::ReadOnly));
      const QByteArray bytes = piece.readAll();
      for (auto [voice, levels] : {std::pair{"Melody", &melodies_}, std::pair{"Bass", &basses_}}) {
        QFile alone(dir.filePath(QString("%1-%2.mid").arg(n).arg(voice)));
        const QByteArray only = TracksOnly(bytes, {voice});
        QVERIFY(!only.isEmpty() && alone.open(QIODevice::WriteOnly) && alone.write(only) == only.size());
        alone.close();
        (*levels)[n] = Measure(alone.fileName());
      }
    }
  }

  // Integrated loudness within 2 dB, and the loudest passages too, so that
  // no piece sounds louder than the rest of the cycle.
  void piecesAreEquallyLoud() {
    QString figures;
    std::vector<double> integrated, loudest;
    for (const auto& [n, level] : levels_) {
      figures += QString(" music%1: %2 LUFS, loudest 5 s %3;")
                     .arg(n)
                     .arg(level.integrated, 0, 'f', 1)
                     .arg(level.Loudest(), 0, 'f', 1);
      integrated.push_back(level.integrated);
      loudest.push_back(level.Loudest());
    }
    auto spread = [](const std::vector<double>& v) {
      return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    QVERIFY2(spread(integrated) <= 2, qPrintable(figures));
    QVERIFY2(spread(loudest) <= 2, qPrintable(figures));
  }

  // After the opening bars no 5 s window is more than 10 dB louder than the
  // one before, and the opening is already within 10 dB of the loudest.
  void levelRisesWithoutJumps_data() { AddPieceRows(); }
  void levelRisesWithoutJumps() {
    QFETCH(int, number);
    const Level& level = levels_.at(number);
    const QString contour = Contour(level.windows);
    for (std::size_t w = 2; w < level.windows.size(); ++w)
      QVERIFY2(level.windows[w] - level.windows[w - 1] <= 10, qPrintable(QString("%1 s:%2").arg(w * 5).arg(contour)));
    QVERIFY2(level.Loudest() - level.opening <= 10,
             qPrintable(QString("first 10 s at %1 LUFS:%2").arg(level.opening, 0, 'f', 1).arg(contour)));
  }

  // The bass carries the tune and does not stand beside it: each rendered
  // alone, the bass is 4-6 dB below the melody.
  void bassSitsUnderTheMelody_data() { AddPieceRows(); }
  void bassSitsUnderTheMelody() {
    QFETCH(int, number);
    const double melody = melodies_.at(number).integrated, bass = basses_.at(number).integrated;
    const QString figures = QString("melody %1 LUFS, bass %2 LUFS").arg(melody, 0, 'f', 1).arg(bass, 0, 'f', 1);
    QVERIFY2(melody - bass >= 4 && melody - bass <= 6, qPrintable(figures));
  }

  // "Ei, ukhnem" is the haulers coming nearer and going away: its loudest
  // 10 s lie in the middle half of the piece, at least 10 dB above its
  // quietest 10 s (the first and last 5 s left aside).
  void ukhnemSwellsAndFades() {
    const Level& level = levels_.at(4);
    const auto& tenths = level.tenths;
    QVERIFY(tenths.size() > 600);
    const auto loudest = std::max_element(tenths.begin(), tenths.end());
    const double from = static_cast<double>(loudest - tenths.begin()) / 10;
    const auto quietest = std::min_element(tenths.begin() + 50, tenths.end() - 50);
    const QString figures = QString("loudest 10 s at %1 s: %2 LUFS, quietest at %3 s: %4 LUFS of %5 s;%6")
                                .arg(from)
                                .arg(*loudest, 0, 'f', 1)
                                .arg(static_cast<double>(quietest - tenths.begin()) / 10)
                                .arg(*quietest, 0, 'f', 1)
                                .arg(level.seconds, 0, 'f', 0)
                                .arg(Contour(level.windows));
    QVERIFY2(from >= level.seconds / 4 && from + 10 <= level.seconds * 3 / 4, qPrintable(figures));
    QVERIFY2(*loudest - *quietest >= 10, qPrintable(figures));
  }

  // ... and it does so section by section: up to its loudest section none
  // is more than half a LU quieter than the one before it, and after that
  // none is louder than the one before it.
  void ukhnemGrowsAndFadesSectionBySection() {
    const auto& sections = levels_.at(4).sections;
    QVERIFY(sections.size() >= 8);
    QString contour;
    for (const auto& [name, lufs] : sections) contour += QString(" %1 %2;").arg(name).arg(lufs, 0, 'f', 1);
    const auto loudest = std::max_element(sections.begin(), sections.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    for (auto s = sections.begin() + 1; s != sections.end(); ++s) {
      const double change = s->second - std::prev(s)->second;
      QVERIFY2(s <= loudest ? change >= -0.5 : change <= 0, qPrintable(contour));
    }
  }
};

QTEST_GUILESS_MAIN(TestMusicLoudness)
#include "tst_music_loudness.moc"
