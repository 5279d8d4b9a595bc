// Stored messages made for the tests: the header's texts carry stale bytes
// behind their zeros, as real files do; addresses go into the header and
// the INTL, FMPT and TOPT kludges.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "mail/stored_message.h"
#include "platform/fixed_text.h"

namespace orba::test {

struct TestMessage {
  FidoAddress origin{2, 240, 5, 0};
  FidoAddress destination{2, 246, 12, 0};
  uint16_t attribute = MSG_PRIVATE | MSG_LOCAL;
  std::string from = "Olga Orba";
  std::string to = "Jens Keller";
  std::string subject = "Nodelist segment";
  std::string body = "Hello Jens,\r\rthe segment follows.\r";
  std::string extraKludges;  // lines with their SOH and CR
};

// Header texts are filled with 'Z' behind their zero.
inline std::string StoredHeaderBytes(std::string_view from, std::string_view to, std::string_view subject,
                                     uint16_t attribute) {
  StoredHeader h;
  std::memset(&h, 'Z', sizeof h);
  auto put = [](char* field, size_t width, std::string_view text) {
    size_t n = text.size() < width - 1 ? text.size() : width - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
  };
  put(h.fromUserName, sizeof h.fromUserName, from);
  put(h.toUserName, sizeof h.toUserName, to);
  put(h.subject, sizeof h.subject, subject);
  std::memcpy(h.dateTime, "18 Dec 26  09:28:22", 20);
  h.timesRead = h.cost = h.replyTo = h.nextReply = 0;
  h.attribute = attribute;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

inline std::string StoredBytes(const TestMessage& m) {
  std::string bytes = StoredHeaderBytes(m.from, m.to, m.subject, m.attribute);
  StoredHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  h.origNet = static_cast<uint16_t>(m.origin.net);
  h.origNode = static_cast<uint16_t>(m.origin.node);
  h.destNet = static_cast<uint16_t>(m.destination.net);
  h.destNode = static_cast<uint16_t>(m.destination.node);
  std::memcpy(bytes.data(), &h, sizeof h);
  char line[80];
  FormatText(line, "\x01INTL %d:%d/%d %d:%d/%d\r", m.destination.zone, m.destination.net, m.destination.node,
             m.origin.zone, m.origin.net, m.origin.node);
  bytes += line;
  if (m.origin.point) bytes += "\x01" "FMPT " + std::to_string(m.origin.point) + "\r";
  if (m.destination.point) bytes += "\x01TOPT " + std::to_string(m.destination.point) + "\r";
  bytes += m.extraKludges + m.body;
  bytes.push_back('\0');
  return bytes;
}

}  // namespace orba::test
