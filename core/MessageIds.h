// The 43 protocol message types, in wire order, and their names.
#pragma once
#include <cstdint>

enum TCPMessageType : int32_t {
  tcpUndefined = 0,
  tcpClientValidation,
  tcpPeerThreadConfig,
  tcpLogMessage,
  tcpChatMessage,
  tcpLoadCFGCFPfile,
  tcpSaveCFGCFPfile,
  tcpInfoCFGCFPfile,
  tcpSetParsCFG,
  tcpSetParsCFP,
  tcpFTPdir_request,
  tcpFTPdir,
  tcpFTPfile_request,
  tcpFTPfile,
  tcpLoadTPLEXPfile,
  tcpSendTPLEXPfile,
  tcpInfoTPLEXPfile,
  tcpFinalTPLEXPfile,
  tcpEditTPLEXPfile,
  tcpRevertTPLEXPfile,
  tcpDataUpdateRequest,
  tcpDataUpdate,
  tcpDataTransfer,
  tcpLocalDataSave,
  tcpExpTransfer,
  tcpDaemonState,
  tcpInfoExpDaemon,
  tcpEditDemon,
  tcpInfoBatch,
  tcpEditBatch,
  tcpInfoPlugins,
  tcpPlugins,
  tcpOpMode,
  tcpInfoAcqEngine,
  tcpEditAcqEngine,
  tcpInfoServer,
  tcpEditServer,
  tcpGeneralInfo,
  tcpSequenceInfo,
  tcpSequenceErrorInfo,
  tcpClientState,
  tcpConsoleCommand,
  tcpLastMessage // 42
};
static_assert(tcpLastMessage == 42);

// Name of a message type for block descriptions: ids 0..41 by name, "Unknown" otherwise.
const char *MessageTypeName(int32_t id);
