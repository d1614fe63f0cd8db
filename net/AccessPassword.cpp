#include "net/AccessPassword.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

constexpr const char *kYescrypt = "$y$";

// Wipes a text that held a password before its memory goes back.
void Wipe(std::string &text) {
  volatile char *p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    p[i] = 0;
  text.clear();
}

// One crypt_r over a setting; the result, or empty for a failure (a null or a "*" result).
std::string Crypt(const std::string &text, const char *setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char *out = crypt_r(text.c_str(), setting, data.get());
  std::string result = out && out[0] != '*' ? std::string(out) : std::string();
  std::memset(data->input, 0, sizeof data->input);
  return result;
}

// A line without its end; false at the end of the input.
bool ReadLine(std::FILE *in, std::string &line) {
  line.clear();
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n')
      return true;
    line.push_back(char(c));
  }
  return !line.empty();
}

// Asks for one line; on a terminal the typed text is not echoed.
bool AskSecret(std::FILE *in, std::FILE *out, const char *prompt, std::string &text) {
  const int fd = fileno(in);
  termios saved{};
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    std::fputs(prompt, out);
    std::fflush(out);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const bool ok = ReadLine(in, text);
  if (terminal)
    tcsetattr(fd, TCSAFLUSH, &saved);
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  return ok;
}

} // namespace

std::string AccessPasswordPath(const std::string &optionsFile) {
  const std::size_t slash = optionsFile.find_last_of('/');
  const std::size_t dot = optionsFile.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? optionsFile.substr(0, dot) : optionsFile) + ".access";
}

std::string HashAccessPassword(const std::string &text, std::string &error) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Default cost; the library draws the salt from the system's random source.
  if (!crypt_gensalt_rn(kYescrypt, 0, nullptr, 0, setting, sizeof setting) || setting[0] == '*') {
    error = std::string("no yescrypt setting could be made: ") + std::strerror(errno);
    return {};
  }
  std::string hash = Crypt(text, setting);
  if (hash.empty())
    error = "the crypt library could not hash the password";
  return hash;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

bool VerifyAccessPassword(const std::string &text, const std::string &hash) {
  if (hash.rfind(kYescrypt, 0) != 0)
    return false;
  const std::string computed = Crypt(text, hash.c_str());
  return !computed.empty() && ConstantTimeEqual(computed, hash);
}

bool ReadAccessPasswordFile(const std::string &path, std::string &hash, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.rfind(kYescrypt, 0) != 0 || line.find_first_of(" \t") != std::string::npos) {
    error = "'" + path + "' holds no yescrypt hash";
    return false;
  }
  hash = line;
  return true;
}

bool WriteAccessPasswordFile(const std::string &path, const std::string &hash, std::string &error) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data()); // mode 0600
  if (fd < 0) {
    error = "cannot write beside '" + path + "': " + std::strerror(errno);
    return false;
  }
  const std::string text = hash + "\n";
  bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += std::size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  const int writeErrno = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(ok ? errno : writeErrno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

int SetAccessPassword(const std::string &optionsFile, std::FILE *in, std::FILE *out) {
  if (optionsFile.empty()) {
    std::fputs("The options file is not named (-I<options file>); nothing is written.\n", out);
    return 1;
  }
  const std::string path = AccessPasswordPath(optionsFile);
  std::string first, second;
  const bool got = AskSecret(in, out, "New access password: ", first) &&
                   AskSecret(in, out, "Repeat the access password: ", second);
  int status = 1;
  if (!got) {
    std::fputs("The password was not given twice; nothing is written.\n", out);
  } else if (first.empty()) {
    std::fputs("The password is empty; nothing is written.\n", out);
  } else if (first != second) {
    std::fputs("The two entries differ; nothing is written.\n", out);
  } else {
    std::string error;
    const std::string hash = HashAccessPassword(first, error);
    if (hash.empty() || !WriteAccessPasswordFile(path, hash, error)) {
      std::fprintf(out, "The access password is not set: %s.\n", error.c_str());
    } else {
      std::fprintf(out, "The access password is set in '%s'.\n", path.c_str());
      status = 0;
    }
  }
  Wipe(first);
  Wipe(second);
  return status;
}
