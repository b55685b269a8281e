// The configuration file that the tool and the service share: Velmorad.ini
// beside the executables. The tool writes it; the service reads it once at
// its start.
#pragma once

#include <string>
#include <vector>

// The service's name, which also names the configuration file.
inline constexpr char kConfigServiceName[] = "Velmorad";

// Path of the configuration file in a folder, or beside the running executable.
std::string ConfigFilePathIn(const std::string& folder);
std::string ConfigFilePath();

// The file counts as present when the path exists and is not a folder.
bool ConfigFileExists(const std::string& path);

// When the file is not present, writes the preset ports LPT1-LPT3 and
// COM1-COM4 (no [Server]); 0 when the file is then present, else the
// platform's INI result.
int WriteDefaultConfigFile(const std::string& path);

// The key's value, empty when it is absent; returns its length in UTF-16 units.
int ReadIniString(const std::string& path, const std::wstring& section, const std::wstring& key, std::wstring& text);

// Writes the integer in decimal; false when nothing was written.
bool WriteIniInt(const std::string& path, const std::wstring& section, const std::wstring& key, int value);

// All section names in file order (names emptied first); returns the UTF-16
// units of the names, each counted with one separator.
int GetIniSectionNames(const std::string& path, std::vector<std::wstring>& names);
