// The start-up chooser: it lets the operator start with an empty
// configuration, pick one on the engine's computer, or load a recent one, and whether it shows
// again at the next start.
#pragma once
#include "net/CommunicationInterface.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ListBox.h"

#include <cstdint>
#include <functional>
#include <string>

class SCommunicationInterface;

class TSplashScreen : public TForm {
public:
  explicit TSplashScreen(TComponent *owner);

  void AddHistoryEntry(const std::string &name);
  void SpeedButton1Click(TObject *sender);
  void ListBox1Click(TObject *sender);
  void BitBtn1Click(TObject *sender);

  // What the main window copies in before showing it: the link settings for the browser, the
  // link the load request leaves through, and the operator's level.
  STCPIPOptions TCPIPOptions;
  SCommunicationInterface *Link = nullptr;
  int32_t AccessLevel = 1;
  // The remote browser for "Load configuration": the chosen name, false when closed without OK
  // (the main window's browser; tests put theirs).
  std::function<bool(std::string &chosen)> Browse;

  int32_t StartMode = 0; // 0 empty, 1 from a file, 2 the last one
  int32_t Result = 0;    // the new start-up mode: 0 ask again, 1 empty, 2 the last configuration
  std::string ChosenName;

  TSpeedButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *ButtonLoadLast = nullptr;
  // The recent configurations, one flat line each, most recent first.
  TListBox *ListBox1 = nullptr;
  // The selected line (-1 none) and its text.
  int SelectedLine() const;
  TCheckBox *CheckBox1 = nullptr;
  TBitBtn *BitBtn1 = nullptr;

private:
  void SendLoad(int32_t kind, const std::string &name);
};

