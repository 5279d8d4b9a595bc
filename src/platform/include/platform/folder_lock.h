// One Orba per profile folder.  `orba` and `orba-poll` work in the folder of
// the profile ORBA.INI and write its log, its trace files and, at the end,
// the profile; a second one there would find the log locked and then
// overwrite the first one's profile.  So each holds the lock file
// "ORBA.LCK" of its folder (an flock, released when the process ends) for
// its whole run, with its process id in it, and a second one ends at once.
#pragma once

#include <sys/types.h>

#include <string>

namespace orba {

inline constexpr char kFolderLockName[] = "ORBA.LCK";

// Takes the lock of the current folder for the rest of the process's life.
// 0 when taken; EWOULDBLOCK when another program holds it (`holder` gets
// its process id, 0 when it cannot be read); any other errno when the lock
// file cannot be made (a folder that cannot be written: the caller goes on
// without the lock).
int LockProfileFolder(pid_t* holder);

// "Orba is already running in <folder>" with the holder's process id.
std::string AlreadyRunningText(pid_t holder);

}  // namespace orba
