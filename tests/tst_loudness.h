#pragma once
// Loudness of rendered sound as a listener hears it: K-weighted (a high
// shelf for the ear's presence region, a high-pass below 40 Hz), in LUFS.
// The integrated figure gates out silence and quiet passages the way a
// loudness meter does, so a piece's rests do not make it count as quieter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace musictest {

inline double Lufs(double meanPower) { return -0.691 + 10 * std::log10(std::max(meanPower, 1e-20)); }

class LoudnessMeter {
 public:
  explicit LoudnessMeter(double rate) : blockFrames_(static_cast<std::size_t>(rate / 10)) {
    const double pi = 3.14159265358979323846;
    Biquad stages[2];
    {  // high shelf, +4 dB above ~1.7 kHz
      const double gain = 3.999843853973347, q = 0.7071752369554196, fc = 1681.974450955533;
      const double a = std::pow(10.0, gain / 40), w = 2 * pi * fc / rate, c = std::cos(w);
      const double s = 2 * std::sqrt(a) * std::sin(w) / (2 * q), a0 = (a + 1) - (a - 1) * c + s;
      stages[0] = {a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                   a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
                   ((a + 1) - (a - 1) * c - s) / a0};
    }
    {  // high-pass at ~38 Hz
      const double q = 0.5003270373238773, fc = 38.13547087602444;
      const double w = 2 * pi * fc / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
      stages[1] = {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    for (int ch = 0; ch < 2; ++ch)
      for (int s = 0; s < 2; ++s) filters_[ch][s] = stages[s];
  }

  // Interleaved stereo 16-bit frames, in the order they are played.
  void Add(const std::vector<std::int16_t>& stereo) {
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
      double power = 0;
      for (int ch = 0; ch < 2; ++ch) {
        double x = stereo[i + ch] / 32768.0;
        for (auto& stage : filters_[ch]) x = stage.Step(x);
        power += x * x;
      }
      sum_ += power;
      if (++frames_ == blockFrames_) blocks_.push_back(sum_ / frames_), sum_ = 0, frames_ = 0;
    }
  }

  // Integrated loudness: 400 ms blocks every 100 ms; blocks below -70 LUFS,
  // then those more than 10 LU below the mean of the rest, are left out.
  double Integrated() const {
    std::vector<double> gating;
    for (std::size_t at = 0; at + 4 <= blocks_.size(); ++at) gating.push_back(Mean(at, at + 4));
    auto gatedMean = [&gating](double threshold) {
      double sum = 0;
      int count = 0;
      for (double b : gating)
        if (Lufs(b) > threshold) sum += b, ++count;
      return count ? sum / count : 0.0;
    };
    return Lufs(gatedMean(Lufs(gatedMean(-70)) - 10));
  }

  // Loudness of the stretch from `from` to `to` seconds.
  double Between(double from, double to) const {
    return Lufs(Mean(static_cast<std::size_t>(from * 10), static_cast<std::size_t>(to * 10)));
  }

  // Loudness of consecutive windows of `seconds` each (the last may be shorter).
  std::vector<double> Windows(double seconds) const {
    std::vector<double> levels;
    for (double at = 0; at * 10 < blocks_.size(); at += seconds) levels.push_back(Between(at, at + seconds));
    return levels;
  }

 private:
  struct Biquad {  // direct form I, a0 = 1
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Step(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    }
  };

  double Mean(std::size_t from, std::size_t to) const {
    to = std::min(to, blocks_.size());
    return from < to ? std::accumulate(blocks_.begin() + from, blocks_.begin() + to, 0.0) / (to - from) : 0.0;
  }

  Biquad filters_[2][2];  // per channel: shelf, high-pass
  std::size_t blockFrames_;
  std::vector<double> blocks_;  // mean K-weighted power of each 100 ms
  double sum_ = 0;
  std::size_t frames_ = 0;
};

}  // namespace musictest
