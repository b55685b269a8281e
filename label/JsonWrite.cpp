#include "label/JsonWrite.h"

#include <json/writer.h>

#include <vector>

namespace vantik {

namespace {

// Width beyond which an array of plain values is broken into lines.
constexpr std::size_t kRightMargin = 74;
const char kIndent[] = "   ";

std::string QuotedString(const char* begin, const char* end)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<std::size_t>(end - begin) + 2);
    out += '"';
    for (const char* p = begin; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string QuotedString(const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end))
        return "\"\"";
    return QuotedString(begin, end);
}

class Writer {
public:
    std::string m_strOut;

    void WriteValue(const Json::Value& value)
    {
        switch (value.type()) {
        case Json::arrayValue: WriteArray(value); break;
        case Json::objectValue: WriteObject(value); break;
        default: m_strOut += PlainText(value); break;
        }
    }

private:
    std::string m_strIndent;

    // Text of a value that is neither a non-empty array nor a non-empty object.
    static std::string PlainText(const Json::Value& value)
    {
        switch (value.type()) {
        case Json::nullValue: return "null";
        case Json::intValue: return Json::valueToString(value.asLargestInt());
        case Json::uintValue: return Json::valueToString(value.asLargestUInt());
        case Json::realValue: return Json::valueToString(value.asDouble());
        case Json::stringValue: return QuotedString(value);
        case Json::booleanValue: return value.asBool() ? "true" : "false";
        case Json::arrayValue: return "[]";
        case Json::objectValue: return "{}";
        }
        return "null";
    }

    static bool IsContainer(const Json::Value& value)
    {
        return (value.isArray() || value.isObject()) && !value.empty();
    }

    // Starts a new line at the current indent, unless the text already ends
    // in a space (a member's value follows its key on the same line).
    void WriteIndent()
    {
        if (!m_strOut.empty()) {
            const char last = m_strOut.back();
            if (last == ' ')
                return;
            if (last != '\n')
                m_strOut += '\n';
        }
        m_strOut += m_strIndent;
    }

    void Indent() { m_strIndent += kIndent; }
    void Unindent() { m_strIndent.resize(m_strIndent.size() - (sizeof kIndent - 1)); }

    void WriteArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            m_strOut += "[]";
            return;
        }
        bool bMultiLine = static_cast<std::size_t>(size) * 3 >= kRightMargin;
        std::vector<std::string> texts;
        if (!bMultiLine) {
            std::size_t lineLength = 4 + (static_cast<std::size_t>(size) - 1) * 2;
            for (Json::ArrayIndex i = 0; i < size && !bMultiLine; ++i) {
                if (IsContainer(value[i])) {
                    bMultiLine = true;
                    break;
                }
                texts.push_back(PlainText(value[i]));
                lineLength += texts.back().size();
            }
            bMultiLine = bMultiLine || lineLength >= kRightMargin;
        }
        if (!bMultiLine) {
            m_strOut += "[ ";
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    m_strOut += ", ";
                m_strOut += texts[i];
            }
            m_strOut += " ]";
            return;
        }
        WriteIndent();
        m_strOut += '[';
        Indent();
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            WriteIndent();
            WriteValue(value[i]);
            if (i + 1 < size)
                m_strOut += ',';
        }
        Unindent();
        WriteIndent();
        m_strOut += ']';
    }

    void WriteObject(const Json::Value& value)
    {
        if (value.empty()) {
            m_strOut += "{}";
            return;
        }
        WriteIndent();
        m_strOut += '{';
        Indent();
        // Members are iterated in the value's own key order, which is sorted.
        bool bFirst = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!bFirst)
                m_strOut += ',';
            bFirst = false;
            WriteIndent();
            const char* end = nullptr;
            const char* begin = it.memberName(&end);
            m_strOut += QuotedString(begin, end);
            m_strOut += " : ";
            WriteValue(*it);
        }
        Unindent();
        WriteIndent();
        m_strOut += '}';
    }
};

}  // namespace

std::string StyledJson(const Json::Value& value)
{
    Writer writer;
    writer.WriteValue(value);
    writer.m_strOut += '\n';
    return std::move(writer.m_strOut);
}

}  // namespace vantik
