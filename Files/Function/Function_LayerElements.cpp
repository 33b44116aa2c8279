// The background and sprite element built-ins: creation, lookup by name, destruction and every
// drawing property (conventions in Function_LayerKit.h). None of them writes to the error console;
// only the two creators raise besides the wrong counts.
#include "Files/Function/Function_LayerKit.h"
#include "Files/Run/Run_Context.h"

#include <algorithm>
#include <cmath>

namespace layerfn {
namespace {

// Creates, finds, changes and destroys the background and sprite elements that sit on layers.
// Background properties live in a separate LayerBackground that hangs on the element, while sprite
// properties are fields of the element itself. BackgroundOf() and SpriteOf() hide that difference:
// they turn the first argument into the right object, or null for a wrong id or type.
// RegisterElementRows() combines them with SetField and GetField, so only calls that do more than
// copy one field have a function here.
LayerBackground* BackgroundOf(RValue* args)
{
    CLayerElement* e = ElementArg(TargetRoom(), &args[0], kLayerElement_Background);
    return e ? e->background : nullptr;
}
// Returns the element itself, because a sprite's fields are stored directly in it.
CLayerElement* SpriteOf(RValue* args) { return ElementArg(TargetRoom(), &args[0], kLayerElement_Sprite); }

LAYER_BUILTIN(F_BackgroundCreate)
{
    if (!Count(argc, 2)) return;
    CRoom* room = TargetRoom();
    // The layer is resolved before an element is taken, so a failed lookup leaves nothing to give
    // back.
    CLayer* l = CreatorLayer(room, &args[0], "");
    if (!l) return;
    CLayerElement* e = Layer_TakeElement(kLayerElement_Background);
    // The element needs its LayerBackground before it is added, since BackgroundOf() and the
    // property calls reach the fields through this pointer.
    e->background = new LayerBackground;
    e->background->visible = true;
    e->background->sprite = KKGI32(args, 1);
    // The id the script gets comes from adding the element to the room, so this has to be the last
    // step.
    Result_SetReal(result, AddNewElement(room, l, e));
}

// The arguments come in the order layer, x, y, sprite, so the sprite is read from index 3.
LAYER_BUILTIN(F_SpriteCreate)
{
    if (!Count(argc, 4)) return;
    CRoom* room = TargetRoom();
    // The newline becomes the end of the error text, which is the only difference from the
    // background call here.
    CLayer* l = CreatorLayer(room, &args[0], "\n");
    if (!l) return;
    CLayerElement* e = Layer_TakeElement(kLayerElement_Sprite);
    e->spriteIndex = KKGI32(args, 3);
    e->x = KKGF(args, 1);
    e->y = KKGF(args, 2);
    Result_SetReal(result, AddNewElement(room, l, e));
}

// One body serves both exists calls. The element has to be on the given layer and of the given
// type: a sprite's id passed to layer_background_exists gives 0, and so does an unknown layer.
template <int32_t Type>
LAYER_BUILTIN(F_ExistsOnLayer)
{
    if (!Count(argc, 2)) return;
    const CLayerElement* e = FirstWithId(LayerArg(TargetRoom(), &args[0]), KKGI32(args, 1));
    Result_SetReal(result, e && e->type == Type ? 1 : 0);
}

// Takes no element name: it looks for an element that has the same name as its layer. An unnamed
// layer gives -1.
LAYER_BUILTIN(F_BackgroundGetId)
{
    if (!Count(argc, 1)) return;
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    const CLayerElement* e = l && !l->name.empty() ? FirstNamed(l, l->name.c_str()) : nullptr;
    // The type is tested after the search, on the first element with the name. If that one is not
    // a background the result is -1, and later elements are not tried.
    Result_SetReal(result, e && e->type == kLayerElement_Background ? e->id : -1);
}

// Unlike the background call, this takes the element's name as its second argument. Letter case is
// ignored, as FirstNamed() does.
LAYER_BUILTIN(F_SpriteGetId)
{
    if (!Count(argc, 2)) return;
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    const CLayerElement* e = l ? FirstNamed(l, KKGS(args, 1)) : nullptr;
    Result_SetReal(result, e && e->type == kLayerElement_Sprite ? e->id : -1);
}

LAYER_BUILTIN(F_BackgroundIndex)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    LayerBackground* b = BackgroundOf(args);
    if (!b) return;
    const float i = KKGF(args, 1);
    const int32_t n = Layer_GetSpriteFrameCount(b->sprite);
    // Wraps the index into the range from 0 up to but not including n. With n = 4, -1 becomes -1,
    // then 3, and stays 3; 5.5 becomes 1.5, then 5.5, then 1.5 again. The inner fmod keeps the
    // sign, so n is added and the outer one brings positive values back into range. Without frames
    // the index is stored as given, which avoids fmod by zero.
    b->imageIndex = n > 0 ? std::fmod(std::fmod(i, float(n)) + float(n), float(n)) : i;
}

LAYER_BUILTIN(F_SpriteIndex)
{
    if (!Count(argc, 2)) return;
    // The result is 0 whether or not the sprite was found, while the background call gives -1.
    Result_SetReal(result, 0);
    // Sprites made of sequences are not on this target: the index is stored unchanged.
    if (CLayerElement* e = SpriteOf(args)) e->imageIndex = KKGF(args, 1);
}

} // namespace

// Serves the destroy calls of both element kinds. It passes on the id without checking its type,
// and gives -1 in all cases with a correct count.
LAYER_BUILTIN(F_ElementDestroy)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    if (CRoom* room = TargetRoom()) Layer_DestroyElement(room, KKGI32(args, 0), true, false);
}

void RegisterElementRows()
{
    using E = CLayerElement;
    using B = LayerBackground;
    // Rows with SetField take the element and a value, rows with GetField only the element.
    // layer_background_sprite and layer_background_change write the same field and differ only in
    // name. The accessor and the member pointer have to belong together: BackgroundOf goes with
    // fields of B, SpriteOf with fields of E.
    static const BuiltinRow rows[] = {
        {"layer_background_create", F_BackgroundCreate, 2},
        {"layer_background_destroy", F_ElementDestroy, 1},
        {"layer_background_exists", F_ExistsOnLayer<kLayerElement_Background>, 2},
        {"layer_background_get_id", F_BackgroundGetId, 1},
        {"layer_background_visible", SetField<BackgroundOf, &B::visible>, 2},
        {"layer_background_htiled", SetField<BackgroundOf, &B::htiled>, 2},
        {"layer_background_vtiled", SetField<BackgroundOf, &B::vtiled>, 2},
        {"layer_background_stretch", SetField<BackgroundOf, &B::stretch>, 2},
        {"layer_background_xscale", SetField<BackgroundOf, &B::xscale>, 2},
        {"layer_background_yscale", SetField<BackgroundOf, &B::yscale>, 2},
        {"layer_background_alpha", SetField<BackgroundOf, &B::alpha>, 2},
        {"layer_background_speed", SetField<BackgroundOf, &B::imageSpeed>, 2},
        {"layer_background_blend", SetField<BackgroundOf, &B::blend>, 2},
        {"layer_background_sprite", SetField<BackgroundOf, &B::sprite>, 2},
        {"layer_background_change", SetField<BackgroundOf, &B::sprite>, 2},
        {"layer_background_index", F_BackgroundIndex, 2},
        {"layer_background_get_visible", GetField<BackgroundOf, &B::visible, 1>, 1},
        {"layer_background_get_htiled", GetField<BackgroundOf, &B::htiled, 0>, 1},
        {"layer_background_get_vtiled", GetField<BackgroundOf, &B::vtiled, 0>, 1},
        {"layer_background_get_stretch", GetField<BackgroundOf, &B::stretch, 0>, 1},
        {"layer_background_get_xscale", GetField<BackgroundOf, &B::xscale, 1>, 1},
        {"layer_background_get_yscale", GetField<BackgroundOf, &B::yscale, 1>, 1},
        {"layer_background_get_alpha", GetField<BackgroundOf, &B::alpha, 0>, 1},
        {"layer_background_get_speed", GetField<BackgroundOf, &B::imageSpeed, 0>, 1},
        {"layer_background_get_blend", GetField<BackgroundOf, &B::blend, 0>, 1},
        {"layer_background_get_index", GetField<BackgroundOf, &B::imageIndex, -1>, 1},
        {"layer_background_get_sprite", GetField<BackgroundOf, &B::sprite, -1>, 1},

        {"layer_sprite_create", F_SpriteCreate, 4},
        {"layer_sprite_destroy", F_ElementDestroy, 1},
        {"layer_sprite_exists", F_ExistsOnLayer<kLayerElement_Sprite>, 2},
        {"layer_sprite_get_id", F_SpriteGetId, 2},
        {"layer_sprite_change", SetField<SpriteOf, &E::spriteIndex>, 2},
        {"layer_sprite_index", F_SpriteIndex, 2},
        {"layer_sprite_speed", SetField<SpriteOf, &E::imageSpeed>, 2},
        {"layer_sprite_xscale", SetField<SpriteOf, &E::xscale>, 2},
        {"layer_sprite_yscale", SetField<SpriteOf, &E::yscale>, 2},
        {"layer_sprite_angle", SetField<SpriteOf, &E::angle>, 2},
        {"layer_sprite_alpha", SetField<SpriteOf, &E::alpha>, 2},
        {"layer_sprite_x", SetField<SpriteOf, &E::x>, 2},
        {"layer_sprite_y", SetField<SpriteOf, &E::y>, 2},
        {"layer_sprite_blend", SetField<SpriteOf, &E::blend>, 2},
        {"layer_sprite_get_sprite", GetField<SpriteOf, &E::spriteIndex, -1>, 1},
        {"layer_sprite_get_index", GetField<SpriteOf, &E::imageIndex, -1>, 1},
        {"layer_sprite_get_xscale", GetField<SpriteOf, &E::xscale, 1>, 1},
        {"layer_sprite_get_yscale", GetField<SpriteOf, &E::yscale, 1>, 1},
        {"layer_sprite_get_speed", GetField<SpriteOf, &E::imageSpeed, 0>, 1},
        {"layer_sprite_get_angle", GetField<SpriteOf, &E::angle, 0>, 1},
        {"layer_sprite_get_blend", GetField<SpriteOf, &E::blend, 0>, 1},
        {"layer_sprite_get_alpha", GetField<SpriteOf, &E::alpha, 0>, 1},
        {"layer_sprite_get_x", GetField<SpriteOf, &E::x, 0>, 1},
        {"layer_sprite_get_y", GetField<SpriteOf, &E::y, 0>, 1},
    };
    BuiltinRows_Add(rows);
}

} // namespace layerfn
