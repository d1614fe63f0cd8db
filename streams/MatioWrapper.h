// The MAT-file store: one open MAT v5 file read through the key/value interface (a section is
// a structure variable, a key one of its fields) and written through structure builders.
#pragma once
#include "core/ParameterFileLoader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _mat_t;
struct matvar_t;

class SMatioStructWrapper;

class SMatioWrapper : public SParameterFileLoader {
public:
  enum class Mode {
    ReadWrite, // open an existing file for reading and writing, or create a new one
    ReadOnly,  // open an existing file for reading only; a missing file fails, nothing is created
    Create     // a new empty file, replacing one of that name (a fresh export)
  };
  explicit SMatioWrapper(const std::string &path, Mode mode = Mode::ReadWrite);
  ~SMatioWrapper() override;
  SMatioWrapper(const SMatioWrapper &) = delete;
  SMatioWrapper &operator=(const SMatioWrapper &) = delete;

  bool HasError() const { return failed; }
  bool IsOpen() const { return file != nullptr; }

  // Writes through the key/value interface leave the file unchanged.
  void WriteString(std::string section, std::string key, std::string value) override;
  std::string ReadString(std::string section, std::string key, std::string def) override;
  bool ValueExists(std::string section, std::string key) override;
  void ReadSectionLines(std::string section, std::vector<std::string> &lines) override;

  // A structure of rank 1 (stored as 1 x count) with the given fields; null without a file,
  // null with the error set when the library refuses.
  std::unique_ptr<SMatioStructWrapper> CreateStruct(const std::string &name, std::size_t count,
                                                    const std::vector<std::string> &fields);
  std::unique_ptr<SMatioStructWrapper> CreateStruct(const std::string &name, std::size_t count,
                                                    const char *const *fields, int fieldCount);
  // Adds the variable uncompressed and frees it. A name the file already holds keeps its
  // earlier content. A failed write sets the error.
  void WriteVariable(matvar_t *variable);
  // Returns the error flag; nothing without a file.
  bool WriteCharVariable(const std::string &name, const std::string &text);
  // A one-element structure whose fields are the map's keys, values as texts; written at once.
  void WriteMap(const std::string &name, const std::map<std::string, std::string> &values);

private:
  friend class SMatioStructWrapper;
  // A variable of the file as read once (null when it is not there); every key of a section
  // is a field of the same structure, so a header's load reads each section once.
  matvar_t *Variable(const std::string &name);
  std::size_t TextLimit() const;
  mutable std::size_t textLimit_ = 0; // TextLimit's last answer; 0: to be looked up
  bool failed = false;
  std::string path_;
  _mat_t *file = nullptr;
  std::map<std::string, matvar_t *> read_; // owned; an entry goes when its name is written
};

// One structure variable under construction; written into the owner's file when destroyed.
class SMatioStructWrapper {
public:
  SMatioStructWrapper(SMatioWrapper *owner, matvar_t *variable);
  ~SMatioStructWrapper();
  SMatioStructWrapper(const SMatioStructWrapper &) = delete;
  SMatioStructWrapper &operator=(const SMatioStructWrapper &) = delete;

  // Each returns the error flag; without owner or variable they do nothing and return false.
  bool SetStringField(const std::string &field, std::size_t index, const std::string &text);
  // The number's "%g" text (six significant digits), stored as a text.
  bool SetNumberField(const std::string &field, std::size_t index, double value);
  bool SetFloatArrayField(const std::string &field, std::size_t index,
                          const std::vector<float> &values, const std::vector<std::size_t> &dims);
  // The child's variable moves into the field; the child then writes nothing.
  bool SetStructField(const std::string &field, std::size_t index, SMatioStructWrapper &child);
  bool HasError() const { return failed; }

private:
  bool SetField(const std::string &field, std::size_t index, matvar_t *value);
  SMatioWrapper *owner;
  matvar_t *variable;
  bool failed = false;
};

// Text of a number as the default stream form writes it ("%g", locale-independent).
std::string MatNumberText(double value);
