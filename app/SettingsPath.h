// Where the settings file lives: "<application data>\KAVIM\<program>.INI".
#pragma once

#include <windows.h>

#include <string>

// Paths are 8-bit text in codePage, the ANSI code page (CP_ACP) in the
// program. In a double-byte code page such as 932 or 950 the byte of "\"
// (0x5C) can be the second half of a character (ソ is 83 5C), so "\" and "."
// are looked for one character at a time, never byte by byte. A path that is
// plain ASCII gives the same result in every code page.

// The settings folder: appData, one backslash, "KAVIM". An empty appData
// gives "\KAVIM", the folder at the root of the current drive.
std::string SettingsFolder(const std::string& appData, UINT codePage = CP_ACP);

// The settings file in folder, named after the program file's base name (its
// name without folder and extension). Only a dot in the file name itself
// starts the extension, not one in a folder name.
std::string SettingsFileName(const std::string& folder, const std::string& programPath,
                             UINT codePage = CP_ACP);
