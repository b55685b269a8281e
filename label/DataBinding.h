// Binding of print records into element texts: one JSON value as text, and
// placeholders of a format text filled from a record.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <cstddef>
#include <string>

namespace vantik {

// Text of record[key]. False (out untouched) when the record is not an object
// or lacks the key; false with out emptied when the member is null.
bool JsonValueToText(const Json::Value& record, const std::string& key, std::string& out);

// Longest text that placeholders may build: far beyond what any element can
// print, while a short format repeating a placeholder bound to a long value
// could build hundreds of megabytes.
inline constexpr size_t kMaxBoundTextBytes = 1 << 20;

// Fills "{0}" (the element's own field, data-source name) and {"name"}
// placeholders of the format from the record. A missing member removes its
// placeholder. False (out untouched) when the record is neither null nor an
// object, or when the format or the text built from it would pass
// kMaxBoundTextBytes (found while it is built).
bool SubstitutePlaceholders(const std::string& format, const std::string& dataSource,
                            const Json::Value& record, std::string& out);

// Record selection on one page's data: null or an object is the record of
// index 0 only; an array gives its element at the index. RecordAt gives the
// record itself, null for an index that selects none.
const Json::Value* RecordAt(const Json::Value& pageData, int index);
bool GetRecordValueText(const Json::Value& pageData, int index, const std::string& key, std::string& out);
// The same with the key as wide text (the image element's data source).
bool GetRecordValueTextW(const Json::Value& pageData, int index, const std::wstring& key, std::string& out);
bool SubstituteRecordPlaceholders(const std::string& format, const std::string& dataSource,
                                  const Json::Value& pageData, int index, std::string& out);

// The printed text of a text, barcode or 2D barcode element for one record
// (null where the cell has none), one rule for printers and pages: without a
// data source the text stays; else the format's placeholders, or without a
// format the member's value, become it, an empty value included, which
// prints nothing. Elements draw their text up to a NUL, so the text ends
// there. Where that fails (no record, no member, a null member) the template
// text is taken with useDefault; false without it: the element is left out
// of the cell.
bool BindElementText(std::string& text, const std::string& templateText, const std::string& dataSource,
                     const std::string& format, const Json::Value* record, bool useDefault);

// A text as elements draw it: up to its first NUL.
void CutAtNul(std::string& text);

class KElement;

// Binds one record (null where the cell has none) into the element, one
// rule for printers and pages: a picture as KImage::BindRecordPicture, a
// text, barcode or 2D barcode as BindElementText. False when the element is
// left out of the cell: its binding failed, or it has no picture or text.
// Elements that bind nothing are true.
bool BindRecordToElement(KElement& element, const Json::Value* record, bool useDefault);

// How many cells of a sheet of cellCount cells, from the first, one page's
// data fills: an array's records up to the count, an object's one record;
// null, or anything else, fills none. The other cells stay blank.
int64_t FilledCells(const Json::Value& pageData, int64_t cellCount);

}  // namespace vantik
