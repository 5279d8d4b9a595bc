/*
 * Picks one module file, loads it with dlopen and collects its entry points by name. LoadModule
 * gathers them in a local Module and copies it out only once every look-up has succeeded, so
 * callers never see a half-filled one. FreeModule unloads the library, after which no copied
 * function pointer may be called.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "capi/capi_client.h"

namespace capi {

namespace {

template <typename Fn>
bool FindEntryPoint(void* handle, const char* name, Fn* fn, std::string* error) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    *error = std::string("the module has no entry point ") + name;
    return false;
  }
  *fn = reinterpret_cast<Fn>(address);
  return true;
}

// The result keeps its trailing slash, so a file name can be appended directly: /opt/x/bin/prog
// gives /opt/x/bin/.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string program(path, static_cast<size_t>(n));
  return program.substr(0, program.rfind('/') + 1);
}

// The first module file that exists in the places of capi_client.h; the
// bare name, for the dynamic linker's own search, when none does.
std::string ModuleFile() {
  const char* named = std::getenv("ORBA_CAPI_MODULE");
  // A named file is returned without a check, so a wrong name fails in dlopen instead of falling
  // back to the other places.
  if (named != nullptr && *named != '\0') return named;
  // Beside the program, where it is installed for the installed programs
  // (bin/../lib/orba), and in the build tree.
  const std::string programFolder = ProgramFolder();
  for (const std::string& folder :
       {programFolder, programFolder.empty() ? programFolder : programFolder + "../lib/orba/",
        std::string(CAPI_BUILD_DIR "/")}) {
    std::string file = folder + kModuleFile;
    // An empty folder means the program's path is unknown; testing it would look in the current
    // directory.
    if (!folder.empty() && access(file.c_str(), F_OK) == 0) return file;
  }
  return kModuleFile;
}

}  // namespace

bool LoadModule(Module* module, std::string* error) {
  *module = Module{};
  std::string file = ModuleFile();
  Module m;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  m.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m.handle == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : file;
    return false;
  }
  // && stops at the first missing name, so *error names that one.
  bool complete = FindEntryPoint(m.handle, "API_REGISTER", &m.apiRegister, error) &&
                  FindEntryPoint(m.handle, "API_RELEASE", &m.apiRelease, error) &&
                  FindEntryPoint(m.handle, "API_SET_SIGNAL", &m.apiSetSignal, error) &&
                  FindEntryPoint(m.handle, "API_PUT_MESSAGE", &m.apiPutMessage, error) &&
                  FindEntryPoint(m.handle, "API_GET_MESSAGE", &m.apiGetMessage, error) &&
                  FindEntryPoint(m.handle, "API_GET_MANUFACTURER", &m.apiGetManufacturer, error) &&
                  FindEntryPoint(m.handle, "API_GET_VERSION", &m.apiGetVersion, error);
  if (!complete) {
    dlclose(m.handle);
    return false;
  }
  *module = m;
  return true;
}

// Clearing the handle makes a second call do nothing.
void FreeModule(Module* module) {
  if (module->handle != nullptr) dlclose(module->handle);
  *module = Module{};
}

}  // namespace capi
