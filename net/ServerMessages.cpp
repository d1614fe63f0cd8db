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

void SServer::HandleLoadExperiment(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t kind = 0;
  std::string name;
  FindIntAndStringItems(request, 0, kind, 1, name);
  if (name.empty())
    return;
  std::string path;
  if (!ClientPath(kind, name, context, path))
    return;
  // Loading checks every point's values: an error of each is logged once, with its count.
  SRepeatCountScope repeats(GetMailBox());
  auto experiment = std::make_unique<SExperiment>();
  experiment->SetStoragePath(TempFolder);
  experiment->SetInfoFields(Spectrometer->SampleInfoOptions, Spectrometer->ExperimentInfoOptions);
  // A load that fails leaves the current experiment in place.
  if (!experiment->Load(path, false)) {
    Post("Server", mlError, "Experiment load error. %s is not an experiment header.", path.c_str());
    return;
  }
  {
    SImageLock lock(*Daemon);
    Experiment = std::move(experiment);
    Experiment->SetLive(true);
    Daemon->SetExperiment(Experiment.get());
  }
  SendExperiment(tcpLoadTPLEXPfile, context);
}

void SServer::SendExperiment(int32_t requestType, const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoTPLEXPfile);
  Experiment->Write(*reply, 0);
  Experiment->ClearChanged();
  reply->SetTarget(context && requestType == tcpInfoTPLEXPfile ? context->ClientId : -1);
  Post(reply, 256);
}

void SServer::HandleLocalDataSave(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t formatWord = 0;
  std::string name;
  FindIntAndStringItems(request, 0, formatWord, 1, name);
  std::string path = name;
  if (context && !ResolveConfinedPath(Daemon->autoSave.folder, name, path, "Server"))
    return;
  SSaveFormat settings = Daemon->saveFormat;
  settings.flags = uint32_t(formatWord);
  // A failed save has logged the file it could not write and keeps the data marked unsaved;
  // it must not be reported as saved.
  if (!Experiment->SaveAll2File(path, settings, false)) {
    Post("Server", mlError, "The experiment is not saved as %s.", path.c_str());
    return;
  }
  PostSaveTime(1, path, double(Experiment->totalTime));
}

void SServer::HandleDaemonState(STCPIPSerialBlock &request) {
  int32_t state = 0;
  std::string name;
  FindIntAndStringItems(request, 0, state, 1, name);
  SDaemon *daemon = name == "experiment" ? Daemon.get() : FindPlugin(name);
  if (!daemon)
    return;
  if (state > 4) {
    SDaemon *active = ActiveDaemon();
    if (active && active != daemon) {
      Post("Server", mlWarning, "Can not start %s. Daemon %s is already active.", name.c_str(),
           active->GetName().c_str());
      return;
    }
    // A run must not change the experiment under a save that a client asked for.
    if (FileSaveThread && !FileSaveThread->WaitUntilIdle(FileSaveWaitMs)) {
      Post("Server", mlWarning, "Waiting for the end of saving is falied.");
      return;
    }
  }
  daemon->SetState(state);
}

void SServer::SendDaemonInfo(const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoExpDaemon);
  {
    SDaemonLock lock(*Daemon);
    Daemon->SetAllChanged();
    Daemon->Serialize(*reply);
    Daemon->ClearChanged();
  }
  reply->Finalize();
  AddressReply(*reply, context);
  PostAll(reply);
}

void SServer::HandleDataTransfer(STCPIPSerialBlock &request, SServerContext *context) {
  SFileSaveTicket ticket;
  ticket.Read(request);
  // The link decides, never the ticket: a TCP client's names and descriptor are its own, and
  // the engine neither writes the one nor closes the other.
  ticket.clientId = context ? context->ClientId : 0;
  ticket.direct = context ? 0 : 1;
  ticket.requestTag = request.RequestTag;
  if (FileSaveThread)
    FileSaveThread->Queue(ticket);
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
