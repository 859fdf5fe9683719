// Where the settings file lives: "<application data>\KAVIM\<program>.INI".
#pragma once

#include <string>

// The settings folder: appData, one backslash, "KAVIM". An empty appData
// gives "\KAVIM", the folder at the root of the current drive.
std::string SettingsFolder(const std::string& appData);

// The settings file in folder, named after the program file's base name (its
// name without folder and extension). Only a dot in the file name itself
// starts the extension, not one in a folder name.
std::string SettingsFileName(const std::string& folder, const std::string& programPath);
