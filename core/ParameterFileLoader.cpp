#include "core/ParameterFileLoader.h"

#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"

void SParameterFileLoader::WriteString(std::string, std::string, std::string) {}

std::string SParameterFileLoader::ReadString(std::string, std::string, std::string) {
  return std::string();
}

void SParameterFileLoader::WriteFloat(std::string section, std::string key, std::string unit,
                                      double value, int digit) {
  WriteString(std::move(section), std::move(key),
              FormatValueWithUnit(value, unit, fvAutoPrefix, digit, true));
}

double SParameterFileLoader::ReadFloat(std::string section, std::string key, std::string unit,
                                       double def) {
  try {
    std::string text = ReadString(std::move(section), std::move(key), "");
    return static_cast<double>(ParseValueWithUnitText(text, unit));
  } catch (...) {
    return def;
  }
}

void SParameterFileLoader::WriteBool(std::string section, std::string key, bool value) {
  WriteString(std::move(section), std::move(key), value ? "1" : "0");
}

bool SParameterFileLoader::ReadBool(std::string section, std::string key, bool def) {
  try {
    return ParseBoolString(ReadString(std::move(section), std::move(key), ""), def);
  } catch (...) {
    return def;
  }
}

void SParameterFileLoader::WriteInteger(std::string section, std::string key, int value) {
  WriteString(std::move(section), std::move(key), IntToString(value));
}

int SParameterFileLoader::ReadInteger(std::string section, std::string key, int def) {
  try {
    int prefix = -1;
    return ParseIntValue(ReadString(std::move(section), std::move(key), ""), prefix);
  } catch (...) {
    return def;
  }
}

bool SParameterFileLoader::ValueExists(std::string, std::string) { return false; }

void SParameterFileLoader::EraseSection(std::string) {}

void SParameterFileLoader::ReadSection(std::string, std::vector<std::string> &keys) { keys.clear(); }

void SParameterFileLoader::ReadSectionLines(std::string, std::vector<std::string> &lines) {
  lines.clear();
}

void SParameterFileLoader::ReadTokens(std::string section, std::string key, std::string def,
                                      int minimum, std::string separators, std::string escape,
                                      std::vector<std::string> &tokens) {
  SplitString(ReadString(std::move(section), std::move(key), std::move(def)), tokens, minimum,
              separators, escape);
}

void SParameterFileLoader::WriteStringList(std::string section, std::string key,
                                           const std::vector<std::string> &items, bool text) {
  WriteString(section, key, text ? "**T**" : "*****");
  for (std::size_t i = 0; i < items.size(); ++i)
    WriteString(section, key + "_" + std::to_string(i), items[i]);
  WriteString(section, key + "_" + std::to_string(items.size()), "*****");
}

void SParameterFileLoader::ReadStringList(std::string section, std::string key,
                                          std::vector<std::string> &items, std::string def) {
  items.clear();
  for (std::size_t i = 0;; ++i) {
    std::string k = key + "_" + std::to_string(i);
    if (!ValueExists(section, k))
      break;
    std::string v = ReadString(section, k, "");
    if (v.find("*****") != std::string::npos)
      break;
    items.push_back(std::move(v));
  }
  while (!items.empty() && items.back().empty())
    items.pop_back();
  if (items.empty() && !def.empty())
    items.push_back(std::move(def));
}
