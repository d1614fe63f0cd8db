// The kinds of options (type codes 0..29): which value field each uses, how it is kept in the
// options file, the dialog page that edits it and, for choice kinds, the texts of its choices.
//
//   code  kind                    field   stored as         choices (stored number = position)
//   0     group                   -       not stored
//   1     directory               string  text
//   2     text                    string  text
//   3     yes/no                  bool    "1" / "0"
//   4     colour                  colour  decimal integer   (never clamped)
//   5     line width              int     decimal integer
//   6     integer                 int     decimal integer
//   7     number                  double  plain number
//   8     symbol size             int     decimal integer
//   9     axes                    int     decimal integer   yes
//   10    scaling permissions     int     decimal integer
//   11    thread priority         int     decimal integer   yes
//   12    device threads          int     decimal integer   yes
//   13    data resolution         int     decimal integer   yes
//   14    file list               list    numbered list
//   15    ASCII options           int     decimal integer
//   16    start-up action         int     decimal integer   yes
//   17    data compression        int     decimal integer
//   18    view modes              int     decimal integer
//   19    font                    font    "face, size, colour"
//   20    network role            int     decimal integer   yes
//   21    data protocol           int     decimal integer   yes
//   22    file                    string  text
//   23    message format          int     decimal integer
//   24    message priority        int     decimal integer   yes
//   25    item list               list    numbered list
//   26    data path format        int     decimal integer   yes
//   27    auto-save               int     decimal integer
//   28    experiment panels       int     decimal integer
//   29    internal data repr.     int     decimal integer   yes
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The value field an option of a kind uses.
enum class EOptionField { None, String, Bool, Color, Int, Double, List, Font };
// How an option of a kind is kept in the options file.
enum class EOptionStorage { None, Text, YesNo, Integer, Number, List, FontText };

struct SOptionType {
  int32_t Code = 0;
  EOptionField Field = EOptionField::None;
  EOptionStorage Storage = EOptionStorage::None;
  std::string Page;                 // name of the dialog page that edits this kind
  std::vector<std::string> Choices; // texts of a choice kind, in the order of their numbers
};

inline constexpr int32_t OptionTypeCount = 30;

// The row of a type code; nullptr for a code outside 0..29 (such an option reads and writes
// nothing).
const SOptionType *FindOptionType(int32_t code);

// Colour numbers of the GUI library: 0x00BBGGRR, or 0xFF000000 plus a desktop-scheme index.
constexpr int32_t RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int32_t SysColor(int index) {
  return static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(index));
}
