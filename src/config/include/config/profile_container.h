// The profile file's container: binary values under an application name and
// a key, in the binary profile layout of OS/2 so that a profile made there
// opens here and one made here opens there.  Pure functions over bytes; the
// file handling and the Prf* calls are in config/profile_store.h.
//
// Layout (all numbers little-endian, records packed and found by offsets):
//   header, 20 bytes:   magic 0xFFFFFFFF, offset of the first application
//                       record, length of the file, two zero words
//   application, 20:    offset of the next application (0 = last), offset of
//                       its first key, 0, name length twice (16-bit each,
//                       the NUL counted), offset of the name
//   key, 24:            offset of the next key (0 = last), 0, name length
//                       twice, offset of the name, value length twice
//                       (16-bit each), offset of the value
// The writer puts each record directly before its name, and a key's value
// directly after the key's name, as OS/2 does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t kProfileHeaderSize = 20;
inline constexpr size_t kProfileAppRecordSize = 20;
inline constexpr size_t kProfileKeyRecordSize = 24;
inline constexpr uint32_t kProfileMagic = 0xFFFFFFFF;
// Value and name lengths are 16-bit in the file.
inline constexpr size_t kMaxProfileValueSize = 0xFFFF;
inline constexpr size_t kMaxProfileNameSize = 0xFFFE;  // without the NUL

struct ProfileKey {
  std::string name;
  std::vector<uint8_t> data;
};

struct ProfileApp {
  std::string name;
  std::vector<ProfileKey> keys;  // in file order
};

// Reads a profile image.  Every offset and length is checked against the
// image; a record reached twice (a cyclic chain) makes the image damaged.
// An empty image is an empty profile.  Names that appear twice keep their
// first occurrence (the one a look-up finds).  On failure returns false and
// says why in `whyNot`.
[[nodiscard]] bool ParseProfileImage(std::span<const uint8_t> image, std::vector<ProfileApp>* apps,
                                     std::string* whyNot);

// Builds the image of `apps`, in their order.  Applications without keys
// are left out.  The caller keeps names and values within the limits above.
std::vector<uint8_t> BuildProfileImage(const std::vector<ProfileApp>& apps);
