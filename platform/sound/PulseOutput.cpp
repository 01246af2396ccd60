#include "platform/sound/PulseOutput.h"

#include <pulse/pulseaudio.h>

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

struct Deadline {
  pa_threaded_mainloop* mainloop;
  bool passed = false;
};

void DeadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  deadline->passed = true;
  pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

}  // namespace

PulseOutput::PulseOutput(RenderFn render, void* self, int rate, std::string server, int connectMs)
    : render_(render), renderSelf_(self), rate_(rate), server_(std::move(server)), connectMs_(connectMs) {}

PulseOutput::~PulseOutput() { Close(); }

template <typename Done>
bool PulseOutput::WaitFor(Done done) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  Deadline deadline{mainloop_};
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(connectMs_) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api->time_new(api, &when, DeadlinePassed, &deadline);
  bool ok;
  while (!(ok = done()) && !deadline.passed && !Lost()) pa_threaded_mainloop_wait(mainloop_);
  api->time_free(timer);
  if (!ok && deadline.passed) unanswered_ = true;
  return ok;
}

bool PulseOutput::Open(const std::string& mediaName) {
  Close();
  lost_ = false;
  unanswered_ = false;
  mainloop_ = pa_threaded_mainloop_new();
  if (!mainloop_) return false;
  pa_proplist* client = pa_proplist_new();
  pa_proplist_sets(client, PA_PROP_APPLICATION_NAME, "Kalmor");
  pa_proplist_sets(client, PA_PROP_APPLICATION_ICON_NAME, kIconName);
  pa_proplist_sets(client, PA_PROP_APPLICATION_ID, kIconName);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Kalmor", client);
  pa_proplist_free(client);
  if (!context_) {
    Close();
    return false;
  }
  pa_context_set_state_callback(context_, ContextChanged, this);
  const char* server = server_.empty() ? nullptr : server_.c_str();
  if (pa_context_connect(context_, server, PA_CONTEXT_NOFLAGS, nullptr) < 0 || pa_threaded_mainloop_start(mainloop_) < 0) {
    Close();
    return false;
  }
  pa_threaded_mainloop_lock(mainloop_);
  bool ok = WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
  if (ok) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate_), 2};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, mediaName.c_str());
    // Sound servers let the user treat games apart from music players.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, kIconName);
    stream_ = pa_stream_new_with_proplist(context_, mediaName.c_str(), &spec, nullptr, props);
    pa_proplist_free(props);
    if (stream_) {
      pa_stream_set_state_callback(stream_, StreamChanged, this);
      pa_stream_set_write_callback(stream_, WriteRequested, this);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &spec));
      attr.prebuf = static_cast<std::uint32_t>(-1);
      attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
      attr.fragsize = static_cast<std::uint32_t>(-1);
      ok = pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0 &&
           WaitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
    } else {
      ok = false;
    }
  }
  pa_threaded_mainloop_unlock(mainloop_);
  if (!ok) Close();
  return ok;
}

void PulseOutput::Close() {
  if (!mainloop_) return;
  pa_threaded_mainloop_lock(mainloop_);
  if (stream_) {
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
  pa_threaded_mainloop_unlock(mainloop_);
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
  mainloop_ = nullptr;
}

void PulseOutput::SetMediaName(const std::string& mediaName) {
  if (!stream_) return;
  pa_threaded_mainloop_lock(mainloop_);
  if (pa_operation* op = pa_stream_set_name(stream_, mediaName.c_str(), nullptr, nullptr)) pa_operation_unref(op);
  pa_threaded_mainloop_unlock(mainloop_);
}

void PulseOutput::Lock() {
  if (mainloop_) pa_threaded_mainloop_lock(mainloop_);
}

void PulseOutput::Unlock() {
  if (mainloop_) pa_threaded_mainloop_unlock(mainloop_);
}

void PulseOutput::ContextChanged(pa_context* context, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->lost_ = true;
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulseOutput::StreamChanged(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->lost_ = true;
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulseOutput::WriteRequested(pa_stream* stream, std::size_t bytes, void* data) {
  auto* self = static_cast<PulseOutput*>(data);
  constexpr std::size_t kFrameBytes = 2 * sizeof(float);
  while (bytes >= kFrameBytes) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
    size -= size % kFrameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    self->render_(self->renderSelf_, static_cast<float*>(buffer), static_cast<int>(size / kFrameBytes));
    if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= size > bytes ? bytes : size;
  }
}

}  // namespace platform
