// The label context: one loaded template package (paper, elements in file
// order, decoded pictures by number) and the outcome of the last print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "label/DecodedImage.h"
#include "label/KElement.h"
#include "label/KLabel.h"
#include "label/KPaper.h"
#include "label/TemplateMemory.h"

#include <json/value.h>

namespace PathLib {
class FontFace;
}
namespace platform {
class Bitmap;
}
struct ZipHandle;

namespace vantik {

class BaseEncoder;
class EncodedElementCache;
class PageTarget;

// Values that one template description may hold: parsed, each takes about a
// hundred bytes.
inline constexpr size_t kMaxTemplateJsonValues = 1000000;

// Results of BTLContext::Load.
enum LoadResult : int {
    kLoadOk = 0,
    kLoadNotZip = -101,          // the bytes are not a readable zip archive
    kLoadNoDescription = -102,   // no "kiv.json", or it is empty
    kLoadBadJson = -103,         // not valid JSON, the root is neither object nor null, or
                                 // more than kMaxTemplateJsonValues values
    kLoadNoVersionOrPaper = -104,
    kLoadVersionNotInt = -105,
    kLoadBadVersion = -106,      // "version" is not 1
    kLoadPaperNotObject = -107,
    kLoadBadPaper = -108,        // the paper's properties do not read
};

// What a LoadResult code means, as a text that names the code, in static
// storage; a code that is no LoadResult gets the bare "模板加载失败". Load
// itself leaves the context's last-error text alone.
const wchar_t* LoadResultText(int code) noexcept;

class BTLContext {
public:
    BTLContext();
    virtual ~BTLContext();
    BTLContext(const BTLContext&) = delete;
    BTLContext& operator=(const BTLContext&) = delete;

    // Loads a template package held in memory; 0 or a LoadResult code. Starts
    // with Clear, so a context may be loaded again. Sets neither m_nResult nor
    // m_strLastError. Elements that do not read are left out.
    int Load(const uint8_t* bytes, size_t count);
    // Drops elements, pictures, primary keys, flow data and the kept element
    // output; the paper, result and last-error text stay.
    void Clear();

    // Encodes the label for one page of print data in the paper's printer
    // language (defined in printout/); 0, or -1 to -8 with m_strLastError set
    // (-6: the sheet's cells would cost too much, -7: the page's bytes, -8:
    // memory ran out).
    int Encode(bool useDefault, int copies, const char* printData, std::vector<uint8_t>* out);
    // Binds the record into the printable elements and encodes each at the
    // cell origin (x, y) in dots; false where memory ran out before the
    // label was whole.
    bool EncodeLabel(bool useDefault, const Json::Value& record, BaseEncoder* encoder, int x, int y);
    // Draws one sheet of labels, each cell bound to its record of the page's
    // print data, as one page bitmap onto the printer's page (defined in
    // printout/); 0, or -1 to -5 with m_strLastError set (-4: the sheet's
    // cells would cost too much, -5: memory ran out).
    int RenderPage(bool useDefault, const char* printData, PageTarget& target, bool fitToPage,
                   bool blackAndWhite);

    bool GetPrimaryKey(std::wstring& key) const;
    bool MakeFlowDataSource(std::string& text) const;

    int m_nResult = 0;
    int m_nPrintCount = 0;
    KPaper m_paper;
    std::wstring m_strLastError;
    std::vector<std::unique_ptr<KElement>> m_elements;
    std::vector<std::wstring> m_primaryKeys;
    std::set<std::wstring> m_flowIds;
    std::map<std::wstring, std::wstring> m_flowDataSources;
    std::map<int, std::unique_ptr<DecodedImage>> m_images;
    // What the decoded pictures of one label may take in all: well-compressed
    // pictures can decode to far more than the package holds.
    uint64_t m_nMaxPictureBytes = 128ull << 20;
    // What BTLContext::Encode may write for one page: far more than a label
    // printer takes for one sheet.
    size_t m_nMaxPageBytes = 32u << 20;
    // This template's share of the process's template memory: its parsed
    // description and pictures while it loads, then what it keeps.
    TemplateMemory m_memory;
    PathLib::FontFace* m_pFont;
    // A default text element ("Tavro") built and destroyed with the context;
    // no operation reads it.
    KLabelSingleLine m_defaultLabel;
    // Whether Encode keeps what it wrote for the elements that bind nothing
    // and replays it on every later label of the same cell, language and
    // paper. Load sets it: a loaded template stays as it is for its print
    // command, where only binding changes elements. Code that changes an
    // element in any other way leaves it unset.
    bool m_bReplayUnbound = false;
    // That output (defined in printout/); dropped by Clear.
    std::shared_ptr<EncodedElementCache> m_pEncodedElements;
    // The last colour page's bitmap, which RenderPage draws the next page of
    // the same size on: a new one's memory would be faulted in again page by
    // page.
    std::unique_ptr<platform::Bitmap> m_pSparePage;

private:
    // Encode and RenderPage without their guard against exceptions.
    int EncodePage(bool useDefault, int copies, const char* printData, std::vector<uint8_t>* out);
    int DrawPage(bool useDefault, const char* printData, PageTarget& target, bool fitToPage, bool blackAndWhite);
    static std::map<int, int> PictureEntries(ZipHandle* archive);
    // Decodes the pictures numbered 1..count within maxBytes; what they take.
    uint64_t LoadPictures(ZipHandle* archive, const std::map<int, int>& entries, int count, uint64_t maxBytes);
    // The kept element output for the encoder's language and paper (defined
    // in printout/); null when memory runs out.
    EncodedElementCache* KeptElementOutput(const BaseEncoder& encoder);
    std::unique_ptr<KElement> ReadElement(const KPaperProps& paper, const Json::Value& item) const;
};

}  // namespace vantik
