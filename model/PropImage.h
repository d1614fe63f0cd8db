// Data half of one instrument property (limits, steps, value, unit conversion) and its items.
#pragma once
#include "console/FunctionArgument.h"
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>
#include <vector>

// One point of a conversion table: x in device units, y in display units.
struct SScaleListEntry {
  double x = 0.0;
  double y = 0.0;
};

class SPropImage {
public:
  // Item codes; each is also the index of its change flag.
  enum : int32_t {
    piName = 0,
    piUnit = 1,
    piGroup = 2,
    piIndex = 3,
    piTypeFlags = 4,
    piListTexts = 5,
    piAccessFlags = 6,
    piIncrement = 7,
    piResolution = 8,
    piValue = 9,
    piDisplayValue = 10,
    piStoredValue = 11,
    piStoredValueDisplay = 12,
    piSecondStoredValue = 13,
    piSecondStoredValueDisplay = 14,
    piMaximum = 15,
    piMinimum = 16,
    piMaximumDisplay = 17,
    piMinimumDisplay = 18,
    piLimitMaximum = 19,
    piLimitMinimum = 20,
    piSignificantDigit = 21,
    piDisplayUnit = 22,
    piLinearConversion = 23,
    piLinearConversionInverse = 24,
    piDisplaySignificantDigit = 25,
    piConversionTable = 26,
    piAnnotation = 27,
    piAnnotationNotice = 28,
    piStep = 29,
    piItemCount = 30
  };

  // Type flags.
  static constexpr int32_t tfList = 0x1;
  static constexpr int32_t tfConversion = 0x4;
  static constexpr int32_t tfLinear = 0x1000;
  static constexpr int32_t tfTable = 0x2000;
  static constexpr int32_t tfPointParameter = 0x40000;

  // Access flags.
  static constexpr int32_t afRead = 0x1;
  static constexpr int32_t afWrite = 0x2;
  static constexpr int32_t afHandshake = 0x100;
  static constexpr int32_t afMultipleWrite = 0x200;
  static constexpr int32_t afMultipleRead = 0x400;

  // Status word bits.
  static constexpr int32_t stLocalChange = 0x1;
  static constexpr int32_t stFailed = 0x2;
  static constexpr int32_t stValueReceived = 0x200;
  static constexpr int32_t stNoticeReceived = 0x400;
  static constexpr int32_t stDescriptive = 0x10000;
  static constexpr int32_t stTypeReceived = 0x20000;

  // Units for the conversion routines.
  static constexpr int kDeviceUnits = 0;
  static constexpr int kDisplayUnits = 1;

  std::string Name;
  std::string Unit;
  std::string Group;
  int32_t Index = -1;
  int32_t TypeFlags = 0;
  std::vector<std::string> ListTexts;
  std::vector<std::string> ListHelps; // parallel to ListTexts; not transferred
  int32_t AccessFlags = 0;
  double Increment = 1.0;
  double Resolution = 0.0;
  double Value = 0.0;
  double DisplayValue = 0.0;
  double StoredValue = 0.0;
  double SecondStoredValue = 0.0;
  double Maximum = 1.0;
  double Minimum = 0.0;
  double LimitMaximum = 1.0;
  double LimitMinimum = 0.0;
  int32_t SignificantDigit = 0;
  std::string DisplayUnit;
  int32_t DisplaySignificantDigit = 0;
  std::vector<SScaleListEntry> ConversionTable; // increasing in both columns
  std::string Annotation;
  double Step = 0.0;
  // [from][to], 0 device units, 1 display units.
  double Factor[2][2] = {{1.0, 1.0}, {1.0, 1.0}};
  double Offset[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  int32_t Status = 0;
  int32_t Changed[piItemCount] = {}; // 0 unchanged, 1 changed, 2 unreadable

  SPropImage();
  virtual ~SPropImage() = default;
  SPropImage(const SPropImage &) = default;
  SPropImage &operator=(const SPropImage &) = default;

  virtual void SetValueQuiet(double x);
  virtual double SetValue(double x);
  // The value as a reader on another thread sees it while the owner may be storing a new one
  // (an engine device's property: under the device's value lock).
  virtual double CurrentValue() const { return Value; }
  virtual bool IsInRange(double x) const;
  virtual double Clamp(double x) const;
  // Selects the list entry nearest x. Returns the rounded index before limiting; a list with
  // no entries selects nothing.
  virtual int SelectItem(double x);
  virtual void WriteToBlock(SSerialBlock &block, bool changedOnly) const;
  // Applies the block's items until one fails; returns the status word (not cleared first).
  virtual int32_t ReadFromBlock(SSerialBlock &block);
  virtual void ClearChanged();
  virtual void MarkAllChanged();
  // Applies one item and returns its status contribution (the whole word when it failed).
  virtual int32_t ReadItem(SSerialBlock &item);
  // Console text commands on this property (VALUE, MAX, MIN, INC, ...).
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  void SetUnit(const std::string &unit) { Unit = unit; }
  void SetSteps(double increment, double resolution, int32_t digit);
  void SetCurrentLimits(double minimum, double maximum);
  void SetDisplayValue(double x);
  void SetStoredValue(double x);
  void SetSecondStoredValue(double x);
  void SetMaximum(double x);
  void SetMinimum(double x);
  void SetStoredValueDisplay(double x);
  void SetSecondStoredValueDisplay(double x);
  void SetMaximumDisplay(double x);
  void SetMinimumDisplay(double x);

  void SetRange(double minimum, double maximum, bool copy);
  void ClipLimits();
  void CopyLimits();
  // Reads increment, resolution, digit, minimum and maximum from texts[start..start+4] (or the
  // list entries from texts[start..] for a list property). Writable properties only. Throws
  // CVException naming every missing piece, after applying what could be read.
  void ParseLimits(const std::vector<std::string> &texts, std::size_t start);
  // The text form ParseLimits reads back.
  void FormatLimits(std::vector<std::string> &texts, std::size_t start) const;
  void AddListItem(const std::string &text, const std::string &help);
  void Assign(const SPropImage &other);

  void SetLinearConversion(double factor, double offset);
  void SetLinearConversionInverse(double factor, double offset);
  double ToDeviceUnits(int from, double x, int to) const;
  double ScaleToDeviceUnits(int from, double x, int to) const;
  double ConvertByTable(double x, int from) const;

  bool IsList() const { return (TypeFlags & tfList) != 0; }
  bool IsConversionOn() const { return (TypeFlags & tfConversion) != 0; }
  bool IsWritable() const { return (AccessFlags & afWrite) != 0; }
  const std::string &GetName() const { return Name; }
  const std::string &GetUnit() const { return IsConversionOn() ? DisplayUnit : Unit; }
  double GetMinValue() const { return ToDeviceUnits(kDeviceUnits, LimitMinimum, kDisplayUnits); }
  double GetMaxValue() const { return ToDeviceUnits(kDeviceUnits, LimitMaximum, kDisplayUnits); }
  double GetMinLimit() const { return ToDeviceUnits(kDeviceUnits, Minimum, kDisplayUnits); }
  double GetMaxLimit() const { return ToDeviceUnits(kDeviceUnits, Maximum, kDisplayUnits); }
  double GetMinIncrement() const;
  double GetIncrement() const { return Step; }
  int32_t GetSignificantDigit() const;
  double GetValue() const { return ToDeviceUnits(kDeviceUnits, Value, kDisplayUnits); }
  // The values set when a configuration loads and unloads, in input units.
  double GetLoadValue() const { return ToDeviceUnits(kDeviceUnits, StoredValue, kDisplayUnits); }
  double GetUnloadValue() const { return ToDeviceUnits(kDeviceUnits, SecondStoredValue, kDisplayUnits); }
  int GetListIndex() const;
  std::string GetRawValueText() const;
  // What the value column shows: the selected entry's text for a list property, else the
  // display value with its unit and SI prefix to the last significant digit.
  std::string FormatValue() const;
  // The value as text in the unit every window sends values in, so it reads back as the same
  // display value: a list property's index ("2"); a value with a unit as FormatValue shows it
  // ("10 G" for a scaled property, never its device value); a value without a unit as a plain
  // number to its last significant digit ("0.25"), since a prefix would not read back.
  std::string GetValueText() const;

  // The items in transfer order, all or only the changed ones.
  void WriteItems(std::vector<SSerialBlock> &items, bool changedOnly) const;
  // The same items written straight into a list being written.
  void WriteItems(SSerialWriter &writer, bool changedOnly) const;

private:
  // Hands every item to add(code, value) in transfer order; both WriteItems go through it.
  template <class Add> void EmitItems(Add &&add, bool changedOnly) const;
  int32_t FailItem(int32_t code);
};
