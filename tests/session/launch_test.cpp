// The launch program: the argument words, and real starts without a shell.
#include "session/launch.h"

#include <chrono>
#include <thread>

#include "session_support.h"

namespace {

TEST(LaunchTest, SplitsArgumentsRespectingQuotes) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(SplitArguments(""), Words{});
  EXPECT_EQ(SplitArguments("  -a\t b  "), (Words{"-a", "b"}));
  // Quoted pieces that touch form one word: 'it' and 's' give "its", with no quote character from
  // the doubled pair.
  EXPECT_EQ(SplitArguments("-c \"my config\" 'it''s'"), (Words{"-c", "my config", "its"}));
  // An empty pair of quotes still makes a word, an empty one. An open quote, as in the next case,
  // runs to the end of the text.
  EXPECT_EQ(SplitArguments("a\"b c\"d \"\""), (Words{"ab cd", ""}));
  EXPECT_EQ(SplitArguments("\"open end"), (Words{"open end"}));
  EXPECT_EQ(SplitArguments("$(rm -rf x); `y` | z"), (Words{"$(rm", "-rf", "x);", "`y`", "|", "z"}))
      << "no shell: these are plain words";
}

// Waits up to two seconds, 200 times 10 ms. It shows only that the file exists, not that its
// content has been written.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(path);
}

TEST(LaunchTest, StartsTheProgramWithItsWordsAndNoShell) {
  TempDir folder;
  // A shell would split this name at the blank and run the part after the semicolon as a second
  // command.
  std::string target = folder.Path() + "/a file; touch INJECTED";
  ASSERT_EQ(LaunchProgram("touch", ("\"" + target + "\"").c_str()), 0) << "found on PATH";
  EXPECT_TRUE(WaitFor(target)) << "one word, blanks and all";

  // Its own session, its output on /dev/null: the child reports its session
  // id and the target of its stdout into a file named by an argument.
  std::string report = folder.Path() + "/report";
  // With -c the word "sh" becomes $0 and the report path $1. The script travels inside single
  // quotes, so it must not contain any itself.
  std::string script = "echo $(ps -o sid= -p $$) $$ $(readlink /proc/$$/fd/1) > \"$1\"; echo noise";
  ASSERT_EQ(LaunchProgram("/bin/sh", ("-c '" + script + "' sh " + report).c_str()), 0);
  ASSERT_TRUE(WaitFor(report));
  // The redirection creates the report before echo fills it, hence the extra pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string text = ReadFile(folder.File("report"));
  std::istringstream words(text);
  std::string sid, pid, out;
  words >> sid >> pid >> out;
  EXPECT_EQ(sid, pid) << "the program leads a session of its own: " << text;
  EXPECT_EQ(out, "/dev/null");
}

TEST(LaunchTest, ReportsAProgramThatCannotStart) {
  // The result is the errno of the failed start, so the caller learns of it directly instead of
  // from a child's exit status.
  EXPECT_EQ(LaunchProgram("/no/such/program", "x"), ENOENT);
  EXPECT_EQ(LaunchProgram("", ""), ENOENT);
  TempDir folder;
  std::string notExecutable = folder.MakeFile("plain.txt", "text");
  EXPECT_EQ(LaunchProgram(notExecutable.c_str(), ""), EACCES);
}

}  // namespace
