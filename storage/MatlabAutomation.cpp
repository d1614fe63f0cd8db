#include "storage/MatlabAutomation.h"

#include "core/CVException.h"
#include "storage/FileFollower.h"
#include "storage/MatStreamReader.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::mutex gSettingsLock; // guards gSettings
SMatlabAutomationSettings gSettings;

using Clock = std::chrono::steady_clock;

// Text as an Octave expression that rebuilds it from its byte codes, so no character of it
// can end a string or a statement of the control line.
std::string AsByteCodes(const std::string &text) {
  std::string s = "char([";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i)
      s += ' ';
    s += std::to_string(unsigned(static_cast<unsigned char>(text[i])));
  }
  s += "])";
  return s;
}

bool IsVariableName(const std::string &name) {
  if (name.empty() || name.size() > 63)
    return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return false;
  return true;
}

void CheckNameAndWorkspace(const std::string &name, const std::string &workspace) {
  if (workspace != "base")
    throw CVException("Workspace \"" + workspace + "\" is not supported.");
  if (!IsVariableName(name))
    throw CVException("\"" + name + "\" is not a variable name.");
}

// The parts of a MAT v5 file holding one 1 x n uint8 variable: everything before the bytes,
// and the zero padding after them.
struct SBytesImage {
  std::string prefix;
  std::size_t padding = 0;
};

void PutU32(std::string &s, uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4); // MAT files are written in the machine's byte order ("IM" below)
  s.append(b, 4);
}

SBytesImage BytesImage(const std::string &name, std::size_t count) {
  const auto pad8 = [](std::size_t n) { return (8 - n % 8) % 8; };
  // The element's size field and the column count are 32-bit.
  const std::size_t body = 16 + 16 + 8 + name.size() + pad8(name.size()) + 8 + count + pad8(count);
  if (count > 0x7fffffffu || body > 0xffffffffu)
    throw CVException("Can not write the MATLAB exchange file.");
  SBytesImage img;
  std::string &s = img.prefix;
  s = MatFileHeader();
  PutU32(s, 14);        // miMATRIX
  PutU32(s, uint32_t(body));
  PutU32(s, 6);         // array flags: miUINT32, 8 bytes
  PutU32(s, 8);
  PutU32(s, 9);         // mxUINT8_CLASS, no flags
  PutU32(s, 0);
  PutU32(s, 5);         // dimensions: miINT32, 8 bytes, 1 x count
  PutU32(s, 8);
  PutU32(s, 1);
  PutU32(s, uint32_t(count));
  PutU32(s, 1);         // name: miINT8
  PutU32(s, uint32_t(name.size()));
  s += name;
  s.append(pad8(name.size()), '\0');
  PutU32(s, 2);         // real part: miUINT8
  PutU32(s, uint32_t(count));
  img.padding = pad8(count);
  return img;
}

class SOctaveAutomation : public SMatlabAutomation {
public:
  explicit SOctaveAutomation(SMatlabAutomationSettings s) : settings_(std::move(s)) {}
  ~SOctaveAutomation() override { Stop(); }

  // Starts the child and runs the start-up test; false when either fails.
  bool Start() {
    try {
      Spawn();
      Run("a = 2 + 2;", settings_.startTimeoutMs);
      return true;
    } catch (const std::exception &) {
      Stop();
      return false;
    }
  }

  std::string Execute(const std::string &command) override { return Run(command); }

  void PutWorkspaceData(const std::string &name, const std::string &workspace,
                        const std::string &bytes) override {
    CheckNameAndWorkspace(name, workspace);
    WriteBytesVariable(name, bytes);
    const std::string out = Run("load(" + AsByteCodes(putPath_) + ");");
    if (out.rfind("??? ", 0) == 0)
      throw CVException(out.substr(4));
  }

  void GetWorkspaceData(const std::string &name, const std::string &workspace,
                        SWorkspaceValue &value) override {
    CheckNameAndWorkspace(name, workspace);
    EnsureStarted();
    // The peer saves a new file (one it had to truncate first would cost it a flush to disk on
    // close), read while it is written. A real double array comes straight into the value;
    // anything else, or a file that changed behind what was read, goes to the full reader.
    const std::string path = Folder() + "/get.mat";
    ::unlink(path.c_str());
    struct SRemove {
      const std::string &path;
      ~SRemove() { ::unlink(path.c_str()); }
    } remove{path};
    SMatStreamReader reader(name, value, readSpace_);
    SFileFollower follow(path, reader);
    // The file is let go (its pages freed) while the peer works on the next command.
    struct SKeep {
      SOctaveAutomation &self;
      SFileFollower &follow;
      ~SKeep() { self.KeepUntilNextCommand(follow.Release()); }
    } keep{*this, follow};
    const std::string out =
        Run("save('-v6', " + AsByteCodes(path) + ", '" + name + "');", settings_.callTimeoutMs, &follow);
    if (out.rfind("??? ", 0) == 0)
      throw CVException(out.substr(4));
    if (follow.Finish() && reader.Finish())
      return;
    ReadMatFileVariable(path, name, value);
  }

private:
  void EnsureStarted() {
    if (pid_ <= 0) {
      Spawn();
      Run("a = 2 + 2;", settings_.startTimeoutMs);
    }
  }

  void Spawn() {
    Stop();
    int in[2], out[2];
    // Sockets rather than pipes: a write to a peer that died fails with an error instead of
    // raising SIGPIPE in the engine.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
      throw CVException("Can not create the MATLAB peer's input.");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw CVException("Can not create the MATLAB peer's output.");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args = {settings_.program, "--norc",          "--no-history",
                                     "--quiet",         "--no-line-editing", "--no-gui"};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, settings_.program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[1]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[0]);
      ::close(out[0]);
      throw CVException("Can not start \"" + settings_.program + "\": " + std::strerror(rc));
    }
    pid_ = pid;
    toPeer_ = in[0];
    fromPeer_ = out[0];
    ::fcntl(fromPeer_, F_SETFL, ::fcntl(fromPeer_, F_GETFL, 0) | O_NONBLOCK);
    ::fcntl(toPeer_, F_SETFL, ::fcntl(toPeer_, F_GETFL, 0) | O_NONBLOCK);
  }

  // The child's own exchange folder in the private temporary folder, made on first use.
  // A folder or file removed behind our back (a temporary-file cleaner) is made again.
  const std::string &Folder() {
    struct stat st {};
    if (!folder_.empty() && ::stat(folder_.c_str(), &st) != 0)
      RemoveFolder();
    if (folder_.empty()) {
      std::string t = GetPrivateTempFolder() + "/matlab-XXXXXX";
      if (!::mkdtemp(t.data()))
        throw CVException("Can not create a MATLAB exchange folder.");
      folder_ = t;
    }
    return folder_;
  }

  void RemoveFolder() {
    if (putFd_ >= 0)
      ::close(putFd_);
    putFd_ = -1;
    if (folder_.empty())
      return;
    ::unlink((folder_ + "/put.mat").c_str());
    ::unlink((folder_ + "/get.mat").c_str());
    ::rmdir(folder_.c_str());
    folder_.clear();
  }

  // Keeps an exchange file open until the next command has gone to the peer (or the peer
  // stops), so that freeing its pages runs beside the peer's work instead of in a call. A
  // file over kKeepAtMost is closed at once: its pages are not held (and perhaps written to
  // disk) until some later command.
  static constexpr off_t kKeepAtMost = off_t(64) << 20;
  void KeepUntilNextCommand(int fd) {
    LetGo();
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_size > kKeepAtMost)) {
      ::close(fd);
      fd = -1;
    }
    kept_ = fd;
  }
  void LetGo() {
    if (kept_ >= 0)
      ::close(kept_);
    kept_ = -1;
  }

  void Stop() {
    LetGo();
    RemoveFolder();
    if (toPeer_ >= 0)
      ::close(toPeer_);
    if (fromPeer_ >= 0)
      ::close(fromPeer_);
    toPeer_ = fromPeer_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  // Ends the child and reports why.
  [[noreturn]] void Fail(const std::string &why) {
    Stop();
    throw CVException(why);
  }

  std::string Sentinel() {
    static const char hex[] = "0123456789abcdef";
    std::uniform_int_distribution<int> d(0, 15);
    std::string s = "__cv_end_";
    for (int i = 0; i < 24; ++i)
      s += hex[d(rng_)];
    return s;
  }

  std::string Run(const std::string &command) { return Run(command, settings_.callTimeoutMs); }

  // While a file is followed, the pause before the next look at it: none after a look that
  // took bytes, a short one while the file grows, and one that doubles up to a millisecond
  // while it does not (the peer is still getting ready). The answer ends a pause whenever it
  // comes.
  static long NextLookUs(SFileFollower::SLook look, long lastUs) {
    switch (look) {
    case SFileFollower::SLook::took: return 0;
    case SFileFollower::SLook::grew: return 50;
    case SFileFollower::SLook::idle: break;
    }
    return std::clamp(lastUs * 2, 20L, 200L);
  }

  // Runs one command under evalc inside try/catch and returns what it printed. Meanwhile
  // `follow` (when given) takes what the peer writes into its file.
  std::string Run(const std::string &command, int timeoutMs, SFileFollower *follow = nullptr) {
    EnsureStarted();
    const std::string sentinel = Sentinel();
    const std::string line =
        "__cv_c = " + AsByteCodes(command) +
        "; try, __cv_o = evalc(__cv_c); catch __cv_e, __cv_o = ['??? ' __cv_e.message]; end; "
        "fprintf('%s', __cv_o); fprintf('\\n" +
        sentinel + "\\n'); fflush(stdout); clear -v __cv_c __cv_o __cv_e;\n";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    WriteAll(line, deadline, timeoutMs);
    LetGo();
    const std::string end = "\n" + sentinel + "\n";
    std::string got;
    char buf[65536];
    long lookUs = 0;
    for (;;) {
      const auto pos = got.find(end);
      if (pos != std::string::npos) {
        got.resize(pos);
        return got;
      }
      const int left = Left(deadline);
      if (left <= 0)
        Fail("MATLAB peer did not answer within " + std::to_string(timeoutMs) + " ms.");
      pollfd p{fromPeer_, POLLIN, 0};
      int r = 0;
      if (follow) {
        lookUs = NextLookUs(follow->Look(), lookUs);
        const long us = std::min<long>(lookUs, long(left) * 1000);
        const timespec pause{us / 1000000, (us % 1000000) * 1000};
        r = ::ppoll(&p, 1, &pause, nullptr);
      } else {
        r = ::poll(&p, 1, left);
      }
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        continue;
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      const ssize_t n = ::read(fromPeer_, buf, sizeof buf);
      if (n == 0)
        Fail("MATLAB peer has ended.");
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
          continue;
        Fail(std::string("MATLAB peer read error: ") + std::strerror(errno));
      }
      got.append(buf, std::size_t(n));
    }
  }

  static int Left(Clock::time_point deadline) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  }

  void WriteAll(const std::string &text, Clock::time_point deadline, int timeoutMs) {
    std::size_t done = 0;
    while (done < text.size()) {
      const int left = Left(deadline);
      if (left <= 0)
        Fail("MATLAB peer did not answer within " + std::to_string(timeoutMs) + " ms.");
      pollfd p{toPeer_, POLLOUT, 0};
      const int r = ::poll(&p, 1, left);
      if (r <= 0)
        continue;
      const ssize_t n = ::send(toPeer_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
          continue;
        Fail("MATLAB peer has ended.");
      }
      done += std::size_t(n);
    }
  }

  // Puts the variable into the child's exchange file. The file is made once and rewritten in
  // place: freeing and refaulting the pages of a new file each time costs as much as writing
  // the bytes. It goes when the child goes (Stop).
  void WriteBytesVariable(const std::string &name, const std::string &bytes) {
    const SBytesImage img = BytesImage(name, bytes.size());
    struct stat st {};
    if (putFd_ >= 0 && (::fstat(putFd_, &st) != 0 || st.st_nlink == 0))
      RemoveFolder();
    if (putFd_ < 0) {
      putPath_ = Folder() + "/put.mat";
      putFd_ = ::open(putPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (putFd_ < 0)
        throw CVException("Can not create a MATLAB exchange file.");
    }
    static const char zeros[8] = {};
    iovec parts[3] = {{const_cast<char *>(img.prefix.data()), img.prefix.size()},
                      {const_cast<char *>(bytes.data()), bytes.size()},
                      {const_cast<char *>(zeros), img.padding}};
    const std::size_t total = img.prefix.size() + bytes.size() + img.padding;
    std::size_t done = 0;
    while (done < total) {
      // Skips what went out already; usually one call writes it all.
      iovec left[3];
      int n = 0;
      std::size_t skip = done;
      for (const iovec &p : parts) {
        if (skip >= p.iov_len) {
          skip -= p.iov_len;
          continue;
        }
        left[n++] = {static_cast<char *>(p.iov_base) + skip, p.iov_len - skip};
        skip = 0;
      }
      const ssize_t w = ::pwritev(putFd_, left, n, off_t(done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        throw CVException("Can not write the MATLAB exchange file.");
      done += std::size_t(w);
    }
    if (::ftruncate(putFd_, off_t(total)) != 0)
      throw CVException("Can not write the MATLAB exchange file.");
  }

  SMatlabAutomationSettings settings_;
  pid_t pid_ = -1;
  std::string folder_;   // see Folder
  int putFd_ = -1;       // the exchange file of puts, see WriteBytesVariable
  std::string putPath_;
  std::vector<double> readSpace_; // the read-back's space, see SMatStreamReader
  int toPeer_ = -1;
  int fromPeer_ = -1;
  int kept_ = -1; // see KeepUntilNextCommand
  std::mt19937_64 rng_{std::random_device{}()};
};

} // namespace

SMatlabAutomationSettings GetMatlabAutomationSettings() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  return gSettings;
}

void SetMatlabAutomationSettings(const SMatlabAutomationSettings &settings) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  gSettings = settings;
}

std::unique_ptr<SMatlabAutomation> CreateMatlabAutomation() {
  const SMatlabAutomationSettings s = GetMatlabAutomationSettings();
  if (s.program.empty())
    return nullptr;
  auto peer = std::make_unique<SOctaveAutomation>(s);
  if (!peer->Start())
    return nullptr;
  return peer;
}
