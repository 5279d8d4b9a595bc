// What the handshake tests and fuzzers share: a sink that records every
// report, our system as they configure it, and the node they call.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fido/address.h"
#include "protocols/handshake_work.h"

namespace orba::test {

// Records every report; safe to call from several threads.
class HandshakeRecorder final : public HandshakeSink {
 public:
  void Status(const char* text) override;
  void EmsiDone(int result) override;
  void WazooDone(int result) override;

  std::vector<std::string> statuses() const;
  int Count(std::string_view status) const;
  // The kind ("EMSI"/"WaZOO") and result of each completion report.
  std::vector<std::pair<std::string, int>> reports() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<std::string, int>> reports_;
};

// gConfig as our side of the tests: 2:240/5 with akas 2:240/6.1 and 1:100/1,
// sysop "J\xE4ger" (a high byte), system "Back\Slash BBS", pick-up "PUA",
// and the session password "Secret" for 2:5020/999.
void ConfigureTestSystem();
inline constexpr FidoAddress kCalled{2, 5020, 999, 0};

// Number of times `what` occurs in `text`.
int Occurrences(std::string_view text, std::string_view what);

}  // namespace orba::test
