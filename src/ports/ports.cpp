#include "ports/ports.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/capi_format.h"
#include "com_control.h"
#include "config/config_store.h"
#include "io_trace.h"
#include "isdn_line.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "ports/capi.h"
#include "ports/port_device.h"
#include "serial_line.h"
#include "virtual_modem.h"

namespace {

// One open port's line.
struct OpenLine {
  uint16_t port;  // its entry in gConfig.comPorts or gConfig.isdnPorts
  std::shared_ptr<orba::Line> line;
  orba::ComControl* control;  // a COM line's modem side (null for ISDN)
};

// The table of open COM lines; an entry's handle is its index + 1.  It
// changes only in OpenPorts and ClosePorts, but workers may still be in a
// port call when the ports are closed at exit: each call holds its line for
// its own duration, so a line closed meanwhile goes when its last call ends.
std::shared_mutex gTableMutex;
std::vector<OpenLine> gOpenLines;

// The CAPI registration of each ISDN entry by its index (0 = none), as this
// run made them: the applId of a profile written by an earlier run is not
// ours to release.  All registered ports carry the one ISDN connection.
std::vector<uint16_t> gIsdnRegistrations;
const std::shared_ptr<orba::IsdnLine> gIsdnLine = std::make_shared<orba::IsdnLine>();

OpenLine LineByHandleLocked(uint32_t handle) {
  if (handle == 0 || handle > gOpenLines.size()) return {};
  return gOpenLines[handle - 1];
}

OpenLine LineByHandle(uint32_t handle) {
  std::shared_lock lock(gTableMutex);
  return LineByHandleLocked(handle);
}

OpenLine LineOf(PortId id) {
  std::shared_lock lock(gTableMutex);
  if (id.kind == PORT_ISDN) {
    bool registered = id.port < gIsdnRegistrations.size() && gIsdnRegistrations[id.port] != 0;
    return registered ? OpenLine{id.port, gIsdnLine, nullptr} : OpenLine{};
  }
  if (id.kind != PORT_COM || id.port >= gConfig.comPorts.size()) return {};
  OpenLine open = LineByHandleLocked(gConfig.comPorts[id.port].handle);
  // The handle of a profile written by an earlier run means nothing now.
  return open.line && open.port == id.port ? open : OpenLine{};
}

// The line of a port as the engines see it: every call goes through the
// port operations (trace, error boxes) and finds the port's line anew, so
// the object stays valid when the ports are closed and opened again.
class PortView final : public orba::Line {
 public:
  explicit PortView(PortId port) : port_{port.kind, 0, port.port} {}
  int Write(const void* buf, uint32_t count, uint32_t* written) override {
    return WriteToPort(port_, buf, count, written);
  }
  int Read(void* buf, uint32_t count, uint32_t* read) override { return ReadFromPort(port_, buf, count, read); }
  uint16_t RxCount() override { return PortRxCount(port_); }
  bool Carrier() override { return PortCarrier(port_) != 0; }
  bool WaitForInput(int timeoutMs) override {
    OpenLine open = LineOf(port_);
    if (open.line) return open.line->WaitForInput(timeoutMs);
    (void)orba::InterruptibleSleep(timeoutMs);  // nothing can come; no busy loop for the caller
    return false;
  }
  int FlushOutput() override { return PortFlushOutput(port_); }
  int FlushInput() override { return PortFlushInput(port_); }
  uint32_t BitRate() override {
    OpenLine open = LineOf(port_);
    return open.line ? open.line->BitRate() : 0;
  }
  void SetTraceMask(orba::TraceMask* mask) override { orba::SetTraceMask(port_, mask); }

 private:
  PortId port_;
};

int OpenComLine(const PortEntry& entry, orba::Clock& clock, std::string* path, OpenLine* open) {
  switch (orba::ResolveDevice(orba::FieldText(entry.device), path)) {
    case orba::DeviceKind::kSerial: {
      std::unique_ptr<orba::SerialLine> serial;
      int rc = orba::SerialLine::Open(path->c_str(), &serial);
      if (rc != 0) return rc;
      open->control = serial.get();
      open->line = std::move(serial);
      return 0;
    }
    case orba::DeviceKind::kVirtualModem: {
      auto modem = std::make_shared<orba::VirtualModem>(clock);
      open->control = modem.get();
      open->line = std::move(modem);
      return 0;
    }
    case orba::DeviceKind::kUnknown:
      break;
  }
  return ENOENT;
}

}  // namespace

int OpenPorts(orba::Clock& clock) {
  ClosePorts();  // a second opening must not find its own devices taken
  for (size_t i = 0; i < gConfig.comPorts.size(); ++i) {
    PortEntry& entry = gConfig.comPorts[i];
    std::string device(orba::FieldText(entry.device));
    std::string codename(orba::FieldText(entry.codename));
    OpenLine open{static_cast<uint16_t>(i), nullptr, nullptr};
    std::string path;
    int rc = OpenComLine(entry, clock, &path, &open);
    if (rc != 0) {
      entry.handle = 0;
      entry.state = PORT_UNAVAILABLE;
      // The box gives only the number; the log says what went wrong.
      if (path.empty()) {
        WriteLog("Port %s (%s): the device is not COM1..COM20, a device path or TCP",
                 device.c_str(), codename.c_str());
      } else if (path != device) {
        WriteLog("Port %s (%s) is %s: %s", device.c_str(), codename.c_str(), path.c_str(),
                 strerror(rc));
      } else {
        WriteLog("Port %s (%s): %s", device.c_str(), codename.c_str(), strerror(rc));
      }
      ErrorBox(rc, "Cannot open serial port %s (%s)", device.c_str(), codename.c_str());
      continue;
    }
    {
      std::unique_lock lock(gTableMutex);
      gOpenLines.push_back(std::move(open));
      entry.handle = static_cast<uint32_t>(gOpenLines.size());
    }
    PortSettings settings = entry.settings;
    // The line works with the settings it had; the log says which it lacks.
    if (int applied = ApplyPortSettings(entry.handle, &settings))
      WriteLog("Port %s (%s): settings not applied: %s", device.c_str(), codename.c_str(), strerror(applied));
    entry.state = PORT_FREE;
    WriteLog("Opened Port %s (%s)", device.c_str(), codename.c_str());
  }
  std::vector<uint16_t> registrations(gConfig.isdnPorts.size(), 0);
  for (size_t i = 0; i < gConfig.isdnPorts.size(); ++i) {
    IsdnPortEntry& entry = gConfig.isdnPorts[i];
    std::string codename(orba::FieldText(entry.codename));
    int failure = 0;
    entry.applId =
        CapiOpen(entry.maxMessages, entry.maxB2Connections, entry.maxB2Blocks, entry.maxB2BlockLen, &failure);
    if (entry.applId == 0) {
      entry.state = PORT_UNAVAILABLE;
      ErrorBox(failure, "Cannot open ISDN port (%s)", codename.c_str());  // CapiOpen has logged why
      continue;
    }
    char manufacturer[kCapiTextSize] = {};
    char version[kCapiTextSize] = {};
    CapiGetManufacturer(manufacturer);
    CapiGetVersion(version);
    manufacturer[kCapiTextSize - 1] = version[kCapiTextSize - 1] = '\0';  // the module's texts
    entry.state = PORT_FREE;
    registrations[i] = entry.applId;
    WriteLog("Port %s - registered CAPI %04X:%s; %s", codename.c_str(), entry.applId, manufacturer, version);
  }
  std::unique_lock lock(gTableMutex);
  gIsdnRegistrations = std::move(registrations);
  return 0;
}

int ClosePorts() {
  std::vector<OpenLine> closing;
  std::vector<std::string> names;
  {
    std::unique_lock lock(gTableMutex);
    for (size_t i = 0; i < gConfig.comPorts.size(); ++i) {
      PortEntry& entry = gConfig.comPorts[i];
      OpenLine open = LineByHandleLocked(entry.handle);
      if (entry.state == PORT_UNAVAILABLE || !open.line || open.port != i) continue;
      entry.handle = 0;
      closing.push_back(std::move(open));
      names.push_back(std::string(orba::FieldText(entry.device)) + " (" +
                      std::string(orba::FieldText(entry.codename)) + ")");
    }
    gOpenLines.clear();
  }
  for (size_t i = 0; i < closing.size(); ++i) {
    closing[i].line.reset();  // closes the device unless a call still runs on it
    WriteLog("Closed Port %s", names[i].c_str());
  }
  std::vector<uint16_t> releasing;
  {
    std::unique_lock lock(gTableMutex);
    releasing.swap(gIsdnRegistrations);
  }
  for (size_t i = 0; i < releasing.size(); ++i) {
    if (releasing[i] == 0) continue;
    CapiRelease(releasing[i]);
    std::string codename = i < gConfig.isdnPorts.size() ? std::string(orba::FieldText(gConfig.isdnPorts[i].codename)) : "";
    WriteLog("Released CAPI %04X at port %s", releasing[i], codename.c_str());
  }
  return 0;
}

orba::Line* PortLine(PortId port) {
  if (!LineOf(port).line) return nullptr;
  // One view per port for the program's life: engines may keep it.
  static std::mutex viewsMutex;
  static std::map<std::pair<uint8_t, uint16_t>, std::unique_ptr<PortView>> views;
  std::lock_guard lock(viewsMutex);
  std::unique_ptr<PortView>& view = views[{port.kind, port.port}];
  if (!view) view = std::make_unique<PortView>(port);
  return view.get();
}

int WriteToPort(PortId port, const void* buffer, uint32_t count, uint32_t* written) {
  OpenLine open = LineOf(port);
  uint32_t done = 0;
  int rc = open.line ? open.line->Write(buffer, count, &done) : ENODEV;
  if (written) *written = done;
  // A stop is the caller's own wish, not a failure of the line.
  if (rc != 0 && !orba::StopRequested()) ErrorBox(rc, "WriteToPort");
  orba::TraceIo(port, 'W', buffer, done);
  return rc;
}

int ReadFromPort(PortId port, void* buffer, uint32_t count, uint32_t* read) {
  OpenLine open = LineOf(port);
  uint32_t done = 0;
  int rc = open.line ? open.line->Read(buffer, count, &done) : ENODEV;
  if (read) *read = done;
  if (rc != 0) ErrorBox(rc, "ReadFromPort");
  // Only the bytes that arrived: the rest of the buffer is not line data.
  orba::TraceIo(port, 'R', buffer, done);
  return rc;
}

uint16_t PortRxCount(PortId port) {
  OpenLine open = LineOf(port);
  return open.line ? open.line->RxCount() : 0;
}

int PortCarrier(PortId port) {
  OpenLine open = LineOf(port);
  return open.line && open.line->Carrier() ? PORT_CARRIER : 0;
}

int PortFlushOutput(PortId port) {
  OpenLine open = LineOf(port);
  return open.line ? open.line->FlushOutput() : ENODEV;
}

int PortFlushInput(PortId port) {
  OpenLine open = LineOf(port);
  return open.line ? open.line->FlushInput() : ENODEV;
}

uint16_t PortHangUp(PortId port) {
  OpenLine open = LineOf(port);
  if (!open.line) return ENODEV;
  if (port.kind == PORT_ISDN) {
    // A far end that hangs up is normal at a session's end; any other cause
    // of its clearing is named, since the session's end says only that the
    // carrier was lost.
    uint16_t cause = gCapi.lastInfo;
    if (gCapi.b3Connected != 0 && gCapi.b3Disconnected != 0 && gCapi.disconnecting == 0 && cause != 0 &&
        cause != capi::kReasonNormalClearing)
      WriteLog(" ISDN call cleared by the far end (%04X)", cause);
    // What the session wrote last (a Zmodem end) leaves before the clearing.
    gIsdnLine->Drain(kCapiClearSeconds);
    return CapiDisconnect();
  }
  PortFlushOutput(port);
  uint32_t written = 0;
  WriteToPort(port, "\r", 1, &written);
  open.control->SetDtr(false);
  // Not cut short by a stop: a modem that misses the DTR drop keeps the
  // call up.
  std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpDtrLowMs));
  int rc = open.control->SetDtr(true);
  PortFlushInput(port);
  return static_cast<uint16_t>(rc);
}

uint16_t PortSendInit(PortId port, orba::Clock& clock) {
  if (port.kind == PORT_ISDN) return LineOf(port).line ? static_cast<uint16_t>(CapiListen()) : ENODEV;
  PortFlushOutput(port);
  if (!LineOf(port).line || port.profile >= gConfig.modems.size()) return 1;
  std::string init(orba::FieldText(gConfig.modems[port.profile].init));
  std::vector<char> chunk(init.size() + 1);
  uint16_t position = 0;
  while (NextCommandChunk(init.c_str(), chunk.data(), chunk.size(), &position) == 0) {
    if (chunk[0] == '\0') {
      if (!clock.SleepMs(kCommandPauseMs)) break;
      continue;
    }
    uint32_t written = 0;
    if (WriteToPort(port, chunk.data(), static_cast<uint32_t>(strlen(chunk.data())), &written) != 0)
      break;
  }
  return 1;
}

int QueryPortSettings(uint32_t handle, PortSettings* settings) {
  OpenLine open = LineByHandle(handle);
  return open.line ? open.control->QuerySettings(settings) : EBADF;
}

int ApplyPortSettings(uint32_t handle, PortSettings* settings) {
  OpenLine open = LineByHandle(handle);
  if (!open.line) return EBADF;
  PortSettings current{};
  if (int rc = open.control->QuerySettings(&current)) return rc;
  settings->fbTimeout = (settings->fbTimeout & ~orba::kHardwareBufferingBits) |
                        (current.fbTimeout & orba::kHardwareBufferingBits);
  return open.control->ApplySettings(*settings);
}

int NextCommandChunk(const char* text, char* chunk, size_t chunkSize, uint16_t* position) {
  // Room for one character at least, so every call moves on.
  if (!text || !chunk || chunkSize < 2 || !position) return 1;
  size_t at = *position;
  for (size_t i = 0; i < at; ++i)
    if (text[i] == '\0') return 1;  // a position beyond the end
  if (text[at] == '\0' || at == UINT16_MAX) return 1;
  size_t n = 0;
  while (text[at] != '\0' && text[at] != '~' && n + 1 < chunkSize && at < UINT16_MAX) {
    chunk[n++] = text[at] == '|' ? '\r' : text[at];
    ++at;
  }
  chunk[n] = '\0';
  if (n == 0) ++at;  // the "~" of a pause
  *position = static_cast<uint16_t>(at);
  return 0;
}
