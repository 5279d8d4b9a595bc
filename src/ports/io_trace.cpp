#include "io_trace.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/debug_mode.h"

namespace orba {
namespace {

// Guards the file's records and the masks: a mask is set or removed only
// between two records.
std::mutex traceMutex;
std::map<uint32_t, TraceMask*> traceMasks;  // by MaskKey

uint32_t MaskKey(PortId port) { return static_cast<uint32_t>(port.kind) << 16 | port.port; }

}  // namespace

void SetTraceMask(PortId port, TraceMask* mask) {
  std::lock_guard lock(traceMutex);
  if (mask) {
    traceMasks[MaskKey(port)] = mask;
  } else {
    traceMasks.erase(MaskKey(port));
  }
}

void TraceIo(PortId port, char direction, const void* bytes, uint32_t count) {
  if (!gDebugMode.load()) return;
  std::lock_guard lock(traceMutex);
  std::string masked;
  if (auto it = traceMasks.find(MaskKey(port)); it != traceMasks.end() && count > 0) {
    masked.assign(static_cast<const char*>(bytes), count);
    it->second->Mask(direction, masked.data(), count);
    bytes = masked.data();
  }
  int fd = OpenTraceFile(kIoTraceName);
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
