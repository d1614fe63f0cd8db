// The main window's command interpreter: what each message from the engine (or a line of the
// GUI's own log) changes in the image copies and the window. So far the log, the configuration
// (and with it the caption) and the daemon's state; the other messages wait for their windows.
#include "gui/shell/CorvaneForm.h"

#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "gui/shell/GUIClient.h"

#include <stdexcept>

void TFormCorvane::ProcessBlock(SDataBlock &block) {
  switch (block.MessageType) {
  case tcpLogMessage: {
    STCPIPSerialBlock msg(block);
    SMessage m;
    std::vector<SSerialBlock> items;
    msg.Unpack(items);
    if (items.empty() || !DeserializeMessage(m, msg))
      throw std::runtime_error("malformed log line");
    if (Client->DisplayFlag())
      LogList->Lines().Add(Client->FormatMessage(m));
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
    SpecImage.ApplyParameters(msg);
    UpdateCaption(SpecImage.ConfigName);
    break;
  }
  case tcpInfoExpDaemon: {
    STCPIPSerialBlock msg(block);
    DaemonImage.Deserialize(msg);
    break;
  }
  default:
    break;
  }
}
