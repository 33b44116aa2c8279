// Texture-group built-ins of the resource group: readiness, upload and release of texture pages,
// group contents and loading, and the loading mode. The first argument is a group name (a string)
// or, for texture_is_ready, texture_prefetch and texture_flush, also a texture id.
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Sprite/Sprite_Class.h"

#include <iterator>

namespace {

#define TEXTURE_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

bool IsString(const RValue* v) { return RValue_GetKind(v) == RVK_STRING; }

// The group a string argument names, or null after the built-in's not-found line.
TextureGroup* NamedGroup(RValue* args, const char* builtin, int* index)
{
    const char* name = KKGS(args, 0);
    TextureGroup* g = TextureGroup_FindByName(name, index);
    if (!g) g_ErrorConsole.Output("%s(): Texture group %s not found\n", builtin, name);
    return g;
}

bool PageReady(int id)
{
    const TextureEntry* e = GR_Texture_GetEntry(id);
    return e && e->texture && !e->borrowed && e->texture->resources;
}

TEXTURE_BUILTIN(F_TextureIsReady)
{
    if (IsString(&args[0])) {
        int index;
        TextureGroup* g = NamedGroup(args, "texture_is_ready", &index);
        if (!g) return Result_SetReal(result, 0);
        TextureGroup_UpdateStatus(index);
        return Result_SetReal(result, g->allOnGPU ? 1 : 0);
    }
    Result_SetReal(result, PageReady(KKGI32(args, 0)) ? 1 : 0);
}

// Fetches the page ready for drawing and uploads it unless it borrows the fallback; the status
// of its group is recomputed when `status` says so.
void Prefetch(int id, bool status)
{
    TextureEntry* e = GR_Texture_Get(id, false, true, true, false);
    if (!e || e->borrowed) return;
    if (e->texture) GR_D3D_PrefetchTexture(e->texture);
    if (status) TextureGroup_UpdateStatus(e->group);
}

TEXTURE_BUILTIN(F_TexturePrefetch)
{
    Result_SetReal(result, -1);
    if (IsString(&args[0])) {
        int index;
        TextureGroup* g = NamedGroup(args, "texture_prefetch", &index);
        if (!g) return;
        for (int32_t id : g->textures) Prefetch(id, false);
        TextureGroup_UpdateStatus(index);
        return;
    }
    Prefetch(KKGI32(args, 0), true);
}

// Releases the page's device copy unless it borrows the fallback.
void Release(int id)
{
    if (TextureEntry* e = GR_Texture_GetEntry(id))
        if (e->texture && !e->borrowed) {
            GR_D3D_FlushTexture(e->texture);
            GR_Texture_UpdateGroupStatus(id);
        }
}

// Pending loads are cancelled first, so that no request uploads the page again after its release.
TEXTURE_BUILTIN(F_TextureFlush)
{
    Result_SetReal(result, -1);
    VertexBuilder_Flush();
    TextureLoadManager* m = TextureLoadManager_Get();
    if (IsString(&args[0])) {
        int index;
        TextureGroup* g = NamedGroup(args, "texture_flush", &index);
        if (!g) return;
        if (m) m->CancelGroupRequests(index, true);
        for (int32_t id : g->textures) Release(id);
        return;
    }
    const int id = KKGI32(args, 0);
    if (m) m->CancelTextureRequests(id, true);
    Release(id);
}

template <std::vector<int32_t> TextureGroup::*List>
void GroupList(RValue& result, int argc, RValue* args, const char* builtin)
{
    if (argc != 1) return RaiseRuntimeError("%s() - needs the name of the texture group", builtin);
    RValue_CreateArrayOfReals(&result, 0);
    const TextureGroup* g = TextureGroup_FindByName(KKGS(args, 0), nullptr);
    if (!g) return;
    const std::vector<int32_t>& list = g->*List;
    for (size_t i = 0; i < list.size(); ++i) {
        RValue v;
        v.kind = RVK_NUMBER;
        v.flags = 0;
        v.real = list[i];
        RValue_ArrayAppend(&result, &v);
    }
}

TEXTURE_BUILTIN(F_TexturegroupGetTextures) { GroupList<&TextureGroup::textures>(result, argc, args, "texturegroup_get_textures"); }
TEXTURE_BUILTIN(F_TexturegroupGetSprites) { GroupList<&TextureGroup::sprites>(result, argc, args, "texturegroup_get_sprites"); }
TEXTURE_BUILTIN(F_TexturegroupGetFonts) { GroupList<&TextureGroup::fonts>(result, argc, args, "texturegroup_get_fonts"); }
TEXTURE_BUILTIN(F_TexturegroupGetTilesets) { GroupList<&TextureGroup::tilesets>(result, argc, args, "texturegroup_get_tilesets"); }

// 0 when the group was loaded within the call; -1 when it was already loaded, already requested,
// queued for later or could not be loaded.
TEXTURE_BUILTIN(F_TexturegroupLoad)
{
    Result_SetReal(result, -1);
    if (!IsString(&args[0])) return;
    int index;
    if (!NamedGroup(args, "texturegroup_load", &index)) return;
    TextureLoadManager* m = TextureLoadManager_Get();
    if (!m) return;
    const bool prefetch = argc >= 2 ? KKGB(args, 1) : true;
    if (m->LoadGroup(index, prefetch, m->asyncLoading)) Result_SetReal(result, 0);
}

TEXTURE_BUILTIN(F_TexturegroupUnload)
{
    Result_SetReal(result, -1);
    if (!IsString(&args[0])) return;
    int index;
    if (!NamedGroup(args, "texturegroup_unload", &index)) return;
    TextureLoadManager* m = TextureLoadManager_Get();
    if (m && m->UnloadGroup(index)) Result_SetReal(result, 0);
}

TEXTURE_BUILTIN(F_TexturegroupGetStatus)
{
    Result_SetReal(result, -1);
    if (!IsString(&args[0])) return;
    int index;
    TextureGroup* g = NamedGroup(args, "texturegroup_get_status", &index);
    if (!g) return;
    const int status = TextureGroup_GetStatus(index);
    if (status < 0) return g_ErrorConsole.Output("texturegroup_get_status(): Texture group %s status can't be determined\n", g->name);
    Result_SetReal(result, status);
}

TEXTURE_BUILTIN(F_TexturegroupSetMode)
{
    Result_SetReal(result, -1);
    TextureLoadManager* m = TextureLoadManager_Create();
    if (argc >= 1) m->implicitLoading = !KKGB(args, 0);
    if (argc >= 2) {
        // The whole flags word is replaced: the texture-group panel alone, or nothing.
        m->debug = KKGB(args, 1);
        DebugOverlay_Flags = m->debug ? DEBUG_OVERLAY_TEXTURE_GROUPS : 0u;
    }
    if (argc >= 3) {
        const int32_t sprite = KKGI32(args, 2);
        m->fallbackSprite = sprite;
        if (sprite != -1 && !Sprite_Exists(sprite)) {
            g_ErrorConsole.Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
            m->fallbackSprite = -1;
        }
    }
}

TEXTURE_BUILTIN(F_TextureDebugMessages)
{
    Result_SetReal(result, -1);
    g_TextureDebugLevel = KKGI32(args, 0);
}

const BuiltinRow kTextureFamily[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TexturegroupGetTextures, 1},
    {"texturegroup_get_sprites", F_TexturegroupGetSprites, 1},
    {"texturegroup_get_fonts", F_TexturegroupGetFonts, 1},
    {"texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1},
    {"texturegroup_load", F_TexturegroupLoad, -1},
    {"texturegroup_unload", F_TexturegroupUnload, 1},
    {"texturegroup_get_status", F_TexturegroupGetStatus, 1},
    {"texturegroup_set_mode", F_TexturegroupSetMode, -1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

}  // namespace

const BuiltinRow* Resource_TextureFamily(int* count)
{
    *count = int(std::size(kTextureFamily));
    return kTextureFamily;
}
