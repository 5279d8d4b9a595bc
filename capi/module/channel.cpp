// The network side: every call is a TCP connection, whose opening is the
// D-channel connection and whose bytes are the B channel.  One thread runs
// all calls without blocking: name look-ups run in the C library's
// background (getaddrinfo_a), sockets are non-blocking, and poll waits for
// the next thing to do, a paced block's time, or a wake-up from an entry
// point.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "module.h"

namespace capimod {

using std::chrono::milliseconds;

// One name look-up in progress; the C library writes into it until it ends.
struct Lookup {
  gaicb request{};
  addrinfo hints{};
  std::string host, port;
};

namespace {

constexpr auto kGiveUp = std::chrono::seconds(60);  // look-up and connection together
constexpr auto kLookupPoll = milliseconds(20);
constexpr uint8_t kServiceData = 7;  // the service of an incoming call

// The time a paced line takes for `bytes`.
SteadyClock::duration LineTime(size_t bytes, uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return SteadyClock::duration::zero();
  return std::chrono::microseconds(static_cast<int64_t>(bytes) * 8 * 1000000 / bitsPerSecond);
}

// A B channel holds next to nothing in flight, so a far end that writes
// faster than the line carries is held back at once, as on a real line.
// Without this, TCP's buffers on the way would take a whole file ahead of
// the line, and the far end, done writing long before its data arrived,
// would give up waiting for the answer.  Small buffers of our own keep the
// window small; a small segment size keeps the far end's send buffer small
// too (the kernel sizes it by segments, and loopback's are 64 KiB).
constexpr int kSocketBuffer = 4096;  // the kernel doubles it
constexpr int kSegment = 1460;       // as on an Ethernet

void LimitBuffering(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &kSegment, sizeof kSegment);
}

uint16_t ReasonOfConnectError(int error) {
  switch (error) {
    case ECONNREFUSED: return capi::kReasonUserBusy;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH: return capi::kReasonNoUserResponding;
    default: return capi::kReasonNetworkOutOfOrder;
  }
}

void Want(pollfd* want, int fd, short events) {
  want->fd = fd;
  want->events |= events;
}

std::string Hex4(uint16_t value) {
  char text[8];
  (void)snprintf(text, sizeof text, "%04X", value);  // four digits fit
  return text;
}

void FreeLookup(Lookup* lookup) {
  if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
  delete lookup;
}

}  // namespace

void Module::NetworkLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Call>> polled;
  while (!stop.stop_requested()) {
    HandleRequests();
    ReapLookups();
    TimePoint now = SteadyClock::now();
    TimePoint wakeAt = now + std::chrono::seconds(1);
    if (!abandoned_.empty()) wakeAt = now + kLookupPoll;
    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    int listenFd = listenFd_;
    if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
    size_t firstCall = fds.size();
    polled.clear();
    for (size_t i = 0; i < calls_.size(); ++i) {
      std::shared_ptr<Call> call = calls_[i];
      pollfd want{-1, 0, 0};
      Advance(*call, now, &want, &wakeAt);
      call->revents = 0;
      if (want.fd >= 0 && call->state != Call::State::kEnded) {
        fds.push_back(want);
        polled.push_back(call);
      }
    }
    DropEndedCalls();
    auto wait = std::chrono::ceil<milliseconds>(wakeAt - SteadyClock::now()).count();
    lock.unlock();
    poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 1000)));
    lock.lock();
    uint64_t count;
    while (read(wakeFd_, &count, sizeof count) > 0) {
    }
    for (size_t i = 0; i < polled.size(); ++i) polled[i]->revents = fds[firstCall + i].revents;
    if (listenFd >= 0 && listenFd == listenFd_ && (fds[1].revents & POLLIN)) AcceptCall();
  }
}

// Does what the call can do now; says in *want what to wait for and moves
// *wakeAt forward to the call's next deadline.
void Module::Advance(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt) {
  switch (call.state) {
    case Call::State::kResolving: {
      int rc = gai_error(&call.lookup->request);
      if (rc == EAI_INPROGRESS) {
        if (now >= call.giveUpAt) {
          ClearCall(call, capi::kReasonNoUserResponding);
          return;
        }
        *wakeAt = std::min(*wakeAt, now + kLookupPoll);
        return;
      }
      Lookup* lookup = call.lookup;
      call.lookup = nullptr;
      if (rc != 0) {
        trace_.Event(call.owner, "call " + Hex4(call.plci) + ": " + lookup->host + ": " + gai_strerror(rc));
        FreeLookup(lookup);
        ClearCall(call, capi::kReasonOutOfOrder);
        return;
      }
      call.addresses = lookup->request.ar_result;
      call.nextAddress = call.addresses;
      lookup->request.ar_result = nullptr;
      FreeLookup(lookup);
      ConnectNext(call, 0);
      if (call.state == Call::State::kConnecting) Want(want, call.fd, POLLOUT);
      *wakeAt = std::min(*wakeAt, call.giveUpAt);
      return;
    }
    case Call::State::kConnecting: {
      if (call.revents != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(call.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
          CallUp(call);
          *wakeAt = now;  // on to the connected state at once
          return;
        }
        close(call.fd);
        call.fd = -1;
        ConnectNext(call, error);
        if (call.state != Call::State::kConnecting) return;
      } else if (now >= call.giveUpAt) {
        ClearCall(call, capi::kReasonNoUserResponding);
        return;
      }
      Want(want, call.fd, POLLOUT);
      *wakeAt = std::min(*wakeAt, call.giveUpAt);
      return;
    }
    case Call::State::kOffered:
      if (call.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        trace_.Event(0, "incoming call " + Hex4(call.plci) + ": the caller hung up");
        EndCall(call);
        return;
      }
      Want(want, call.fd, POLLRDHUP);
      return;
    case Call::State::kUp:
      if (call.ncci == 0) {  // only the D channel: notice a hang-up
        if (call.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
          ClearCall(call, capi::kReasonNormalClearing);
          return;
        }
        Want(want, call.fd, POLLRDHUP);
        return;
      }
      Transmit(call, now, want, wakeAt);
      if (call.state == Call::State::kEnded) return;
      if (call.b3Clearing && call.tx.empty()) {
        ClearB3(call, capi::kReasonNormal);
        *wakeAt = now;
        return;
      }
      Receive(call, now, want, wakeAt);
      if (call.state == Call::State::kEnded) return;
      if (call.dropAfterBytes >= 0 && call.carried >= static_cast<uint64_t>(call.dropAfterBytes)) {
        trace_.Event(call.owner, "call " + Hex4(call.plci) + ": dropped after " +
                                     std::to_string(call.carried) + " bytes");
        ClearCall(call, call.dropReason);
      }
      return;
    case Call::State::kEnded:
      return;
  }
}

// A numeric address is taken at once; a name is looked up in the
// background.
void Module::StartLookup(Call& call, const Destination& destination) {
  call.destination = destination.host + ":" + destination.port;
  trace_.Event(call.owner, "call " + Hex4(call.plci) + ": connecting to " + call.destination);
  call.giveUpAt = SteadyClock::now() + kGiveUp;
  addrinfo numeric{};
  numeric.ai_socktype = SOCK_STREAM;
  numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(destination.host.c_str(), destination.port.c_str(), &numeric, &call.addresses) == 0) {
    call.nextAddress = call.addresses;
    ConnectNext(call, 0);
    return;
  }
  auto* lookup = new Lookup;
  lookup->host = destination.host;
  lookup->port = destination.port;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  sigevent notify{};
  notify.sigev_notify = SIGEV_NONE;
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, &notify) != 0) {
    delete lookup;
    ClearCall(call, capi::kReasonNetworkOutOfOrder);
    return;
  }
  call.lookup = lookup;
  call.state = Call::State::kResolving;
}

// Tries the next address of the call's host; when none is left the call is
// cleared with the reason of the last failure.
void Module::ConnectNext(Call& call, int lastError) {
  while (call.nextAddress != nullptr) {
    const addrinfo* address = call.nextAddress;
    call.nextAddress = address->ai_next;
    int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    LimitBuffering(fd);  // before the connection, so that its window is small from the start
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
      call.fd = fd;
      call.state = Call::State::kConnecting;
      return;
    }
    lastError = errno;
    close(fd);
  }
  trace_.Event(call.owner, "call " + Hex4(call.plci) + ": " + call.destination + ": " +
                               (lastError != 0 ? strerror(lastError) : "no address"));
  ClearCall(call, ReasonOfConnectError(lastError));
}

void Module::CallUp(Call& call) {
  int on = 1;
  setsockopt(call.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  freeaddrinfo(call.addresses);
  call.addresses = nullptr;
  call.nextAddress = nullptr;
  call.state = Call::State::kUp;
  trace_.Event(call.owner, "call " + Hex4(call.plci) + ": connected to " + call.destination);
  Registration* reg = Find(call.owner);
  auto active = capi::MakeMessage<capi::ConnectActiveInd>(call.owner, capi::kConnectActive, capi::kInd,
                                                          NextIndicationNumber(*reg));
  active.plci = call.plci;
  Send(*reg, active);
}

// Writes the first blocks of the call's queue; a block is confirmed when the
// line would have sent it (at once without pacing).
void Module::Transmit(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt) {
  Registration* reg = Find(call.owner);
  while (!call.tx.empty()) {
    OutgoingBlock& block = call.tx.front();
    if (block.written == block.length) {
      if (now < block.leavesAt) {
        *wakeAt = std::min(*wakeAt, block.leavesAt);
        return;
      }
      auto conf = capi::MakeMessage<capi::DataB3Conf>(call.owner, capi::kDataB3, capi::kConf, block.number);
      conf.ncci = call.ncci;
      conf.blockNumber = block.blockNumber;
      call.tx.pop_front();
      Send(*reg, conf);
      continue;
    }
    if (now < call.txFreeAt) {
      *wakeAt = std::min(*wakeAt, call.txFreeAt);
      return;
    }
    const auto* data = static_cast<const uint8_t*>(capi::FromFarAddress(block.data));
    ssize_t n = send(call.fd, data + block.written, block.length - block.written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        Want(want, call.fd, POLLOUT);
        return;
      }
      ClearCall(call, errno == EPIPE || errno == ECONNRESET ? capi::kReasonNormalClearing
                                                             : capi::kReasonNetworkOutOfOrder);
      return;
    }
    block.written += static_cast<size_t>(n);
    call.carried += static_cast<uint64_t>(n);
    if (block.written < block.length) {
      Want(want, call.fd, POLLOUT);
      return;
    }
    block.leavesAt = call.txFreeAt = now + LineTime(block.length, call.pace);
  }
}

// Reads received bytes into free data slots of the owner, one DATA_B3_IND
// per block, as long as slots are free and the pacing allows.
void Module::Receive(Call& call, TimePoint now, pollfd* want, TimePoint* wakeAt) {
  if (call.b3Clearing) return;
  Registration* reg = Find(call.owner);
  size_t blockSize = reg->maxBlockLen;
  if (call.b2DataLength != 0 && call.b2DataLength < blockSize) blockSize = call.b2DataLength;
  int first = call.connection * reg->maxBlocks;
  while (true) {
    if (now < call.rxFreeAt) {
      *wakeAt = std::min(*wakeAt, call.rxFreeAt);
      return;
    }
    int slot = -1;
    for (int s = first; s < first + reg->maxBlocks && slot < 0; ++s)
      if (reg->dataSlots[s].ncci == 0) slot = s;
    if (slot < 0) return;  // woken again by the DATA_B3_RESP that frees one
    ssize_t n = recv(call.fd, reg->DataSlot(slot), blockSize, MSG_DONTWAIT);
    if (n == 0) {
      trace_.Event(call.owner, "call " + Hex4(call.plci) + ": the far end hung up");
      ClearCall(call, capi::kReasonNormalClearing);
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        Want(want, call.fd, POLLIN);
        return;
      }
      ClearCall(call, errno == ECONNRESET ? capi::kReasonNormalClearing : capi::kReasonNetworkOutOfOrder);
      return;
    }
    reg->dataSlots[slot] = {call.ncci, call.nextRxBlock};
    auto ind = capi::MakeMessage<capi::DataB3>(call.owner, capi::kDataB3, capi::kInd, NextIndicationNumber(*reg));
    ind.ncci = call.ncci;
    ind.dataLength = static_cast<uint16_t>(n);
    ind.data = capi::ToFarAddress(reg->DataSlot(slot));
    ind.blockNumber = call.nextRxBlock++;
    Send(*reg, ind);
    call.carried += static_cast<uint64_t>(n);
    call.rxFreeAt = now + LineTime(static_cast<size_t>(n), call.pace);
    if (call.dropAfterBytes >= 0 && call.carried >= static_cast<uint64_t>(call.dropAfterBytes)) return;
  }
}

// Ends the B3 connection: blocks not yet sent are confirmed as such, then
// DISCONNECT_B3_IND.  The data slots stay taken until they are answered.
void Module::ClearB3(Call& call, uint16_t reason) {
  Registration* reg = Find(call.owner);
  for (const OutgoingBlock& block : call.tx) {
    auto conf = capi::MakeMessage<capi::DataB3Conf>(call.owner, capi::kDataB3, capi::kConf, block.number);
    conf.ncci = call.ncci;
    conf.blockNumber = block.blockNumber;
    conf.info = capi::kInfoDataNotSent;
    Send(*reg, conf);
  }
  call.tx.clear();
  auto ind =
      capi::MakeMessage<capi::DisconnectB3Ind>(call.owner, capi::kDisconnectB3, capi::kInd, NextIndicationNumber(*reg));
  ind.ncci = call.ncci;
  ind.reason = reason;
  Send(*reg, ind);
  trace_.Event(call.owner, "call " + Hex4(call.plci) + ": B3 connection " + Hex4(call.ncci) + " cleared");
  call.ncci = 0;
  call.connection = -1;
  call.b3Clearing = false;
}

// Ends the call for its owner: the B3 connection first, then
// DISCONNECT_IND with `reason`.
void Module::ClearCall(Call& call, uint16_t reason) {
  if (call.state == Call::State::kEnded) return;
  if (call.ncci != 0) ClearB3(call, capi::kReasonNormal);
  if (Registration* reg = Find(call.owner)) {
    auto ind =
        capi::MakeMessage<capi::DisconnectInd>(call.owner, capi::kDisconnect, capi::kInd, NextIndicationNumber(*reg));
    ind.plci = call.plci;
    ind.reason = reason;
    Send(*reg, ind);
  }
  trace_.Event(call.owner, "call " + Hex4(call.plci) + ": cleared (" + Hex4(reason) + ")");
  EndCall(call);
}

// Lets go of everything the call holds, without a message.
void Module::EndCall(Call& call) {
  if (call.fd >= 0) close(call.fd);
  call.fd = -1;
  if (call.lookup != nullptr) {
    switch (gai_cancel(&call.lookup->request)) {
      case EAI_NOTCANCELED:
        abandoned_.push_back(call.lookup);  // freed once it has ended
        break;
      default:
        FreeLookup(call.lookup);
    }
    call.lookup = nullptr;
  }
  if (call.addresses != nullptr) freeaddrinfo(call.addresses);
  call.addresses = nullptr;
  call.nextAddress = nullptr;
  call.tx.clear();
  call.state = Call::State::kEnded;
}

void Module::DropEndedCalls() {
  std::erase_if(calls_, [](const std::shared_ptr<Call>& call) { return call->state == Call::State::kEnded; });
}

void Module::ReapLookups() {
  std::erase_if(abandoned_, [](Lookup* lookup) {
    if (gai_error(&lookup->request) == EAI_INPROGRESS) return false;
    FreeLookup(lookup);
    return true;
  });
}

// Listens where the setting "listen" says (a numeric address, so that no
// look-up can hold this up); the trace names the port, also one the system
// chose for port 0.
void Module::OpenListener() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  listenAddress_ = settings_.listen;
  if (listenAddress_.empty()) return;
  Destination where;
  ParseDestination(listenAddress_, &where);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* address = nullptr;
  int rc = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &address);
  std::string failure = rc != 0 ? gai_strerror(rc) : "";
  if (rc == 0) {
    int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd >= 0) LimitBuffering(fd);  // the accepted calls inherit it
    if (fd >= 0 && bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, 8) == 0) {
      listenFd_ = fd;
    } else {
      failure = strerror(errno);
      if (fd >= 0) close(fd);
    }
    freeaddrinfo(address);
  }
  if (listenFd_ < 0) {
    fprintf(stderr, "capi: cannot listen for incoming calls on %s: %s\n", listenAddress_.c_str(), failure.c_str());
    trace_.Event(0, "cannot listen for incoming calls on " + listenAddress_ + ": " + failure);
    return;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  uint16_t port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  trace_.Event(0, "listening for incoming calls on " + where.host + " port " + std::to_string(port));
  Wake();
}

// A connection to the listening port is an incoming call, offered to every
// application that has listened; with none, it is hung up at once.
void Module::AcceptCall() {
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  auto call = std::make_shared<Call>();
  call->fd = fd;
  call->state = Call::State::kOffered;
  call->plci = NewPlci();
  for (auto& [id, reg] : registrations_) {
    if (!reg->listening) continue;
    call->offeredTo.push_back(id);
    auto ind = capi::MakeMessage<capi::ConnectInd>(id, capi::kConnect, capi::kInd, NextIndicationNumber(*reg));
    ind.plci = call->plci;
    ind.service = kServiceData;
    ind.eaz = '0';
    Send(*reg, ind);
  }
  if (call->offeredTo.empty()) {
    trace_.Event(0, "incoming call hung up: no application listens");
    close(fd);
    return;
  }
  trace_.Event(0, "incoming call " + Hex4(call->plci) + " offered");
  calls_.push_back(call);
}

}  // namespace capimod
