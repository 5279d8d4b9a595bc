// A stand-in for the ISDN module that the CAPI tests control: it keeps
// every message handed to it, answers API_PUT_MESSAGE with the results the
// test gives, and delivers the messages the test writes out through the
// program's signal handler, on a thread of its own as a module does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi_client.h"
#include "module_harness.h"
#include "platform/clock.h"

namespace isdntest {

using capitest::Bytes;
using capitest::Hex;
using capitest::Long;
using capitest::Word;

class FakeModule {
 public:
  // Installed as the module CapiOpen loads; the real loader is back when
  // it is destroyed.
  FakeModule();
  ~FakeModule();

  bool refuseRegistration = false;
  bool loadFails = false;
  // Results of the next API_PUT_MESSAGE calls (then 0).
  void PutResults(std::vector<uint16_t> results);
  // Called with each message the module took, on the sender's thread,
  // before API_PUT_MESSAGE returns.
  std::function<void(const Bytes&)> onPut;

  // The messages taken so far, and the next one not yet looked at.
  std::vector<Bytes> Taken();
  Bytes NextTaken(int ms = 3000);
  // True when no message is handed over within `ms`.
  bool NothingTaken(int ms);
  // The next taken message with this command and subcommand, passing over others.
  Bytes NextTakenOf(uint8_t command, uint8_t subcommand, int ms = 3000);

  // Queues `message` for applId and signals it; Settle() waits until every
  // delivered message has been handled.
  void Deliver(uint16_t applId, const Bytes& message);
  bool Settle(int ms = 3000);

  uint16_t lastApplId() const;
  void* bufferOf(uint16_t applId) const;
  int releases() const;

 private:
  void Deliveries(std::stop_token stop);
};

// Answers the requests of one registration from FakeModule::onPut as an
// exchange and the far end would: a call comes up, data blocks are
// confirmed, clearings are indicated.  The fields make a step fail or stay
// unanswered instead; they may be changed while calls run.
struct Exchange {
  std::atomic<uint16_t> connectInfo{0};  // CONNECT_CONF's info
  std::atomic<uint16_t> callReason{0};   // nonzero: DISCONNECT_IND with it instead of CONNECT_ACTIVE_IND
  std::atomic<bool> answerCall{true};    // false: nothing after CONNECT_CONF
  std::atomic<uint16_t> b3Info{0};       // CONNECT_B3_CONF's info
  std::atomic<bool> answerB3{true};      // false: nothing after CONNECT_B3_CONF
  std::atomic<bool> confirmData{true};
  std::atomic<bool> answerClearing{true};

  // The data of every DATA_B3_REQ so far, in order (copied when it was
  // handed over: the block is freed at its confirmation).
  std::string SentData();
  void NoteSent(const void* data, size_t length);

 private:
  std::mutex mutex_;
  std::string sent_;
};
inline constexpr uint16_t kExchangePlci = 0x0102, kExchangeNcci = 0x0201;
void AnswerAsExchange(FakeModule& module, uint16_t applId, Exchange& exchange);

// The messages of the module, written out from their tables.
Bytes ConnectConf(uint16_t appl, uint16_t number, uint16_t plci, uint16_t info);
Bytes ConnectB3Conf(uint16_t appl, uint16_t number, uint16_t plci, uint16_t ncci, uint16_t info);
Bytes Conf(uint16_t appl, uint8_t command, uint16_t number, uint16_t id, uint16_t info);
Bytes DataB3Conf(uint16_t appl, uint16_t number, uint16_t ncci, uint8_t block, uint16_t info);
Bytes IdInd(uint16_t appl, uint8_t command, uint16_t number, uint16_t id);
Bytes ReasonInd(uint16_t appl, uint8_t command, uint16_t number, uint16_t id, uint16_t reason);
Bytes DataB3Ind(uint16_t appl, uint16_t number, uint16_t ncci, uint16_t length, uint32_t data, uint8_t block);

}  // namespace isdntest
