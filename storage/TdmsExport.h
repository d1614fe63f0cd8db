// The TDMS export of an experiment: up to four segments written one after another into a
// seekable output.
//
//   general (ToC 6)   "/" (origin, version, demon, name, dconfig, pconfig, normalized, tformat,
//                     stream_axis), "/'axis'", "/'aquisition'", "/'params'", "/'decision'",
//                     "/'streams'", one "/'streams'/'<name>'" per stream (unit, triggers, scans,
//                     dims, dim1-dim4), "/'PPL'", "/'presetup'", "/'postsetup'", "/'eachpoint'",
//                     "/'scope'", "/'warmup'"
//   streams (ToC 10)  per stream its raw-data index and "dwelltime", then the values
//   devices (ToC 6)   "/'devices'", one "/'devices'/'<device>'" per run of one device's settings
//   info (ToC 6)      "/" (starttime, finishtime, totaltime), "/'sample_info'", "/'exp_info'"
#pragma once
#include <iosfwd>

class SExperiment;
class SSaveFormat;

// The whole export; the streams segment only when skipStreams is false and the data are not
// being acquired. False when the output failed.
bool TdmsExportExperiment(SExperiment &e, std::ostream &out, const SSaveFormat &format,
                          bool skipStreams, bool sizeLimit);
bool TdmsWriteGeneral(SExperiment &e, std::ostream &out, const SSaveFormat &format);
// A stream without values to write (no data, or over the size limit with sizeLimit) is
// announced without raw data, its "dwelltime" kept, and a warning logged.
bool TdmsWriteStreams(SExperiment &e, std::ostream &out, const SSaveFormat &format, bool sizeLimit);
bool TdmsWriteDevices(SExperiment &e, std::ostream &out);
// A start or finish time that does not convert to local time is written as time stamp 0.
bool TdmsWriteInfo(SExperiment &e, std::ostream &out);
