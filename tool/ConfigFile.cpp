#include "tool/ConfigFile.h"

#include "platform/ProgramPath.h"

#include "label/Encoding.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const Entries kLptEntries = {
    {"Enable", "0"}, {"Type", "LPT"}, {"Name", "--"}, {"Backlog", "10"}, {"TimeInterval", "90"},
};
const Entries kLpt3Entries = {
    {"Enable", "0"}, {"Type", "LPT"}, {"Name", "--"}, {"Port", "31702"}, {"Backlog", "10"}, {"TimeInterval", "90"},
};
const Entries kComEntries = {
    {"Enable", "0"}, {"Type", "COM"},    {"Name", "--"},  {"Backlog", "10"},
    {"Rate", "9600"}, {"ByteSize", "8"}, {"Parity", "0"}, {"StopBits", "0"},
};

}  // namespace

std::string ConfigFilePathIn(const std::string& folder) {
    return folder + "/" + kConfigServiceName + ".ini";
}

std::string ConfigFilePath() {
    return ConfigFilePathIn(platform::CurrentProgramDirectory());
}

bool ConfigFileExists(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    // A link to nothing is there all the same: defaults written in its place
    // would cut the link the user made.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ConfigFileReadable(const std::string& path, platform::IniFileCheck& check) {
    check = platform::IniFileCheck{};
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // Read as every read of the tool reads it, so that what cannot be
    // decoded or is too large counts too, and so does a folder on the way
    // that may not be searched (it hides whether the file is there).
    return platform::IniCheckFile(path, check) != platform::kIniUnreadable;
}

bool ConfigFileWritable(const std::string& path, int& error) {
    // A file reached through a link is replaced where it lies.
    std::string where = path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        where = real;
        free(real);
    }
    const std::string folder = std::filesystem::path(where).parent_path().string();
    const bool writable = faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                          (!ConfigFileExists(path) || faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0);
    error = writable ? 0 : errno;
    return writable;
}

int WriteDefaultConfigFile(const std::string& path) {
    if (ConfigFileExists(path)) return platform::kIniOk;
    const std::pair<const char*, const Entries*> sections[] = {
        {"LPT1", &kLptEntries}, {"LPT2", &kLptEntries}, {"LPT3", &kLpt3Entries}, {"COM1", &kComEntries},
        {"COM2", &kComEntries}, {"COM3", &kComEntries}, {"COM4", &kComEntries},
    };
    for (const auto& [name, entries] : sections) {
        const int rc = platform::IniWriteSection(path, name, *entries);
        if (rc != platform::kIniOk) {
            // A part of the defaults would count as present and never be completed.
            const int why = errno;
            unlink(path.c_str());
            errno = why;
            return rc;
        }
    }
    return platform::kIniOk;
}

int WriteIniKeys(const std::string& path, const std::string& section,
                 const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [key, value] : keys) {
        const int rc = platform::IniWriteString(path, section, key, value);
        if (rc != platform::kIniOk) return rc;
    }
    return platform::kIniOk;
}

int ReadIniString(const std::string& path, const std::wstring& section, const std::wstring& key, std::wstring& text) {
    std::string value;
    platform::IniReadString(path, WideToUtf8(section), WideToUtf8(key), value);
    text = Utf8ToWide(value);
    return static_cast<int>(Utf16Length(text));
}

bool WriteIniInt(const std::string& path, const std::wstring& section, const std::wstring& key, int value) {
    return platform::IniWriteString(path, WideToUtf8(section), WideToUtf8(key), std::to_string(value)) ==
           platform::kIniOk;
}

int GetIniSectionNames(const std::string& path, std::vector<std::wstring>& names) {
    names.clear();
    std::vector<std::string> utf8;
    platform::IniReadSectionNames(path, utf8);
    int count = 0;
    for (const std::string& name : utf8) {
        names.push_back(Utf8ToWide(name));
        count += static_cast<int>(Utf16Length(names.back())) + 1;
    }
    return count;
}
