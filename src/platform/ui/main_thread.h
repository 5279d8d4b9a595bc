// Running a call on the main thread from a worker, with the stop rule: the
// wait ends early (result 0) when the calling worker is asked to stop.  On
// the main thread the call runs at once.  Used by WinSendMsg and by the
// boxes that workers raise (ErrorBox, WinMessageBox).
#pragma once

#include <cstdint>
#include <functional>

namespace orba {

// Without a window system (no backend installed) nothing runs and the
// result is 0.
intptr_t CallOnMainThread(std::function<intptr_t()> fn);

}  // namespace orba
