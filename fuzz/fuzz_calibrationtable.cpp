// links: corvane_devices
// A device property's calibration table file, as a configuration names it: the property
// converts through a table, its calibration line names the file beside the configuration, the
// input is the file. The table is read as the device loads its parameters, then used both ways
// across the property's range, reported and saved; a name that leaves the configuration's
// folder is refused.
#include "core/IniFileEx.h"
#include "devices/Device.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536)
    return 0;
  const std::string &folder = fuzz_support::Folder();
  fuzz_support::WriteFile(folder + "/field.tbl", data, size);
  // The configuration is never written: its text is set in memory and dropped.
  SIniFileEx ini(folder + "/never-written.cfg");
  ini.Ini().SetText("[Magnet]\n"
                    "Field = 3480 G, 8196, 0 G, 0 G, 15000 G, 1 G\n"
                    "Field_clb = mT, 0, field.tbl\n"
                    "Sweep = 10 G, 8196, 0 G, 0 G, 100 G, 1 G\n"
                    "Sweep_clb = mT, 0, ../field.tbl\n");
  SDevice dev("Magnet", nullptr, nullptr);
  if (!dev.AddPropertyFromText("Field, G, write, , 1 G, 0.01 G, -2, 0 G, 15000 G", nullptr) ||
      !dev.AddPropertyFromText("Sweep, G, write, , 1 G, 0.01 G, -2, 0 G, 100 G", nullptr))
    return 0;
  dev.LoadParameters(&ini);
  if (!dev.GetProperty(1)->ConversionTable.empty())
    __builtin_trap(); // read from outside the configuration's folder
  const SPropImage &p = *dev.GetProperty(0);
  for (double x : {-1.0, 0.0, 0.5, 1.0, 3480.0, 15000.0, 1e300}) {
    (void)p.ConvertByTable(x, SPropImage::kDeviceUnits);
    (void)p.ConvertByTable(x, SPropImage::kDisplayUnits);
    (void)p.ToDeviceUnits(SPropImage::kDisplayUnits, x, SPropImage::kDeviceUnits);
  }
  (void)dev.GetInfo(1, 0);
  (void)dev.FormatValue(p, p.Value);
  dev.SaveProperty(&ini, 0, true);
  ini.Ini().SetText("");
  return 0;
}
