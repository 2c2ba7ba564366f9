#pragma once
#include <string>
#include <vector>

#include "engine/RectTransform.h"
#include "ui/Color.h"
#include "ui/RichText.h"

namespace qv {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// One thing to draw, in canvas units. The UI turns the element tree into a list of these every frame
// that something changed; a front end only has to know how to paint each kind.
struct DrawCmd {
    enum Kind { Rect, Icon, Text, Picture, ClipPush, ClipPop, Dots } kind = Rect;
    qv::Rect rect;
    Color color;                 // fill, icon or base text colour (alpha already multiplied)
    Color color2{0, 0, 0, 0};    // Rect: bottom colour of a vertical gradient (a == 0: none)
    Color borderColor{0, 0, 0, 0};
    float radius = 0;
    float borderWidth = 0;
    std::string name;            // Icon: icon name; Picture: picture key
    std::vector<TextRun> runs;   // Text
    float fontSize = 44;
    bool bold = false;
    bool wrap = true;
    HAlign halign = HAlign::Center;
    VAlign valign = VAlign::Middle;
    float alpha = 1;             // Text: opacity for the runs
    struct Dot {
        float x, y, size;
        Color color;
    };
    std::vector<Dot> dots;       // Dots: particles
};

struct DrawList {
    std::vector<DrawCmd> cmds;
    void clear() { cmds.clear(); }
    DrawCmd& add(DrawCmd::Kind k, const qv::Rect& r) {
        cmds.push_back({});
        cmds.back().kind = k;
        cmds.back().rect = r;
        return cmds.back();
    }
};

}  // namespace qv
