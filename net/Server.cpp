#include "net/Server.h"

#include "core/CVException.h"
#include "core/DataBlock.h"
#include "experiment/Experiment.h"
#include "ppl/Compiler.h"
#include "storage/Matlab.h"

#include <exception>

SServer::SServer(void *, const std::string &tempFolder, int32_t guiId) {
  TempFolder = tempFolder;
  SetName("Server");
  SetMailBox(this);
  LocalGuiId = guiId;
  LocalContext = std::make_unique<SServerContext>();
  Compiler = std::make_unique<SCompiler>();
  Experiment = std::make_unique<SExperiment>();
  Experiment->SetStoragePath(tempFolder);
  Experiment->SetLive(true);
  ServiceInterval = 500;
  Matlab = std::make_unique<SMatlab>();
  SetMatlabService(Matlab.get());
}

SServer::~SServer() {
  if (GetMatlabService() == Matlab.get())
    SetMatlabService(nullptr);
  Matlab.reset();
  Experiment.reset();
  Compiler.reset();
  LocalContext.reset();
  if (GetMailBox() == this)
    SetMailBox(nullptr);
}

consoleparserspc::SRValue SServer::SpectrometerCommand(std::string, consoleparserspc::CNFunctionArguments &,
                                                      std::ostream &) {
  return consoleparserspc::SRValue(consoleparserspc::vtError);
}

consoleparserspc::SRValue SServer::PulseConfigCommand(std::string, consoleparserspc::CNFunctionArguments &,
                                                     std::ostream &) {
  return consoleparserspc::SRValue(consoleparserspc::vtError);
}

consoleparserspc::SRValue SServer::DaemonCommand(std::string, consoleparserspc::CNFunctionArguments &,
                                                std::ostream &) {
  return consoleparserspc::SRValue(consoleparserspc::vtError);
}

void SServer::PostConsoleMessage(const char *sender, int32_t level, const std::string &text) {
  Post(sender, level, "%s", text.c_str());
}

void SServer::SetServiceInterval(int32_t ms) { ServiceInterval = ms; }

const std::string &SServer::FolderOfKind(int32_t kind) const {
  static const std::string none;
  switch (kind & 0xFF) {
  case 0:
  case 1:
    return ConfigFolder;
  case 2:
    return TemplateFolder;
  case 3:
    return DataFolder;
  case 4:
  case 5:
    return PatternFolder;
  default:
    return none;
  }
}

std::string SServer::MakePath(int32_t kind, const std::string &name) const {
  const std::string &folder = FolderOfKind(kind);
  if (folder.empty())
    return name;
  if (name.empty())
    return folder;
  if (name[0] == '\\' || name[0] == '/')
    return folder + name;
  return folder + "/" + name;
}

void SServer::Post(SDataBlock *block, int32_t mask) {
  if (!block)
    return;
  block->SubscriptionMask = mask;
  if (!Peer && !block->TargetInterface) {
    // No in-process client and no TCP server: nothing would ever take it from the queue.
    droppedPosts_.fetch_add(1);
    delete block;
    return;
  }
  block->SenderInterface = this;
  Dispatch(block);
}

void SServer::PostTo(SDataBlock *block, int32_t mask, SCommunicationInterface *requester) {
  if (!block)
    return;
  block->TargetInterface = requester;
  Post(block, mask);
}

void SServer::Deliver(const SMessage &message) {
  auto *block = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(message, *block);
  block->Finalize();
  Post(block, 1);
  if (IsLogToFile())
    WriteToLogFile(message);
}

void SServer::ProcessLocalBlock(SDataBlock *block) {
  std::unique_ptr<SDataBlock> owned(block);
  if (!owned)
    return;
  try {
    ProcessBlock(*owned, nullptr);
  } catch (const std::exception &x) {
    Post("Server", mlError, "Error '%s' during command execution.", x.what());
  } catch (...) {
    Post("Server", mlError, "Error during command execution.");
  }
}

void SServer::AddressReply(STCPIPSerialBlock &reply, const SServerContext *context) {
  reply.SetTarget(context ? context->ClientId : -1);
}

void SServer::UnknownCommand(const SDataBlock &block) {
  Post("STCPIPServerThread", mlNotice, "Unknown command. Code %0x. Length %d.",
       unsigned(block.MessageType), int(block.Payload.size()));
}

void SServer::ProcessBlock(SDataBlock &block, SServerContext *context) {
  (void)context;
  switch (block.MessageType) {
  case tcpUndefined:
    return;
  case tcpChatMessage: {
    STCPIPSerialBlock request(block);
    HandleChat(request);
    return;
  }
  case tcpEditServer: {
    STCPIPSerialBlock request(block);
    ApplyServerSettings(request);
    return;
  }
  case tcpGeneralInfo: {
    STCPIPSerialBlock request(block);
    HandleGeneralInfo(request);
    return;
  }
  default:
    UnknownCommand(block);
    return;
  }
}

void SServer::HandleChat(STCPIPSerialBlock &request) {
  std::string nick, text;
  FindTwoStringItems(request, 0, nick, 1, text);
  PostAll(new STCPIPSerialBlock(tcpChatMessage, 0, nick, 1, text));
}

void SServer::ApplyServerSettings(STCPIPSerialBlock &request) {
  // The items are read, but no engine setting is taken from a client.
  std::vector<SSerialBlock> items;
  request.Unpack(items);
}

void SServer::HandleGeneralInfo(STCPIPSerialBlock &request) {
  int32_t kind = -1;
  SSerialBlock nested;
  FindIntAndBlockItems(request, 0, kind, 1, nested);
  std::string text;
  if (kind == 0)
    text = "irServer";
  else if (kind == 1)
    text = "irDemon";
  if (text.empty())
    return;
  PostAll(new STCPIPSerialBlock(tcpGeneralInfo, 0, kind, 1, text));
}
