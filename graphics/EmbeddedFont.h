// The TrueType font (with Chinese coverage) compiled into the program.
#pragma once

#include <cstdint>
#include <span>

namespace PathLib {

// The font file's bytes; they live as long as the program.
std::span<const uint8_t> EmbeddedFontBytes();

}  // namespace PathLib
