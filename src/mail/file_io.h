// Whole reads and writes on a file descriptor, retried on interruption.
// Qt-free.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace orba::mail {

// Takes an advisory write lock on the whole file without waiting, so that
// an editor or tosser that locks the same way neither reads nor writes it
// meanwhile; the lock ends when the descriptor is closed.  False (errno set)
// when another process holds one.
[[nodiscard]] bool LockWhole(int fd);
// Reads exactly `n` bytes from the current position; false on an error or
// an early end (errno is EIO then).
[[nodiscard]] bool ReadExactly(int fd, void* buffer, size_t n);
// Writes all of `bytes` at `offset`; false on an error (errno set).
[[nodiscard]] bool WriteAt(int fd, std::string_view bytes, off_t offset);
// Reads the whole file from its start into `bytes`.
[[nodiscard]] bool ReadWhole(int fd, std::string* bytes);

}  // namespace orba::mail
