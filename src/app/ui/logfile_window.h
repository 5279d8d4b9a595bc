// The Logfile window (class "Logfile", template 800): the log's file and its
// field 801.  While it exists it is the log's sink: WriteLog sends every
// line here with UM_LOG_LINE, so the file and the field are only touched on
// the main thread and lines of all threads arrive whole and in order.
#pragma once

#include "platform/window.h"

inline constexpr const char* kLogfileClass = "Logfile";

// Registers the class and template 800.
void RegisterLogfileWindow(HAB hab);
