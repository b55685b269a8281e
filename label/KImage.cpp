#include "label/KImage.h"

#include "graphics/Canvas.h"
#include "label/Encoding.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadImageProps(const Json::Value& element, KImageProps& props) {
    if (!HasJsonKeys(element, {"x", "y", "width", "height", "src"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0;
    int height = 0;
    int src = 0;
    if (!ReadJsonInt(element, "width", width) || width < 0 || !ReadJsonInt(element, "height", height) ||
        height < 0 || !ReadJsonInt(element, "src", src) || src <= 0)
        return false;
    props.width = width;
    props.height = height;
    props.src = src;
    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalOrient(element, props.orient);
    ReadJsonString(element, "dataSource", props.dataSource);
    return true;
}

KImage::KImage(const KPaperProps& paper, const KImageProps& props, const DecodedImage* templateImage)
    : KBoxedElement(kKindImage, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nOrient(props.orient % 360),
      m_pImage(templateImage),
      m_pDefaultImage(templateImage) {
    if (!props.dataSource.empty())
        m_strDataSource = Utf8ToWide(props.dataSource);
}

std::unique_ptr<KImage> KImage::Create(const KPaperProps& paper, const KImageProps& props,
                                       const DecodedImage* templateImage) {
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height}))
        return nullptr;
    return std::make_unique<KImage>(paper, props, templateImage);
}

void KImage::SetBoundImage(std::unique_ptr<DecodedImage> image) {
    m_pBoundImage = std::move(image);
    m_pImage = m_pBoundImage.get();
}

void KImage::SetImage(const DecodedImage* image) {
    if (image != m_pBoundImage.get())
        m_pBoundImage.reset();
    m_pImage = image;
}

void KImage::BindPicture(const char* base64, std::ptrdiff_t length, bool useDefault) {
    if (base64 && length > 0) {
        std::vector<uint8_t> bytes;
        Base64Decode(base64, length, bytes);
        std::unique_ptr<DecodedImage> picture = bytes.empty() ? nullptr : DecodeImageBytes(bytes);
        if (picture) {
            SetBoundImage(std::move(picture));
            return;
        }
    }
    SetImage(useDefault ? m_pDefaultImage : nullptr);
}

void KImage::BindRecordPicture(const Json::Value* record, bool useDefault) {
    if (m_strDataSource.empty())
        return;
    const std::string key = WideToUtf8(m_strDataSource);
    const Json::Value* member = record && record->isObject() ? JsonMember(*record, key.c_str()) : nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!member || !member->isString() || !member->getString(&begin, &end))
        begin = end = nullptr;
    BindPicture(begin, end - begin, useDefault);
}

void KImage::Draw(Canvas& canvas) const {
    const DecodedImage* picture = m_pImage;
    if (canvas.Context() == nullptr || picture == nullptr || picture->m_nWidth <= 0 || picture->m_nHeight <= 0 ||
        picture->m_pixels.empty() || picture->m_pSurface == nullptr)
        return;
    if (m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    cairo_t* cr = canvas.Context();
    cairo_save(cr);
    canvas.Translate(m_nXDots, m_nYDots);
    if (m_nOrient != 0)
        canvas.Rotate(m_nOrient);
    canvas.DrawImage(picture->m_pSurface, m_nWidthDots, m_nHeightDots);
    cairo_restore(cr);
}

}  // namespace vantik
