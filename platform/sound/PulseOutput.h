#pragma once
// Sound written straight to a PulseAudio server, or to PipeWire's PulseAudio
// service, through libpulse: one stereo stream whose buffer is long enough
// to ride out a machine whose every core is busy, named after what it plays.
#include <atomic>
#include <cstddef>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform {

class PulseOutput {
 public:
  // Fills `frames` interleaved stereo frames. Runs on libpulse's thread with
  // the output's lock held.
  using RenderFn = void (*)(void* self, float* samples, int frames);

  // `server` as libpulse spells it, empty for the session's own; an open
  // gives up on a server that has not taken the stream after `connectMs`.
  PulseOutput(RenderFn render, void* self, int rate, std::string server, int connectMs);
  ~PulseOutput();
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the server and starts a stream named `mediaName`; false,
  // with nothing left open, when no server takes it in the time allowed.
  bool Open(const std::string& mediaName);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  // The server went away or dropped the stream since it was opened.
  bool Lost() const { return lost_.load(std::memory_order_relaxed); }
  // The last Open() found a server that took the connection but did not
  // answer within the time allowed: a server that hangs.
  bool Unanswered() const { return unanswered_; }
  // What the desktop's mixer shows for the stream.
  void SetMediaName(const std::string& mediaName);

  // While held, nothing renders: what the render function reads may change.
  void Lock();
  void Unlock();

 private:
  static void ContextChanged(pa_context* context, void* self);
  static void StreamChanged(pa_stream* stream, void* self);
  static void WriteRequested(pa_stream* stream, std::size_t bytes, void* self);
  // Waits, with the lock held, until `done` is true or the time is up.
  template <typename Done>
  bool WaitFor(Done done);

  RenderFn render_;
  void* renderSelf_;
  int rate_;
  std::string server_;
  int connectMs_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<bool> lost_{false};
  bool unanswered_ = false;
};

}  // namespace platform
