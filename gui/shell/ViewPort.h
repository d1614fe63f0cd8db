// What the main window needs of the windows that draw live data: the view ports on the split
// panel and the scope. The view frame and the scope implement these; the window routes data
// updates to them by request id and drives the view ports' sources, modes and scales.
#pragma once
#include "core/FloatRect.h"

#include <cstddef>
#include <cstdint>
#include <string>

class SDataTransferRequest;
class SExperiment;

// A window that takes data updates: the header and the payload, whose stream data starts at
// dataOffset. True when it used them; false withdraws the request.
class SLiveView {
public:
  virtual ~SLiveView() = default;
  virtual bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                                std::size_t dataOffset) = 0;
};

// One view port. It owns the 20 request ids from its base (0 for the first, 20 for the second).
class SViewPort : public SLiveView {
public:
  static constexpr int32_t kIdsPerViewPort = 20;

  virtual int32_t RequestBase() const = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool on) = 0;
  // Trace slot `slot` shows the experiment (the editor experiment when `editor` is set).
  virtual void SetTraceSource(SExperiment *experiment, int32_t slot, bool editor) = 0;
  // Whether a trace slot shows the experiment.
  virtual bool ShowsExperiment(const SExperiment *experiment) const = 0;
  // Drops every slot that shows the experiment (before it is deleted): no trace keeps a
  // pointer into it afterwards.
  virtual void RemoveExperiment(const SExperiment *) {}
  virtual void SetBufferSelection(int32_t bits) = 0;
  // 7 run or pause, 1 tune, 4 otherwise; the experiment's streams with it.
  virtual void SetViewMode(int32_t mode, SExperiment *experiment) = 0;
  // 3 linked to view port 0's scale, 1 free.
  virtual void SetScaleMode(int32_t mode) = 0;
  virtual SFloatRect GetScreenBoundBox() const = 0;
  virtual void SetScreenBoundBox(const SFloatRect &box) = 0;
  // Follows the experiment's current point.
  virtual void SyncWithExperiment(SExperiment &experiment) = 0;
  virtual void UpdateView() = 0;
  // Draws when an update is pending (each refresh tick).
  virtual void RedrawIfRequired() {}
};
