// The three per-room maps of the layer system (Room_Layers.h): layer id -> layer, element id ->
// element with its one-entry cache, instance id -> instance element.
#pragma once

#include "Platform/CRobinHoodMap.h"

struct CLayer;
struct CLayerElement;

struct LayerMaps {
    CRobinHoodMap<int32_t, CLayer*> layers{128};
    CRobinHoodMap<int32_t, CLayerElement*> elements{128};
    CRobinHoodMap<int32_t, CLayerElement*> instanceElements{128};
    CLayerElement* cache = nullptr;             // the element found last
};

// Releases a layer's collector proxy (Room_LayerScripts).
void Layer_ReleaseProxy(CLayer* layer);
