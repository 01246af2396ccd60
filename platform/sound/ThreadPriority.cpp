#include "platform/sound/ThreadPriority.h"

#ifdef KALMOR_HAVE_DBUS
#include <dbus/dbus.h>
#endif
#include <sched.h>
#include <sys/resource.h>

#include <cstdint>
#include <utility>

namespace platform {
namespace {

// Below the real-time threads of PulseAudio (5 by default) and PipeWire
// (20 and more), which must always go first: they mix what this one renders.
constexpr int kRealtimePriority = 4;
// What RealtimeKit grants a sound client that may not run real-time.
constexpr int kHighNice = -11;
// RealtimeKit only grants real-time to a process whose real-time threads
// are bounded in the CPU time they may take without sleeping (at most its
// RTTimeUSecMax, 200 ms by default); a render thread sleeps between blocks.
constexpr rlim_t kRealtimeCpuUsec = 200 * 1000;
#ifdef KALMOR_HAVE_DBUS
constexpr int kBusTimeoutMs = 1000;

constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";

bool BoundRealtimeCpu() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kRealtimeCpuUsec) {
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
  } else {
    limit.rlim_cur = limit.rlim_max = kRealtimeCpuUsec;
  }
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// A private connection to the system bus, closed again by its owner.
class SystemBus {
 public:
  explicit SystemBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    if (address.empty()) {
      connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    } else if ((connection_ = dbus_connection_open_private(address.c_str(), &error)) &&
               !dbus_bus_register(connection_, &error)) {
      Drop();
    }
    dbus_error_free(&error);
    if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
  }
  ~SystemBus() { Drop(); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  // Calls one of RealtimeKit's methods on thread `tid` with `value`; true
  // when it granted the request.
  template <typename Value>
  bool Ask(const char* method, pid_t tid, Value value, int valueType) {
    if (!connection_) return false;
    DBusMessage* call = dbus_message_new_method_call(kRtkitName, kRtkitPath, kRtkitName, method);
    if (!call) return false;
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    bool granted = false;
    if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, valueType, &value, DBUS_TYPE_INVALID)) {
      DBusError error;
      dbus_error_init(&error);
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kBusTimeoutMs, &error);
      granted = reply && !dbus_error_is_set(&error);
      if (reply) dbus_message_unref(reply);
      dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return granted;
  }

 private:
  void Drop() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
  DBusConnection* connection_ = nullptr;
};
#else
// Without libdbus, RealtimeKit cannot be asked: the kernel alone decides.
class SystemBus {
 public:
  explicit SystemBus(const std::string&) {}
  template <typename Value>
  bool Ask(const char*, pid_t, Value, int) {
    return false;
  }
};
constexpr int DBUS_TYPE_UINT32 = 0, DBUS_TYPE_INT32 = 0;
using dbus_uint32_t = std::uint32_t;
using dbus_int32_t = std::int32_t;
#endif

}  // namespace

ThreadPriority RaiseThreadPriority(pid_t tid, const ThreadPriorityOptions& options) {
  sched_param realtime{};
  realtime.sched_priority = kRealtimePriority;
  // Threads the render thread might start do not inherit the priority.
  if (options.AskKernel && sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &realtime) == 0)
    return ThreadPriority::RealTime;
  SystemBus bus(options.SystemBus);
  if (BoundRealtimeCpu() &&
      bus.Ask("MakeThreadRealtime", tid, static_cast<dbus_uint32_t>(kRealtimePriority), DBUS_TYPE_UINT32))
    return ThreadPriority::RealTime;
  if (options.AskKernel && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kHighNice) == 0) return ThreadPriority::High;
  if (bus.Ask("MakeThreadHighPriority", tid, static_cast<dbus_int32_t>(kHighNice), DBUS_TYPE_INT32))
    return ThreadPriority::High;
  return ThreadPriority::Normal;
}

ThreadPriorityRaiser::ThreadPriorityRaiser(ThreadPriorityOptions options)
    : options_(std::move(options)), thread_([this] { Run(); }) {}

ThreadPriorityRaiser::~ThreadPriorityRaiser() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ThreadPriorityRaiser::Ask(pid_t tid) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_ = tid;
  }
  wake_.notify_one();
}

void ThreadPriorityRaiser::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || pending_ != 0; });
    if (stop_) return;
    const pid_t tid = pending_;
    pending_ = 0;
    hold.unlock();
    const ThreadPriority got = RaiseThreadPriority(tid, options_);
    got_.store(got, std::memory_order_release);
    raised_.store(tid, std::memory_order_release);
    hold.lock();
  }
}

}  // namespace platform
