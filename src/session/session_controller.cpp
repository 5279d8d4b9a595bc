/*
 * Leads one session from dialling to hang-up, driven by window messages. Start fills the dial area
 * and opens the first phase; each phase reports back by message, and the handler then opens the
 * next phase or posts the end. Every phase has its own window, except that sending and receiving
 * share one. The phases work on areas inside block_, so their results can still be read after the
 * window is gone. End hangs up, reports to the session list and may launch the configured program.
 */
#include "session/session_controller.h"

#include <ctime>

#include "config/config_store.h"
#include "fido/address.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "platform/messaging.h"
#include "platform/worker.h"
#include "ports/dialer.h"
#include "ports/ports.h"
#include "protocols/handshake_controller.h"
#include "protocols/zmodem_transfer.h"
#include "session/launch.h"
#include "session/scheduler.h"
#include "session/session_list.h"
#include "session/session_result.h"

namespace {

// A text field that came from outside (nodelist, remote): never read
// beyond its width.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(orba::FieldText(field));
}

}  // namespace

// The AKA list ends at the first entry with net 0. Main address A with AKAs B and C gives "A aka B
// C"; without AKAs it is just A.
std::string RemoteAddressText(const HandshakeResult& remote) {
  std::string text = FormatAddress(remote.remoteAddress);
  bool first = true;
  for (const FidoAddress& aka : remote.remoteAkas) {
    if (aka.net == 0) break;
    if (first) text += " aka";
    first = false;
    text += " " + FormatAddress(aka);
  }
  return text;
}

// Sets only the services that touch the line, wait or start a program; the window and field
// callbacks are left to the caller.
void FillLineServices(SessionServices* s) {
  s->flushOutput = [](const PortId& port) { PortFlushOutput(port); };
  s->flushInput = [](const PortId& port) { PortFlushInput(port); };
  s->hangUp = [](const PortId& port) { PortHangUp(port); };
  s->wait = [](int ms) { (void)orba::InterruptibleSleep(ms); };  // on the main thread: nothing stops it
  s->launch = LaunchProgram;
}

SessionController::SessionController(HWND self, SessionServices services)
    : self_(self), services_(std::move(services)) {}

SessionController::~SessionController() { ClosePhase(); }

int64_t SessionController::Now() const {
  return services_.now ? services_.now() : static_cast<int64_t>(time(nullptr));
}

// UM_SESSION_END and WM_CLOSE still get through after the end: closing the window must work then,
// and End has its own guard.
MRESULT SessionController::Handle(ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Once the session has ended, a late phase report has nothing left to lead.
  bool phaseReport = msg == UM_DIAL_DONE || msg == UM_HS_DONE || msg == UM_ZM_SEND_DONE ||
                     msg == UM_ZM_RECEIVE_DONE || msg == UM_FILE_DONE;
  if (ended_ && phaseReport) return nullptr;
  switch (msg) {
    case UM_SESSION_START:
      Start(PVOIDFROMMP<SessionEntry>(mp1));
      break;
    case UM_DIAL_DONE:
      DialDone(SHORT1FROMMP(mp1));
      break;
    case UM_HS_DONE:
      HandshakeDone(SHORT1FROMMP(mp1));
      break;
    case UM_ZM_SEND_DONE:
      SendDone(SHORT1FROMMP(mp1));
      break;
    case UM_ZM_RECEIVE_DONE:
      ReceiveDone(SHORT1FROMMP(mp1));
      break;
    case UM_FILE_DONE:
      FileDone();
      break;
    case UM_SESSION_END:
      End(static_cast<uint32_t>(LONGFROMMP(mp1)), static_cast<uint32_t>(LONGFROMMP(mp2)));
      break;
    case WM_CLOSE:
      Close();
      break;
    default:
      break;
  }
  return nullptr;
}

// The frame goes into block_ before the check, so that ClosePhase can destroy a frame whose client
// is missing. False means the end is already posted and the caller only has to return.
bool SessionController::BuildPhase(PhaseKind kind, uint16_t phaseCode) {
  PhaseWindow phase = services_.buildPhase(kind);
  block_.phaseWindow = phase.frame;
  phaseClient_ = phase.client;
  if (phase.frame != nullptr && phase.client != nullptr) return true;
  // Without its window the phase cannot run: the session ends as that
  // phase's failure instead of waiting for a report that never comes.
  ClosePhase();
  PostEnd(0, phaseCode);
  return false;
}

// The area is passed as a bare pointer and has to outlive the phase; the callers pass members of
// block_.
void SessionController::OpenPhase(PhaseKind kind, uint16_t phaseCode, const char* logLine, ULONG startMessage,
                                  void* area) {
  if (!BuildPhase(kind, phaseCode)) return;
  WriteLog("%s", logLine);
  WinSendMsg(phaseClient_, startMessage, MPFROMP(area), nullptr);
}

// Clearing the handles lets this be called again with no phase open.
void SessionController::ClosePhase() {
  if (block_.phaseWindow != nullptr && services_.destroyWindow) services_.destroyWindow(block_.phaseWindow);
  block_.phaseWindow = nullptr;
  phaseClient_ = nullptr;
}

// Posted, not sent, so the current handler finishes before the message is handled.
void SessionController::PostEnd(uint16_t reason, uint16_t phase) {
  WinPostMsg(self_, UM_SESSION_END, MPFROMLONG(MakeSessionResult(reason, phase)), nullptr);
}

void SessionController::Start(SessionEntry* entry) {
  block_.entry = entry;
  const NodeRecord& node = entry->node;
  std::string codename = PortCodename(entry->port);
  WriteLog("Session start at port %s:", codename.c_str());
  // End measures the duration from this time, then replaces it with the end time.
  entry->lastTime = static_cast<int32_t>(Now());
  services_.showClient(true);
  const FidoAddress& a = node.address;
  WriteLog(" Session for: %d:%d/%d.%d", a.zone, a.net, a.node, a.point);

  // Both refusals come before the line is flushed or dialled. SessionList::SessionEnd turns them
  // into status 'U', however many redials are left.
  if (gConfig.mail.cmOnly == 1 && !(node.nodeFlags & NODE_FLAG_CM)) {
    PostEnd(REASON_NOT_CM, PHASE_ABORTED);
    return;
  }
  if (gConfig.mail.dialPoints == 0 && (node.nodeFlags & NODE_FLAG_POINT)) {
    PostEnd(REASON_POINT, PHASE_ABORTED);
    return;
  }

  std::string phone = Text(node.phone);
  std::string sysop = Text(node.sysopName);
  services_.setField(kFieldAddress, FormatAddressWithPoint(a));
  services_.setField(kFieldPhone, phone);
  services_.setField(kFieldSysop, sysop);
  services_.setField(kFieldSystem, Text(node.systemName));
  services_.setField(kFieldCity, Text(node.city));

  block_.dial.port = entry->port;
  orba::CopyText(block_.dial.phone, phone);
  block_.dial.sessionWindow = self_;

  // OpenPhase does not fit here: the line has to be flushed between building the window and
  // starting the dial.
  if (!BuildPhase(PhaseKind::kDial, PHASE_DIAL)) return;
  WriteLog(" Initializing modem & Dialing %s, %s", phone.c_str(), sysop.c_str());
  services_.flushOutput(entry->port);
  services_.flushInput(entry->port);
  WinSendMsg(phaseClient_, UM_DIAL_START, MPFROMP(&block_.dial), nullptr);
}

void SessionController::DialDone(uint16_t result) {
  ClosePhase();
  std::string resultText = Text(block_.dial.resultText);
  if (result != PHASE_OK) {
    WriteLog("Dial result: %s", resultText.c_str());
    PostEnd(result, PHASE_DIAL);
    return;
  }
  WriteLog(" Connect: %s", resultText.c_str());
  block_.handshake.port = block_.entry->port;
  block_.handshake.calledAddress = block_.entry->node.address;
  block_.handshake.sessionWindow = self_;
  OpenPhase(PhaseKind::kHandshake, PHASE_HANDSHAKE, " Trying Handshake", UM_HS_START, &block_.handshake);
}

void SessionController::HandshakeDone(uint16_t result) {
  ClosePhase();
  if (result != PHASE_OK) {
    PostEnd(result, PHASE_HANDSHAKE);
    return;
  }
  const HandshakeResult& remote = block_.handshake;
  WriteLog(" Handshake protocol: %s", remote.protocolKind == PROTOCOL_EMSI ? "EMSI" : "WaZOO");
  std::string address = RemoteAddressText(remote);
  WriteLog(" Remote=%s using %s %s", address.c_str(), Text(remote.remoteMailer).c_str(),
           Text(remote.remoteVersion).c_str());
  // The cast keeps the low 16 bits without a sign: a stored -27136 is logged as 38400.
  WriteLog("  %s,%s,%s,%s,%u,%s", Text(remote.remoteSystem).c_str(), Text(remote.remoteCity).c_str(),
           Text(remote.remoteSysop).c_str(), Text(remote.remotePhone).c_str(),
           static_cast<unsigned>(static_cast<uint16_t>(remote.remoteBaud)), Text(remote.remoteFlags).c_str());

  TransferArea& transfer = block_.transfer;
  transfer.port = block_.entry->port;
  // ZEDZAP wins when the remote offers both: ZEDZAP gives 1, ZEDZIP alone 0, neither 2.
  transfer.blockMode = (remote.transferCaps & CAPS_ZEDZAP) ? 1 : (remote.transferCaps & CAPS_ZEDZIP) ? 0 : 2;
  transfer.sessionWindow = self_;
  transfer.fileList = block_.entry->files;
  OpenPhase(PhaseKind::kZmodem, PHASE_TRANSFER, " Sending files...", UM_ZM_SEND, &transfer);
}

// After success the window stays open, because receiving runs in it with the same transfer area.
// After a failure nothing is received and the session ends.
void SessionController::SendDone(uint16_t result) {
  if (result != PHASE_OK) {
    ClosePhase();
    PostEnd(result, PHASE_TRANSFER);
    return;
  }
  if (services_.wait) services_.wait(1000);
  services_.flushOutput(block_.entry->port);
  services_.flushInput(block_.entry->port);
  WriteLog(" Receiving files...");
  WinSendMsg(phaseClient_, UM_ZM_RECEIVE, MPFROMP(&block_.transfer), nullptr);
}

void SessionController::ReceiveDone(uint16_t result) {
  ClosePhase();
  if (result == PHASE_OK) {
    PostEnd(0, PHASE_OK);
  } else {
    PostEnd(result, PHASE_TRANSFER);
  }
}

// The direction in the transfer area decides which counter grows. Launch later depends on
// bytesReceived, and the end line logs both.
void SessionController::FileDone() {
  const FileEntry& file = block_.transfer.lastFile;
  if (block_.transfer.direction == TransferDirection::kSending) {
    block_.entry->bytesSent += file.size;
  } else {
    block_.entry->bytesReceived += file.size;
  }
  std::string path = Text(file.path);
  WriteLog("  %s %ub %uCPS", path.c_str(), file.size, file.cps);
}

void SessionController::End(uint32_t result, uint32_t extra) {
  // One session ends once: a failure posted just before the user closed the
  // window must not report the session a second time.
  if (ended_ || block_.entry == nullptr) return;
  ended_ = true;
  SessionEntry* entry = block_.entry;
  // The hang-up comes before the report to the list, because SessionList::SessionEnd marks the
  // port free and another call may then take it.
  services_.hangUp(entry->port);
  std::string text = SessionResultText(result);
  std::string duration = FormatDuration(Now() - entry->lastTime);
  WriteLog("Session end: sent:%ub received:%ub in %smin - %s (rc=%08X %08X)", entry->bytesSent,
           entry->bytesReceived, duration.c_str(), text.c_str(), result, extra);
  // Set only after the duration is taken. The scheduler counts the dial interval from here, thus
  // from the end of the session and not its start.
  entry->lastTime = static_cast<int32_t>(Now());
  services_.showClient(false);
  // The list may delete the entry on this message. Posting instead of sending leaves the entry in
  // place for Launch, which still reads it.
  WinPostMsg(entry->listWindow, UM_SESSION_END, MPFROMLONG(result), MPFROMP(entry));
  Launch();
}

void SessionController::Launch() {
  // The :: is needed, as the method Launch hides the type of the same name.
  const ::Launch& launch = gConfig.launch;
  // 1 launches after every session, 2 only after one that received bytes; other values do not
  // launch.
  bool wanted = launch.launchWhen == 1 || (launch.launchWhen == 2 && block_.entry->bytesReceived != 0);
  if (!wanted) return;
  std::string program = Text(launch.program);
  std::string arguments = Text(launch.arguments);
  WriteLog("Launch: %s %s", program.c_str(), arguments.c_str());
  int rc = services_.launch(program.c_str(), arguments.c_str());
  if (rc != 0) ErrorBox(rc, "Launch failed: %s", program.c_str());
}

void SessionController::Close() {
  // The phase's worker is ended before the hang-up, so a dial or transfer
  // thread cannot write to the line after it was dropped.
  ClosePhase();
  // End is called directly, not posted, because the frame is destroyed below and a posted message
  // might find no window.
  if (!ended_) End(MakeSessionResult(REASON_BY_USER, PHASE_ABORTED), 0);
  // The session list must not destroy the frame a second time.
  if (block_.entry != nullptr) block_.entry->sessionWindow = nullptr;
  if (services_.destroySessionFrame) services_.destroySessionFrame();
}
