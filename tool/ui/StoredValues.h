// The values of one section of the configuration file that a dialog shows in
// its fields. A field cannot always show a stored value as it is (Enable=2 on
// two radio buttons, a connection limit of 500 on a spin box up to 100, "96"
// in a list of rates, a level of -1 on a slider that starts at 1), and what
// the user did not touch must not change: OK leaves a key as the file holds
// it while its field still shows what it showed when the dialog opened.
#pragma once

#include "platform/IniFile.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;

class StoredValues {
public:
    using Keys = std::vector<std::pair<std::string, std::string>>;

    StoredValues() = default;
    // Reads the file once; a file that is absent or cannot be read holds nothing.
    StoredValues(const std::string& path, std::string section);

    // The key's value as read; empty when absent.
    QString Text(const char* key) const;
    // As the service reads an integer: def when absent.
    int Int(const char* key, int def) const;

    // Puts the key's value into the edit whole (an edit cuts its text at
    // 32,767 characters unless told otherwise), absent when the file holds
    // none, and takes it as shown.
    void ShowText(const char* key, QLineEdit* edit, const QString& absent = {});
    // Takes what the field shows of the key now as shown; state reads the field.
    void Shown(const char* key, std::function<QString()> state);
    // Every field counts as touched from now on (a button that sets them all).
    void TouchAll();

    // Adds key=value to keys, unless the file holds the key and its field
    // still shows what it showed. A key stored empty counts as absent: its
    // field shows a default in its place, which OK writes.
    void Add(Keys& keys, const char* key, std::string value) const;

private:
    bool Stored(const char* key) const;

    platform::IniDocument m_document;
    std::string m_strSection;
    struct Field {
        std::function<QString()> state;
        QString shown;
    };
    std::map<std::string, Field> m_fields;
};
