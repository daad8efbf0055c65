#pragma once
#include <filesystem>

namespace talvenor {

// The program's folders, following the XDG base directories. Each is created
// with its intermediate folders when asked for; the environment is read on
// every call so that tests can point them at a temporary home.
std::filesystem::path dataFolder();    // $XDG_DATA_HOME/Talvenor
std::filesystem::path configFolder();  // $XDG_CONFIG_HOME/Talvenor
// The same two folders, not created: for a look that must leave the home as it is.
std::filesystem::path configFolderPath();
std::filesystem::path dataFolderPath();
std::filesystem::path stateFolder();   // $XDG_STATE_HOME/Talvenor (the log)
std::filesystem::path cacheFolder();   // $XDG_CACHE_HOME/Talvenor

// The user's home folder: $HOME, else the password database.
std::filesystem::path homeFolder();

}  // namespace talvenor
