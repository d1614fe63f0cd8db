// The information-template and plug-in pages: every button's message, the settings text of
// each field type, moves past the ends, and plug-in keys that stay unique after removals.
#include "tests/gui/config/ListPageFixture.h"

using cfgtest::Choose;
using cfgtest::ClickLine;
using cfgtest::ListPageWindow;
using cfgtest::TypeText;
using Cfg = TSpectrometerConfiguration;

namespace {

// Drives the information-template and plug-in pages through a real window and compares each
// button's message, decoded to text, with an expected tree. A test opens a page, clicks or types,
// calls Echo to play the sent message back as the engine's answer, then reads Sent. Sent also
// empties the record of messages, so Echo has to come before it. The two pages differ in one way
// that matters here: template moves alter the window's spec at once, while plug-in edits reach it
// only with the echo.
class Template : public ListPageWindow {
protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const SInfoFieldOption &f : spec.SampleInfoOptions)
      out.push_back(f.name);
    return out;
  }
  // The tree of the sample template as it stands, written whole.
  std::string Whole() const {
    // Packs the current spec the way the page does, so a test can compare a sent message with the
    // list without spelling out each field. It reads spec at the moment of the call, so the result
    // follows moves and echoes already made.
    STCPIPSerialBlock m(tcpSetParsCFG);
    SSerialBlock list(SSpecImage::siSampleInfoOptions);
    spec.SampleInfoOptions.Write(list, false);
    m.Pack({list});
    m.Finalize();
    return edittest::DecodeTree(m);
  }
};

// Reads the plug-in keys in list order from the window's spec, so a key just added shows up here
// only after Echo.
class Plugin : public ListPageWindow {
protected:
  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (const keyvalue &p : spec.Plugins)
      out.push_back(p.Key);
    return out;
  }
};

} // namespace

TEST_F(Template, AddingToAnEmptyTemplateGivesATextFieldOfLengthOne) {
  Open(Cfg::nkInfoTemplate, 1);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgInfoField);
  EXPECT_EQ(window->MemoInfo->Text(), "Experiment information fields definitions.");
  EXPECT_TRUE(Lines(window->Info_ListFields).empty());
  Press(window->Info_AddFieldButton);
  Echo();
  // Adding sends message 29 with the new field alone, unlike apply, move and remove, which send
  // the whole template as message 28.
  EXPECT_EQ(Sent(), Message("  29\n"
                            "    0 int 1\n"
                            "    2\n"
                            "      0 text 'new_field'\n"
                            "      1 int 16\n"
                            "      2\n"
                            "        -1 int 0\n"
                            "      3 text ''\n"
                            "      4 double 0.0\n"
                            "      5 int 0\n"
                            "      6 double 0.0\n"
                            "      7 double 1.0\n"
                            "      8 text ''\n"));
  EXPECT_EQ(Lines(window->Info_ListFields), std::vector<std::string>{"new_field"});
  ClickLine(window->Info_ListFields, 0);
  EXPECT_EQ(window->Info_EditName->Text(), "new_field");
  EXPECT_EQ(window->Info_ComboType->ItemIndex(), 0);
  EXPECT_FALSE(window->Info_CheckRequired->Checked());
  // For a text field the settings text is its maximum, here the 1.0 sent above, shown as 1.
  EXPECT_EQ(window->Info_EditSettings->Text(), "1");
}

TEST_F(Template, ApplyReadsTheSettingsOfTheChosenType) {
  struct Case {
    int type;
    const char *settings;
    bool required;
    int32_t kind;
    double minimum, maximum;
    std::vector<std::string> choices;
    const char *shown;
  };
  // The cases run in order on the same field, and what a type does not use stays from the case
  // before. The choice cases still hold 0 and 1 from the empty number settings, the text cases
  // keep the choice x, and the memo case keeps the maximum 12 and ignores its own settings.
  // Reordering the rows changes the expected values. Commas and semicolons both separate, so "a,
  // b;c" gives a, b and c with the blank dropped, and "12 chars" is read as 12.
  const Case cases[] = {
      {3, "-5;10", false, ifNumber, -5, 10, {}, "-5,10"},
      {3, "", true, ifNumber | ifRequired, 0, 1, {}, "0,1"},
      {1, "a, b;c", false, ifChoice, 0, 1, {"a", "b", "c"}, "a,b,c"},
      {2, "x", false, ifChoiceIndex, 0, 1, {"x"}, "x"},
      {0, "", false, ifText, 0, 255, {"x"}, "255"},
      {0, "12 chars", true, ifText | ifRequired, 0, 12, {"x"}, "12"},
      {4, "ignored", false, ifMemo, 0, 12, {"x"}, ""},
  };
  Open(Cfg::nkInfoTemplate, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings);
    ClickLine(window->Info_ListFields, 0);
    TypeText(window->Info_EditName, "who");
    Choose(window->Info_ComboType, c.type);
    // Pressing the box toggles it and its state carries over from the last case, so it is pressed
    // only when it differs from the wanted one.
    if (window->Info_CheckRequired->Checked() != c.required)
      Press(window->Info_CheckRequired);
    TypeText(window->Info_EditSettings, c.settings);
    Press(window->Info_ApplyButton);
    // One press of Apply gives one message. The count holds in each round because Sent below
    // empties the record.
    ASSERT_EQ(client.sent.size(), 1u);
    Echo();
    const std::string tree = Sent();
    // Searching backwards from position 0 makes this a starts-with test: only the head of the tree
    // is compared, namely both fields counted and the new name in the first.
    EXPECT_EQ(tree.rfind(Message("  28\n    0 int 2\n    2\n      0 text 'who'\n"), 0), 0u) << tree;
    const SInfoFieldOption &f = spec.SampleInfoOptions[0];
    EXPECT_EQ(f.name, "who");
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.minimum, c.minimum);
    EXPECT_EQ(f.maximum, c.maximum);
    EXPECT_EQ(f.choices, c.choices);
    // The echo shows the field again, its settings written back.
    EXPECT_EQ(window->Info_ListFields->ItemIndex(), 0);
    EXPECT_EQ(window->Info_EditSettings->Text(), c.shown);
    EXPECT_EQ(window->Info_ComboType->ItemIndex(), c.type);
  }
  // Every apply sends both fields, so the second must come through all the rounds untouched.
  EXPECT_EQ(spec.SampleInfoOptions[1].name, "tube");
}

TEST_F(Template, AKindWithoutATypeShowsAsTextString) {
  spec.SampleInfoOptions[1].kind = ifRequired;
  Open(Cfg::nkInfoTemplate, 0);
  ClickLine(window->Info_ListFields, 0);
  EXPECT_EQ(window->Info_EditName->Text(), "operator");
  EXPECT_TRUE(window->Info_CheckRequired->Checked());
  ClickLine(window->Info_ListFields, 1);
  EXPECT_EQ(window->Info_EditName->Text(), "tube");
  EXPECT_EQ(window->Info_ComboType->ItemIndex(), 0);
  EXPECT_TRUE(window->Info_CheckRequired->Checked());
}

TEST_F(Template, MovesPastTheEndsSendNothing) {
  Open(Cfg::nkInfoTemplate, 0);
  // No line chosen, then the first up and the last down.
  Press(window->Info_MoveUp);
  Press(window->Info_MoveDn);
  ClickLine(window->Info_ListFields, 0);
  Press(window->Info_MoveUp);
  ClickLine(window->Info_ListFields, 1);
  Press(window->Info_MoveDn);
  // Covers all four presses above at once: two with no line chosen, one up from the first line and
  // one down from the last.
  EXPECT_EQ(Sent(), "");
  // The last one up: the two change places and the chosen line goes with it.
  Press(window->Info_MoveUp);
  EXPECT_EQ(window->Info_ListFields->ItemIndex(), 0);
  // No Echo has run yet, so the page itself has swapped the fields in spec. That is also why the
  // sent message equals Whole on the next line.
  EXPECT_EQ(Names(), (std::vector<std::string>{"tube", "operator"}));
  EXPECT_EQ(Sent(), Whole());
  Press(window->Info_MoveDn);
  EXPECT_EQ(window->Info_ListFields->ItemIndex(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"operator", "tube"}));
  // Only the move down is played back, as Sent has already taken the move up. The list, the chosen
  // line and the editor must agree after it.
  Echo();
  EXPECT_EQ(Lines(window->Info_ListFields), Names());
  EXPECT_EQ(window->Info_EditName->Text(), "tube");
}

TEST_F(Template, RemoveWithNothingChosenSendsTheTemplateUnchanged) {
  Open(Cfg::nkInfoTemplate, 0);
  Press(window->Info_RemoveFieldButton);
  EXPECT_EQ(Names(), (std::vector<std::string>{"operator", "tube"}));
  // Remove sends the full template even when there is nothing to remove, whereas Apply below stays
  // silent without a chosen line.
  EXPECT_EQ(Sent(), Whole());
  // Apply with nothing chosen sends nothing.
  Press(window->Info_ApplyButton);
  EXPECT_EQ(Sent(), "");
  ClickLine(window->Info_ListFields, 0);
  Press(window->Info_RemoveFieldButton);
  Echo();
  EXPECT_EQ(Sent(), Whole());
  EXPECT_EQ(Lines(window->Info_ListFields), std::vector<std::string>{"tube"});
  // The last one: the empty template comes back and empties the list.
  ClickLine(window->Info_ListFields, 0);
  Press(window->Info_RemoveFieldButton);
  Echo();
  // An empty template still carries its count, 0, which is what lets the echo clear the list.
  EXPECT_EQ(Sent(), Message("  28\n    0 int 0\n"));
  EXPECT_TRUE(Lines(window->Info_ListFields).empty());
}

TEST_F(Template, AFieldBeingEditedStaysAsTypedWhileOtherPartsComeBack) {
  Open(Cfg::nkInfoTemplate, 0);
  ClickLine(window->Info_ListFields, 1);
  TypeText(window->Info_EditName, "typed");
  TypeText(window->Info_EditSettings, "a;b");
  // A broadcast of the title and of a device's state.
  spec.Changed[SSpecImage::siConfigName] = 1;
  spec.Devices[1]->State = 4;
  spec.Devices[1]->Changed[SDeviceImage::diState] = 1;
  Refresh();
  // The typed text was never applied, so spec still says "tube". The editor keeps "typed" because
  // neither changed flag concerns the template.
  EXPECT_EQ(window->Info_ListFields->ItemIndex(), 1);
  EXPECT_EQ(window->Info_EditName->Text(), "typed");
  EXPECT_EQ(window->Info_EditSettings->Text(), "a;b");
  // A change of the template itself is shown.
  spec.SampleInfoOptions[1].name = "cell";
  // This flag is what makes the page refill its list and editor, and the unsaved "typed" is
  // replaced by the new name.
  spec.Changed[SSpecImage::siSampleInfoOptions] = 1;
  Refresh();
  EXPECT_EQ(Lines(window->Info_ListFields), (std::vector<std::string>{"operator", "cell"}));
  EXPECT_EQ(window->Info_EditName->Text(), "cell");
}

TEST_F(Plugin, NewKeysTakeTheCountOrTheSmallestFreeNumber) {
  struct Case {
    std::vector<std::string> keys;
    std::string type, key;
  };
  // The first try is the count plus one: two entries give 3. If that key is taken, the smallest
  // free number is used: with 2 and 3 present, 3 is taken and 1 is free; with 1, 3 and 4, the try
  // is 4 and the result 2. Whole keys are compared, so sweep_plugin2 does not block
  // varonull_plugin2 in the last row.
  const Case cases[] = {
      {{}, "sweep_plugin", "sweep_plugin1"},
      {{"sweep_plugin1", "varonull_plugin2"}, "sweep_plugin", "sweep_plugin3"},
      {{"varonull_plugin2", "sweep_plugin3"}, "sweep_plugin", "sweep_plugin1"},
      {{"sweep_plugin1", "sweep_plugin3", "sweep_plugin4"}, "sweep_plugin", "sweep_plugin2"},
      {{"sweep_plugin2"}, "varonull_plugin", "varonull_plugin2"},
  };
  for (const Case &c : cases) {
    std::vector<keyvalue> list;
    // All entries get the same type and name, so the result can depend only on the keys.
    for (const std::string &k : c.keys)
      list.emplace_back(k, "t", "n");
    EXPECT_EQ(Cfg::NewPluginKey(list, c.type), c.key) << c.key;
  }
}

TEST_F(Plugin, AddAndRemoveSendTheWholeList) {
  Open(Cfg::nkPlugins);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgPlugins);
  EXPECT_EQ(Lines(window->lbPlugins), (std::vector<std::string>{"Sweep (sweep_plugin)", "Null (varonull_plugin)"}));
  Choose(window->cbPlugins, 0);
  TypeText(window->ePluginName, "Dip");
  Press(window->btnPluginAdd);
  // The window's image changes only with the engine's copy.
  EXPECT_EQ(spec.Plugins.size(), 2u);
  Echo();
  // The whole list goes out with its count under -1. The new entry is last, and its key number is
  // the two existing entries plus one.
  EXPECT_EQ(Sent(), Message("  27\n"
                            "    -1 int 3\n"
                            "    0\n"
                            "      0 text 'sweep_plugin1'\n"
                            "      1 text 'sweep_plugin'\n"
                            "      2 text 'Sweep'\n"
                            "    1\n"
                            "      0 text 'varonull_plugin2'\n"
                            "      1 text 'varonull_plugin'\n"
                            "      2 text 'Null'\n"
                            "    2\n"
                            "      0 text 'sweep_plugin3'\n"
                            "      1 text 'sweep_plugin'\n"
                            "      2 text 'Dip'\n"));
  EXPECT_EQ(Lines(window->lbPlugins).back(), "Dip (sweep_plugin)");

  // The first removed, then a new one takes the number it freed: no key repeats.
  ClickLine(window->lbPlugins, 0);
  Press(window->btnPluginRemove);
  Echo();
  // Called only to empty the record, so that the next Echo plays back the next message alone.
  Sent();
  EXPECT_EQ(Keys(), (std::vector<std::string>{"varonull_plugin2", "sweep_plugin3"}));
  // The type chosen earlier still stands, so a name is enough for the second add.
  TypeText(window->ePluginName, "More");
  Press(window->btnPluginAdd);
  Echo();
  Sent();
  // Two entries remain, so 3 is tried first, found taken, and 1 is used. The new entry goes to the
  // end whatever its number.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"varonull_plugin2", "sweep_plugin3", "sweep_plugin1"}));
  EXPECT_EQ(Lines(window->lbPlugins).size(), 3u);
}

TEST_F(Plugin, NoTypeNoLineAndRemoveAll) {
  Open(Cfg::nkPlugins);
  // The two sample plug-ins as a full message, which is what an add without effect must send.
  const std::string unchanged = Message("  27\n"
                                        "    -1 int 2\n"
                                        "    0\n"
                                        "      0 text 'sweep_plugin1'\n"
                                        "      1 text 'sweep_plugin'\n"
                                        "      2 text 'Sweep'\n"
                                        "    1\n"
                                        "      0 text 'varonull_plugin2'\n"
                                        "      1 text 'varonull_plugin'\n"
                                        "      2 text 'Null'\n");
  // Add without a type sends the list as it is.
  TypeText(window->ePluginName, "Dip");
  Press(window->btnPluginAdd);
  EXPECT_EQ(Sent(), unchanged);
  // Remove with no line chosen sends nothing.
  Press(window->btnPluginRemove);
  EXPECT_EQ(Sent(), "");
  Press(window->btnPluginRemoveAll);
  Echo();
  EXPECT_EQ(Sent(), Message("  27\n    -1 int 0\n"));
  EXPECT_TRUE(Lines(window->lbPlugins).empty());
  // The handler acts only on the plug-in page's node.
  Open(Cfg::nkModes);
  // Calls the handler directly because another page is open now. It must check the current node
  // itself and send nothing.
  window->PluginChangeClick(window->btnPluginRemoveAll);
  EXPECT_EQ(Sent(), "");
}
