// The netmail folder: stored messages are the files named "<number>.MSG",
// the extension in any case ("2.msg" as Linux tossers write it, "2.MSG").
// The number (1 to 65535) is how an entry's packet remembers its messages.
// Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The message number of a file name: decimal digits and ".MSG" in any case,
// 1 to 65535.  0 for any other name.
uint16_t MessageNumberFromName(std::string_view name);

// True when the name ends in ".MSG" in any case.
bool IsStoredMessageName(std::string_view name);

// The names of the folder's "*.MSG" files (any case), message numbers
// first in ascending order, then the other names.  False (errno set) when
// the folder cannot be read.
[[nodiscard]] bool ListStoredMessages(const std::string& folder, std::vector<std::string>* names);

// The path of the folder's message file with this number, under the name it
// really has; "" when there is none.  `folder` ends with the separator.
std::string FindMessageFile(const std::string& folder, uint16_t number);
