/*
 * Keeps a stop token for each thread, so that code deep inside a worker can ask whether to stop
 * without being passed the token. StartWorker stores it before the function runs, and
 * CurrentStopToken, StopRequested and InterruptibleSleep read it. A ScopedStopToken swaps it for a
 * while and then puts the old one back.
 */
#include "platform/worker.h"

#include <condition_variable>
#include <mutex>

namespace orba {

namespace {
thread_local std::stop_token currentToken;
}

std::stop_token CurrentStopToken() { return currentToken; }

bool StopRequested() { return currentToken.stop_requested(); }

bool InterruptibleSleep(int ms) {
  if (ms <= 0) return !StopRequested();
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  std::stop_token token = currentToken;
  // wait_for with a stop token wakes at once when a stop is requested.
  cv.wait_for(lock, token, std::chrono::milliseconds(ms), [] { return false; });
  return !token.stop_requested();
}

std::jthread StartWorker(std::function<void(std::stop_token)> fn) {
  return std::jthread([fn = std::move(fn)](std::stop_token token) {
    currentToken = token;
    fn(token);
  });
}

void Worker::Start(std::function<void(std::stop_token)> fn) {
  // The old thread is asked to stop and joined first, so two never run at once.
  Stop();
  thread_ = StartWorker(std::move(fn));
}

void Worker::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void Worker::Join() {
  if (thread_.joinable()) thread_.join();
}

ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(currentToken) {
  currentToken = std::move(token);
}

ScopedStopToken::~ScopedStopToken() { currentToken = previous_; }

}  // namespace orba
