// The dispatcher's small messages that reach the console and the devices: an operational
// mode's start script, a console command, and a device's information text.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "devices/Spectrometer.h"

#include <mutex>
#include <string>

void SServer::HandleOpMode(STCPIPSerialBlock &request) {
  std::string key, caption;
  FindTwoStringItems(request, 0, key, 1, caption);
  std::string script;
  bool found = false;
  {
    std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
    for (const SOperationalMode &mode : Spectrometer->OperationalModes)
      if (mode.Key == key) {
        script = mode.StartScript;
        found = true;
        break;
      }
  }
  if (!found)
    return;
  // The script runs outside the image's lock: its assignments take the locks they need.
  ExecuteConsoleLine(script);
  Post("Server", mlNotice, "Spectrometer state is changed to %s.", caption.c_str());
}

void SServer::HandleConsoleCommand(STCPIPSerialBlock &request) {
  std::string text, unused;
  FindTwoStringItems(request, 0, text, 1, unused);
  ExecuteConsoleLine(text);
}

std::string SServer::DeviceInformationText(SSerialBlock &nested) {
  STCPIPSerialBlock edit(tcpSetParsCFG);
  edit.Data = nested.Data;
  KeepDevicesWhileActive(edit);
  {
    // Only a text this request asks for is answered.
    std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
    Spectrometer->LastDeviceInfo.clear();
  }
  Spectrometer->SSpecImage::ApplyParameters(edit);
  std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
  return Spectrometer->LastDeviceInfo;
}
