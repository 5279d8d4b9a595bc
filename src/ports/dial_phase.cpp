/*
 * Runs a dial in the background while its window shows the progress. Start hands RunDial to the
 * runner, whose texts and result come back as window messages, so the view is touched only from
 * Handle. The result then goes on to the session window.
 */
#include "ports/dial_phase.h"

#include <string>

#include "platform/messaging.h"

namespace {

// The dial's progress texts, as status texts of field 301.
class StatusToPhase final : public DialReporter {
 public:
  explicit StatusToPhase(orba::PhaseRunner& runner) : runner_(runner) {}
  void StatusText(const char* text) override { runner_.PostStatus(ID_PHASE_STATUS, text); }

 private:
  orba::PhaseRunner& runner_;
};

}  // namespace

DialPhase::DialPhase(HWND self, orba::PhaseView& view, orba::Clock& clock)
    : view_(view), clock_(clock), runner_(self) {}

DialPhase::~DialPhase() { Release(); }

bool DialPhase::Handle(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_DIAL_START:
      Start(PVOIDFROMMP<DialArea>(mp1));
      return true;
    case UM_STATUS_TEXT:
      // Each text is followed by an empty line.
      if (area_ && runner_.atomTable()) view_.Append(ID_PHASE_STATUS, (runner_.TakeStatus(mp1) + "\n").c_str());
      return true;
    case UM_DIAL_DONE:
      Done(mp1, mp2);
      return true;
    default:
      return false;
  }
}

void DialPhase::Start(DialArea* area) {
  area_ = area;
  view_.Show(true);
  area->dialWindow = runner_.self();
  runner_.Start([this, area] {
    StatusToPhase reporter(runner_);
    int result = RunDial(*area, reporter, clock_);
    // A stopped dial posts no result, so the session window hears nothing of it.
    if (result == DIAL_STOPPED) return;
    runner_.Post(UM_DIAL_DONE, MPFROMLONG(result));
  });
  area->atomTable = runner_.atomTable();
}

void DialPhase::Done(MPARAM mp1, MPARAM mp2) {
  // Without a Start there is no session window to tell.
  if (area_ == nullptr) return;
  view_.Show(false);
  Release();  // the dial has posted its last message
  WinPostMsg(area_->sessionWindow, UM_DIAL_DONE, mp1, mp2);
}

// Also called by the destructor, so a phase destroyed during a dial still finishes its runner
// before the area loses the atom table.
void DialPhase::Release() {
  runner_.Finish();
  if (area_) area_->atomTable = nullptr;
}
