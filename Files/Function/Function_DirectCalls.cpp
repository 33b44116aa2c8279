// Direct-call drawing entry points of compiled code (design note in the header).
#include "Files/Function/Function_DirectCalls.h"

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Font/Font_Text.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"

#include <cmath>

namespace {

// A subimage below 0 names the instance's current frame, as a whole number.
float Frame(CInstance* instance, float subimg)
{
    // A zero or positive subimage passes through with its fraction intact, so 2.5 stays 2.5.
    if (subimg >= 0) return subimg;
    // Truncation is toward zero, so an image index of 3.7 gives frame 3. Without an instance the
    // frame is 0.
    return instance ? std::trunc(instance->GetImageIndex()) : 0.0f;
}

// Returns null after raising, so each caller tests the pointer before drawing with it.
CSprite* Drawable(int32_t sprite)
{
    CSprite* s = Sprite_GetByIndex(sprite);
    if (!s) RaiseRuntimeError("Unable to render sprite %d\n", sprite);
    return s;
}

}  // namespace

void Graphics_DrawSelf(CInstance* instance)
{
    // A null instance and a missing sprite end in the same error. The image index is later passed
    // on with its fraction, since Frame() is not used here.
    CSprite* s = instance ? Sprite_GetByIndex(instance->sprite_index) : nullptr;
    if (!s) return RaiseRuntimeError("Trying to draw non-existing sprite.");
    g_InstanceBeingDrawn = instance;
    s->DrawExt(instance->GetImageIndex(), instance->x, instance->y, instance->image_xscale, instance->image_yscale,
               instance->image_angle, instance->image_blend, instance->image_alpha);
    g_InstanceBeingDrawn = nullptr;
}

void Graphics_DrawSetFont(int32_t font) { GR_Text_SetFont(font); }

void Graphics_DrawSetHAlign(int32_t alignment) { GR_Text_SetHAlign(alignment); }

void Graphics_DrawSprite(CInstance* instance, int32_t sprite, float subimg, float x, float y)
{
    subimg = Frame(instance, subimg);
    if (CSprite* s = Drawable(sprite)) s->DrawSimple(subimg, x, y);
}

void Graphics_DrawSpriteExt(CInstance* instance, int32_t sprite, float subimg, float x, float y, float xscale, float yscale,
                            float angle, int32_t colour, float alpha)
{
    subimg = Frame(instance, subimg);
    CSprite* s = Drawable(sprite);
    if (!s) return;
    // The instance being drawn is put back also when drawing raises.
    struct Restore {
        // The old value is captured when restore is declared, so the declaration has to stay above
        // the assignment to the global.
        CInstance* saved = g_InstanceBeingDrawn;
        ~Restore() { g_InstanceBeingDrawn = saved; }
    } restore;
    g_InstanceBeingDrawn = instance;
    // The mask drops the top byte: a colour of -1 becomes 0xFFFFFF. Opacity travels only in alpha.
    s->DrawExt(subimg, x, y, xscale, yscale, angle, uint32_t(colour) & 0xFFFFFFu, alpha);
}

void Graphics_DrawSpritePart(CInstance* instance, int32_t sprite, int32_t subimg, float left, float top, float width,
                             float height, float x, float y)
{
    // The subimage is an integer here, so the fallback rule of Frame() is repeated in integer
    // form.
    if (subimg < 0) subimg = instance ? int32_t(std::trunc(instance->GetImageIndex())) : 0;
    // The part is drawn at scale 1 in full white, with the alpha of the current draw state.
    if (CSprite* s = Drawable(sprite)) s->DrawPart(subimg, left, top, width, height, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}
