// What the Zmodem sender and receiver share: the status sink they report to,
// the field numbers of their status texts, and the step helpers of a worker.
//
// A sink is called on the worker's thread only.  The transfer window's sink
// posts to the window; the command-line tools print to stderr.
#pragma once

#include <cstdint>
#include <string>

#include "fido/session_records.h"
#include "platform/clock.h"
#include "platform/pm_types.h"
#include "ports/line.h"
#include "protocols/zmodem_frame.h"

// The Zmodem window's messages (protocols/zmodem_window.h): UM_ZM_SEND and
// UM_ZM_RECEIVE to it with the TransferArea; UM_FILE_DONE from its worker,
// passed on to the Session window; UM_ZM_SEND_DONE and UM_ZM_RECEIVE_DONE
// from it to the Session window with the batch's result.
inline constexpr ULONG UM_ZM_SEND = WM_USER + 1;
inline constexpr ULONG UM_ZM_RECEIVE = WM_USER + 2;
inline constexpr ULONG UM_ZM_SEND_DONE = WM_USER + 3;
inline constexpr ULONG UM_ZM_RECEIVE_DONE = WM_USER + 4;
inline constexpr ULONG UM_FILE_DONE = WM_USER + 15;

namespace orba {

// Fields of the transfer window that the workers fill.
inline constexpr int kFieldTime = 201;      // elapsed time of the file, "%02d:%02d"
inline constexpr int kFieldSize = 202;      // file size
inline constexpr int kFieldDate = 203;      // file date text
inline constexpr int kFieldPosition = 204;  // file position reached
inline constexpr int kFieldStatus = 205;    // one line per protocol step
inline constexpr int kFieldName = 206;      // file name
inline constexpr int kFieldCps = 207;       // characters per second
inline constexpr int kFieldCrc = 208;       // "CRC-32" or "CRC-16"

inline constexpr int kFileSent = 1;      // UM_FILE_DONE's first parameter for a file sent
inline constexpr int kFileReceived = 2;  // and for a file received
// Results of a direction (UM_ZM_SEND_DONE, UM_ZM_RECEIVE_DONE): only a batch
// that ended with the ZFIN exchange is done; one that broke off fails the
// session, as "carrier lost" when the line had dropped.
inline constexpr int kTransferResultDone = 100;
inline constexpr int kTransferResultAbort = 101;
inline constexpr int kTransferResultCarrierLost = 102;

// How a batch ended: with the ZFIN exchange, otherwise (time-out, refusal,
// an error the protocol cannot recover from), because the line dropped, or
// by a stop of the worker.
enum class BatchEnd {
  kComplete,
  kBroken,
  kCarrierLost,
  kStopped,
};

// What an engine reports.  Damage it finds on the line comes as Dropped
// (DamageReporter); a sink that does not care leaves it as it is.
class TransferSink : public DamageReporter {
 public:
  ~TransferSink() override = default;
  virtual void StatusText(int field, const char* text) = 0;
  // A line of the status field that comes with every data block ("sending
  // Data", "Data received"); a sink may show only the latest of them now
  // and then.
  virtual void BlockStatusText(const char* text) { StatusText(kFieldStatus, text); }
  // The file's position against its size, after every block.
  virtual void Progress(uint32_t position, uint32_t size) = 0;
  // A file is complete; the area's lastFile describes it.
  virtual void FileDone(TransferDirection direction) = 0;
  // The batch has ended with one of the results above (not called when the
  // worker was asked to stop).
  virtual void Done(int result) = 0;
  void Dropped(size_t, DropReason) override {}
};

// A file's rate and elapsed time as shown and logged, from milliseconds, so
// that a file done in less than a second has them too: the bytes per second
// (a time under a millisecond counts as one), and "%02d:%02d" minutes and
// seconds, a second begun counting as whole.
uint32_t TransferCps(uint64_t bytes, int64_t elapsedMs);
std::string ElapsedTimeText(int64_t elapsedMs);

// The parts of one worker's run that the sender and receiver both need.
class TransferWorker {
 protected:
  TransferWorker(Line& line, TransferArea& area, Clock& clock, TransferSink& sink)
      : line_(line), area_(area), clock_(clock), sink_(sink) {}

  void Show(int field, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // The status line of one data block, "<what> (<length>/<position>)"
  // (TransferSink::BlockStatusText).
  void ShowBlock(const char* what, uint32_t length, uint32_t position);
  // Receives with the area's ring; `header` is zeroed first, so an outcome
  // without a header leaves type 0 behind.
  ReceiveOutcome Receive(ZmodemHeader& header, Subpacket* sub, ReceiveMode mode, FrameLimit limit = {});
  void SendHex(uint8_t type, uint32_t position = 0);
  void ShowUnexpected(int where, const ZmodemHeader& h);
  // Bytes per second of `total` since `startMs` (TransferCps).
  uint32_t Cps(uint64_t total, int64_t startMs);
  void ShowTimes(int64_t startMs, uint32_t cps);
  void CloseFile();
  // Reports the batch's end to the sink and returns it.  A batch that did not
  // complete on a line without carrier ended because the line dropped: what
  // was read last (a modem's "NO CARRIER", its echo of our own frames) is no
  // answer of the remote.
  BatchEnd EndBatch(bool complete);

  Line& line_;
  TransferArea& area_;
  Clock& clock_;
  TransferSink& sink_;
};

}  // namespace orba
