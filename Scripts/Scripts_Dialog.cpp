/*
 * Draws the parts of a modal dialog and tests its clicks, using the release, anchor and pointer
 * that the constructor reads once. Button draws its label through Text and tests through Clicked,
 * so both share one offset. Build a new object in each Draw event, since a kept one would repeat
 * an old release.
 */
#include "Scripts/Scripts_Dialog.h"

namespace {
constexpr int kSprShade = 0, kSprButton = 10, kSprBar = 20, kSprPanel = 23;
} // namespace

DialogFrame::DialogFrame(CInstance* s, CInstance* o)
    : self(s), other(o), released(Truth(Call(s, o, f_mouse_check_button_released, 1))),
      ax(Global_Get(v_camx) + 200), ay(Global_Get(v_camy) + 128), mx(Builtin_Get(s, v_mouse_x)),
      my(Builtin_Get(s, v_mouse_y))
{
}

void DialogFrame::Shade() const
{
    Call(self, other, f_draw_sprite_ext, kSprShade, 0, Global_Get(v_camx), Global_Get(v_camy), 10, 10, 0, kColorWhite,
         0.75);
}

void DialogFrame::Panel(int frame) const { Call(self, other, f_draw_sprite, kSprPanel, frame, ax, ay); }

void DialogFrame::Text(int dx, int dy, const RValue& text) const
{
    Call(self, other, f_draw_text, Local(ax + dx), Local(ay + dy), text);
}

bool DialogFrame::Clicked(int left, int top, int right, int bottom) const
{
    // Without a release the rectangle test is skipped.
    return released && Truth(Call(self, other, f_point_in_rectangle, mx, my, Local(ax + left), Local(ay + top),
                                  Local(ax + right), Local(ay + bottom)));
}

bool DialogFrame::Button(int dx, int dy, const RValue& label, int half) const
{
    Call(self, other, f_draw_sprite, kSprButton, 2, Local(ax + dx), Local(ay + dy));
    Text(dx, dy, label);
    // With dx -32, dy 24 and half 16, the rectangle spans -48 to -16 across and 24 to 36 down.
    return Clicked(dx - half, dy, dx + half, dy + 12);
}

void DialogFrame::Bar(const RValue& counter, int total) const
{
    // Counter 30 of total 60 gives 0.5, so 64 pixels show.
    const Local width(counter / double(total));
    Call(self, other, f_draw_sprite_part, kSprBar, 0, 0, 0, Local(width * 128), 6, Local(ax - 64), Local(ay + 24));
}
