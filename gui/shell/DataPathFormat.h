// The data path formats of the options (0 the user's folder, 1 to 5 dated folders under the
// data root) and the dated-path maker's code for each.
#pragma once
#include <cstdint>

// 0 for the user's own folder; 5 YYYY/MM/YYMMDD, 6 YY/MM/YYMMDD, 2 YYYY/YYMMDD, 3 YY/YYMMDD and
// 1 YYMMDD for formats 1 to 5 (and any other value).
inline int32_t DateFolderCode(int32_t dataPathFormat) {
  switch (dataPathFormat) {
  case 0:
    return 0;
  case 1:
    return 5;
  case 2:
    return 6;
  case 3:
    return 2;
  case 4:
    return 3;
  default:
    return 1;
  }
}
