// A frame of the map editor itself against pixman.
//
//   editor_frame: one main-loop turn of the editor (the data.win the build writes from assets/, the
//                 editor's compiled code, the headless host on its virtual clock, as kk-headless
//                 runs it) with every one of the 4,800 map cells painted with ground: input, the
//                 update passes (the cells' alarms and shore passes), the room's draw pass into the
//                 800 x 640 application surface, the copy into the window, the present and the
//                 collection step. Frames per second on one core are the `fps` counter (run the
//                 program under `taskset -c N` for one core).
//
// The reference composites the same sprites: the textured rectangles the editor's frame hands to
// the device (recorded once from the batcher), from the same texels, at the same places and scales
// (nearest texel), onto an 800 x 640 surface cleared to the room's colour, then copies the surface
// into an 800 x 640 window image. `differs` is the share of window pixels where the two pictures
// differ by more than the rounding of partly transparent texels (one step of a channel): near 0
// when both draw the same (the pointer's sprite, drawn at the window's scale, is the exception).
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Link.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Win32/Startup.h"
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 800, kH = 640;
constexpr int kController = 8, kChangelog = 4, kWaterTiles = 7, kGround = 16;

// One main-loop turn, as the program's loop runs it on the headless host.
void Turn()
{
    IO_CopyInputBlock();
    Run_Frame();
    Host_EndFrame();
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true))
        if (m.message != WM_QUIT) Host_DispatchMessage(m);
}

std::vector<CInstance*> InstancesOf(int object)
{
    std::vector<CInstance*> out;
    for (CInstance* i = Run_CurrentRoom ? Run_CurrentRoom->activeHead : nullptr; i; i = i->next)
        if (i->objectIndex == object && !(i->flags & INSTANCE_SKIP_MASK)) out.push_back(i);
    return out;
}

// Starts the editor once per process and paints every cell with ground as the ground brush
// does (the cell's record, then the piece on layer "Ground"), then lets the shore passes and the
// colour-set refreshes run. False when the editor cannot run here.
bool StartEditor()
{
    static int state = 0;   // 0 not tried, 1 running, 2 failed
    if (state) return state == 1;
    state = 2;
    if (access(KK_BENCH_DATAWIN, R_OK) != 0) return false;
    const std::string save = "/tmp/kk_bench_editor_frame_" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", save.c_str(), 1);
    static ScriptLink link{};
    ScriptLink_Init(&link);
    g_pScriptLink = &link;
    HostOptions host;
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    CommandLine_Parse("-game \"" KK_BENCH_DATAWIN "\"");
    Runner_ApplyOptions();
    if (!Runner_EarlyInit()) return false;
    Runner_Init();
    MainLoopRunning = true;
    Turn();
    for (CInstance* i : InstancesOf(kChangelog)) Command_Destroy(i);   // the first start's welcome panel
    Turn();
    const std::vector<CInstance*> controllers = InstancesOf(kController);
    if (controllers.empty() || InstancesOf(kWaterTiles).size() != 4800) return false;
    CInstance* c = controllers[0];
    for (int i = 0; i < 4800; ++i) {
        Global_Set(v_tile_ground, Local(true), i);
        Call(c, c, f_instance_create_layer, Local(i % 80 * 8), Local(i / 80 * 8), Txt(t_load_file_Draw_Ground), kGround);
    }
    With(c, c, Local(kWaterTiles), [&] { Self_Set(c, v_alarm, Local(5), 2); });
    With(c, c, Local(-3), [&] { Self_Set(c, v_alarm, Local(5), 10); });
    for (int f = 0; f < 30; ++f) Turn();
    state = 1;
    return true;
}

// ---- The reference's picture of the frame ----------------------------------------------------------
struct Quad {
    pixman_image_t* src;
    pixman_image_t* mask;       // the vertex colour as a component-alpha solid (null when white)
    int sx, sy, dx, dy, w, h;   // source point in the scaled source's space, destination rectangle
};

struct Reference {
    std::vector<std::vector<uint32_t>> texels;     // copies of the textures drawn from
    std::vector<pixman_image_t*> images;
    std::vector<Quad> quads;
    uint32_t clear = 0xFF000000u;
    ~Reference()
    {
        for (const Quad& q : quads)
            if (q.mask) pixman_image_unref(q.mask);
        for (pixman_image_t* i : images) pixman_image_unref(i);
    }
};

// pixman composites premultiplied colour; the device's texels are straight.
std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& texels)
{
    std::vector<uint32_t> out(texels.size());
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint32_t t = texels[i], a = t >> 24;
        uint32_t p = a << 24;
        for (int sh = 0; sh < 24; sh += 8) p |= (((t >> sh) & 0xFF) * a + 127) / 255 << sh;
        out[i] = p;
    }
    return out;
}

int Round(double v) { return int(std::floor(v + 0.5)); }

// The frame's textured triangle-list rectangles drawn into the application surface (all but the
// last batch, the surface's own copy into the window), mapped through the view of camera 0.
bool BuildReference(const std::vector<VertexBatchRecord>& batches, Reference* ref)
{
    CRoom* room = Run_CurrentRoom;
    CCamera* camera = room ? g_CameraManager.GetCamera(room->views[0].cameraId) : nullptr;
    if (!camera || camera->angle != 0 || camera->viewWidth <= 0 || batches.size() < 2) return false;
    const double scaleX = double(g_ApplicationSurfaceWidth) / camera->viewWidth;
    const double scaleY = double(g_ApplicationSurfaceHeight) / camera->viewHeight;
    ref->clear = room->showColour ? 0xFF000000u | (uint32_t(room->colour) & 0xFFFFFFu) : 0u;
    std::map<std::pair<D3DTexture*, int>, pixman_image_t*> sources;   // by texture and scale
    for (size_t b = 0; b + 1 < batches.size(); ++b) {
        const VertexBatchRecord& r = batches[b];
        if (r.primType != PRIM_TRIANGLELIST || r.formatId != VF_DEFAULT_2D || !r.texture || !r.texture->resources ||
            !r.texture->resources->texture)
            return false;
        const GfxLevel& level = r.texture->resources->texture->m_levels[0];
        const SVertex* v = reinterpret_cast<const SVertex*>(r.bytes.data());
        for (int k = 0; k + 6 <= r.count; k += 6) {
            const SVertex &a = v[k], &c = v[k + 2];
            const int dx0 = Round((a.x - camera->viewX) * scaleX), dy0 = Round((a.y - camera->viewY) * scaleY);
            const int dx1 = Round((c.x - camera->viewX) * scaleX), dy1 = Round((c.y - camera->viewY) * scaleY);
            const int sx0 = Round(a.u * level.width), sy0 = Round(a.v * level.height);
            const int sx1 = Round(c.u * level.width), sy1 = Round(c.v * level.height);
            if (dx1 <= dx0 || dy1 <= dy0 || sx1 <= sx0 || sy1 <= sy0) continue;
            // One source image per texture and whole-number zoom (the editor draws at 1x and 2x).
            const int zoom = (dx1 - dx0) / (sx1 - sx0);
            if (zoom < 1 || zoom * (sx1 - sx0) != dx1 - dx0 || zoom * (sy1 - sy0) != dy1 - dy0) return false;
            pixman_image_t*& src = sources[{r.texture, zoom}];
            if (!src) {
                ref->texels.push_back(Premultiplied(level.texels));
                src = pixman_image_create_bits(PIXMAN_a8b8g8r8, level.width, level.height, ref->texels.back().data(),
                                               level.width * 4);
                pixman_transform_t t;
                pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / zoom), pixman_double_to_fixed(1.0 / zoom));
                pixman_image_set_transform(src, &t);
                pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
                ref->images.push_back(src);
            }
            pixman_image_t* mask = nullptr;
            if (a.colour != 0xFFFFFFFFu) {
                const auto c16 = [&](int sh) { return uint16_t(((a.colour >> sh) & 0xFF) * 257); };
                const pixman_color_t colour{c16(0), c16(8), c16(16), c16(24)};
                mask = pixman_image_create_solid_fill(&colour);
                pixman_image_set_component_alpha(mask, 1);
            }
            ref->quads.push_back({src, mask, sx0 * zoom, sy0 * zoom, dx0, dy0, dx1 - dx0, dy1 - dy0});
        }
    }
    return true;
}

void ReferenceFrame(const Reference& ref, pixman_image_t* app, pixman_image_t* window)
{
    const uint32_t c = ref.clear;
    const pixman_color_t clear{uint16_t((c & 0xFF) * 257), uint16_t((c >> 8 & 0xFF) * 257),
                               uint16_t((c >> 16 & 0xFF) * 257), uint16_t((c >> 24) * 257)};
    const pixman_rectangle16_t all{0, 0, uint16_t(kW), uint16_t(kH)};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, app, &clear, 1, &all);
    for (const Quad& q : ref.quads)
        pixman_image_composite32(PIXMAN_OP_OVER, q.src, q.mask, app, q.sx, q.sy, 0, 0, q.dx, q.dy, q.w, q.h);
    pixman_image_composite32(PIXMAN_OP_SRC, app, nullptr, window, 0, 0, 0, 0, 0, 0, kW, kH);
}

// The frame of the last turn, recorded once: the batches and the picture the window shows.
struct Recorded {
    std::vector<VertexBatchRecord> batches;
    std::vector<uint8_t> picture;
    int width = 0, height = 0;
};
const Recorded& RecordFrame()
{
    static Recorded rec;
    if (rec.width) return rec;
    VertexBuilder_SetCapture(&rec.batches);
    Turn();
    VertexBuilder_SetCapture(nullptr);
    const HostFrame& shown = Host_GetPresentedFrame();
    rec.picture = shown.rgba;
    rec.width = shown.width;
    rec.height = shown.height;
    return rec;
}

void BM_Ours(benchmark::State& state)
{
    if (!StartEditor()) {
        state.SkipWithError("the editor does not run here (no data.win, or its room holds no map grid)");
        return;
    }
    RecordFrame();
    for (auto _ : state) Turn();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Pixman(benchmark::State& state)
{
    Reference ref;
    if (!StartEditor() || !BuildReference(RecordFrame().batches, &ref)) {
        state.SkipWithError("no frame of the editor to compare with");
        return;
    }
    std::vector<uint32_t> surface(size_t(kW) * kH), window(size_t(kW) * kH);
    pixman_image_t* app = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, surface.data(), kW * 4);
    pixman_image_t* win = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, window.data(), kW * 4);
    for (auto _ : state) {
        ReferenceFrame(ref, app, win);
        benchmark::DoNotOptimize(window.data());
    }
    pixman_image_unref(app);
    pixman_image_unref(win);
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // How far the two pictures agree (colour only: the window shows no alpha).
    const Recorded& rec = RecordFrame();
    if (rec.width == kW && rec.height == kH) {
        int differs = 0;
        for (int i = 0; i < kW * kH; ++i)
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(window[size_t(i)] >> (8 * k) & 0xFF) - int(rec.picture[size_t(i) * 4 + size_t(k)])) > 1) {
                    ++differs;
                    break;
                }
        state.counters["differs"] = double(differs) / double(kW * kH);
        state.counters["sprites"] = double(ref.quads.size());
    }
}

} // namespace

BENCHMARK(BM_Ours)->Name("editor_frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->Name("editor_frame/pixman")->Unit(benchmark::kMicrosecond);
KK_BENCHMARK_MAIN()
