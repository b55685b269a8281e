#include "label/DataBinding.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "label/Encoding.h"
#include "label/JsonRead.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KImage.h"
#include "label/KLabel.h"

namespace vantik {

namespace {

// "%.7f" without a fixed-size buffer, then trailing zeros dropped down to one
// digit after the point.
std::string RealToText(double value) {
    int length = std::snprintf(nullptr, 0, "%.7f", value);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.7f", value);
    text.resize(static_cast<size_t>(length));
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.push_back('0');
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipBlanks(const std::string& s, size_t i) {
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return i;
}

// Matches "{", blanks, "0", blanks, "}" at i; returns the end or npos.
size_t MatchOwnField(const std::string& s, size_t i) {
    if (s[i] != '{')
        return std::string::npos;
    size_t j = SkipBlanks(s, i + 1);
    if (j >= s.size() || s[j] != '0')
        return std::string::npos;
    j = SkipBlanks(s, j + 1);
    if (j >= s.size() || s[j] != '}')
        return std::string::npos;
    return j + 1;
}

// Matches "{", blanks, '"', one or more non-quote bytes, '"', blanks, "}" at i;
// returns the end or npos and the name between the quotes.
size_t MatchNamedField(const std::string& s, size_t i, std::string& name) {
    if (s[i] != '{')
        return std::string::npos;
    size_t j = SkipBlanks(s, i + 1);
    if (j >= s.size() || s[j] != '"')
        return std::string::npos;
    size_t close = s.find('"', j + 1);
    if (close == std::string::npos || close == j + 1)
        return std::string::npos;
    size_t k = SkipBlanks(s, close + 1);
    if (k >= s.size() || s[k] != '}')
        return std::string::npos;
    name.assign(s, j + 1, close - j - 1);
    return k + 1;
}

// The working text with a gap at the last replacement: replacements mostly
// move forward, so the text is not shifted on each one.
class GapText {
public:
    explicit GapText(const std::string& text) : m_right(text) {}

    size_t Find(const std::string& needle, size_t from) const {
        const size_t leftSize = m_left.size();
        if (from < leftSize) {
            // Starts before the gap, reaching at most needle - 1 bytes past it.
            std::string bridge = m_left.substr(from);
            bridge.append(m_right, m_rightStart, std::min(needle.size() - 1, m_right.size() - m_rightStart));
            size_t at = bridge.find(needle);
            if (at != std::string::npos)
                return from + at;
            from = leftSize;
        }
        size_t at = m_right.find(needle, m_rightStart + (from - leftSize));
        return at == std::string::npos ? at : leftSize + (at - m_rightStart);
    }

    void Replace(size_t at, size_t length, const std::string& value) {
        const size_t leftSize = m_left.size();
        if (at >= leftSize) {
            m_left.append(m_right, m_rightStart, at - leftSize);
            m_rightStart += at - leftSize + length;
            m_left += value;
        } else if (at + length <= leftSize) {
            m_left.replace(at, length, value);
        } else {
            m_rightStart += at + length - leftSize;
            m_left.resize(at);
            m_left += value;
        }
    }

    size_t Size() const { return m_left.size() + m_right.size() - m_rightStart; }

    std::string Take() {
        m_left.append(m_right, m_rightStart, std::string::npos);
        return std::move(m_left);
    }

private:
    std::string m_left;
    std::string m_right;
    size_t m_rightStart = 0;
};

struct Match {
    size_t pos;  // in the working text before any replacement
    std::string text;
    std::string name;
};

// Replaces, for each match in order, the first occurrence of its text in the
// working text (searched from the start) with replacement(match). Searching
// from the start every time is quadratic on long formats, so each text's
// search starts where no earlier occurrence can be: the text before the least
// position replaced since its last search (or since the start) is unchanged,
// so an occurrence there was already known. Before a text's first search that
// is its first match, unless a match holds an inner brace, where an occurrence
// may start inside another match and the search starts at 0. False, with the
// work left half done, when a replacement would pass kMaxBoundTextBytes.
template <typename Replace>
bool ReplaceFirstOccurrences(GapText& work, const std::vector<Match>& matches, Replace replacement) {
    struct Cursor {
        size_t pos;
        size_t event;  // first replacement after the cursor was set
    };
    bool innerBrace = false;
    std::unordered_map<std::string, Cursor> cursors;
    for (const Match& m : matches) {
        innerBrace = innerBrace || m.text.find('{', 1) != std::string::npos;
        cursors.emplace(m.text, Cursor{m.pos, 0});
    }
    if (innerBrace)
        for (auto& entry : cursors)
            entry.second.pos = 0;
    // Replacement positions, strictly increasing from bottom to top: the first
    // entry at or after an event index holds the least position replaced since.
    std::vector<std::pair<size_t, size_t>> minStack;  // (event index, position)
    size_t events = 0;

    for (const Match& m : matches) {
        Cursor& cursor = cursors[m.text];
        size_t least = cursor.pos;
        auto since = std::lower_bound(minStack.begin(), minStack.end(), cursor.event,
                                      [](const std::pair<size_t, size_t>& e, size_t ev) { return e.first < ev; });
        if (since != minStack.end()) {
            size_t reach = since->second + 1 >= m.text.size() ? since->second + 1 - m.text.size() : 0;
            least = std::min(least, reach);
        }
        size_t at = work.Find(m.text, least);
        if (at == std::string::npos)
            continue;
        const std::string& value = replacement(m);
        if (work.Size() - m.text.size() + value.size() > kMaxBoundTextBytes)
            return false;
        work.Replace(at, m.text.size(), value);
        while (!minStack.empty() && minStack.back().second >= at)
            minStack.pop_back();
        minStack.emplace_back(events, at);
        ++events;
        cursor = Cursor{at >= m.text.size() - 1 ? at + 1 - m.text.size() : 0, events - 1};
    }
    return true;
}

}  // namespace

bool JsonValueToText(const Json::Value& record, const std::string& key, std::string& out) {
    if (!record.isObject())
        return false;
    const Json::Value* value = record.find(key.data(), key.data() + key.size());
    if (value == nullptr)
        return false;
    char number[32];
    switch (value->type()) {
    case Json::nullValue:
        out.clear();
        return false;
    case Json::intValue:
        std::snprintf(number, sizeof number, "%" PRId64, static_cast<int64_t>(value->asLargestInt()));
        out = number;
        return true;
    case Json::uintValue:
        std::snprintf(number, sizeof number, "%" PRIu64, static_cast<uint64_t>(value->asLargestUInt()));
        out = number;
        return true;
    case Json::realValue:
        out = RealToText(value->asDouble());
        return true;
    case Json::stringValue:
        JsonStringBytes(*value, out);
        return true;
    case Json::booleanValue:
        out = value->asBool() ? "true" : "false";
        return true;
    case Json::arrayValue:
        out = "[JsonArray]";
        return true;
    case Json::objectValue:
        out = "[JsonObject]";
        return true;
    }
    return false;
}

bool SubstitutePlaceholders(const std::string& format, const std::string& dataSource,
                            const Json::Value& record, std::string& out) {
    if ((!record.isNull() && !record.isObject()) || format.size() > kMaxBoundTextBytes)
        return false;
    std::string work = format;

    std::vector<Match> matches;
    for (size_t i = 0; i < work.size();) {
        size_t end = MatchOwnField(work, i);
        if (end == std::string::npos) {
            ++i;
            continue;
        }
        matches.push_back(Match{i, work.substr(i, end - i), std::string()});
        i = end;
    }
    const std::string ownField = "{\"" + dataSource + "\"}";
    GapText ownPass(work);
    if (!ReplaceFirstOccurrences(ownPass, matches, [&](const Match&) -> const std::string& { return ownField; }))
        return false;

    work = ownPass.Take();
    matches.clear();
    std::string name;
    for (size_t i = 0; i < work.size();) {
        size_t end = MatchNamedField(work, i, name);
        if (end == std::string::npos) {
            ++i;
            continue;
        }
        matches.push_back(Match{i, work.substr(i, end - i), name});
        i = end;
    }
    std::string value;
    GapText namedPass(work);
    if (!ReplaceFirstOccurrences(namedPass, matches, [&](const Match& m) -> const std::string& {
            if (!JsonValueToText(record, m.name, value))
                value.clear();
            return value;
        }))
        return false;

    out = namedPass.Take();
    return true;
}

const Json::Value* RecordAt(const Json::Value& pageData, int index) {
    if (pageData.isNull() || pageData.isObject())
        return index == 0 ? &pageData : nullptr;
    if (pageData.isArray()) {
        if (index < 0 || static_cast<Json::ArrayIndex>(index) >= pageData.size())
            return nullptr;
        return &pageData[static_cast<Json::ArrayIndex>(index)];
    }
    return nullptr;
}

bool GetRecordValueText(const Json::Value& pageData, int index, const std::string& key, std::string& out) {
    const Json::Value* record = RecordAt(pageData, index);
    return record != nullptr && JsonValueToText(*record, key, out);
}

bool GetRecordValueTextW(const Json::Value& pageData, int index, const std::wstring& key, std::string& out) {
    return GetRecordValueText(pageData, index, WideToUtf8(key), out);
}

bool SubstituteRecordPlaceholders(const std::string& format, const std::string& dataSource,
                                  const Json::Value& pageData, int index, std::string& out) {
    const Json::Value* record = RecordAt(pageData, index);
    return record != nullptr && SubstitutePlaceholders(format, dataSource, *record, out);
}

void CutAtNul(std::string& text) {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
}

bool BindElementText(std::string& text, const std::string& templateText, const std::string& dataSource,
                     const std::string& format, const Json::Value* record, bool useDefault) {
    if (dataSource.empty())
        return true;
    std::string bound;
    const bool ok = record != nullptr && (!format.empty() ? SubstitutePlaceholders(format, dataSource, *record, bound)
                                                          : JsonValueToText(*record, dataSource, bound));
    if (ok) {
        CutAtNul(bound);
        text = std::move(bound);
        return true;
    }
    if (!useDefault)
        return false;
    text = templateText;
    return true;
}

bool BindRecordToElement(KElement& element, const Json::Value* record, bool useDefault) {
    switch (element.GetType()) {
    case kKindImage:
        if (auto* image = dynamic_cast<KImage*>(&element)) {
            image->BindRecordPicture(record, useDefault);
            return image->m_pImage != nullptr;
        }
        return false;
    case kKindSingleLineText:
    case kKindMultiLineText:
        if (auto* label = dynamic_cast<KLabel*>(&element))
            return BindElementText(label->m_strText, label->m_strTemplateText, label->m_strDataSource,
                                   label->m_strFormat, record, useDefault) &&
                   !label->m_strText.empty();
        return false;
    case kKindBarcode:
        if (auto* barcode = dynamic_cast<KBarcode*>(&element))
            // A linear barcode binds the plain value: it has no format.
            return BindElementText(barcode->m_strText, barcode->m_strTemplateText, barcode->m_strDataSource,
                                   std::string(), record, useDefault) &&
                   !barcode->m_strText.empty();
        return false;
    case kKindBarcode2D:
        if (auto* barcode = dynamic_cast<KBarcode2D*>(&element))
            return BindElementText(barcode->m_strText, barcode->m_strTemplateText, barcode->m_strDataSource,
                                   barcode->m_strFormat, record, useDefault) &&
                   !barcode->m_strText.empty();
        return false;
    default:
        return true;
    }
}

int64_t FilledCells(const Json::Value& pageData, int64_t cellCount) {
    const int64_t records = pageData.isArray() ? pageData.size() : pageData.isObject() ? 1 : 0;
    return std::clamp<int64_t>(records, 0, std::max<int64_t>(cellCount, 0));
}

}  // namespace vantik
