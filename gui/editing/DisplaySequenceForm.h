// The pulse sequence display: the channel sequences the engine last built as a timing diagram
// with an overview time line, the minimum-delay check marking edges of different channels that
// lie too close, and the engine's sequence errors. It receives the sequences the engine posts
// and sends only the request that the engine report them ("+").
#pragma once
#include "components/SpinEdit.h"
#include "gui/editing/LineLayer.h"
#include "gui/editing/SequenceView.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PaintBox.h"
#include "platform/vcl/ScrollBar.h"
#include "platform/vcl/StdCtrls.h"

class SCommunicationInterface;
class SSerialBlock;

class TFormDisplaySequence : public TPanel {
public:
  // `client` carries the "+" request to the engine (the program's GUI client); not owned.
  TFormDisplaySequence(TComponent *owner, long double dwellTime, SCommunicationInterface *client);
  ~TFormDisplaySequence() override;

  // The payload of a sequence message (with or without an error text).
  void ReceiveSequence(SSerialBlock &block);
  void CheckDelays();
  void Button1Click(TObject *sender);

  void imgDiagramPaint(TObject *sender);
  void imgTimeLinePaint(TObject *sender);
  void ScrollBarResolutionChange(TObject *sender);
  void ScrollBarOffsetChange(TObject *sender);
  void ComboShowChannelChange(TObject *sender);
  void EditClashValueValueModified(TObject *sender);

  // The indicator's colour: lime after an odd count of receives, teal after an even one.
  TColor IndicatorColor() const { return indicator_; }
  const seqview::SSequenceModel &Model() const { return model_; }

  TPaintBox *imgDiagram = nullptr, *imgTimeLine = nullptr, *ReceiveIndicator = nullptr;
  TMemo *memErrorMessage = nullptr;
  TPanel *Panel1 = nullptr, *ToolRow = nullptr;
  TScrollBar *ScrollBarOffset = nullptr, *ScrollBarResolution = nullptr;
  TButton *Button1 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TComboBox *ComboShowChannel = nullptr;
  SSpinEdit *EditClashValue = nullptr;

private:
  void PaintDiagram(TCanvas &c, int w, int h);
  void PaintTimeLine(TCanvas &c, int w, int h);
  TCriticalSection lock_; // guards model_'s channels, marked times and end time
  seqview::SSequenceModel model_;
  SLineLayer lines_, ticks_; // the diagram's channel lines and the time line's, kept between paints
  SCommunicationInterface *client_;
  int channelView_ = 0;
  TColor indicator_;
};
