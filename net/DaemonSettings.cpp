// The settings the main window pushes into the engine: the experiment daemon's save, streaming,
// run and sample settings, the data-server link, the service interval, the MATLAB peer and the
// opening and closing texts of the engine's MATLAB link.
#include "net/Server.h"

#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "storage/DataServerLink.h"
#include "storage/Matlab.h"
#include "storage/MatlabAutomation.h"

#include <algorithm>

void SServer::SetServiceInterval(int32_t ms) {
  ServiceInterval = std::max<int32_t>(ms, 1);
  if (ServiceTimer)
    ServiceTimer->SetInterval(ServiceInterval);
}

void SServer::SetServiceTimer(std::unique_ptr<SServiceTimer> timer) {
  if (ServiceTimer)
    ServiceTimer->Stop();
  ServiceTimer = std::move(timer);
  if (ServiceTimer)
    ServiceTimer->SetInterval(ServiceInterval);
}

void SServer::ApplyDaemonSettings(const SCustomExperimentDaemonImage &settings) {
  if (!Daemon)
    return;
  {
    // The worker copies the run's settings under the daemon's lock; the image lock guards the
    // save settings against the file-save service.
    std::lock_guard<TCriticalSection> daemon(*Daemon->lock);
    SCustomExperimentDaemonImage::SImageGuard image(*Daemon);
    Daemon->ApplyOptions(settings);
    if (Spectrometer) {
      std::lock_guard<TCriticalSection> spec(Spectrometer->CS);
      Daemon->SetSampleInfo(Spectrometer->SampleInfoOptions);
    }
    // The items are marked; the next tick sends them to the clients.
    Daemon->flagWord.fetch_or(SCustomExperimentDaemonImage::dfSetting | SCustomExperimentDaemonImage::dfSampleInfo);
  }
  DataFolder = settings.autoSave.folder;
  ApplyMatlabTexts();
}

void SServer::ApplyMatlabTexts() {
  if (!Daemon || !Matlab)
    return;
  std::string opening, closing;
  {
    SCustomExperimentDaemonImage::SImageGuard image(*Daemon);
    opening = Daemon->autoSave.matlabTexts.front();
    closing = Daemon->autoSave.matlabTexts.back();
  }
  Matlab->SetScripts(opening, closing);
}

void SServer::SetDataServerOptions(const SInterfaceTCPIPOptions &options) {
  if (!Daemon)
    return;
  std::lock_guard<TCriticalSection> daemon(*Daemon->lock);
  SInterfaceTCPIPOptions &link = Daemon->dataServerOptions;
  link.host = options.host;
  link.port = options.port;
  link.header = options.header;
  link.stationId = options.stationId;
  link.protocol = options.protocol;
}

void SServer::SetMatlabPeer(const SMatlabAutomationSettings &settings) {
  SMatlabAutomationSettings peer = GetMatlabAutomationSettings();
  peer.program = settings.program;
  if (settings.startTimeoutMs >= 1)
    peer.startTimeoutMs = settings.startTimeoutMs;
  if (settings.callTimeoutMs >= 1)
    peer.callTimeoutMs = settings.callTimeoutMs;
  SetMatlabAutomationSettings(peer);
}
