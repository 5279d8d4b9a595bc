// Every program answers --help and --version on standard output with exit
// status 0, without a display, and starts nothing: no window, no profile,
// no file in the folder it runs in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_info.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Programs() {
  std::vector<std::string> paths;
  std::stringstream list(ORBA_PROGRAMS);
  for (std::string path; std::getline(list, path, ',');) paths.push_back(path);
  return paths;
}

using orba::test::ReadFile;

struct ProgramRun {
  int status;
  std::string out, err;
};

// The program in an empty folder of its own, with no display and a home of
// its own, so that whatever it would start or write shows.
ProgramRun RunIn(const std::filesystem::path& folder, const std::string& program, const std::string& argument) {
  const std::filesystem::path work = folder / "work";
  std::filesystem::create_directories(work);
  const std::string command = "cd '" + work.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME='" +
                              work.string() + "' timeout 20 '" + program + "' " + argument + " >'" +
                              (folder / "out").string() + "' 2>'" + (folder / "err").string() + "' </dev/null";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile((folder / "out").string()), ReadFile((folder / "err").string())};
}

class ProgramOptions : public ::testing::TestWithParam<std::string> {
 protected:
  bool WorkFolderEmpty() const { return std::filesystem::is_empty(folder_ / "work"); }

  orba::test::TempDir dir_;
  const std::filesystem::path folder_ = dir_.Path();
};

TEST_P(ProgramOptions, HelpAndVersionOnTheConsoleStartNothing) {
  const std::string name = std::filesystem::path(GetParam()).filename().string();
  ProgramRun version = RunIn(folder_, GetParam(), "--version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, name + " (Orba) " + orba::OrbaVersion() + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(WorkFolderEmpty());

  // After other arguments too, as users type it.
  ProgramRun help = RunIn(folder_, GetParam(), "DEBUG --help");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find(name + " --help | --version"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(WorkFolderEmpty()) << "no ORBA.INI, no log, no trace file";
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramOptions, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = std::filesystem::path(info.param).filename().string();
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
