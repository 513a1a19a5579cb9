#pragma once
// The program folder ("home") and the data folder. Home is --home DIR, else $ZAVRIK_HOME,
// else $XDG_DATA_HOME/zavrik, else ~/.local/share/zavrik. The data folder is home's
// "History/" sub-folder and holds settings.txt, the contact caches and the histories.
// Set once at start-up (before other threads run), read from any thread afterwards.

#include <string>

namespace zavrik {

// Paths are UTF-8 and end with '/'.
void SetHomeFolder(const std::string& path);  // empty: resolve from the environment
const std::string& HomeFolder();
// Creates the folder when missing.
const std::string& DataFolder();

// Resolves a path relative to the home folder unless it is absolute.
std::string ResolveInHome(const std::string& path);

}  // namespace zavrik
