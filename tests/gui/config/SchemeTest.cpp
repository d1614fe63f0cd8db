// The acquisition-scheme page: the type's inputs, "Add" only with a type, a known ID replaced
// in place (keeping the box-car window the page does not show), the input and output texts,
// and the removals.
#include "tests/gui/config/ListPageFixture.h"

using cfgtest::Choose;
using cfgtest::FillLists;
using cfgtest::ClickLine;
using cfgtest::ListPageWindow;
using cfgtest::TypeText;
using Cfg = TSpectrometerConfiguration;

namespace {

class Scheme : public ListPageWindow {
protected:
  // The image is a parameter so that the window's list and the engine's can be checked alike.
  std::vector<std::string> Names(const SSpecImage &s) const {
    std::vector<std::string> out;
    for (const SAcquisitionScheme &a : s.AcquisitionSchemes.Schemes)
      out.push_back(a.Name);
    return out;
  }
  std::vector<bool> Inputs() const {
    std::vector<bool> out;
    for (TEdit *e : window->eAcqSchChannel)
      out.push_back(e->Enabled());
    return out;
  }
  // The scheme built from the fields, as the engine takes it.
  void AddAs(const std::string &id, int type, const std::string &in1, const std::string &out) {
    TypeText(window->eAcqSchID, id);
    // The type is chosen before the input is typed and "Add" is pressed, because the choice is
    // what enables both.
    Choose(window->cbAcqSchemeType, type);
    TypeText(window->eAcqSchChannel[0], in1);
    TypeText(window->eAcqSchemeOut, out);
    Press(window->sbAcqSchAdd);
  }
};

} // namespace

TEST_F(Scheme, TheTypeEnablesItsInputsAndAddWaitsForIt) {
  Open(Cfg::nkSchemes);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgAcqScheme);
  EXPECT_EQ(Lines(window->lbAcqScheme), (std::vector<std::string>{"Echo", "Quad"}));
  // No type chosen: "Add" stays off and builds nothing.
  EXPECT_EQ(window->cbAcqSchemeType->ItemIndex(), -1);
  EXPECT_FALSE(window->sbAcqSchAdd->Enabled());
  TypeText(window->eAcqSchID, "Lost");
  Press(window->sbAcqSchAdd);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(spec.AcquisitionSchemes.size(), 2u);

  struct Case {
    int type;
    std::vector<bool> inputs;
    const char *help;
  };
  // Types 0 to 2 use one input and types 3 to 7 use two, so the third and fourth edits stay off in
  // all eight cases.
  const std::vector<bool> one{true, false, false, false}, two{true, true, false, false};
  for (const Case &c : {Case{0, one, "1 channel as it is"}, Case{1, one, "box-car integration"},
                        Case{2, one, "box-car integration"}, Case{3, two, "2 channels as it is"},
                        Case{4, two, "box-car integration"}, Case{5, two, "box-car integration"},
                        Case{6, two, "Magnitude and phase of FT"}, Case{7, two, "Complex FT"}}) {
    Choose(window->cbAcqSchemeType, c.type);
    EXPECT_EQ(Inputs(), c.inputs) << c.type;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(window->eAcqSchChannel[k]->Color(), c.inputs[std::size_t(k)] ? clWindow : clSilver);
    ASSERT_EQ(window->memAcqScheme->Lines().Count(), 3);
    EXPECT_EQ(window->memAcqScheme->Lines()[0], c.help);
    EXPECT_EQ(window->memAcqScheme->Lines()[1], "In1-4: <channel_name>, <channel>");
    EXPECT_TRUE(window->sbAcqSchAdd->Enabled());
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(Scheme, AKnownIdReplacesInPlaceAndANewOneIsAppended) {
  Open(Cfg::nkSchemes);
  ClickLine(window->lbAcqScheme, 0);
  EXPECT_EQ(window->eAcqSchID->Text(), "Echo");
  EXPECT_EQ(window->cbAcqSchemeType->ItemIndex(), 1);
  EXPECT_EQ(window->eAcqSchChannel[0]->Text(), "Sig, Trace@Bridge");
  EXPECT_EQ(window->eAcqSchChannel[1]->Text(), "");
  EXPECT_EQ(window->eAcqSchemeOut->Text(), "Echo");
  EXPECT_EQ(window->eAcqSchDesc->Text(), "box-car integration");
  TypeText(window->eAcqSchDesc, "echo window");
  Press(window->sbAcqSchAdd);
  // The engine's image starts from the same lists and is changed by the message alone. The
  // window's image gets no Echo before the checks, so they also show that "Add" updates it at
  // once.
  SSpecImage engine;
  FillLists(engine);
  ApplySent(engine);
  const std::string tree = Sent();
  // rfind from position 0 can match at the start alone. The message must begin with the count 2
  // and "Echo" at index 0; the items after that are not compared.
  EXPECT_EQ(tree.rfind(Message("  33\n    4\n      -1 int 2\n      0\n        0 text 'Echo'\n"), 0), 0u) << tree;
  // In place, with the input size and the box-car window the page does not show.
  for (const SSpecImage *s : {&spec, &engine}) {
    EXPECT_EQ(Names(*s), (std::vector<std::string>{"Echo", "Quad"}));
    SAcquisitionScheme echo = s->AcquisitionSchemes[0];
    EXPECT_EQ(echo.Description, "echo window");
    // The size 2000 and the window 900 to 1100 were set in FillLists. They survive because the
    // replacement keeps what the old scheme held beyond the page's fields.
    EXPECT_EQ(echo.InputSize, 2000);
    EXPECT_EQ(echo.FindParameter("start-point")->Value, 900);
    EXPECT_EQ(echo.FindParameter("end-point")->Value, 1100);
    EXPECT_EQ(echo.GetInputText(0), "Sig, Trace@Bridge");
    EXPECT_EQ(s->AcquisitionSchemes[1].GetOutputsText(), "Re,Im");
  }
  // The chosen scheme stays chosen by its name when the list comes back.
  ClickLine(window->lbAcqScheme, 1);
  // AddAs types over the fields that showed "Quad". After the Echo the ID edit reads "Quad" again,
  // so the page was filled from the chosen scheme and not left with the typed "Aux".
  AddAs("Aux", 0, "A, Trace@Bridge", "aux");
  Echo();
  Sent();
  EXPECT_EQ(Names(spec), (std::vector<std::string>{"Echo", "Quad", "Aux"}));
  EXPECT_EQ(spec.AcquisitionSchemes[2].Type, 0);
  EXPECT_EQ(Lines(window->lbAcqScheme), Names(spec));
  EXPECT_EQ(window->lbAcqScheme->ItemIndex(), 1);
  EXPECT_EQ(window->eAcqSchID->Text(), "Quad");
}

TEST_F(Scheme, InputAndOutputTextsAreCutAtCommasAndBlanks) {
  struct Case {
    const char *input, *name, *channel, *outputs;
    std::vector<std::string> out;
    const char *shownIn, *shownOut;
  };
  // Type 3 has two outputs: "x" is filled up to {"x", ""} and shown as "x,", while "x,y,z" loses
  // its "z". An input is a name and a channel: "a b c" gives "a" and "b" and drops "c", and "Sig"
  // alone leaves the channel empty.
  const Case cases[] = {
      {"Sig, Trace@Scope", "Sig", "Trace@Scope", "x", {"x", ""}, "Sig, Trace@Scope", "x,"},
      {"Sig", "Sig", "", "x,y,z", {"x", "y"}, "Sig, ", "x,y"},
      {"a b c", "a", "b", "x y", {"x", "y"}, "a, b", "x,y"},
  };
  Open(Cfg::nkSchemes);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    AddAs("T", 3, c.input, c.outputs);
    Echo();
    Sent();
    const SAcquisitionScheme *t = spec.AcquisitionSchemes.Find("T");
    ASSERT_NE(t, nullptr);
    // SecondText holds the name, which is typed first, and FirstText holds the channel.
    EXPECT_EQ(t->Inputs[0].SecondText, c.name);
    EXPECT_EQ(t->Inputs[0].FirstText, c.channel);
    EXPECT_EQ(t->Outputs, c.out);
    ClickLine(window->lbAcqScheme, 2);
    EXPECT_EQ(window->eAcqSchChannel[0]->Text(), c.shownIn);
    EXPECT_EQ(window->eAcqSchemeOut->Text(), c.shownOut);
  }
  EXPECT_EQ(spec.AcquisitionSchemes.size(), 3u);
}

TEST_F(Scheme, RemoveTakesTheChosenSchemeAndRemoveAllEmptiesTheList) {
  Open(Cfg::nkSchemes);
  // Opening this page chooses no scheme, unlike the mode page with its first line, so the remove
  // button has nothing to act on yet.
  Press(window->SpeedButton1);
  EXPECT_EQ(Sent(), "");
  ClickLine(window->lbAcqScheme, 0);
  Press(window->SpeedButton1);
  Echo();
  const std::string tree = Sent();
  // "Quad" moves from index 1 to 0 under the new count of 1.
  EXPECT_EQ(tree.rfind(Message("  33\n    4\n      -1 int 1\n      0\n        0 text 'Quad'\n"), 0), 0u) << tree;
  EXPECT_EQ(Lines(window->lbAcqScheme), std::vector<std::string>{"Quad"});
  Press(window->sbAcqSchRemoveAll);
  Echo();
  // With a count of 0 no scheme follows, so here the whole message can be compared.
  EXPECT_EQ(Sent(), Message("  33\n    4\n      -1 int 0\n"));
  EXPECT_TRUE(Lines(window->lbAcqScheme).empty());
  EXPECT_TRUE(spec.AcquisitionSchemes.empty());
}
