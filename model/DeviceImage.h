// Data half of one device as engine and clients see it: texts, position, state, property and
// output images, configuration keys, and its transfer items and text commands.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/FunctionArgument.h"
#include "core/SerialBlock.h"
#include "model/ConfigKey.h"
#include "model/DeviceDescription.h"
#include "model/OutputImage.h"
#include "model/PropImage.h"

class SSpecImage;

class SDeviceImage : public SDeviceDescription {
public:
  enum : int32_t {
    diName = 4,
    diDescription = 5,
    diDriverVersion = 6,
    diIndex = 7,
    diState = 8,
    diPropCount = 9,
    diPropPosition = 10,
    diPropName = 11,
    diProperty = 12,
    diOutputCount = 13,
    diOutputPosition = 14,
    diOutput = 16,
    diKey = 17,
    diKeyAdd = 18,
    diKeyRemove = 19,
    diKeyUpdate = 20,
    diKeyCount = 21,
    diInfoRequest = 22,
    diDirectControl = 23,
    diDirectControl2 = 24,
    diDeviceItem = 25,
    diTextList = 26,
    diItemCount = 27
  };

  // Status word bits.
  static constexpr int32_t stFailed = 0x2;
  static constexpr int32_t stInfoReady = 0x4;
  static constexpr int32_t stRenamed = 0x100;
  static constexpr int32_t stDescriptive = 0x10000;
  static constexpr int32_t stRebuilt = 0x30000;

  std::string Name;
  std::string Description;
  std::string DriverVersion;
  int32_t Index = -1;
  // 0 disabled .. 7 run mode. Atomic: the controlling thread changes it while the device's
  // command thread reads it.
  std::atomic<int32_t> State{0};
  uint32_t CommandMask = 0;
  std::vector<std::unique_ptr<SPropImage>> Properties;
  std::vector<SOutputImage> Outputs;
  SConfigKeyMap Keys;
  std::string InfoText; // the answer to the last information request
  std::string DirectControl, DirectControl2;
  std::vector<std::string> TextList;
  SSpecImage *SpecImage = nullptr; // owner, once bound
  int32_t LastPropStatus = 0, LastOutputStatus = 0;
  SRelaxedInt32 Changed[diItemCount] = {}; // 0 unchanged, 1 changed, 2 unreadable

  SDeviceImage();
  SDeviceImage(const SDeviceImage &) = delete;
  SDeviceImage &operator=(const SDeviceImage &) = delete;

  virtual void WriteToBlock(SSerialBlock &block, bool changedOnly);
  // The items WriteToBlock packs, written into a list being written.
  void WriteItems(SSerialWriter &items, bool changedOnly);
  virtual int32_t ReadFromBlock(SSerialBlock &block);
  virtual void ClearChanged();
  ~SDeviceImage() override;
  virtual void SetState(int32_t state);
  virtual void ReportState();
  virtual std::unique_ptr<SPropImage> NewPropImage();
  virtual void ClearProperties();
  // Devices accept and apply their own keys; they may normalise the value.
  virtual void ParseConfigKey(const std::string &name, std::string &value, bool &handled);
  // Kind 0 the device, 1 the property at index, 2 the output at index.
  virtual std::string GetInfo(int32_t kind, int32_t index);
  virtual void ReadExtraBlock(SSerialBlock &item);
  virtual void MarkAllChanged();
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  const std::string &GetName() const { return Name; }
  int32_t GetStatus() const { return State.load(std::memory_order_relaxed); }
  int32_t GetPropCount() const { return static_cast<int32_t>(Properties.size()); }
  void SetSpecImage(SSpecImage *image) { SpecImage = image; }
  SPropImage *FindPropImage(const std::string &name) const;
  SPropImage *GetPropImage(int32_t index) const;
  int32_t FindPropIndex(const std::string &name) const;
  int32_t FindOutputIndex(const std::string &name) const;
  const std::string *GetListText(int32_t index) const;
  static const char *StateName(int32_t state);
  // True for the engine's working devices, false for a plain image (a client's copy, or an
  // entry read from a transfer block). The spectrometer looks its devices up many times per
  // point; this flag spares it a type query each time.
  bool IsWorkingDevice() const { return workingDevice_; }

protected:
  // Set once by the working device's constructor.
  bool workingDevice_ = false;

private:
  int32_t Fail(int32_t code);
};
