#include "tool/ui/StoredValues.h"

#include <QLineEdit>

#include <limits>

StoredValues::StoredValues(const std::string& path, std::string section) : m_strSection(std::move(section)) {
    m_document.Load(path);
}

QString StoredValues::Text(const char* key) const {
    std::string value;
    if (m_document.ReadString(m_strSection, key, value) != platform::kIniOk) return {};
    return QString::fromStdString(value);
}

int StoredValues::Int(const char* key, int def) const { return m_document.ReadInt(m_strSection, key, def); }

bool StoredValues::Stored(const char* key) const {
    std::string value;
    return m_document.ReadString(m_strSection, key, value) == platform::kIniOk && !value.empty();
}

void StoredValues::ShowText(const char* key, QLineEdit* edit, const QString& absent) {
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(Stored(key) ? Text(key) : absent);
    Shown(key, [edit] { return edit->text(); });
}

void StoredValues::Shown(const char* key, std::function<QString()> state) {
    QString shown = state();
    m_fields[key] = Field{std::move(state), std::move(shown)};
}

void StoredValues::TouchAll() { m_fields.clear(); }

void StoredValues::Add(Keys& keys, const char* key, std::string value) const {
    const auto field = m_fields.find(key);
    if (field != m_fields.end() && Stored(key) && field->second.state() == field->second.shown) return;
    keys.emplace_back(key, std::move(value));
}
