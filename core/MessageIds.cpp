#include "core/MessageIds.h"

namespace {
const char *const kNames[] = {
    "tcpUndefined",        "tcpClientValidation",  "tcpPeerThreadConfig", "tcpLogMessage",
    "tcpChatMessage",      "tcpLoadCFGCFPfile",    "tcpSaveCFGCFPfile",   "tcpInfoCFGCFPfile",
    "tcpSetParsCFG",       "tcpSetParsCFP",        "tcpFTPdir_request",   "tcpFTPdir",
    "tcpFTPfile_request",  "tcpFTPfile",           "tcpLoadTPLEXPfile",   "tcpSendTPLEXPfile",
    "tcpInfoTPLEXPfile",   "tcpFinalTPLEXPfile",   "tcpEditTPLEXPfile",   "tcpRevertTPLEXPfile",
    "tcpDataUpdateRequest", "tcpDataUpdate",       "tcpDataTransfer",     "tcpLocalDataSave",
    "tcpExpTransfer",      "tcpDaemonState",       "tcpInfoExpDaemon",    "tcpEditDemon",
    "tcpInfoBatch",        "tcpEditBatch",         "tcpInfoPlugins",      "tcpPlugins",
    "tcpOpMode",           "tcpInfoAcqEngine",     "tcpEditAcqEngine",    "tcpInfoServer",
    "tcpEditServer",       "tcpGeneralInfo",       "tcpSequenceInfo",     "tcpSequenceErrorInfo",
    "tcpClientState",      "tcpConsoleCommand"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 42);
} // namespace

const char *MessageTypeName(int32_t id) {
  if (id < 0 || id > 41)
    return "Unknown";
  return kNames[id];
}
