// The presentation-parameter store on any bytes, as a damaged "PresParams"
// value of a profile brings them: reading never crashes or reads outside
// the block, a record is found whole or not at all, and after a write the
// store is whole again with the record written.
#include <cstdlib>
#include <vector>

#include "platform/pres_param_store.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The ids of the record at the start of the bytes, as far as they go.
orba::WindowIds LeadingIds(const uint8_t* data, size_t size) {
  orba::WindowIds ids;
  size_t offset = size >= 4 ? (data[2] | data[3] << 8) : 0;
  for (size_t i = 4; i + 1 < size && i < offset && ids.size() < 64; i += 2)
    ids.push_back(static_cast<USHORT>(data[i] | data[i + 1] << 8));
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> store(data, data + size);
  size_t used = orba::UsedPresParamBytes(store);
  Check(used >= 2 && used <= size + 2);
  bool valid = orba::IsValidPresParamStore(store);
  Check(!valid || used <= size);

  const orba::WindowIds chains[] = {LeadingIds(data, size), {801, 0x8008, 800, 0x8008, 100, 0}, {500, 0}};
  for (const orba::WindowIds& ids : chains) {
    if (std::optional<orba::PresParams> found = orba::FindPresParams(store, ids))
      for (const orba::PresParam& p : *found) Check(orba::IsValidPresParamValue(p.type, p.value));
  }

  // Writing a record makes the store whole, keeps the records before any
  // damage, and the record reads back as written.
  const orba::PresParams written = {{PP_BACKGROUNDCOLOR, orba::ColourValue(0x123456)}};
  std::optional<orba::PresParams> before = orba::FindPresParams(store, chains[2]);
  orba::PutPresParams(&store, chains[1], written);
  Check(orba::IsValidPresParamStore(store));
  Check(orba::FindPresParams(store, chains[1]) == written);
  if (valid && chains[2] != chains[1]) Check(orba::FindPresParams(store, chains[2]) == before);
  orba::PutPresParams(&store, chains[1], {});
  Check(orba::IsValidPresParamStore(store) && !orba::FindPresParams(store, chains[1]));
  return 0;
}
