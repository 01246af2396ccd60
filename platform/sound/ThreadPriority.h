#pragma once
// The priority a thread that renders sound needs on a busy machine: the
// sound server's own threads run real-time, and a render thread at normal
// priority that waits its turn behind busy processes leaves gaps in the
// sound. Desktop sound clients ask the kernel for it where the process may
// set it, else RealtimeKit on the system bus; where both refuse, the thread
// goes on as it was.
#include <sys/types.h>

#include <condition_variable>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

enum class ThreadPriority { Normal, High, RealTime };

struct ThreadPriorityOptions {
  // Whether the kernel is asked first (it grants what the process's
  // capabilities and RLIMIT_RTPRIO/RLIMIT_NICE allow).
  bool AskKernel = true;
  // The D-Bus system bus that RealtimeKit is asked on, as D-Bus spells an
  // address; empty: the machine's.
  std::string SystemBus;
};

// Asks for thread `tid` of this process to run real-time (round-robin, below
// the sound server's own threads), else at a raised nice level; says what
// it got. Waits for RealtimeKit's answer, a second at most, so it is called
// on a thread that may wait.
ThreadPriority RaiseThreadPriority(pid_t tid, const ThreadPriorityOptions& options = {});

// Raises the threads it is told of, one after another, on a thread of its
// own: the render thread itself, which must not wait, only names itself.
class ThreadPriorityRaiser {
 public:
  explicit ThreadPriorityRaiser(ThreadPriorityOptions options);
  ~ThreadPriorityRaiser();
  ThreadPriorityRaiser(const ThreadPriorityRaiser&) = delete;
  ThreadPriorityRaiser& operator=(const ThreadPriorityRaiser&) = delete;

  // Returns at once; the thread is raised soon after.
  void Ask(pid_t tid);
  // The thread last raised, and what it got; 0 and Normal before the first.
  pid_t Raised() const { return raised_.load(std::memory_order_acquire); }
  ThreadPriority Got() const { return got_.load(std::memory_order_acquire); }

 private:
  void Run();

  ThreadPriorityOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  pid_t pending_ = 0;
  bool stop_ = false;
  std::atomic<ThreadPriority> got_{ThreadPriority::Normal};
  std::atomic<pid_t> raised_{0};
  std::thread thread_;
};

}  // namespace platform
