// The frame shared by the modal dialogs of the map file and the export (save, load, delete, clear
// map, export): every Draw event reads the left button's release once, places itself at the anchor
// (camx + 200, camy + 128) of the view, dims the view with the shade (sprite 0 scaled 10 x 10 at the
// view's corner, alpha 0.75) and draws its panel (sprite 23), texts and buttons (sprite 10, frame 2,
// label at the same point) relative to the anchor. A button is pressed when the button was released
// in this frame with the pointer in its rectangle, edges included. Texts use the font and alignment
// the controller's Draw event left in force (font 0, centred).
#pragma once

#include "Scripts/Scripts_Code.h"

struct DialogFrame {
    DialogFrame(CInstance* self, CInstance* other);  // the release test, the anchor, the pointer

    void Shade() const;
    void Panel(int frame) const;                                 // sprite 23 at the anchor
    void Text(int dx, int dy, const RValue& text) const;         // draw_text
    // The pointer was released in the rectangle (anchor + (left, top)) to (anchor + (right, bottom)).
    bool Clicked(int left, int top, int right, int bottom) const;
    // Sprite 10 frame 2 and the label at anchor + (dx, dy), drawn with draw_sprite; its rectangle
    // reaches `half` pixels left and right and 12 down.
    bool Button(int dx, int dy, const RValue& label, int half = 16) const;
    // Progress: sprite 20 frame 0 from its corner, counter / total x 128 pixels wide and 6 high, at
    // anchor + (-64, 24).
    void Bar(const RValue& counter, int total) const;

    CInstance* self;
    CInstance* other;
    bool released;
    Local ax, ay;       // the anchor
    Local mx, my;       // mouse_x, mouse_y
};

constexpr int kColorWhite = 16777215;
