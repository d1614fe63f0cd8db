// The experiment variable: a value the system sets or records point by point, named by a
// target text (property@device, a pulse-program variable or a shape parameter).
#pragma once
#include "experiment/Object.h"
#include "experiment/ScopeIntegration.h"
#include "platform/rtl/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

class SAxis;
class SPropImage;

// Status bits of a variable.
constexpr int32_t kVarBindingChanged = 0x40;
constexpr int32_t kVarValueTextChanged = 0x80;

// Device index values with a meaning of their own.
constexpr int32_t kDeviceNone = -1;
constexpr int32_t kDevicePPLVariable = -2;
constexpr int32_t kDeviceShapeParameter = -3;

// Largest significant-digit setting a variable takes from a peer.
constexpr int32_t kMaxDigits = 1000;

class SVariable : public SObject {
public:
  std::string target;              // item 48
  int32_t deviceIndex = -1;        // item 49
  int32_t propertyIndex = -1;      // item 50
  int32_t commandIndex = -1;       // item 51
  int32_t patternIndex = -1;       // item 52
  int32_t shapeElement = 0;
  std::string units;               // item 53
  int32_t digits = 0;              // item 54
  bool compiled = false;           // item 55
  double current = 0.0;            // item 56
  bool beforeFaster = true;        // item 57
  std::string valueText;           // item 58
  std::string comment;             // item 59
  std::string propertyName;
  std::string deviceName;
  std::vector<double> values;      // guarded by lock
  // Guards values and current; every other field is guarded by the owning experiment's lock.
  mutable TMultiReadExclusiveWriteSynchronizer lock;
  SAxis *axis = nullptr;
  int32_t streamIndex = -1;
  SScopeIntegration scope;

  explicit SVariable(const std::string &variableName = std::string());
  ~SVariable() override = default;

  void Write(SSerialBlock &block, bool changedOnly) override;
  int32_t Read(SSerialBlock &block) override;
  void ClearChanged() override;
  void SetAllChanged() override;
  std::string GetErrorItems() override;

  virtual void SetText(const std::string &text);
  virtual std::string GetDefinitionText();
  virtual void CopyFrom(const SVariable &other);
  virtual void SetSize(int32_t points);
  virtual void SetValueText(const std::string &text);
  virtual std::string GetText(int32_t maxLength);
  virtual void SetComment(const std::string &text);
  virtual std::string GetOptionsText();
  virtual void SetOptionsText(const std::string &text);
  virtual void Compile();
  virtual bool IsValid();
  virtual double GetValue(int32_t point);
  virtual std::vector<double> GetValues();

  void SetTarget(const std::string &text);
  void Unbind();
  bool IsBound() const { return HasSpecialTarget() || (deviceIndex != -1 && propertyIndex != -1); }
  bool HasSpecialTarget() const { return deviceIndex < -1; }
  void SetUnits(const std::string &text);
  const std::string &GetUnits() const { return units; }
  SAxis *GetAxis() const { return axis; }
  int32_t GetAxisType() const;
  std::string GetDeviceText() const;
  // The current value (all values) as the experiment view shows them; problems show in the text.
  std::string GetSelectionText(const SPropImage *propertyImage);
  std::string GetValuesText(const SPropImage *propertyImage, int32_t maxLength);

  void WriteItems(std::vector<SSerialBlock> &list, bool changedOnly);
  int32_t ReadItem(const SSerialBlock &item);

protected:
  std::string ValueText(const SPropImage &image, double value) const;
  static constexpr int kFirstItem = 48;
  static constexpr int kLastItem = 59;
};
