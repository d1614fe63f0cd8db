// The options of the main job on the bundled simulated spectrometer: a new installation's
// options with every folder at the examples, the data (and the save dialogs) in a data folder,
// the engine in this process and the example configuration loaded at start.
#pragma once
#include <string>

class SOptionsStore;

// Sets those options in the store; the client and engine log files go into logFolder.
void SetExampleOptions(SOptionsStore &options, const std::string &examples, const std::string &data,
                       const std::string &logFolder);
