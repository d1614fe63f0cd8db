// Logins: the level a connection asks for in its peer configuration (items 24 and 25), granted
// by the engine against the access password's hash, and the hash file the engine reads.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "net/AccessPassword.h"
#include "net/AccessTable.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr int32_t kRefusalsToClose = 5; // the log line says "five"

// True when path lies inside folder (both made absolute, links in existing parts resolved).
bool Inside(const std::string &path, const std::string &folder) {
  if (folder.empty())
    return false;
  std::error_code e1, e2;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, e1), e1);
  const auto f = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, e2), e2);
  if (e1 || e2)
    return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty())
      continue; // a trailing separator
    if (pi == p.end() || *pi != *fi)
      return false;
  }
  return true;
}

} // namespace

bool SServer::SetAccessPasswordFile(const std::string &path) {
  std::string hash, error;
  bool ok = true;
  if (!path.empty()) {
    for (const std::string *folder : {&ConfigFolder, &TemplateFolder, &DataFolder, &PatternFolder})
      if (Inside(path, *folder)) {
        error = "'" + path + "' lies in '" + *folder + "', which clients can list and read";
        ok = false;
        break;
      }
    ok = ok && ReadAccessPasswordFile(path, hash, error);
    if (!ok) {
      hash.clear();
      Post("Server", mlError, "No access password is set: %s. Levels 2 and 3 are refused.", error.c_str());
    }
  }
  std::lock_guard<std::mutex> l(accessLock_);
  accessHash_ = std::move(hash);
  return ok;
}

bool SServer::HasAccessPassword() const {
  std::lock_guard<std::mutex> l(accessLock_);
  return !accessHash_.empty();
}

void SServer::CheckLoginPassword(SServerContext &context, const SDataBlock &block) {
  context.CheckedPassword = -1;
  STCPIPSerialBlock request(block);
  int32_t level = -1;
  std::string text;
  FindIntAndStringItems(request, 24, level, 25, text);
  if (level != alAdvanced && level != alExpert)
    return;
  std::string hash;
  {
    std::lock_guard<std::mutex> l(accessLock_);
    hash = accessHash_;
  }
  if (!hash.empty())
    context.CheckedPassword = VerifyAccessPassword(text, hash) ? 1 : 0;
  for (char &c : text)
    c = 0;
}

void SServer::HandlePeerConfig(STCPIPSerialBlock &request, SServerContext *context) {
  SServerContext &target = context ? *context : *LocalContext;
  target.ApplyPeerConfig(request, *this, target.ClientId);
  int32_t level = -1;
  if (FindIntItem(request, 24, level))
    Login(target, request, level, context);
}

void SServer::Login(SServerContext &target, STCPIPSerialBlock &request, int32_t level, SServerContext *context) {
  int32_t granted = target.AccessLevel.load();
  bool refused = false;
  if (level == alObserver || level == alBasic) {
    granted = level;
  } else if (level != alAdvanced && level != alExpert) {
    refused = true;
    Post("Server", mlWarning, "Client %s: access level %d does not exist; the level stays %d.", target.Label().c_str(),
         int(level), int(granted));
  } else {
    std::string hash;
    {
      std::lock_guard<std::mutex> l(accessLock_);
      hash = accessHash_;
    }
    if (hash.empty()) {
      refused = true;
      Post("Server", mlWarning,
           "Client %s: access level %d is refused, no access password is set (set one with --set-access-password "
           "of corvane or corvane-engine); the level stays %d.",
           target.Label().c_str(), int(level), int(granted));
    } else {
      int32_t ignored = 0;
      std::string text;
      bool right = false;
      if (context && context->CheckedPassword >= 0) {
        right = context->CheckedPassword == 1;
      } else {
        FindIntAndStringItems(request, 24, ignored, 25, text);
        right = VerifyAccessPassword(text, hash);
      }
      if (right) {
        granted = level;
      } else {
        refused = true;
        granted = alObserver;
        Post("Server", mlWarning, "Client %s: the password for access level %d is wrong; the level is 0 (Observer).",
             target.Label().c_str(), int(level));
      }
      // The typed text goes nowhere else.
      for (char &c : text)
        c = 0;
    }
  }
  if (context)
    context->CheckedPassword = -1;
  target.AccessLevel = granted;
  if (refused && context && ++target.LoginRefusals >= kRefusalsToClose) {
    Post("Server", mlWarning, "Client %s is disconnected after five refused logins.", target.Label().c_str());
    context->Disconnect();
    return;
  }
  auto *reply = new STCPIPSerialBlock(tcpPeerThreadConfig, 24, granted);
  AddressReply(*reply, context);
  PostTo(reply, 0xffff, context ? nullptr : Peer);
}
