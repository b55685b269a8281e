// The configuration file that the tool and the service share: Velmorad.ini
// beside the executables. The tool writes it; the service reads it once at
// its start.
#pragma once

#include "platform/IniFile.h"

#include <string>
#include <utility>
#include <vector>

// The service's name, which also names the configuration file.
inline constexpr char kConfigServiceName[] = "Velmorad";

// Path of the configuration file in a folder, or beside the running executable.
std::string ConfigFilePathIn(const std::string& folder);
std::string ConfigFilePath();

// The file counts as present when the path exists and is not a folder (a
// link to nothing is present, and unreadable).
bool ConfigFileExists(const std::string& path);

// Whether the tool can read the file, or there is none to read (absent, or a
// folder in its place). When not, check says why.
bool ConfigFileReadable(const std::string& path, platform::IniFileCheck& check);

// Whether the tool can write the file: its folder takes new files (every
// write replaces the file; through a link, the folder where the file lies)
// and a file that is there can be read and written.
// When not, error is the system's reason (errno).
bool ConfigFileWritable(const std::string& path, int& error);

// When the file is not present, writes the preset ports LPT1-LPT3 and
// COM1-COM4 (no [Server]); 0 when the file is then present, else the
// platform's INI result (errno telling why).
int WriteDefaultConfigFile(const std::string& path);

// Writes the keys of one section in order and stops at the first failure:
// the platform's INI result (errno telling why after a failure).
int WriteIniKeys(const std::string& path, const std::string& section,
                 const std::vector<std::pair<std::string, std::string>>& keys);

// The key's value, empty when it is absent; returns its length in UTF-16 units.
int ReadIniString(const std::string& path, const std::wstring& section, const std::wstring& key, std::wstring& text);

// Writes the integer in decimal; false when nothing was written.
bool WriteIniInt(const std::string& path, const std::wstring& section, const std::wstring& key, int value);

// All section names in file order (names emptied first); returns the UTF-16
// units of the names, each counted with one separator.
int GetIniSectionNames(const std::string& path, std::vector<std::wstring>& names);
