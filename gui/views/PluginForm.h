// What the control windows of the engine's plug-ins share: the plug-in addressed by name (start
// and stop with the window's data subscriptions, its settings as one message), the plot options
// of the "Sweep plugin settings" group, the device-property pickers, and the access level the
// engine granted, which decides which controls may send and whether the scripts travel.
#pragma once
#include "components/CVNetForm.h"
#include "components/Plot1D.h"
#include "core/SerialBlock.h"
#include "gui/views/frameview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SOptionsStore;

class TPluginForm : public TCVNetForm {
public:
  // The level below which the plug-in scripts are left out of a settings transfer.
  static constexpr int32_t kScriptLevel = 3;

  TPluginForm(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
              const std::string &pluginName);

  // Where the window's messages go; by default the program's GUI client. Takes the message.
  SFrameSender Sender;
  void SendBlock(STCPIPSerialBlock *block) override;
  // The spectrometer image the device pickers and the property look-ups read (not owned).
  void SetSpecImage(SSpecImage *image, int opened) override;
  SSpecImage *SpecImage() const { return spec_; }
  SDaemon *Plugin() const { return plugin_; }
  // The level the engine granted: Observers (0) get no sending control, only Experts (3) send
  // the scripts.
  void SetAccessLevel(int32_t level);
  int32_t AccessLevel() const { return access_; }
  bool CanSend() const { return access_ > 0; }

  // The frame both plug-in windows share: the bottom bar with Start, Stop and the closing
  // button, the page control with its tabs on the right, the two script memos.
  TPanel *pnlBottom = nullptr;
  TSpeedButton *btnStart = nullptr, *btnStop = nullptr;
  TButton *ButtonOk = nullptr;
  TPageControl *DipPageControl = nullptr;
  TMemo *mBefore = nullptr, *mAfter = nullptr, *mNote = nullptr;

protected:
  // The bottom bar and the page control over the client area; Start and Stop run `startStop`,
  // the closing button `close`.
  void BuildFrame(int width, const std::string &closeCaption, TNotifyEvent startStop, TNotifyEvent close);
  // The script memos and the read-only note under them.
  void BuildScriptsPage(TTabSheet *page, const std::vector<std::string> &note);
  // A "Transfer plugin settings to configuration" button.
  TButton *TransferButton(TWinControl *parent, int left, int top, int width, TNotifyEvent click);
  // Enables or disables the window's sending controls for the current level.
  virtual void ApplyAccess() = 0;
  // The plug-in's state request (6 run, 4 idle) by name.
  void SendDaemonState(int32_t state);
  // Subscribes ids remote id + 0 .. count - 1 (trace index i), in one request.
  void Subscribe(int count);
  // Cancels the same ids, in one request.
  void Cancel(int count);
  // tcpPlugins with the plug-in's name, its type name and the settings items.
  void SendSettings(const std::vector<SSerialBlock> &items);
  // Options 151 to 163 on the plot; its zero-grid colour and scale permission stay.
  void ApplyPlotOptions(SPlot1D &plot);
  // Options 151 and 156 on a trace.
  void ApplyTraceOptions(SPlotTrace &trace);
  // The device-property picker preset with the edit's text, filled from the spectrometer image;
  // on OK the edit takes the chosen property. Nothing is sent.
  void PickProperty(TEdit *edit, const std::string &variableName);
  // The plug-in image the main window hands over with SetPlugin, and its spectrometer image
  // when it has one, else the one the window was given. False for a null image or none at all.
  bool TakePlugin(SDaemon *plugin);

  SOptionsStore *options_ = nullptr;
  SDaemon *plugin_ = nullptr;
  SSpecImage *spec_ = nullptr;
  int32_t access_ = 1;
};
