// BTLContext::Encode and the per-cell dispatch: the label context's entry
// into the printer languages, kept here so that label/ needs no printout/.
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "graphics/BarcodeSize.h"
#include "label/BTLContext.h"
#include "label/DataBinding.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPath.h"
#include "label/KTable.h"
#include "platform/Bitmap.h"
#include "printout/BaseEncoder.h"
#include "printout/PictureCover.h"
#include "printout/PrintLimits.h"
#include "printout/SheetBounds.h"

namespace vantik {

namespace {

// Cells further out than this cannot lie on any page, and their offsets
// would carry element positions out of the int range.
constexpr int64_t kMaxCellOffset = int64_t{kMaxUnits} * 32;

const wchar_t kPageTooLong[] = L"打印指令超出一页的上限";
const wchar_t kNoMemory[] = L"内存不足";

// Whether what the element prints depends on the record.
bool BindsRecord(const KElement& element) {
    switch (element.GetType()) {
    case kKindImage:
        if (auto* image = dynamic_cast<const KImage*>(&element))
            return !image->m_strDataSource.empty();
        return true;
    case kKindSingleLineText:
    case kKindMultiLineText:
        if (auto* label = dynamic_cast<const KLabel*>(&element))
            return !label->m_strDataSource.empty();
        return true;
    case kKindBarcode:
        if (auto* barcode = dynamic_cast<const KBarcode*>(&element))
            return !barcode->m_strDataSource.empty();
        return true;
    case kKindBarcode2D:
        if (auto* barcode = dynamic_cast<const KBarcode2D*>(&element))
            return !barcode->m_strDataSource.empty();
        return true;
    default:
        return false;
    }
}

// Hands a bound element to the encoder operation of its kind.
void EncodeElement(KElement& element, BaseEncoder& encoder) {
    switch (element.GetType()) {
    case kKindLine:
        if (auto* line = dynamic_cast<KLine*>(&element))
            encoder.EncodeLine(*line);
        break;
    case kKindImage:
        if (auto* image = dynamic_cast<KImage*>(&element))
            encoder.EncodeImage(*image);
        break;
    case kKindSingleLineText:
    case kKindMultiLineText:
        // A text the layout refuses draws nothing but its background.
        if (auto* label = dynamic_cast<KLabel*>(&element); label && (label->TextLaysOut() || label->HasBackground()))
            encoder.EncodeText(*label);
        break;
    case kKindEllipse:
        if (auto* ellipse = dynamic_cast<KEllipse*>(&element))
            encoder.EncodeEllipse(*ellipse);
        break;
    case kKindBox:
        if (auto* box = dynamic_cast<KBox*>(&element))
            encoder.EncodeBox(*box);
        break;
    case kKindTable:
        if (auto* table = dynamic_cast<KTable*>(&element))
            encoder.EncodeTable(*table);
        break;
    case kKindBarcode:
        // What the element refuses to draw no language prints.
        if (auto* barcode = dynamic_cast<KBarcode*>(&element)) {
            BarcodeSize size;
            if (barcode->SymbolSize(size))
                encoder.EncodeBarcode(*barcode);
        }
        break;
    case kKindBarcode2D:
        if (auto* barcode = dynamic_cast<KBarcode2D*>(&element)) {
            BarcodeSize size;
            if (barcode->SymbolSize(size))
                encoder.EncodeBarcode2D(*barcode);
        }
        break;
    case kKindDiamond:
        if (auto* diamond = dynamic_cast<KDiamond*>(&element))
            encoder.EncodeDiamond(*diamond);
        break;
    case kKindPath:
        if (auto* path = dynamic_cast<KPath*>(&element))
            encoder.EncodePath(*path);
        break;
    case kKindWordArt:
        encoder.EncodeWordArt(element);
        break;
    default:
        break;
    }
}

// Everything besides the element and its cell that an element's output
// depends on: the encoder and the paper. Taken for every label, so it stays
// off the heap.
using EncoderSignature = std::array<int64_t, 27>;

EncoderSignature SignatureOf(const BaseEncoder& encoder, const KPaper& paper) {
    return {static_cast<int64_t>(LanguageOfName(paper.m_strLanguage)),
            encoder.m_nCopies,
            encoder.m_nRotation,
            encoder.m_nShiftX,
            encoder.m_nShiftY,
            paper.m_nDesignLeft,
            paper.m_nDesignTop,
            paper.m_nDesignRight,
            paper.m_nDesignBottom,
            paper.m_nDesignWidth,
            paper.m_nDesignHeight,
            paper.m_nDesignRowSpacing,
            paper.m_nDesignColSpacing,
            paper.m_nLeftDots,
            paper.m_nTopDots,
            paper.m_nRightDots,
            paper.m_nBottomDots,
            paper.m_nWidthDots,
            paper.m_nHeightDots,
            paper.m_nDpi,
            paper.m_nColor,
            paper.m_nCornerDots,
            paper.m_nRows,
            paper.m_nColumns,
            paper.m_nRowSpacingDots,
            paper.m_nColSpacingDots,
            paper.m_nRotate};
}

}  // namespace

// What each element that binds nothing wrote at each cell, for one encoder
// and paper: it writes the same there on every label.
class EncodedElementCache {
public:
    struct Key {
        size_t index;  // in m_elements
        const KElement* element;
        int x, y;      // the cell origin
        int graphics;  // the encoder's graphic count before the element
        auto operator<=>(const Key&) const = default;
    };

    explicit EncodedElementCache(const EncoderSignature& signature) : m_signature(signature) {}

    bool HoldsFor(const EncoderSignature& signature) const { return m_signature == signature; }

    // Appends what the element wrote before to the encoder's streams; false,
    // with the streams untouched, when there is nothing kept or memory runs out.
    bool Replay(const Key& key, BaseEncoder& encoder) const {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return false;
        const Output& output = found->second;
        const std::vector<std::vector<uint8_t>*> streams = encoder.ElementStreams();
        if (streams.size() != output.appended.size())
            return false;
        size_t k = 0;
        try {
            for (; k < streams.size(); ++k)
                streams[k]->insert(streams[k]->end(), output.appended[k].begin(), output.appended[k].end());
        } catch (const std::bad_alloc&) {
            while (k-- > 0)
                streams[k]->resize(streams[k]->size() - output.appended[k].size());
            return false;
        }
        encoder.SetGraphicCount(output.graphics);
        return true;
    }

    // The sizes of the encoder's streams before the element; empty for an
    // encoder whose output cannot be replayed.
    static std::vector<size_t> Mark(BaseEncoder& encoder) {
        std::vector<size_t> sizes;
        for (const std::vector<uint8_t>* stream : encoder.ElementStreams())
            sizes.push_back(stream->size());
        return sizes;
    }

    // Keeps what the element appended since Mark gave sizes.
    void Keep(const Key& key, const std::vector<size_t>& sizes, BaseEncoder& encoder) {
        const std::vector<std::vector<uint8_t>*> streams = encoder.ElementStreams();
        if (sizes.empty() || streams.size() != sizes.size())
            return;
        size_t bytes = kEntryBytes;
        for (size_t k = 0; k < streams.size(); ++k)
            bytes += streams[k]->size() - sizes[k];
        if (bytes > kMaxBytes - m_nBytes)
            return;  // encoded afresh on every label
        try {
            Output output;
            for (size_t k = 0; k < streams.size(); ++k)
                output.appended.emplace_back(streams[k]->begin() + static_cast<std::ptrdiff_t>(sizes[k]),
                                             streams[k]->end());
            output.graphics = encoder.GraphicCount();
            if (m_entries.emplace(key, std::move(output)).second)
                m_nBytes += bytes;
        } catch (const std::bad_alloc&) {
            // Not kept: the next label encodes it again.
        }
    }

private:
    struct Output {
        std::vector<std::vector<uint8_t>> appended;  // per stream
        int graphics = 0;                            // the graphic count after
    };
    // What all entries may take.
    static constexpr size_t kMaxBytes = size_t{64} << 20;
    // What an entry takes besides its bytes, about: its node in the map and
    // the heads of its buffers. An element that writes nothing is kept too,
    // once for every graphic count it meets.
    static constexpr size_t kEntryBytes = 256;

    EncoderSignature m_signature;
    std::map<Key, Output> m_entries;
    size_t m_nBytes = 0;
};

bool BTLContext::EncodeLabel(bool useDefault, const Json::Value& record, BaseEncoder* encoder, int x, int y) {
    if (!encoder)
        return true;
    encoder->SetLabelCell(x, y);
    EncodedElementCache* cache = m_bReplayUnbound ? KeptElementOutput(*encoder) : nullptr;
    // Where a picture may cover what earlier elements print, every element
    // is bound first, to find out what it covers.
    PictureCover cover;
    std::vector<char> prints;
    if (PictureCover::MayCover(m_elements)) {
        prints.assign(m_elements.size(), 0);
        for (size_t i = 0; i < m_elements.size(); ++i)
            if (KElement* element = m_elements[i].get(); element && element->m_bPrintable)
                prints[i] = BindRecordToElement(*element, &record, useDefault);
        // Past the sheet's work the page is refused by its caller.
        if (!cover.Plan(m_elements, prints, x, y, encoder->m_rcLabel, encoder->m_nComposedDots, kMaxSheetWorkDots))
            return true;
    }
    for (size_t i = 0; i < m_elements.size(); ++i) {
        KElement* element = m_elements[i].get();
        if (!element || !element->m_bPrintable)
            continue;
        if (cover.Takes(i)) {
            if (!cover.Write(i, m_elements, x, y, *encoder))
                return false;
            continue;
        }
        const bool unbound = cache && !BindsRecord(*element);
        const EncodedElementCache::Key key{i, element, x, y, encoder->GraphicCount()};
        if (unbound && cache->Replay(key, *encoder))
            continue;
        const std::vector<size_t> sizes = unbound ? EncodedElementCache::Mark(*encoder) : std::vector<size_t>();
        element->Offset(x, y);
        if (prints.empty() ? BindRecordToElement(*element, &record, useDefault) : prints[i] != 0)
            EncodeElement(*element, *encoder);
        element->Offset(-x, -y);
        if (unbound)
            cache->Keep(key, sizes, *encoder);
    }
    return true;
}

EncodedElementCache* BTLContext::KeptElementOutput(const BaseEncoder& encoder) {
    try {
        const EncoderSignature signature = SignatureOf(encoder, m_paper);
        if (!m_pEncodedElements || !m_pEncodedElements->HoldsFor(signature))
            m_pEncodedElements = std::make_shared<EncodedElementCache>(signature);
    } catch (const std::bad_alloc&) {
        m_pEncodedElements.reset();
    }
    return m_pEncodedElements.get();
}

int BTLContext::Encode(bool useDefault, int copies, const char* printData, std::vector<uint8_t>* out) {
    try {
        return EncodePage(useDefault, copies, printData, out);
    } catch (...) {
        // An encoder that runs out of memory half-way refuses the page.
        m_nResult = -8;
        m_strLastError = kNoMemory;
        return -8;
    }
}

int BTLContext::EncodePage(bool useDefault, int copies, const char* printData, std::vector<uint8_t>* out) {
    auto fail = [this](int code, const wchar_t* text) {
        m_nResult = code;
        m_strLastError = text;
        return code;
    };
    if (copies < 1)
        return fail(-1, kCopiesOutOfRange);
    if (const int limit = MaxLanguageCopies(m_paper.m_strLanguage); copies > limit)
        return fail(-1, CopiesAboveLimitText(limit).c_str());
    if (m_elements.empty())
        return fail(-2, L"没有打印元素");

    Json::Value data;
    if (printData && *printData) {
        try {
            Json::Reader reader;
            if (!reader.parse(printData, printData + std::strlen(printData), data, false))
                return fail(-3, L"JSON格式不正确");
        } catch (...) {
            // Nesting deeper than the parser allows, or out of memory.
            return fail(-3, L"JSON格式不正确");
        }
    }

    const KPaper& paper = m_paper;
    const bool single = paper.m_nRows <= 1 && paper.m_nColumns <= 1;
    const int64_t cols = std::max(paper.m_nColumns, 1);
    const int64_t rows = std::max(paper.m_nRows, 1);
    // The cells to encode; none for data of a type refused below.
    const int64_t cells = single ? (data.isNull() || data.isObject() ? 1 : 0) : FilledCells(data, rows * cols);
    // An element's graphic is at most the largest bitmap.
    if (!SheetWorkFits(*this, cells, platform::kMaxBitmapBytes / 4))
        return fail(-6, kSheetTooCostly);

    std::unique_ptr<BaseEncoder> encoder = CreateEncoder(&m_paper, copies);
    auto pageTooLong = [&] { return encoder->OutputBytes() > m_nMaxPageBytes; };
    // Pictures over other ink are drawn as the page draws them, within the sheet's work.
    auto tooCostly = [&] { return encoder->m_nComposedDots > kMaxSheetWorkDots; };
    encoder->Begin();
    if (const wchar_t* refusal = encoder->PageRefusal())
        return fail(-9, refusal);
    if (single) {
        if (!data.isNull() && !data.isObject())
            return fail(-5, L"打印数据必须的JSON对象");
        if (!EncodeLabel(useDefault, data, encoder.get(), paper.m_nLeftDots, paper.m_nTopDots))
            return fail(-8, kNoMemory);
    } else if (data.isObject()) {
        if (!EncodeLabel(useDefault, data, encoder.get(), paper.m_nLeftDots, paper.m_nTopDots))
            return fail(-8, kNoMemory);
    } else if (data.isNull() || data.isArray()) {
        for (int64_t i = 0; i < cells; ++i) {
            const int64_t x = paper.CellLeftDots(i % cols);
            const int64_t y = paper.CellTopDots(i / cols);
            if (std::abs(x) > kMaxCellOffset || std::abs(y) > kMaxCellOffset)
                continue;
            if (!EncodeLabel(useDefault, data[static_cast<Json::ArrayIndex>(i)], encoder.get(), static_cast<int>(x),
                             static_cast<int>(y)))
                return fail(-8, kNoMemory);
            if (tooCostly())
                return fail(-6, kSheetTooCostly);
            if (pageTooLong())
                return fail(-7, kPageTooLong);
        }
    } else {
        return fail(-4, L"打印数据必须的JSON对象或JSON对象数组");
    }
    if (tooCostly())
        return fail(-6, kSheetTooCostly);

    encoder->End();
    if (pageTooLong())
        return fail(-7, kPageTooLong);
    if (out)
        encoder->TakeOutput(*out);
    ++m_nPrintCount;
    m_nResult = 0;
    m_strLastError.clear();
    return 0;
}

}  // namespace vantik
