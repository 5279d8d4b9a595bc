/*
 * Turns the bytes of a profile file into applications with their keys and values, and builds such
 * bytes from them. The image is a set of records joined by file offsets: the header leads to a
 * chain of applications, each application to a chain of keys, and offset 0 ends a chain. Reading
 * follows these links while ImageReader checks the ranges they name. Building lays the records out
 * one after another and fills in a link once its target's place is known.
 */
#include "config/profile_container.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/fixed_text.h"

namespace {

// Lowest byte first, whatever the host's order: 01 02 00 00 gives 513. The range is not checked
// here, so callers claim the record or test the size first.
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t Get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

std::string Hex(size_t v) {
  char text[16];
  orba::FormatText(text, "0x%zX", v);
  return text;
}

// Walks the records of one image, refusing anything that lies outside it or
// is reached a second time.
class ImageReader {
 public:
  ImageReader(std::span<const uint8_t> image, std::string* whyNot) : image_(image), whyNot_(whyNot) {}

  // Claims the record of `size` bytes at `offset`.
  bool Record(size_t offset, size_t size, const char* what) {
    if (offset > image_.size() || image_.size() - offset < size)
      return Fail(std::string(what) + " record at " + Hex(offset) + " lies outside the file");
    // Each step along a chain claims a new offset, so the loops in ParseProfileImage end even when
    // the links form a circle.
    if (!seen_.insert(offset).second)
      return Fail(std::string(what) + " record at " + Hex(offset) + " is reached twice (a cyclic chain)");
    return true;
  }

  // The name stored at `offset` with `length` bytes, the NUL counted.
  bool Name(size_t offset, size_t length, const char* what, std::string* name) {
    if (!Span(offset, length, what)) return false;
    name->clear();
    for (size_t i = 0; i < length && image_[offset + i] != 0; ++i) name->push_back(char(image_[offset + i]));
    return true;
  }

  // Subtracts only once the offset is known to lie inside, so the difference cannot wrap: in 100
  // bytes, offset 90 with length 20 leaves 10 and is refused.
  bool Span(size_t offset, size_t length, const char* what) {
    if (offset > image_.size() || image_.size() - offset < length)
      return Fail(std::string(what) + " at " + Hex(offset) + " (" + std::to_string(length) +
                  " bytes) lies outside the file");
    return true;
  }

  bool Fail(std::string why) {
    if (whyNot_) *whyNot_ = std::move(why);
    return false;
  }


 private:
  std::span<const uint8_t> image_;
  std::string* whyNot_;
  std::unordered_set<size_t> seen_;
};

}  // namespace

// On failure `apps` is left empty, because the result grows in `read` and is moved over at the
// end. An empty image is a valid profile without applications.
bool ParseProfileImage(std::span<const uint8_t> image, std::vector<ProfileApp>* apps, std::string* whyNot) {
  apps->clear();
  if (image.empty()) return true;
  ImageReader in(image, whyNot);
  if (image.size() < kProfileHeaderSize || Get32(image, 0) != kProfileMagic)
    return in.Fail("not a profile (it does not begin with the profile header)");
  if (!in.Record(0, kProfileHeaderSize, "header")) return false;

  // Names already taken, so that a look-up stays quick in large files.
  std::vector<ProfileApp> read;
  std::unordered_map<std::string, size_t> appIndex;
  std::vector<std::unordered_set<std::string>> keyNames;
  for (size_t appAt = Get32(image, 4); appAt != 0;) {
    if (!in.Record(appAt, kProfileAppRecordSize, "application")) return false;
    std::string appName;
    if (!in.Name(Get32(image, appAt + 16), Get16(image, appAt + 12), "application name", &appName)) return false;
    // A name seen before adds its keys to the first application of that name.
    auto [found, added] = appIndex.try_emplace(appName, read.size());
    if (added) {
      read.push_back(ProfileApp{appName, {}});
      keyNames.emplace_back();
    }
    // Both references are taken after the vectors have grown and are not kept for the next
    // application, since growth may move the elements.
    ProfileApp& app = read[found->second];
    std::unordered_set<std::string>& names = keyNames[found->second];
    for (size_t keyAt = Get32(image, appAt + 4); keyAt != 0;) {
      if (!in.Record(keyAt, kProfileKeyRecordSize, "key")) return false;
      ProfileKey key;
      if (!in.Name(Get32(image, keyAt + 12), Get16(image, keyAt + 8), "key name", &key.name)) return false;
      size_t dataAt = Get32(image, keyAt + 20), dataLength = Get16(image, keyAt + 16);
      if (!in.Span(dataAt, dataLength, "value")) return false;
      // The first value of a repeated key name wins; a later one still has to lie inside the
      // image, then is dropped.
      if (names.insert(key.name).second) {
        key.data.assign(image.begin() + dataAt, image.begin() + dataAt + dataLength);
        app.keys.push_back(std::move(key));
      }
      keyAt = Get32(image, keyAt);
    }
    appAt = Get32(image, appAt);
  }
  *apps = std::move(read);
  return true;
}

// Lengths are stored in 16 bits, so a name with its NUL, and a value, must each stay within 65535
// bytes.
std::vector<uint8_t> BuildProfileImage(const std::vector<ProfileApp>& apps) {
  std::vector<uint8_t> out;
  Put32(out, kProfileMagic);
  Put32(out, 0);  // first application, set below
  Put32(out, 0);  // file length, set at the end
  Put32(out, 0);
  Put32(out, 0);
  size_t linkAt = 4;  // where the offset of the next application goes
  for (const ProfileApp& app : apps) {
    // An application without keys gets no record; the link at linkAt waits for the next one that
    // has some.
    if (app.keys.empty()) continue;
    size_t appAt = out.size();
    Set32(out, linkAt, uint32_t(appAt));
    uint16_t appNameLength = uint16_t(app.name.size() + 1);
    Put32(out, 0);  // next application
    // The first key follows the name: for an application "A" at 20, the name is at 40 and the key
    // at 42. kProfileAppRecordSize must equal the 20 bytes put here.
    Put32(out, uint32_t(appAt + kProfileAppRecordSize + appNameLength));
    Put32(out, 0);
    Put16(out, appNameLength);
    Put16(out, appNameLength);
    Put32(out, uint32_t(appAt + kProfileAppRecordSize));
    out.insert(out.end(), app.name.begin(), app.name.end());
    out.push_back(0);
    for (size_t k = 0; k < app.keys.size(); ++k) {
      const ProfileKey& key = app.keys[k];
      size_t keyAt = out.size();
      uint16_t nameLength = uint16_t(key.name.size() + 1);
      size_t nameAt = keyAt + kProfileKeyRecordSize;
      size_t dataAt = nameAt + nameLength;
      size_t next = k + 1 < app.keys.size() ? dataAt + key.data.size() : 0;
      Put32(out, uint32_t(next));
      Put32(out, 0);
      Put16(out, nameLength);
      Put16(out, nameLength);
      Put32(out, uint32_t(nameAt));
      Put16(out, uint16_t(key.data.size()));
      Put16(out, uint16_t(key.data.size()));
      Put32(out, uint32_t(dataAt));
      out.insert(out.end(), key.name.begin(), key.name.end());
      out.push_back(0);
      out.insert(out.end(), key.data.begin(), key.data.end());
    }
    // A record begins with its link to the next application, so the link's offset is that of the
    // record.
    linkAt = appAt;
  }
  Set32(out, 8, uint32_t(out.size()));
  return out;
}
