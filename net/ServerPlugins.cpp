// The engine's plug-in daemons: made from the configuration's plug-in list, their settings
// kept in the configuration file, found by name for state requests and clients' edits.
#include "net/Server.h"

#include "core/ConfinedPath.h"
#include "core/IniFileEx.h"
#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"

#include <exception>

namespace {
constexpr const char *kSender = "Server";
} // namespace

void SServer::UnloadPlugins() {
  Plugins.clear();
  PluginsResendAll = 1;
}

void SServer::LoadPlugins(const std::string &folder, const std::string &name) {
  Plugins.clear();
  PluginsResendAll = 1;
  std::string path;
  if (name.empty() || !Spectrometer || !ResolveConfinedPath(folder, name, path, kSender))
    return;
  SIniFileEx store(path);
  for (const keyvalue &entry : Spectrometer->Plugins) {
    std::unique_ptr<SPluginDaemon> plugin;
    if (entry.Value == SSweepPlugin::kTypeName)
      plugin = std::make_unique<SSweepPlugin>(Spectrometer.get(), &store, entry.Key);
    else if (entry.Value == SVaroNullPlugin::kTypeName)
      plugin = std::make_unique<SVaroNullPlugin>(Spectrometer.get(), &store, entry.Key);
    if (!plugin) {
      Post(kSender, mlWarning, "Unknown plugin type '%s'", entry.Value.c_str());
      continue;
    }
    plugin->SetConsole(this);
    Plugins.push_back(std::move(plugin));
    Post(kSender, mlNotice, "Plugin '%s' ('%s') is loaded.", entry.Description.c_str(), entry.Value.c_str());
  }
}

void SServer::SavePluginSettings(const std::string &folder, const std::string &name) {
  std::string path;
  if (name.empty() || !ResolveConfinedPath(folder, name, path, kSender))
    return;
  try {
    SIniFileEx store(path);
    for (const auto &plugin : Plugins)
      if (plugin)
        plugin->SaveSettings(store);
    store.UpdateFile();
  } catch (const std::exception &e) {
    Post(kSender, mlError, "Plugin settings are not saved to '%s': %s", path.c_str(), e.what());
  }
}

SDaemon *SServer::FindPlugin(const std::string &name) const {
  for (const auto &plugin : Plugins)
    if (plugin && plugin->GetName() == name)
      return plugin.get();
  return nullptr;
}

void SServer::HandlePluginsInfo() {
  for (const auto &plugin : Plugins)
    if (plugin)
      plugin->SetAllChanged();
  PluginsResendAll = 1;
}

void SServer::HandlePluginEdit(STCPIPSerialBlock &request) {
  std::string name, type;
  SSerialBlock items;
  const bool complete = FindTwoStringAndBlockItems(request, 0, name, 1, type, 2, items);
  if (name.empty())
    return;
  SDaemon *plugin = FindPlugin(name);
  if (!plugin || !complete)
    return;
  std::lock_guard<TCriticalSection> guard(*plugin->lock);
  plugin->Deserialize(items);
  // The next report carries the changed items to every client.
  plugin->flagWord.store(SDaemon::dfChanged);
}
