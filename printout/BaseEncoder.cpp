#include "printout/BaseEncoder.h"

#include <algorithm>
#include <climits>
#include <new>

#include "label/KBox.h"
#include "label/KElement.h"
#include "label/KPaper.h"
#include "label/KPath.h"
#include "printout/CPCLEncoder.h"
#include "printout/POSTEKEncoder.h"
#include "printout/PPLAEncoder.h"
#include "printout/PPLBEncoder.h"
#include "printout/TSPLEncoder.h"
#include "printout/ZPLEncoder.h"

namespace vantik {

namespace {

bool IsRightAngle(int r) {
    return r == 90 || r == 180 || r == 270;
}

// The point turned about the origin by a right angle (clockwise, y down).
void Rotate(int rotation, int64_t& x, int64_t& y) {
    const int64_t x0 = x, y0 = y;
    if (rotation == 90) {
        x = -y0;
        y = x0;
    } else if (rotation == 180) {
        x = -x0;
        y = -y0;
    } else if (rotation == 270) {
        x = y0;
        y = -x0;
    }
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z')
            x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z')
            y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

int ClampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

POINT BaseEncoder::Origin(const KElement& element) {
    RECT bounds;
    element.GetBounds(bounds);
    return POINT{bounds.left, bounds.top};
}

bool BaseEncoder::RasterShape(const KPath& path, PathLib::PathData& shape) {
    try {
        shape = path.m_path;
        shape.MoveTo(0, 0);
        shape.MoveTo(path.m_dDataWidth, path.m_dDataHeight);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BaseEncoder::IsPlainBox(const KBox& box) {
    return box.m_nStyle == 0 && box.m_nFill < 0 && box.m_nOrient == 0 && box.m_nCornerDots == 0;
}

RECT BaseEncoder::OuterBoxOnPage(const KBox& box) const {
    const int t = box.m_nThicknessDots;
    POINT a{box.m_nXDots - t / 2, box.m_nYDots - t / 2};
    POINT b{a.x + box.m_nWidthDots + t, a.y + box.m_nHeightDots + t};
    TransformPoint(a);
    TransformPoint(b);
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

BaseEncoder::BaseEncoder(KPaper* paper, int copies) : m_pPaper(paper), m_nCopies(copies), m_nRotation(0) {
    const int rotation = paper ? paper->m_nRotate % 360 : 0;
    m_nRotation = IsRightAngle(rotation) ? rotation : 0;
}

void BaseEncoder::SetUpPageRotation(int& pageWidth, int& pageHeight) {
    pageWidth = ClampToInt(m_pPaper->SheetWidthDots());
    pageHeight = ClampToInt(m_pPaper->SheetHeightDots());
    m_nShiftX = 0;
    m_nShiftY = 0;
    if (IsRightAngle(m_nRotation)) {
        int64_t x = pageWidth, y = pageHeight;
        Rotate(m_nRotation, x, y);
        m_nShiftX = ClampToInt(std::min<int64_t>(0, x));
        m_nShiftY = ClampToInt(std::min<int64_t>(0, y));
    }
}

void BaseEncoder::TransformPoint(POINT& p) const {
    if (!IsRightAngle(m_nRotation))
        return;
    int64_t x = p.x, y = p.y;
    Rotate(m_nRotation, x, y);
    p.x = ClampToInt(x - m_nShiftX);
    p.y = ClampToInt(y - m_nShiftY);
}

PrinterLanguage LanguageOfName(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        PrinterLanguage language;
    } kLanguages[] = {
        {L"PPLA", PrinterLanguage::kPpla},
        {L"PPLB", PrinterLanguage::kPplb},
        {L"CPCL", PrinterLanguage::kCpcl},
        {L"CPCL-HM-A300S", PrinterLanguage::kCpclHprt},
        {L"CPCL-SP-T11/L21", PrinterLanguage::kCpclSprt},
        {L"CPCL-ZICOX-CC3", PrinterLanguage::kCpclZicox},
        {L"CPCL-DP-130L/230L", PrinterLanguage::kCpclDascom},
        {L"TSPL", PrinterLanguage::kTspl},
        {L"POSTEK", PrinterLanguage::kPostek},
    };
    for (const auto& entry : kLanguages)
        if (EqualsNoCase(name, entry.name))
            return entry.language;
    return PrinterLanguage::kZpl;
}

std::unique_ptr<BaseEncoder> CreateEncoder(KPaper* paper, int copies) {
    switch (LanguageOfName(paper->m_strLanguage)) {
    case PrinterLanguage::kZpl:
        break;
    case PrinterLanguage::kCpcl:
        return std::make_unique<CPCLEncoder>(paper, copies);
    case PrinterLanguage::kCpclHprt:
        return std::make_unique<CPCLEncoderHPRT>(paper, copies);
    case PrinterLanguage::kCpclSprt:
        return std::make_unique<CPCLEncoderSPRT>(paper, copies);
    case PrinterLanguage::kCpclZicox:
        return std::make_unique<CPCLEncoderZICOX>(paper, copies);
    case PrinterLanguage::kCpclDascom:
        return std::make_unique<CPCLEncoderDASCOM>(paper, copies);
    case PrinterLanguage::kTspl:
        return std::make_unique<TSPLEncoder>(paper, copies);
    case PrinterLanguage::kPostek:
        return std::make_unique<POSTEKEncoder>(paper, copies);
    case PrinterLanguage::kPpla:
        return std::make_unique<PPLAEncoder>(paper, copies);
    case PrinterLanguage::kPplb:
        return std::make_unique<PPLBEncoder>(paper, copies);
    }
    return std::make_unique<ZPLEncoder>(paper, copies);
}

}  // namespace vantik
