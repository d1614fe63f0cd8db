// The experiment view's value and table dialogs: the sweep, selection, property, transient and
// condition dialogs and the table loader, each given the frame's panel item as its tag and shown
// modally. They send their own edits.
#include "gui/editing/DialogEditCondition.h"
#include "gui/editing/DialogEditParList.h"
#include "gui/editing/DialogEditParameter.h"
#include "gui/editing/DialogEditParameterSelect.h"
#include "gui/editing/DialogEditProperty.h"
#include "gui/editing/DialogEditTransProperty.h"
#include "gui/editing/ExperimentViewFrame.h"

#include "experiment/Condition.h"
#include "experiment/Parameter.h"

void TframeExperimentView::UseStandardDialogs() {
  Dialogs.sweep = [this](SParameter &p, SPropImage &prop, int tag) {
    TEditParameterDialog dlg(this);
    dlg.SetTag(tag);
    dlg.SetParameter(&p, &prop);
    dlg.ShowModal();
  };
  Dialogs.selection = [this](SParameter &p, SPropImage &prop, int tag) {
    TEditParameterSelectDialog dlg(this);
    dlg.SetTag(tag);
    dlg.SetParameter(&p, &prop);
    dlg.ShowModal();
  };
  Dialogs.property = [this](SVariable &v, bool signalAxis, int tag) {
    if (signalAxis) {
      TEditTransPropertyDialog dlg(this);
      dlg.SetTag(tag);
      dlg.SetTransient(&v);
      dlg.ShowModal();
    } else {
      TEditPropertyDialog dlg(this);
      dlg.SetTag(tag);
      dlg.SetAxis(&v);
      dlg.ShowModal();
    }
  };
  Dialogs.condition = [this](SVariable &v, int tag) {
    auto *decision = dynamic_cast<SDecision *>(&v);
    if (!decision)
      return;
    TEditConditionDialog dlg(this);
    dlg.SetTag(tag);
    dlg.SetCondition(decision);
    dlg.ShowModal();
  };
  Dialogs.tableLoader = [this](SAxis *axis, const SSpecImage *spec, int tag) {
    TEditParListDialog dlg(this);
    dlg.SetTag(tag);
    if (axis)
      dlg.SetAxis(axis, spec);
    dlg.ShowModal();
  };
}
