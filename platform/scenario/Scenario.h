// Reads the scenario file (an INI file named by KAVI_SCENARIO) that describes
// the simulated world for every stand-in. See README.md for its keys.
#pragma once

#include <string>
#include <vector>

namespace scenario {

// Windows path of the scenario file, or "" when KAVI_SCENARIO is not set. A
// Unix path ("/...") is turned into its Wine "Z:\..." form.
std::string FilePath();

// The key's text, or def when the variable, file, section or key is missing.
std::string ReadString(const char* section, const char* key, const std::string& def);

// Decimal or 0x-prefixed hexadecimal; def when missing or not a number.
long ReadInt(const char* section, const char* key, long def);

// Comma-separated numbers in the same notation; def when the key is missing.
std::vector<long> ReadIntList(const char* section, const char* key, const std::vector<long>& def);

// The file that the key names, as a Windows path ("/..." becomes "Z:\..."),
// or "" when the key is missing or empty.
std::string ReadPath(const char* section, const char* key);

// Whether the file has the section at all.
bool HasSection(const char* section);

// Appends line and a line feed to the file that the section's "Log" key
// names; does nothing without one.
void AppendLog(const char* section, const std::string& line);

}  // namespace scenario
