#pragma once
// The box of one chip (a transcript word, a speed preset, a transition family card), shared so the
// editor's views agree on one type of that name.

namespace talvo::ui::editor {

struct ChipBox {
    double x = 0, y = 0, w = 0, h = 0;
    // Left and top edges inside, right and bottom outside.
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const ChipBox&) const = default;
};

}  // namespace talvo::ui::editor
