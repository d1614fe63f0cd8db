// The experiment view: one axis list of the GUI's copy of the experiment as a two-column tree
// grid (an axis row, then its variables while it is expanded) with the run progress, a track bar
// per axis while tuning, in-grid editors for sizes, repetitions and values, and the actions that
// edit the list. The frame never changes its copy: every edit leaves it as one experiment-edit
// message to the engine, and it redraws when the engine's changes come back.
#pragma once
#include "components/SpinEdit.h"
#include "components/TrackBar.h"
#include "gui/editing/ExperimentViewCells.h"
#include "gui/editing/ExperimentViewGrid.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class SAxis;
class SAxisVector;
class SCommunicationInterface;
class SDataBlock;
class SParameter;
class SPropImage;
class SPulseConfig;
class SSpecImage;
class SVariable;
class TForm;

class TframeExperimentView : public TFrame {
public:
  // `client` gets every edit the frame sends (not owned); without one the edits go where every
  // editing window's go (the program's GUI client).
  TframeExperimentView(TComponent *owner, SCommunicationInterface *client);
  ~TframeExperimentView() override;

  // Shows an axis list (null: none); the caller holds the experiment's lock.
  void SetExperiment(SAxisVector *list);
  STreeMode Mode() const { return mode_; }
  void SetMode(STreeMode mode);
  // Redraws the value cells of the rows whose objects changed.
  void UpdateChangedValues();
  // The frame remembers no axis to re-select, so there is nothing to restore.
  void RestoreSelection() {}
  int FindAxisRow(const SAxis *axis) const { return ::FindAxisRow(rows_, axis); }
  void FrameResize(TObject *sender = nullptr);

  // Where the frame looks up the properties behind variables; not owned.
  void SetSpecImage(const SSpecImage *spec) { spec_ = spec; }
  void SetPulseConfig(SPulseConfig *pulse) { pulse_ = pulse; }
  // Called by "Add QuickSet" with 0, the parameter's name and its text form.
  std::function<void(int, const std::string &, const std::string &)> OnNewQuickSet;

  // The dialogs the value and table actions open, each given the frame's panel item as its
  // tag; unset ones open nothing. The variable and property pointers stay valid while it runs.
  struct SDialogs {
    std::function<void(SParameter &, SPropImage &, int tag)> sweep, selection;
    std::function<void(SVariable &, bool signalAxis, int tag)> property;
    std::function<void(SVariable &decision, int tag)> condition;
    std::function<void(SAxis *axis, const SSpecImage *spec, int tag)> tableLoader;
  };
  SDialogs Dialogs;
  // The program's own dialogs (the constructor's choice); tests put hooks of their own.
  void UseStandardDialogs();

  // Runs an action as the menu would (grid focus not required); false when it did not run.
  bool Run(SExpAction a);
  TAction *Action(SExpAction a) const { return actions_[static_cast<size_t>(a)]; }
  const SExpViewRows &Rows() const { return rows_; }
  int PanelItem() const { return Tag() == 1 ? 10 : 9; }
  int EditState() const { return editState_; }
  int TrackBarRow() const { return trackRow_; }
  const SExpViewMetrics &Metrics() const { return metrics_; }

  SExpViewGrid *DrawGrid = nullptr;
  TImageList *Images = nullptr, *NewImages = nullptr, *ImageAxis = nullptr;
  TActionList *ActionList1 = nullptr;
  TPopupMenu *MenuExp = nullptr;
  SSpinEdit *SpinEditInGrid = nullptr;
  TEdit *EditInGrid = nullptr;
  TComboBox *ComboInGrid = nullptr;
  STrackBar *TrackBar = nullptr;

  // Event handlers.
  void DrawGridSelectCell(int row);
  void DrawGridDrawCell(TCanvas &canvas, int col, int row, const TRect &rect, bool selected);
  void DrawGridMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);
  void DrawGridDblClick(TObject *sender);
  void DrawGridKeyPress(TObject *sender, wchar_t &key);
  // The menu's short-cuts while the grid has the focus.
  void DrawGridKeyDown(TObject *sender, uint16_t &key, TShiftState shift);
  void DrawGridTopLeftChanged(TObject *sender);
  void InGridValueModified(TObject *sender);
  void SpinEditInGridKeyPress(TObject *sender, wchar_t &key);
  void EditInGridKeyPress(TObject *sender, wchar_t &key);
  void ComboInGridChange(TObject *sender);
  void TrackBarChangedValue(TObject *sender, int position);
  void TrackBarKeyDown(TObject *sender, uint16_t &key, TShiftState shift);

protected:
  void Resize() override;

private:
  void BuildControls();
  void BuildActions();
  void ApplyActionStates(const SExpActionStates &states);
  void PlaceEditors();
  void CloseEditors();
  void HideEditorsOnly();
  // The row's object, or null when out of range.
  const SExpViewRow *RowAt(int row) const;
  const SExpViewRow *Current() const { return RowAt(DrawGrid->Row()); }
  bool ListHasSum() const;
  void Send(std::unique_ptr<class STCPIPSerialBlock> message);

  // Actions (ExperimentViewActions.cpp).
  // The size (state 1) or repetitions (state 2) editor over the current axis row's value cell.
  void OpenSpinEditor(int state, int x, bool repetitions, double increment);
  void AxisEditSize();
  void AxisEditRepeats();
  void ParamChangeValue();
  void MagicButton();
  void ParamMove(bool up);
  void ParamAdd();
  void ParamEdit();
  void ParamDelete();
  void ParamListEdit();
  void ParamAddQuickVar();
  void ChangeAxisType(int32_t type);
  void ToggleAxisFlag(int32_t bit);
  void ExpandAxis(bool expand);

  SCommunicationInterface *client_;
  SAxisVector *list_ = nullptr;
  SExpViewRows rows_;
  STreeMode mode_ = tmRun;
  const SSpecImage *spec_ = nullptr;
  SPulseConfig *pulse_ = nullptr;
  int editState_ = 0; // 0 none, 1 size, 2 repetitions
  int editRow_ = -1, trackRow_ = -1, rememberedRow_ = -1;
  int hiddenEditor_ = 0; // 1 spin edit, 2 text edit, hidden while its row is scrolled away
  TPoint mouseDown_;
  SExpViewMetrics metrics_;
  std::unique_ptr<TBitmap> bitmap_;
  std::array<TAction *, eaCount> actions_{};
  bool running_ = false; // an action from the menu or the grid is running
};
