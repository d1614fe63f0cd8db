/*
 * Builds each window on the stack, drives it through its own controls and methods, and passes a
 * grabbed image to the callback before the window goes out of scope. The sequence window gets a
 * made-up echo written to a block, the form in which ReceiveSequence takes its data.
 */
#include "gui/editing/EditingPictures.h"

#include "core/SerialBlock.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "gui/editing/FormPhaseCycle.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Form.h"
#include "ppl/VirtChannel.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace {

QImage Grab(QWidget *w) {
  // Pending events run first, so that outstanding layout and repaints are done before the grab.
  ProcessMessages();
  return w->grab().toImage();
}

// A two-pulse echo on the source channel; the detector's gate opens two nanoseconds after the
// second pulse ends.
SSerialBlock EchoSequence(const std::string &errorText) {
  constexpr long double ns = 1e-9L;
  SVirtChannel mw, det;
  mw.Name = "1@main@mw";
  mw.HardChannelText = "ch1@DUMMY";
  det.Name = "2@det@det";
  det.HardChannelText = "ch2@DUMMY";
  // The source falls at 332 ns and the detector rises at 334 ns: 2 ns apart, below the 3 ns limit
  // set later, which gives the clash. The events point at the local mw and det, so the block must
  // be written before they go.
  const std::vector<SChannelEvent> events = {
      {100 * ns, sbUp, 0, &mw},  {116 * ns, sbDown, 0, &mw}, {300 * ns, sbUp, 0, &mw},
      {332 * ns, sbDown, 0, &mw}, {334 * ns, sbUp, 0, &det}, {500 * ns, sbDown, 0, &det}};
  SSerialBlock block(0);
  WriteSequenceBlock(block, events, errorText);
  return block;
}

} // namespace

void TakeEditingPictures(const std::function<void(const std::string &, const QImage &)> &take) {
  {
    TForm host(nullptr);
    host.SetClientSize(800, 400);
    auto *d = new TFormDisplaySequence(&host, 1e-9L, nullptr);
    d->SetParent(&host);
    d->SetAlign(alClient);
    host.Show();
    ProcessMessages();
    // 80 ns per 100 pixels: the whole echo in view; a minimum delay of three dwell times.
    d->ScrollBarResolution->SetPosition(10);
    // Called directly, so the result doesn't depend on whether setting the position fires the
    // handler.
    d->ScrollBarResolutionChange(d->ScrollBarResolution);
    d->EditClashValue->SetValue(3e-9);
    d->EditClashValueValueModified(d->EditClashValue);
    SSerialBlock block = EchoSequence("Sequence error at 1@main@mw: pulse too close");
    d->ReceiveSequence(block);
    take("sequence-echo-clash", Grab(d->Widget()));
  }
  {
    TPhaseCycleForm generator(nullptr);
    generator.Show();
    generator.SequenceComboBox->SetItemIndex(11); // "HYSCORE <p>(p)(p)(p)"
    generator.cbFullScript->SetChecked(true);
    generator.Generate();
    take("phase-cycle-hyscore", Grab(generator.Widget()));
  }
}
