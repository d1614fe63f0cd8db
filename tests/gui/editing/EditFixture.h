// Shared by the experiment-editing tests: the example experiment as a fixture, sent edit
// messages decoded by the independent item-tree decoder, applied with the experiment's own
// reader, and a line-per-field dump to see exactly what an edit changed.
#pragma once
#include "core/DataBlock.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace edittest {

inline std::string ExamplePath(const std::string &name) {
  return std::string(CORVANE_SOURCE_DIR) + "/examples/" + name;
}

// The field-sweep example as an engine would hold it (no data).
inline void LoadFieldSweep(SExperiment &e) { ASSERT_TRUE(e.Load(ExamplePath("fieldsweep.exp"), false)); }

// The frames through tests/interop/decode_edit.py, its tree as text (error text on failure).
inline std::string DecodeTree(const std::vector<const SDataBlock *> &frames) {
  TempDir dir;
  std::string bytes;
  for (const SDataBlock *f : frames)
    bytes += std::string(f->Header, DATABLOCK_HEADER_SIZE) + f->Payload;
  TempDir::Write(dir.File("frames.bin"), bytes);
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                          "/tests/interop/decode_edit.py " + dir.File("frames.bin") + " > " +
                          dir.File("tree.txt") + " 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string out = TempDir::Read(dir.File("tree.txt"));
  if (rc != 0)
    return "decoder failed: " + out;
  return out;
}
inline std::string DecodeTree(const SDataBlock &frame) { return DecodeTree({&frame}); }

// Applies the message as the engine does: the payload read by SExperiment::Read.
inline int32_t Apply(SExperiment &e, const SDataBlock &message) {
  SSerialBlock b;
  b.Data = message.Payload;
  return e.Read(b);
}

// One line per axis and per variable field of both axis lists and per scope setting.
inline std::set<std::string> Dump(SExperiment &e) {
  std::set<std::string> lines;
  auto list = [&](const char *panel, SAxisVector &axes) {
    for (int i = 0; i < axes.GetCount(); ++i) {
      SAxis *a = axes[static_cast<std::size_t>(i)];
      std::ostringstream head;
      head << panel << " axis#" << i << " " << a->GetType();
      lines.insert(head.str() + " size " + std::to_string(a->size));
      lines.insert(head.str() + " flags " + std::to_string(a->flags));
      lines.insert(head.str() + " scans " + std::to_string(a->repetitions));
      for (int j = 0; j < a->GetVariableCount(); ++j) {
        SVariable *v = a->GetVariable(j);
        const std::string var = head.str() + " var#" + std::to_string(j);
        lines.insert(var + " name " + v->name);
        lines.insert(var + " kind " + std::to_string(v->kind));
        lines.insert(var + " target " + v->target);
        lines.insert(var + " text " + v->valueText);
        lines.insert(var + " before " + std::to_string(v->beforeFaster));
      }
    }
  };
  list("sweep", e.sweepAxes);
  list("setup", e.setupAxes);
  for (int k = 0; k < SScopeIntegration::kItems; ++k)
    lines.insert("scope " + std::to_string(k) + " " + std::to_string(e.scopeIntegration.value[k]));
  return lines;
}

// Lines of `after` that `before` lacks (what an edit changed or added).
inline std::vector<std::string> Changed(const std::set<std::string> &before,
                                        const std::set<std::string> &after) {
  std::vector<std::string> out;
  for (const auto &l : after)
    if (!before.count(l))
      out.push_back(l);
  return out;
}

} // namespace edittest
