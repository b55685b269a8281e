#include "graphics/FillExtents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.14159265359;

// A seeded track of points wandering over a square of side size.
void Track(cairo_t* cr, int points, double size, double step, uint64_t seed) {
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    double x = size / 2, y = size / 2;
    cairo_move_to(cr, x, y);
    for (int i = 1; i < points; ++i) {
        x = std::clamp(x + step * (next() - 0.5), 0.0, size);
        y = std::clamp(y + step * (next() - 0.5), 0.0, size);
        cairo_line_to(cr, x, y);
    }
}

void Star(cairo_t* cr, int points, int skip, double radius) {
    for (int i = 0; i < points; ++i) {
        const double a = 2 * kPi * (i * skip % points) / points;
        const double x = 50 + radius * std::sin(a), y = 50 - radius * std::cos(a);
        i ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
    }
    cairo_close_path(cr);
}

}  // namespace

// Whatever the path and however the user space lies on the device, the
// extents are cairo's own, to the last bit: where the path's points settle
// them and where its turns cancel (all of it, or a spike past the rest).
TEST(FillExtents, AreCairosOwn) {
    const struct {
        const char* what;
        std::function<void(cairo_t*)> trace;
        cairo_fill_rule_t rule;
    } shapes[] = {
        {"a star crossing itself", [](cairo_t* cr) { Star(cr, 7, 3, 40); }, CAIRO_FILL_RULE_WINDING},
        {"a star, even-odd", [](cairo_t* cr) { Star(cr, 7, 3, 40); }, CAIRO_FILL_RULE_EVEN_ODD},
        {"a track of 400 points", [](cairo_t* cr) { Track(cr, 400, 80, 30, 7); }, CAIRO_FILL_RULE_WINDING},
        {"a track of 3,000 points", [](cairo_t* cr) { Track(cr, 3000, 80, 12, 11); }, CAIRO_FILL_RULE_WINDING},
        {"a track, even-odd", [](cairo_t* cr) { Track(cr, 400, 80, 30, 5); }, CAIRO_FILL_RULE_EVEN_ODD},
        {"curves and a rectangle",
         [](cairo_t* cr) {
             cairo_move_to(cr, 10, 40);
             cairo_curve_to(cr, 0, -20, 90, 10, 60, 45);
             cairo_curve_to(cr, 40, 90, 30, 60, 10, 40);
             cairo_rectangle(cr, 55.3, 30.1, 20, 7.7);
         },
         CAIRO_FILL_RULE_WINDING},
        {"a ring: two contours wound opposite ways",
         [](cairo_t* cr) {
             cairo_arc(cr, 50, 50, 40, 0, 2 * kPi);
             cairo_new_sub_path(cr);
             cairo_arc_negative(cr, 50, 50, 20, 0, -2 * kPi);
         },
         CAIRO_FILL_RULE_WINDING},
        {"a contour and its way back",
         [](cairo_t* cr) {
             Star(cr, 5, 1, 30);
             cairo_move_to(cr, 50, 20);
             for (int i = 4; i >= 1; --i)
                 cairo_line_to(cr, 50 + 30 * std::sin(2 * kPi * i / 5), 50 - 30 * std::cos(2 * kPi * i / 5));
             cairo_close_path(cr);
         },
         CAIRO_FILL_RULE_WINDING},
        {"a spike past a square, there and back",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 20, 20, 40, 40);
             cairo_move_to(cr, 30, 30);
             cairo_line_to(cr, 90, 35);
             cairo_line_to(cr, 30, 40);
             cairo_line_to(cr, 90, 35);
             cairo_close_path(cr);
         },
         CAIRO_FILL_RULE_WINDING},
        {"a bow tie", [](cairo_t* cr) {
             cairo_move_to(cr, 10, 10);
             cairo_line_to(cr, 90, 60);
             cairo_line_to(cr, 90, 10);
             cairo_line_to(cr, 10, 60);
         },
         CAIRO_FILL_RULE_WINDING},
    };
    const struct {
        const char* what;
        std::function<void(cairo_t*)> set;
    } spaces[] = {
        {"device", [](cairo_t*) {}},
        {"moved and scaled",
         [](cairo_t* cr) {
             cairo_translate(cr, 0.3, -7.7);
             cairo_scale(cr, 1.7, 0.6);
         }},
        {"turned a quarter",
         [](cairo_t* cr) {
             cairo_translate(cr, 99.5, 0.5);
             cairo_rotate(cr, 90 / 180.0 * kPi);
         }},
        {"turned 30 degrees",
         [](cairo_t* cr) {
             cairo_translate(cr, 12.5, -3.5);
             cairo_rotate(cr, 30 / 180.0 * kPi);
             cairo_scale(cr, 2.3, 2.3);
         }},
    };
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    for (const auto& shape : shapes)
        for (const auto& space : spaces) {
            SCOPED_TRACE(std::string(shape.what) + ", " + space.what);
            cairo_t* cr = cairo_create(surface);
            space.set(cr);
            cairo_set_fill_rule(cr, shape.rule);
            shape.trace(cr);
            double expected[4], got[4];
            cairo_fill_extents(cr, &expected[0], &expected[1], &expected[2], &expected[3]);
            FillExtents(cr, &got[0], &got[1], &got[2], &got[3]);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], expected[k]) << k;
            cairo_destroy(cr);
        }
    cairo_surface_destroy(surface);
}
