#include "protocols/zmodem_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/worker.h"
#include "protocols/crc.h"
#include "protocols/zmodem_dates.h"

namespace orba {
namespace {

constexpr uint32_t kMinBlock = 64;
constexpr uint32_t kStartBlock = 1024;
constexpr int kReofferWaitMs = 1000;
// Garbled answers to one file's offer before the line counts as unusable.
constexpr int kMaxGarbledAnswers = 10;
constexpr int kQueuedHeaderMs = 100;
// A new frame (ZCRCE, then ZDATA with the position) at least this often: it
// costs no round trip, and it gives the receiver a position to check its
// count against, so data lost or doubled on the way is found early.
constexpr uint32_t kFrameBytes = 32768;
constexpr int64_t kFrameMs = 4000;
// The batch's end: ZFIN at most this often, each time waiting this long for
// the receiver's own ZFIN.  Without it the batch did not complete.
constexpr int kFinishTries = 3;
constexpr int kFinishAnswerMs = 10000;

std::string BareName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

class ZmodemSender : public TransferWorker {
 public:
  ZmodemSender(Line& line, TransferArea& area, Clock& clock, TransferSink& sink)
      : TransferWorker(line, area, clock, sink) {}
  BatchEnd Run();

 private:
  enum class State {
    kAwait,       // after ZRQINIT and after every ZEOF
    kFileStep,    // offer the current entry
    kFileAnswer,  // ZRPOS or ZSKIP to the offer
    kDataStep,    // a ZRPOS: reposition and start a frame
    kBlockLoop,   // stream blocks, watch for answers
    kEnd,         // ZFIN, ZFIN, "OO"
    kFinish,
  };

  State Await();
  State FileStep();
  State FileAnswer();
  State DataStep();
  State BlockLoop();
  State End();
  State Abort(const char* why, uint32_t position);
  State Refused();
  void AnswerCrcRequest();
  void FileClosedAndSent();
  bool HeaderWithin(int ms);
  bool Crc32() const { return (caps_ & CANFC32) != 0; }
  uint8_t BinaryForm() const { return Crc32() ? ZBIN32 : ZBIN; }

  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kMaxSubpacket);
  ZmodemHeader header_{};
  int index_ = -1;  // -1: no ZRINIT seen yet
  int garbledAnswers_ = 0;  // to the current file's offer
  uint8_t caps_ = 0;
  uint32_t maxBlock_ = kStartBlock;
  uint32_t block_ = kStartBlock;
  int good_ = 0;
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
  uint32_t position_ = 0;
  uint32_t frameStart_ = 0;  // position of the last ZDATA
  int64_t frameStartMs_ = 0;
  uint64_t total_ = 0;
  int64_t startMs_ = 0;
  bool stopped_ = false;
  bool complete_ = false;
};

BatchEnd ZmodemSender::Run() {
  Receive(header_, nullptr, ReceiveMode::kResetRing);
  uint32_t written = 0;
  line_.Write("rz\r", 3, &written);
  maxBlock_ = area_.blockMode == 1 ? kMaxSubpacket : kStartBlock;
  area_.file = -1;
  SendHex(ZRQINIT);
  Show(kFieldStatus, "ZRQINIT sent");

  State state = State::kAwait;
  while (state != State::kFinish && !stopped_) {
    switch (state) {
      case State::kAwait: state = Await(); break;
      case State::kFileStep: state = FileStep(); break;
      case State::kFileAnswer: state = FileAnswer(); break;
      case State::kDataStep: state = DataStep(); break;
      case State::kBlockLoop: state = BlockLoop(); break;
      case State::kEnd: state = End(); break;
      case State::kFinish: break;
    }
  }
  if (stopped_) return BatchEnd::kStopped;
  return EndBatch(complete_);
}

// The hub: the first ZRINIT starts the batch, a later one confirms the file
// just sent, a ZRPOS asks for (more of) it.  Only a receiver that has not
// answered yet may ask for X/Ymodem instead; later a 'C', 'G' or NAK is
// noise on the line.
ZmodemSender::State ZmodemSender::Await() {
  switch (Receive(header_, nullptr, index_ < 0 ? ReceiveMode::kFirstHeader : ReceiveMode::kHeader)) {
    case ReceiveOutcome::kStopped:
      stopped_ = true;
      return State::kFinish;
    case ReceiveOutcome::kXYRequested:
      Show(kFieldStatus, "X/Y-Modem requested");
      return State::kFinish;
    case ReceiveOutcome::kTimedOut:
      Show(kFieldStatus, "Timeout");
      return State::kFinish;
    case ReceiveOutcome::kHeaderGood:
      break;
    case ReceiveOutcome::kCancelled:
      // Before any ZRINIT there is no file to offer again: the remote gave up.
      return index_ < 0 ? State::kFinish : State::kFileStep;
    default:
      return index_ < 0 ? State::kAwait : State::kFileStep;
  }
  switch (header_.type) {
    case ZRINIT:
      Show(kFieldStatus, "ZRINIT rcvd");
      caps_ = header_.zp[3];
      if (area_.file >= 0) FileClosedAndSent();
      ++index_;
      return State::kFileStep;
    case ZCHALLENGE:
      SendHeader(line_, ZHEX, ZmodemHeader{0, ZACK, {header_.zp[0], header_.zp[1], header_.zp[2], header_.zp[3]}});
      Show(kFieldStatus, "ZACK sent");
      return index_ < 0 ? State::kAwait : State::kFileStep;
    case ZRPOS:
      // A position request needs a file; before the first offer it is noise.
      return area_.file >= 0 ? State::kDataStep : State::kAwait;
    case ZFERR:
      return Refused();
    default:
      ShowUnexpected(1, header_);
      return State::kAwait;
  }
}

void ZmodemSender::FileClosedAndSent() {
  CloseFile();
  Show(kFieldStatus, "File sent&closed");
  FileEntry& entry = area_.fileList[index_];
  entry.cps = Cps(total_, startMs_);
  entry.sent = 1;
  area_.lastFile = entry;
  sink_.FileDone(TransferDirection::kSending);
}

ZmodemSender::State ZmodemSender::FileStep() {
  // A file offered again (its confirmation was garbled) is opened afresh.
  CloseFile();
  garbledAnswers_ = 0;
  for (;;) {
    if (index_ >= kMaxFiles || area_.fileList[index_].path[0] == '\0') return State::kEnd;
    FileEntry& entry = area_.fileList[index_];
    int fd = ::open(entry.path, O_RDONLY | O_CLOEXEC);
    struct stat st{};
    // Zmodem positions have 32 bits: a larger file cannot be sent whole.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT64_C(0xFFFFFFFF))) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      entry.sent = 1;
      entry.flags = 0;
      Show(kFieldStatus, "Open error:%s", entry.path);
      ++index_;
      continue;
    }
    area_.file = fd;
    std::string name = BareName(entry.path);
    size_ = static_cast<uint64_t>(st.st_size);
    mtime_ = st.st_mtime;
    Show(kFieldName, "%s", name.c_str());
    Show(kFieldSize, "%llu", static_cast<unsigned long long>(size_));
    Show(kFieldDate, "%s", FileDateText(mtime_).c_str());
    startMs_ = clock_.NowMs();
    Show(kFieldCrc, Crc32() ? "CRC-32" : "CRC-16");
    total_ = 0;
    return State::kFileAnswer;
  }
}

ZmodemSender::State ZmodemSender::FileAnswer() {
  // The offer: ZFILE and the file information "name\0size mtime\0".
  std::string name = BareName(area_.fileList[index_].path);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  char info[kMaxSubpacket];
  int n = std::snprintf(info, sizeof info, "%s%c%llu %llo%c", name.c_str(), 0,
                        static_cast<unsigned long long>(size_), static_cast<unsigned long long>(mtime_), 0);
  n = std::min(n, static_cast<int>(sizeof info));
  SendHeader(line_, BinaryForm(), MakeHeader(ZFILE));
  SendSubpacket(line_, reinterpret_cast<uint8_t*>(info), static_cast<size_t>(n), ZCRCW, Crc32());
  Show(kFieldStatus, "ZFILE sent");
  for (;;) {
    switch (Receive(header_, nullptr, ReceiveMode::kHeader)) {
      case ReceiveOutcome::kStopped:
        stopped_ = true;
        return State::kFinish;
      case ReceiveOutcome::kTimedOut:
        // A receiver that says nothing to an offer for a minute is gone.
        Show(kFieldStatus, "Timeout");
        return State::kFinish;
      case ReceiveOutcome::kCancelled:
        return State::kFinish;
      case ReceiveOutcome::kHeaderBad:
        // Noise hit the answer, so its type cannot be trusted (a ZSKIP would
        // leave the file unsent, a wild ZRPOS end the batch): offer again,
        // as receivers expect, but not for ever.
        if (++garbledAnswers_ > kMaxGarbledAnswers) {
          Show(kFieldStatus, "Too many errors");
          return State::kFinish;
        }
        return State::kFileAnswer;
      default:
        break;
    }
    switch (header_.type) {
      case ZSKIP:
        Show(kFieldStatus, "ZSKIP rcvd");
        CloseFile();
        ++index_;
        return State::kFileStep;
      case ZRPOS:
        return State::kDataStep;
      case ZCRC:
        AnswerCrcRequest();
        break;
      case ZFERR:
        return Refused();
      case ZRINIT:
        // A receiver that could not read the offer invites again and then
        // waits; one that only repeated its first invitation answers next.
        if (!HeaderWithin(kReofferWaitMs)) return State::kFileAnswer;
        break;
      default:
        ShowUnexpected(3, header_);
        break;
    }
  }
}

// The receiver asks for the Crc32 of the file's first N bytes (0: of all of
// it), to check what it has or will have against it.
void ZmodemSender::AnswerCrcRequest() {
  Show(kFieldStatus, "ZCRC rcvd");
  uint64_t count = HeaderPosition(header_);
  if (count == 0 || count > size_) count = size_;
  uint32_t crc = 0;
  std::vector<uint8_t>& chunk = buffer_;
  for (uint64_t at = 0; at < count;) {
    ssize_t n = ::pread(area_.file, chunk.data(), std::min<uint64_t>(chunk.size(), count - at), static_cast<off_t>(at));
    if (n <= 0) break;
    crc = Crc32Combine(crc, orba::Crc32(chunk.data(), static_cast<size_t>(n)), static_cast<uint64_t>(n));
    at += static_cast<uint64_t>(n);
  }
  SendHeader(line_, BinaryForm(), MakeHeader(ZCRC, crc));
  Show(kFieldStatus, "ZCRC sent");
}

bool ZmodemSender::HeaderWithin(int ms) {
  const int64_t until = clock_.NowMs() + ms;
  while (Receive(header_, nullptr, ReceiveMode::kPeek) != ReceiveOutcome::kHeaderPending) {
    if (clock_.NowMs() >= until || StopRequested()) return false;
    line_.WaitForInput(kStopPollMs);
  }
  return true;
}

ZmodemSender::State ZmodemSender::DataStep() {
  // A receiver repeats its request for every stale frame it still sees; the
  // requests that have queued up meanwhile are answered once, by the last.
  // Answering each would send as many stale frames again.
  ZmodemHeader request = header_;
  while (Receive(header_, nullptr, ReceiveMode::kPeek) == ReceiveOutcome::kHeaderPending) {
    ReceiveOutcome got = Receive(header_, nullptr, ReceiveMode::kHeader, kQueuedHeaderMs);
    if (got == ReceiveOutcome::kStopped) {
      stopped_ = true;
      return State::kFinish;
    }
    if (got != ReceiveOutcome::kHeaderGood) break;
    if (header_.type == ZRPOS) request = header_;
  }
  position_ = HeaderPosition(request);
  Show(kFieldStatus, "ZRPOS rcvd (%u)", position_);
  // The file has no bytes there: whatever asked for them cannot be
  // answered with a file that ends right.
  if (position_ > size_) return Abort("ZRPOS beyond the end of the file (%u)", position_);
  ::lseek(area_.file, position_, SEEK_SET);
  good_ = -5;
  block_ = std::max(block_ / 2, kMinBlock);
  Show(kFieldPosition, "%u", position_);
  line_.FlushOutput();
  SendHeader(line_, BinaryForm(), MakeHeader(ZDATA, position_));
  Show(kFieldStatus, "ZDATA sent");
  frameStart_ = position_;
  frameStartMs_ = clock_.NowMs();
  return State::kBlockLoop;
}

// Ends the batch at once: the remote is told by the cancel sequence.
ZmodemSender::State ZmodemSender::Abort(const char* why, uint32_t position) {
  Show(kFieldStatus, why, position);
  SendCancel(line_);
  Show(kFieldStatus, "Cancel sent");
  return State::kFinish;
}

ZmodemSender::State ZmodemSender::BlockLoop() {
  for (;;) {
    // Never beyond the size offered: the ZEOF says exactly that size.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(block_, size_ - position_));
    ssize_t got = ::read(area_.file, buffer_.data(), want);
    uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (n < want) return Abort("File shrank while sent (%u)", position_ + n);
    position_ += n;
    total_ += n;
    Show(kFieldPosition, "%u", position_);
    // Every sixth block a larger one is tried; it is kept only while it is
    // at most ten seconds' worth of the current throughput, measured in
    // milliseconds (a fast line does not wait a whole second for it).
    if (good_ < 0) {
      ++good_;
    } else {
      const int64_t elapsedMs = clock_.NowMs() - startMs_;
      const uint64_t tenSeconds = elapsedMs > 0 ? total_ * 10000 / static_cast<uint64_t>(elapsedMs) : 0;
      block_ *= 2;
      if (block_ > tenSeconds) block_ /= 2;
      block_ = std::min(block_, maxBlock_);
      good_ = -5;
    }
    ShowTimes(startMs_, Cps(total_, startMs_));
    sink_.Progress(position_, static_cast<uint32_t>(size_));
    if (position_ >= size_) {
      SendSubpacket(line_, buffer_.data(), n, ZCRCE, Crc32());
      SendHex(ZEOF, position_);
      Show(kFieldStatus, "last Data (%u/%u) + ZEOF sent", n, position_);
      return State::kAwait;
    }
    ShowBlock("sending Data", n, position_);
    const bool newFrame = !(caps_ & CANOVIO) || position_ - frameStart_ >= kFrameBytes ||
                          clock_.NowMs() - frameStartMs_ >= kFrameMs;
    if (!newFrame) {
      SendSubpacket(line_, buffer_.data(), n, ZCRCG, Crc32());
    } else {
      // A receiver that cannot take data while it writes gets ZCRCW and an
      // acknowledgement to send; the next frame starts without waiting.
      SendSubpacket(line_, buffer_.data(), n, (caps_ & CANOVIO) ? ZCRCE : ZCRCW, Crc32());
      SendHeader(line_, BinaryForm(), MakeHeader(ZDATA, position_));
      frameStart_ = position_;
      frameStartMs_ = clock_.NowMs();
    }
    for (;;) {
      ReceiveOutcome peek = Receive(header_, nullptr, ReceiveMode::kPeek);
      if (peek == ReceiveOutcome::kStopped) {
        stopped_ = true;
        return State::kFinish;
      }
      if (peek == ReceiveOutcome::kNoHeaderPending) break;
      ReceiveOutcome got = Receive(header_, nullptr, ReceiveMode::kHeader);
      if (got == ReceiveOutcome::kStopped) {
        stopped_ = true;
        return State::kFinish;
      }
      if (got == ReceiveOutcome::kHeaderGood) {
        if (header_.type == ZRPOS) return State::kDataStep;
        if (header_.type == ZFERR) return Refused();
        break;
      }
      ShowUnexpected(2, header_);
    }
  }
}

// The receiver cannot store the file (its disk, its folder): it keeps no
// part of it, so the file is not sent, and the batch ends.
ZmodemSender::State ZmodemSender::Refused() {
  Show(kFieldStatus, "ZFERR rcvd");
  return State::kFinish;
}

// ZFIN until the receiver answers with its own.  One that still invites has
// not seen ours; one that neither answers nor invites is given a few tries.
ZmodemSender::State ZmodemSender::End() {
  for (int tries = 0; tries < kFinishTries; ++tries) {
    SendHex(ZFIN);
    Show(kFieldStatus, "ZFIN sent");
    const int64_t until = clock_.NowMs() + kFinishAnswerMs;
    for (int64_t left = kFinishAnswerMs; left > 0; left = until - clock_.NowMs()) {
      ReceiveOutcome got = Receive(header_, nullptr, ReceiveMode::kHeader, FrameLimit(static_cast<int>(left)));
      if (got == ReceiveOutcome::kStopped) {
        stopped_ = true;
        return State::kFinish;
      }
      if (got == ReceiveOutcome::kCancelled) return State::kFinish;
      if (got == ReceiveOutcome::kTimedOut) break;
      if (got == ReceiveOutcome::kHeaderGood && header_.type == ZFIN) {
        Show(kFieldStatus, "ZFIN rcvd");
        uint32_t written = 0;
        line_.Write("OO", 2, &written);
        complete_ = true;
        return State::kFinish;
      }
      if (got == ReceiveOutcome::kHeaderGood && header_.type == ZRINIT) break;
    }
  }
  Show(kFieldStatus, "ZFIN not answered");
  return State::kFinish;
}

}  // namespace

BatchEnd RunZmodemSender(Line& line, TransferArea& area, Clock& clock, TransferSink& sink) {
  return ZmodemSender(line, area, clock, sink).Run();
}

}  // namespace orba
