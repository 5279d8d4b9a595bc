/*
 * Sorts a configured device name into the kind of line to open; the path stays empty unless the
 * name stands for a serial device.
 */
#include "ports/port_device.h"

#include <strings.h>

#include <cctype>

namespace orba {

DeviceKind ResolveDevice(std::string_view device, std::string* path) {
  path->clear();
  if (device.size() == 3 && strncasecmp(device.data(), "TCP", 3) == 0)
    return DeviceKind::kVirtualModem;
  if (!device.empty() && device.front() == '/') {
    *path = device;
    return DeviceKind::kSerial;
  }
  // At most two digits follow, so the number cannot overflow. "COM20" gives /dev/ttyS19; "COM05"
  // fails on its leading zero, "COM21" on the range.
  if (device.size() >= 4 && device.size() <= 5 && strncasecmp(device.data(), "COM", 3) == 0) {
    int number = 0;
    for (char c : device.substr(3)) {
      if (!isdigit(static_cast<unsigned char>(c))) return DeviceKind::kUnknown;
      number = number * 10 + (c - '0');
    }
    if (device[3] == '0' || number < 1 || number > 20) return DeviceKind::kUnknown;
    *path = "/dev/ttyS" + std::to_string(number - 1);
    return DeviceKind::kSerial;
  }
  return DeviceKind::kUnknown;
}

}  // namespace orba
