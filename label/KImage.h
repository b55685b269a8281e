// Image element: a picture stretched into its box, rotated about the box's
// top-left corner. The picture is a template picture or one bound from a
// print record.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

#include "label/DecodedImage.h"
#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KImageProps {
    int type = kTypeImage;
    bool noprint = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int orient = 0;
    int src = -1;
    std::string dataSource;  // UTF-8
};

bool ReadImageProps(const Json::Value& element, KImageProps& props);

class KImage : public KBoxedElement {
public:
    // templateImage belongs to the label context's picture map.
    KImage(const KPaperProps& paper, const KImageProps& props, const DecodedImage* templateImage);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KImage> Create(const KPaperProps& paper, const KImageProps& props,
                                          const DecodedImage* templateImage);

    void Draw(Canvas& canvas) const override;
    int Orient() const override { return m_nOrient; }

    // Makes a picture bound from a record the current one; the element owns it
    // until the next replacement.
    void SetBoundImage(std::unique_ptr<DecodedImage> image);
    // Makes a picture the element does not own (the template picture, or null)
    // the current one; a bound picture held so far is released.
    void SetImage(const DecodedImage* image);
    // Binds a record's Base64 picture: it becomes the current picture when it
    // decodes; otherwise the template picture (useDefault) or none.
    void BindPicture(const char* base64, std::ptrdiff_t length, bool useDefault);
    // Binds the picture of a record (null where the cell has none): its
    // member named by the data source when that is a JSON string. Nothing
    // changes without a data source.
    void BindRecordPicture(const Json::Value* record, bool useDefault);

    int m_nOrient;
    std::wstring m_strDataSource;
    const DecodedImage* m_pImage;
    const DecodedImage* m_pDefaultImage;

private:
    std::unique_ptr<DecodedImage> m_pBoundImage;
};

}  // namespace vantik
