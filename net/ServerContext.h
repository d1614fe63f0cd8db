// The engine's record of one client: its subscription, transfer settings, data-transfer requests
// and windows bound to devices. The engine holds one without a connection for the in-process
// client; the TCP server makes one per accepted connection.
#pragma once
#include "platform/rtl/CriticalSection.h"
#include "streams/DataTransfer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SSerialBlock;

// A client window bound to a spectrometer device.
struct SAssociatedForm {
  int32_t FormKind = 0;     // item 0
  int32_t WindowHandle = 0; // item 1
  int32_t DeviceIndex = 0;  // item 2

  void Write(std::vector<SSerialBlock> &items) const;
  // Items 0..2 in list order; 2 at the first of them shorter than 4 bytes, else 0.
  int32_t Read(SSerialBlock &block);
};

class SServerContext {
public:
  SServerContext();
  virtual ~SServerContext() = default;
  SServerContext(const SServerContext &) = delete;
  SServerContext &operator=(const SServerContext &) = delete;

  TCriticalSection Lock; // guards DataTransfers and the transfer settings
  int32_t ScopeMaxPoints = 200;
  int32_t VisualBufferMaxPoints = 500;
  int32_t ScanBufferMaxPoints = 500;
  int32_t ArrayMaxPoints = 1000;
  uint32_t ScopeCompression = 3;
  uint32_t VisualBufferCompression = 3;
  uint32_t ScanBufferCompression = 3;
  uint32_t ArrayCompression = 0;
  uint32_t SubscriptionMask = 0;
  // Shared, so a list the run loop serves from keeps a request alive after the client drops it.
  std::vector<std::shared_ptr<SDataTransfer>> DataTransfers;
  std::vector<SAssociatedForm> AssociatedForms;
  int32_t ClientTag = -1;
  std::string ClientName;
  bool Validated = false;
  int32_t ClientId = 0;
  int32_t Challenge = 0;

  // Position of the first request with that id (its first word), or -1.
  int32_t IndexOfDataTransfer(int32_t id) const;
  // First record of that window, or null; its position or -1.
  SAssociatedForm *FindAssociatedForm(int32_t handle);
  int32_t IndexOfAssociatedForm(int32_t handle) const;
};
