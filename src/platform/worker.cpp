#include "platform/worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orba {

namespace {
thread_local std::stop_token currentToken;
}

std::stop_token CurrentStopToken() { return currentToken; }

bool StopRequested() { return currentToken.stop_requested(); }

namespace {

// The eventfd of StopWakeFd for the token it was made for; a stop of that
// token writes to it.
struct StopWake {
  std::stop_token token;
  int fd = -1;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
  ~StopWake() { Reset(); }
  void Reset() {
    onStop.reset();  // before the descriptor it writes to goes
    if (fd >= 0) close(fd);
    fd = -1;
  }
};
thread_local StopWake stopWake;

}  // namespace

int StopWakeFd() {
  if (!currentToken.stop_possible()) return -1;
  if (stopWake.fd >= 0 && stopWake.token == currentToken) return stopWake.fd;
  stopWake.Reset();
  stopWake.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopWake.fd < 0) return -1;
  stopWake.token = currentToken;
  const int fd = stopWake.fd;
  stopWake.onStop = std::make_unique<std::stop_callback<std::function<void()>>>(currentToken, [fd] {
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  });
  return fd;
}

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
