/*
 * Splits an argument text into words and starts a program with them in a session of its own,
 * without waiting for it. A failed start is returned as an error number; the exit status is
 * dropped.
 */
#include "session/launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

// Quotes of either kind group characters and may touch plain ones; a backslash is ordinary. The
// text a "b c"d "" yields three words: a, b cd and an empty one, which inWord keeps.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int LaunchProgram(const char* program, const char* arguments) {
  if (program == nullptr || program[0] == '\0') return ENOENT;
  std::vector<std::string> words = SplitArguments(arguments);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  // argv points into the strings of words, so words must stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  // Without a wait the ended child would stay a zombie; the detached thread reaps it.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}
