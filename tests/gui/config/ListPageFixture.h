// The configuration window's list pages on the small image of ConfigFixture.h, with a sample
// template of two fields, two plug-ins, the modes "CW" and "Pulse", two aliases, one
// monitoring channel and the schemes "Echo" (a box-car window) and "Quad". Input goes in as
// real clicks and keys; what the window sends is read by the item-tree decoder, and `Echo`
// applies it to the image and refreshes the window, as the engine's broadcast would.
#pragma once
#include "platform/vcl/CheckBox.h"
#include "tests/gui/config/ConfigFixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace cfgtest {

inline void FillLists(SSpecImage &s) {
  SInfoFieldOption who("operator");
  who.kind = ifText | ifRequired;
  who.maximum = 32;
  SInfoFieldOption tube("tube");
  tube.kind = ifChoice;
  tube.choices = {"quartz", "glass"};
  s.SampleInfoOptions.push_back(who);
  s.SampleInfoOptions.push_back(tube);
  s.Plugins.emplace_back("sweep_plugin1", "sweep_plugin", "Sweep");
  s.Plugins.emplace_back("varonull_plugin2", "varonull_plugin", "Null");
  s.OperationalModes.emplace_back("CW", "Continuous", true, true);
  s.OperationalModes.back().StartScript = ".spec.Bridge.Power = 20;\r\n.spec.Bridge.Mode = 1;";
  s.OperationalModes.emplace_back("Pulse", "Pulsed", false, false);
  s.Aliases["B0"] = SConfigKey("B0", "Freq@Bridge", "Centre");
  s.Aliases["P"] = SConfigKey("P", "Power@Bridge", "");
  SMonitoringSettings temp;
  temp.Name = "Temp";
  temp.Device = "Signal@Bridge";
  s.Monitoring["Temp"] = temp;
  SAcquisitionScheme echo;
  echo.Name = "Echo";
  echo.SetType(1);
  echo.SetInputSize(2000);
  echo.SetInputText(0, "Sig, Trace@Bridge");
  echo.SetOutputsText("Echo");
  echo.FindParameter("start-point")->Value = 900;
  echo.FindParameter("end-point")->Value = 1100;
  SAcquisitionScheme quad;
  quad.Name = "Quad";
  quad.SetType(3);
  quad.SetInputText(0, "I, Trace@Bridge");
  quad.SetInputText(1, "Q, Trace@Bridge");
  quad.SetOutputsText("Re,Im");
  s.AcquisitionSchemes.Schemes = {echo, quad};
}

// A line of a list clicked as the user does.
inline void ClickLine(TListBox *list, int line) {
  QListWidget *w = list->ListWidget();
  w->scrollToItem(w->item(line));
  const QRect r = w->visualItemRect(w->item(line));
  shelltest::ClickAt(w->viewport(), r.left() + 10, r.center().y());
  QApplication::processEvents();
}
// The text typed into the edit as the user does: focus, select all, type.
inline void TypeText(TEdit *edit, const std::string &text) {
  QLineEdit *line = edit->LineEdit();
  line->setFocus();
  line->selectAll();
  Key(line, Qt::Key_Delete);
  Type(line, QString::fromStdString(text));
  QApplication::processEvents();
}
inline void TypeText(TMemo *memo, const std::string &text) {
  QPlainTextEdit *e = memo->TextEdit();
  e->setFocus();
  e->selectAll();
  Key(e, Qt::Key_Delete);
  for (QChar c : QString::fromStdString(text))
    if (c == '\n')
      Key(e, Qt::Key_Return);
    else
      Type(e, QString(c));
  QApplication::processEvents();
}

class ListPageWindow : public ConfigWindow {
protected:
  void SetUp() override {
    FillLists(spec);
    ConfigWindow::SetUp();
  }
  // A fixed node under "Miscelaneous parameters", clicked as the user does.
  void Open(int kind, intptr_t data = 0) {
    TTreeNode *misc = window->FindChildNode(Root(), TSpectrometerConfiguration::nkMiscellaneous, 0);
    ASSERT_NE(misc, nullptr);
    TTreeNode *node = window->FindChildNode(misc, kind, data);
    ASSERT_NE(node, nullptr);
    shelltest::ClickNode(window->DeviceTreeView, node);
    QApplication::processEvents();
    ASSERT_EQ(window->DeviceTreeView->Selected(), node);
    client.sent.clear();
  }
  static std::vector<std::string> Lines(const TListBox *list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->Items().Count(); ++i)
      out.push_back(list->Items()[i]);
    return out;
  }
  static void Press(TControl *button) {
    shelltest::Click(button);
    QApplication::processEvents();
  }
  // What was sent, applied to the image and shown again, as the engine's broadcast would be.
  void Echo() {
    ApplySent(spec);
    Refresh();
  }
  // What was sent (and not yet taken by Sent), applied to another image as the engine does.
  void ApplySent(SSpecImage &engine) {
    for (const auto &b : client.sent) {
      STCPIPSerialBlock received(*b);
      engine.ApplyParameters(received);
    }
  }
  // The decoded message with one list item under tcpSetParsCFG.
  static std::string Message(const std::string &items) { return "frame 8 err 0 handle 0 tag 0\n" + items; }
};

} // namespace cfgtest
