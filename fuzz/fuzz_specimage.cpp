// links: corvane_model corvane_console corvane_core
// A configuration message from a client applied to a populated spectrometer image, then written
// back changed-only (and whole for one input in eight).
#include "model/SpecImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SSpecImage image;
  for (int d = 0; d < 2; ++d) {
    auto dev = image.NewDevice("", "", 0);
    dev->Name = d ? "Bridge" : "Magnet";
    dev->Properties.push_back(dev->NewPropImage());
    dev->Properties.back()->Name = "Field";
    image.Devices.push_back(std::move(dev));
  }
  STCPIPSerialBlock msg(tcpSetParsCFG);
  msg.Data.assign(reinterpret_cast<const char *>(data), size);
  image.ApplyParameters(msg);
  STCPIPSerialBlock out(tcpSetParsCFG);
  image.WriteToBlock(out, true);
  // A message may fill lists of tens of thousands of entries; writing the whole image again
  // for every input would cost more than reading it, so one input in eight does.
  if (size % 8 == 0)
    image.WriteToBlock(out, false);
  const std::string text(reinterpret_cast<const char *>(data), size > 64 ? 64 : size);
  (void)image.ExpandProperties(text);
  // A file name's fields bring in no separator and no "..", whatever the properties hold.
  const std::string name = image.ExpandPropertyFields(text);
  for (const char *bad : {"/", "\\", ".."})
    if (text.find(bad) == std::string::npos && name.find(bad) != std::string::npos)
      __builtin_trap();
  return 0;
}
