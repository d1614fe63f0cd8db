// links: corvane_storage
// What comes back from the MATLAB peer: a fake peer (fuzz/fake-matlab-peer) answers every
// command with the input, so the input is a command's printed output (first byte 0), the
// workspace file a variable is read back from (first byte 1), or the answer to a variable put
// into the workspace (first byte 2). Every answer either arrives or fails with CVException.
// As in fuzz_matheader, an allocation beyond 64 MB fails instead of ending the run.
#include "core/CVException.h"
#include "fuzz/FuzzSupport.h"
#include "storage/MatlabAutomation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

const std::string &ReplyPath() {
  static const std::string path = fuzz_support::Folder() + "/reply";
  return path;
}

// Started once and kept: a peer that failed is started again by its next call.
SMatlabAutomation *Peer() {
  static std::unique_ptr<SMatlabAutomation> peer = [] {
    ::setenv("CORVANE_FAKE_REPLY", ReplyPath().c_str(), 1);
    SMatlabAutomationSettings s;
    s.program = CORVANE_SOURCE_DIR "/fuzz/fake-matlab-peer";
    s.startTimeoutMs = 20000;
    s.callTimeoutMs = 20000;
    SetMatlabAutomationSettings(s);
    return CreateMatlabAutomation();
  }();
  return peer.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 65536)
    return 0;
  SMatlabAutomation *peer = Peer();
  if (!peer)
    std::abort(); // the fake peer must start
  fuzz_support::WriteFile(ReplyPath(), data + 1, size - 1);
  try {
    switch (data[0] % 3) {
    case 0:
      (void)peer->Execute("disp(x)");
      break;
    case 1: {
      SWorkspaceValue value;
      peer->GetWorkspaceData("x", "base", value);
      std::size_t n = value.elementType == 5 ? 1 : 0;
      for (std::size_t d : value.dims)
        n *= d;
      if (value.elementType == 5 && n != value.values.size())
        __builtin_trap(); // the values must be what the dimensions say
      break;
    }
    default:
      peer->PutWorkspaceData("x", "base", std::string(reinterpret_cast<const char *>(data), size));
      break;
    }
  } catch (const CVException &) {
  }
  return 0;
}
