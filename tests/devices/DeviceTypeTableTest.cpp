// The device type table against the catalogue as documented: type names in order, the vendors
// in order of first appearance, the known classes, and the rows spelled out in full.
#include "devices/DeviceTypeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<SDeviceDescription> Table() {
  std::vector<SDeviceDescription> t;
  AppendDeviceTypeRows(t);
  return t;
}

std::vector<std::string> Expand(const std::vector<std::pair<const char *, int>> &names) {
  std::vector<std::string> out;
  for (const auto &[name, count] : names)
    for (int i = 0; i < count; ++i)
      out.push_back(name);
  return out;
}

TEST(DeviceTypeTable, TypeNamesInCatalogueOrder) {
  const auto expected = Expand({
      {"DUMMY", 1}, {"DUMMYSC", 1}, {"DUMMYFLDSW", 1}, {"EASYGPIB", 1}, {"TCPDEV", 1},
      {"LPT", 1}, {"DP2xx", 2}, {"DP3xx", 3}, {"AP2xx", 3}, {"AGMD1", 1}, {"AGMD2-8BIT", 1},
      {"AGMD2-12BIT", 1}, {"U5303", 1}, {"ESG4420", 1}, {"HP86xx", 1}, {"HP87xxEx", 1},
      {"HP5334", 1}, {"HP5343", 1}, {"HP53132", 1}, {"AG81180", 1}, {"AGB296x", 1},
      {"CHASEAWGGEN", 1}, {"CHAWGDA", 1}, {"CHAWGDOUTS", 1}, {"CHASEAWG1x000", 2},
      {"WPAWG22000", 1}, {"CG6000", 1}, {"CS82G", 1}, {"CS82GCS4", 1}, {"M4i", 1},
      {"SDR14", 1}, {"NI60xx", 1}, {"NIDAQmxDev", 1}, {"NIDAQmxAVG", 1}, {"NIDAQmxSCAN", 1},
      {"NIDAQmxFLD", 1}, {"NIDAQmxGEN", 1}, {"PCIDIO96", 1}, {"NI51xx", 1}, {"PICO3xxx", 1},
      {"PICO6xxx", 1}, {"PBLASTER", 1}, {"PBLASTER04", 1}, {"PBDDS", 1}, {"PBDDSII", 1},
      {"PBRADIO", 1}, {"PBLASTERFREQ", 1}, {"PTS160USB", 1}, {"PTSSPINCORE", 1},
      {"ER023M", 1}, {"ER032M", 1}, {"BRUKERWINACQ", 1}, {"JEOLRE3X", 1}, {"DG535", 1},
      {"DG645", 1}, {"SRSDS335", 1}, {"SRSSG380", 1}, {"SR830", 1}, {"WAVEMASTERX", 1},
      {"WAVEMASTERIP", 1}, {"LW420", 1}, {"SR7270", 1}, {"SIGNREC4161", 1}, {"PTSGPIB", 1},
      {"PTSxxx", 1}, {"PTSmx", 1}, {"PTS160USB", 1}, {"PTSSPINCORE", 1}, {"APGPIB", 1},
      {"SWEEPEMUFLD", 1}, {"BNC575", 1}, {"RSSMB", 1}, {"RSSMP", 1}, {"RSSMR", 1},
      {"RSSMT", 1}, {"RSSMX", 1}, {"RSSMY", 1}, {"ADF41xx", 1}, {"ADF41xxDAQmx", 1},
      {"uLAMBDAUSB", 1}, {"VDIUSB", 1}, {"CRYOSMSxxx", 1}, {"CRYO4G", 1}, {"FLUKERF60xx", 1},
      {"HERLEYXS73xx", 1}, {"HERLEYXS73xxDAQmx", 1}, {"KHITE3955", 1}, {"OxfordIPS", 1},
      {"OxfordPS", 1}, {"OxfordITC503", 1}, {"QPAQUINSTAR", 1}, {"RS690", 1},
      {"TDS520A", 1}, {"TEKDG20xx", 1}, {"EIP575B", 2}, {"MILLITECHPLS", 1},
      {"FEMTODHPVA", 1}, {"HZWHSMSYNTH", 1}, {"JFWATT50P1891", 1}, {"LAKESH475", 1},
      {"LAKESH475GM", 1}, {"ANRITSUMF2414", 1}, {"SIGCORE5313A", 1},
  });
  std::vector<std::string> got;
  for (const auto &r : Table())
    got.push_back(r.TypeName);
  EXPECT_EQ(got.size(), 110u);
  EXPECT_EQ(got, expected);
}

TEST(DeviceTypeTable, VendorsInOrderOfFirstAppearanceAndKnownClasses) {
  const std::vector<std::string> vendors = {
      "Generic", "Keysight/Agilent/HP", "Chase Scientific", "WavePond", "GaGe Applied",
      "Spectrum GmbH", "SP devices", "National Instruments", "Pico Technology", "SpinCore",
      "Bruker BioSpin", "JEOL", "Standford Research Systems", "LeCroy", "Signal Recovery",
      "Programmed Test Sources Inc", "Custom design", "Berkeley Nucleonics", "Rohde&Schwarz",
      "ADF", "VDI", "Cryomagnetics", "Fluke", "Herley-CTI", "KrohnHite", "Oxford", "Quinstar",
      "Interface Technology", "Tektroniks", "Tektroniks/Sony", "EIP", "Millitech", "FEMTO",
      "Holtzworth", "JFW", "LakeShore", "Anritsu", "Signal Core"};
  const std::set<std::string> classes = {
      "Miscelaneous", "Magnetic field controller", "Fast digitizer", "Averager",
      "Frequency generator", "RF/MW counter", "AWG", "Voltage Source", "Pulse/Delay generator",
      "Clock source", "DAQ", "I/O", "Lock-In amplifier", "Bridge", "Function generator",
      "Oscilloscope", "RF filter", "Temperature controller", "Attenuator", "V-Amplifier",
      "Gaussmeter", "Mixer"};
  std::vector<std::string> firsts;
  for (const auto &r : Table()) {
    if (std::find(firsts.begin(), firsts.end(), r.Vendor) == firsts.end())
      firsts.push_back(r.Vendor);
    EXPECT_TRUE(classes.count(r.Class)) << r.Class;
    EXPECT_FALSE(r.Model.empty());
  }
  EXPECT_EQ(firsts, vendors);
}

TEST(DeviceTypeTable, RowsSpelledOutInFull) {
  const struct {
    const char *vendor, *model, *cls, *type;
  } rows[] = {
      {"Generic", "DUMMY", "Miscelaneous", "DUMMY"},
      {"Generic", "DUMMYSC", "Miscelaneous", "DUMMYSC"},
      {"Generic", "DUMMYFLDSW", "Magnetic field controller", "DUMMYFLDSW"},
      {"Generic", "LPT (x86)", "Miscelaneous", "LPT"},
      {"Keysight/Agilent/HP", "DP235", "Fast digitizer", "DP2xx"},
      {"Keysight/Agilent/HP", "DP240", "Fast digitizer", "DP2xx"},
      {"Keysight/Agilent/HP", "U1084A", "Averager", "AP2xx"},
      {"National Instruments", "NI-DAQmx scan", "Magnetic field controller", "NIDAQmxSCAN"},
      {"SpinCore", "PTS-USB (SpinCore, old)", "Frequency generator", "PTS160USB"},
      {"JEOL", "JEOL", "Bridge", "JEOLRE3X"},
      {"Programmed Test Sources Inc", "PTS-USB (SpinCore, old)", "Frequency generator",
       "PTS160USB"},
      {"Custom design", "Takasago APxxxx GPIB interface", "Magnetic field controller", "APGPIB"},
      {"Custom design", "Sweep Field Emulator", "Magnetic field controller", "SWEEPEMUFLD"},
      {"EIP", "575B", "RF/MW counter", "EIP575B"},
      {"EIP", "578B", "RF/MW counter", "EIP575B"},
      {"LakeShore", "475 Gaussmeter (read)", "Gaussmeter", "LAKESH475"},
      {"Signal Core", "SC5313A", "Mixer", "SIGCORE5313A"},
  };
  const auto table = Table();
  std::size_t from = 0; // the rows come in this order
  for (const auto &r : rows) {
    SCOPED_TRACE(r.model);
    auto it = std::find_if(table.begin() + long(from), table.end(), [&](const SDeviceDescription &d) {
      return d.Vendor == r.vendor && d.Model == r.model && d.Class == r.cls && d.TypeName == r.type;
    });
    ASSERT_NE(it, table.end());
    from = std::size_t(it - table.begin()) + 1;
  }
}

} // namespace
