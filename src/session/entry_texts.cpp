/*
 * Turns an entry's fields into the texts its list columns show, overwriting the earlier ones.
 * Numbers and the date are formatted in one local buffer and copied to their column before it is
 * reused. The last-call text is built in two steps, since a reason may be appended to it.
 */
#include "entry_texts.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "fido/address.h"
#include "platform/fixed_text.h"
#include "session/scheduler.h"

void BuildColumnTexts(SessionEntry* entry) {
  char text[64];
  orba::FormatText(text, "%c", entry->status);
  orba::CopyText(entry->statusText, text);
  orba::CopyText(entry->nodeText, FormatAddressWithPoint(entry->node.address));

  if (entry->lastTime == 0) {
    orba::CopyText(entry->lastText, "not yet");
  } else {
    time_t t = entry->lastTime;
    struct tm local;
    localtime_r(&t, &local);
    // tm_mon counts from 0 and tm_year from 1900, so month 2 and year 124 print as 03 and 2024.
    orba::FormatText(text, "%02d.%02d.%d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                     local.tm_hour, local.tm_min, local.tm_sec);
    orba::CopyText(entry->lastText, text);
  }
  // An entry that cannot be called says why it waits.
  if (entry->status != 'A') {
    std::string why = WhyNeverCalled(*entry);
    if (!why.empty()) {
      // Reads back the text set above, so the reason follows either form, the date or "not yet".
      std::string shown = std::string(orba::FieldText(entry->lastText)) + " (" + why + ")";
      orba::CopyText(entry->lastText, shown);
    }
  }

  orba::FormatText(text, "%u", entry->tries);
  orba::CopyText(entry->triesText, text);

  int files = 0;
  uint64_t bytes = 0;
  std::string messages;
  // The first empty path ends the list. The index is tested first, so a full table is not read
  // past its end.
  while (files < kMaxFiles && entry->files[files].path[0] != '\0') {
    const FileEntry& file = entry->files[files];
    bytes += file.size;
    for (int m = 0; m < kMaxFileMessages && file.messages[m] != 0; ++m) {
      // The comma depends on the whole text, not on the file, so numbers join across files.
      // Repeats stay: 7 and 9 in one file and 9 in the next give "7,9,9".
      if (!messages.empty()) messages += ',';
      messages += std::to_string(file.messages[m]);
    }
    ++files;
  }
  orba::FormatText(text, "%d", files);
  orba::CopyText(entry->filesText, text);
  orba::FormatText(text, "%llu", static_cast<unsigned long long>(bytes));
  orba::CopyText(entry->bytesText, text);
  orba::CopyText(entry->msgsText, messages);
}
