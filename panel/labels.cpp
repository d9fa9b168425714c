#include "panel/labels.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {
// ◄◄, five blanks, ◄►, five blanks, ►►: one arrow pair on each of the three direction keys.
constexpr std::string_view directionText = "\x11\x11     \x11\x10     \x10\x10";
static_assert(directionText.size() == 16);

constexpr Colour onPanelBlack = 7; // 7 XOR the grey face gives black
constexpr Colour onPanelRed = 3;   // 3 XOR the grey face gives red

struct CaptionSpec {
    std::string_view caption;
    Colour colour;
    // Bottom-right corner of the capture; the top-left is (0, 0). Each image ends inside the
    // caption's own cells, so the rest of a longer earlier caption in row 1 never gets in.
    std::int16_t right;
    std::int16_t bottom;
};

// In build order.
constexpr std::array<CaptionSpec, 20> captionSpecs = {{
    {"Power", onPanelBlack, 38, 6},
    {"F1   F2   F3   F4   F5   F6   F7   F8", onPanelBlack, 293, 6},
    {"1    2    3    4    5    6    7    8", onPanelBlack, 285, 6},
    {"Q    W    E    R    T    Y    U    I", onPanelBlack, 284, 6},
    {"Effects", onPanelBlack, 53, 6},
    {"Sec", onPanelBlack, 21, 6},
    {"Mode", onPanelBlack, 29, 6},
    {directionText, onPanelBlack, 126, 6},
    {"Manual", onPanelBlack, 44, 6},
    {"Auto", onPanelBlack, 29, 6},
    {"Effects Control", onPanelRed, 116, 6},
    {"P1     P2     P3", onPanelBlack, 125, 6},
    {"P4     P5     P6", onPanelBlack, 125, 6},
    {"Speed Control", onPanelRed, 100, 7}, // row 7 holds the descender of "p"
    {"Normal", onPanelBlack, 44, 6},
    {"Sync", onPanelBlack, 29, 7}, // row 7 holds the descender of "y"
    {"Line", onPanelBlack, 29, 6},
    {"All", onPanelBlack, 20, 6},
    {"Off", onPanelBlack, 21, 6},
    {"On", onPanelBlack, 13, 6},
}};
} // namespace

const std::string directionCaption{directionText};

const Image& LabelSet::find(std::string_view caption) const
{
    const auto found = std::find_if(labels.begin(), labels.end(),
                                    [caption](const Label& label) { return label.caption == caption; });
    assert(found != labels.end());
    return found->image;
}

LabelSet buildLabels()
{
    enterPanelMode();
    LabelSet set;
    set.labels.reserve(captionSpecs.size());
    for (const CaptionSpec& spec : captionSpecs) {
        assert(spec.right < cellSize * static_cast<int>(spec.caption.size()) && spec.bottom < cellSize);
        putText(1, 1, spec.colour, spec.caption);
        set.labels.push_back({std::string(spec.caption), captureImage(0, 0, spec.right, spec.bottom)});
    }
    return set;
}

void placeLabel(const LabelSet& set, std::string_view caption, std::int16_t x, std::int16_t y)
{
    drawImageXor(x, y, set.find(caption));
}
