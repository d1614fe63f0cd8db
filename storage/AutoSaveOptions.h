// Auto-save settings of a run: the timed-save period, where files go (root folder, sub-folder,
// name template, date-folder format), the three stage words and the MATLAB command texts. The
// experiment daemon holds one record that clients edit; the buffered save stream holds another.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct SAutoSaveOptions {
  // Bits of a stage word (the stream-buffer flag word's layout).
  static constexpr int32_t kFormatBits = 0x3F;
  static constexpr int32_t kDestinationBits = 0xF00;
  static constexpr int32_t kStageBits = 0xF00000;
  static constexpr int32_t kMatlabTextCount = 9;

  int32_t interval = 0;          // item 19, ms
  std::string folder;            // item 29
  std::string subFolder;         // item 30
  std::string fileTemplate;      // item 18
  int32_t folderFormat = 0;      // date-folder format code
  int32_t finalFormat = 8;       // item 31
  int32_t streamFormat = 8;      // item 32
  int32_t finalStage = 0;        // item 16, end of experiment
  int32_t timedStage = 0;        // item 17, end of scan
  int32_t scanStage = 0;         // item 15, during the scan
  // Items 20..28: initialisation, transfer variable, timed save before the experiment and each
  // save, during the scan before the experiment, each transfer and after it, final save, close.
  std::array<std::string, kMatlabTextCount> matlabTexts;

  // A stage is on when any destination bit of its word is set.
  static bool StageOn(int32_t word) { return (word & kDestinationBits) != 0; }
};
