// What a connection may do: the level each request needs, read from one table with a row per
// message type and the item rules of the types whose items differ in what they change. The
// dispatcher compares it with the connection's level before any handler runs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class SDataBlock;
class SSerialView;

// The four access levels of a connection.
constexpr int32_t alObserver = 0, alBasic = 1, alAdvanced = 2, alExpert = 3;

// "Observer", "Basic", "Advanced", "Expert"; "level N" outside 0..3.
std::string AccessLevelName(int32_t level);

// The type name of the loaded plug-in of a name ("" for none).
using SPluginTypeOf = std::function<std::string(const std::string &name)>;

// One row of the table: a message type and the level its plain form needs. `Items`, when set,
// reads the request's item list and returns the level those items need; the row needs the
// higher of the two.
struct SAccessRule {
  int32_t Type;
  int32_t Level;
  int32_t (*Items)(SSerialView payload, const SPluginTypeOf &pluginType);
};

// The rows, one per type the table names, ordered by type. A type without a row is Expert.
const SAccessRule *AccessRules(std::size_t &count);

// The level a request needs. pluginType gives the type name of the plug-in of that name ("" for
// none); the plug-in scripts are told apart by it.
int32_t RequiredAccessLevel(const SDataBlock &block, const SPluginTypeOf &pluginType = {});

// The level the items of a spectrometer-image edit (a `tcpSetParsCFG` payload, or the nested block
// of a `tcpGeneralInfo` of kind 2) need: selecting and asking is Observer; property values,
// direct-control items and the active calibration row Basic; configuration keys Advanced;
// everything else Expert.
int32_t SpecImageEditLevel(SSerialView list);
// The level of a pulse-configuration edit (a `tcpSetParsCFP` payload), item by item as the pulse
// configuration window enables its controls.
int32_t PulseConfigEditLevel(SSerialView list);
