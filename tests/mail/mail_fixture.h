// A temporary netmail/outbound folder per test, with the error boxes caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "fido/session_records.h"
#include "platform/fixed_text.h"
#include "platform/log.h"
#include "support/files.h"
#include "support/temp_dir.h"

// Gives each test an emptied gConfig and a temporary folder as its netmail path, and collects the
// text of error boxes in boxes_ instead of showing them. Helpers create and read files there, and
// fill slots of entry_ directly. The presenter captures this fixture, so TearDown has to remove it
// before the object goes.
class MailFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig.Clear();
    orba::CopyText(gConfig.paths.netmailPath, dir_ + "/");
    orba::SetErrorBoxPresenter([this](const char* text) {
      boxes_.push_back(text);
      return 0;
    });
    entry_ = {};
  }
  void TearDown() override { orba::SetErrorBoxPresenter(nullptr); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string MakeFile(const std::string& name, const std::string& content) {
    orba::test::WriteFile(Path(name), content);
    return Path(name);
  }

  static std::string Read(const std::string& path) { return orba::test::ReadFile(path); }

  // Puts a file on the entry directly, as the packet builder and the sender
  // leave it.
  FileEntry& Put(int index, const std::string& path, uint16_t flags, int sent, std::vector<uint16_t> messages = {}) {
    FileEntry& f = entry_.files[index];
    orba::CopyText(f.path, path);
    f.flags = flags;
    f.sent = sent;
    // Slots past the given numbers keep what they held, and the list must fit the entry's message
    // array.
    for (size_t i = 0; i < messages.size(); ++i) f.messages[i] = messages[i];
    return f;
  }

  orba::test::TempDir folder_;
  // Initialised from folder_, so it must stay declared after it.
  const std::string dir_ = folder_.Path();
  std::vector<std::string> boxes_;
  SessionEntry entry_;
};
