// The save-format record as the main window builds it for a save: the program's version text
// and the ASCII settings of the options store.
#pragma once
#include "options/OptionsStore.h"
#include "storage/SaveFormat.h"

#include <string>

// The program's version text: major, minor and release of its file version joined by ".".
std::string GetProgramVersionText();

// Format mask 1 (the header), the version text as "demon", the ASCII options (option 85) and
// extension (option 83), a blank as the column separator and the default extensions. A caller
// replaces the format mask with the files it saves.
SSaveFormat SaveFormatFromOptions(const SOptionsStore &options);
