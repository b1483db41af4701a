#pragma once
// Starts one of the tests' helper programs (profile_lock_run unless named) as a child process,
// reads the lines it writes and collects how it ended.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system/files.h"

extern char** environ;

namespace chorvane::testing_support {

class ChildProcess {
 public:
  // Starts the helper with args; its standard output comes to this process.
  explicit ChildProcess(const std::vector<std::string>& args)
      : ChildProcess("profile_lock_run", args) {}
  // Starts the helper named helperName, found beside the test program.
  ChildProcess(const std::string& helperName, const std::vector<std::string>& args) {
    const std::string program = ExtractFilePath(ExecutablePath()) + helperName;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = ::fdopen(pipeEnds[0], "r");
  }
  ~ChildProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 && output_ != nullptr; }
  // The next line it writes, without its line end; empty once it has closed its output.
  std::string ReadLine() {
    std::string line;
    for (int c; (c = std::fgetc(output_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The status of waitpid.
  int Wait() {
    if (ended_) return status_;
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
  int status_ = 0;
  bool ended_ = false;
};

inline bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}
inline bool KilledBy(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace chorvane::testing_support
