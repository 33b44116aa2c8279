// Drawing of sequence elements during the room's layer walk.
//
// The element's placement (scale, a turn about the sequence origin, its position) goes onto the
// world matrix; the sequence's tracks are walked in list order beside the instance's evaluation
// nodes, each drawn track multiplying its node's local matrix onto the world for itself and its
// sub-tracks. Graphic tracks draw the active key's sprite at its origin (the frame follows the
// local time, the image-speed and image-index values), nested sequence tracks draw the nested
// sequence at its local head, instance tracks draw their bound instances where they stand, text
// tracks lay their text out in its frame. Every push of the world matrix and of the path stack is
// undone on the same path. A wrapped text larger than its frame is clipped to the frame through
// the stencil (the text clip stack below).
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElement;

void Layer_DrawSequenceElement(const CLayer* layer, const CLayerElement* element);

// Nine render states in the order stencil reference, stencil enable, stencil function, stencil
// pass operation, colour write, depth write, alpha test enable, alpha reference, alpha function;
// kRenderStateUnchanged leaves a state as it is.
constexpr int kRenderStateBlockSize = 9;
constexpr int32_t kRenderStateUnchanged = int32_t(0xCAFEBABEu);
struct RenderStateBlock {
    int32_t values[kRenderStateBlockSize];
};
void RenderStateBlock_Restore(const RenderStateBlock& record);
