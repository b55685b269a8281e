#include "graphics/EmbeddedFont.h"

extern "C" const uint8_t velmora_embedded_font_begin[];
extern "C" const uint8_t velmora_embedded_font_end[];

namespace PathLib {

std::span<const uint8_t> EmbeddedFontBytes() {
    return {velmora_embedded_font_begin, velmora_embedded_font_end};
}

}  // namespace PathLib
