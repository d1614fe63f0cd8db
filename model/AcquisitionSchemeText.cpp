// Text forms of an acquisition scheme: its input and output texts and its configuration section.
#include "core/ParameterFileLoader.h"
#include "core/TextHelpers.h"
#include "model/AcquisitionScheme.h"

// Counterpart of GetInputText: the piece before the separator is the second text. An index outside
// the list is ignored.
void SAcquisitionScheme::SetInputText(std::size_t index, const std::string &text) {
  if (index >= Inputs.size())
    return;
  std::vector<std::string> pieces;
  SplitString(text, pieces, 2, ", ", "");
  Inputs[index].SecondText = pieces[0];
  Inputs[index].FirstText = pieces[1];
}

void SAcquisitionScheme::SetOutputsText(const std::string &text) {
  std::vector<std::string> pieces;
  // The number of outputs comes from the scheme, not from the text, so the type must be set before
  // the outputs are read.
  SplitString(text, pieces, static_cast<int>(Outputs.size()), ", ", "");
  for (std::size_t i = 0; i < Outputs.size(); ++i)
    Outputs[i] = pieces[i];
}

void SAcquisitionScheme::WriteSection(SParameterFileLoader &file) const {
  // Prefix and name are joined without a separator: a scheme named "A" is stored in section
  // "ACQSCHEMEA". ReadSection builds the same key.
  const std::string section = kSectionPrefix + Name;
  file.WriteString(section, "ID", Name);
  file.WriteInteger(section, "Type", Type);
  file.WriteString(section, "Description", Description);
  // The input size and the window positions are kept too, so that a saved configuration
  // comes back with its box-car windows.
  file.WriteInteger(section, "InputSize", InputSize);
  for (std::size_t i = 0; i < Inputs.size(); ++i)
    file.WriteString(section, "Input" + std::to_string(i), GetInputText(i));
  file.WriteString(section, "Outputs", GetOutputsText());
  for (const auto &p : Parameters)
    file.WriteFloat(section, "PAR" + p.Name, "", p.Value, -10);
}

void SAcquisitionScheme::ReadSection(SParameterFileLoader &file, const std::string &name) {
  const std::string section = kSectionPrefix + name;
  Name = name;
  // This must come first. It sizes the inputs and outputs and builds the parameters that the loops
  // below fill, and it sets a table description that the next line replaces. A section without a
  // type is read as type 3.
  SetType(file.ReadInteger(section, "Type", 3));
  Description = file.ReadString(section, "Description", "");
  InputSize = file.ReadInteger(section, "InputSize", 1);
  for (std::size_t i = 0; i < Inputs.size(); ++i)
    SetInputText(i, file.ReadString(section, "Input" + std::to_string(i), ""));
  SetOutputsText(file.ReadString(section, "Outputs", ""));
  // Parameters are matched by name, as in "PARstart-point"; types without parameters read none.
  for (auto &p : Parameters)
    p.Value = file.ReadFloat(section, "PAR" + p.Name, "", 0.0);
}
