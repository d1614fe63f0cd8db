// The base of every window that receives engine messages: the main window hands it the messages
// addressed to its handle and the data updates of its request ids, and the window sends its own
// requests through SendBlock.
#pragma once
#include "platform/vcl/Form.h"

#include <cstddef>
#include <cstdint>
#include <string>

class SDaemon;
class SDataBlock;
class SDataTransferRequest;
class SSpecImage;
class STCPIPSerialBlock;

class TCVNetForm : public TForm {
public:
  explicit TCVNetForm(TComponent *owner);

  // The engine daemon (plug-in) the window belongs to, the target of its requests.
  std::string DaemonName;
  std::string DaemonTypeName;
  std::string Unused;
  // Set by a derived window from the main window's counter; its data requests use the ten ids
  // from WindowId on.
  int32_t WindowId = -1;
  // True when the request id belongs to the window's block of ten.
  bool OwnsRequest(int32_t requestId) const;

  // One data update in the window's id block: its header and the payload, whose stream data
  // starts at dataOffset. True when the window used it. The base uses nothing.
  virtual bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload, std::size_t dataOffset);
  // One message addressed to the window's handle; the caller keeps it and frees it afterwards.
  virtual void ProcessBlock(SDataBlock &block);
  // A plug-in daemon image; with rebuild set the window also rebuilds its controls from it.
  virtual void SetPlugin(SDaemon *plugin, bool rebuild);
  // The spectrometer image: opened 1 when the window opens with it, 0 when the image changed.
  virtual void SetSpecImage(SSpecImage *image, int opened);
  // Takes the request over; a window that talks to the engine hands it to the GUI client. The
  // base frees it unsent.
  virtual void SendBlock(STCPIPSerialBlock *block);
};
