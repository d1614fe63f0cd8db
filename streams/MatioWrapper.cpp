#include "streams/MatioWrapper.h"

#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "streams/MatFileCheck.h"
#include "platform/rtl/SysUtils.h"

#include <matio.h>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace {

// Characters of a character array (any of the encodings other writers use), as UTF-8.
// `limit`: the most bytes a text of this file can hold. A damaged data tag makes the library
// size its buffer from the tag, far beyond what the file had to fill it with.
bool CharText(const matvar_t *v, std::string &out, std::size_t limit) {
  if (!v || v->class_type != MAT_C_CHAR || v->nbytes > limit)
    return false;
  out.clear();
  std::size_t n = 1;
  for (int i = 0; i < v->rank; ++i)
    n *= v->dims[i];
  if (n == 0 || !v->data)
    return true;
  auto putCode = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  switch (v->data_type) {
  case MAT_T_UINT8:
  case MAT_T_INT8:
  case MAT_T_UTF8: {
    // The size the library allocated; a damaged file can leave it 0 under dimensions that
    // promise more, so the dimensions are no measure of the data.
    out.assign(static_cast<const char *>(v->data), v->nbytes);
    return true;
  }
  case MAT_T_UINT16:
  case MAT_T_INT16:
  case MAT_T_UTF16: {
    const auto *p = static_cast<const uint16_t *>(v->data);
    const std::size_t count = v->nbytes / 2;
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t c = p[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
      putCode(c);
    }
    return true;
  }
  case MAT_T_UINT32:
  case MAT_T_INT32:
  case MAT_T_UTF32: {
    const auto *p = static_cast<const uint32_t *>(v->data);
    const std::size_t count = v->nbytes / 4;
    for (std::size_t i = 0; i < count; ++i)
      putCode(p[i] < 0x110000 ? p[i] : 0xFFFDu);
    return true;
  }
  default:
    return false;
  }
}

// The characters (code points) of a UTF-8 text; a byte that starts no valid sequence stands for
// itself (as in Latin-1), so no text is refused.
std::vector<uint32_t> CodePoints(const std::string &text) {
  std::vector<uint32_t> codes;
  codes.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    const int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    uint32_t c = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : b & 0x1Fu;
    bool valid = more > 0;
    for (int k = 1; valid && k <= more; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
        valid = false;
      else
        c = (c << 6) | (p[i + k] & 0x3Fu);
    }
    // Overlong forms and surrogates are no characters.
    if (valid && ((more == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
                  (more == 3 && (c < 0x10000 || c > 0x10FFFF))))
      valid = false;
    codes.push_back(valid ? c : b);
    i += valid ? static_cast<std::size_t>(more) + 1 : 1;
  }
  return codes;
}

// A 1 x n character array whose n counts its characters (readers size the array from its
// dimensions): plain ASCII one byte a character, any other text as UTF-16, one element a
// character, as other writers store it. A character beyond 16 bits would take two elements
// and make the file unreadable for some readers; it is stored as U+FFFD.
matvar_t *MakeChar(const std::string &name, const std::string &text) {
  const char *varName = name.empty() ? nullptr : name.c_str();
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::size_t dims[2] = {1, text.size()};
    // The library copies the data; an empty text gets a 1 x 0 array.
    return Mat_VarCreate(varName, MAT_C_CHAR, MAT_T_UINT8, 2, dims,
                         text.empty() ? nullptr : const_cast<char *>(text.data()), 0);
  }
  const std::vector<uint32_t> codes = CodePoints(text);
  std::vector<uint16_t> units(codes.size());
  std::transform(codes.begin(), codes.end(), units.begin(),
                 [](uint32_t c) { return static_cast<uint16_t>(c < 0x10000 ? c : 0xFFFD); });
  std::size_t dims[2] = {1, units.size()};
  return Mat_VarCreate(varName, MAT_C_CHAR, MAT_T_UTF16, 2, dims, units.data(), 0);
}

} // namespace

std::string MatNumberText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

// An existing file is walked before the library reads it (see MatFileCheck.h).
static bool LayoutIsSound(const std::string &path) {
  std::string problem;
  if (CheckMatFileLayout(path, problem))
    return true;
  GetMailBox()->Post("MAT file", mlError, "%s is not read: %s.", path.c_str(), problem.c_str());
  return false;
}

SMatioWrapper::SMatioWrapper(const std::string &path, Mode mode) {
  if (mode == Mode::ReadOnly) {
    if (FileExists(path) && LayoutIsSound(path))
      file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  } else if (mode == Mode::Create) {
    file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  } else {
    if (FileExists(path)) {
      if (LayoutIsSound(path))
        file = Mat_Open(path.c_str(), MAT_ACC_RDWR);
    } else
      file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  }
  failed = file == nullptr;
  path_ = path;
}

std::size_t SMatioWrapper::TextLimit() const {
  // The file as it is now (written variables count, see WriteVariable); a compressed variable
  // inflates at most about a thousandfold. Asked once per key read: the size is looked up
  // only when it may have changed.
  if (textLimit_)
    return textLimit_;
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  const uint64_t bytes = error ? 0 : static_cast<uint64_t>(size);
  const uint64_t limit = bytes * 1100 + 65536;
  textLimit_ = static_cast<std::size_t>(std::min<uint64_t>(limit, SIZE_MAX));
  return textLimit_;
}

SMatioWrapper::~SMatioWrapper() {
  for (auto &entry : read_)
    Mat_VarFree(entry.second);
  if (file)
    Mat_Close(file);
}

void SMatioWrapper::WriteString(std::string, std::string, std::string) {}

// The first element's field `key` of a structure variable; null for anything else. The library
// sizes a structure's field table and name list from the file before reading any field: when an
// allocation fails it hands back the structure without them, which its own lookup does not check.
static matvar_t *StructField(matvar_t *v, const std::string &key) {
  if (!v || v->class_type != MAT_C_STRUCT || !v->data || Mat_VarGetNumberOfFields(v) == 0 ||
      !Mat_VarGetStructFieldnames(v))
    return nullptr;
  return Mat_VarGetStructFieldByName(v, key.c_str(), 0);
}

std::string SMatioWrapper::ReadString(std::string section, std::string key, std::string def) {
  if (!file)
    return def;
  std::string result = def;
  if (section.empty()) {
    matvar_t *v = Variable(key);
    std::string text;
    if (v && CharText(v, text, TextLimit()))
      result = text;
    return result;
  }
  std::string text;
  if (CharText(StructField(Variable(section), key), text, TextLimit()))
    result = text;
  return result;
}

matvar_t *SMatioWrapper::Variable(const std::string &name) {
  if (!file)
    return nullptr;
  auto it = read_.find(name);
  if (it == read_.end())
    it = read_.emplace(name, Mat_VarRead(file, name.c_str())).first;
  return it->second;
}

bool SMatioWrapper::ValueExists(std::string section, std::string key) {
  if (!file || section.empty())
    return false;
  return StructField(Variable(section), key) != nullptr;
}

void SMatioWrapper::ReadSectionLines(std::string section, std::vector<std::string> &lines) {
  lines.clear();
  std::string text = ReadString("", section, "");
  SplitLines(text, lines, true);
}

std::unique_ptr<SMatioStructWrapper>
SMatioWrapper::CreateStruct(const std::string &name, std::size_t count,
                            const std::vector<std::string> &fields) {
  std::vector<const char *> names;
  names.reserve(fields.size());
  for (const auto &f : fields)
    names.push_back(f.c_str());
  return CreateStruct(name, count, names.data(), static_cast<int>(names.size()));
}

std::unique_ptr<SMatioStructWrapper> SMatioWrapper::CreateStruct(const std::string &name,
                                                                 std::size_t count,
                                                                 const char *const *fields,
                                                                 int fieldCount) {
  if (!file)
    return nullptr;
  std::size_t dims[2] = {1, count};
  std::vector<const char *> names; // null-terminated for the library
  for (int i = 0; i < fieldCount; ++i)
    names.push_back(fields[i]);
  names.push_back(nullptr);
  matvar_t *v = Mat_VarCreateStruct2(name.c_str(), 2, dims, names.data());
  if (!v) {
    failed = true;
    return nullptr;
  }
  return std::make_unique<SMatioStructWrapper>(this, v);
}

void SMatioWrapper::WriteVariable(matvar_t *variable) {
  if (!variable)
    return;
  if (file) {
    textLimit_ = 0;
    if (auto it = read_.find(variable->name ? variable->name : ""); it != read_.end()) {
      Mat_VarFree(it->second);
      read_.erase(it);
    }
    // The file keeps the first variable of a name: a second one is not added.
    matvar_t *existing = Mat_VarReadInfo(file, variable->name);
    if (existing)
      Mat_VarFree(existing);
    else if (Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE) != 0)
      failed = true;
  }
  Mat_VarFree(variable);
}

bool SMatioWrapper::WriteCharVariable(const std::string &name, const std::string &text) {
  if (!file)
    return failed;
  matvar_t *v = MakeChar(name, text);
  if (!v) {
    failed = true;
    return failed;
  }
  WriteVariable(v);
  return failed;
}

void SMatioWrapper::WriteMap(const std::string &name,
                             const std::map<std::string, std::string> &values) {
  std::vector<std::string> fields;
  fields.reserve(values.size());
  for (const auto &kv : values)
    fields.push_back(kv.first);
  auto s = CreateStruct(name, 1, fields);
  if (!s)
    return;
  for (const auto &kv : values)
    s->SetStringField(kv.first, 0, kv.second);
}

// ---- SMatioStructWrapper ----

SMatioStructWrapper::SMatioStructWrapper(SMatioWrapper *o, matvar_t *v) : owner(o), variable(v) {}

SMatioStructWrapper::~SMatioStructWrapper() {
  if (!variable)
    return;
  if (owner && owner->file)
    owner->WriteVariable(variable);
  else
    Mat_VarFree(variable);
}

bool SMatioStructWrapper::SetField(const std::string &field, std::size_t index, matvar_t *value) {
  if (!value) {
    failed = true;
    return failed;
  }
  // The library silently refuses an unknown field or element: check first so nothing leaks.
  bool known = false;
  unsigned nfields = Mat_VarGetNumberOfFields(variable);
  char *const *names = Mat_VarGetStructFieldnames(variable);
  for (unsigned i = 0; names && i < nfields && !known; ++i)
    known = names[i] && field == names[i];
  std::size_t elements = 1;
  for (int i = 0; i < variable->rank; ++i)
    elements *= variable->dims[i];
  if (!known || index >= elements) {
    failed = true;
    Mat_VarFree(value);
    return failed;
  }
  matvar_t *old = Mat_VarSetStructFieldByName(variable, field.c_str(), index, value);
  if (old)
    Mat_VarFree(old);
  return failed;
}

bool SMatioStructWrapper::SetStringField(const std::string &field, std::size_t index,
                                         const std::string &text) {
  if (!owner || !variable)
    return false;
  return SetField(field, index, MakeChar(field, text));
}

bool SMatioStructWrapper::SetNumberField(const std::string &field, std::size_t index,
                                         double value) {
  return SetStringField(field, index, MatNumberText(value));
}

bool SMatioStructWrapper::SetFloatArrayField(const std::string &field, std::size_t index,
                                             const std::vector<float> &values,
                                             const std::vector<std::size_t> &dims) {
  if (!owner || !variable)
    return false;
  std::vector<std::size_t> d = dims;
  std::size_t n = 1;
  for (std::size_t x : d)
    n *= x;
  if (d.empty() || n != values.size()) {
    failed = true;
    return failed;
  }
  if (d.size() == 1)
    d.push_back(1); // a MAT array has at least two dimensions
  matvar_t *v = Mat_VarCreate(field.c_str(), MAT_C_SINGLE, MAT_T_SINGLE, static_cast<int>(d.size()),
                              d.data(),
                              values.empty() ? nullptr : const_cast<float *>(values.data()), 0);
  return SetField(field, index, v);
}

bool SMatioStructWrapper::SetStructField(const std::string &field, std::size_t index,
                                         SMatioStructWrapper &child) {
  if (!owner || !variable || !child.variable)
    return false;
  matvar_t *v = child.variable;
  child.variable = nullptr; // the parent owns it now
  return SetField(field, index, v);
}
