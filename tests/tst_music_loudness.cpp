// The loudness of the four pieces as the game plays them: rendered offline
// through the player (the game's SoundFont and gain, no audio driver) and
// measured K-weighted. The pieces follow each other in a loop, so none may
// stand out of the others, and none may jump within itself.
#include <QtTest>

#include <algorithm>

#include "platform/FluidMidiPlayer.h"
#include "tst_loudness.h"
#include "tst_pieces.h"

using namespace musictest;

namespace {

struct Level {
  double integrated = 0;        // LUFS
  std::vector<double> windows;  // LUFS of each 5 s
  double opening = 0;           // LUFS of the first 10 s
  double Loudest() const { return *std::max_element(windows.begin(), windows.end()); }
};

}  // namespace

class TestMusicLoudness : public QObject {
  Q_OBJECT

  std::map<int, Level> levels_;

 private slots:
  void initTestCase() {
    for (int n = 1; n <= 4; ++n) {
      platform::FluidPlayerOptions options;
      options.Drivers.clear();
      platform::FluidMidiPlayer player(options);
      player.FileName = PiecePath(n).toStdString();
      player.Open();
      player.Play();
      LoudnessMeter meter(player.SampleRate());
      const int step = static_cast<int>(player.SampleRate() / 10);
      for (int blocks = 0; player.Mode() != platform::TMPModes::mpStopped; ++blocks) {
        QVERIFY2(blocks < 2000, "the piece did not end within 200 s");
        meter.Add(player.Render(step));
      }
      levels_[n] = {meter.Integrated(), meter.Windows(5), meter.Between(0, 10)};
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
    QString contour;
    for (double w : level.windows) contour += QString(" %1").arg(w, 0, 'f', 0);
    for (std::size_t w = 2; w < level.windows.size(); ++w)
      QVERIFY2(level.windows[w] - level.windows[w - 1] <= 10, qPrintable(QString("%1 s:%2").arg(w * 5).arg(contour)));
    QVERIFY2(level.Loudest() - level.opening <= 10,
             qPrintable(QString("first 10 s at %1 LUFS:%2").arg(level.opening, 0, 'f', 1).arg(contour)));
  }
};

QTEST_GUILESS_MAIN(TestMusicLoudness)
#include "tst_music_loudness.moc"
