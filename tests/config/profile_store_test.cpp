// The profile store: the container layout against real OS/2 profiles,
// damaged files, value semantics, and how the file is replaced.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "config/profile_container.h"
#include "config/profile_store.h"
#include "test_files.h"

namespace {

// Splits a list of zero-terminated names that ends with an empty one: "Key\0Other\0\0" gives two
// names. Each step skips the name and its terminator. An empty list is a single zero byte and
// gives no names.
std::vector<std::string> Names(const std::vector<uint8_t>& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    names.emplace_back(reinterpret_cast<const char*>(list.data() + at));
    at += names.back().size() + 1;
  }
  return names;
}

// Asks for the size first and then fetches exactly that much. A null `key` lists the keys of
// `app`, and a null `app` lists the applications. A missing entry gives an empty vector, the same
// as a value that could not be sized.
std::vector<uint8_t> Query(HINI ini, const char* app, const char* key) {
  ULONG size = 0;
  if (!PrfQueryProfileSize(ini, app, key, &size)) return {};
  std::vector<uint8_t> value(size);
  EXPECT_TRUE(PrfQueryProfileData(ini, app, key, value.data(), &size));
  // The size goes in as the room available and comes back as the bytes copied; here the two must
  // agree.
  EXPECT_EQ(size, value.size());
  return value;
}

// Keeps zero bytes, including a terminator stored with the value. Expected texts therefore need an
// explicit length, as in ("Us\0", 3).
std::string Text(const std::vector<uint8_t>& value) { return std::string(value.begin(), value.end()); }

TEST(Os2Profiles, OpenListAndReadEveryValue) {
  HINI ini = PrfOpenProfile(TestData("os2ini/os2jobj.ini").c_str());
  ASSERT_NE(ini, nullptr);
  std::vector<std::string> apps = Names(Query(ini, nullptr, nullptr));
  EXPECT_EQ(apps, (std::vector<std::string>{"jstreet", "anyclient", "hotjava", "jftree"}));
  size_t keys = 0;
  for (const std::string& app : apps) {
    for (const std::string& key : Names(Query(ini, app.c_str(), nullptr))) {
      std::vector<uint8_t> value = Query(ini, app.c_str(), key.c_str());
      // Every value in this file is a text with its terminator.
      ASSERT_FALSE(value.empty()) << app << "/" << key;
      EXPECT_EQ(value.back(), 0) << app << "/" << key;
      ++keys;
    }
  }
  // Guards the loops above, which would pass without checking anything if the lists came back
  // empty.
  EXPECT_EQ(keys, 47u);
  EXPECT_EQ(Text(Query(ini, "jstreet", "objtitle")), std::string("J Street^Mailer\0", 16));
  EXPECT_EQ(Text(Query(ini, "jftree", "applname")), std::string("com.nm.ftree.FTreeApp\0", 22));
  EXPECT_EQ(Text(Query(ini, "hotjava", "objparm")).substr(0, 16), "1 -noasyncgc -ms");
  EXPECT_TRUE(PrfCloseProfile(ini));

  ini = PrfOpenProfile(TestData("os2ini/CB2.INI").c_str());
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(Names(Query(ini, nullptr, nullptr)), std::vector<std::string>{"CD Boot/2"});
  EXPECT_EQ(Names(Query(ini, "CD Boot/2", nullptr)), std::vector<std::string>{"NLS"});
  EXPECT_EQ(Text(Query(ini, "CD Boot/2", "NLS")), std::string("Us\0", 3));
  EXPECT_TRUE(PrfCloseProfile(ini));
}

// Our writer lays a profile out as OS/2 does, so rebuilding a real file
// from what was read gives the file again, byte for byte.
TEST(Os2Profiles, RebuildGivesTheSameBytes) {
  for (const char* name : {"os2ini/CB2.INI", "os2ini/os2jobj.ini"}) {
    std::vector<uint8_t> file = ReadBytes(TestData(name));
    std::vector<ProfileApp> apps;
    std::string why;
    ASSERT_TRUE(ParseProfileImage(file, &apps, &why)) << why;
    EXPECT_EQ(BuildProfileImage(apps), file) << name;
  }
}

// One value gets shorter and a whole application goes, so the records after them move; the
// neighbours must still read back the same.
TEST(Os2Profiles, ChangingOneValueKeepsTheOthers) {
  TempDir folder;
  std::string copy = folder.File("os2jobj.ini");
  WriteBytes(copy, ReadBytes(TestData("os2ini/os2jobj.ini")));
  HINI ini = PrfOpenProfile(copy.c_str());
  ASSERT_NE(ini, nullptr);
  // Seven bytes: the six letters and the terminator.
  ASSERT_TRUE(PrfWriteProfileData(ini, "jstreet", "objtitle", "Mailer", 7));
  // A null key removes the application with all its keys.
  ASSERT_TRUE(PrfWriteProfileData(ini, "hotjava", nullptr, nullptr, 0));
  ASSERT_TRUE(PrfCloseProfile(ini));

  // Opened again so that the checks see what was saved, not what the first handle held in memory.
  ini = PrfOpenProfile(copy.c_str());
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(Names(Query(ini, nullptr, nullptr)), (std::vector<std::string>{"jstreet", "anyclient", "jftree"}));
  EXPECT_EQ(Text(Query(ini, "jstreet", "objtitle")), std::string("Mailer\0", 7));
  EXPECT_EQ(Text(Query(ini, "jstreet", "objloc")), std::string("<WP_DESKTOP>\0", 13));
  EXPECT_EQ(Names(Query(ini, "anyclient", nullptr)).size(), 12u);
  EXPECT_TRUE(PrfCloseProfile(ini));
}

TEST(ProfileStore, ValuesAreStoredCutAndRemoved) {
  TempDir folder;
  std::string file = folder.File("TEST.INI");
  HINI ini = PrfOpenProfile(file.c_str());
  ASSERT_NE(ini, nullptr) << "a missing file opens as an empty profile";
  // No applications still gives a list, made of its closing zero byte alone.
  EXPECT_EQ(Query(ini, nullptr, nullptr), std::vector<uint8_t>{0});
  ASSERT_TRUE(PrfWriteProfileData(ini, "App", "Key", "abcdef", 6));
  ASSERT_TRUE(PrfWriteProfileData(ini, "App", "Other", "x", 1));
  ASSERT_TRUE(PrfWriteProfileData(ini, "App", "Key", "ABCDEFGH", 8));  // replaces in place

  ULONG size = 0;
  EXPECT_FALSE(PrfQueryProfileSize(ini, "App", "key", &size)) << "names count case";
  EXPECT_FALSE(PrfQueryProfileSize(ini, "Nope", "Key", &size));
  char small[4] = {'-', '-', '-', '-'};
  // With room for three of the eight bytes the call succeeds and cuts the value. The fourth
  // character keeps its dash, which shows that nothing is written past the size given.
  size = 3;
  ASSERT_TRUE(PrfQueryProfileData(ini, "App", "Key", small, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(small, 4), "ABC-");
  char large[12];
  std::memset(large, '-', sizeof large);
  // With more room than needed, the size comes back as 8 and the rest of the buffer is untouched:
  // no terminator is added.
  size = sizeof large;
  ASSERT_TRUE(PrfQueryProfileData(ini, "App", "Key", large, &size));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::string(large, 12), "ABCDEFGH----");

  // One byte over the limit: 65535 is the largest value accepted, as the next write shows.
  std::vector<uint8_t> tooLong(65536, 1);
  EXPECT_FALSE(PrfWriteProfileData(ini, "App", "Big", tooLong.data(), ULONG(tooLong.size())));
  EXPECT_TRUE(PrfWriteProfileData(ini, "App", "Big", tooLong.data(), 65535));
  EXPECT_FALSE(PrfWriteProfileData(ini, "", "Key", "x", 1));

  // "Key" was written twice and still comes first, so replacing a value keeps its place in the
  // order.
  EXPECT_EQ(Names(Query(ini, "App", nullptr)), (std::vector<std::string>{"Key", "Other", "Big"}));
  // Null data removes a key, and so does a length of 0 with data given.
  EXPECT_TRUE(PrfWriteProfileData(ini, "App", "Key", nullptr, 0));
  EXPECT_TRUE(PrfWriteProfileData(ini, "App", "Big", "ignored", 0));
  EXPECT_EQ(Names(Query(ini, "App", nullptr)), std::vector<std::string>{"Other"});
  ASSERT_TRUE(PrfCloseProfile(ini));

  ini = PrfOpenProfile(file.c_str());
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(Text(Query(ini, "App", "Other")), "x");
  // Removing the last key removes the application.
  EXPECT_TRUE(PrfWriteProfileData(ini, "App", "Other", nullptr, 0));
  EXPECT_EQ(Query(ini, nullptr, nullptr), std::vector<uint8_t>{0});
  ASSERT_TRUE(PrfCloseProfile(ini));
  // A profile without applications is saved as the bare header.
  EXPECT_EQ(ReadBytes(file).size(), kProfileHeaderSize);
}

// Damage is found by patching one field of a valid image.
TEST(ProfileContainer, DamagedImagesAreRefused) {
  // Two applications, the first with two keys, so that both kinds of chain have a link to damage.
  std::vector<ProfileApp> apps = {{"Orba", {{"MySystem", {1, 2, 3}}, {"Mail", {4, 5}}}}, {"Two", {{"K", {6}}}}};
  const std::vector<uint8_t> good = BuildProfileImage(apps);
  // Offsets in the image: app "Orba" at 20, its first key at 45.
  const size_t app = 20, key = 45;
  // Writes the value low byte first, as the image stores its numbers.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* what;
    size_t at;      // where to patch (SIZE_MAX: cut the image to `value` bytes)
    uint32_t value;
    const char* reason;
  };
  // The reason is a part of the message expected; 100000 shows up there as 0x186A0. Ten bytes
  // before the end, a record starts inside the image but does not fit. The chain cases point a
  // record's link at itself or at a record already read, which has to end in an error and not in
  // an endless loop.
  const Case cases[] = {
      {"too short for a header", SIZE_MAX, 19, "not a profile"},
      {"wrong magic", 0, 0x12345678, "not a profile"},
      {"first application outside", 4, 100000, "application record at 0x186A0 lies outside"},
      {"application overlaps the end", 4, uint32_t(good.size() - 10), "lies outside"},
      {"application name outside", app + 16, 0xFFFFFFF0, "application name"},
      {"key outside", app + 4, uint32_t(good.size()), "key record"},
      {"key name length past the end", key + 8, 0xFFFF, "key name"},
      {"value outside", key + 20, 0x7FFFFFFF, "value at"},
      {"application chain loops to itself", app, app, "reached twice"},
      {"key chain loops back", key, key, "reached twice"},
      {"key chain points at the application", key, app, "reached twice"},
      {"cut in the middle of a value", SIZE_MAX, uint32_t(good.size() - 1), "lies outside"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that only one field is wrong at a time.
    std::vector<uint8_t> image = good;
    if (c.at == SIZE_MAX) {
      image.resize(c.value);
    } else {
      put32(image, c.at, c.value);
    }
    std::vector<ProfileApp> read;
    std::string why;
    bool ok = ParseProfileImage(image, &read, &why);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

TEST(ProfileContainer, EmptyImageIsAnEmptyProfile) {
  // Starts with an entry in the list to show that parsing clears what was there.
  std::vector<ProfileApp> apps = {{"stale", {}}};
  std::string why;
  EXPECT_TRUE(ParseProfileImage({}, &apps, &why));
  EXPECT_TRUE(apps.empty());
}

// The directory gives its entries in no fixed order, so compare the result only where a single
// name is expected.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Leaves the profile open and unsaved: the caller has to close it, and the file's contents are
// written then. The value is stored without its terminator.
HINI ProfileWith(const std::string& file, const char* value) {
  HINI ini = PrfCreateProfile(file.c_str());
  EXPECT_NE(ini, nullptr);
  EXPECT_TRUE(PrfWriteProfileData(ini, "App", "Key", value, ULONG(std::strlen(value))));
  return ini;
}

TEST(ProfileFile, NewFileIsPrivateAndReplacedFileKeepsItsMode) {
  TempDir folder;
  std::string file = folder.File("ORBA.INI");
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(file, "one")));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A mode other than the 0600 of a new file, so that keeping it can be told from setting the
  // default again.
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(file, "two")));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"ORBA.INI"}) << "no temporary file is left";
}

TEST(ProfileFile, SavingThroughALinkUpdatesItsTarget) {
  TempDir folder;
  std::string target = folder.File("real.ini"), link = folder.File("ORBA.INI");
  // The link's target is relative and so is looked up in the link's own folder, not in the working
  // directory.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(link, "first")));  // the target does not exist yet
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(link, "second")));
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. A save that replaced the link with
  // a plain file would fail here.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(ReadBytes(target).empty());
}

TEST(ProfileFile, FailedSaveLeavesTheOldFile) {
  TempDir folder;
  std::string file = folder.File("ORBA.INI");
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(file, "old")));
  std::vector<uint8_t> before = ReadBytes(file);

  // A file size limit makes writing the new contents fail half-way, as a
  // full disk would.
  HINI ini = ProfileWith(file, "a new value longer than the limit");
  // The limit holds for the whole process, so the old one is kept to be put back.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  // The new image cannot fit: the header takes 20 bytes and the application record with its name
  // another 24, before any key.
  limit.rlim_cur = 40;
  // By default this signal ends the process. Ignored, it lets the write fail with an error that
  // the save can report.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string why;
  bool savedOk = PrfCloseProfile(ini, &why);
  // Restored before the first check, because the limit would also apply to files the test program
  // itself writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(savedOk);
  EXPECT_NE(why.find("File too large"), std::string::npos) << why;
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"ORBA.INI"}) << "the temporary file is removed";

  // Creating a profile in a folder that does not exist fails at once, not only when it is closed.
  EXPECT_EQ(PrfCreateProfile(folder.File("missing/ORBA.INI").c_str(), &why), nullptr);
  EXPECT_NE(why.find("missing"), std::string::npos) << why;
}

// A save waits for another program's write lock on the profile and then
// replaces the file.
TEST(ProfileFile, SaveWaitsForAnotherWritersLock) {
  TempDir folder;
  std::string file = folder.File("ORBA.INI");
  ASSERT_TRUE(PrfCloseProfile(ProfileWith(file, "old")));
  // Tells the parent that the lock is held; without it the save could run before the child had
  // locked the file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Needs a second process: fcntl locks belong to a process and do not hold back the one that owns
  // them.
  pid_t child = fork();
  if (child == 0) {
    int fd = open(file.c_str(), O_RDWR);
    // Start and length stay zero, which covers the whole file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &lock);
    (void)!write(ready[1], "x", 1);
    // Longer than the 250 ms checked below, because the parent starts its clock a little after the
    // lock was taken.
    usleep(400 * 1000);
    // Ends the child without running destructors, which would otherwise clean up the folder the
    // parent is still using. The exit also frees the lock.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(PrfCloseProfile(ProfileWith(file, "new")));
  auto waited = std::chrono::steady_clock::now() - start;
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  HINI ini = PrfOpenProfile(file.c_str());
  EXPECT_EQ(Text(Query(ini, "App", "Key")), "new");
  EXPECT_TRUE(PrfCloseProfile(ini));
}

TEST(ProfileFile, WhatIsNotAProfileDoesNotOpen) {
  TempDir folder;
  std::string why;
  // A regular file with the wrong contents; the folder below is refused earlier, for not being a
  // regular file, and each has its own message.
  WriteBytes(folder.File("text.ini"), {'[', 'a', ']', '\n'});
  EXPECT_EQ(PrfOpenProfile(folder.File("text.ini").c_str(), &why), nullptr);
  EXPECT_NE(why.find("not a profile"), std::string::npos) << why;
  EXPECT_EQ(PrfOpenProfile(folder.Path().c_str(), &why), nullptr);
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

}  // namespace
