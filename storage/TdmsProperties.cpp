// The TDMS property forms of the scope settings and the information fields, kept apart so that
// only the writers that use them link the TDMS encoders.
#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"
#include "storage/TdmsWriter.h"

std::string SScopeIntegration::WriteProperties() const {
  std::string bytes;
  for (int i = 0; i < kItems; ++i)
    bytes += TdmsInt32Property(Key(i), value[i]);
  return bytes;
}

std::string SInfoFields::WriteTdmsProperties() const {
  std::string bytes;
  for (const auto &f : *this)
    bytes += TdmsStringProperty(f.name, f.GetText());
  return bytes;
}
