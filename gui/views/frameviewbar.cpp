// The data view frame's presentation: its controls, the tool bar's actions and buttons, the
// slice controls with their pictures and the axis menu, view-mode looks, display options,
// the plot title and printing.
#include "gui/views/frameview.h"

#include "components/TrackBar.h"
#include "core/ValueWithUnit.h"
#include "experiment/Variable.h"
#include "gui/views/PlotPage.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/ImgList.h"
#include "streams/DataStream.h"

#include <algorithm>
#include <cmath>

namespace {

// The pictures of the slice controls: axis kinds 0 signal, 1 X, 2 Y, 3 Z; processing modes
// 4 slice, 5 sum, 6 difference.
void PaintSliceImage(TBitmap &bitmap, int picture) {
  // SetSliceAxisImage passes the axis kinds, and ImageXProcClick passes 4 plus sliceMode_, so the
  // order of these texts is tied to both callers. A picture number outside 0 to 6 is drawn as "?"
  // instead of reading past the table.
  static const char *const kText[7] = {"S", "X", "Y", "Z", "1", "+", "-"};
  bitmap.SetSize(19, 19);
  TCanvas &c = *bitmap.Canvas();
  c.Brush = TBrush{picture >= 4 ? TColor(0xE0E0E0) : TColor(0xFFF0D0), bsSolid};
  c.FillRect(TRect{0, 0, 19, 19});
  c.Pen = TPen{clGray, 1, psSolid, pmCopy};
  // The brush is cleared only after the fill. A solid brush would make Rectangle fill the square
  // again and would put a box behind the letter.
  c.Brush.Style = bsClear;
  c.Rectangle(0, 0, 19, 19);
  c.Font.Size = 8;
  c.Font.Style = fsBold;
  c.Font.Color = clBlack;
  const std::string t = picture >= 0 && picture < 7 ? kText[picture] : "?";
  c.TextOut((19 - c.TextWidth(t)) / 2, (19 - c.TextHeight(t)) / 2, t);
}

TToolButton *NewButton(TFrameView *frame, TToolBar *bar, const std::string &name, const std::string &hint,
                       int image, TToolButtonStyle style = tbsButton) {
  auto *b = new TToolButton(frame);
  b->SetName(name);
  b->SetParent(bar);
  b->SetStyle(style);
  b->SetHint(hint);
  // An empty hint turns hints off for the button, as for the separators, which also pass image -1
  // because they have no picture.
  b->SetShowHint(!hint.empty());
  b->SetImageIndex(image);
  return b;
}

TAction *NewAction(TFrameView *frame, TActionList *list, const std::string &name, const std::string &caption) {
  auto *a = new TAction(frame);
  a->SetName(name);
  a->SetCaption(caption);
  a->SetActionList(list);
  return a;
}

TMenuItem *NewItem(TComponent *owner, TMenuItem *parent, const std::string &caption, TAction *action = nullptr) {
  auto *m = new TMenuItem(owner);
  m->Caption = caption;
  if (action)
    m->SetAction(action);
  parent->Add(m);
  return m;
}

// The tool bar's pictures, drawn as short captions (the index of each is that of the form).
TImageList *ToolImages(TFrameView *frame) {
  // Positions in this table are used as plain numbers elsewhere: 14 to 16 in SetScaleMode, 17 to
  // 21 in AxisImageIndex, and 6 + i for the eight stream buttons. Entries must therefore not be
  // moved. The two blanks at 23 and 24 keep the last picture at 25, the index ActionPrint uses.
  static const char *const kText[26] = {"Data", "Prn", "V", "L", "B", "A", "1", "2", "3", "4", "5", "6", "7",
                                        "8", "Full", "Fix", "Lock", "X", "Y", "Z", "?", "T", "Sync", "", "",
                                        "Prn"};
  auto *list = new TImageList(frame, 32, 32);
  for (int i = 0; i < 26; ++i) {
    const std::string t = kText[i];
    // The caption is captured by value, so the painter stays valid whenever the list calls it,
    // even after the loop's string is gone.
    list->SetPicture(i, [t](TCanvas &c) {
      c.Font.Size = 8;
      c.Font.Style = fsBold;
      c.Font.Color = TColor(0x800000);
      c.Brush.Style = bsClear;
      c.TextOut((32 - c.TextWidth(t)) / 2, (32 - c.TextHeight(t)) / 2, t);
    });
  }
  return list;
}

} // namespace

// Builds the controls from the outside in, since each needs its parent first. The frame is the
// owner of all of them, so the member pointers are plain references and nothing here deletes them.
void TFrameView::BuildControls() {
  SetBounds(0, 0, 451, 304);
  SetAlign(alClient);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelOuter(bvNone);

  PanelTrackBar = new TPanel(this);
  PanelTrackBar->SetName("PanelTrackBar");
  PanelTrackBar->SetParent(Panel1);
  PanelTrackBar->SetWidth(56);
  PanelTrackBar->SetAlign(alRight);
  PanelTrackBar->SetBevelOuter(bvNone);

  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(PanelTrackBar);
  Panel2->SetHeight(40);
  Panel2->SetAlign(alTop);
  Panel2->SetBevelOuter(bvNone);
  static const char *const kProc[3] = {"ImageXProc", "ImageYProc", "ImageZProc"};
  static const char *const kAxis[3] = {"ImageX", "ImageY", "ImageZ"};
  static const char *const kBars[3] = {"TrackBar2D", "TrackBar3D", "TrackBar4D"};
  for (int i = 0; i < 3; ++i) {
    ImageProc[i] = new TImage(this);
    ImageProc[i]->SetName(kProc[i]);
    ImageProc[i]->SetParent(Panel2);
    // Columns are 20 pixels apart and 19 wide, the same pitch as the track bars below, so picture
    // i stands over bar i. RebuildAxisControls sizes the panel by the same pitch.
    ImageProc[i]->SetBounds(1 + 20 * i, 1, 19, 19);
    ImageProc[i]->OnClick = [this](TObject *s) { ImageXProcClick(s); };
    PaintSliceImage(*ImageProc[i]->Picture(), 4);
    ImageAxis[i] = new TImage(this);
    ImageAxis[i]->SetName(kAxis[i]);
    ImageAxis[i]->SetParent(Panel2);
    ImageAxis[i]->SetBounds(1 + 20 * i, 21, 19, 19);
    // Both pictures stay hidden until SetSliceAxisImage finds an axis kind to show for this slice.
    ImageProc[i]->SetVisible(false);
    ImageAxis[i]->SetVisible(false);
  }
  for (int i = 2; i >= 0; --i) {
    TrackBars[i] = new STrackBar(this);
    TrackBars[i]->SetName(kBars[i]);
    TrackBars[i]->SetParent(PanelTrackBar);
    TrackBars[i]->SetOrientation(trVertical);
    TrackBars[i]->SetWidth(19);
    TrackBars[i]->SetMax(100);
    TrackBars[i]->SetPos(100);
    TrackBars[i]->SetEnabled(false);
    // Hooked up after the range and position are set. trackBarsBound_ starts out true, so an
    // earlier hook could let these settings start a rebuild while plot_ is still null.
    TrackBars[i]->SetOnChangedValue([this](TObject *s, int v) { TrackBarChange(s, v); });
  }
  for (int i = 0; i < 3; ++i)
    TrackBars[i]->SetAlign(alLeft);

  PanelDisplay = new TPanel(this);
  PanelDisplay->SetName("PanelDisplay");
  PanelDisplay->SetParent(Panel1);
  PanelDisplay->SetAlign(alClient);
  PanelDisplay->SetBevelOuter(bvNone);

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(PanelDisplay);
  ToolBar->SetButtonSize(39, 38);
  ToolBar->SetHeight(40);
  ToolBar->SetAlign(alTop);
  ToolBar->SetImages(ToolImages(this));

  TBActionList = new TActionList(this);
  TBActionList->SetName("TBActionList");
  TBActionList->OnExecute = [this](TAction *a, bool &h) { TBActionListExecute(a, h); };
  SetStyleGrid = NewAction(this, TBActionList, "SetStyleGrid", "Grid");
  SetStyleGrid->SetChecked(true);
  SetFullScale = NewAction(this, TBActionList, "SetFullScale", "SetFull");
  SetFullScale->SetImageIndex(14);
  SetFixedScale = NewAction(this, TBActionList, "SetFixedScale", "SetFixed");
  SetFixedScale->SetImageIndex(15);
  FreeHint = NewAction(this, TBActionList, "FreeHint", "&Free hint");
  ClipHint = NewAction(this, TBActionList, "ClipHint", "Clip to points");
  NoHint = NewAction(this, TBActionList, "NoHint", "No hint");
  // The shared group makes the three hint actions exclusive: checking one clears the others.
  // TBActionListExecute relies on this and only checks the chosen action.
  for (TAction *a : {FreeHint, ClipHint, NoHint}) {
    a->AutoCheck = true;
    a->SetGroupIndex(45);
  }
  NoHint->SetChecked(true);
  SetScalingStyle = NewAction(this, TBActionList, "SetScalingStyle", "Switch between scaling styles");
  ActionPrint = NewAction(this, TBActionList, "ActionPrint", "Print");
  ActionPrint->SetHint("Print This Viewport");
  ActionPrint->SetImageIndex(25);
  ActionSelectAxis = NewAction(this, TBActionList, "ActionSelectAxis", "");
  ActionSelectAxis->SetImageIndex(17);

  MenuPlotStyle = new TPopupMenu(this);
  MenuPlotStyle->SetName("MenuPlotStyle");
  TMenuItem *draw = NewItem(this, MenuPlotStyle->Items(), "Draw");
  TMenuItem *line = NewItem(this, draw, "Line");
  line->Checked = true;
  NewItem(this, draw, "Dots");
  NewItem(this, draw, "-");
  NewItem(this, draw, "Grid", SetStyleGrid);
  TMenuItem *hint = NewItem(this, MenuPlotStyle->Items(), "Hint");
  NewItem(this, hint, "", NoHint);
  NewItem(this, hint, "", FreeHint);
  NewItem(this, hint, "", ClipHint);
  TMenuItem *point = NewItem(this, MenuPlotStyle->Items(), "Point");
  for (const char *c : {"Small", "Medium", "Large"})
    NewItem(this, point, c);
  MenuScale = new TPopupMenu(this);
  MenuScale->SetName("MenuScale");
  NewItem(this, MenuScale->Items(), "SetFull", SetFullScale)->SetName("SetFull");
  NewItem(this, MenuScale->Items(), "SetFixed", SetFixedScale)->SetName("SetFixed");
  pmMenuAxis = new TPopupMenu(this);
  pmMenuAxis->SetName("pmMenuAxis");

  ButtonDataList = NewButton(this, ToolBar, "ButtonDataList", "Data selection", 0);
  ToolButtonPrint = NewButton(this, ToolBar, "ToolButton1", "Print viewport", 1);
  ToolButtonPrint->SetCaption("Print");
  ToolButtonPrint->OnClick = [this](TObject *s) { ActionPrintExecute(s); };
  ButtonScale = NewButton(this, ToolBar, "ButtonScale", "Switch between scaling styles", 14);
  // The right edge of a button with a drop-down menu opens the menu; the rest runs the action.
  auto dropDown = [](TToolButton *b, TPopupMenu *menu, TAction *action) {
    // The click handler gets no coordinates, so the mouse-down handler leaves its x here. The
    // shared pointer keeps the number alive for both handlers after this lambda returns. On a
    // button 39 wide, x from 29 on opens the menu and a smaller x runs the action. The start value
    // 0 means that a click without a mouse press runs the action.
    auto lastX = std::make_shared<int>(0);
    b->OnMouseDown = [lastX](TObject *, TMouseButton, TShiftState, int x, int) { *lastX = x; };
    b->OnClick = [b, menu, action, lastX](TObject *) {
      if (*lastX >= b->Width() - 10) {
        const TPoint p = b->ClientToScreen(TPoint{0, b->Height()});
        menu->Popup(p.x, p.y);
      } else if (action->Enabled()) {
        action->Execute();
      }
    };
  };
  dropDown(ButtonScale, MenuScale, SetScalingStyle);
  btnSyncWithExp = NewButton(this, ToolBar, "btnSyncWithExp", "Synchronize view with experiment", 22, tbsCheck);
  btnSyncWithExp->OnClick = [this](TObject *s) { btnSyncWithExpClick(s); };
  ToolSep1 = NewButton(this, ToolBar, "ToolSep1", "", -1, tbsSeparator);
  btnVisualAxis = NewButton(this, ToolBar, "btnVisualAxis", "", 17);
  dropDown(btnVisualAxis, pmMenuAxis, ActionSelectAxis);
  // The handler installed by dropDown is saved before it is replaced, and the new one calls it
  // first. Without that call x would stay 0 and the right edge of this button would no longer open
  // the axis menu. The right mouse button additionally opens the plot style menu at the pointer.
  auto plotStyle = btnVisualAxis->OnMouseDown;
  btnVisualAxis->OnMouseDown = [this, plotStyle](TObject *s, TMouseButton button, TShiftState shift, int x, int y) {
    plotStyle(s, button, shift, x, y);
    if (button == mbRight) {
      const TPoint p = btnVisualAxis->ClientToScreen(TPoint{x, y});
      MenuPlotStyle->Popup(p.x, p.y);
    }
  };
  ToolButtonVisual = NewButton(this, ToolBar, "ToolButtonVisual", "Visual buffer", 2, tbsCheck);
  ToolButtonLastBuffer = NewButton(this, ToolBar, "ToolButtonLastBuffer", "Continuous visual buffer", 3, tbsCheck);
  ToolButtonLastBuffer->SetCaption("B");
  ToolButtonBuffer = NewButton(this, ToolBar, "ToolButtonBuffer", "Acquired data", 4, tbsCheck);
  ToolButtonArray = NewButton(this, ToolBar, "ToolButtonArray", "Accumulated data", 5, tbsCheck);
  for (TToolButton *b : {ToolButtonVisual, ToolButtonLastBuffer, ToolButtonBuffer, ToolButtonArray})
    b->OnClick = [this](TObject *s) { ComboBoxSourceChange(s); };
  StreamSeparator = NewButton(this, ToolBar, "StreamSeparator", "", -1, tbsSeparator);
  for (int i = 0; i < 8; ++i) {
    ToolButtonDSet[i] = NewButton(this, ToolBar, "ToolButtonDSet" + std::to_string(i + 1),
                                  "Select trace " + std::to_string(i + 1), 6 + i, tbsCheck);
    // Tags start at 1 because DatasetChange takes a tag below 1 for a sender that stands for no
    // stream.
    ToolButtonDSet[i]->SetTag(i + 1);
    ToolButtonDSet[i]->OnClick = [this](TObject *s) { DatasetChange(s); };
  }
  // Matches the initial bufferSelection_ of bkArray.
  ToolButtonArray->SetDown(true);
  ToolButtonDSet[0]->SetDown(true);
  ToolBar->Arrange();

  plot_ = new SPlot1D(this);
  plot_->SetName("Plot1D");
  plot_->SetParent(PanelDisplay);
  plot_->SetAlign(alClient);
  plot_->OnMouseZoom = [this](TObject *s) { Plot1DMouseZoom(s); };
  // Must come after the plot and the buttons exist, because it colours the one and shows or hides
  // the others. In the initial browse mode the buffer and synchronize buttons disappear and the
  // axis button stays.
  ApplyViewModeLook();
}

// ---- handlers ----

void TFrameView::TBActionListExecute(TAction *action, bool &handled) {
  // Branches that run to the end of the chain finish with UpdateView, which rebuilds the traces
  // under the new setting. Printing and a successful axis change return before it.
  handled = true;
  if (action == SetFullScale)
    SetScaleMode(0);
  else if (action == SetFixedScale)
    SetScaleMode(1);
  else if (action == SetScalingStyle)
    SetScaleMode(scaleMode_ == 0 ? 1 : 0);
  else if (action == SetStyleGrid) {
    // Any grid value other than 0 switches to 0, and 0 switches to 3. A grid of 1 or 2 that came
    // with the options is therefore not restored by toggling twice.
    plot_->ShowGrid = plot_->ShowGrid != 0 ? 0 : 3;
    SetStyleGrid->SetChecked(plot_->ShowGrid != 0);
  } else if (action == FreeHint || action == ClipHint) {
    if (!action->Checked())
      action->SetChecked(true);
    plot_->SetFreeMouseAction(1);
  } else if (action == NoHint) {
    if (!action->Checked())
      action->SetChecked(true);
    plot_->SetFreeMouseAction(0);
  } else if (action == ActionSelectAxis) {
    if (dimCount_ != 0) {
      // An unset choice of -1 counts as dimension 0. With three dimensions the steps are -1 to 1,
      // 1 to 2 and 2 to 0. The test for zero dimensions above also keeps the modulo from dividing
      // by zero.
      const int next = ((xChoice_ < 0 ? 0 : xChoice_) + 1) % dimCount_;
      // The menu is empty when no slot had a stream at the last RebuildAxisControls; the button
      // then keeps its picture.
      if (next < pmMenuAxis->Items()->Count())
        ActionSelectAxis->SetImageIndex(pmMenuAxis->Items()->Items(next)->ImageIndex);
      // A temporary item carries the dimension in its tag. It has no parent, so
      // ActionSelectAxisExecute leaves the picture set just above alone.
      TMenuItem pick(nullptr);
      pick.SetTag(next);
      ActionSelectAxisExecute(&pick);
      return;
    }
  } else if (action == ActionPrint) {
    return;
  }
  UpdateView();
}

void TFrameView::ComboBoxSourceChange(TObject *sender) {
  int32_t kind = 0;
  if (sender == ToolButtonVisual)
    kind = bkVisual;
  else if (sender == ToolButtonBuffer)
    kind = bkScan;
  else if (sender == ToolButtonLastBuffer)
    kind = bkContinuous;
  else if (sender == ToolButtonArray)
    kind = bkArray;
  // The exclusive or flips one bit and keeps the rest: with 16 selected, the visual button gives
  // 18, and a second click gives 16 again. An unknown sender has kind 0 and passes the selection
  // on unchanged.
  SetBufferSelection(bufferSelection_ ^ kind);
}

void TFrameView::SetBufferButtons() {
  // The pairing of buttons and bits must stay the same as in ComboBoxSourceChange, or a click
  // would light up a different button.
  ToolButtonVisual->SetDown(bufferSelection_ & bkVisual);
  ToolButtonBuffer->SetDown(bufferSelection_ & bkScan);
  ToolButtonLastBuffer->SetDown(bufferSelection_ & bkContinuous);
  ToolButtonArray->SetDown(bufferSelection_ & bkArray);
}

void TFrameView::DatasetChange(TObject *sender) {
  auto *b = dynamic_cast<TComponent *>(sender);
  if (!b || b->Tag() < 1)
    return;
  ToggleStream(int(b->Tag()) - 1);
}

void TFrameView::TrackBarChange(TObject *, int) {
  // While the flag is off, code can move several bars without starting a rebuild for each one.
  if (trackBarsBound_)
    UpdateView();
}

void TFrameView::ImageXProcClick(TObject *) {
  // The mode is shared by all three slices, so the sender does not matter and every picture is
  // repainted. The modes run 0, 1, 2 and back to 0, which gives the pictures 4, 5, 6 and 4.
  sliceMode_ = (sliceMode_ + 1) % 3;
  for (TImage *i : ImageProc) {
    PaintSliceImage(*i->Picture(), 4 + sliceMode_);
    i->Invalidate();
  }
  RebuildTraces(true);
}

void TFrameView::btnSyncWithExpClick(TObject *) {
  follow_ = !follow_;
  btnSyncWithExp->SetDown(follow_);
}

void TFrameView::ActionSelectAxisExecute(TObject *sender) {
  auto *item = dynamic_cast<TComponent *>(sender);
  if (!item || dimCount_ == 0)
    return;
  if (auto *m = dynamic_cast<TMenuItem *>(sender); m && m->Parent())
    ActionSelectAxis->SetImageIndex(m->ImageIndex);
  // Slices keep the position of their dimension; the former X dimension starts at 0.
  std::array<int, 4> posOf{0, 0, 0, 0};
  // order_[i] names the dimension that slice control i - 1 cuts. The loop thus turns positions
  // listed by control into positions listed by dimension, which stay meaningful when the order
  // changes.
  for (int i = 1; i < dimCount_ && i < 4; ++i)
    posOf[size_t(order_[size_t(i)])] = GetSlicePosition(i - 1);
  // The zero test above guarantees that the upper bound is at least 0, as std::clamp needs a valid
  // range.
  const int x = std::clamp(int(item->Tag()), 0, dimCount_ - 1);
  int p[3] = {0, 0, 0};
  // The remaining dimensions are taken in ascending order. With three dimensions in natural order
  // and slices at 4 and 7, posOf is {0, 4, 7, 0}; choosing dimension 1 for X gives the slices 0, 7
  // and 0.
  for (int d = 0, j = 0; d < 4 && j < 3; ++d)
    if (d != x)
      p[j++] = posOf[size_t(d)];
  SetAxes(x, p[0], p[1], p[2]);
}

// Switches to manual scaling, since a full rescale at the next drawing would undo the user's zoom.
void TFrameView::Plot1DMouseZoom(TObject *) { SetScaleMode(1); }

void TFrameView::ActionPrintExecute(TObject *) { PrintViewport(); }

// ---- modes and options ----

void TFrameView::SetScaleMode(int32_t mode) {
  // Only mode 0 rescales fully; 1 to 3 all use the manual scale. Mode 3 differs in its picture and
  // in the disabled button, so the user cannot leave it there. Nothing is redrawn here.
  scaleMode_ = std::clamp(mode, 0, 3);
  ButtonScale->SetImageIndex(scaleMode_ == 0 ? 14 : scaleMode_ == 3 ? 16 : 15);
  plot_->PlotRescale = scaleMode_ == 0 ? prFullRescale : prManualScale;
  ButtonScale->SetEnabled(scaleMode_ != 3);
}

void TFrameView::SetDataListButtons(int mode) {
  // Any other mode leaves the buttons as they are.
  if (mode != 0 && mode != 1)
    return;
  for (TToolButton *b : {ButtonDataList, ToolSep1, ButtonScale})
    b->SetVisible(mode == 0);
  ToolBar->Arrange();
}

void TFrameView::ApplyViewModeLook() {
  if (viewMode_ == vmTune)
    plot_->SetColor(options_.TuneBackground);
  else if (viewMode_ == vmBrowse)
    plot_->SetColor(options_.BrowseBackground);
  else if (viewMode_ == vmRun)
    plot_->SetColor(options_.RunBackground);
  const bool run = viewMode_ == vmRun;
  // The buffer and synchronize buttons are for run mode alone, while the axis button also serves
  // browse mode. A mode other than the three known ones hides them all and keeps the present
  // background.
  for (TToolButton *b : {ToolButtonVisual, btnSyncWithExp, ToolButtonBuffer, ToolButtonLastBuffer, ToolButtonArray})
    b->SetVisible(run);
  btnVisualAxis->SetVisible(run || viewMode_ == vmBrowse);
  ToolBar->Arrange();
}

void TFrameView::SetPlotOptions(const SViewPortOptions &options) {
  options_ = options;
  // The background inside the plot options is replaced by that of the current mode before they are
  // applied; otherwise SetOptions would get a colour that ignores the mode.
  if (viewMode_ == vmRun)
    options_.Plot.backgroundColor = options_.RunBackground;
  else if (viewMode_ == vmTune)
    options_.Plot.backgroundColor = options_.TuneBackground;
  else if (viewMode_ == vmBrowse)
    options_.Plot.backgroundColor = options_.BrowseBackground;
  plot_->SetOptions(options_.Plot);
  SetStyleGrid->SetChecked(plot_->ShowGrid != 0);
  if (!options_.ShowMarker) {
    // The lock ends with this block. Turning the marker option on adds no marker here; only
    // turning it off acts at once.
    SPlotLock lock(*plot_);
    plot_->DeleteMarker(0);
  }
}

void TFrameView::RedrawIfRequired() {
  if (plot_->isUpdateRequired())
    plot_->DrawAll(true);
}

// ---- slice controls and the axis menu ----

int TFrameView::AxisImageIndex(int32_t code) {
  // Codes are compared as a whole here, while SetSliceAxisImage tests single bits. A combined code
  // such as 0x1800 gets the "?" picture 20 here but the X picture there.
  switch (code) {
  case 0x800:
    return 17;
  case 0x1000:
    return 18;
  case 0x2000:
    return 19;
  case 0x10001:
    return 21;
  default:
    return 20;
  }
}

void TFrameView::SetSliceAxisImage(int i, int32_t code) {
  if (i < 0 || i > 2)
    return;
  int picture = -1;
  // The sign must be tested first: -1 has all its bits set and would otherwise pass the 0x800 test
  // and show as X.
  if (code < 0)
    picture = 0; // a dimension without a binding
  else if (code & 0x800)
    picture = 1;
  else if (code & 0x1000)
    picture = 2;
  else if (code & 0x2000)
    picture = 3;
  else if (code & 0x10001)
    picture = 0;
  if (picture >= 0) {
    PaintSliceImage(*ImageAxis[i]->Picture(), picture);
    ImageAxis[i]->Invalidate();
  }
  // A code with none of the tested bits, such as 0, hides both pictures of the slice.
  ImageAxis[i]->SetVisible(picture >= 0);
  ImageProc[i]->SetVisible(picture >= 0);
}

void TFrameView::RebuildAxisControls() {
  btnVisualAxis->SetEnabled(false);
  for (int i = 0; i < 8; ++i) {
    ToolButtonDSet[i]->SetVisible(size_t(i) < selection_.size());
    ToolButtonDSet[i]->SetDown(size_t(i) < selection_.size() && selection_[size_t(i)]);
  }
  pmMenuAxis->Items()->Clear();
  // The first slot whose first stream exists names the dimensions for the whole frame. dimCount_
  // and selection_ must be up to date before this method runs.
  const SDataStream *stream = nullptr;
  for (const STraceDescriptor &d : slots_)
    if (d.Source && !d.Source->empty() && (*d.Source)[0]) {
      stream = (*d.Source)[0].get();
      break;
    }
  if (dimCount_ != 0 && stream) {
    for (int i = 0; i < dimCount_; ++i) {
      auto *m = new TMenuItem(this);
      // A dimension at or beyond the stream's used rank is not looked up. It gets its number from
      // 1 as caption and no picture, as does one without a bound variable.
      SVariable *v = i < int(stream->UsedRank()) ? stream->GetBindingObject(i) : nullptr;
      m->Caption = v ? v->GetName() : std::to_string(i + 1);
      m->SetTag(i);
      m->ImageIndex = v ? AxisImageIndex(v->GetAxisType()) : -1;
      m->OnClick = [this](TObject *s) { ActionSelectAxisExecute(s); };
      pmMenuAxis->Items()->Add(m);
    }
  } else {
    btnVisualAxis->SetImageIndex(20);
  }
  btnVisualAxis->SetEnabled(true);
  ToolBar->Arrange();
  // One dimension goes to X, so n dimensions leave n - 1 columns of 20 pixels plus one: 4 give 61,
  // 2 give 21 and 1 gives 1. Without dimensions the formula is negative and the width stays 1.
  PanelTrackBar->SetWidth(std::max(1, 20 * dimCount_ - 19));
}

// ---- title ----

void TFrameView::UpdateDimensionInfo() {
  const SDataStream *stream = nullptr;
  if (activeTrace_ >= 0 && size_t(activeTrace_) < traces_.size())
    stream = StreamOf(*traces_[size_t(activeTrace_)]);
  if (!stream) {
    plot_->Title = "No data";
    return;
  }
  std::string title;
  const int bindings = int(std::min<size_t>(stream->axes.size(), 4));
  // Starts at 1 because order_[0] is the X dimension, which has no slice position. A
  // one-dimensional stream thus ends up with an empty title.
  for (int q = 1; q < dimCount_ && q < 4; ++q) {
    const int pos = GetSlicePosition(q - 1);
    const int d = order_[size_t(q)];
    if (q < bindings) {
      if (SVariable *v = stream->GetBindingObject(d)) {
        title += v->GetName() + "(" + std::to_string(pos + 1) + ")";
        const std::vector<double> values = v->GetValues();
        // The cast turns a negative position into a huge number, so one comparison rejects both
        // ends. The value list may be shorter than the dimension, hence the second test. Position
        // 4 of a variable is shown as its name with (5), followed by the value only when both
        // tests pass.
        if (uint32_t(pos) < stream->PointsAlong(d) && size_t(pos) < values.size())
          title += "=" + FormatValueWithUnit(values[size_t(pos)], v->GetUnits(), fvAutoPrefix | fvDigitIsCount, 4, true);
        title += " ";
      }
    } else {
      title += std::to_string(q + 1) + "(" + std::to_string(pos + 1) + ")";
    }
  }
  plot_->Title = title;
}

// ---- printing ----

void TFrameView::PrintOn(TCanvas *canvas, int pageWidth, int pageHeight) {
  PrintPlotPage(*plot_, options_.Print, canvas, pageWidth, pageHeight);
}

bool TFrameView::PrintViewport() { return PrintPlotWithDialog(*plot_, options_.Print); }
