#pragma once
// The 8 × 8 PC font with the code-page-437 glyph shapes, compiled in from the console font
// alt-8x8 at build time. Row 0 is the top; bit 7 of a row is the leftmost pixel.

#include <array>
#include <cstdint>

using Glyph = std::array<std::uint8_t, 8>;
using FontGlyphs = std::array<Glyph, 256>;

extern const FontGlyphs fontGlyphs;
