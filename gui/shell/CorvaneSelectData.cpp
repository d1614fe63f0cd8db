// The "Select Data" window of a view port: the editor experiment and every buffered data set
// in a data list whose choice columns are the view port's traces; OK puts each chosen one on
// its trace.
#include "gui/shell/CorvaneForm.h"

#include "experiment/Experiment.h"
#include "gui/shell/DataListBox.h"
#include "gui/views/frameview.h"
#include "platform/vcl/StdCtrls.h"

#include <QWidget>

// Finds the view port whose data list button was clicked and shows a modal list of the experiments
// just below that button, each row pre-marked with the trace it already feeds. On OK the view's
// sources are cleared and rebuilt from the marks; Cancel leaves them as they were. A control that
// belongs to no view port opens no window and only refreshes the view modes, which also happens
// after the window closes.
void TFormCorvane::SelectViewData(TObject *control) {
  TFrameView *view = nullptr;
  std::size_t index = 0;
  for (std::size_t i = 0; i < ViewPorts.size() && !view; ++i)
    if (auto *f = dynamic_cast<TFrameView *>(ViewPorts[i].get()); f && f->ButtonDataList == control)
      view = f, index = i;
  if (!view) {
    UpdateViewModes();
    return;
  }
  TForm dialog(this);
  dialog.SetName("FormSelectData");
  dialog.SetCaption("Select Data");
  dialog.Widget()->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  const QWidget *button = view->ButtonDataList->Widget();
  const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
  dialog.SetBounds(at.x(), at.y(), 280, 260);
  auto *list = new TDataListBox(&dialog);
  list->SetName("DataListSelect");
  list->SetParent(&dialog);
  list->SetAlign(alClient);
  list->Grid->SetColor(clInfoBk);
  // The first view port offers two traces, the others four; the same limit bounds the marks
  // accepted on OK.
  const int choices = index == 0 ? 2 : 4;
  list->SetColorCount(choices);
  for (int k = 1; k <= choices; ++k)
    list->SetColor(k, view->Options().TraceStyles[k - 1].color);
  // Slot 0 is the editor experiment, shown as "--[name]--"; empty slots get no row.
  for (std::size_t i = 0; i < Experiments.size(); ++i) {
    SExperiment *e = Experiments[i].get();
    if (!e)
      continue;
    SDataListItem row;
    row.Name = i == 0 ? "--[" + std::string(e->GetName()) + "]--" : e->name;
    row.FileName = e->headerFileName;
    row.Data = e;
    // Marks count from 1 while traces count from 0: trace 0 becomes mark 1, and OK subtracts the 1
    // again.
    row.Mark = view->FindTrace(&e->GetStreams()) + 1;
    list->AddItem(row);
  }
  auto *bottom = new TPanel(&dialog);
  bottom->SetParent(&dialog);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(28);
  auto *buttons = new TPanel(&dialog);
  buttons->SetParent(bottom);
  buttons->SetAlign(alRight);
  buttons->SetWidth(156);
  buttons->SetBevelOuter(bvNone);
  auto *ok = new TButton(&dialog);
  ok->SetName("ButtonOk");
  ok->SetParent(buttons);
  ok->SetCaption("OK");
  ok->SetBounds(10, 2, 70, 23);
  ok->SetModalResult(mrOk);
  auto *cancel = new TButton(&dialog);
  cancel->SetName("ButtonCancel");
  cancel->SetParent(buttons);
  cancel->SetCaption("Cancel");
  cancel->SetBounds(85, 2, 70, 23);
  cancel->SetModalResult(mrCancel);
  if (dialog.ShowModal() == mrOk) {
    // Clearing comes first, so a trace whose mark was removed doesn't keep its old source.
    view->ClearData();
    for (int i = 0; i < list->Count(); ++i) {
      const SDataListItem *row = list->Item(i);
      if (row->Mark > 0 && row->Mark <= choices)
        view->SetTraceSource(static_cast<SExperiment *>(row->Data), row->Mark - 1,
                             IsEditorExperiment(static_cast<SExperiment *>(row->Data)));
    }
    view->SelectLongestDimension();
    view->UpdateView();
  }
  UpdateViewModes();
}
