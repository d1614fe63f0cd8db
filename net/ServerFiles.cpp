// The remote file browser's side of the engine: folder listings, whole-file reads and
// deletions of the files of one kind (configurations, templates, experiments, patterns). A TCP
// client's name stays under its kind's folder; the local window's is taken as it chose it.
#include "net/Server.h"

#include "core/ConfinedPath.h"
#include "core/DataBlock.h"
#include "core/FTPDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Listing filter and the key/value entry a file's description is read from, by kind.
struct SKindListing {
  const char *Filter;
  const char *Section;
  const char *Key;
};

SKindListing ListingOfKind(int32_t kind) {
  switch (kind & 0xFF) {
  case 0: return {"*.cfg", "spectrometer", "configname"};
  case 1: return {"*.cfp", "general", "name"};
  case 2: return {"*.tpl", "general", "name"};
  case 3: return {"*.exp", "general", "name"};
  case 5: return {"*.ptn", "general", "name"};
  default: return {"", "", ""}; // kind 4: the pattern folder's sub-folders only
  }
}

// Reads the whole regular file at `path` into `bytes`, at most `limit` bytes; false with the
// reason otherwise. Opened without blocking, so a FIFO or a device never holds the dispatcher.
bool ReadWholeFile(const std::string &path, uint32_t limit, std::string &bytes, std::string &why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return false;
  }
  if (uint64_t(st.st_size) > limit) {
    why = "its " + std::to_string(uint64_t(st.st_size)) + " bytes exceed the largest message (" +
          std::to_string(limit) + " bytes)";
    return false;
  }
  bytes.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0)
      break; // the file shrank meanwhile: what is there now
    got += std::size_t(n);
  }
  bytes.resize(got);
  return true;
}

} // namespace

bool SServer::ClientPath(int32_t kind, const std::string &name, const SServerContext *context,
                         std::string &path) {
  if (!context) {
    // The local window's own choice, as its open dialog gave it.
    path = MakePath(kind, name);
    return true;
  }
  // A TCP client names a file under the folder of its kind only.
  const std::string &folder = FolderOfKind(kind);
  std::string why;
  if (folder.empty())
    why = "Path '" + name + "' refused: file kind " + std::to_string(kind & 0xFF) + " has no folder.";
  else if (ConfinePath(folder, name, path, &why))
    return true;
  Post("Server", mlError, "Client %s: %s", context->Label().c_str(), why.c_str());
  return false;
}

void SServer::HandleFileListRequest(const SDataBlock &block, SServerContext *context) {
  STCPIPSerialBlock request(block);
  int32_t kind = 0;
  std::string name;
  FindIntAndStringItems(request, 0, kind, 1, name);
  std::string path;
  if (!ClientPath(kind, name, context, path))
    return;
  if (kind & 0x100) {
    DeleteClientFile(path);
    return;
  }
  const SKindListing l = ListingOfKind(kind);
  SFTPDir listing;
  ListDirectory(listing, path, l.Filter, l.Section, l.Key);
  auto *reply = new STCPIPSerialBlock(tcpFTPdir);
  SerializeDirListing(listing, *reply);
  // The browser drops a listing that answers an older request.
  reply->RequestTag = block.RequestTag;
  AddressReply(*reply, context);
  PostTo(reply, 2, block.SenderInterface);
}

void SServer::DeleteClientFile(const std::string &path) {
  struct stat st {};
  std::string why;
  if (::lstat(path.c_str(), &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "it is not a regular file";
  else if (::unlink(path.c_str()) != 0)
    why = std::strerror(errno);
  if (!why.empty()) {
    Post("Server", mlError, "File %s is not deleted: %s.", path.c_str(), why.c_str());
    return;
  }
  Post("Server", mlNotice, "File %s is deleted.", path.c_str());
}

void SServer::HandleFileRequest(const SDataBlock &block, SServerContext *context) {
  STCPIPSerialBlock request(block);
  int32_t kind = 0;
  std::string name;
  FindIntAndStringItems(request, 0, kind, 1, name);
  auto *reply = new SDataBlock(tcpFTPfile);
  reply->RequestTag = block.RequestTag;
  reply->TargetClientId = context ? context->ClientId : -1;
  auto send = [&] {
    reply->BuildHeader();
    PostTo(reply, 2, block.SenderInterface);
  };
  std::string path;
  if ((kind & 0xFF) == 4 && name.empty()) {
    // The "Server" entry of the window's configuration texts: the options file the engine
    // was started with, an empty text without one.
    path = OptionsFile;
    if (path.empty())
      return send();
  } else if (!ClientPath(kind, name, context, path)) {
    reply->ErrorCode = 1;
    return send();
  }
  std::string why;
  if (!ReadWholeFile(path, MaxPayloadLength, reply->Payload, why)) {
    Post("Server", mlError, "File %s is not sent: %s.", path.c_str(), why.c_str());
    reply->Payload.clear();
    reply->ErrorCode = 1;
  }
  send();
}
