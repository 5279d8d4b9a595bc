// Worker threads and the stop rule.
//
// Every worker is a std::jthread started through StartWorker().  The worker's
// stop token is made the thread's "current" token, so every blocking point in
// the lower layers (port I/O, sleeps, waits for the main thread, the post
// retry) can see a stop request without it being passed down by hand.  Ending
// a worker is always: request stop, then join (the jthread destructor does
// both).  After a stop a worker must post nothing.
//
// Blocking points poll at most kStopPollMs between looks at the token, so a
// stop is seen within about 100 ms.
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
bool InterruptibleSleep(int ms);

// Starts fn on a new worker thread whose current stop token is the jthread's.
std::jthread StartWorker(std::function<void(std::stop_token)> fn);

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
