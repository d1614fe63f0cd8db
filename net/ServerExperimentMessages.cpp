// The dispatcher's handlers of the engine's current experiment: replacing it from a file, from
// the daemon's revert copy or from a client's image, sending it, applying a client's edit and
// preparing again what the edit invalidated, and saving or streaming it for a client.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/PathHelpers.h"
#include "core/RepeatCountScope.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "experiment/Object.h"
#include "storage/BufferedSaveStream.h"
#include "storage/ExperimentStreamingQueue.h"
#include "storage/FileSaveService.h"
#include "storage/SaveFormat.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using SImageGuard = SCustomExperimentDaemonImage::SImageGuard;

// Request flags the run loop polls: the experiment changed (256), values must be set again (512).
constexpr uint32_t kRequestExperiment = 256;
constexpr uint32_t kRequestValues = 512;

// A new experiment for the engine's instrument, loaded from the header at path (and its data
// with withData); null when the file is no experiment header or its data do not match.
std::unique_ptr<SExperiment> LoadExperiment(const SServer &server, const std::string &path, bool withData) {
  // Loading checks every point's values: an error of each is logged once, with its count.
  SRepeatCountScope repeats(GetMailBox());
  auto experiment = std::make_unique<SExperiment>();
  experiment->SetStoragePath(server.TempFolder);
  experiment->SetTimeFormat(server.Daemon->dataRepresentation);
  experiment->SetInfoFields(server.Spectrometer->SampleInfoOptions, server.Spectrometer->ExperimentInfoOptions);
  if (!experiment->Load(path, withData))
    return nullptr;
  return experiment;
}

// The items of an experiment edit a run cannot take (SExperiment::ReadKeepsStructure) are moved
// from `items` into the returned list, under the experiment's lock.
std::vector<SSerialBlock> TakeStructuralItems(const SExperiment &e, std::vector<SSerialBlock> &items) {
  std::vector<SSerialBlock> refused;
  std::vector<SSerialBlock> kept;
  for (auto &item : items)
    (e.ReadKeepsStructure(item) ? kept : refused).push_back(std::move(item));
  items = std::move(kept);
  return refused;
}

std::string StructuralItemNames(const std::vector<SSerialBlock> &refused) {
  std::string names;
  for (const SSerialBlock &item : refused) {
    const char *name = item.Tag == SExperiment::sidExpAxis     ? "the sweep axes"
                       : item.Tag == SExperiment::sidSetupAxis ? "the set-up axes"
                       : item.Tag == SExperiment::sidProgText  ? "the program"
                       : item.Tag == SExperiment::sidTriggers  ? "the triggers"
                                                               : "the streams";
    if (names.find(name) != std::string::npos)
      continue;
    names += names.empty() ? "" : ", ";
    names += name;
  }
  return names;
}

} // namespace

bool SServer::RunHoldsExperiment() const {
  if (!Daemon || !Experiment || Daemon->GetExperiment() != Experiment.get())
    return false;
  return Daemon->IsActive() || Daemon->WorkerRunning();
}

bool SServer::ExperimentReplaceAllowed() {
  if (!RunHoldsExperiment())
    return true;
  Post("Server", mlError, "A new experiment is refused while %s is active.", Daemon->GetName().c_str());
  return false;
}

void SServer::ReplaceExperiment(std::unique_ptr<SExperiment> experiment) {
  // Preparing it checks every point's values again: an error of each is logged once, counted.
  SRepeatCountScope repeats(GetMailBox());
  SImageGuard lock(*Daemon);
  Experiment = std::move(experiment);
  Experiment->SetLive(true);
  Daemon->SetExperiment(Experiment.get());
}

void SServer::HandleLoadExperiment(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t kind = 0;
  std::string name;
  FindIntAndStringItems(request, 0, kind, 1, name);
  if (name.empty())
    return;
  std::string path;
  if (!ClientPath(kind, name, context, path) || !ExperimentReplaceAllowed())
    return;
  // A load that fails leaves the current experiment in place.
  auto experiment = LoadExperiment(*this, path, false);
  if (!experiment) {
    Post("Server", mlError, "Experiment load error. %s is not an experiment header.", path.c_str());
    return;
  }
  ReplaceExperiment(std::move(experiment));
  SendExperiment(tcpLoadTPLEXPfile, context);
}

void SServer::HandleRevertExperiment(SServerContext *context) {
  if (!ExperimentReplaceAllowed())
    return;
  // The revert copy is the engine's own file, whatever extension the stored path carries.
  const std::string path = ChangeExtension(Daemon->revertCopyPath, "exp");
  auto experiment = LoadExperiment(*this, path, true);
  if (!experiment) {
    Post("Server", mlError, "Experiment load error. The revert copy %s or its data can not be read.", path.c_str());
    return;
  }
  ReplaceExperiment(std::move(experiment));
  SendExperiment(tcpRevertTPLEXPfile, context);
}

void SServer::SendExperiment(int32_t requestType, const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoTPLEXPfile);
  Experiment->Write(*reply, 0);
  Experiment->ClearChanged();
  reply->SetTarget(context && requestType == tcpInfoTPLEXPfile ? context->ClientId : -1);
  Post(reply, 256);
}

void SServer::HandleSendExperiment(STCPIPSerialBlock &request) {
  if (!ExperimentReplaceAllowed())
    return;
  auto experiment = std::make_unique<SExperiment>();
  experiment->Read(request);
  ReplaceExperiment(std::move(experiment));
  auto *reply = new STCPIPSerialBlock(tcpInfoTPLEXPfile);
  {
    SImageGuard lock(*Daemon);
    Experiment->Write(*reply, 0);
    Experiment->ClearChanged();
  }
  reply->SetTarget(-1);
  PostAll(reply);
}

void SServer::HandleEditExperiment(STCPIPSerialBlock &request) {
  SExperiment &e = *Experiment;
  int32_t mask = 0;
  bool streamsRebuilt = false;
  // A run points into the experiment's axes, variables and streams: while it goes, the items
  // that would free or rebuild them are refused and marked failed; the others apply.
  const bool running = RunHoldsExperiment();
  std::vector<SSerialBlock> refused;
  {
    // The edit and its rebinding in one hold of the lock: a run reading the variables never
    // sees one the edit unbound before it is bound again.
    SExperimentLock lock(e);
    if (running) {
      std::vector<SSerialBlock> items;
      request.Unpack(items);
      refused = TakeStructuralItems(e, items);
      if (!refused.empty()) {
        SSerialBlock kept;
        kept.Pack(items);
        mask = items.empty() ? 0 : e.Read(kept);
        for (const SSerialBlock &item : refused)
          e.itemFlags[item.Tag] = kItemFailed;
      } else {
        mask = e.Read(request);
      }
    } else {
      mask = e.Read(request);
    }
    // In this order: a later step sees the bits an earlier one added.
    if (mask & SExperiment::esRecompile) {
      Daemon->SyncProgramVariables(&e);
      mask |= 0x50;
    }
    if (mask & SExperiment::esRebind) {
      Daemon->BindVariables(&e);
      mask |= 0x10090;
    }
    if (mask & SExperiment::esSweepStructure) {
      e.BuildStreams();
      e.UpdateSignalAxisText();
      e.sweepAxes.ResetOrders();
      mask |= 0x10080;
      streamsRebuilt = true;
    }
    if (mask & SExperiment::esValues) {
      Daemon->ValidateParameters(&e);
      e.ReportCompilation();
      mask |= 0x10000;
    }
    if (mask & SExperiment::esScope)
      SetFlags(kRequestValues);
    if (mask & SExperiment::esScopeIntegration)
      if (SAcquisitionManager *engine = Daemon->GetAcquisitionManager())
        engine->SetScopeIntegration(e.scopeIntegration);
    if (mask & (SExperiment::esSweepPositions | SExperiment::esValues))
      SetFlags(kRequestExperiment | kRequestValues);
  }
  if (!refused.empty())
    Post("Server", mlError, "Experiment edit of %s refused while %s is active; the other items are applied.",
         StructuralItemNames(refused).c_str(), Daemon->GetName().c_str());
  // Every client asks for its streams again. Only after the experiment's lock is released: the
  // service tick takes a client's lock before the experiment's.
  if (streamsRebuilt)
    ClearDataTransfers();
  if (mask & SExperiment::esLayout) {
    auto *reply = new STCPIPSerialBlock(tcpEditTPLEXPfile);
    e.Write(*reply, (mask & SExperiment::esSweepStructure) ? 0 : 1);
    e.ClearChanged();
    reply->SetTarget(-1);
    Post(reply, 256);
  }
  SetFlags(kRequestExperiment);
}

void SServer::HandleLocalDataSave(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t formatWord = 0;
  std::string name;
  FindIntAndStringItems(request, 0, formatWord, 1, name);
  // A TCP client saves under the data root only; the local window where its dialog chose.
  std::string path = name;
  if (context && !ClientPath(3, name, context, path))
    return;
  SSaveFormat settings;
  {
    SImageGuard lock(*Daemon);
    settings = Daemon->saveFormat;
  }
  settings.flags = uint32_t(formatWord);
  // A failed save has logged the file it could not write and keeps the data marked unsaved;
  // it must not be reported as saved.
  if (!Experiment->SaveAll2File(path, settings, false)) {
    Post("Server", mlError, "The experiment is not saved as %s.", path.c_str());
    return;
  }
  PostSaveTime(1, path, double(Experiment->totalTime));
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

void SServer::HandleExpTransfer(STCPIPSerialBlock &request) {
  int32_t destination = 0;
  FindIntItem(request, 0, destination);
  if (!SaveStream)
    return;
  SSaveFormat settings;
  SAutoSaveOptions options;
  SInterfaceTCPIPOptions link;
  {
    SImageGuard lock(*Daemon);
    settings = Daemon->saveFormat;
    options = Daemon->autoSave;
  }
  {
    std::lock_guard<TCriticalSection> lock(*Daemon->lock);
    link = Daemon->dataServerOptions;
  }
  // The whole experiment as TDMS, to the destinations the client names.
  constexpr uint32_t kDestinations = SStreamBuffer::kDestinationMask;
  constexpr uint32_t kStages = 0xF00000, kPushedWhole = 0xC00000, kFormatBits = 0x3F, kTdms = 8;
  settings.flags = (settings.flags & ~(kDestinations | kStages | kFormatBits)) |
                   (uint32_t(destination) & kDestinations) | kPushedWhole | kTdms;
  settings.queueFormats = int32_t(kTdms);
  SaveStream->SetConnectionOptions(link);
  SaveStream->SetMatlabTexts(SStreamMatlabTexts::From(options));
  SFileID file;
  file.rootFolder = options.folder;
  file.directory = JoinPath3(options.folder, MakeDatePath(options.folderFormat), options.subFolder);
  file.nameTemplate = options.fileTemplate;
  // The stage and destination bits go with the buffers: the stream routes each by them.
  SImageGuard lock(*Daemon);
  QueueExperimentSave(SaveStream.get(), int(settings.flags & 0xF00F00u), Experiment.get(), settings, file);
}
