// A process locale with a decimal comma, as the GUI sets from the environment, for the tests
// that prove number text does not follow the locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>

#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Switches the C and C++ global locales to de_DE.UTF-8 for its lifetime. When the system has
// not generated that locale, it is built privately with localedef and found through LOCPATH.
// Active() is false when no such locale can be had; the caller then skips.
class ScopedCommaLocale {
public:
  ScopedCommaLocale() {
#if defined(__SANITIZE_ADDRESS__)
    // glibc keeps the locale data (and the LOCPATH it read) for good.
    __lsan_disable();
#endif
    const char *old = std::setlocale(LC_ALL, nullptr);
    oldC_ = old ? old : "C";
    if (!std::setlocale(LC_ALL, kName)) {
      char tmpl[] = "/tmp/corvane-locale-XXXXXX";
      if (mkdtemp(tmpl)) {
        locpath_ = tmpl;
        const std::string cmd = std::string("localedef -i de_DE -f UTF-8 ") + tmpl + "/" + kName +
                                " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
          setenv("LOCPATH", tmpl, 1);
      }
      if (!std::setlocale(LC_ALL, kName))
        return;
    }
    oldCpp_ = std::locale::global(std::locale(kName));
    active_ = true;
  }
  ~ScopedCommaLocale() {
    if (active_)
      std::locale::global(oldCpp_);
    std::setlocale(LC_ALL, oldC_.c_str());
    if (!locpath_.empty()) {
      unsetenv("LOCPATH");
      std::system(("rm -rf " + locpath_).c_str());
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  ScopedCommaLocale(const ScopedCommaLocale &) = delete;
  ScopedCommaLocale &operator=(const ScopedCommaLocale &) = delete;

  bool Active() const { return active_; }

private:
  static constexpr const char *kName = "de_DE.UTF-8";
  std::string oldC_;
  std::locale oldCpp_;
  std::string locpath_;
  bool active_ = false;
};

// A fixture that runs its tests under the comma locale, or skips them.
class CommaLocaleTest : public ::testing::Test {
protected:
  void SetUp() override {
    locale_ = std::make_unique<ScopedCommaLocale>();
    if (!locale_->Active())
      GTEST_SKIP() << "no de_DE.UTF-8 locale";
  }
  void TearDown() override { locale_.reset(); }
  std::unique_ptr<ScopedCommaLocale> locale_;
};
