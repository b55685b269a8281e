#include "label/BTLContext.h"

#include <json/reader.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "graphics/FontFace.h"
#include "label/JsonRead.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPath.h"
#include "label/KTable.h"
#include "label/ZipReader.h"
#include "platform/Bitmap.h"

namespace vantik {

namespace {

// What parsing takes a value, about: jsoncpp keeps each in a tree node.
constexpr uint64_t kJsonValueBytes = 128;

// An extraction into a buffer of the entry's whole size: the reader reports
// more data when it filled the buffer, success when nothing was left.
bool ExtractedWhole(ZipResult result) {
    return result == kZipMoreData || result == kZipOk;
}

// Closes the archive on every way out of Load.
struct ArchiveCloser {
    std::unique_ptr<ZipHandle>& handle;
    ~ArchiveCloser() {
        if (handle)
            ZipReader::Close(handle);
    }
};

wchar_t AsciiLower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The number of a picture entry "image/%05d.png" (ASCII letters in any case,
// as the archive lookup compares them), or -1 for any other name.
int PictureNumber(const std::wstring& name) {
    static const wchar_t kPrefix[] = L"image/";
    static const wchar_t kSuffix[] = L".png";
    const size_t prefix = 6;
    const size_t suffix = 4;
    if (name.size() <= prefix + suffix)
        return -1;
    for (size_t i = 0; i < prefix; ++i)
        if (AsciiLower(name[i]) != kPrefix[i])
            return -1;
    for (size_t i = 0; i < suffix; ++i)
        if (AsciiLower(name[name.size() - suffix + i]) != kSuffix[i])
            return -1;
    const std::wstring digits = name.substr(prefix, name.size() - prefix - suffix);
    int64_t number = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return -1;
        number = number * 10 + (c - L'0');
        if (number > std::numeric_limits<int>::max())
            return -1;
    }
    // Only the name that "%05d" writes for the number: at least five digits,
    // no other leading zeros.
    if (digits.size() > 5 && digits[0] == L'0')
        return -1;
    if (digits.size() < 5)
        return -1;
    return static_cast<int>(number);
}

}  // namespace

BTLContext::BTLContext() : m_pFont(&PathLib::g_FontFace) {}

BTLContext::~BTLContext() {
    Clear();
}

void BTLContext::Clear() {
    m_elements.clear();
    m_images.clear();
    m_memory.Release();
    m_primaryKeys.clear();
    m_flowIds.clear();
    m_flowDataSources.clear();
    m_pEncodedElements.reset();
    m_nPrintCount = 0;
}

bool BTLContext::GetPrimaryKey(std::wstring& key) const {
    if (m_primaryKeys.empty()) {
        key.clear();
        return false;
    }
    key = m_primaryKeys.front();
    return true;
}

bool BTLContext::MakeFlowDataSource(std::string& text) const {
    // No template fills the flow data sources, so there is never a text.
    text.clear();
    return false;
}

namespace {

// A wide text laid out at compile time, N counting its terminating NUL:
// pieces join with +, so a message reads its numbers from the constants
// and still sits in static storage, with nothing to allocate.
template <size_t N>
struct FixedText {
    wchar_t chars[N] = {};
};

template <size_t N>
constexpr FixedText<N> Fixed(const wchar_t (&text)[N]) {
    FixedText<N> fixed;
    for (size_t i = 0; i < N; ++i)
        fixed.chars[i] = text[i];
    return fixed;
}

template <size_t A, size_t B>
constexpr FixedText<A + B - 1> operator+(const FixedText<A>& a, const FixedText<B>& b) {
    FixedText<A + B - 1> joined;
    for (size_t i = 0; i + 1 < A; ++i)
        joined.chars[i] = a.chars[i];
    for (size_t i = 0; i < B; ++i)
        joined.chars[A - 1 + i] = b.chars[i];
    return joined;
}

constexpr size_t DecimalChars(long long value) {
    size_t chars = value < 0 ? 2 : 1;
    for (unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
         v >= 10; v /= 10)
        ++chars;
    return chars;
}

template <long long Value>
constexpr FixedText<DecimalChars(Value) + 1> Decimal() {
    FixedText<DecimalChars(Value) + 1> fixed;
    unsigned long long v = Value < 0 ? 0ull - static_cast<unsigned long long>(Value)
                                     : static_cast<unsigned long long>(Value);
    for (size_t i = DecimalChars(Value); i-- > (Value < 0 ? 1u : 0u); v /= 10)
        fixed.chars[i] = static_cast<wchar_t>(L'0' + v % 10);
    if (Value < 0)
        fixed.chars[0] = L'-';
    return fixed;
}

// "模板加载失败(code)：" followed by why.
template <int Code, size_t N>
constexpr auto LoadFailure(const FixedText<N>& why) {
    return Fixed(L"模板加载失败(") + Decimal<Code>() + Fixed(L")：") + why;
}

constexpr auto kNotZipText = LoadFailure<kLoadNotZip>(Fixed(L"不是可读的zip压缩包"));
constexpr auto kNoDescriptionText = LoadFailure<kLoadNoDescription>(
    Fixed(L"压缩包中没有kiv.json，或它为空或超过") + Decimal<static_cast<long long>(kZipMaxJsonBytes >> 20)>() +
    Fixed(L" MB"));
constexpr auto kBadJsonText = LoadFailure<kLoadBadJson>(
    Fixed(L"kiv.json不是有效的JSON对象，或其值超过") + Decimal<static_cast<long long>(kMaxTemplateJsonValues)>() +
    Fixed(L"个"));
constexpr auto kNoVersionOrPaperText = LoadFailure<kLoadNoVersionOrPaper>(Fixed(L"kiv.json缺少version或paper"));
constexpr auto kVersionNotIntText = LoadFailure<kLoadVersionNotInt>(Fixed(L"version不是整数"));
constexpr auto kBadVersionText = LoadFailure<kLoadBadVersion>(Fixed(L"version不是1"));
constexpr auto kPaperNotObjectText = LoadFailure<kLoadPaperNotObject>(Fixed(L"paper不是对象"));
constexpr auto kBadPaperText = LoadFailure<kLoadBadPaper>(Fixed(L"paper的属性无法读取"));

}  // namespace

const wchar_t* LoadResultText(int code) noexcept {
    switch (code) {
    case kLoadOk: return L"";
    case kLoadNotZip: return kNotZipText.chars;
    case kLoadNoDescription: return kNoDescriptionText.chars;
    case kLoadBadJson: return kBadJsonText.chars;
    case kLoadNoVersionOrPaper: return kNoVersionOrPaperText.chars;
    case kLoadVersionNotInt: return kVersionNotIntText.chars;
    case kLoadBadVersion: return kBadVersionText.chars;
    case kLoadPaperNotObject: return kPaperNotObjectText.chars;
    case kLoadBadPaper: return kBadPaperText.chars;
    default: return L"模板加载失败";
    }
}

int BTLContext::Load(const uint8_t* bytes, size_t count) {
    Clear();
    m_bReplayUnbound = true;
    std::unique_ptr<ZipHandle> archive = ZipReader::OpenFromMemory(bytes, count);
    if (!archive)
        return kLoadNotZip;
    ArchiveCloser closer{archive};

    int index = -1;
    ZipEntry entry;
    if (ZipReader::FindEntry(archive.get(), L"kiv.json", index, entry, kZipMaxJsonBytes) != kZipOk ||
        index < 0 || entry.uncompressedSize == 0)
        return kLoadNoDescription;

    auto fail = [this](int code) {
        m_memory.Release();
        return code;
    };
    const std::map<int, int> pictureEntries = PictureEntries(archive.get());
    Json::Value root;
    uint64_t descriptionBytes = 0;
    uint64_t pictureBudget = 0;
    try {
        std::vector<char> text(entry.uncompressedSize, '\0');
        if (!ExtractedWhole(ZipReader::ExtractEntry(archive.get(), index, text.data(), text.size())))
            return kLoadBadJson;
        const size_t values = JsonValueCountBound(text.data(), text.data() + text.size());
        if (values > kMaxTemplateJsonValues)
            return kLoadBadJson;
        // All that the load may take, in one step: the parsed description,
        // and the pictures' budget when the package holds any.
        descriptionBytes = text.size() + values * kJsonValueBytes;
        const uint64_t held =
            m_memory.Acquire(descriptionBytes + (pictureEntries.empty() ? 0 : m_nMaxPictureBytes));
        pictureBudget = std::min(m_nMaxPictureBytes, held - std::min(held, descriptionBytes));
        Json::Reader reader;
        if (!reader.parse(text.data(), text.data() + text.size(), root, false))
            return fail(kLoadBadJson);
    } catch (...) {
        // Out of memory, or nesting deeper than the parser allows.
        return fail(kLoadBadJson);
    }
    if (!root.isObject() && !root.isNull())
        return fail(kLoadBadJson);
    const Json::Value* version = JsonMember(root, "version");
    const Json::Value* paper = JsonMember(root, "paper");
    if (version == nullptr || paper == nullptr)
        return fail(kLoadNoVersionOrPaper);
    if (!IsJsonInt(*version))
        return fail(kLoadVersionNotInt);
    if (version->asInt() != 1)
        return fail(kLoadBadVersion);
    if (!paper->isObject() && !paper->isNull())
        return fail(kLoadPaperNotObject);

    int pictures = 0;
    uint64_t pictureBytes = 0;
    if (ReadJsonInt(*paper, "images", pictures) && pictures > 0)
        pictureBytes = LoadPictures(archive.get(), pictureEntries, pictures, pictureBudget);
    ZipReader::Close(archive);
    // The elements take less than their parsed description, so that share stays.
    m_memory.Keep(descriptionBytes + pictureBytes);

    KPaperProps paperProps;
    if (!ReadPaperProps(*paper, paperProps))
        return kLoadBadPaper;
    m_paper.Init(paperProps);

    const Json::Value* elements = JsonMember(*paper, "elements");
    if (elements != nullptr && elements->isArray()) {
        for (const Json::Value& item : *elements) {
            try {
                std::unique_ptr<KElement> element = ReadElement(paperProps, item);
                if (element)
                    m_elements.push_back(std::move(element));
            } catch (const std::bad_alloc&) {
                // An element too large for memory is left out like one that does not read.
            }
        }
    }
    return kLoadOk;
}

std::map<int, int> BTLContext::PictureEntries(ZipHandle* archive) {
    // One walk over the archive's entries; looking each number up would scan
    // the archive once a number.
    std::map<int, int> entries;  // number -> entry index, first entry of a name
    ZipEntry entry;
    for (int index = 0;; ++index) {
        const ZipResult found = ZipReader::GetEntryInfo(archive, index, entry);
        if (found == kZipBadArgument)
            break;  // past the last entry
        if (found != kZipOk)
            continue;  // an entry whose headers disagree cannot be extracted
        const int number = PictureNumber(entry.name);
        if (number >= 1)
            entries.emplace(number, index);
    }
    return entries;
}

uint64_t BTLContext::LoadPictures(ZipHandle* archive, const std::map<int, int>& entries, int count,
                                  uint64_t maxBytes) {
    uint64_t decodedBytes = 0;
    ZipEntry entry;
    for (const auto& [number, index] : entries) {
        if (number > count)
            break;
        if (ZipReader::GetEntryInfo(archive, index, entry) != kZipOk || entry.uncompressedSize == 0 ||
            entry.uncompressedSize > kZipMaxPictureBytes)
            continue;
        try {
            std::vector<uint8_t> data(entry.uncompressedSize, 0);
            if (!ExtractedWhole(ZipReader::ExtractEntry(archive, index, data.data(), data.size())))
                continue;
            // The header tells what the picture would take; one that does not
            // fit what is left is not decoded at all.
            std::unique_ptr<DecodedImage> image = DecodeImageBytes(data, maxBytes - decodedBytes);
            if (!image)
                continue;
            decodedBytes += DecodedBytes(*image);
            m_images[number] = std::move(image);
        } catch (const std::bad_alloc&) {
            // The picture is left out; the next one may still fit.
        }
    }
    return decodedBytes;
}

std::unique_ptr<KElement> BTLContext::ReadElement(const KPaperProps& paper, const Json::Value& item) const {
    int type = 0;
    if (!item.isObject() || !ReadJsonInt(item, "type", type))
        return nullptr;
    switch (type) {
    case kTypeLine: {
        KLineProps props;
        return ReadLineProps(item, props) ? KLine::Create(paper, props) : nullptr;
    }
    case kTypeEllipse: {
        KShapeProps props(kTypeEllipse);
        return ReadShapeProps(item, props) ? KEllipse::Create(paper, props) : nullptr;
    }
    case kTypeBox: {
        KBoxProps props;
        return ReadBoxProps(item, props) ? KBox::Create(paper, props) : nullptr;
    }
    case kTypeDiamond: {
        KShapeProps props(kTypeDiamond);
        return ReadShapeProps(item, props) ? KDiamond::Create(paper, props) : nullptr;
    }
    case kTypeTable: {
        KTableProps props;
        return ReadTableProps(item, props) ? KTable::Create(paper, props) : nullptr;
    }
    case kTypeImage: {
        KImageProps props;
        if (!ReadImageProps(item, props))
            return nullptr;
        auto picture = m_images.find(props.src);
        if (picture == m_images.end())
            return nullptr;
        return KImage::Create(paper, props, picture->second.get());
    }
    case kTypeSingleLineText:
    case kTypeMultiLineText: {
        KLabelProps props(type);
        if (type == kTypeSingleLineText)
            return ReadSingleLineProps(props, item) ? KLabelSingleLine::Create(paper, props, m_pFont) : nullptr;
        return ReadMultiLineProps(props, item) ? KLabelMultiLine::Create(paper, props, m_pFont) : nullptr;
    }
    case kTypeBarcode: {
        KBarcodeProps props;
        return ReadBarcodeProps(props, item) ? KBarcode::Create(paper, props) : nullptr;
    }
    case kTypeBarcode2D: {
        KBarcode2DProps props;
        if (!ReadBarcode2DProps(props, item))
            return nullptr;
        std::unique_ptr<KBarcode2D> element = KBarcode2D::Create(paper, props);
        auto logo = m_images.find(props.logo);
        if (element && logo != m_images.end())
            element->m_pLogo = logo->second.get();
        return element;
    }
    case kTypePath: {
        KPathProps props;
        return ReadPathProps(item, props) ? KPath::Create(paper, props) : nullptr;
    }
    case kTypeWordArt:
        // Recognised, never built.
        return nullptr;
    default:
        return nullptr;
    }
}

}  // namespace vantik
