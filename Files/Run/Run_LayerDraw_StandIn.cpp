// Minimal stand-in for the layer element drawing of the room module (Room_LayerDraw.h), to be
// replaced by it: the layer order, the layer depth and sprite elements; other elements draw nothing.
#include "Files/Room/Room_LayerDraw.h"

#include "Files/Room/Room_Layers.h"
#include "Files/Sprite/Sprite_Class.h"

bool Layer_ForceDepth = false;
float Layer_ForcedDepth = 0.0f;

CLayer* Room_FirstLayerToDraw(CRoom* room) { return room ? room->layerTail : nullptr; }
CLayer* Room_NextLayerToDraw(CLayer* layer) { return layer ? layer->prev : nullptr; }
float Layer_DrawDepth(const CLayer* layer) { return Layer_ForceDepth ? Layer_ForcedDepth : float(layer->depth); }

bool Layer_DrawElement(const LayerDrawRect&, const CLayer* layer, const CLayerElement* element, float)
{
    if (!element || !element->live || element->type == kLayerElement_Instance || element->type == kLayerElement_Sequence)
        return false;
    if (element->type == kLayerElement_Sprite)
        if (CSprite* s = Sprite_GetByIndex(element->spriteIndex))
            s->DrawExt(element->imageIndex, element->x + layer->x, element->y + layer->y, element->xscale, element->yscale,
                       element->angle, element->blend & 0xFFFFFF, element->alpha);
    return true;
}
