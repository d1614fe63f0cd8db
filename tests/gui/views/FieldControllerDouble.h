// A magnetic field controller for the field window's tests: a device whose direct control is
// "FIELDFSWEEP". It records the command lists its direct-control operation receives and the
// window attachment, and posts state blocks addressed to the attached window's handle through a
// poster the test gives it. The program itself has no such device.
#pragma once
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Device.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SFieldControllerDouble : public SDevice {
public:
  explicit SFieldControllerDouble(const std::string &name) : SDevice(name, nullptr, nullptr) {
    DirectControl = "FIELDFSWEEP";
  }

  // Every command list, each as its item tags.
  std::vector<std::vector<int32_t>> Commands;
  std::vector<SSerialBlock> LastItems;
  int Attaches = 0, Detaches = 0;
  // Where state blocks go (the engine's way to its clients in the end-to-end test).
  std::function<void(std::unique_ptr<SDataBlock>)> Poster;
  // The state a command 18 answers with.
  std::vector<SSerialBlock> State;

  void ReadExtraBlock(SSerialBlock &item) override {
    std::vector<SSerialBlock> items;
    item.Unpack(items);
    std::vector<int32_t> tags;
    for (const SSerialBlock &i : items)
      tags.push_back(i.Tag);
    Commands.push_back(tags);
    LastItems = items;
    for (const SSerialBlock &i : items)
      if (i.Tag == 18 && !State.empty())
        PostState(State);
  }
  void AttachWindow(int32_t clientId, int32_t windowHandle) override {
    SDevice::AttachWindow(clientId, windowHandle);
    ++Attaches;
  }
  void DetachWindow() override {
    SDevice::DetachWindow();
    ++Detaches;
  }
  // A state block to the attached window; nothing while none is attached.
  void PostState(const std::vector<SSerialBlock> &items) {
    if (!IsWindowAttached() || !Poster)
      return;
    auto m = std::make_unique<STCPIPSerialBlock>(tcpSetParsCFG);
    m->Pack(items);
    m->Handle = GetWindowHandle();
    m->Finalize();
    Poster(std::move(m));
  }
};
