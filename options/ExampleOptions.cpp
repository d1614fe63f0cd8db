#include "options/ExampleOptions.h"

#include "options/OptionsStore.h"

namespace {

enum : int {
  kOptConfigDir = 1,
  kOptTemplateDir = 2,
  kOptDataRoot = 4,
  kOptDatabaseDir = 5,
  kOptPatternDir = 6,
  kOptDataPathFormat = 7,
  kOptLastSaveDir = 9,
  kOptConfigHistory = 11,
  kOptStartupMode = 88,
  kOptRole = 115,
  kOptClientLog = 165,
  kOptServerLog = 166,
};

} // namespace

void SetExampleOptions(SOptionsStore &options, const std::string &examples, const std::string &data,
                       const std::string &logFolder) {
  for (int folder : {kOptConfigDir, kOptTemplateDir, kOptDatabaseDir, kOptPatternDir})
    options.SetStringValue(folder, examples);
  options.SetStringValue(kOptDataRoot, data);
  options.SetStringValue(kOptLastSaveDir, data);
  options.SetIntValue(kOptDataPathFormat, 0);
  options.SetIntValue(kOptRole, 0);
  options.SetIntValue(kOptStartupMode, 2);
  options.AddToFileList(kOptConfigHistory, "xband.cfg");
  options.SetStringValue(kOptClientLog, logFolder + "/corvane-client.log");
  options.SetStringValue(kOptServerLog, logFolder + "/corvane-server.log");
}
