#include "storage/MatlabAutomation.h"

#include "core/CVException.h"
#include "streams/MatFileCheck.h"
#include "platform/win/Windows.h"

#include <matio.h>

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
  s = "MATLAB 5.0 MAT-file, written by Corvane";
  s.resize(116, ' ');
  s.append(8, '\0');    // no subsystem data
  s += '\0';            // version 0x0100 ...
  s += '\x01';
  s += "IM";            // ... and the byte-order mark, as the machine writes 0x4d49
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
    ReadVariable(path, name, value);
  }

private:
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

  // Runs one command under evalc inside try/catch and returns what it printed.
  std::string Run(const std::string &command, int timeoutMs) {
    if (pid_ <= 0) {
      Spawn();
      Run("a = 2 + 2;", settings_.startTimeoutMs);
    }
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
        return got;
      }
      const int left = Left(deadline);
      if (left <= 0)
        Fail("MATLAB peer did not answer within " + std::to_string(timeoutMs) + " ms.");
      pollfd p{fromPeer_, POLLIN, 0};
      const int r = ::poll(&p, 1, left);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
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

  // Reads the variable's description, then only a real double's values, straight into the
  // caller's vector (its memory is kept when it is large enough).
  static void ReadVariable(const std::string &path, const std::string &name,
                           SWorkspaceValue &value) {
    value.dims.clear();
    value.elementType = 0;
    value.values.clear();
    // The peer writes the file, but a damaged one can ask the library for gigabytes or keep it
    // busy for seconds: it is walked first, as every MAT file the engine reads.
    std::string problem;
    if (!CheckMatFileLayout(path, problem))
      throw CVException("Variable " + name + " was not read: " + problem + ".");
    mat_t *mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (!mat)
      throw CVException("Variable " + name + " was not read.");
    matvar_t *v = Mat_VarReadInfo(mat, name.c_str());
    if (!v) {
      Mat_Close(mat);
      throw CVException("Variable " + name + " was not found.");
    }
    std::size_t n = 1;
    for (int i = 0; i < v->rank; ++i) {
      value.dims.push_back(v->dims[i]);
      n = v->dims[i] != 0 && n > SIZE_MAX / v->dims[i] ? SIZE_MAX : n * v->dims[i];
    }
    // Every value takes a byte of the file at least: dimensions that claim more (a damaged
    // file) are not believed before the values' memory is sized from them.
    struct stat st {};
    const std::size_t fileSize = ::stat(path.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
    bool ok = true;
    std::string why;
    if (n > 0 && !v->isComplex) {
      switch (v->class_type) {
      case MAT_C_DOUBLE:
        value.elementType = 5;
        if (n > fileSize) {
          ok = false;
          why = ": it claims " + std::to_string(n) + " values in a file of " +
                std::to_string(fileSize) + " bytes";
        } else if (n <= std::size_t(INT32_MAX)) {
          value.values.resize(n);
          ok = Mat_VarReadDataLinear(mat, v, value.values.data(), 0, 1, int(n)) == 0;
        } else {
          ok = ReadWholeDouble(mat, name, n, value.values);
        }
        break;
      case MAT_C_UINT8:
        value.elementType = 17;
        break;
      default:
        break;
      }
    }
    Mat_VarFree(v);
    Mat_Close(mat);
    if (!ok) {
      value.elementType = 0;
      value.values.clear();
      throw CVException("Variable " + name + " was not read" + why + ".");
    }
  }

  // The library's linear reader counts in int; larger arrays go through a full read.
  static bool ReadWholeDouble(mat_t *mat, const std::string &name, std::size_t n,
                              std::vector<double> &out) {
    Mat_Rewind(mat);
    matvar_t *v = Mat_VarRead(mat, name.c_str());
    const bool ok = v && v->data && v->class_type == MAT_C_DOUBLE && !v->isComplex;
    if (ok) {
      const double *p = static_cast<const double *>(v->data);
      out.assign(p, p + n);
    }
    if (v)
      Mat_VarFree(v);
    return ok;
  }

  SMatlabAutomationSettings settings_;
  pid_t pid_ = -1;
  std::string folder_;   // see Folder
  int putFd_ = -1;       // the exchange file of puts, see WriteBytesVariable
  std::string putPath_;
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
