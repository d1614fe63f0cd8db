// "Select Data" of the main window's view ports, on the in-process engine: the editor experiment
// and a buffered data set offered with two choice columns for view port 1 and four for view
// port 2, opened by a real click on the view port's data button, and OK putting each choice on
// its trace; Cancel changes nothing.
#include "tests/gui/shell/SaveFixture.h"

#include "gui/shell/DataListBox.h"
#include "gui/views/frameview.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>

namespace {

template <class T> T *ChildOf(TComponent &owner, const std::string &name = "") {
  for (int i = 0; i < owner.ComponentCount(); ++i)
    if (auto *c = dynamic_cast<T *>(owner.Components(i)); c && (name.empty() || c->Name() == name))
      return c;
  return nullptr;
}

TEST(SelectData, ChoiceColumnsByViewPortAndOkPutsEachChoiceOnItsTrace) {
  SMainWindowHarness h;
  ASSERT_TRUE(savetest::LoadFieldSweep(h));
  TFormCorvane &w = *h.Window;
  w.AddFileToBuffer(savetest::SavedExample(h.Folder / "saved"), "Kept");
  w.Show();
  QApplication::processEvents();
  SExperiment *editor = w.Experiments[0].get(), *kept = w.Experiments[1].get();

  std::vector<std::string> rows;
  int columns = -1;
  std::vector<int> marks; // the choices the user makes, by row
  TModalResult answer = mrOk;
  h.ModalAnswer = [&](TForm &f) {
    TDataListBox *list = ChildOf<TDataListBox>(f);
    if (f.Caption() != "Select Data" || !list)
      return mrCancel;
    columns = int(list->Colors.size()) - 1;
    rows.clear();
    for (int i = 0; i < list->Count(); ++i) {
      rows.push_back(list->Item(i)->Name + " " + std::to_string(list->Item(i)->Mark));
      if (std::size_t(i) < marks.size())
        list->Item(i)->Mark = marks[std::size_t(i)];
    }
    if (answer != mrOk)
      return answer;
    f.Show();
    QApplication::processEvents();
    shelltest::Click(ChildOf<TButton>(f, "ButtonOk"));
    return f.ModalResult();
  };
  auto *first = dynamic_cast<TFrameView *>(w.ViewPorts[0].get());
  ASSERT_TRUE(first);
  // The buffered set on trace 1, the editor experiment on trace 2.
  marks = {2, 1};
  shelltest::Click(first->ButtonDataList);
  EXPECT_EQ(columns, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, rows[0].rfind(' ')), "--[Field sweep]--");
  EXPECT_EQ(rows[1].substr(0, rows[1].rfind(' ')), "Kept");
  EXPECT_EQ(first->FindTrace(&kept->GetStreams()), 0);
  EXPECT_EQ(first->FindTrace(&editor->GetStreams()), 1);

  // Opened again: each row starts on the trace that shows it; Cancel changes nothing.
  answer = mrCancel;
  marks = {0, 0};
  shelltest::Click(first->ButtonDataList);
  EXPECT_EQ(rows, (std::vector<std::string>{"--[Field sweep]-- 2", "Kept 1"}));
  EXPECT_EQ(first->FindTrace(&kept->GetStreams()), 0);

  // The second view port offers four.
  w.WindowAddSecondView->Execute();
  ASSERT_EQ(w.ViewPorts.size(), 2u);
  auto *second = dynamic_cast<TFrameView *>(w.ViewPorts[1].get());
  ASSERT_TRUE(second);
  QApplication::processEvents();
  answer = mrOk;
  marks = {4, 0};
  shelltest::Click(second->ButtonDataList);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(second->FindTrace(&editor->GetStreams()), 3);
  EXPECT_EQ(second->FindTrace(&kept->GetStreams()), -1);
  h.ModalAnswer = {};
}

} // namespace
