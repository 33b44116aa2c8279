// Skeleton drawing: a posed skeleton becomes textured triangles in the vertex batch, slot by slot
// in draw order, with per-slot blend modes (when switched on), clipping and the tint-black uniform;
// the draw paths choose between an instance's own skeleton state and a temporary one.
//
// Vertex colour per channel: skeleton x slot x attachment x tint x 255, truncated and kept to its
// low 8 bits. The tint-black uniform is written only when its value or the shader changes, since
// every write flushes the batch.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Animation/SkeletonAnimation_Draw.h"
#include "Files/Sprite/Sprite_Class.h"

#include <cstring>
#include <memory>

// Turns posed skeletons into triangles in the vertex batch and decides which skeleton state a draw
// call poses first. The entry points follow one path: get a state (the instance's own, a fresh one
// or a copy), choose its animation and skin, run UpdatePose, then pass the skeleton to
// RenderSkeleton or, for collision shapes, the bounds to DrawBounds. Neither of those two poses
// anything, so UpdatePose has to come first. The world-vertex buffer and the tint cache are shared
// by all skeleton sprites, while a clipper belongs to one sprite and is kept between draws.
bool g_SkeletonBlendModes = false;

namespace {
void WriteFloat4(int handle, const float* v) { D3DShader_SetUniformF(handle, 4, v[0], v[1], v[2], v[3]); }
}  // namespace

SkeletonUniformLookup g_SkeletonUniformLookup = D3DShader_FindUniform;
SkeletonUniformWrite g_SkeletonUniformWrite = WriteFloat4;

namespace {

// Blend factors by slot blend mode: {source, destination}, then with premultiplied textures.
const struct { int src, dst, pmaSrc, pmaDst; } kBlend[] = {
    {5, 6, 2, 6},   // normal
    {5, 2, 2, 2},   // additive
    {9, 6, 9, 6},   // multiply
    {2, 4, 2, 4},   // screen
};
// RenderSkeleton saves and restores the states by their place in this array, so both loops must
// use the same order.
const int kBlendStates[4] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};

// What was last sent to the tint-black uniform, and for which shader. `force` makes the first
// write after a shader change happen even when the value equals `last`, because the new shader has
// not received it yet.
struct TintBlack {
    const ShaderEntry* shader = nullptr;
    int handle = -1;
    float last[4] = {};
    bool force = true;
} g_Tint;

// The process-wide world-vertex buffer: grows to powers of two, contents not kept.
std::vector<float>& WorldVertices(size_t floats)
{
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static std::vector<float>* buffer = new std::vector<float>();
    if (buffer->size() < floats) {
        // A request for 200 floats gives 256. Growing may move the storage, so a pointer into it
        // holds only until the next larger request; RenderSkeleton finishes with one slot's
        // vertices before it asks for the next.
        size_t n = 128;
        while (n < floats) n *= 2;
        buffer->assign(n, 0.0f);
    }
    return *buffer;
}

uint32_t Channel(float v) { return uint32_t(int64_t(v * 255.0f)) & 0xFF; }

// A temporary state's animation (the first when none is named) and skin (the default when none).
void Choose(CSkeletonInstance& t, const char* animation, const char* skin)
{
    // An empty string counts as no name here, while DrawAnimation treats only null that way.
    t.SetAnimation(animation && *animation ? animation : nullptr, true, nullptr);
    if (!skin || !*skin) t.SetSkin(nullptr);
    else if (t.GetSkinName() != skin) t.SetSkin(skin);
}

}  // namespace

int SkeletonDraw_TintBlackHandle() { return g_Tint.handle; }

// The game's shaders are freed when it ends: a shader of the next game made at the same address
// must be looked up again, not take the freed one's handle and last value.
void SkeletonDraw_Reset() { g_Tint = TintBlack{}; }

// Walks the draw order once, and each slot goes through blend states, colour, tint uniform, world
// vertices, clipping and batch in that order. State changes and the uniform write must come before
// the slot's vertices are queued, since they apply to what is queued after them.
void CSkeletonSprite::RenderSkeleton(Skeleton* sk, uint32_t colour, float alpha)
{
    if (!sk) return;
    const float tr = float(colour & 0xFF) / 255.0f, tg = float((colour >> 8) & 0xFF) / 255.0f,
                tb = float((colour >> 16) & 0xFF) / 255.0f;
    int32_t saved[4] = {};
    if (g_SkeletonBlendModes)
        for (int i = 0; i < 4; ++i) saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    // The uniform's handle is looked up once per shader change, not per slot. Without a shader or
    // a lookup hook it becomes -1, which turns the tint writes off below.
    if (g_CurrentShader != g_Tint.shader) {
        g_Tint.shader = g_CurrentShader;
        g_Tint.handle = g_CurrentShader && g_SkeletonUniformLookup
                            ? g_SkeletonUniformLookup(g_CurrentShader, "pf_SpineTintBlackColour")
                            : -1;
        g_Tint.force = true;
    }
    const float depth = GR_GetDepth();
    for (SkelSlot* slot : sk->drawOrder) {
        SkelAttachment* att = slot->attachment;
        if (!att) continue;
        if (g_SkeletonBlendModes) {
            const int mode = slot->data.blendMode;
            // The sprite's premultiplied flag picks the column: mode 1 takes factors 5 and 2
            // normally, and 2 and 2 with premultiplied textures. Colour and alpha get the same
            // pair.
            const auto& b = mode >= 0 && mode < 4 ? kBlend[mode] : kBlend[0];
            const bool pma = premultiplied != 0;
            const int src = pma ? b.pmaSrc : b.src, dst = pma ? b.pmaDst : b.dst;
            // Other modes draw as normal blending (source alpha even with premultiplied textures).
            const int s = mode >= 0 && mode < 4 ? src : 5, d = mode >= 0 && mode < 4 ? dst : 6;
            g_RenderStateManager.SetRenderState(RS_SRCBLEND, s);
            g_RenderStateManager.SetRenderState(RS_SRCBLENDALPHA, s);
            g_RenderStateManager.SetRenderState(RS_DESTBLEND, d);
            g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, d);
        }
        SkelColour ac;
        if (att->type == SKEL_REGION) ac = static_cast<SkelRegionAttachment*>(att)->colour;
        else if (att->type == SKEL_MESH) ac = static_cast<SkelMeshAttachment*>(att)->colour;
        const SkelColour& kc = sk->colour;
        const SkelColour& sc = slot->colour;
        // Red sits in the lowest byte and alpha in the highest. With skeleton, slot and attachment
        // all at 1, a tint of 0x0000FF and alpha 0.5 give 0x7F0000FF.
        const uint32_t vertexColour = Channel(kc.r * sc.r * ac.r * tr) | Channel(kc.g * sc.g * ac.g * tg) << 8 |
                                      Channel(kc.b * sc.b * ac.b * tb) << 16 | Channel(kc.a * sc.a * ac.a * alpha) << 24;
        if (g_CurrentShader && g_Tint.handle != -1) {
            // A slot without a dark colour sends zeros for it, so the value of an earlier slot
            // does not carry over. The fourth component is the draw's alpha, not the dark
            // colour's.
            const SkelColour dark = slot->hasDarkColour ? slot->darkColour : SkelColour{0, 0, 0, 0};
            const float value[4] = {tr * dark.r, tg * dark.g, tb * dark.b, alpha};
            if (g_Tint.force || std::memcmp(value, g_Tint.last, sizeof value) != 0) {
                // Triangles already queued were meant for the old uniform value, so they have to
                // go out before it changes.
                VertexBuilder_Flush();
                if (g_SkeletonUniformWrite) g_SkeletonUniformWrite(g_Tint.handle, value);
                std::memcpy(g_Tint.last, value, sizeof value);
                g_Tint.force = false;
            }
        }
        const float* vertices = nullptr;
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        int triangleIndices = 0;
        const SkelAtlasRegion* region = nullptr;
        // Two triangles over the four corners, sharing the edge from corner 0 to corner 2.
        static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
        if (att->type == SKEL_REGION) {
            auto* r = static_cast<SkelRegionAttachment*>(att);
            // Four corners with two floats each.
            std::vector<float>& w = WorldVertices(8);
            r->ComputeWorldVertices(slot->bone, w.data(), 0, 2);
            vertices = w.data(), uvs = r->uvs, triangles = kQuad, triangleIndices = 6, region = r->region;
        } else if (att->type == SKEL_MESH) {
            auto* m = static_cast<SkelMeshAttachment*>(att);
            std::vector<float>& w = WorldVertices(size_t(m->worldVerticesLength));
            m->ComputeWorldVertices(*slot, 0, m->worldVerticesLength, w.data(), 0, 2);
            vertices = w.data(), uvs = m->uvs.data(), triangles = m->triangles.data();
            triangleIndices = int(m->triangles.size()), region = m->region;
        } else if (att->type == SKEL_CLIPPING) {
            // The `continue` below skips the ClipEnd at the foot of the loop, so the clip just
            // started stays active for the slots that follow.
            if (!clipper) clipper = new SkelClipper();
            clipper->ClipStart(*slot, static_cast<SkelClippingAttachment*>(att));
            continue;
        } else {
            continue;
        }
        const int textureId = region ? SkelPage_Texture(region->page) : -1;
        TextureEntry* texture = textureId >= 0 ? GR_Texture_Get(textureId) : nullptr;
        if (clipper && clipper->IsClipping()) {
            // The clipper takes a triangle count, not an index count. Its output replaces
            // vertices, UVs and indices together, because the new indices refer only to the
            // clipped vertices. A slot that is clipped away entirely leaves no indices and is not
            // drawn.
            clipper->ClipTriangles(vertices, triangles, triangleIndices / 3, uvs);
            vertices = clipper->clippedVertices.data(), uvs = clipper->clippedUVs.data();
            triangles = clipper->clippedTriangles.data(), triangleIndices = int(clipper->clippedTriangles.size());
        }
        if (triangleIndices > 0 && texture && texture->texture) {
            // Page coordinates onto the texture: through the page's texture-page entry when it has one.
            const auto* record = static_cast<const SkelPageRecord*>(region->page->rendererObject);
            const TPageEntry* e = record ? record->pageEntry : nullptr;
            // Example: a page entry at sourceX 512 with sourceWidth 256 takes u 0.5 to pixel 640,
            // which a texelWidth of 1/1024 turns into 0.625. Without an entry the page covers the
            // whole texture from 0.
            const float ox = e ? float(e->sourceX) : 0, oy = e ? float(e->sourceY) : 0;
            const float pw = e ? float(e->sourceWidth) : float(texture->width);
            const float ph = e ? float(e->sourceHeight) : float(texture->height);
            for (int done = 0; done < triangleIndices;) {
                // 16383 is 3 x 5461, so a large mesh is cut between triangles and never inside
                // one: 30000 indices go out as 16383 and then 13617.
                const int n = std::min(triangleIndices - done, 16383);
                auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture->texture, VF_DEFAULT_2D, n));
                // When the batch gives no room, the rest of this slot is dropped, but the loop
                // goes on so that clipping and the blend states are still closed properly.
                if (!v) break;
                for (int k = 0; k < n; ++k) {
                    // Vertices are written out per index, so a corner shared by two triangles
                    // appears twice in the batch.
                    const int i = triangles[done + k];
                    v[k].x = vertices[2 * i], v[k].y = vertices[2 * i + 1], v[k].z = depth;
                    v[k].u = (ox + uvs[2 * i] * pw) * texture->texelWidth;
                    v[k].v = (oy + uvs[2 * i + 1] * ph) * texture->texelHeight;
                    v[k].colour = vertexColour;
                }
                done += n;
            }
        }
        // Ends the clip if this is the slot it runs to, which is why it comes after the slot's own
        // triangles.
        if (clipper) clipper->ClipEnd(*slot);
    }
    // Closes a clip still open after the last slot, as the clipper is kept and would otherwise cut
    // the sprite's next draw.
    if (clipper) clipper->ClipEnd();
    if (g_SkeletonBlendModes)
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], saved[i]);
}

// Uses the state of the instance being drawn only when that instance shows this very sprite. Any
// other caller goes through DrawAnimation with a temporary state, so the instance's own animation
// is left alone.
void CSkeletonSprite::Draw(float frame, float x, float y, float xscale, float yscale, float a, uint32_t colour,
                           float alpha)
{
    Skel_SetYDown(true);
    CInstance* self = g_InstanceBeingDrawn;
    // The sprite is compared first because stateOf makes a state on first use.
    CSkeletonInstance* own = self && SkeletonSprite_Of(g_SkeletonInstanceHooks.spriteOf(self)) == this
                                 ? g_SkeletonInstanceHooks.stateOf(self)
                                 : nullptr;
    if (own && own->skeleton) {
        own->UpdatePose(frame, x, y, xscale, yscale, a, self, nullptr);
        RenderSkeleton(own->skeleton, colour, alpha);
        if (own->drawCollision) own->DrawBounds();
        return;
    }
    DrawAnimation(nullptr, nullptr, frame, x, y, xscale, yscale, a, colour, alpha, nullptr);
}

// With an instance that has a skeleton, the chosen animation and skin stay on its state after the
// draw. Without one, a temporary state is posed and dropped on return.
void CSkeletonSprite::DrawAnimation(const char* animation, const char* skin, float frame, float x, float y,
                                    float xscale, float yscale, float a, uint32_t colour, float alpha,
                                    CInstance* instance)
{
    Skel_SetYDown(true);
    CSkeletonInstance* own = instance ? g_SkeletonInstanceHooks.stateOf(instance) : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    if (!own || !own->skeleton) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        own = temporary.get();
    }
    if (!own->skeleton) return;
    const SkelAnimation* before = own->currentAnimation;
    if (animation) {
        // An animation already on track 0 is not set again, as that would restart it.
        if (own->GetTrackAnimationName(0) != animation) own->SetAnimation(animation, true, nullptr);
    } else {
        own->SetAnimation(nullptr, true, nullptr);
    }
    if (skin) {
        if (own->GetSkinName() != skin) own->SetSkin(skin);
    } else {
        // Going back to the default skin also releases a custom skin the state was using.
        own->SetSkin(nullptr);
    }
    // SetAnimation does not mark the state dirty when it starts a mix, so a change is marked here;
    // otherwise an unchanged frame and position would leave the old pose in place.
    if (own->currentAnimation != before) own->dirty = 1;
    own->UpdatePose(frame, x, y, xscale, yscale, a, nullptr, nullptr);
    RenderSkeleton(own->skeleton, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float a, uint32_t colour, float alpha)
{
    Skel_SetYDown(true);
    CSkeletonInstance t(this);
    if (!t.skeleton) return;
    Choose(t, animation, skin);
    const float length = t.GetAnimationLengthFrames(nullptr, 0);
    const float duration = t.currentAnimation ? t.currentAnimation->duration : 0;
    // Seconds become the nearest whole frame: with duration 2 and length 60, time 0.51 is 15.3
    // frames and gives 15. Length and pose both use the frame rate without a sprite, so they
    // agree.
    const float frame = duration > 0 ? std::floor(time / duration * length + 0.5f) : 0;
    t.UpdatePose(frame, x, y, xscale, yscale, a, nullptr, nullptr);
    RenderSkeleton(t.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawInstanceSkeleton(CSkeletonInstance* source, const char* animation, const char* skin,
                                           float frame, float x, float y, float xscale, float yscale, float a,
                                           uint32_t colour, float alpha)
{
    if (!source) return;
    Skel_SetYDown(true);
    // Starts empty, since CopyFrom builds the skeleton itself. Working on a copy leaves the
    // source's tracks and pose untouched.
    CSkeletonInstance t(nullptr);
    t.CopyFrom(source);
    if (!t.skeleton) return;
    Choose(t, animation, skin);
    t.UpdatePose(frame, x, y, xscale, yscale, a, nullptr, nullptr);
    // Done after the pose, because applying the animation can change slot attachments. Slots empty
    // in the source are emptied here, custom attachments are matched by name, and the others keep
    // what the animation gave them.
    if (source->skeleton)
        for (const SkelSlot* s : source->skeleton->slots) {
            if (!s->attachment) t.SetAttachment(s->data.name.c_str(), nullptr, false);
            else if (t.FindAttachment(nullptr, s->attachment->name.c_str(), true))
                t.SetAttachment(s->data.name.c_str(), s->attachment->name.c_str(), true);
        }
    RenderSkeleton(t.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale,
                                    float a, CSprite* sprite)
{
    Skel_SetYDown(true);
    CSkeletonInstance t(this);
    if (!t.skeleton) return;
    t.SetAnimation(animation && *animation ? animation : nullptr, true, nullptr);
    // The sprite is passed so that the frame is measured against its own playback speed.
    t.UpdatePose(frame, x, y, xscale, yscale, a, nullptr, sprite);
    t.DrawBounds();
}

// Outlines the bounds of the last UpdatePose, first the overall box and then each polygon.
void CSkeletonInstance::DrawBounds() const
{
    if (!bounds) return;
    auto line = [](float x1, float y1, float x2, float y2) {
        // With a user shader set, the lines are queued as ordinary 2D vertices with the white
        // texture; otherwise the normal line drawing is used.
        if (!g_CurrentShader) return GR_Draw_Line(x1, y1, x2, y2);
        TextureEntry* white = whiteTexture >= 0 ? GR_Texture_Get(whiteTexture) : nullptr;
        if (!white || !white->texture) return;
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_LINELIST, white->texture, VF_DEFAULT_2D, 2));
        if (!v) return;
        const uint32_t c = GR_Draw_GetColour();
        const float z = GR_GetDepth();
        v[0] = {0, 0, c, x1, y1, z};
        v[1] = {0, 0, c, x2, y2, z};
    };
    const SkelBounds& b = *bounds;
    line(b.minX, b.minY, b.minX, b.maxY);
    line(b.minX, b.maxY, b.maxX, b.maxY);
    line(b.maxX, b.maxY, b.maxX, b.minY);
    line(b.maxX, b.minY, b.minX, b.minY);
    for (const auto& p : b.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first: with 4 points, i = 3 gives j = 0.
            const size_t j = (i + 1) % n;
            line(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
        }
    }
}
