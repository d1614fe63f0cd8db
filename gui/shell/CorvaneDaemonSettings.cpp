// The daemon settings the main window pushes into the engine, read from the options.
#include "gui/shell/CorvaneForm.h"

#include "core/MailBox.h"
#include "gui/shell/DataPathFormat.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "options/SaveFormatOptions.h"

namespace {

// Each number is the key under which the options store keeps that value, so changing one makes
// FillDaemonSettings read a different option.
enum : int {
  kOptExpDir = 4,
  kOptDirFormat = 7,
  kOptSaveDuringScan = 14,
  kOptSaveAfter = 15,
  kOptPriorityRun = 70,
  kOptPriorityTune = 71,
  kOptDevicePriorityRun = 72,
  kOptDevicePriorityTune = 73,
  kOptDeviceThreadType = 74,
  kOptForceReprogramming = 75,
  kOptWaitTime = 76,
  kOptDataBuffering = 77,
  kOptArmDelay = 78,
  kOptTransFormat = 80,
  kOptNormalize = 84,
};

// The MATLAB texts in the order of the daemon's items 20 to 28.
constexpr int kMatlabOptions[SAutoSaveOptions::kMatlabTextCount] = {127, 129, 143, 144, 145, 146, 147, 148, 128};

constexpr int32_t kTdms = 8;
// A mask applied to both the old stage word and the option, so bits outside it never come from the
// option.
constexpr int32_t kStageFields = 0x0F3F; // format and destination bits of a stage word

} // namespace

// Copies the options into DaemonImage and returns a reference to that same member, so the caller
// works on the window's own copy. Nothing is sent from here.
SCustomExperimentDaemonImage &TFormCorvane::FillDaemonSettings() {
  const SOptionsStore &o = *Options;
  SCustomExperimentDaemonImage &d = DaemonImage;
  // The four priorities are narrowed to one byte, so a stored 300 would arrive as 44.
  d.runPriority = uint8_t(o.GetIntValue(kOptPriorityRun));
  d.tunePriority = uint8_t(o.GetIntValue(kOptPriorityTune));
  d.deviceRunPriority = uint8_t(o.GetIntValue(kOptDevicePriorityRun));
  d.deviceTunePriority = uint8_t(o.GetIntValue(kOptDevicePriorityTune));
  d.deviceThreadType = o.GetIntValue(kOptDeviceThreadType);
  d.waitingTime = o.GetDoubleValue(kOptWaitTime);
  d.forceReprogramming = o.GetBoolValue(kOptForceReprogramming) ? 1 : 0;
  d.armDelay = o.GetDoubleValue(kOptArmDelay);
  d.versionText = GetProgramVersionText();
  d.normaliseData = o.GetBoolValue(kOptNormalize) ? 1 : 0;
  SAutoSaveOptions &save = d.autoSave;
  save.folderFormat = DateFolderCode(o.GetIntValue(kOptDirFormat));
  const int32_t during = o.GetIntValue(kOptSaveDuringScan);
  const int32_t after = o.GetIntValue(kOptSaveAfter);
  // Only the bits in kStageFields are replaced; the other bits of the stage word survive, and one
  // fixed flag is set on top. With scanStage 0 and an option of 0x1048, the mask leaves 0x0008 and
  // the result is 0x100008. The final stage works alike with its own flag.
  save.scanStage = (save.scanStage & ~kStageFields) | (during & kStageFields) | 0x100000;
  save.finalStage = (save.finalStage & ~kStageFields) | (after & kStageFields) | 0x400000;
  save.folder = o.GetDirectoryValue(kOptExpDir);
  // Only a during-scan save that is switched on (has a destination) is worth the warning.
  if ((during & SAutoSaveOptions::kDestinationBits) != 0 && (during & SAutoSaveOptions::kFormatBits) != kTdms)
    Log(mlWarning, "For during-scan data transfer only TDMS format is supported");
  // Fixed whatever format the during-scan option names, which is why a different choice is warned
  // about above. The final format does follow its option.
  save.streamFormat = kTdms;
  save.finalFormat = after & SAutoSaveOptions::kFormatBits;
  for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
    save.matlabTexts[std::size_t(i)] = o.GetStringValue(kMatlabOptions[i]);
  d.saveFormat = GetSaveFormat();
  d.dataRepresentation = o.GetIntValue(kOptTransFormat);
  d.dataBuffering = o.GetBoolValue(kOptDataBuffering) ? 1 : 0;
  return d;
}
