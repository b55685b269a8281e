// Path element: a free vector shape in a coordinate space of its own, scaled
// into the element's box, rotated about its top-left corner and filled.
#pragma once

#include <json/value.h>

#include <memory>

#include "graphics/PathData.h"
#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KPathProps {
    int type = kTypePath;
    bool noprint = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int orient = 0;
    int color = 0;
    double dataWidth = 0.0;
    double dataHeight = 0.0;
    PathLib::PathData path;
};

// Reads "data": its positive real width and height and its points.
bool ReadPathData(const Json::Value& data, double& dataWidth, double& dataHeight, PathLib::PathData& path);
bool ReadPathProps(const Json::Value& element, KPathProps& props);

class KPath : public KBoxedElement {
public:
    // Takes over the record's path nodes.
    KPath(const KPaperProps& paper, KPathProps& props);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KPath> Create(const KPaperProps& paper, KPathProps& props);

    void Draw(Canvas& canvas) const override;
    int Orient() const override { return m_nOrient; }

    int m_nOrient;
    int m_nColor;
    double m_dDataWidth, m_dDataHeight;
    PathLib::PathData m_path;
};

}  // namespace vantik
