// What a COM entry's `device` names: "COM1".."COM20" (/dev/ttyS0..19), a
// device path, or "TCP" (the virtual modem).
#pragma once

#include <string>
#include <string_view>

namespace orba {

enum class DeviceKind {
  kSerial,        // `path` is the device to open
  kVirtualModem,  // "TCP"
  kUnknown,       // nothing this program can open
};

DeviceKind ResolveDevice(std::string_view device, std::string* path);

}  // namespace orba
