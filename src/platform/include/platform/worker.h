// Worker threads and the stop rule.
//
// Every worker is a std::jthread started through StartWorker().  The worker's
// stop token is made the thread's "current" token, so every blocking point in
// the lower layers (port I/O, sleeps, waits for the main thread, the post
// retry) can see a stop request without it being passed down by hand.  Ending
// a worker is always: request stop, then join.  Whoever starts one holds it
// in a Worker, whose Stop (and destructor) does exactly that, before freeing
// what the worker uses.  After a stop a worker must post nothing.
//
// Blocking points poll at most kStopPollMs between looks at the token, or
// wait on StopWakeFd() beside what they wait for, so a stop is seen within
// about 100 ms.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace orba {

inline constexpr int kStopPollMs = 50;

// The stop token of the calling worker; a token that never stops on threads
// not started by StartWorker (the main thread, tools).
std::stop_token CurrentStopToken();
bool StopRequested();

// Sleeps for ms milliseconds; returns false (early) when the calling worker
// is asked to stop.
[[nodiscard]] bool InterruptibleSleep(int ms);

// A descriptor that becomes readable once the calling thread's current stop
// token is asked to stop; -1 where there is no such token (the main thread,
// tools).  A wait on descriptors polls it beside its own, so that it can
// wait as long as it likes and still end at once on a stop, instead of
// waking every kStopPollMs to look.  Owned by the thread; do not close it.
int StopWakeFd();

// Starts fn on a new worker thread whose current stop token is the jthread's.
std::jthread StartWorker(std::function<void(std::stop_token)> fn);

// The owner of one worker at a time.
class Worker {
 public:
  Worker() = default;
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Stops the running worker, if any, and starts `fn` on a new one.
  void Start(std::function<void(std::stop_token)> fn);
  // Asks the worker to stop, then waits until it has ended; nothing when
  // none runs.  Safe to call more than once.
  void Stop();
  // Only asks; Stop (or the destructor) still waits.  For an owner of
  // several that asks them all before it waits for the first.
  void RequestStop() { thread_.request_stop(); }
  // Waits until the worker has ended by itself, without asking it to stop.
  void Join();
  bool Running() const { return thread_.joinable(); }

 private:
  std::jthread thread_;
};

// Makes `token` the current stop token of this thread for the scope's life.
// For code that runs engines on threads it made itself.
class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token);
  ~ScopedStopToken();
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace orba
