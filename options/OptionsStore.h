// The options store: the operator's 175 preferences at fixed indexes, read from the options file
// at start-up, asked for by index while the program runs and written back at close.
//
// The index is an option's identity everywhere: callers ask for option 17 through the getter of
// its kind, never for a section and key. The options dialog derives from this class and edits
// `EditItems`; every other change goes through the setters. Integer and number values are clamped
// to their option's limits wherever they are set; colours and texts never are.
//
// Lives in the GUI thread; no lock.
#pragma once
#include "options/OptionTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class SParameterFileLoader;

class SOptionsStore {
public:
  static constexpr int OptionCount = 175;

  // One option: what it is, where the file keeps it, its default, limits and value. Each kind
  // uses only its own fields (OptionTypes.h). The constructors set the defaults and limits and
  // make the value the default; the options file then gives the stored value.
  struct SOptionItem {
    std::string Caption;
    std::string Help;
    std::string Section; // empty: never read or written (groups, the options file's own path)
    std::string Key;
    std::string Unit; // shown by the number editor; never stored
    int32_t Type = 0;
    std::string StringValue, StringDefault; // text kinds; face and default text of a font
    bool BoolValue = false, BoolDefault = false;
    int32_t ColorValue = 0, ColorDefault = 0; // colour kind and the colour of a font
    int32_t IntValue = 0, IntDefault = 0, IntMin = 0, IntMax = 0;
    double DoubleValue = 0, DoubleDefault = 0, DoubleMin = 0, DoubleMax = 0; // number; font size
    double DoubleStep = 0;    // the number editor's increment
    std::string SecondString; // file filter of file and file-list options ("*.cfg")
    std::vector<std::string> ListValue;
    std::vector<std::string> Choices; // entries an item-list editor offers for adding

    SOptionItem() = default;
    // Text kinds, groups (empty texts) and fonts (the default text "face, size[, colour]").
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, std::string def);
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, const char *def);
    // Directories, file lists and files: a default text and a file filter.
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, std::string def, std::string second);
    // Integer kinds and item lists.
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, int32_t def, int32_t minimum, int32_t maximum);
    // Numbers.
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, double def, double minimum, double maximum, double step,
                std::string unit);
    // Colours; the integer limits become -2147483647 and 2147483647.
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, int32_t colorDefault);
    // Yes/no.
    SOptionItem(std::string caption, std::string help, int32_t type, std::string section,
                std::string key, bool def);

    // Every value field back to its default (a font from its default text; lists emptied).
    void SetDefaultValue();
    // The value clamped to [IntMin, IntMax].
    void SetInt(int32_t value);
    // The value clamped to [DoubleMin, DoubleMax]; a NaN leaves the value as it is.
    void SetDouble(double value);
    // Font text "face, size, colour": the face, then the size (12 when it does not parse,
    // clamped to 4..40), then the colour cut toward zero (the colour default when it does not
    // parse or lies outside 32 bits). A "\," keeps a comma in the face.
    void SetFontText(const std::string &text);
    // The stored form of a font: face (commas escaped), ", ", whole points, ", ", colour.
    std::string FontText() const;
  };

  // A node of the dialog's tree: the option and its group (-1 at the top), in the order the
  // tree is built.
  struct STreeNode {
    int Index = 0;
    int Parent = -1;
  };

  // Builds the 175 options with their defaults and the tree; the values are the defaults until
  // LoadOptions.
  SOptionsStore();
  virtual ~SOptionsStore() = default;

  // Remembers the name in IniFileName, reads every option that has a section (a missing file,
  // key or unreadable value gives the default) and gives option 3 the name.
  void LoadOptions(const std::string &fileName);
  // Writes every option that has a section into the named file, or into IniFileName when the
  // name is empty; IniFileName is not changed. Keys of the file that belong to no option stay.
  // Returns false when the file cannot be written, with the reason (naming the file) in
  // `error`; the file on disk then stays as it was.
  bool SaveOptions(const std::string &fileName, std::string *error = nullptr);

  // The reading and writing steps of LoadOptions and SaveOptions on an open store.
  void ReadOptions(SParameterFileLoader &ini);
  void WriteOptions(SParameterFileLoader &ini) const;

  // Committed values (index 0..174; checked by a debug assertion only).
  std::string GetStringValue(int index) const;
  bool GetBoolValue(int index) const;
  int32_t GetColorValue(int index) const;
  int32_t GetIntValue(int index) const;
  double GetDoubleValue(int index) const;
  void GetListValue(int index, std::vector<std::string> &list) const;
  void SetStringValue(int index, const std::string &value);
  void SetBoolValue(int index, bool value);
  void SetColorValue(int index, int32_t value);
  void SetIntValue(int index, int32_t value);
  void SetDoubleValue(int index, double value);
  // Puts the trimmed name at the head of the list, dropping equal (case-sensitive) and empty
  // entries. No length limit.
  void AddToFileList(int index, const std::string &fileName);

  // The same on the dialog's edited copy.
  std::string GetEditStringValue(int index) const;
  bool GetEditBoolValue(int index) const;
  int32_t GetEditColorValue(int index) const;
  int32_t GetEditIntValue(int index) const;
  double GetEditDoubleValue(int index) const;
  void SetEditStringValue(int index, const std::string &value);
  void SetEditBoolValue(int index, bool value);
  void SetEditColorValue(int index, int32_t value);
  void SetEditIntValue(int index, int32_t value);
  void SetEditDoubleValue(int index, double value);

  // The folder a directory option names, for use: a value beginning with "/" as it stands, any
  // other (a Windows-era "\cfg", a drive prefix dropped, or a relative name) under the options
  // file's folder. The stored text is not changed.
  std::string GetDirectoryValue(int index) const;

  std::vector<SOptionItem> Items;     // committed values; position = option index
  std::vector<SOptionItem> EditItems; // the dialog's working copy
  std::string IniFileName;            // the options file given to the last LoadOptions
  int CurrentIndex = 0;               // option shown in the dialog
  std::vector<STreeNode> Tree;        // the dialog's tree, in building order

private:
  void BuildOptionTable();
  void Row(int index, int parent, SOptionItem item);
};

// The default of the six MATLAB button scripts and of the after-experiment script.
extern const char *const kPlotScript;
// The data-server packet identifier's default (an identifier, not a secret).
extern const char *const kDataServerHeader;
