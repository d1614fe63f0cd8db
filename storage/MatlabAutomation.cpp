#include "storage/MatlabAutomation.h"

#include "core/CVException.h"
#include "storage/MatStreamReader.h"
#include "platform/win/Windows.h"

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
    // The peer saves into a pipe that is read while it writes: a real double array comes
    // straight into the value, anything else goes to the full reader as a file. Without a
    // pipe, the peer saves a file.
    const int pipe = OpenReadPipe();
    if (pipe < 0) {
      GetThroughFile(name, value);
      return;
    }
    struct SClose {
      int fd;
      ~SClose() { ::close(fd); }
    } closePipe{pipe};
    SMatStreamReader reader(name, value, pipeSpace_);
    const std::string out =
        Run("save('-v6', " + AsByteCodes(pipePath_) + ", '" + name + "');", settings_.callTimeoutMs,
            pipe, &reader);
    if (out.rfind("??? ", 0) == 0)
      throw CVException(out.substr(4));
    if (reader.Finish())
      return;
    const std::string path = Folder() + "/get.mat";
    struct SRemove {
      const std::string &path;
      ~SRemove() { ::unlink(path.c_str()); }
    } remove{path};
    WriteFile(path, reader.FileImage());
    ReadMatFileVariable(path, name, value);
  }

private:
  void GetThroughFile(const std::string &name, SWorkspaceValue &value) {
    // Octave creates the file itself: a file it must truncate first costs it a flush to disk
    // on close (and us as much again to remove it).
    const std::string path = Folder() + "/get.mat";
    ::unlink(path.c_str());
    struct SRemove {
      const std::string &path;
      ~SRemove() { ::unlink(path.c_str()); }
    } remove{path};
    const std::string out = Run("save('-v6', " + AsByteCodes(path) + ", '" + name + "');");
    if (out.rfind("??? ", 0) == 0)
      throw CVException(out.substr(4));
    ReadMatFileVariable(path, name, value);
  }

  // The read end of the exchange folder's pipe, made on first use; -1 when there is none. It
  // is opened without waiting for a writer, so the peer's open for writing does not wait
  // either.
  int OpenReadPipe() {
    struct stat st {};
    const std::string path = Folder() + "/get.pipe";
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      ::unlink(path.c_str());
      if (::mkfifo(path.c_str(), 0600) != 0)
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return -1;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    // A larger pipe lets the peer write in fewer rounds; the default size serves as well.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    pipePath_ = path;
    return fd;
  }

  static void WriteFile(const std::string &path, const std::string &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      throw CVException("Can not write the MATLAB exchange file.");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        ::close(fd);
        throw CVException("Can not write the MATLAB exchange file.");
      }
      done += std::size_t(w);
    }
    ::close(fd);
  }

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
    ::unlink((folder_ + "/get.pipe").c_str());
    ::rmdir(folder_.c_str());
    folder_.clear();
  }

  void Stop() {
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

  // Runs one command under evalc inside try/catch and returns what it printed. Meanwhile the
  // bytes the peer writes into `pipe` (when given) go to `sink`, up to the writer's close.
  std::string Run(const std::string &command, int timeoutMs, int pipe = -1,
                  SMatStreamReader *sink = nullptr) {
    EnsureStarted();
    const std::string sentinel = Sentinel();
    const std::string line =
        "__cv_c = " + AsByteCodes(command) +
        "; try, __cv_o = evalc(__cv_c); catch __cv_e, __cv_o = ['??? ' __cv_e.message]; end; "
        "fprintf('%s', __cv_o); fprintf('\\n" +
        sentinel + "\\n'); fflush(stdout); clear __cv_c __cv_o __cv_e;\n";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    WriteAll(line, deadline, timeoutMs);
    const std::string end = "\n" + sentinel + "\n";
    std::string got;
    char buf[65536];
    for (;;) {
      const auto pos = got.find(end);
      if (pos != std::string::npos) {
        got.resize(pos);
        // The command has ended, and with it the peer's writing: what is left in the pipe is
        // read up to its end.
        while (pipe >= 0 && DrainPipe(pipe, *sink)) {
        }
        return got;
      }
      const int left = Left(deadline);
      if (left <= 0)
        Fail("MATLAB peer did not answer within " + std::to_string(timeoutMs) + " ms.");
      // A pipe no writer has opened yet reports nothing; one whose writer closed it reports
      // its end, and is left alone from then on.
      pollfd p[2] = {{fromPeer_, POLLIN, 0}, {pipe, POLLIN, 0}};
      const int r = ::poll(p, pipe >= 0 ? 2 : 1, left);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        continue;
      if (pipe >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !DrainPipe(pipe, *sink))
        pipe = -1;
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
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

  // One read of the pipe into the sink; false at its end (or when nothing is waiting in it).
  static bool DrainPipe(int pipe, SMatStreamReader &sink) {
    for (;;) {
      std::size_t room = 0;
      char *to = sink.Space(room);
      const ssize_t n = ::read(pipe, to, room);
      if (n > 0) {
        sink.Commit(std::size_t(n));
        return true;
      }
      if (n < 0 && errno == EINTR)
        continue;
      return false;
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
  std::string pipePath_; // see OpenReadPipe
  std::vector<double> pipeSpace_; // the read-back's space, see SMatStreamReader
  int toPeer_ = -1;
  int fromPeer_ = -1;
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
