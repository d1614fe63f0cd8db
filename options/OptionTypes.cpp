/*
 * Keeps one fixed table that gives, for each option type code, the value field and storage form
 * that apply, and hands out pointers to its rows. Rows are fetched by position, not searched, so a
 * code doubles as the index of its row. The table is not changed after it is built, so the
 * pointers stay valid until static objects are destroyed at exit.
 */
#include "options/OptionTypes.h"

namespace {

using F = EOptionField;
using S = EOptionStorage;

// Built on the first call, so static initialisers in other source files can already look up a
// type.
const std::vector<SOptionType> &Types() {
  // Row n must carry code n, and the number of rows must equal OptionTypeCount, or a lookup would
  // return the wrong kind or run past the end. A choice's position is its stored number, such as 3
  // for "Normal" in tsPriority, so inserting a text before others changes the meaning of existing
  // files.
  static const std::vector<SOptionType> types = {
      {0, F::None, S::None, "TSNone", {}},
      {1, F::String, S::Text, "tsDirectory", {}},
      {2, F::String, S::Text, "tsText", {}},
      {3, F::Bool, S::YesNo, "tsBool", {}},
      {4, F::Color, S::Integer, "tsColor", {}},
      {5, F::Int, S::Integer, "tsLineWidth", {}},
      {6, F::Int, S::Integer, "tsInt", {}},
      {7, F::Double, S::Number, "tsDouble", {}},
      {8, F::Int, S::Integer, "tsSymbolSize", {}},
      {9,
       F::Int,
       S::Integer,
       "tsViewerHorizVert",
       {"For no axis", "For vertical axis only", "For horizontal axis only", "For both axis"}},
      {10, F::Int, S::Integer, "tsScalePermission", {}},
      {11,
       F::Int,
       S::Integer,
       "tsPriority",
       {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "TimeCritical"}},
      {12,
       F::Int,
       S::Integer,
       "tsDeviceThread",
       {"Use Demon thread", "Single thread for all", "For each device"}},
      {13, F::Int, S::Integer, "tsResolution", {"64 bit", "32 bit"}},
      {14, F::List, S::List, "tsFileList", {}},
      {15, F::Int, S::Integer, "tsASCIIoptions", {}},
      {16,
       F::Int,
       S::Integer,
       "tsStartUpAct",
       {"Welcome Screen", "No configuration", "Load last configuration"}},
      {17, F::Int, S::Integer, "tsDataCompression", {}},
      {18, F::Int, S::Integer, "tsViewState", {}},
      {19, F::Font, S::FontText, "tsFont", {}},
      {20, F::Int, S::Integer, "tsNetworkRole", {"No network", "Server", "Client"}},
      {21, F::Int, S::Integer, "tsNetDataProtocol", {"TDMS"}},
      {22, F::String, S::Text, "tsFile", {}},
      {23, F::Int, S::Integer, "tsMessageFormat", {}},
      {24, F::Int, S::Integer, "tsMessagePriority", {"Echo", "Warning", "Error"}},
      {25, F::List, S::List, "tsItemList", {}},
      {26,
       F::Int,
       S::Integer,
       "tsSavePath",
       {"User path", "<data root>\\YYYY\\MM\\YYMMDD", "<data root>\\YY\\MM\\YYMMDD",
        "<data root>\\YYYY\\YYMMDD", "<data root>\\YY\\YYMMDD", "<data root>\\YYMMDD"}},
      {27, F::Int, S::Integer, "tsAutoSave", {}},
      {28, F::Int, S::Integer, "tsExpTabs", {}},
      {29,
       F::Int,
       S::Integer,
       "tsTransFormat",
       {"Integer (32 bit)", "Single precision (32 bit)", "Double precision (64 bit)",
        "Single precision HDD (32bit)"}},
  };
  return types;
}

} // namespace

const SOptionType *FindOptionType(int32_t code) {
  // Both ends are checked before the cast, which would turn -1 into a huge index; 29 passes, 30
  // gives nullptr.
  if (code < 0 || code >= OptionTypeCount)
    return nullptr;
  return &Types()[static_cast<std::size_t>(code)];
}
