/*
 * Plays rendered sound through libpulse, driven by callbacks on its threaded main loop. Open()
 * sets up the loop, the context and a deadline timer, then starts the thread; ContextChanged()
 * makes the stream once the context is ready, StreamChanged() settles the state, and
 * WriteRequested() pulls samples from the render function. Once the thread runs, the loop's lock
 * guards the stream, the context, the timer and mediaName_, while state_ and lost_ are atomics
 * read without it. Close() must not run on libpulse's thread, because it waits for that thread to
 * end.
 */
#include "platform/sound/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <utility>

namespace platform {
namespace {

// The stream's buffer: 200 ms of sound ahead of what the server plays, so a
// render thread that waits its turn for a tenth of a second behind busy
// processes is never heard. Background music has no use for less latency.
constexpr pa_usec_t kBufferUsec = 200 * 1000;
// The server asks for more once this much of the buffer has played: a render
// every 40 ms keeps the thread's wake-ups few and the buffer nearly full.
constexpr pa_usec_t kRequestUsec = 40 * 1000;
constexpr const char* kIconName = "io.github.kalmor.Kalmor";

}  // namespace

PulseOutput::PulseOutput(RenderFn render, void* self, int rate, std::string server, int connectMs)
    : render_(render), renderSelf_(self), rate_(rate), server_(std::move(server)), connectMs_(connectMs) {}

PulseOutput::~PulseOutput() { Close(); }

bool PulseOutput::Open(const std::string& mediaName) {
  // Ends the thread of an earlier open, so the fields below can be set without the loop's lock.
  Close();
  lost_ = false;
  mediaName_ = mediaName;
  {
    std::lock_guard<std::mutex> hold(serverMutex_);
    reached_ = server_;
  }
  // Set before connecting, because the callbacks act on an open only while it is Connecting, and
  // the first may run inside pa_context_connect().
  state_ = State::Connecting;
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_) {
    pa_proplist* client = pa_proplist_new();
    pa_proplist_sets(client, PA_PROP_APPLICATION_NAME, "Kalmor");
    pa_proplist_sets(client, PA_PROP_APPLICATION_ICON_NAME, kIconName);
    pa_proplist_sets(client, PA_PROP_APPLICATION_ID, kIconName);
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Kalmor", client);
    pa_proplist_free(client);
  }
  if (!context_) {
    Close();
    return false;
  }
  pa_context_set_state_callback(context_, ContextChanged, this);
  // A server whose socket nobody listens on refuses here, at once; one that
  // takes the connection answers (or not) on libpulse's thread, started below.
  const char* server = server_.empty() ? nullptr : server_.c_str();
  // The second test catches a failure that ContextChanged() settled during the call itself.
  if (pa_context_connect(context_, server, PA_CONTEXT_NOFLAGS, nullptr) < 0 || !Connecting()) {
    Close();
    return false;
  }
  if (const char* reached = pa_context_get_server(context_)) {
    std::lock_guard<std::mutex> hold(serverMutex_);
    reached_ = reached;
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(connectMs_) * PA_USEC_PER_MSEC);
  // One timer covers both the connection and the stream. It is made before the thread starts, so
  // it needs no lock.
  deadline_ = api->time_new(api, &when, DeadlinePassed, this);
  if (pa_threaded_mainloop_start(mainloop_) < 0) {
    Close();
    return false;
  }
  return true;
}

std::string PulseOutput::Server() const {
  std::lock_guard<std::mutex> hold(serverMutex_);
  return reached_;
}

void PulseOutput::StartStream() {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate_), 2};
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, mediaName_.c_str());
  // Sound servers let the user treat games apart from music players.
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
  pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, kIconName);
  stream_ = pa_stream_new_with_proplist(context_, mediaName_.c_str(), &spec, nullptr, props);
  pa_proplist_free(props);
  if (!stream_) return Settle(State::Failed);
  pa_stream_set_state_callback(stream_, StreamChanged, this);
  pa_stream_set_write_callback(stream_, WriteRequested, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // At 48000 Hz, for example, a frame is 8 bytes, so 200 ms is 9600 frames or 76,800 bytes, and
  // the 40 ms request below is 15,360 bytes. The fields set to -1 are left to the server.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
    Settle(State::Failed);
}

void PulseOutput::Settle(State state) {
  // Freed and cleared together, so the timer cannot fire after the open has settled and Close()
  // does not free it twice. It is still null when a failure settles inside Open()'s connect call.
  if (deadline_) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    api->time_free(deadline_);
    deadline_ = nullptr;
  }
  state_.store(state, std::memory_order_release);
}

void PulseOutput::DeadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  // The context stays until Close(), but if it becomes ready after this, ContextChanged() starts
  // no stream, since the state is no longer Connecting.
  if (self->Connecting()) self->Settle(State::Unanswered);
}

void PulseOutput::Close() {
  if (!mainloop_) {
    state_ = State::Closed;
    return;
  }
  pa_threaded_mainloop_lock(mainloop_);
  if (deadline_) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    api->time_free(deadline_);
    deadline_ = nullptr;
  }
  if (stream_) {
    // The callbacks go before the disconnects, whose state changes would otherwise reach
    // StreamChanged() and ContextChanged() and mark a deliberate close as a loss.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  // Released before the stop, which waits for a thread that needs this lock to finish.
  pa_threaded_mainloop_unlock(mainloop_);
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
  mainloop_ = nullptr;
  state_ = State::Closed;
}

void PulseOutput::SetMediaName(const std::string& mediaName) {
  if (!mainloop_) return;
  pa_threaded_mainloop_lock(mainloop_);
  // A stream still on its way takes the name when it is made.
  mediaName_ = mediaName;
  // The rename is not waited for: dropping the reference leaves the operation running.
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
    if (pa_operation* op = pa_stream_set_name(stream_, mediaName.c_str(), nullptr, nullptr)) pa_operation_unref(op);
  pa_threaded_mainloop_unlock(mainloop_);
}

void PulseOutput::Lock() {
  // No Open() or Close() may come between Lock() and Unlock(), since stopping the loop would wait
  // for a thread that this lock holds up.
  if (mainloop_) pa_threaded_mainloop_lock(mainloop_);
}

void PulseOutput::Unlock() {
  if (mainloop_) pa_threaded_mainloop_unlock(mainloop_);
}

void PulseOutput::ContextChanged(pa_context* context, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY && self->Connecting() && !self->stream_) self->StartStream();
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    // The state stays Ready after a loss, so IsOpen() alone does not tell that the stream still
    // plays; Lost() must be asked too. The flag outlasts Close() and is reset by the next Open().
    if (self->IsOpen()) self->lost_ = true;
    if (self->Connecting()) self->Settle(State::Failed);
  }
}

void PulseOutput::StreamChanged(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY && self->Connecting()) self->Settle(State::Ready);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    if (self->IsOpen()) self->lost_ = true;
    if (self->Connecting()) self->Settle(State::Failed);
  }
}

void PulseOutput::WriteRequested(pa_stream* stream, std::size_t bytes, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  constexpr std::size_t kFrameBytes = 2 * sizeof(float);
  while (bytes >= kFrameBytes) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
    // The server may offer less room than asked, hence the loop, and only whole frames are
    // rendered. Of 15,360 bytes asked, an offer of 10,004 is cut to 10,000, or 1250 frames, and
    // 5360 bytes remain for the next pass.
    size -= size % kFrameBytes;
    if (size == 0) {
      // A begun write has to be ended by a write or a cancel, even when no frame fits.
      pa_stream_cancel_write(stream);
      return;
    }
    self->render_(self->renderSelf_, static_cast<float*>(buffer), static_cast<int>(size / kFrameBytes));
    if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    // The buffer may also be larger than what was left to fill; the clamp keeps the unsigned count
    // from wrapping and the loop from running on.
    bytes -= size > bytes ? bytes : size;
  }
}

}  // namespace platform
