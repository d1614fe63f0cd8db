// A headless engine (corvane-engine) on 127.0.0.1 with a free port, for the main window in the
// client role; ended with SIGTERM.
#pragma once
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class SHeadlessEngine {
public:
  // folders: the configuration, template, data and pattern folders (examples/ by default).
  explicit SHeadlessEngine(const std::string &folders = CORVANE_SOURCE_DIR "/examples") {
    int out[2];
    if (pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char *argv[] = {CORVANE_ENGINE, "--folders", folders.c_str(), "--port", "0", nullptr};
    if (posix_spawn(&pid_, CORVANE_ENGINE, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
    char line[512];
    while (pid_ > 0 && stdout_ && std::fgets(line, sizeof line, stdout_))
      if (std::sscanf(line, "listening on 127.0.0.1:%d", &Port) == 1)
        break;
  }
  ~SHeadlessEngine() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (stdout_)
      std::fclose(stdout_);
  }
  int Port = 0;

private:
  pid_t pid_ = -1;
  FILE *stdout_ = nullptr;
};

