#include "components/CVNetForm.h"

#include "core/DataBlock.h"

TCVNetForm::TCVNetForm(TComponent *owner) : TForm(owner) {}

bool TCVNetForm::OwnsRequest(int32_t requestId) const {
  return WindowId >= 0 && requestId >= WindowId && requestId - WindowId < 10;
}

bool TCVNetForm::ProcessDataBlock(const SDataTransferRequest &, const std::string &, std::size_t) { return false; }
void TCVNetForm::ProcessBlock(SDataBlock &) {}
void TCVNetForm::SetPlugin(SDaemon *, bool) {}
void TCVNetForm::SetSpecImage(SSpecImage *, int) {}
void TCVNetForm::SendBlock(STCPIPSerialBlock *block) { delete block; }
