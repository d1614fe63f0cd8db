// The main window's command interpreter: what each message from the engine (or a line of the
// GUI's own log, or a request the window queued for itself) changes in the image copies and the
// window. Messages whose windows do not exist yet are taken and change nothing else.
#include "gui/shell/CommandInterpreter.h"

#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/views/FormScope.h"
#include "platform/vcl/Messages.h"
#include "streams/DataTransfer.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

enum : int32_t {
  kOptRole = 115,
  kOptEmptyQueue = 103,
  kOptMessagesDisplayed = 171,
  kItemAccessLevel = 24, // of tcpPeerThreadConfig: the level the engine grants
  kGeneralDeviceInfo = 2,
  kGeneralQueueFinished = 7,
};

std::string Format(const char *format, long a, long b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// "h:mm:ss text" in local time, the queue folder cut out of the text once.
std::string SavedFileLine(const SMessage &m, const std::string &queueDir) {
  std::string text = m.Text;
  if (!queueDir.empty())
    if (const std::size_t at = text.find(queueDir); at != std::string::npos)
      text.erase(at, queueDir.size());
  const time_t t = time_t(m.Time);
  struct tm local = {};
  localtime_r(&t, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
  return stamp + text;
}

} // namespace

SDataBlock *NewLocalClientState(SCommunicationInterface *client, int32_t tag, int32_t value) {
  auto *block = new STCPIPSerialBlock(tcpClientState, tag, value);
  block->SenderInterface = client;
  return block;
}

bool IsLocalBlock(const SDataBlock &block, const SCommunicationInterface *client) {
  // The client's reader pushes its link end with no sender; an in-process engine always names
  // itself; a TCP reader drops every tcpClientState the engine writes.
  return block.SenderInterface == nullptr || block.SenderInterface == client;
}

void TFormCorvane::ProcessBlock(SDataBlock &block) {
  switch (block.MessageType) {
  case tcpPeerThreadConfig: {
    // The engine's answer to an access request: the level it grants.
    STCPIPSerialBlock msg(block);
    int32_t level = 0;
    if (FindIntItem(msg, kItemAccessLevel, level))
      SetAccessLevel(level);
    break;
  }
  case tcpLogMessage: {
    STCPIPSerialBlock msg(block);
    SMessage m;
    std::vector<SSerialBlock> items;
    msg.Unpack(items);
    if (items.empty() || !DeserializeMessage(m, msg))
      throw std::runtime_error("malformed log line");
    if (Client->DisplayFlag()) {
      // A full memo is emptied at once rather than trimmed line by line.
      const int32_t limit = Options ? Options->GetIntValue(kOptMessagesDisplayed) : 100;
      if (LogList->Lines().Count() >= limit - 1)
        LogList->Lines().Clear();
      LogList->Lines().Add(Client->FormatMessage(m));
      if (m.Sender == "Save" && mSaveFileList)
        mSaveFileList->Lines().Add(SavedFileLine(m, eQueueDir ? eQueueDir->Text() : std::string()));
      else if (m.Sender == ">" && mScriptList)
        mScriptList->Lines().Add(m.Text);
    }
    if ((m.Level & 7) == mlError) {
      eErrStBar->SetText(m.Text);
      eErrStBar->SetColor(clRed);
    } else if (eErrStBar->Color() != clRed) {
      eErrStBar->SetText(m.Text);
    }
    break;
  }
  case tcpLoadCFGCFPfile:
  case tcpInfoCFGCFPfile: {
    STCPIPSerialBlock msg(block);
    ApplySpecImage(msg);
    break;
  }
  case tcpSetParsCFG: {
    STCPIPSerialBlock msg(block);
    ApplySpecUpdate(msg);
    break;
  }
  case tcpSetParsCFP: {
    STCPIPSerialBlock msg(block);
    ApplyPulseUpdate(msg);
    break;
  }
  case tcpInfoTPLEXPfile:
  case tcpFinalTPLEXPfile:
  case tcpEditTPLEXPfile:
    ApplyEditorExperiment(block);
    break;
  case tcpDataUpdate:
    RouteDataUpdate(block);
    break;
  case tcpInfoExpDaemon:
  case tcpEditDemon:
    UpdateDaemonInfo(block);
    break;
  case tcpInfoBatch:
  case tcpEditBatch: {
    STCPIPSerialBlock msg(block);
    ApplyQueueUpdate(msg);
    break;
  }
  case tcpGeneralInfo: {
    STCPIPSerialBlock msg(block);
    int32_t code = 0;
    std::string text;
    if (!FindIntAndStringItems(msg, 0, code, 1, text))
      break;
    // Kind 2 is a device's (or a property's) information text, the engine's answer to the
    // configuration window's request; the window's type catalogue is the image's type table.
    if (code == kGeneralDeviceInfo)
      ShowDeviceInfoText(text);
    else if (code == kGeneralQueueFinished && Options && Options->GetBoolValue(kOptEmptyQueue))
      SendItems(tcpEditBatch, {SSerialBlock(1, int32_t(0))});
    break;
  }
  case tcpClientState: {
    if (!IsLocalBlock(block, Client)) {
      // Only the window itself asks to connect, disconnect or change the level.
      Log(mlWarning, "A link-state message from the engine is ignored.");
      break;
    }
    STCPIPSerialBlock msg(block);
    int32_t value = 0;
    if (FindIntItem(msg, 0, value)) {
      const bool connected = Client->IsConnected() || Client->GetPeer() != nullptr;
      if (value == 0)
        ConnectClient(nrNotConnected);
      else if (!connected)
        ConnectClient(Options ? Options->GetIntValue(kOptRole) : nrNoNetwork);
    } else if (FindIntItem(msg, 1, value)) {
      if (value == 0 || value == 1)
        PostMessage(this, WM_CHILDWINDOW, WPARAM(value), LPARAM(cwcPassword));
      else if (value == 2 || value == 3)
        ShowPasswordDialog(value); // its OK asks the engine
    }
    break;
  }
  case tcpDataTransfer: {
    // A block of a file the file-save service sends (or the end of a direct save).
    const SFileSaveTicket done = RemoteFileSave.HandleTransferBlock(block.Payload, block.ErrorCode);
    if (done.found)
      FinishFileTransfer(done);
    break;
  }
  case tcpChatMessage:
    ShowChatMessage(block);
    break;
  case tcpFTPfile:
    IniFileReply(block);
    break;
  case tcpFTPdir: {
    STCPIPSerialBlock msg(block);
    ShowFolderListing(msg);
    break;
  }
  case tcpInfoPlugins:
  case tcpPlugins: {
    STCPIPSerialBlock msg(block);
    ApplyPluginUpdate(msg);
    break;
  }
  case tcpInfoAcqEngine:
    if (Scope)
      Scope->ProcessEngineBlock(block);
    break;
  case tcpSequenceInfo:
  case tcpSequenceErrorInfo:
    if (SequenceDisplay) {
      STCPIPSerialBlock msg(block);
      SequenceDisplay->ReceiveSequence(msg);
    }
    break;
  default:
    Log(mlWarning, Format("Unknown command. Code %lx. Length %ld.", long(block.MessageType),
                          long(block.Payload.size())));
    break;
  }
}
