// The key/value store on an INI file, with long values in pieces and numbered lists.
#pragma once
#include "core/ParameterFileLoader.h"

#include <memory>
#include <string>
#include <vector>

class TIniFile;

// Lives for one load or save: construct on a path, read or write, delete. The file is read
// once; writes are kept in memory and written out (atomically) by UpdateFile or the destructor.
//
// User text is kept exactly (apart from the trimming of short values): a value that contains
// "*****" or begins with "**T**" is stored in the piece form, and a value with line breaks as a
// multi-line text, so neither can be taken for a marker or break the file's lines.
class SIniFileEx : public SParameterFileLoader {
public:
  explicit SIniFileEx(const std::string &fileName);
  // Writes pending changes; a failure is logged, not thrown.
  ~SIniFileEx() override;

  void WriteString(std::string section, std::string key, std::string value) override;
  std::string ReadString(std::string section, std::string key, std::string def) override;
  int ReadInteger(std::string section, std::string key, int def) override;
  bool ValueExists(std::string section, std::string key) override;
  void EraseSection(std::string section) override;
  void ReadSection(std::string section, std::vector<std::string> &keys) override;
  void ReadSectionLines(std::string section, std::vector<std::string> &lines) override;
  void WriteStringList(std::string section, std::string key, const std::vector<std::string> &items,
                       bool text) override;
  void ReadStringList(std::string section, std::string key, std::vector<std::string> &items,
                      std::string def) override;

  // The raw value (`def` when missing) cut at blanks and commas: "a, b" gives a and b,
  // "a ,b" gives a, an empty item and b; an empty value gives no items.
  void ReadList(std::string section, std::string key, std::string def, std::vector<std::string> &list);
  void WriteLongString(const std::string &section, const std::string &key, const std::string &value);
  std::string ReadLongString(const std::string &section, const std::string &key, const std::string &def);
  std::string ReadText(const std::string &section, const std::string &key, const std::string &def);

  // Section names in file order.
  void ReadSections(std::vector<std::string> &sections);
  // Writes the file now when something changed. Throws Exception when it cannot be written.
  void UpdateFile();
  TIniFile &Ini() { return *ini_; }

private:
  // A value or, with listItem, an item of a list (which may not hold the end marker plainly).
  void WriteValue(const std::string &section, const std::string &key, const std::string &value,
                  bool listItem);
  // Marker written as it stands, dropping numbered keys a longer earlier list left behind.
  void WriteMarker(const std::string &section, const std::string &key, const std::string &marker);
  void EraseNumbered(const std::string &section, const std::string &key, std::size_t from);

  std::unique_ptr<TIniFile> ini_;
  int nesting_ = 0; // depth of lists read inside list items (bounded against crafted files)
};
