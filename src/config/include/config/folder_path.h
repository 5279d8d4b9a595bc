// A folder setting of the profile (the nodelist, inbound, netmail and
// temporary folders of Paths) as the prefix that the file names in it are
// appended to.  The notebook stores each with its trailing separator; a
// profile written by hand or by another program may lack it, and then
// "nodelist" + "NODEX.NDX" must still name a file in that folder.
#pragma once

#include <string>
#include <string_view>

// The setting with a '/' at its end (added when it has none); an empty
// setting stays empty: the current folder.
inline std::string FolderPath(std::string_view setting) {
  std::string folder(setting);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}
