// Saving an experiment: one file per format code under a base name, or one format into a
// caller's stream.
//
//   code  file            extension          SaveAll2File
//   1     header          "exp" / "tpl"      yes (with the information sections)
//   2     binary data     "d01"              yes, not for a template
//   4     streamed data   "d02"              no (streaming during a scan)
//   8     TDMS            "tdms"             no
//   16    ASCII table     "dat"              yes, not for a template
//   32    MAT v5          "mat"              yes
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "platform/win/Windows.h"
#include "storage/BinaryData.h"
#include "storage/ExperimentHeader.h"
#include "storage/MatExport.h"
#include "storage/SafeFile.h"
#include "storage/SaveFormat.h"
#include "storage/TdmsExport.h"

#include <fstream>
#include <functional>
#include <ostream>

namespace {

void CannotWrite(const std::string &path) {
  GetMailBox()->Post("SExperiment", mlError, "SaveAll2File:Can not open file for writing. %s",
                     path.c_str());
}

// Writes one file through a temporary name; false (logged) when it could not be written.
bool WriteFile(const std::string &path, const std::function<bool(std::ostream &)> &write) {
  SSafeFile file(path);
  if (!file.IsOpen() || !write(file.Stream()) || !file.Commit()) {
    CannotWrite(path);
    return false;
  }
  return true;
}

bool WriteMatFile(SExperiment &e, const std::string &path, const SSaveFormat &format) {
  SSafeFile file(path, false);
  if (!file.IsOpen() || !MatExportExperiment(e, file.TempPath(), format) || !file.Commit()) {
    CannotWrite(path);
    return false;
  }
  return true;
}

} // namespace

bool SExperiment::SaveAll2File(const std::string &baseName, const SSaveFormat &format,
                               bool asTemplate) {
  SExperimentLock guard(*this);
  const uint32_t mask = format.flags & sfFormatMask;
  bool ok = true, holdsData = false;
  if (mask & sfHeader) {
    const std::string path =
        ChangeExtension(baseName, asTemplate ? format.templateExtension : format.headerExtension);
    if (!WriteFile(path, [&](std::ostream &out) {
          return WriteExperimentHeader(*this, out, format) && WriteExperimentInfo(*this, out);
        }))
      return false;
  }
  if ((mask & sfBinary) && !asTemplate) {
    const bool written = WriteFile(ChangeExtension(baseName, "d01"), [&](std::ostream &out) {
      return WriteBinaryData(*this, out, format, false);
    });
    ok = written && ok;
    holdsData = holdsData || written;
  }
  if ((mask & sfAscii) && !asTemplate) {
    const bool written = WriteFile(ChangeExtension(baseName, format.asciiExtension),
                                   [&](std::ostream &out) { return WriteAscii(out, format); });
    ok = written && ok;
    holdsData = holdsData || written;
  }
  if (mask & sfMat) {
    const bool written = WriteMatFile(*this, ChangeExtension(baseName, "mat"), format);
    ok = written && ok;
    holdsData = holdsData || written;
  }
  if (ok && holdsData)
    SetDataState(0);
  return ok;
}

bool SExperiment::SaveFormatToStream(int32_t formatCode, std::ostream &out,
                                     const SSaveFormat &format, bool sizeLimit, int32_t) {
  SExperimentLock guard(*this);
  switch (formatCode) {
  case 1:
    return WriteExperimentHeader(*this, out, format) && WriteExperimentInfo(*this, out);
  case 2:
    return WriteBinaryData(*this, out, format, sizeLimit);
  case 8:
    return TdmsExportExperiment(*this, out, format, false, sizeLimit);
  case 16:
    return WriteAscii(out, format);
  case 32: {
    // The MAT library writes files by name: a private, unique one, copied into the stream.
    SSafeFile file(JoinPath(GetPrivateTempFolder(), "export.mat"), false);
    if (!file.IsOpen() || !MatExportExperiment(*this, file.TempPath(), format))
      return false;
    std::ifstream in(file.TempPath(), std::ios::binary);
    if (!in)
      return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
  }
  default:
    return false;
  }
}
