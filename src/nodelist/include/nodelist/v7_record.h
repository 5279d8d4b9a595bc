// Reading Version 7 data records ("NODEX.DAT") into NodeRecords.  Qt-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "fido/node_record.h"

namespace v7 {

// Decodes one record from the bytes read at its offset (`length` of them,
// at most 182 count).  Returns false when not even the 22-byte fixed part is
// there.  Texts that run past the bytes read, or are longer than their
// NodeRecord field, are cut; the point is 0 unless the flags mark a point.
[[nodiscard]] bool DecodeRecord(const uint8_t* bytes, size_t length, NodeRecord* out);

struct RecordStats {
  uint32_t recordsRead = 0;
  uint32_t unreadable = 0;  // offsets outside the file
};

// Reads the record at each offset, in order, and appends it to `out`;
// points are dropped unless `keepPoints`.
void ReadRecords(int fd, const std::vector<int32_t>& offsets, bool keepPoints, std::vector<NodeRecord>* out,
                 RecordStats* stats);

// Calls fn(offset, record) for every record of a whole data file, front to
// back, as the records follow each other without gaps.  Returns the offset
// where the walk stopped: the file's size when the records fill it exactly.
size_t ForEachRecord(const uint8_t* bytes, size_t size, const std::function<void(int32_t, const NodeRecord&)>& fn);

}  // namespace v7
