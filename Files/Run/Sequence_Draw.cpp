#include "Files/Run/Sequence_Draw.h"

#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cmath>

namespace {

using Nodes = std::vector<std::shared_ptr<TrackEvalNode>>;

struct Draw {
    const CLayer* layer;
    const CLayerElement* element;
    CSequenceInstance& inst;
};

// Replaces the world matrix for a scope and puts the previous one back.
struct WorldScope {
    Matrix44 saved;
    explicit WorldScope(const Matrix44& local)
    {
        GR_D3D_GetMatrix(MATRIX_WORLD, saved);
        Matrix44 world;
        Matrix_Multiply(world, local, saved);
        GR_D3D_SetMatrix(MATRIX_WORLD, world);
    }
    ~WorldScope() { GR_D3D_SetMatrix(MATRIX_WORLD, saved); }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
};

struct PathScope {
    explicit PathScope(const void* object) { SeqPath_Push(object); }
    ~PathScope() { SeqPath_Pop(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

bool IsParameterKind(int32_t kind) { return kind >= SEQ_TRACK_REAL && kind <= SEQ_TRACK_STRING; }

int g_stencilLevel = 0;   // clip masks being drawn

void SetStates(std::initializer_list<std::pair<int, int32_t>> states)
{
    for (const auto& [id, value] : states) g_RenderStateManager.SetRenderState(id, value);
}

// Colour and alpha of a node under the element's blend and alpha.
void Tint(const Draw& d, const TrackEvalNode& n, uint32_t* colour, float* alpha)
{
    const uint32_t blend = d.element->blend;
    uint32_t c = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const float v = (n.colorMultiply[ch] + n.colorAdd[ch]) * float((blend >> (8 * ch)) & 0xFF);
        c |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << (8 * ch);
    }
    *colour = c;
    *alpha = std::max(0.0f, std::min(1.0f, (n.colorMultiply[3] + n.colorAdd[3]) * d.element->alpha));
}

void DrawTracks(const Draw& d, const Nodes nodes, const std::vector<std::shared_ptr<SequenceTrack>> tracks, float head,
                float previous, float direction, const CSequence& s);

void DrawWithOrigin(const Draw& d, const Nodes& nodes, float head, float previous, float direction, const CSequence& s,
                    bool skipOrigin)
{
    if (!skipOrigin && (s.xorigin != 0 || s.yorigin != 0)) {
        Matrix44 shift;
        Matrix_Identity(shift);
        shift.m[12] = -s.xorigin;
        shift.m[13] = -s.yorigin;
        WorldScope scope(shift);
        DrawTracks(d, nodes, s.tracks, head, previous, direction, s);
        return;
    }
    DrawTracks(d, nodes, s.tracks, head, previous, direction, s);
}

// The speed factor of a graphic track's sprite without a sequence of its own under the sequence
// playing it: its own speed (0 counts as 1), divided by the outer sequence's speed unless the
// sprite's speed is per game frame. (A sprite's own sequence scales the time itself.)
float SpriteSpeedFactor(const CSprite& sprite, const CSequence& outer)
{
    float speed = sprite.playbackSpeed;
    if (speed == 0) return 1;
    if (sprite.playbackSpeedType == 0 && outer.playbackSpeed != 0) speed /= outer.playbackSpeed;
    return speed;
}

void DrawGraphic(const Draw& d, const TrackEvalNode& n, const SequenceTrack& t, float h, const CSequence& s)
{
    const KeyframeStore& store = SequenceTrack_Store(t);
    const int k = store.KeyAtPosition(h, s.length);
    const SequenceKey* key = k >= 0 ? store.At(k).FirstChannel() : nullptr;
    CSprite* sprite = key ? Sprite_GetByIndex(key->index) : nullptr;
    if (!sprite) return;
    float frame = 0;
    const int frames = sprite->frameCount;
    if (frames >= 2) {
        const Keyframe& kf = store.At(k);
        float span = kf.length;
        if (kf.stretch) span = (k + 1 < store.Count() ? store.At(k + 1).frame : s.length) - kf.frame - 1;
        // Local time into the key, in the outer sequence's frames; the sprite's own sequence scales
        // it by its speed itself.
        float t = std::min(std::max(h, kf.frame), kf.frame + span) - kf.frame;
        const bool speedOverride = (n.flags & 4) != 0;
        if (speedOverride && n.imageSpeedFrame >= 0) t = n.imageSpeedFrame;
        const std::shared_ptr<CSequence> own = Sequence_OfSprite(sprite);
        if (n.flags & 8) {
            frame = std::clamp(std::trunc(n.imageIndex), 0.0f, float(frames - 1));
        } else if (own && own.get() != &s) {
            frame = SpriteSequence_ImageAt(*own, s, t);
        } else {
            int64_t f = int64_t(t * SpriteSpeedFactor(*sprite, s)) % frames;
            if (f < 0) f += frames;
            frame = float(f);
        }
    }
    uint32_t colour;
    float alpha;
    Tint(d, n, &colour, &alpha);
    const float lx = d.layer ? d.layer->x : 0, ly = d.layer ? d.layer->y : 0;
    float xscale = 1, yscale = 1;
    Matrix44 world;
    GR_D3D_GetMatrix(MATRIX_WORLD, world);
    if (sprite->nineSlice && sprite->nineSlice->enabled) {
        // A nine-slice sprite takes the track's scale as its drawn size, so that its borders keep
        // their width: the world's two axes are made unit length for the draw.
        xscale = std::sqrt(world.m[0] * world.m[0] + world.m[1] * world.m[1] + world.m[2] * world.m[2]);
        yscale = std::sqrt(world.m[4] * world.m[4] + world.m[5] * world.m[5] + world.m[6] * world.m[6]);
        if ((std::fabs(xscale - 1) > 0.001f || std::fabs(yscale - 1) > 0.001f) && xscale > 0 && yscale > 0) {
            Matrix44 unit = world;
            for (int i = 0; i < 4; ++i) unit.m[i] /= xscale, unit.m[4 + i] /= yscale;
            GR_D3D_SetMatrix(MATRIX_WORLD, unit);
        } else {
            xscale = yscale = 1;
        }
    }
    sprite->DrawExt(frame, float(sprite->xOrigin) * xscale + lx, float(sprite->yOrigin) * yscale + ly, xscale, yscale, 0,
                    colour, alpha);
    if (xscale != 1 || yscale != 1) GR_D3D_SetMatrix(MATRIX_WORLD, world);
}

void DrawNested(const Draw& d, const TrackEvalNode& n, const SequenceTrack& t, float h, float previous, const CSequence& s)
{
    float frame = 0, span = 0;
    const int k = SequenceTrack_NestedKey(t, s, h, &frame, &span);
    if (k < 0) return;
    const Keyframe& keyframe = SequenceTrack_Store(t).At(k);
    const SequenceKey* key = keyframe.FirstChannel();
    std::shared_ptr<CSequence> nested = Sequence_Shared(key->index);
    if (!nested || nested.get() == &s || SeqPath_Current().size() > 256) return;
    PathScope a(&keyframe), b(key), c(nested.get());
    float factor = 1;
    if (s.playbackSpeed != 0) {
        factor = nested->playbackSpeed;
        if (s.playbackSpeedType == 0) factor /= s.playbackSpeed;
    }
    float local = (std::clamp(h, frame, frame + span - 1) - frame) * factor;
    const float localPrevious = (std::clamp(previous, frame, frame + span - 1) - frame) * factor;
    float direction = h < previous ? -1.0f : 1.0f;
    Sequence_WrapLocalHead(*nested, &local, &direction);
    DrawWithOrigin(d, n.children, local, localPrevious, direction, *nested, true);
}

void DrawInstances(const Draw& d, const SequenceTrack& t, float h, const CSequence& s)
{
    const KeyframeStore& store = SequenceTrack_Store(t);
    const int k = store.KeyAtPosition(h, s.length);
    if (k < 0) return;
    const Keyframe& keyframe = store.At(k);
    PathScope a(&keyframe);
    Matrix44 saved, identity;
    GR_D3D_GetMatrix(MATRIX_WORLD, saved);
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(MATRIX_WORLD, identity);
    for (const auto& [number, value] : keyframe.channels) {
        if (!value) continue;
        PathScope b(value.get());
        auto it = d.inst.boundInstances.find(SeqPath_Current());
        CInstance* i = it != d.inst.boundInstances.end() && it->second.instanceId >= 0 ? Instance_FindById(it->second.instanceId) : nullptr;
        if (i && (i->flags & INSTANCE_DRAWN_BY_SEQUENCE) && (i->flags & INSTANCE_VISIBLE) &&
            !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY)))
            Room_DrawInstance(i);
    }
    GR_D3D_SetMatrix(MATRIX_WORLD, saved);
}

// ---- Text clip stack ---------------------------------------------------------------------------
// A wrapped text larger than its frame is drawn through the stencil: the frame rectangle raises
// the stencil to the record's level, the text draws only where the stencil has reached it, and
// the frame drawn again clears what the two raised. The nine states a record holds, in its order.
constexpr int kClipStates[kRenderStateBlockSize] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS,
                                                    RS_COLORWRITEENABLE, RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF,
                                                    RS_ALPHAFUNC};
std::vector<RenderStateBlock> g_textClips;   // records pushed, innermost last
RenderStateBlock g_clipSaved;                // the states before the first record

RenderStateBlock ClipRecord(std::initializer_list<std::pair<int, int32_t>> states)
{
    RenderStateBlock r;
    for (int32_t& v : r.values) v = kRenderStateUnchanged;
    for (const auto& [id, value] : states)
        for (int i = 0; i < kRenderStateBlockSize; ++i)
            if (kClipStates[i] == id) r.values[i] = value;
    return r;
}

int32_t Saved(int id)
{
    for (int i = 0; i < kRenderStateBlockSize; ++i)
        if (kClipStates[i] == id) return g_clipSaved.values[i];
    return 0;
}

// Draws the laid-out lines clipped to the frame (0, 0)-(width, height) of the track.
void DrawClippedLines(TStringList* lines, float spacing, int32_t width, int32_t height)
{
    const int n = int(g_textClips.size());
    if (n == 0) {
        for (int i = 0; i < kRenderStateBlockSize; ++i) g_clipSaved.values[i] = g_RenderStateManager.GetRenderState(kClipStates[i]);
        g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 1);
    }
    const RenderStateBlock record = ClipRecord({{RS_STENCILREF, n + 1}, {RS_STENCILFUNC, 5}, {RS_STENCILPASS, 3},
                                                {RS_COLORWRITEENABLE, 0}, {RS_ZWRITEENABLE, 0}});
    RenderStateBlock_Restore(record);
    g_textClips.push_back(record);
    // Shapes take their last corner inclusively: the frame is [0, width) x [0, height).
    const auto frame = [&] { GR_Draw_Rectangle(0, 0, float(width) - 1, float(height) - 1, false); };
    frame();
    const bool only = n == 0;
    SetStates({{RS_STENCILPASS, 7}, {RS_STENCILFUNC, only ? 4 : 3},
               {RS_COLORWRITEENABLE, only ? Saved(RS_COLORWRITEENABLE) : 0}, {RS_ZWRITEENABLE, only ? Saved(RS_ZWRITEENABLE) : 0}});
    if (Saved(RS_ALPHATESTENABLE) == 0)
        SetStates({{RS_ALPHATESTENABLE, 0}, {RS_ALPHAREF, Saved(RS_ALPHAREF)}, {RS_ALPHAFUNC, Saved(RS_ALPHAFUNC)}});
    GR_Text_DrawLines(0, 0, lines, spacing);
    // Every pixel of the frame the record's level or more goes back to zero, the text's too (the
    // text raised its pixels one above the level: an equal test would leave them set for the next
    // clip to draw through).
    SetStates({{RS_STENCILPASS, 2}, {RS_STENCILFUNC, 4}, {RS_COLORWRITEENABLE, 0}, {RS_ZWRITEENABLE, 0}});
    frame();
    g_textClips.pop_back();
    RenderStateBlock_Restore(g_textClips.empty() ? g_clipSaved : g_textClips.back());
}

void DrawText(const Draw& d, const TrackEvalNode& n, const SequenceTrack& t, float h, const CSequence& s)
{
    const KeyframeStore& store = SequenceTrack_Store(t);
    const int k = store.KeyAtPosition(h, s.length);
    const SequenceKey* key = k >= 0 ? store.At(k).FirstChannel() : nullptr;
    if (!key || !key->text) return;
    const int32_t font = GR_Text_GetFont();
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = GR_Draw_GetAlpha();
    GR_Text_SetFont(key->index);
    uint32_t c;
    float a;
    Tint(d, n, &c, &a);
    GR_Draw_SetColour(c);
    GR_Draw_SetAlpha(a);
    const bool framed = n.paramFlags & (1u << 20);
    const int32_t frameWidth = framed ? int32_t(n.frameSizeX) : -1, frameHeight = framed ? int32_t(n.frameSizeY) : -1;
    TStringList lines;
    float width = 0, height = 0;
    GR_Text_LayoutFrame(key->text->c_str(), &lines, frameWidth, frameHeight, key->alignH | (key->alignV << 8), key->flag,
                        n.characterSpacing, n.lineSpacing, n.paragraphSpacing, &width, &height);
    // Only a text with a frame is clipped: without one there is nothing to be larger than.
    if (key->flag && framed && (width > float(frameWidth) + 2 || height > float(frameHeight) + 2))
        DrawClippedLines(&lines, n.characterSpacing, frameWidth, frameHeight);
    else
        GR_Text_DrawLines(0, 0, &lines, n.characterSpacing);
    GR_Text_SetFont(font);
    GR_Draw_SetColour(colour);
    GR_Draw_SetAlpha(alpha);
}

// A clip mask: the mask's tracks raise the stencil where they cover (alpha above 0) without
// drawing, the subject's tracks draw only there, and the mask's tracks drawn again lower the
// stencil back to its level before the track.
void DrawClipMask(const Draw& d, const TrackEvalNode& n, const SequenceTrack& t, float head, float previous, float direction,
                  const CSequence& s)
{
    const SequenceTrack *mask = nullptr, *subject = nullptr;
    const TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    size_t slot = 0;
    for (const auto& sub : t.subTracks) {
        if (IsParameterKind(sub->kind) || sub->HasTag(2)) continue;
        const TrackEvalNode* node = slot < n.children.size() ? n.children[slot].get() : nullptr;
        ++slot;
        if (sub->kind == SEQ_TRACK_CLIPMASK_MASK && !mask) mask = sub.get(), maskNode = node;
        if (sub->kind == SEQ_TRACK_CLIPMASK_SUBJECT && !subject) subject = sub.get(), subjectNode = node;
    }
    if (!mask || !subject || !maskNode || !subjectNode) return;
    const int L = g_stencilLevel;
    auto drawMask = [&] {
        PathScope path(mask);
        g_stencilLevel = L + 1;
        DrawTracks(d, maskNode->children, mask->subTracks, head, previous, direction, s);
        g_stencilLevel = L;
    };
    if (L == 0) g_RenderStateManager.PushStates();
    SetStates({{RS_ALPHATESTENABLE, 1}, {RS_ALPHAREF, 0}, {RS_ALPHAFUNC, 5}, {RS_STENCILENABLE, 1}, {RS_STENCILFUNC, 3},
               {RS_COLORWRITEENABLE, 0}, {RS_ZWRITEENABLE, 0}, {RS_STENCILREF, L}, {RS_STENCILPASS, 7}});
    drawMask();
    if (L == 0)
        for (int id : {RS_COLORWRITEENABLE, RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC})
            g_RenderStateManager.SetRenderState(id, g_RenderStateManager.PeekPrevState(id));
    SetStates({{RS_STENCILREF, L + 1}, {RS_STENCILPASS, 1}});
    {
        PathScope path(subject);
        DrawTracks(d, subjectNode->children, subject->subTracks, head, previous, direction, s);
    }
    SetStates({{RS_STENCILPASS, 8}, {RS_COLORWRITEENABLE, 0}, {RS_ZWRITEENABLE, 0}, {RS_ALPHATESTENABLE, 1}, {RS_ALPHAREF, 0},
               {RS_ALPHAFUNC, 5}});
    drawMask();
    if (L == 0) g_RenderStateManager.PopStates();
}

// The lists are copies: the Draw events of instances drawn here run scripts.
void DrawTracks(const Draw& d, const Nodes nodes, const std::vector<std::shared_ptr<SequenceTrack>> tracks, float head,
                float previous, float direction, const CSequence& s)
{
    size_t slot = 0;
    for (const auto& trackPtr : tracks) {
        const SequenceTrack& t = *trackPtr;
        if (IsParameterKind(t.kind) || t.HasTag(2)) continue;
        const TrackEvalNode* n = slot < nodes.size() ? nodes[slot].get() : nullptr;
        ++slot;
        if (t.HasTag(1) || t.kind == SEQ_TRACK_CLIPMASK_MASK || t.kind == SEQ_TRACK_CLIPMASK_SUBJECT || !n) continue;
        PathScope path(&t);
        Matrix44 local;
        for (int i = 0; i < 16; ++i) local.m[i] = n->matrix[i];
        WorldScope world(local);
        switch (t.kind) {
        case SEQ_TRACK_GRAPHIC: DrawGraphic(d, *n, t, head, s); break;
        case SEQ_TRACK_SEQUENCE: DrawNested(d, *n, t, head, previous, s); break;
        case SEQ_TRACK_INSTANCE: DrawInstances(d, t, head, s); break;
        case SEQ_TRACK_TEXT: DrawText(d, *n, t, head, s); break;
        case SEQ_TRACK_CLIPMASK: DrawClipMask(d, *n, t, head, previous, direction, s); break;
        default: break;
        }
        if (t.kind != SEQ_TRACK_SEQUENCE && t.kind != SEQ_TRACK_CLIPMASK && !t.subTracks.empty()) DrawTracks(d, n->children, t.subTracks, head, previous, direction, s);
    }
}

} // namespace

void RenderStateBlock_Restore(const RenderStateBlock& record)
{
    for (int i = 0; i < kRenderStateBlockSize; ++i)
        if (record.values[i] != kRenderStateUnchanged) g_RenderStateManager.SetRenderState(kClipStates[i], record.values[i]);
}

void Layer_DrawSequenceElement(const CLayer* layer, const CLayerElement* e)
{
    // An instance that has not run its first update yet, or that a script changed since the
    // update, is brought up to date (its head stays); otherwise the frame's update stands.
    std::shared_ptr<CSequenceInstance> inst = SequenceInstance_Shared(e->sequenceInstanceId);
    if (inst && (!inst->initialised || inst->placementBits)) Sequence_UpdateElement(e, true);
    std::shared_ptr<CSequence> s = inst ? Sequence_Shared(inst->sequenceIndex) : nullptr;
    if (!s) return;
    Matrix44 placement;
    SequenceElement_Placement(e, *s, &placement);
    WorldScope world(placement);
    PathScope path(s.get());
    const Draw d{layer, e, *inst};
    DrawWithOrigin(d, inst->nodes, inst->headPosition, inst->previousHeadPosition, inst->headDirection, *s, false);
}
