#include "label/KPath.h"

#include <cmath>
#include <utility>

#include "graphics/Canvas.h"
#include "label/JsonRead.h"

namespace vantik {

namespace {

// Reads every key as a finite JSON real into values; false on the first that is not.
bool ReadReals(const Json::Value& point, std::initializer_list<const char*> keys, double* values) {
    for (const char* key : keys)
        if (!ReadJsonReal(point, key, *values++))
            return false;
    return true;
}

}  // namespace

bool ReadPathData(const Json::Value& data, double& dataWidth, double& dataHeight, PathLib::PathData& path) {
    if (!data.isObject() || !HasJsonKeys(data, {"width", "height", "points"}))
        return false;
    double width = 0;
    double height = 0;
    if (!ReadJsonReal(data, "width", width) || !(width > 0) || !ReadJsonReal(data, "height", height) ||
        !(height > 0))
        return false;
    dataWidth = width;
    dataHeight = height;
    const Json::Value& points = *JsonMember(data, "points");
    if (!points.isArray() || points.empty())
        return false;
    path.Clear();
    for (const Json::Value& point : points) {
        int type = 0;
        if (!point.isObject() || !ReadJsonInt(point, "type", type))
            return false;
        double v[6];
        switch (type) {
        case PathLib::kMoveTo:
            if (!ReadReals(point, {"x", "y"}, v))
                return false;
            path.MoveTo(v[0], v[1]);
            break;
        case PathLib::kLineTo:
            if (!ReadReals(point, {"x", "y"}, v))
                return false;
            path.LineTo(v[0], v[1]);
            break;
        case PathLib::kConicTo:
            if (!ReadReals(point, {"x1", "y1", "x2", "y2"}, v))
                return false;
            path.ConicTo(v[0], v[1], v[2], v[3]);
            break;
        case PathLib::kCubicTo:
            if (!ReadReals(point, {"x1", "y1", "x2", "y2", "x3", "y3"}, v))
                return false;
            path.CubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case PathLib::kClose:
            path.Close();
            break;
        case PathLib::kRect:
            if (!ReadReals(point, {"x", "y", "width", "height"}, v))
                return false;
            path.m_nodes.push_back(std::make_unique<PathLib::PathNodeRect>(v[0], v[1], v[2], v[3]));
            break;
        default:
            break;
        }
    }
    return true;
}

bool ReadPathProps(const Json::Value& element, KPathProps& props) {
    if (!HasJsonKeys(element, {"x", "y", "width", "height", "data"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0;
    int height = 0;
    if (!ReadJsonInt(element, "width", width) || width < 0 || !ReadJsonInt(element, "height", height) ||
        height < 0)
        return false;
    props.width = width;
    props.height = height;
    if (!ReadPathData(*JsonMember(element, "data"), props.dataWidth, props.dataHeight, props.path))
        return false;
    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalOrient(element, props.orient);
    ReadOptionalInt(element, "color", 1, props.color);
    return true;
}

KPath::KPath(const KPaperProps& paper, KPathProps& props)
    : KBoxedElement(kKindPath, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nOrient(props.orient % 360),
      m_nColor(props.color),
      m_dDataWidth(props.dataWidth),
      m_dDataHeight(props.dataHeight),
      m_path(std::move(props.path)) {
    props.path.Clear();
}

std::unique_ptr<KPath> KPath::Create(const KPaperProps& paper, KPathProps& props) {
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height}))
        return nullptr;
    return std::make_unique<KPath>(paper, props);
}

void KPath::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr || !(m_dDataWidth > 0) || !(m_dDataHeight > 0) || m_path.Empty())
        return;
    // A zero or non-finite scale would leave the context unusable for every
    // element drawn after this one; such a box has no visible area anyway.
    const double sx = m_nWidthDots / m_dDataWidth;
    const double sy = m_nHeightDots / m_dDataHeight;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isnormal(sx * sy))
        return;
    cairo_save(cr);
    cairo_translate(cr, m_nXDots - 0.5, m_nYDots - 0.5);
    if (m_nOrient != 0)
        cairo_rotate(cr, m_nOrient / 180.0 * 3.14159265359);
    cairo_scale(cr, sx, sy);
    cairo_new_path(cr);
    canvas.AddPath(m_path);
    SetSourceColor(canvas, m_nColor);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

}  // namespace vantik
