#pragma once
// The caption images: each caption rendered once as text at cell (1, 1), captured, and later
// combined with the panel by XOR so that its colour depends on the panel under it.

#include "panel/display.h"

#include <string>
#include <string_view>
#include <vector>

struct Label {
    std::string caption;
    Image image;
};

struct LabelSet {
    std::vector<Label> labels; // in build order
    const Image& find(std::string_view caption) const;
};

// The caption under the three direction keys: ◄◄, five blanks, ◄►, five blanks, ►►.
extern const std::string directionCaption;

LabelSet buildLabels();
void placeLabel(const LabelSet& set, std::string_view caption, std::int16_t x, std::int16_t y);
