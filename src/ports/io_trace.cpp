#include "io_trace.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/debug_mode.h"

namespace orba {

void TraceIo(char direction, const void* bytes, uint32_t count) {
  if (!gDebugMode.load()) return;
  static std::mutex traceMutex;
  std::lock_guard lock(traceMutex);
  int fd = open(kIoTraceName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char header[16];
  int headerLength = snprintf(header, sizeof header, "%c%u:", direction, count);
  iovec parts[2] = {{header, static_cast<size_t>(headerLength)},
                    {const_cast<void*>(bytes), count}};
  // One appending write per record, so nothing else lands inside it.
  ssize_t ignored = writev(fd, parts, count > 0 ? 2 : 1);
  (void)ignored;
  close(fd);
}

}  // namespace orba
