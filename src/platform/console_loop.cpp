/*
 * Runs a message loop on poll(): queued items, timers and watched descriptors are served in turn
 * on the thread that built the object. Other threads add to the queue under the mutex and write a
 * byte to a pipe, which ends a sleeping poll. Queued messages and timers reach a procedure through
 * Dispatch, which also completes a destruction put off while that procedure ran.
 */
#include "platform/console_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orba {

using SteadyClock = std::chrono::steady_clock;

ConsoleLoop::ConsoleLoop() : loopThread_(std::this_thread::get_id()) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  SetMessageBackend(this);
}

ConsoleLoop::~ConsoleLoop() {
  while (!procedures_.empty()) DestroyHandle(procedures_.begin()->first);
  // Removed after the handles, so that a procedure can still post to other handles while it
  // handles WM_DESTROY.
  SetMessageBackend(nullptr);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

bool ConsoleLoop::OnLoopThread() const { return std::this_thread::get_id() == loopThread_; }

HWND ConsoleLoop::CreateHandle(Procedure procedure) {
  HWND handle = reinterpret_cast<HWND>(nextHandle_++);
  procedures_[handle] = std::make_shared<Procedure>(std::move(procedure));
  // live_ lets other threads test a handle under the mutex; procedures_ itself is read without a
  // lock, on the loop's thread.
  std::lock_guard lock(mutex_);
  live_.insert(handle);
  return handle;
}

void ConsoleLoop::DestroyHandle(HWND handle) {
  auto it = procedures_.find(handle);
  if (it == procedures_.end()) return;
  {
    std::lock_guard lock(mutex_);
    live_.erase(handle);
  }
  std::erase_if(timers_, [handle](const auto& timer) { return timer.first.first == handle; });
  if (running_.count(handle) != 0) {
    doomed_.insert(handle);  // Dispatch finishes it
    return;
  }
  doomed_.erase(handle);
  std::shared_ptr<Procedure> procedure = it->second;
  (*procedure)(WM_DESTROY, nullptr, nullptr);
  procedures_.erase(handle);
}

bool ConsoleLoop::IsHandle(HWND handle) const {
  std::lock_guard lock(mutex_);
  return live_.count(handle) != 0;
}

void ConsoleLoop::WatchDescriptor(int fd, std::function<void()> onReadable) {
  watched_.emplace_back(fd, std::move(onReadable));
}

void ConsoleLoop::Enqueue(Item item) {
  {
    // Queued before the byte is written: once Wait has drained the pipe, the next DeliverQueued
    // finds the item.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  char byte = 1;
  (void)!write(wake_[1], &byte, 1);  // a full pipe has woken the loop already
}

BOOL ConsoleLoop::Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_QUIT && !IsHandle(hwnd)) return 0;
  Enqueue({hwnd, msg, mp1, mp2, {}});
  return 1;
}

MRESULT ConsoleLoop::Dispatch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto it = procedures_.find(hwnd);
  if (it == procedures_.end() || doomed_.count(hwnd) != 0) return nullptr;  // gone since
  std::shared_ptr<Procedure> procedure = it->second;
  ++running_[hwnd];
  MRESULT result = (*procedure)(msg, mp1, mp2);
  // Counts nested calls: if a procedure sends to itself and the inner call destroys the handle,
  // the count goes 2, 1, 0 and WM_DESTROY waits for the outer return. The entry is erased first,
  // or DestroyHandle would put it off again.
  if (--running_[hwnd] == 0) {
    running_.erase(hwnd);
    if (doomed_.count(hwnd) != 0) DestroyHandle(hwnd);
  }
  return result;
}

MRESULT ConsoleLoop::Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Queuing here would have the loop's thread wait for itself.
  if (OnLoopThread()) return Dispatch(hwnd, msg, mp1, mp2);
  if (!IsHandle(hwnd)) return nullptr;
  intptr_t result = CallOnLoopThread(
      [this](std::function<void()> call) { Enqueue({nullptr, 0, nullptr, nullptr, std::move(call)}); },
      [=, this] { return reinterpret_cast<intptr_t>(Dispatch(hwnd, msg, mp1, mp2)); });
  return reinterpret_cast<MRESULT>(result);
}

ULONG ConsoleLoop::StartTimer(HWND hwnd, ULONG id, ULONG ms) {
  if (procedures_.count(hwnd) == 0) return 0;
  auto interval = std::chrono::milliseconds(ms);
  timers_[{hwnd, id}] = Timer{interval, SteadyClock::now() + interval};
  return id;
}

BOOL ConsoleLoop::StopTimer(HWND hwnd, ULONG id) { return timers_.erase({hwnd, id}) != 0; }

bool ConsoleLoop::DeliverQueued() {
  std::vector<Item> items;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that procedures run without the mutex and can post; what they post waits for
    // the next round, after the timers.
    items.swap(queue_);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.call) {
      item.call();
    } else if (item.msg == WM_QUIT) {
      quit_ = true;
      quitCode_ = static_cast<int>(LONGFROMMP(item.mp1));
      // What came after it waits for the next Run, in its order.
      std::lock_guard lock(mutex_);
      queue_.insert(queue_.begin(), std::make_move_iterator(items.begin() + static_cast<long>(i) + 1),
                    std::make_move_iterator(items.end()));
      return false;
    } else {
      Dispatch(item.hwnd, item.msg, item.mp1, item.mp2);
    }
  }
  return true;
}

bool ConsoleLoop::FireTimers() {
  const auto now = SteadyClock::now();
  std::vector<std::pair<HWND, ULONG>> due;
  for (auto& [key, timer] : timers_) {
    if (timer.due > now) continue;
    due.push_back(key);
    // Counted from now, not from the old due time, so missed ticks are not made up: a 500 ms timer
    // due at 1000 but seen at 1700 fires once, then at 2200. Set before Dispatch, so a procedure's
    // own StartTimer stands.
    timer.due = now + timer.interval;
  }
  // A timer stopped (or its handle destroyed) by an earlier one does not fire.
  for (const auto& [hwnd, id] : due) {
    if (timers_.count({hwnd, id}) == 0) continue;
    Dispatch(hwnd, WM_TIMER, MPFROMLONG(id), nullptr);
    if (quit_) return false;
  }
  return true;
}

int ConsoleLoop::WaitMs() const {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return 0;
  }
  if (timers_.empty()) return -1;
  auto next = std::min_element(timers_.begin(), timers_.end(),
                               [](const auto& a, const auto& b) { return a.second.due < b.second.due; })
                  ->second.due;
  // The cast truncates: 3.7 ms left becomes 3, and the wait is 4.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now()).count();
  // Rounded up, so that the timer is due when the wait ends.
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

void ConsoleLoop::Wait(int timeoutMs) {
  std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
  for (const auto& [fd, onReadable] : watched_) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents) {
    char buf[64];
    while (read(wake_[0], buf, sizeof buf) > 0) {
    }
  }
  // Slot 0 is the pipe, so slot i belongs to watched_[i - 1]. Any revents counts, so a hang-up or
  // error also runs the callback.
  for (size_t i = 1; i < fds.size(); ++i)
    if (fds[i].revents) watched_[i - 1].second();
}

int ConsoleLoop::Run() {
  quit_ = false;
  for (;;) {
    if (!DeliverQueued() || !FireTimers()) break;
    Wait(WaitMs());
  }
  quit_ = false;
  return quitCode_;
}

}  // namespace orba
