/*
 * Offers three start modes as grouped buttons and, on OK, sends a load request for the chosen
 * configuration through Link. The shared state is StartMode: a button press, a list click and the
 * first history entry all set it through SpeedButton1Click, and BitBtn1Click acts on it. Link and
 * Browse must be set before OK is pressed; Result and ChosenName are read afterwards.
 */
#include "gui/shell/SplashScreen.h"

#include "core/MessageIds.h"

#include <vector>

namespace {
constexpr int32_t kLoadLastKind = 512; // spectrometer configuration with its pulse configuration
}

TSplashScreen::TSplashScreen(TComponent *owner) : TForm(owner) {
  SetName("SplashScreen");
  SetCaption("Welcome to Corvane");
  SetDialogBorder(true);
  SetClientSize(360, 250);
  const char *captions[] = {"Empty configuration", "Load configuration", "Load last configuration"};
  TSpeedButton **buttons[] = {&SpeedButton1, &SpeedButton2, &ButtonLoadLast};
  const char *names[] = {"SpeedButton1", "SpeedButton2", "ButtonLoadLast"};
  // The index becomes the tag and thus the StartMode value, so the three arrays must keep the
  // order empty, load, load last. The shared group lets one button be down at a time.
  for (int i = 0; i < 3; ++i) {
    auto *b = new TSpeedButton(this);
    b->SetName(names[i]);
    b->SetParent(this);
    b->SetCaption(captions[i]);
    b->SetBounds(10, 10 + 34 * i, 160, 30);
    b->SetGroupIndex(1);
    b->SetTag(i);
    b->OnClick = [this](TObject *s) { SpeedButton1Click(s); };
    *buttons[i] = b;
  }
  // Matches StartMode's initial 0, so no handler call is needed here.
  SpeedButton1->SetDown(true);
  ListBox1 = new TListBox(this);
  ListBox1->SetName("ListBox1");
  ListBox1->SetParent(this);
  ListBox1->SetBounds(180, 10, 170, 194);
  ListBox1->OnClick = [this](TObject *s) { ListBox1Click(s); };
  CheckBox1 = new TCheckBox(this);
  CheckBox1->SetName("CheckBox1");
  CheckBox1->SetParent(this);
  CheckBox1->SetCaption("Show this Welcome Screen at startup");
  CheckBox1->SetBounds(10, 216, 262, 20); // its caption fits the wider fonts of a real display
  CheckBox1->SetChecked(true);
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetBounds(275, 214, 75, 25);
  BitBtn1->OnClick = [this](TObject *s) { BitBtn1Click(s); };
}

int TSplashScreen::SelectedLine() const { return ListBox1->ItemIndex(); }

void TSplashScreen::AddHistoryEntry(const std::string &name) {
  ListBox1->Items().Add(name);
  // The pressed button is what OK does: the last configuration while there is one.
  if (ListBox1->Items().Count() == 1) {
    // Pressing the button from code is followed by the handler call, so that StartMode and the
    // list selection agree with what is shown.
    ButtonLoadLast->SetDown(true);
    SpeedButton1Click(ButtonLoadLast);
  }
}

void TSplashScreen::SpeedButton1Click(TObject *sender) {
  auto *b = dynamic_cast<TSpeedButton *>(sender);
  if (!b)
    return;
  StartMode = b->Tag();
  if (StartMode == 2 && SelectedLine() < 0 && ListBox1->Items().Count() > 0)
    ListBox1->SetItemIndex(0); // from code: no click comes back
}

void TSplashScreen::ListBox1Click(TObject *) {
  ButtonLoadLast->SetDown(true);
  SpeedButton1Click(ButtonLoadLast);
}

// Without a link nothing is sent, though ChosenName is still set by the caller.
void TSplashScreen::SendLoad(int32_t kind, const std::string &name) {
  if (!Link)
    return;
  auto *b = new STCPIPSerialBlock(tcpLoadCFGCFPfile, 0, kind, 1, name);
  Link->Send(b);
}

void TSplashScreen::BitBtn1Click(TObject *) {
  Result = 0;
  ChosenName.clear();
  // A ticked box leaves Result at 0 in every mode. Unticked, the empty start gives 1 and the two
  // load modes give 2, even if the browser was cancelled.
  const bool again = CheckBox1->Checked();
  switch (StartMode) {
  case 0:
    if (!again)
      Result = 1;
    break;
  case 1: {
    std::string chosen;
    if (Browse && Browse(chosen)) {
      SendLoad(0, chosen);
      ChosenName = chosen;
    }
    if (!again)
      Result = 2;
    break;
  }
  case 2: {
    if (const int i = SelectedLine(); i >= 0) {
      ChosenName = ListBox1->Items()[i];
      SendLoad(kLoadLastKind, ChosenName);
    }
    if (!again)
      Result = 2;
    break;
  }
  default:
    break;
  }
}

