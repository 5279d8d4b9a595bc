// The main window (client class "OrbaMainwindow"): its menu commands, the
// deferred start-up, tiling and rescaling of the inner windows, saving the
// layout and the profile, and the end.  Main thread only.
#pragma once

#include "platform/window.h"

inline constexpr const char* kMainClass = "OrbaMainwindow";
inline constexpr const char* kMainTitle = "Orba 1.0/tam Rev:16";
inline constexpr const char* kProfileName = "ORBA.INI";

// The windows the application keeps.
struct AppWindows {
  HWND mainFrame = nullptr;
  HWND mainClient = nullptr;
  HWND logfileFrame = nullptr;
  HWND sessionlistFrame = nullptr;
  HWND help = nullptr;
};
extern AppWindows gApp;

// Registers the class, the menu bar and the About box.
void RegisterMainWindow(HAB hab);
