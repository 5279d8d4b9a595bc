// The application's side of the module: loading it by name and finding its
// entry points, and the memory that messages may point at.
//
// The module is the file capi.so.  It is the file named by the environment
// variable ORBA_CAPI_MODULE when that is set; otherwise capi.so beside the
// program, then in ../lib/orba from the program's folder (where it is
// installed), then in the capi/ folder of the build tree the program was
// built in, then wherever the dynamic linker finds it (LD_LIBRARY_PATH, the
// system's library folders).
#pragma once

#include <cstddef>
#include <string>

#include "capi/capi_module.h"

namespace capi {

struct Module {
  void* handle = nullptr;
  decltype(&API_REGISTER) apiRegister = nullptr;
  decltype(&API_RELEASE) apiRelease = nullptr;
  decltype(&API_SET_SIGNAL) apiSetSignal = nullptr;
  decltype(&API_PUT_MESSAGE) apiPutMessage = nullptr;
  decltype(&API_GET_MESSAGE) apiGetMessage = nullptr;
  decltype(&API_GET_MANUFACTURER) apiGetManufacturer = nullptr;
  decltype(&API_GET_VERSION) apiGetVersion = nullptr;
};

// Loads the module and looks up its seven entry points.  On failure nothing
// stays loaded, *module is left empty and *error says what failed (the
// module that could not be loaded, or the missing entry point).
bool LoadModule(Module* module, std::string* error);
void FreeModule(Module* module);

// A zero-filled block below 4 GiB, so that a message field can point at it
// (capi_format.h); nullptr when none can be had.  Any thread.
void* AllocMemory(size_t bytes);
void FreeMemory(void* block);

}  // namespace capi
