// What the session tests share: a message backend that delivers posts when
// asked, the log lines and error boxes caught, and a configuration with one
// modem profile; the temporary folder and file helpers of the test support.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/messaging.h"
#include "support/files.h"
#include "support/temp_dir.h"

using orba::test::ReadFile;
using orba::test::TempDir;

// Windows are numbers; a window's procedure is a function of the test.
inline HWND FakeWindow(intptr_t n) { return reinterpret_cast<HWND>(n); }

struct Message {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

class FakeBackend : public orba::MessageBackend {
 public:
  using Proc = std::function<MRESULT(ULONG, MPARAM, MPARAM)>;
  FakeBackend() { orba::SetMessageBackend(this); }
  ~FakeBackend() override { orba::SetMessageBackend(nullptr); }

  void Register(HWND hwnd, Proc proc) { procs_[hwnd] = std::move(proc); }
  BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    posted.push_back({hwnd, msg, mp1, mp2});
    return 1;
  }
  MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
    sent.push_back({hwnd, msg, mp1, mp2});
    auto it = procs_.find(hwnd);
    return it == procs_.end() ? nullptr : it->second(msg, mp1, mp2);
  }
  // Delivers the queued posts to registered windows, in order, until none
  // are left; posts to other windows stay in `posted`.
  void Pump() {
    std::deque<Message> pending(posted.begin(), posted.end());
    posted.clear();
    while (!pending.empty()) {
      Message m = pending.front();
      pending.pop_front();
      auto it = procs_.find(m.hwnd);
      if (it == procs_.end()) {
        undelivered.push_back(m);
      } else {
        it->second(m.msg, m.mp1, m.mp2);
      }
      pending.insert(pending.end(), posted.begin(), posted.end());
      posted.clear();
    }
  }

  std::vector<Message> posted;
  std::vector<Message> sent;
  std::vector<Message> undelivered;

 private:
  std::map<HWND, Proc> procs_;
};

// Log lines without their time stamp, and error box texts.
class CaughtLog {
 public:
  CaughtLog() {
    orba::SetLogSink([this](const char* line) {
      std::string s = line;
      lines.push_back(s.size() > 20 ? s.substr(20) : s);
    });
    orba::SetErrorBoxPresenter([this](const char* text) {
      boxes.push_back(text);
      return 0;
    });
  }
  ~CaughtLog() {
    orba::SetLogSink(nullptr);
    orba::SetErrorBoxPresenter(nullptr);
  }
  std::vector<std::string> lines;
  std::vector<std::string> boxes;
};

// Adds a COM port and returns its index.
inline uint16_t AddComPort(const char* codename, uint8_t state = PORT_FREE) {
  PortEntry port{};
  orba::CopyText(port.codename, codename);
  orba::CopyText(port.device, "TCP");
  port.state = state;
  gConfig.comPorts.push_back(port);
  return static_cast<uint16_t>(gConfig.comPorts.size() - 1);
}

// Adds a modem profile with the given port codes and modem types.
inline ModemProfile& AddModemProfile(std::vector<const char*> codes, std::vector<int16_t> types,
                                     int16_t dialInterval = 0, uint16_t maxRedial = 3) {
  ModemProfile profile{};
  for (size_t i = 0; i < codes.size(); ++i) orba::CopyText(profile.portCodes[i], codes[i]);
  size_t i = 0;
  for (; i < types.size(); ++i) profile.modemTypes[i] = types[i];
  if (i < 20) profile.modemTypes[i] = 256;
  profile.dialInterval = dialInterval;
  profile.maxRedial = maxRedial;
  gConfig.modems.push_back(profile);
  return gConfig.modems.back();
}
