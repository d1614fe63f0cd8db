#include "engine/ExperimentDaemonImage.h"

#include "core/MailBox.h"
#include "core/SerialBlock.h"
#include "platform/win/Windows.h"

#include <vector>

namespace {
constexpr int32_t kScanStage = 0x100000;
constexpr int32_t kTimedStage = 0x200000;
constexpr int32_t kFinalStage = 0x400000;

int32_t ForceStage(int32_t word, int32_t stage) {
  return (word & ~SAutoSaveOptions::kStageBits) | stage;
}
} // namespace

SCustomExperimentDaemonImage::SCustomExperimentDaemonImage(SSpectrometer *spectrometerArg,
                                                           SParameterFileLoader *settings,
                                                           const std::string &nameArg)
    : SDaemon(spectrometerArg, settings, nameArg), imageLock(std::make_unique<TCriticalSection>()) {
  autoSave.finalFormat = 8;
  autoSave.streamFormat = 8;
  tempFolder = GetPrivateTempFolder();
}

SCustomExperimentDaemonImage::SCustomExperimentDaemonImage() : SDaemon() { autoSaveOn = 1; }

bool SCustomExperimentDaemonImage::SetState(int32_t s) {
  if (state.load() == s)
    return false;
  state.store(s);
  flagWord.fetch_or(dfState);
  MarkItem(2, isChanged);
  return true;
}

void SCustomExperimentDaemonImage::SetFinish(uint8_t on) {
  finish.store(on ? 1 : 0);
  MarkItem(12, isChanged);
  flagWord.fetch_or(dfFinish);
}

void SCustomExperimentDaemonImage::SetSampleInfo(const SInfoFieldOptions &options) {
  sampleInfo.SetFromOptions(options, true);
  MarkItem(34, isChanged);
}

bool SCustomExperimentDaemonImage::IsDataServerUsed() const {
  return autoSaveOn && ((autoSave.finalStage | autoSave.timedStage | autoSave.scanStage) & 0x200);
}
bool SCustomExperimentDaemonImage::IsMatlabUsed() const {
  return autoSaveOn && ((autoSave.finalStage | autoSave.timedStage | autoSave.scanStage) & 0x400);
}
bool SCustomExperimentDaemonImage::IsAnySaveOn() const {
  return autoSaveOn && (IsScanSaveOn() || IsTimerSaveOn() || IsFinalSaveOn());
}
bool SCustomExperimentDaemonImage::IsScanSaveOn() const {
  return autoSaveOn && SAutoSaveOptions::StageOn(autoSave.scanStage);
}
bool SCustomExperimentDaemonImage::IsTimerSaveOn() const {
  return autoSaveOn && SAutoSaveOptions::StageOn(autoSave.timedStage);
}
bool SCustomExperimentDaemonImage::IsFinalSaveOn() const {
  return autoSaveOn && SAutoSaveOptions::StageOn(autoSave.finalStage);
}

void SCustomExperimentDaemonImage::Serialize(SSerialBlock &block) {
  // The save settings are read under the image lock: a queue run writes the file template.
  SImageGuard guard(*this);
  std::vector<SSerialBlock> items;
  auto addInt = [&](int id, int32_t v) {
    if (ItemChanged(id))
      items.emplace_back(id, v);
  };
  auto addText = [&](int id, const std::string &v) {
    if (ItemChanged(id))
      items.emplace_back(id, v);
  };
  addInt(2, state.load());
  addInt(10, continuousScans.load());
  addInt(11, repeatQueue.load());
  addInt(12, finish.load());
  addInt(14, autoSaveOn);
  addInt(16, autoSave.finalStage);
  addInt(17, autoSave.timedStage);
  addInt(15, autoSave.scanStage);
  addText(18, autoSave.fileTemplate);
  addInt(33, storingControl.load());
  addInt(19, autoSave.interval);
  for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
    addText(20 + i, autoSave.matlabTexts[i]);
  addText(30, autoSave.subFolder);
  addText(29, autoSave.folder);
  addInt(31, autoSave.finalFormat);
  addInt(32, autoSave.streamFormat);
  if (ItemChanged(13))
    items.emplace_back(13);
  addInt(8, pointsDone.load());
  addInt(9, pointsAtScanEnd.load());
  if (ItemChanged(34)) {
    SSerialBlock info(34);
    sampleInfo.Write(info, false);
    items.push_back(std::move(info));
  }
  addInt(4, startTime.load());
  addInt(5, currentTime.load());
  if (ItemChanged(6))
    items.emplace_back(6, elapsedTime.load());
  if (ItemChanged(7))
    items.emplace_back(7, measuringTime.load());
  addText(36, versionText);
  block.Pack(items);
}

bool SCustomExperimentDaemonImage::IsSafeRelativePath(const std::string &text, std::string &why) {
  if (text.find('\0') != std::string::npos) {
    why = "it holds a NUL character";
    return false;
  }
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
    why = "it must be relative";
    return false;
  }
  if (text.size() >= 2 && text[1] == ':') {
    why = "it must be relative";
    return false;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = text.size();
    if (text.compare(start, end - start, "..") == 0) {
      why = "it must not hold \"..\"";
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool SCustomExperimentDaemonImage::ReadPathItem(const SSerialBlock &item, std::string &field, const char *what,
                                                bool confine) {
  std::string why;
  if (engineSide && confine && !IsSafeRelativePath(item.Data, why)) {
    GetMailBox()->Post("SCustomExperimentDaemonImage", mlError, "Auto-save %s '%s' is refused: %s.", what,
                       item.Data.c_str(), why.c_str());
    MarkItem(item.Tag, isRejected);
    flagWord.fetch_or(dfRejected);
    return false;
  }
  field = item.Data;
  return true;
}

void SCustomExperimentDaemonImage::ApplyStateItem(int32_t requested) {
  if (!engineSide) {
    SetState(requested);
    return;
  }
  if (requested == dsOff || requested == dsIdle) {
    SetState(requested);
    return;
  }
  GetMailBox()->Post("SCustomExperimentDaemonImage", mlWarning,
                     "State %d in a daemon edit is ignored: runs start only through state requests.", requested);
}

int32_t SCustomExperimentDaemonImage::Deserialize(SSerialBlock &block) {
  // The save settings are written under the image lock: the worker reads them at a run's start.
  SImageGuard guard(*this);
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &it : items) {
    const int id = it.Tag;
    int32_t v = 0;
    const bool numeric = id == 2 || (id >= 4 && id <= 17 && id != 13) || id == 19 || id == 31 || id == 32 ||
                         id == 33;
    if (numeric) {
      bool ok;
      double d = 0.0;
      if (id == 6 || id == 7)
        ok = it.GetValue(d);
      else
        ok = it.GetValue(v);
      if (!ok) {
        MarkItem(id, isRejected);
        flagWord.fetch_or(dfRejected);
        return flagWord.load();
      }
      switch (id) {
      case 2:
        ApplyStateItem(v);
        continue; // marks and flags come from SetState
      case 4:
        startTime.store(v);
        break;
      case 5:
        currentTime.store(v);
        break;
      case 6:
        elapsedTime.store(d);
        break;
      case 7:
        measuringTime.store(d);
        break;
      case 8:
        pointsDone.store(v);
        break;
      case 9:
        pointsAtScanEnd.store(v);
        break;
      case 10:
        continuousScans.store(v ? 1 : 0);
        break;
      case 11:
        repeatQueue.store(v ? 1 : 0);
        break;
      case 12:
        SetFinish(v ? 1 : 0);
        continue;
      case 14:
        autoSaveOn = v ? 1 : 0;
        break;
      case 15:
        autoSave.scanStage = ForceStage(v, kScanStage);
        break;
      case 16:
        autoSave.finalStage = ForceStage(v, kFinalStage);
        break;
      case 17:
        autoSave.timedStage = ForceStage(v, kTimedStage);
        break;
      case 19:
        autoSave.interval = v;
        break;
      case 31:
        autoSave.finalFormat = v;
        MarkItem(id, isChanged);
        continue;
      case 32:
        autoSave.streamFormat = v;
        MarkItem(id, isChanged);
        continue;
      case 33:
        storingControl.store(v);
        break;
      }
      MarkItem(id, isChanged);
      flagWord.fetch_or(id >= 4 && id <= 9 ? dfProgress : dfSetting);
      continue;
    }
    switch (id) {
    case 13:
      MarkItem(13, isChanged);
      break;
    case 18:
    case 29:
    case 30: {
      std::string &field = id == 18 ? autoSave.fileTemplate : id == 29 ? autoSave.folder : autoSave.subFolder;
      const char *what = id == 18 ? "file template" : id == 29 ? "folder" : "sub-folder";
      // The folder is the operator's own choice; what goes below it must stay below it.
      if (ReadPathItem(it, field, what, id != 29)) {
        MarkItem(id, isChanged);
        flagWord.fetch_or(dfSetting);
      }
      break;
    }
    case 34: {
      SSerialBlock copy = it;
      const int32_t mask = sampleInfo.Read(copy);
      MarkItem(34, (mask & 0x2) ? isRejected : mask ? isChanged : isUnchanged);
      flagWord.fetch_or(dfSampleInfo);
      break;
    }
    case 36:
      versionText = it.Data;
      MarkItem(36, isChanged);
      flagWord.fetch_or(dfSetting);
      break;
    default:
      if (id >= 20 && id <= 28) {
        // Stored only; whether and how they run is decided where MATLAB is driven.
        autoSave.matlabTexts[id - 20] = it.Data;
        MarkItem(id, isChanged);
        flagWord.fetch_or(dfSetting);
      }
      break;
    }
  }
  return flagWord.load();
}

void SCustomExperimentDaemonImage::ClearChanged() {
  flagWord.store(0);
  MarkItems(kLastImageItem, isUnchanged);
}

void SCustomExperimentDaemonImage::SetAllChanged() {
  flagWord.store(dfAll);
  MarkItems(kLastImageItem, isChanged);
}

consoleparserspc::SRValue SCustomExperimentDaemonImage::GetValue(const std::string &) {
  return consoleparserspc::SRValue();
}
