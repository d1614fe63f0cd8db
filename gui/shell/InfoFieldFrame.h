// The frame of information fields: the sample and experiment information of an experiment as
// edit controls in rows, built from the configuration's field definitions, and the edited
// values written back into the two field lists. It reads no files and sends nothing; the
// information dialog and the save dialog host it and send the lists.
#pragma once
#include "experiment/InfoField.h"
#include "platform/vcl/Forms.h"

#include <cstdint>
#include <string>
#include <vector>

class TLabel;

class TCustomInfoFrame : public TFrame {
public:
  struct SRecord {
    TControl *Editor = nullptr; // null for a kind without an editor
    TLabel *Label = nullptr;
    int32_t Kind = 0;
    bool Sample = false; // the group: the sample list, else the experiment list
    int32_t Index = 0;   // the field's place in its list
  };

  // The two field lists are rebuilt from their definitions at once, in place; they must
  // outlive the frame.
  TCustomInfoFrame(TComponent *owner, const std::string &samplePrefix, const SInfoFieldOptions &sampleOptions,
                   SInfoFields &sampleFields, const std::string &experimentPrefix,
                   const SInfoFieldOptions &experimentOptions, SInfoFields &experimentFields);

  // The editors' values into the two lists (the same lists the frame was given).
  void ReadBack(SInfoFields &sampleFields, SInfoFields &experimentFields) const;
  // The height every row needs; 0 until the first layout.
  int ComputedHeight() const { return computedHeight_; }
  const std::vector<SRecord> &Records() const { return records_; }
  // Lays the rows out for the frame's width: narrow at 250 pixels or less, else wide.
  void FrameResize(TObject *sender);

  // The height of a standard one-line edit.
  static int EditHeight();

private:
  void BuildRow(const std::string &prefix, const SInfoFieldOption &option, const SInfoField &field, int k,
                bool sample);

  std::vector<SRecord> records_;
  int computedHeight_ = 0;
};
