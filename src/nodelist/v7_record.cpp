/*
 * Decodes data records, either at offsets taken from an index (ReadRecords) or front to back
 * through a whole file (ForEachRecord). Both rely on DecodeRecord, which never reads past the
 * length it is given: once the fixed part is there, missing bytes only shorten the texts.
 */
#include "nodelist/v7_record.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "nodelist/v7_format.h"
#include "platform/fixed_text.h"

namespace v7 {

bool DecodeRecord(const uint8_t* bytes, size_t length, NodeRecord* out) {
  if (length < sizeof(DataHeader)) return false;
  length = std::min(length, kRecordReadSize);
  DataHeader h;
  std::memcpy(&h, bytes, sizeof h);
  std::memset(out, 0, sizeof *out);
  out->address = {h.zone, h.net, h.node, static_cast<int16_t>((h.nodeFlags & kFlagPoint) ? h.hubNode : 0)};
  out->callCost = h.callCost;
  out->msgFee = h.msgFee;
  out->nodeFlags = h.nodeFlags;
  out->modemType = h.modemType;
  out->baudCode = h.baudCode;
  out->recordLength = static_cast<uint8_t>(sizeof h + h.phoneLength + h.passwordLength + h.packedLength);

  // The variable part, each piece cut to what was read.
  size_t pos = sizeof h;
  // pos never passes length, so the subtraction cannot wrap; when the bytes run out, later pieces
  // are empty.
  auto take = [&](size_t wanted) {
    size_t n = std::min(wanted, length - pos);
    std::string_view piece(reinterpret_cast<const char*>(bytes) + pos, n);
    pos += n;
    return piece;
  };
  // Each call moves pos, so the order must be that of the file: a phone of 12 and a password of 8
  // put the packed text at 22 + 12 + 8 = 42.
  orba::CopyText(out->phone, take(h.phoneLength));
  orba::CopyText(out->password, take(h.passwordLength));
  size_t packedAt = pos;
  size_t packed = take(h.packedLength).size();
  uint8_t nextByte = pos < length ? bytes[pos] : 0;
  std::string text = UnpackText(bytes + packedAt, packed, nextByte);

  std::string_view rest(text);
  // The name lengths count unpacked characters, not bytes: lengths of 10, 8 and 6 make 24
  // characters, held in 16 packed bytes.
  auto next = [&](size_t n) {
    std::string_view piece = rest.substr(0, std::min(n, rest.size()));
    rest.remove_prefix(piece.size());
    return piece;
  };
  orba::CopyText(out->systemName, next(h.systemNameLength));
  orba::CopyText(out->sysopName, next(h.sysopNameLength));
  orba::CopyText(out->city, next(h.cityLength));
  return true;
}

void ReadRecords(int fd, const std::vector<int32_t>& offsets, bool keepPoints, std::vector<NodeRecord>* out,
                 RecordStats* stats) {
  for (int32_t offset : offsets) {
    uint8_t bytes[kRecordReadSize];
    // Stays -1 for a negative offset, which is counted as unreadable without a read; an offset at
    // or past the file's end reads 0 bytes and fails in DecodeRecord.
    ssize_t n = -1;
    if (offset >= 0) {
      n = pread(fd, bytes, sizeof bytes, offset);
      ++stats->recordsRead;
    }
    NodeRecord r;
    // The last record of the file is usually shorter than a full read.
    if (n < 0 || !DecodeRecord(bytes, static_cast<size_t>(n), &r)) {
      ++stats->unreadable;
      continue;
    }
    if (!keepPoints && (r.nodeFlags & NODE_FLAG_POINT)) continue;
    out->push_back(r);
  }
}

size_t ForEachRecord(const uint8_t* bytes, size_t size, const std::function<void(int32_t, const NodeRecord&)>& fn) {
  size_t offset = 0;
  NodeRecord r;
  // A last record whose lengths run past the end is still passed to fn, and the returned offset
  // then lies beyond size.
  while (offset < size && offset <= INT32_MAX && DecodeRecord(bytes + offset, size - offset, &r)) {
    // The step is added up afresh from the header, since recordLength was cut to eight bits: a sum
    // of 260 would be 4 there.
    DataHeader h;
    std::memcpy(&h, bytes + offset, sizeof h);
    fn(static_cast<int32_t>(offset), r);
    offset += sizeof h + h.phoneLength + h.passwordLength + h.packedLength;
  }
  return offset;
}

}  // namespace v7
