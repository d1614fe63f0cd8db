// The device type table: vendor, model, class and type name of every instrument type the
// configuration windows offer (110 rows, "DUMMY" first, "SIGCORE5313A" last).
#pragma once
#include "model/DeviceDescription.h"

#include <vector>

// Appends the rows in table order.
void AppendDeviceTypeRows(std::vector<SDeviceDescription> &table);
