// A pipe of fixed capacity between threads of the program.  The writer
// waits while it is full; the reader never waits (WaitForData excepted).
// Close() ends it for both sides: a waiting writer returns, reads give
// nothing more.  Finish() ends only the writing side: a waiting writer
// returns, and what the pipe holds can still be read.  Any thread; one
// reader and one writer at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace orba {

class BytePipe {
 public:
  explicit BytePipe(size_t capacity);

  // Writes all of `data` as room comes.  Returns how many bytes went in:
  // fewer when the pipe is closed or finished, or the calling worker is
  // asked to stop.
  // `counter` (the count of bytes waiting that the reader lowers after its
  // reads) is raised by every byte before a reader can take it, so it never
  // counts fewer bytes than the pipe holds.
  size_t Write(const uint8_t* data, size_t count, std::atomic<uint16_t>* counter = nullptr);
  // Takes at most `count` waiting bytes; 0 when none wait or it is closed.
  size_t Read(uint8_t* data, size_t count);
  // True as soon as bytes wait; false after `ms`, on a stop, or at once
  // when nothing waits and nothing more can come (closed or finished).
  bool WaitForData(int ms);
  void Close();
  void Finish();
  // Closed, or finished with nothing left to read.
  bool drained() const;
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<uint8_t> bytes_;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace orba
