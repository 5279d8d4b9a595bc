// The requests and responses of the applications, taken from their queues
// by the network thread: each request is confirmed, and what it asks for
// is started; responses free what their indication held.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module.h"

namespace capimod {

namespace {

template <typename T>
T Read(const Bytes& message) {
  // Starts from zeros, so fields beyond the end of a short message read as 0. Bytes beyond the
  // structure are ignored here; HandleConnectReq reads its digits from the message itself.
  T parameters{};
  std::memcpy(&parameters, message.data(), std::min(message.size(), sizeof parameters));
  return parameters;
}

// The confirmation repeats the request's application id, command and number, by which the
// application can match the two.
template <typename T>
T Reply(const Bytes& request) {
  const auto header = Read<capi::MessageHeader>(request);
  return capi::MakeMessage<T>(header.applId, header.command, capi::kConf, header.number);
}

// Pads to four digits: 26 becomes 001A.
std::string Hex4(uint16_t value) {
  char text[8];
  (void)snprintf(text, sizeof text, "%04X", value);  // four digits fit
  return text;
}

}  // namespace

// A request is taken only while every message of the application found a
// slot: an application that does not fetch its messages soon finds its
// request queue full (kQueueFull).
void Module::HandleRequests() {
  for (auto& [id, reg] : registrations_) {
    // With one free message slot and three requests queued, the first confirmation takes the slot
    // and the second waits in the outbox. The third request then stays queued until the
    // application fetches a message.
    while (!reg->requests.empty() && reg->outbox.empty()) {
      Bytes message = std::move(reg->requests.front());
      reg->requests.pop_front();
      Handle(*reg, message);
    }
  }
  // Ended calls are dropped only after all requests are handled, so the handlers can keep using
  // Call pointers and loop over calls_ while they end a call.
  DropEndedCalls();
}

void Module::Handle(Registration& reg, const Bytes& message) {
  const auto header = Read<capi::MessageHeader>(message);
  if (header.subcommand == capi::kReq) {
    switch (header.command) {
      case capi::kListen: {
        const auto req = Read<capi::ListenReq>(message);
        auto conf = Reply<capi::ListenConf>(message);
        conf.controller = req.controller;
        conf.info = req.controller == 0 ? capi::kInfoOk : capi::kInfoIllegalController;
        if (req.controller == 0) reg.listening = true;
        Send(reg, conf);
        return;
      }
      case capi::kConnect:
        HandleConnectReq(reg, message);
        return;
      case capi::kSelectB2Protocol:
      case capi::kSelectB3Protocol: {  // both begin with the PLCI
        const auto req = Read<capi::SelectB2ProtocolReq>(message);
        auto conf = Reply<capi::PlciConf>(message);
        conf.plci = req.plci;
        Call* call = FindCall(reg.applId, req.plci);
        conf.info = call != nullptr ? capi::kInfoOk : capi::kInfoIllegalPlci;
        // Only the B2 request really has a dataLength; in a B3 request those bytes belong to other
        // parameters, so they must not be stored.
        if (call != nullptr && header.command == capi::kSelectB2Protocol) call->b2DataLength = req.dataLength;
        Send(reg, conf);
        return;
      }
      case capi::kConnectB3:
        HandleConnectB3Req(reg, Read<capi::ConnectB3Req>(message));
        return;
      case capi::kDataB3:
        HandleDataB3Req(reg, Read<capi::DataB3>(message));
        return;
      case capi::kDisconnectB3: {
        const auto req = Read<capi::DisconnectB3Req>(message);
        auto conf = Reply<capi::NcciConf>(message);
        conf.ncci = req.ncci;
        Call* call = FindConnection(reg.applId, req.ncci);
        // A second disconnect of the same connection is refused with kInfoWrongState while the
        // first is still being carried out.
        conf.info = call == nullptr ? capi::kInfoIllegalNcci
                    : call->b3Clearing ? capi::kInfoWrongState
                                       : capi::kInfoOk;
        Send(reg, conf);
        // From now on HandleDataB3Req refuses new blocks, so the queue of blocks to send can only
        // shrink.
        if (conf.info == capi::kInfoOk) call->b3Clearing = true;  // cleared once its blocks are out
        return;
      }
      case capi::kDisconnect: {
        const auto req = Read<capi::DisconnectReq>(message);
        auto conf = Reply<capi::PlciConf>(message);
        conf.plci = req.plci;
        Call* call = FindCall(reg.applId, req.plci);
        conf.info = call != nullptr ? capi::kInfoOk : capi::kInfoIllegalPlci;
        // Sent before the call is cleared, so that the confirmation comes ahead of any message the
        // clearing causes.
        Send(reg, conf);
        if (call != nullptr) ClearCall(*call, capi::kReasonNormal);
        return;
      }
    }
    return;
  }
  switch (header.command) {  // responses
    case capi::kConnect:
      HandleConnectResp(reg, Read<capi::ConnectResp>(message));
      return;
    case capi::kDataB3:
      HandleDataB3Resp(reg, Read<capi::DataB3Resp>(message));
      return;
    default:
      return;  // the other responses only acknowledge their indication
  }
}

// Only a refusal known at once goes into the confirmation. Later failures, such as a number that
// isn't listed, come after a good confirmation and clear the call under its new PLCI.
void Module::HandleConnectReq(Registration& reg, const Bytes& message) {
  const auto req = Read<capi::ConnectReq>(message);
  auto conf = Reply<capi::PlciConf>(message);
  // Settings are read again for each outgoing call, so edits apply without a new registration. The
  // result is ignored: after a bad file the call goes on with the former settings.
  ReloadSettings(reg.applId);
  std::string digits;
  // The length counts one byte that still lies in the fixed part, hence the -1: a length of 8
  // means 7 bytes after the structure. A length of 0 gives an end before the start, so no digits
  // are read. The message's own size caps a length that is too large.
  size_t numberEnd = std::min(message.size(), sizeof req - 1 + size_t{req.numberLength});
  // Characters other than digits are skipped, so 089-12 is looked up as 08912.
  for (size_t i = sizeof req; i < numberEnd; ++i)
    if (message[i] >= '0' && message[i] <= '9') digits += static_cast<char>(message[i]);
  // The refusal from the settings comes first, so it applies even to a request that is itself
  // faulty.
  if (settings_.refuseInfo != 0)
    conf.info = settings_.refuseInfo;
  else if (req.controller != 0)
    conf.info = capi::kInfoIllegalController;
  else if (digits.empty())
    conf.info = capi::kInfoIllegalParameter;
  if (conf.info != capi::kInfoOk) {
    Send(reg, conf);  // with PLCI 0: there is no call to clear
    return;
  }
  auto call = std::make_shared<Call>();
  call->plci = conf.plci = NewPlci();
  call->owner = reg.applId;
  call->pace = settings_.paceBitsPerSecond;
  call->dropReason = settings_.dropReason;
  call->dropAfterBytes = settings_.dropAfterBytes;
  calls_.push_back(call);
  Send(reg, conf);
  trace_.Event(reg.applId, "call " + Hex4(call->plci) + ": number " + digits);
  // A drop reason with a negative byte count clears the call right away, before the number is
  // looked up.
  if (call->dropReason != 0 && call->dropAfterBytes < 0) {
    ClearCall(*call, call->dropReason);
    return;
  }
  Destination destination;
  std::string error;
  // A directory that can't be read is reported and then treated like an unlisted number. For the
  // application both end with kReasonUnallocatedNumber.
  switch (LookUpNumber(settings_.directory, digits, &destination, &error)) {
    case LookUp::kFound:
      StartLookup(*call, destination);
      return;
    case LookUp::kBadFile:
      fprintf(stderr, "capi: %s\n", error.c_str());
      trace_.Event(reg.applId, error);
      [[fallthrough]];
    case LookUp::kNotListed:
      ClearCall(*call, capi::kReasonUnallocatedNumber);
      return;
  }
}

void Module::HandleConnectB3Req(Registration& reg, const capi::ConnectB3Req& req) {
  auto conf = capi::MakeMessage<capi::ConnectB3Conf>(reg.applId, capi::kConnectB3, capi::kConf, req.header.number);
  conf.plci = req.plci;
  Call* call = FindCall(reg.applId, req.plci);
  int connection = -1;
  if (call == nullptr) {
    conf.info = capi::kInfoIllegalPlci;
  } else if (call->state != Call::State::kUp || call->ncci != 0) {
    conf.info = capi::kInfoWrongState;
  } else if (settings_.refuseB3Info != 0) {
    conf.info = settings_.refuseB3Info;
  } else {
    // A connection whose data slots are all free; slots of an earlier
    // connection stay taken until their indications are answered.
    for (int c = 0; c < reg.maxConnections && connection < 0; ++c) {
      bool free = true;
      // Connection c owns maxBlocks data slots in a row: with 7 blocks, connection 2 has slots 14
      // to 20.
      for (int b = 0; b < reg.maxBlocks; ++b) free = free && reg.dataSlots[c * reg.maxBlocks + b].ncci == 0;
      bool taken = false;
      // Free data slots alone don't prove a connection unused, because one that has received
      // nothing yet has all its slots free.
      for (auto& other : calls_) taken = taken || (other->owner == reg.applId && other->connection == c);
      if (free && !taken) connection = c;
    }
    if (connection < 0) conf.info = capi::kInfoNoConnectionFree;
  }
  if (conf.info != capi::kInfoOk) {
    Send(reg, conf);
    return;
  }
  // The 16-bit counter wraps from 65535 to 0, which is skipped because it means no B3 connection.
  // Owner 0 makes the search cover the calls of all applications, so NCCIs are unique across them.
  do {
    ++lastNcci_;
  } while (lastNcci_ == 0 || FindConnection(0, lastNcci_) != nullptr);
  call->ncci = conf.ncci = lastNcci_;
  call->connection = connection;
  call->nextRxBlock = 0;
  call->carried = 0;
  call->txFreeAt = call->rxFreeAt = SteadyClock::now();
  // The confirmation tells the application its NCCI, so it must go out before the indication that
  // uses it.
  Send(reg, conf);
  auto active = capi::MakeMessage<capi::ConnectB3ActiveInd>(reg.applId, capi::kConnectB3Active, capi::kInd,
                                                            NextIndicationNumber(reg));
  active.ncci = call->ncci;
  Send(reg, active);
  trace_.Event(reg.applId, "call " + Hex4(call->plci) + ": B3 connection " + Hex4(call->ncci) + " up");
}

// A refused block is confirmed at once with the reason. An accepted one gets no confirmation here,
// only after it has been sent.
void Module::HandleDataB3Req(Registration& reg, const capi::DataB3& req) {
  auto conf = capi::MakeMessage<capi::DataB3Conf>(reg.applId, capi::kDataB3, capi::kConf, req.header.number);
  conf.ncci = req.ncci;
  conf.blockNumber = req.blockNumber;
  Call* call = FindConnection(reg.applId, req.ncci);
  if (call == nullptr)
    conf.info = capi::kInfoIllegalNcci;
  else if (call->b3Clearing)
    conf.info = capi::kInfoWrongState;
  else if (req.dataLength == 0 || req.dataLength > reg.maxBlockLen || req.data == 0)
    conf.info = capi::kInfoIllegalParameter;
  else if (call->tx.size() >= reg.maxBlocks)
    conf.info = capi::kInfoTooManyBlocks;
  if (conf.info != capi::kInfoOk) {
    Send(reg, conf);
    return;
  }
  OutgoingBlock block;
  // Only the address is kept, not the bytes, so the application must leave the data in place until
  // the block is confirmed.
  block.data = req.data;
  block.length = req.dataLength;
  block.blockNumber = req.blockNumber;
  block.number = req.header.number;
  call->tx.push_back(block);  // confirmed once it has left (channel.cpp)
}

void Module::HandleConnectResp(Registration& reg, const capi::ConnectResp& resp) {
  for (auto& call : calls_) {
    // Once one application has taken the call it is no longer on offer, so a later answer from
    // another finds nothing here and has no effect.
    if (call->plci != resp.plci || call->state != Call::State::kOffered) continue;
    // An application that was not offered the call, or has already rejected it, can't take it.
    if (std::find(call->offeredTo.begin(), call->offeredTo.end(), reg.applId) == call->offeredTo.end()) return;
    if (resp.reject != 0) {
      std::erase(call->offeredTo, reg.applId);
      trace_.Event(reg.applId, "incoming call " + Hex4(call->plci) + " rejected (" + Hex4(resp.reject) + ")");
      // One rejection doesn't end the call; it ends when the last application it was offered to
      // has rejected it.
      if (call->offeredTo.empty()) EndCall(*call);
      return;
    }
    call->offeredTo.clear();  // the other applications' offers lapse
    call->owner = reg.applId;
    call->pace = settings_.paceBitsPerSecond;
    call->dropReason = settings_.dropReason;
    call->dropAfterBytes = settings_.dropReason != 0 ? settings_.dropAfterBytes : -1;
    // The call is up but has no B3 connection yet. HandleConnectB3Req accepts a request for one
    // only in this state.
    call->state = Call::State::kUp;
    auto active = capi::MakeMessage<capi::ConnectActiveInd>(reg.applId, capi::kConnectActive, capi::kInd,
                                                            NextIndicationNumber(reg));
    active.plci = call->plci;
    Send(reg, active);
    trace_.Event(reg.applId, "incoming call " + Hex4(call->plci) + " taken");
    return;
  }
}

void Module::HandleDataB3Resp(Registration& reg, const capi::DataB3Resp& resp) {
  // Looks at the slots and not at the calls, so a late response still frees its slot after the
  // connection is gone. A response that matches no slot is ignored.
  for (auto& slot : reg.dataSlots) {
    if (slot.ncci == resp.ncci && slot.blockNumber == resp.blockNumber) {
      slot.ncci = 0;
      return;
    }
  }
}

uint16_t Module::NewPlci() {
  auto inUse = [&](uint16_t plci) {
    for (auto& call : calls_)
      if (call->plci == plci && call->state != Call::State::kEnded) return true;
    return false;
  };
  // Numbers run on from the last one given, so that of a finished call isn't reused at once. After
  // 65535 the counter wraps, and 0 is skipped.
  do {
    ++lastPlci_;
  } while (lastPlci_ == 0 || inUse(lastPlci_));
  return lastPlci_;
}

// owner 0 finds the call of any application.
Call* Module::FindCall(uint16_t owner, uint16_t plci) {
  // Calls on offer are left out, so an application can't disconnect or configure an incoming call
  // by its PLCI before it has taken it.
  for (auto& call : calls_)
    if (call->plci == plci && call->state != Call::State::kEnded && call->state != Call::State::kOffered &&
        (owner == 0 || call->owner == owner))
      return call.get();
  return nullptr;
}

Call* Module::FindConnection(uint16_t owner, uint16_t ncci) {
  // Calls without a B3 connection hold 0 here, so without this test a request with NCCI 0 would
  // match one of them.
  if (ncci == 0) return nullptr;
  for (auto& call : calls_)
    if (call->ncci == ncci && call->state != Call::State::kEnded && (owner == 0 || call->owner == owner))
      return call.get();
  return nullptr;
}

}  // namespace capimod
