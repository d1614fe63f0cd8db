// The dispatcher's handlers of the configuration, experiment and daemon messages the main
// window sends to load a configuration and an experiment, run it, watch it and save it, and the
// server's side of the file-save service.
#include "net/Server.h"

#include "core/ConfinedPath.h"
#include "core/DataBlock.h"
#include "core/PathHelpers.h"
#include "core/RepeatCountScope.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "ppl/Compiler.h"
#include "storage/FileSaveService.h"
#include "storage/SaveFormat.h"

#include <memory>
#include <mutex>

namespace {

// The image lock of the experiment daemon, held for one replacement of its experiment.
class SImageLock {
public:
  explicit SImageLock(SCustomExperimentDaemonImage &d) : d_(d) { d_.LockImage(); }
  ~SImageLock() { d_.UnlockImage(); }

private:
  SCustomExperimentDaemonImage &d_;
};

class SDaemonLock {
public:
  explicit SDaemonLock(SDaemon &d) : d_(d) { d_.Lock(); }
  ~SDaemonLock() { d_.Unlock(); }

private:
  SDaemon &d_;
};

} // namespace

bool SServer::WithExperiment(const std::function<void(SExperiment &, const SSaveFormat &)> &work) {
  if (!Daemon)
    return false;
  SImageLock lock(*Daemon);
  SExperiment *experiment = Daemon->GetExperiment();
  if (!experiment)
    return false;
  work(*experiment, Daemon->saveFormat);
  return true;
}

void SServer::SendTransferBlock(int32_t clientId, int32_t requestTag, const std::string &payload,
                                int32_t errorCode) {
  // The file's bytes are the payload as they are, no item list.
  auto *block = new SDataBlock(tcpDataTransfer);
  block->Payload = payload;
  block->ErrorCode = errorCode;
  block->RequestTag = requestTag;
  block->TargetClientId = clientId;
  block->BuildHeader();
  if (clientId == 0)
    PostTo(block, 0xffff, Peer); // the in-process client; dropped when there is none
  else
    Post(block, 0xffff);
}
