// The parameter selection dialog: a swept parameter of a list property takes one entry of the
// list at each point; its value text is the list of entry indexes. Each pick goes to the engine
// at once; OK and Cancel only close.
#pragma once
#include "gui/editing/ValueStripDialog.h"

#include "platform/vcl/ExtCtrls.h"

#include <cstdint>
#include <string>
#include <vector>

class SPropImage;
class SVariable;

class TEditParameterSelectDialog : public TValueStripDialog {
public:
  explicit TEditParameterSelectDialog(TComponent *owner);

  // Fills the dialog (nothing unless the property is a list with entries); sends nothing.
  void SetParameter(SVariable *variable, const SPropImage *prop);
  void ParseIndexes(const std::string &text);
  void SendIndexes();
  void EditArrayChange(TObject *sender);
  void Panel2Resize(TObject *sender);

  const std::vector<uint32_t> &Indexes() const { return indexes_; }

  TComboBox *EditArray = nullptr;
  TPanel *Panel2 = nullptr;

protected:
  int StripCount() const override { return static_cast<int>(indexes_.size()); }
  std::string StripText(int index) const override;
  void ShowCurrent() override;

private:
  std::vector<uint32_t> indexes_;
  std::vector<std::string> texts_;
};
