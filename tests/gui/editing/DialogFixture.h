// Shared by the variable-dialog tests: the example experiment, a property image for a field in
// tesla, the messages the dialogs send (caught at the editing windows' sink), the error lines
// they log, and real Qt clicks and typing.
#pragma once
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"

#include "components/SpinEdit.h"
#include "core/MailBox.h"
#include "model/PropImage.h"
#include "platform/vcl/RadioGroup.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/editing/EditFixture.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace edittest {

// The engine log while it lives.
class LogLines : public SMailBox {
public:
  std::vector<SMessage> lines;
  LogLines() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~LogLines() override { SetMailBox(nullptr); }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto &m : lines)
      if (m.Level <= 2)
        out.push_back(m.Sender + "|" + m.Text);
    return out;
  }

protected:
  void Deliver(const SMessage &m) override { lines.push_back(m); }
};

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    expedit::SetSink([this](std::unique_ptr<SDataBlock> m) { sent.push_back(std::move(m)); });
    LoadFieldSweep(exp);
    field.Name = "Field";
    field.Unit = "T";
    field.Minimum = field.LimitMinimum = 0;
    field.Maximum = field.LimitMaximum = 2;
    field.Increment = field.Step = 1e-4;
    field.SignificantDigit = -7;
  }
  void TearDown() override { expedit::SetSink(nullptr); }

  // Applies an edit of the fixture's own (as the engine would, before a dialog opens).
  void Prepare(const std::unique_ptr<STCPIPSerialBlock> &m) { Apply(exp, *m); }
  SVariable *B() { return exp.sweepAxes.FindVariable("B"); }

  // The value texts (item 58) and order flags (57) sent so far, decoded independently.
  std::string SentTrees() {
    std::vector<const SDataBlock *> frames;
    for (const auto &m : sent)
      frames.push_back(m.get());
    return frames.empty() ? std::string() : DecodeTree(frames);
  }
  // The value texts the sent messages carry, read back by the experiment's reader.
  std::vector<std::string> SentTexts(const std::string &name = "B") {
    std::vector<std::string> texts;
    for (const auto &m : sent) {
      SExperiment e;
      LoadFieldSweep(e);
      Apply(e, *m);
      SVariable *v = e.sweepAxes.FindVariable(name);
      if (!v)
        v = e.setupAxes.FindVariable(name);
      texts.push_back(v ? v->valueText : "?");
    }
    return texts;
  }

  static void Click(QWidget *w, Qt::KeyboardModifiers mods = {}, int x = -1, int y = -1) {
    if (x < 0)
      x = w->width() / 2;
    if (y < 0)
      y = w->height() / 2;
    Press(w, x, y, Qt::LeftButton, mods);
    Release(w, x, y);
    QApplication::processEvents();
  }
  static void ClickRadio(TRadioButton *b) { Click(b->Button(), {}, 6); }
  static void ClickItem(TRadioGroup *g, int i) { Click(g->ItemButton(i), {}, 6); }
  // Types the text into the spin edit and presses Enter.
  static void TypeInto(SSpinEdit *e, const QString &text) { shelltest::TypeInto(e, text); }

  SExperiment exp;
  SPropImage field;
  std::vector<std::unique_ptr<SDataBlock>> sent;
  LogLines log;
};

} // namespace edittest
