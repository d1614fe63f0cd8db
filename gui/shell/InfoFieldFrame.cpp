// The information-field frame: one labelled editor per field definition, laid out in rows
// (choice lists and numbers two to a row), and the read-back into the field lists.
#include "gui/shell/InfoFieldFrame.h"

#include "components/SpinEdit.h"
#include "core/TextHelpers.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/StdCtrls.h"

#include <QLineEdit>

#include <cstdio>

namespace {
constexpr int32_t kHalfWidth = ifChoice | ifNumber; // two to a row
constexpr int kMaxMemoLine = 2047;
} // namespace

int TCustomInfoFrame::EditHeight() {
  TEdit probe(nullptr);
  return probe.Height();
}

TCustomInfoFrame::TCustomInfoFrame(TComponent *owner, const std::string &samplePrefix,
                                   const SInfoFieldOptions &sampleOptions, SInfoFields &sampleFields,
                                   const std::string &experimentPrefix, const SInfoFieldOptions &experimentOptions,
                                   SInfoFields &experimentFields)
    : TFrame(owner) {
  SetName("CustomInfoFrame");
  sampleFields.SetFromOptions(sampleOptions, false);
  experimentFields.SetFromOptions(experimentOptions, false);
  for (std::size_t k = 0; k < sampleOptions.size() && k < sampleFields.size(); ++k)
    BuildRow(samplePrefix, sampleOptions[k], sampleFields[k], int(k), true);
  for (std::size_t k = 0; k < experimentOptions.size() && k < experimentFields.size(); ++k)
    BuildRow(experimentPrefix, experimentOptions[k], experimentFields[k], int(k), false);
  OnResize = [this](TObject *sender) { FrameResize(sender); };
}

void TCustomInfoFrame::BuildRow(const std::string &prefix, const SInfoFieldOption &option, const SInfoField &field,
                                int k, bool sample) {
  SRecord r;
  r.Kind = option.kind;
  r.Sample = sample;
  r.Index = k;
  r.Label = new TLabel(this);
  r.Label->SetParent(this);
  char caption[512];
  std::snprintf(caption, sizeof caption, "%s%i. %s%s", prefix.c_str(), k + 1, option.name.c_str(),
                (option.kind & ifRequired) ? " *" : "");
  r.Label->SetCaption(caption);
  switch (option.kind & ifTypeMask) {
  case ifText: {
    auto *e = new TEdit(this);
    e->SetText(field.text);
    e->LineEdit()->setMaxLength(int(option.maximum));
    r.Editor = e;
    break;
  }
  case ifChoice: {
    auto *c = new TComboBox(this);
    c->SetStyle(csDropDownList);
    c->Items().Add("Select item");
    int selected = 0;
    for (std::size_t i = 0; i < option.choices.size(); ++i) {
      c->Items().Add(option.choices[i]);
      if (selected == 0 && option.choices[i] == field.text)
        selected = int(i) + 1;
    }
    c->SetItemIndex(selected);
    r.Editor = c;
    break;
  }
  case ifChoiceIndex: {
    auto *c = new TComboBox(this);
    c->SetStyle(csDropDownList);
    r.Editor = c;
    break;
  }
  case ifNumber: {
    auto *s = new SSpinEdit(this);
    s->SetValueType(vtFloat);
    s->SetMinValue(option.minimum);
    s->SetMaxValue(option.maximum);
    s->SetValue(field.number);
    r.Editor = s;
    break;
  }
  case ifMemo: {
    auto *m = new TMemo(this);
    m->SetScrollBars(ssVertical);
    std::vector<std::string> lines;
    SplitLines(field.text, lines, true);
    for (std::string &line : lines) {
      if (line.size() > kMaxMemoLine)
        line.resize(kMaxMemoLine);
      m->Lines().Add(line);
    }
    r.Editor = m;
    break;
  }
  default:
    break;
  }
  if (r.Editor) {
    r.Editor->SetParent(this);
    r.Editor->SetTag(k);
  }
  records_.push_back(r);
}

void TCustomInfoFrame::FrameResize(TObject *) {
  const double H = EditHeight();
  const double W = Width();
  const bool wide = Width() > 250;
  int r = 0, m = 0, p = 0;
  for (SRecord &rec : records_) {
    if (rec.Editor) {
      const bool half = (rec.Kind & kHalfWidth) != 0;
      if (half && p == 1)
        --r;
      const bool right = half && p == 1;
      int labelLeft, labelTop, editLeft, editTop, editWidth;
      if (wide) {
        labelLeft = right ? int(W / 2 + 5) : 5;
        labelTop = int(H * 1.3 * r + 11 + 2 * H * m);
        editTop = int(H * 1.3 * r + 10 + 2 * H * m);
        editLeft = half ? int((0.25 + 0.5 * p) * (W - 10)) : int(0.25 * (W - 10) + 5);
        editWidth = half ? int(0.25 * (W - 20)) : int(3 * (W - 10) / 4);
      } else {
        labelLeft = editLeft = right ? int(W / 2 + 5) : 5;
        labelTop = int(H * 1.8 * r + 4 + 2 * H * m);
        editTop = int(H * 1.8 * r + 18 + 2 * H * m);
        editWidth = half ? int((W - 20) / 2) : int(W - 10);
      }
      int editHeight = int(H);
      if ((rec.Kind & ifTypeMask) == ifMemo) {
        editHeight = int(3 * H);
        ++m;
      }
      rec.Label->SetLeft(labelLeft);
      rec.Label->SetTop(labelTop);
      rec.Editor->SetBounds(editLeft, editTop, editWidth, editHeight);
      p = (half && p == 0) ? 1 : 0;
    }
    ++r;
  }
  ++r;
  computedHeight_ = wide ? int(H * 1.3 * r + 11 + 2 * H * m) : int(H * 1.8 * r + 18 + 2 * H * m);
}

void TCustomInfoFrame::ReadBack(SInfoFields &sampleFields, SInfoFields &experimentFields) const {
  for (const SRecord &rec : records_) {
    SInfoFields &list = rec.Sample ? sampleFields : experimentFields;
    if (!rec.Editor || rec.Index < 0 || std::size_t(rec.Index) >= list.size())
      continue;
    SInfoField &field = list[std::size_t(rec.Index)];
    switch (rec.Kind & ifTypeMask) {
    case ifText:
      field.text = static_cast<TEdit *>(rec.Editor)->Text();
      break;
    case ifChoice: {
      auto *c = static_cast<TComboBox *>(rec.Editor);
      const int i = c->ItemIndex();
      field.text = i <= 0 ? std::string() : c->Items()[i];
      break;
    }
    case ifChoiceIndex:
      field.choiceIndex = static_cast<TComboBox *>(rec.Editor)->ItemIndex();
      break;
    case ifNumber:
      field.number = static_cast<SSpinEdit *>(rec.Editor)->GetValue();
      break;
    case ifMemo: {
      auto *memo = static_cast<TMemo *>(rec.Editor);
      std::string text;
      for (int i = 0; i < memo->Lines().Count(); ++i) {
        if (i)
          text += '\n';
        text += memo->Lines()[i];
      }
      field.text = text;
      break;
    }
    default:
      break;
    }
  }
}
