// Test helper: a private temporary folder (mkdtemp) removed with its contents at the end.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
public:
  // mkdtemp fills in the six X in place, which is why the template is a writable string. If it
  // fails, path_ stays empty.
  TempFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/corvane-ppl-XXXXXX";
    if (mkdtemp(t.data()))
      path_ = t;
  }
  // The overload with an error code reports a failed removal through ec instead of throwing from
  // the destructor. An empty path means nothing was created.
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  const std::string &Path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::string Read(const std::string &name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

private:
  std::string path_;
};
