#include "platform/win/Windows.h"

#include "platform/rtl/Exception.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <vector>

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<uint32_t>(ms);
}

bool QueryPerformanceCounter(int64_t *count) {
  if (!count)
    return false;
  *count = std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count();
  return true;
}

void SleepUntilPerformanceCount(int64_t count) {
  if (count <= 0)
    return;
  // The counter is the monotonic clock in nanoseconds.
  timespec at{};
  at.tv_sec = static_cast<time_t>(count / 1000000000LL);
  at.tv_nsec = static_cast<long>(count % 1000000000LL);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

bool QueryPerformanceFrequency(int64_t *frequency) {
  if (!frequency)
    return false;
  *frequency = 1000000000LL;
  return true;
}

bool LocalTime(int64_t seconds, std::tm &out) {
  std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

const std::string &GetPrivateTempFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/corvane-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
      throw Exception("Can not create the temporary folder " + templ);
    folder = buf.data();
  });
  return folder;
}

std::string GetUserName() {
  struct passwd pw, *res = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res)
    return res->pw_name;
  const char *u = std::getenv("USER");
  return u ? u : "";
}

std::string GetModuleFileName() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
    return std::string();
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
