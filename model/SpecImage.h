// Data half of the whole instrument: devices, built-in property images, the configuration
// records, name resolution, transfer as one message and the ".spec" root text commands.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/FunctionArgument.h"
#include "core/DataBlock.h"
#include "experiment/DeviceSettings.h"
#include "experiment/InfoField.h"
#include "model/AcquisitionScheme.h"
#include "model/Calibration.h"
#include "model/ConfigKey.h"
#include "model/CustomControl.h"
#include "model/DeviceDescription.h"
#include "model/DeviceImage.h"
#include "model/MonitoringSettings.h"
#include "model/OperationalMode.h"
#include "model/PropImage.h"
#include "platform/rtl/CriticalSection.h"

// One direct control of a device: a tool button of the main window.
struct SDirectControl {
  std::string Text;
  int32_t DeviceIndex = -1;
  std::string Control, Control2; // the device's items 23 and 24
};

class SSpecImage {
public:
  enum : int32_t {
    siConfigName = 0,
    siConfigFileName = 1,
    siDeviceTypes = 2,
    siBuiltInFirst = 3, // 3..8
    siDeviceCount = 9,
    siDevicePosition = 10,
    siDeviceName = 11,
    siDeviceIndex = 12,
    siDevice = 13,
    siAddDevice = 14,
    siRemoveDevice = 15,
    siCalibrationTables = 18,
    siCalibrationClasses = 19,
    siActiveCalibration = 20,
    siOperationalModes = 21,
    siMonitoringClear = 22,
    siMonitor = 24,
    siScopeControls = 25,
    siUserControls = 26,
    siPlugins = 27,
    siSampleInfoOptions = 28,
    siExperimentInfoOptions = 29,
    siAliasesClear = 30,
    siAlias = 31,
    siAliasRemove = 32,
    siAcquisitionSchemes = 33,
    siSequenceReportMode = 34,
    siItemCount = 35
  };

  // Summary word bits.
  static constexpr int32_t smFailed = 0x2;
  static constexpr int32_t smDeviceInfo = 0x4;
  static constexpr int32_t smDeviceList = 0x100;
  static constexpr int32_t smDeviceValue = 0x200;
  static constexpr int32_t smCalibration = 0x400;
  static constexpr int32_t smConfiguration = 0x10000;
  static constexpr int32_t smDevicesRebuilt = 0x20000;

  // Built-in images are reached as device -2 with these codes, stored in this order.
  static constexpr int32_t kBuiltInDevice = -2;
  static constexpr int32_t kBuiltInCodes[6] = {-7, -2, -3, -6, -4, -5};
  // Items 3..8 carry the built-in images of these codes.
  static constexpr int32_t kBuiltInItemCodes[6] = {-7, -2, -4, -5, -3, -6};

  std::string ConfigName;
  std::string ConfigFileName;
  std::vector<std::unique_ptr<SDeviceImage>> Devices;
  int32_t SequenceReportMode = 0;
  SCalibrationClassMap CalibrationClasses;
  SCalibrationTableMap CalibrationTables;
  SCustomControls ScopeControls;
  SCustomControls UserControls;
  std::vector<keyvalue> Plugins;
  std::vector<SOperationalMode> OperationalModes;
  SConfigKeyMap Aliases;
  SMonitoringMap Monitoring;
  SAcquisitionSchemes AcquisitionSchemes;
  SPropImage BuiltIn[6];
  std::vector<SDeviceDescription> DeviceTypes;
  TCriticalSection CS; // guards the device list and every transfer of the image
  SInfoFieldOptions SampleInfoOptions;
  SInfoFieldOptions ExperimentInfoOptions;
  std::string LastDeviceInfo;
  int32_t Status = 0;
  int32_t Changed[siItemCount] = {};

private:
  struct SPendingStatus {
    SDeviceImage *Device;
    int32_t Status;
  };
  // Work that must not run under the lock is put off until an application of a message has
  // released it: state requests (the engine's status change may wait for a device thread) and
  // the destruction of removed devices (which joins their threads). Removed devices are kept
  // until no application and no flush of put-off requests runs, so a put-off request never
  // points at a destroyed device. All guarded by CS.
  int applying_ = 0;                                   // nesting of ApplyParameters walks
  int flushing_ = 0;                                   // calls applying put-off requests
  std::vector<SPendingStatus> pending_;                // state requests met while applying
  std::vector<std::unique_ptr<SDeviceImage>> retired_; // devices removed meanwhile
  void FlushDeferred(std::vector<SPendingStatus> &requests);

public:

  SSpecImage();
  SSpecImage(const SSpecImage &) = delete;
  SSpecImage &operator=(const SSpecImage &) = delete;

  virtual ~SSpecImage();
  virtual bool CheckDevicesReady();
  // The image's own devices are plain images bound to it; the engine creates real devices.
  virtual std::unique_ptr<SDeviceImage> NewDevice(const std::string &name,
                                                  const std::string &typeName, int32_t flag);
  virtual void DeleteDevice(int32_t position);
  // True, with the reason logged, when the device at that position may not be deleted now
  // (the engine keeps its System device and every device while they run). DeleteDevice asks
  // it too; a whole new device list asks it of every device before any goes.
  virtual bool RefusesDelete(int32_t position);
  virtual void ReportThreads();
  // Every field between two "%" becomes the value text of the property it names (reference or
  // alias; nothing for an unknown one), going on after the inserted value; a lone "%" is removed.
  virtual std::string ExpandProperties(const std::string &text);
  virtual void SetDeviceStatus(SDeviceImage *device, int32_t status);
  // True when the name of a device a message creates (item 14) or renames (a device's item 4)
  // is refused; the refusing image logs it and sets its failure bit. The base takes every
  // name: a client's copy shows what the engine holds, names of older configurations included.
  virtual bool RefusesDeviceName(const std::string &name);
  virtual void WriteToBlock(STCPIPSerialBlock &message, bool changedOnly);
  virtual int32_t ApplyParameters(STCPIPSerialBlock &message);
  virtual void MarkAllChanged();
  virtual void ClearChanged();
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  void Lock() { CS.Enter(); }
  void Unlock() { CS.Leave(); }

  // The items of the image, all or the changed ones, in transfer order, written into a list
  // being written.
  void WriteItems(SSerialWriter &items, bool changedOnly);

  // Device list.
  int32_t GetDeviceCount() const { return static_cast<int32_t>(Devices.size()); }
  SDeviceImage *GetDevice(int32_t index) const;
  SDeviceImage *FindDevice(const std::string &name) const;
  int32_t IndexOfDevice(const std::string &name) const;
  std::string GetDeviceName(int32_t index) const;
  void GetDeviceNames(std::vector<std::string> &names) const;
  // Deletes every device the image lets go; a refused one stays (the loop never waits on it).
  // True when none is left.
  bool DeleteAllDevices();
  void ReportDeviceStates();
  void StopRunningDevices();
  void GetDirectControls(std::vector<SDirectControl> &list) const;

  // Property access and name resolution ("property@device" or an alias of it).
  SPropImage *GetPropImage(int32_t device, int32_t code) const;
  int GetPropListIndex(int32_t device, int32_t code) const;
  SPropImage *FindPropImage(const std::string &deviceName, const std::string &propertyName) const;
  SPropImage *FindPropImageByName(const std::string &name) const;
  void SplitPropertyName(const std::string &name, std::string &deviceName,
                         std::string &propertyName) const;
  double GetValueByName(const std::string &name) const;
  int32_t GetIntValue(const std::string &name) const;
  // Device and property of "property@device" (no alias lookup); key = the property name.
  SDeviceSettings GetDeviceSettings(const std::string &name) const;

  // Device type table.
  void ListDeviceVendors(std::vector<std::string> &list) const;
  void ListDeviceClasses(std::vector<std::string> &list) const;
  void ListDeviceModels(const std::string &vendor, const std::string &cls,
                        std::vector<std::string> &list) const;
  std::string GetDeviceTypeName(const std::string &vendor, const std::string &model) const;

  // A device image bound to this image hands every received state here. While a message is
  // being applied (under the lock) the request waits until the lock is released, so a status
  // change that has to wait for a device never does so inside the lock. The engine's device
  // removal sends its status 0 the same way.
  void RequestDeviceStatus(SDeviceImage *device, int32_t status);

  // ExpandProperties for a folder or file name (the automatic saves'): each inserted value is
  // cleaned as a file-name value (no '/', '\', ':', ".." or control character), and a text
  // without ".." gives none, so a property's value cannot lead the name out of its folder.
  std::string ExpandPropertyFields(const std::string &text);

protected:
  // The value text of the referenced property, empty when there is none: what both expansions
  // insert.
  virtual std::string PropertyFieldValue(const std::string &reference);
  // Both expansions: the values cleaned as file-name values when `fileName`.
  std::string ExpandPropertyText(const std::string &text, bool fileName);
  // Applies one item of ApplyParameters (`following` items come after it); false ends the walk.
  bool ApplyItem(SSerialBlock &item, std::size_t following, int32_t &position, bool &fullList);
  bool SetActiveCalibration(SSerialBlock &item);
  // The message's items written by write(writer) straight into its item payload (the frame
  // is the caller's to build). A message the caller keeps is written over in the room it already has; a
  // new one for a full write takes room for the largest full write so far, so that it does
  // not grow (and move) as it fills.
  template <class Write>
  void WriteMessageItems(STCPIPSerialBlock &message, bool changedOnly, Write &&write) {
    const std::size_t room = changedOnly ? 0 : largestFullWrite_.load(std::memory_order_relaxed);
    if (message.Data.capacity() < room)
      message.Data.reserve(room);
    SSerialWriter writer(message.Data, message.Tag);
    write(writer);
    writer.Finish();
    if (!changedOnly && message.Data.size() > room)
      largestFullWrite_.store(message.Data.size(), std::memory_order_relaxed);
  }

private:
  std::atomic<std::size_t> largestFullWrite_{0};
};
