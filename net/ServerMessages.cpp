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

bool SServer::ClientPath(int32_t kind, const std::string &name, const SServerContext *context,
                         std::string &path) {
  if (!context) {
    // The local window's own choice, as its open dialog gave it.
    path = MakePath(kind, name);
    return true;
  }
  // A TCP client names a file under the folder of its kind only.
  return ResolveConfinedPath(FolderOfKind(kind), name, path, "Server");
}

void SServer::HandleLoadConfiguration(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t flags = 0;
  std::string name;
  FindIntAndStringItems(request, 0, flags, 1, name);
  const int32_t mode = flags >> 8;
  const std::string folder = MakePath(flags & 0xFF, "");
  const std::string patternFolder = MakePath(5, "");
  std::string cfg, cfp;
  if (name.empty()) {
    cfg = Spectrometer->ConfigurationFileName();
    cfp = Spectrometer->GetFileName();
  } else {
    cfg = name;
    if (flags & 0x100)
      cfp = name;
  }
  if (mode == 0 || mode == 2) {
    if (cfg.empty())
      return;
    if (!ConfigurationChangeAllowed("Configuration load"))
      return;
    // The plug-ins go with the devices they drive and come back with the new configuration.
    UnloadPlugins();
    Spectrometer->LoadConfiguration(folder, patternFolder, cfg);
    LoadPlugins(folder, cfg);
  } else if (mode == 1) {
    if (cfp.empty() && cfg.empty())
      return;
    if (!ConfigurationChangeAllowed("Pulse configuration load"))
      return;
    Spectrometer->Load(folder, patternFolder, cfp.empty() ? cfg : cfp);
  }
  // The compiler knows the pulse commands of the configuration now loaded.
  Compiler->Clear();
  for (const SPulseCommand &c : Spectrometer->Commands)
    Compiler->AddPulseCommand(c.GetName(), c.ArgumentCount());
  Experiment->itemFlags[SExperiment::sidProgText] = 1;
  {
    SImageLock lock(*Daemon);
    Daemon->SetExperiment(Experiment.get());
    Daemon->SetJobList(&Queue);
    Daemon->SetSampleInfo(Spectrometer->SampleInfoOptions);
  }
  // The experiment, prepared for the new instrument, goes back to the requester.
  SDataBlock info(tcpInfoTPLEXPfile);
  ProcessBlock(info, context);
  SendConfiguration(tcpLoadCFGCFPfile, context);
}

void SServer::SendConfiguration(int32_t requestType, const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoCFGCFPfile);
  Spectrometer->WriteToBlock(*reply, false);
  reply->SetTarget(context && requestType == tcpInfoCFGCFPfile ? context->ClientId : -1);
  PostAll(reply);
  Spectrometer->ClearChanged();
}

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
