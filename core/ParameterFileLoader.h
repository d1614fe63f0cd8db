// The key/value store interface behind every settings, configuration and header file.
//
// Stored forms (K the key, pieces numbered from 0):
//   text < 1024 characters      K=text
//   text >= 1024 characters     K=*****, K_0=*piece*, K_1=*piece*, ..., K_n=*****
//   list of items               K=*****, K_0 .. K_(n-1) = items, K_n=*****
//   multi-line text             K=**T**, K_0 .. K_(n-1) = lines, K_n=*****
//   number                      FormatValueWithUnit text, with unit and prefix
//   boolean / integer           "1" or "0" / decimal
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SParameterFileLoader {
public:
  virtual ~SParameterFileLoader() = default;

  // String access; the base class stores nothing and reads empty texts.
  virtual void WriteString(std::string section, std::string key, std::string value);
  virtual std::string ReadString(std::string section, std::string key, std::string def);

  // `digit` is the caller's resolution digit (see FormatValueWithUnit).
  virtual void WriteFloat(std::string section, std::string key, std::string unit, double value,
                          int digit);
  // The default on any failure; with a unit the text must carry it (or a prefix letter).
  virtual double ReadFloat(std::string section, std::string key, std::string unit, double def);
  virtual void WriteBool(std::string section, std::string key, bool value);
  virtual bool ReadBool(std::string section, std::string key, bool def);
  virtual void WriteInteger(std::string section, std::string key, int value);
  virtual int ReadInteger(std::string section, std::string key, int def);
  virtual bool ValueExists(std::string section, std::string key);
  virtual void EraseSection(std::string section);
  virtual void ReadSection(std::string section, std::vector<std::string> &keys);
  virtual void ReadSectionLines(std::string section, std::vector<std::string> &lines);
  // SplitString of the value; the count is dropped.
  virtual void ReadTokens(std::string section, std::string key, std::string def, int minimum,
                          std::string separators, std::string escape,
                          std::vector<std::string> &tokens);
  // Numbered keys behind the marker "*****" (or "**T**" with `text`), closed by "*****".
  virtual void WriteStringList(std::string section, std::string key,
                               const std::vector<std::string> &items, bool text);
  // Trailing empty items are dropped; an empty list becomes `def` alone when `def` is not empty.
  virtual void ReadStringList(std::string section, std::string key, std::vector<std::string> &items,
                              std::string def);
};
