// The new-variable dialog ("Edit variable"): the operator picks what a variable drives or reads
// (a device property, an output channel, an alias or a pulse-shape parameter) from a tree that
// the read/write/channel/shape filter narrows, names the variable and chooses read, write or
// decision. It sends nothing; its callers act on the result after OK.
#pragma once
#include "components/SpinEdit.h"
#include "gui/editing/NewVariableItems.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

#include <cstdint>
#include <string>
#include <vector>

class SPulseConfig;
class SSpecImage;

class TNewVariable : public TForm {
public:
  using SVarItem = ::SVarItem;

  explicit TNewVariable(TComponent *owner);

  void SetVariableName(bool editable, const std::string &name);
  // Shows the dialog modally and takes the results from the edits, whatever the result.
  TModalResult Execute();
  const std::string &GetVariableName() const { return VariableName; }
  void FillItems(const SSpecImage *spec, SPulseConfig *pulse);
  void SelectItem(const std::string &device, const std::string &property);
  void ShowFilterClick(TObject *sender);
  void DeviceTreeViewChange(TObject *sender, TTreeNode *node);
  void ShapeNumberModified(TObject *sender);
  // The entry a tree node shows, or null.
  const SVarItem *ItemOf(const TTreeNode *node) const;

  // The dialog's data, read by callers after OK.
  std::vector<SVarItem> Items;
  std::string VariableName;
  bool NameEditable = true;
  std::string PropertyName;
  int32_t Kind = 0; // 0 read, 1 write, 2 decision
  uint32_t FilterMask = 15;

  TGroupBox *GroupBoxProperty = nullptr, *GroupBox1 = nullptr, *GroupBox2 = nullptr;
  TEdit *EditVariable = nullptr, *EditProperty = nullptr;
  TLabel *LabelProperty = nullptr, *lShape = nullptr, *LabelType = nullptr;
  SSpinEdit *EditShapeNumber = nullptr;
  TRadioButton *RadioButtonRead = nullptr, *RadioButtonARead = nullptr, *RadioButtonGet = nullptr,
               *RadioButtonWrite = nullptr, *RadioButtonDecision = nullptr;
  TCheckBox *cbShowExtended = nullptr, *cbShowRead = nullptr, *cbShowWrite = nullptr,
            *cbShowChannel = nullptr, *cbShowShape = nullptr;
  TTreeView *DeviceTreeView = nullptr;
  TImageList *ImagesDevice = nullptr;
  TMemo *Memo1 = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;

protected:
  void DoClose(TCloseAction &action) override;

private:
  void FormClose();
  int32_t KindOfButtons() const;
  // Read and Decision for readable entries, Write for writable ones; Write checked when
  // writable, else Read.
  void OfferAccess(bool readable, bool writable);
  void OfferWriteOnly();
  void TakeName(const std::string &name);
  bool filling_ = false;
};
