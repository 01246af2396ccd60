#pragma once
// Sound written straight to a PulseAudio server, or to PipeWire's PulseAudio
// service, through libpulse: one stereo stream whose buffer is long enough
// to ride out a machine whose every core is busy, named after what it plays.
//
// Nothing here waits for the server: Open() only starts the connection,
// which goes on on libpulse's own thread, and State() says how far it has
// got. A server that takes the connection and then hangs costs the caller
// nothing.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace platform {

class PulseOutput {
 public:
  // Fills `frames` interleaved stereo frames. Runs on libpulse's thread with
  // the output's lock held.
  using RenderFn = void (*)(void* self, float* samples, int frames);

  enum class State {
    Closed,      // nothing open
    Connecting,  // the server or the stream has not answered yet
    Ready,       // the stream plays
    Failed,      // the server took the connection, then dropped it or refused the stream
    Unanswered,  // a server took the connection but did not answer in the time allowed
  };

  // `server` as libpulse spells it, empty for the session's own; an open
  // gives up on a server that has not taken the stream after `connectMs`.
  PulseOutput(RenderFn render, void* self, int rate, std::string server, int connectMs);
  ~PulseOutput();
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Starts connecting to the server and, once it answers, a stream named
  // `mediaName`; returns at once. False, with nothing left open (Closed),
  // when no server can be reached at all (no socket listens).
  bool Open(const std::string& mediaName);
  void Close();
  State GetState() const { return state_.load(std::memory_order_acquire); }
  bool IsOpen() const { return GetState() == State::Ready; }
  bool Connecting() const { return GetState() == State::Connecting; }
  // The server went away or dropped the stream after it had played.
  bool Lost() const { return lost_.load(std::memory_order_relaxed); }
  // The last Open() found a server that took the connection but did not
  // answer within the time allowed: a server that hangs.
  bool Unanswered() const { return GetState() == State::Unanswered; }
  // The server the last Open() reached for, as libpulse names it.
  std::string Server() const;
  // What the desktop's mixer shows for the stream.
  void SetMediaName(const std::string& mediaName);

  // While held, nothing renders: what the render function reads may change.
  void Lock();
  void Unlock();

 private:
  static void ContextChanged(pa_context* context, void* self);
  static void StreamChanged(pa_stream* stream, void* self);
  static void WriteRequested(pa_stream* stream, std::size_t bytes, void* self);
  static void DeadlinePassed(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
  // On libpulse's thread: the server has taken the client; the stream follows.
  void StartStream();
  // On libpulse's thread: the open has come to an end, for good or ill.
  void Settle(State state);

  RenderFn render_;
  void* renderSelf_;
  int rate_;
  std::string server_;
  int connectMs_;
  std::string mediaName_;  // the name the stream that is being opened gets
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  std::atomic<State> state_{State::Closed};
  std::atomic<bool> lost_{false};
  mutable std::mutex serverMutex_;
  std::string reached_;  // the server the open reached for
};

}  // namespace platform
