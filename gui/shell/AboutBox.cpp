#include "gui/shell/AboutBox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string CurrentUserName() {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return found->pw_name;
  const char *user = std::getenv("USER");
  return user ? user : "";
}

TAboutBox::TAboutBox(TComponent *owner) : TForm(owner) {
  SetName("AboutBox");
  SetCaption("About");
  SetDialogBorder(true);
  SetClientSize(320, 260);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 8, 304, 206);
  Panel1->SetBevelOuter(bvLowered);
  ProgramIcon = new TImage(this);
  ProgramIcon->SetName("ProgramIcon");
  ProgramIcon->SetParent(Panel1);
  ProgramIcon->SetBounds(8, 8, 48, 48);
  // The program's picture: a resonance line over its field axis.
  TBitmap *picture = ProgramIcon->Picture();
  picture->SetSize(48, 48);
  TCanvas *c = picture->Canvas();
  c->Brush = TBrush{TColor(0x5A3A1E), bsSolid};
  c->FillRect({0, 0, 48, 48});
  c->Pen = TPen{TColor(0x40E0FF), 2, psSolid, pmCopy};
  const int ys[] = {30, 30, 29, 27, 22, 12, 8, 20, 36, 40, 34, 31, 30, 30};
  c->MoveTo(2, ys[0]);
  for (int i = 1; i < 14; ++i)
    c->LineTo(2 + i * 34 / 10, ys[i]);
  Version = new TLabel(this);
  Version->SetName("Version");
  Version->SetParent(Panel1);
  Version->SetBounds(70, 12, 220, 17);
  User = new TLabel(this);
  User->SetName("User");
  User->SetParent(Panel1);
  User->SetBounds(70, 34, 220, 17);
  Credits = new TMemo(this);
  Credits->SetName("Credits");
  Credits->SetParent(Panel1);
  Credits->SetBounds(8, 64, 288, 134);
  Credits->SetReadOnly(true);
  Credits->Lines().Add("Corvane: control of pulsed and continuous-wave EPR spectrometers.");
  Credits->Lines().Add("Written by the laboratory's instrument group.");
  ButtonOk = new TBitBtn(this);
  ButtonOk->SetName("ButtonOk");
  ButtonOk->SetParent(this);
  ButtonOk->SetKind(bkOK);
  ButtonOk->SetBounds(122, 224, 75, 25);
  ButtonOk->OnClick = [this](TObject *s) { ButtonOkClick(s); };
}

void TAboutBox::ButtonOkClick(TObject *) { SetModalResult(mrOk); }
