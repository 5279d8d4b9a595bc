/*
 * Shows the log in a window and writes it to the log file. WM_CREATE makes the window the log's
 * sink and opens the file, UM_LOG_LINE passes each line to the file and then to the field, and
 * WM_DESTROY undoes both. The LogfileData behind QWL_USER owns the file in between.
 */
#include "logfile_window.h"

#include "app/log_file.h"
#include "app/orbadlg.h"
#include "config/config_store.h"
#include "platform/append_field.h"
#include "platform/dialog.h"
#include "platform/fixed_text.h"
#include "platform/help.h"
#include "platform/log.h"

namespace {

// A log line for the file and the field (mp1 the text).
constexpr ULONG UM_LOG_LINE = WM_USER + 20;

struct LogfileData {
  orba::LogFile file;
};

LogfileData* Data(HWND hwnd) { return static_cast<LogfileData*>(WinQueryWindowPtr(hwnd, QWL_USER)); }

void OpenLogFile(LogfileData* data) {
  std::string path(orba::FieldText(gConfig.paths.logFile));
  // A failure is shown but does not stop the window: the file stays closed, WriteLine then does
  // nothing, and lines still reach the field.
  if (int rc = data->file.Open(path.c_str())) {
    ErrorBox(rc, "Cannot open Logfile %s", path.c_str());
    ErrorBox(rc, "Logfile open failed");
  }
}

MRESULT LogfileProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      auto* data = new LogfileData;
      WinSetWindowPtr(hwnd, QWL_USER, data);
      // WinSendMsg returns only after the line has been handled, so the caller's pointer can be
      // passed without a copy.
      orba::SetLogSink([hwnd](const char* line) { WinSendMsg(hwnd, UM_LOG_LINE, MPFROMP(line), nullptr); });
      OpenLogFile(data);
      SubclassFrameClosesApplication(WinQueryWindow(hwnd, QW_PARENT));
      return nullptr;
    }
    case UM_LOG_LINE: {
      const char* line = static_cast<const char*>(mp1);
      if (LogfileData* data = Data(hwnd)) data->file.WriteLine(line);
      AppendToField(WinWindowFromID(hwnd, ID_LOGFILE_FIELD), line);
      return nullptr;
    }
    case WM_SIZE:
      WinSetWindowPos(WinWindowFromID(hwnd, ID_LOGFILE_FIELD), nullptr, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                      SWP_MOVE | SWP_SIZE);
      return nullptr;
    case WM_ACTIVATE:
      TellHelpActiveWindow(hwnd, mp1);
      return nullptr;
    case WM_DESTROY:
      // The sink goes first, so that no further line is sent to a window whose data is gone.
      // Deleting the data closes the file, which also releases its lock.
      orba::SetLogSink(nullptr);
      delete Data(hwnd);
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterLogfileWindow(HAB hab) {
  WinRegisterClass(hab, kLogfileClass, LogfileProc, 0, 4);
  RegisterDialogTemplate(IDD_LOGFILE, {{
      {WC_FRAME, "Logfile", IDD_LOGFILE, 0, 100, 400, 100, 0, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX},
      {WC_MLE, "", ID_LOGFILE_FIELD, 0, 0, 400, 100, WS_VISIBLE | MLS_READONLY | MLS_HSCROLL | MLS_VSCROLL},
  }});
}
