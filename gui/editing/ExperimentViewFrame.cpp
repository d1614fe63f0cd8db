/*
 * Keeps a two-column grid in step with one axis list and turns mouse and keys into editors or
 * actions. SetExperiment rebuilds rows_ and then sets the grid's current row; the grid's callback
 * into DrawGridSelectCell closes editors, decides on the track bar and refreshes the actions.
 * Editors and track bar are siblings laid over the grid, so scrolling and resizing have to move
 * them along. Painting and track bar set-up read the list under SAxisListRead. Finished edits
 * leave through Send as messages.
 */
#include "gui/editing/ExperimentViewFrame.h"

#include "core/DataBlock.h"
#include "experiment/AxisVector.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentViewIcons.h"
#include "net/CommunicationInterface.h"

#include <QComboBox>

#include <algorithm>
#include <cmath>

using namespace expview;

namespace {
// Measuring in BuildControls and painting in DrawGridDrawCell share this font, so the stored text
// metrics fit what is drawn.
TFont GridFont(bool bold) {
  TFont f;
  f.Size = 10;
  f.Style = bold ? fsBold : 0;
  f.Color = clBlack;
  return f;
}
} // namespace

TframeExperimentView::TframeExperimentView(TComponent *owner, SCommunicationInterface *client)
    : TFrame(owner), client_(client), bitmap_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 360, 240);
  // The order matters: SetMode and SetExperiment use the grid, the editors and the track bar
  // without null checks, so the controls must exist first.
  BuildControls();
  BuildActions();
  UseStandardDialogs();
  SetMode(tmRun);
  SetExperiment(nullptr);
}

// These callbacks capture this and reach rows_ and bitmap_, which are destroyed before the base
// class part. Clearing them keeps a late grid event from using dead members.
TframeExperimentView::~TframeExperimentView() {
  if (DrawGrid) {
    DrawGrid->OnDrawCell = nullptr;
    DrawGrid->OnSelectCell = nullptr;
    DrawGrid->OnTopLeftChanged = nullptr;
  }
}

void TframeExperimentView::BuildControls() {
  Images = new TImageList(this, 17, 17);
  NewImages = new TImageList(this, 24, 24);
  ImageAxis = new TImageList(this, 72, 24);
  PaintSmallIcons(*Images);
  PaintButtonIcons(*NewImages);
  PaintAxisIcons(*ImageAxis);

  DrawGrid = new SExpViewGrid(this);
  DrawGrid->SetParent(this);
  DrawGrid->SetAlign(alClient);
  DrawGrid->SetDefaultRowHeight(24);
  DrawGrid->SetColWidths(0, 90);
  DrawGrid->OnDrawCell = [this](TCanvas &c, int col, int row, const TRect &r, bool sel) {
    DrawGridDrawCell(c, col, row, r, sel);
  };
  DrawGrid->OnSelectCell = [this](int row) { DrawGridSelectCell(row); };
  DrawGrid->OnTopLeftChanged = [this](TObject *s) { DrawGridTopLeftChanged(s); };
  DrawGrid->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    DrawGridMouseDown(s, b, sh, x, y);
  };
  DrawGrid->OnDblClick = [this](TObject *s) { DrawGridDblClick(s); };
  DrawGrid->OnKeyPress = [this](TObject *s, wchar_t &k) { DrawGridKeyPress(s, k); };
  DrawGrid->OnKeyDown = [this](TObject *s, uint16_t &k, TShiftState sh) { DrawGridKeyDown(s, k, sh); };

  // Layout numbers, measured once with the grid's bold font.
  bitmap_->SetSize(8, 8);
  // The bitmap serves here just as a canvas to measure on, so 8 by 8 is enough; DrawGridDrawCell
  // resizes it to the cell later.
  TCanvas *c = bitmap_->Canvas();
  c->Font = GridFont(true);
  metrics_.traceWidth = c->TextWidth("trace") + 4;
  metrics_.scansWidth = c->TextWidth("scans") + 4;
  // Centres text in the 24-pixel row: a text height of 16 gives an offset of 4.
  metrics_.textOffset = (24 - c->TextHeight("scans")) / 2;

  SpinEditInGrid = new SSpinEdit(this);
  SpinEditInGrid->SetParent(this);
  SpinEditInGrid->SetBorderStyle(bsNone);
  SpinEditInGrid->OnValueModified = [this](TObject *s) { InGridValueModified(s); };
  SpinEditInGrid->OnEnterPress = [this](TObject *s, wchar_t &k) { SpinEditInGridKeyPress(s, k); };
  SpinEditInGrid->Hide();

  EditInGrid = new TEdit(this);
  EditInGrid->SetParent(this);
  EditInGrid->SetBorderStyle(bsNone);
  TFont f = *EditInGrid->Font();
  f.Size = 10;
  EditInGrid->SetFont(f);
  EditInGrid->OnKeyPress = [this](TObject *s, wchar_t &k) { EditInGridKeyPress(s, k); };
  EditInGrid->Hide();

  ComboInGrid = new TComboBox(this);
  ComboInGrid->SetParent(this);
  ComboInGrid->SetStyle(csDropDownList);
  ComboInGrid->SetFont(f);
  ComboInGrid->OnKeyPress = [this](TObject *s, wchar_t &k) { EditInGridKeyPress(s, k); };
  ComboInGrid->OnChange = [this](TObject *s) { ComboInGridChange(s); };
  ComboInGrid->Hide();

  TrackBar = new STrackBar(this);
  TrackBar->SetParent(this);
  TrackBar->SetLeftBackColor(kProgress);
  TrackBar->SetRightBackColor(kTrackRight);
  TrackBar->SetTrackColor(clBlack);
  TrackBar->SetTrackBorder(0);
  TrackBar->SetThumbColor(clBtnFace);
  TrackBar->SetOnChangedValue([this](TObject *s, int p) { TrackBarChangedValue(s, p); });
  TrackBar->SetOnKeyDown([this](TObject *s, uint16_t &k, TShiftState sh) { TrackBarKeyDown(s, k, sh); });
  TrackBar->Hide();
}

// Also null while no list is set. The pointer leads into rows_, so it must not be kept across
// SetExperiment, which rebuilds that vector.
const SExpViewRow *TframeExperimentView::RowAt(int row) const {
  if (!list_ || row < 0 || row >= static_cast<int>(rows_.size()))
    return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

// Tests the atSum bit, so an axis that carries other bits as well still counts; null entries are
// skipped.
bool TframeExperimentView::ListHasSum() const {
  if (!list_)
    return false;
  return std::any_of(list_->begin(), list_->end(), [](const SAxis *a) { return a && (a->type & atSum); });
}

// The previous list must still be alive at this call, because its emptiness is read before list_
// is replaced. The row objects of the old list are dropped here, so row pointers taken earlier
// become invalid.
void TframeExperimentView::SetExperiment(SAxisVector *list) {
  editState_ = 0;
  trackRow_ = -1;
  editRow_ = -1;
  hiddenEditor_ = 0;
  // The row is saved only from a list that had rows, so passing through null keeps the place. With
  // row 5 current, then null, then a list of 4 rows, the clamp below selects row 3.
  if (list_ && !list_->empty())
    rememberedRow_ = DrawGrid->Row();
  const bool hadEditor = SpinEditInGrid->Visible() || ComboInGrid->Visible();
  SpinEditInGrid->Hide();
  ComboInGrid->Hide();
  if (hadEditor)
    DrawGrid->SetFocus();
  list_ = list;
  rows_.clear();
  if (!list_ || list_->empty()) {
    EditInGrid->Hide();
    TrackBar->Hide();
    DrawGrid->SetRowCount(0);
    // Row -1 stands for no selection, so the actions get their states for an empty view.
    ApplyActionStates(ExpActionStates(rows_, -1, mode_, false));
    DrawGrid->Repaint();
    return;
  }
  // The rows come before the grid's row count, since the count can trigger scrolling and painting
  // that index rows_.
  rows_ = BuildExpViewRows(list_);
  DrawGrid->SetRowCount(static_cast<int>(rows_.size()));
  const int row = rememberedRow_ < 0 ? 0 : std::clamp(rememberedRow_, 0, static_cast<int>(rows_.size()) - 1);
  DrawGrid->SetRow(row); // runs the row selection
  // The new row count may have shown or hidden the scroll bar, which changes ClientWidth, so the
  // columns are laid out again.
  FrameResize();
  DrawGrid->Invalidate();
}

// The first column takes 35 percent of the client width, held between 90 and 180. A width of 200
// gives 70, raised to 90, and leaves 109 for the values; a width of 1000 gives 350, cut to 180,
// and leaves 819.
void TframeExperimentView::FrameResize(TObject *) {
  const int client = DrawGrid->ClientWidth();
  const int col0 = static_cast<int>(std::clamp(0.35 * client, 90.0, 180.0));
  DrawGrid->SetColWidths(0, col0);
  DrawGrid->SetColWidths(1, client - col0 - 1);
  PlaceEditors();
  if (TrackBar->Visible() && trackRow_ >= 0) {
    const TRect r = DrawGrid->CellRect(1, trackRow_);
    TrackBar->SetBounds(DrawGrid->Left() + r.Left, DrawGrid->Top() + r.Top + 1, r.Width(), r.Height() - 2);
  }
  DrawGrid->Invalidate();
}

void TframeExperimentView::Resize() {
  TFrame::Resize();
  // The grid is null until BuildControls has run, so a resize arriving earlier has nothing to lay
  // out.
  if (DrawGrid)
    FrameResize();
}

// Leaving tmTune takes the track bar away, and tmRun also closes an open spin editor. The bar is
// brought up by DrawGridSelectCell, not here.
void TframeExperimentView::SetMode(STreeMode mode) {
  mode_ = mode;
  if (mode_ != tmTune) {
    TrackBar->Hide();
    trackRow_ = -1;
  }
  if (mode_ == tmRun) {
    editRow_ = -1;
    if (SpinEditInGrid->Visible()) {
      SpinEditInGrid->Hide();
      editState_ = 0;
      DrawGrid->SetFocus();
    }
  }
  FrameResize();
  // The actions follow the mode at once, not only at the next selection.
  if (list_ && DrawGrid->Row() >= 0)
    ApplyActionStates(ExpActionStates(rows_, DrawGrid->Row(), mode_, ListHasSum()));
}

void TframeExperimentView::UpdateChangedValues() {
  const int first = DrawGrid->TopRow();
  // The extra row covers one cut off at the bottom edge. With top row 5 and 10 whole rows visible,
  // rows 5 to 15 are checked, or fewer if the list ends sooner.
  const int last = std::min(static_cast<int>(rows_.size()), first + DrawGrid->VisibleRowCount() + 1);
  for (int i = first; i < last; ++i) {
    const SExpViewRow &r = rows_[static_cast<size_t>(i)];
    // A variable row is judged by its variable, other rows by their axis; a nonzero status marks
    // the object as changed.
    const SObject *o = r.variable ? static_cast<const SObject *>(r.variable) : static_cast<const SObject *>(r.axis);
    if (o && o->status != 0)
      DrawGrid->InvalidateCell(1, i);
  }
}

// Leaves editState_, editRow_ and the focus alone; CloseEditors is the variant that ends the edit
// and returns the focus to the grid.
void TframeExperimentView::HideEditorsOnly() {
  SpinEditInGrid->Hide();
  EditInGrid->Hide();
  ComboInGrid->Hide();
}

void TframeExperimentView::CloseEditors() {
  editState_ = 0;
  editRow_ = -1;
  HideEditorsOnly();
  DrawGrid->SetFocus();
}

// Moves just the editors that are visible, so one has to be shown before this call to be placed by
// it.
void TframeExperimentView::PlaceEditors() {
  const int row = DrawGrid->Row();
  if (row < 0)
    return;
  const TRect r = DrawGrid->CellRect(1, row);
  // An empty rectangle means the row is scrolled out of view; the editors then stay where they
  // are.
  if (r.Right <= r.Left)
    return;
  // CellRect counts from the grid's corner, but the editors are children of the frame, so the
  // grid's own position is added.
  const int left = DrawGrid->Left() + r.Left, top = DrawGrid->Top() + r.Top + 2;
  if (SpinEditInGrid->Visible()) {
    // The size and repetitions editors keep their own place inside the cell.
    const int x = editState_ == 2 ? 100 : 5;
    SpinEditInGrid->SetBounds(left + x, top, 72, r.Height() - 4);
  }
  if (EditInGrid->Visible())
    EditInGrid->SetBounds(left, top, r.Width() - 24, r.Height() - 2);
  if (ComboInGrid->Visible())
    ComboInGrid->SetBounds(left, top, r.Width() - 24, r.Height() - 2);
}

// Runs on each SetRow of the grid, even for the row that is already current, so selecting a row
// again also ends an edit in progress.
void TframeExperimentView::DrawGridSelectCell(int row) {
  rememberedRow_ = row;
  HideEditorsOnly();
  editState_ = 0;
  hiddenEditor_ = 0;
  if (!list_ || row < 0 || row >= static_cast<int>(rows_.size())) {
    TrackBar->Hide();
    trackRow_ = -1;
    return;
  }
  editRow_ = -1;
  const SExpViewRow &r = rows_[static_cast<size_t>(row)];
  // atParameter is compared as a whole value while atSignal is tested as a bit, so a signal axis
  // is excluded whatever other bits it has.
  const bool track = r.IsAxis() && mode_ == tmTune && r.axis->type != atParameter && !(r.axis->type & atSignal);
  PlaceEditors();
  if (track) {
    trackRow_ = row;
    const TRect cell = DrawGrid->CellRect(1, row);
    TrackBar->SetBounds(DrawGrid->Left() + cell.Left, DrawGrid->Top() + cell.Top + 1, cell.Width(), cell.Height() - 2);
    {
      SAxisListRead lock(list_);
      TrackBar->SetMin(1);
      // The axis position counts from 0 and the bar from 1. Size 16 at position 3 gives a range of
      // 1 to 16 with the thumb at 4; size 0 still gives a range of 1 to 1.
      TrackBar->SetMax(std::max(1, r.axis->size));
      const auto keep = TrackBar->OnChangedValue;
      TrackBar->OnChangedValue = nullptr; // placing the thumb is no choice of the operator
      TrackBar->SetPos(r.axis->position + 1);
      TrackBar->OnChangedValue = keep;
    }
    TrackBar->Show();
    // The bar takes the keyboard here; TrackBarKeyDown passes the up and down keys back to the row
    // selection.
    TrackBar->SetFocus();
  } else {
    TrackBar->Hide();
    trackRow_ = -1;
  }
  ApplyActionStates(ExpActionStates(rows_, row, mode_, ListHasSum()));
}

// A negative field means leave that property as it is, so a partial set of states can be laid over
// an earlier full one.
void TframeExperimentView::ApplyActionStates(const SExpActionStates &states) {
  for (int a = 0; a < eaCount; ++a) {
    TAction *act = actions_[static_cast<size_t>(a)];
    if (!act)
      continue;
    const SExpActionState &s = states[static_cast<size_t>(a)];
    if (s.visible >= 0)
      act->SetVisible(s.visible != 0);
    if (s.enabled >= 0)
      act->SetEnabled(s.enabled != 0);
    if (s.checked >= 0)
      act->SetChecked(s.checked != 0);
  }
}

// Composes the cell in bitmap_ and copies it to the screen in one step, so half-drawn content
// never shows. The layers go from background and progress through lines and icons to text, with
// the edit button on top.
void TframeExperimentView::DrawGridDrawCell(TCanvas &canvas, int col, int row, const TRect &rect, bool selected) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !list_)
    return;
  const int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0)
    return;
  // Held until the function returns, since both the look and the property lookup read objects of
  // the list.
  SAxisListRead lock(list_);
  const SExpViewRow &r = rows_[static_cast<size_t>(row)];
  SPropImage *prop = col == 1 && r.variable ? FindVariableProperty(*r.variable, spec_, pulse_) : nullptr;
  const SCellLook look = ExpViewCellLook(rows_, row, col, mode_, selected, w, metrics_, list_->triggers, prop);
  // The bitmap is reused between cells and resized only when the cell size differs from the last
  // one drawn.
  if (bitmap_->Width() != w || bitmap_->Height() != h)
    bitmap_->SetSize(w, h);
  TCanvas &c = *bitmap_->Canvas();
  c.Brush = TBrush{look.background, bsSolid};
  c.FillRect({0, 0, w, h});
  if (look.progressWidth > 0) {
    c.Brush = TBrush{kProgress, bsSolid};
    c.FillRect({0, 0, std::min(w, look.progressWidth), h});
  }
  if (look.rightLine) {
    c.Pen = TPen{clGray, 1, psSolid, pmCopy};
    c.MoveTo(w - 1, 0);
    c.LineTo(w - 1, h);
  }
  if (look.orderIcon >= 0)
    Images->Draw(&c, 64, 0, look.orderIcon);
  if (look.flyBack) {
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Polyline(std::vector<TPoint>{{61, h - 3}, {42, h - 3}, {49, h - 1}});
  }
  if (look.pauseIcon >= 0)
    Images->Draw(&c, 78, 8, look.pauseIcon);
  if (look.axisIcon >= 0)
    ImageAxis->Draw(&c, 3, 0, look.axisIcon);
  if (look.icon >= 0)
    Images->Draw(&c, 3, 0, look.icon);
  c.Font = GridFont(look.bold);
  c.Font.Color = look.textColor;
  c.Brush.Style = bsClear;
  for (const SCellText &t : look.texts) {
    // Clipped text ends where the edit button starts, or at the cell's edge when there is none.
    if (look.clip)
      c.TextRect({0, 0, look.editButton ? w - kEditButtonWidth : w, h}, t.x, t.y, t.text);
    else
      c.TextOut(t.x, t.y, t.text);
  }
  if (look.editButton)
    NewImages->Draw(&c, w - kEditButtonWidth, 0, kEditButton);
  canvas.Draw(rect.Left, rect.Top, *bitmap_);
}

void TframeExperimentView::DrawGridMouseDown(TObject *, TMouseButton button, TShiftState, int x, int y) {
  // Kept for DrawGridDblClick, which receives no coordinates of its own.
  mouseDown_ = {x, y};
  int col = -1, row = -1;
  DrawGrid->MouseToCell(x, y, col, row);
  if (button == mbRight) {
    if (row < 0 || !list_)
      return;
    // The grid selects by itself on the left button only. SetRow also applies the full action
    // states, so the right-click refinement has to follow it or it would be overwritten.
    DrawGrid->SetRow(row);
    SExpActionStates refined{};
    RefineOnRightClick(rows_, row, refined);
    ApplyActionStates(refined);
    const TPoint p = DrawGrid->ClientToScreen({x, y});
    running_ = true;
    MenuExp->Popup(p.x, p.y);
    running_ = false;
    return;
  }
  // The row's edit button: the value dialog of any variable (the menu offers it for parameters).
  if (button == mbLeft && mode_ != tmRun && row >= 0 && x >= DrawGrid->ClientWidth() - 20)
    MagicButton();
}

void TframeExperimentView::DrawGridDblClick(TObject *) {
  const SExpViewRow *r = Current();
  if (!r)
    return;
  if (!r->IsAxis()) {
    Run(eaParamChangeValue);
    return;
  }
  const int32_t type = r->axis->type;
  if (type & atSetup)
    return;
  // The value cell is split 100 pixels in, matching the offset PlaceEditors uses for repetitions.
  // With a first column of 90, a double click at x 150 means the size and one at x 200 the
  // repetitions.
  if (mouseDown_.x < DrawGrid->ColWidths(0) + 100) {
    if (mode_ == tmEdit && type != atParameter)
      AxisEditSize();
    return;
  }
  // Repetitions open in more cases than the size: a parameter axis in any mode, and a signal axis
  // while tuning too.
  if (mode_ == tmEdit || type == atParameter || ((type & atSignal) && mode_ == tmTune))
    AxisEditRepeats();
}

void TframeExperimentView::DrawGridKeyPress(TObject *, wchar_t &key) {
  if (key != L'\r')
    return;
  const SExpViewRow *r = Current();
  if (!r)
    return;
  // Enter is consumed for any valid row, even when the mode or axis type opens nothing.
  key = 0;
  if (!r->IsAxis())
    Run(eaParamChangeValue);
  else if (r->axis->type != atParameter && mode_ == tmEdit)
    AxisEditSize();
}

void TframeExperimentView::DrawGridKeyDown(TObject *, uint16_t &key, TShiftState shift) {
  if (!shift.Contains(ssCtrl))
    return;
  const SExpViewRow *r = Current();
  SExpAction a = eaCount;
  switch (key) {
  case 'U': a = eaParamMoveUp; break;
  case 'D': a = eaParamMoveDn; break;
  case 'E': a = eaParamEdit; break;
  case VK_INSERT: a = eaParamAdd; break;
  case VK_DELETE: a = eaParamDelete; break;
  // One short-cut serves both row kinds: repetitions on an axis row, the value on a variable row.
  case VK_RETURN: a = r && r->IsAxis() ? eaAxisEditRepeats : eaParamChangeValue; break;
  default: return;
  }
  // Zeroed before the action runs, so the grid's own key handling ignores it; a known short-cut is
  // swallowed even if its action is hidden.
  key = 0;
  const TAction *act = Action(a);
  if (act && act->Visible())
    Run(a);
}

// Applies to the row that owns the track bar. When it scrolls away, hiddenEditor_ notes which
// editor was open, and the same one returns with the row. Further scrolling finds neither editor
// visible and leaves that note as it is.
void TframeExperimentView::DrawGridTopLeftChanged(TObject *) {
  if (trackRow_ >= 0) {
    const TRect cell = DrawGrid->CellRect(1, trackRow_);
    if (cell.Right <= cell.Left) {
      TrackBar->Hide();
      if (SpinEditInGrid->Visible())
        hiddenEditor_ = 1;
      else if (EditInGrid->Visible())
        hiddenEditor_ = 2;
      HideEditorsOnly();
      editState_ = 0;
    } else {
      TrackBar->SetBounds(DrawGrid->Left() + cell.Left, DrawGrid->Top() + cell.Top + 1, cell.Width(),
                          cell.Height() - 2);
      TrackBar->Show();
      if (hiddenEditor_ == 1)
        SpinEditInGrid->Show();
      else if (hiddenEditor_ == 2)
        EditInGrid->Show();
      hiddenEditor_ = 0;
    }
  }
  PlaceEditors();
}

void TframeExperimentView::TrackBarKeyDown(TObject *, uint16_t &key, TShiftState) {
  if (key != VK_UP && key != VK_DOWN)
    return;
  // The arrows change the row instead of the thumb. At the first or last row nothing moves, but
  // the focus still goes to the grid.
  const int to = DrawGrid->Row() + (key == VK_UP ? -1 : 1);
  key = 0;
  if (to >= 0 && to < DrawGrid->RowCount())
    DrawGrid->SetRow(to);
  // Comes after SetRow, because selecting an axis row can give the focus to the track bar again.
  DrawGrid->SetFocus();
}

// A null message is dropped, so callers may pass on a failed build. With a client, release gives
// up ownership and the frame no longer frees the block.
void TframeExperimentView::Send(std::unique_ptr<STCPIPSerialBlock> message) {
  if (!message)
    return;
  if (client_)
    client_->Send(message.release());
  else
    expedit::Send(std::move(message));
}
