// The surface built-ins end to end: draw onto a surface, save a part of it as PNG, read it back.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Function/Function_Graphics.h"

#include "Files/Graphics/Graphics_GIFWriter.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/IO/LoadSave.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/IO/TempTree.h"
#include "Win32/PlayforgeM.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Screen = HeadlessScreen<32, 32>;

struct SurfaceBuiltins : ::testing::Test {
    TempTree tree;
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        Screen::Open();
        LoadSave_SetFolders(tree.root.c_str(), tree.root.c_str());   // files go to the test's folder
        InitFunctions_Graphic();
        InitFunctions_Misc();   // the gif_* rows
    }
    void TearDown() override { Screen::Close(); }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static std::string LastError() { return Error_LastMessage(); }

    // The PNG's pixels as RGBA words (red in the low byte).
    static std::vector<uint32_t> ReadPng(const std::string& path, int* w, int* h)
    {
        const std::string bytes = TempTree::Read(path);
        const void* p = ReadPNG_FromMemory(bytes.data(), bytes.size(), w, h, false);
        std::vector<uint32_t> out;
        if (p) out.assign(static_cast<const uint32_t*>(p), static_cast<const uint32_t*>(p) + size_t(*w) * size_t(*h));
        ReadPNG_Free();
        return out;
    }
};

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// One letter per pixel of the reference picture.
uint32_t Legend(char c)
{
    switch (c) {
    case 'r': return Rgba(255, 0, 0, 255);     // the rectangle in the draw colour
    case 'w': return Rgba(255, 255, 255, 255); // the line
    case 'a': return Rgba(0, 0, 255, 255);     // the quad's texture, four texels
    case 'b': return Rgba(0, 255, 0, 255);
    case 'c': return Rgba(255, 255, 0, 255);
    case 'd': return Rgba(0, 255, 255, 255);
    default: return 0;                          // nothing drawn: fully transparent
    }
}

TEST_F(SurfaceBuiltins, DrawnSurfaceSavesToAMatchingPng)
{
    const int s = int(Real("surface_create", {16, 8}));
    ASSERT_GE(s, 0);
    ASSERT_EQ(Real("surface_set_target", {s}), 1.0);
    Call("draw_clear_alpha", {0x000000, 0.0});
    Call("draw_set_colour", {255});
    Call("draw_rectangle", {1, 1, 3, 3, false});
    Call("draw_set_colour", {0xFFFFFF});
    Call("draw_line", {-1, 5, 4, 5});
    // A textured quad through the device layer, as sprites and text will draw.
    const uint32_t texels[4] = {Rgba(0, 0, 255, 255), Rgba(0, 255, 0, 255), Rgba(255, 255, 0, 255), Rgba(0, 255, 255, 255)};
    const int texture = GR_Texture_CreateFromPixels(2, 2, texels, sizeof texels);
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 8, 1, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_EQ(Real("surface_reset_target"), 1.0);

    const std::string path = tree.Path("part.png");
    Call("surface_save_part", {s, path, 0, 0, 12, 7});
    EXPECT_EQ(LastError(), "");
    int w = 0, h = 0;
    const std::vector<uint32_t> got = ReadPng(path, &w, &h);
    ASSERT_EQ(w, 12);
    ASSERT_EQ(h, 7);
    const char* reference[] = {
        "............",
        ".rrr....ab..",
        ".rrr....cd..",
        ".rrr........",
        "............",
        "............",
        "wwwww.......",   // shapes are offset by one pixel down and right
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(got[size_t(y) * size_t(w) + size_t(x)], Legend(reference[y][x])) << x << "," << y;

    EXPECT_EQ(Real("surface_getpixel", {s, 2, 2}), 255.0);
    EXPECT_EQ(Real("surface_getpixel_ext", {s, 2, 2}), double(0xFF0000FFu));
    EXPECT_EQ(Real("surface_getpixel_ext", {s, 0, 0}), 0.0);
}

TEST_F(SurfaceBuiltins, LifetimeErrorsAndTheApplicationSurface)
{
    Call("surface_create", {0, 5});
    EXPECT_EQ(LastError(), "Can't create a surface with either a width or height with a value less than or equal to zero");
    const int s = int(Real("surface_create", {4, 4}));
    Error_ClearLast();
    Call("surface_resize", {s, 8193, 4});
    EXPECT_EQ(LastError(), "Invalid surface dimensions");
    EXPECT_EQ(Real("surface_resize", {s, 8192, 2}), 1.0);
    EXPECT_EQ(Real("surface_get_width", {s}), 8192.0);
    Call("surface_resize", {77, 4, 4});
    EXPECT_EQ(LastError(), "Surface does not exist");

    ApplicationSurface_Id = s;   // only recorded: the next frame's drawing applies it
    EXPECT_EQ(Real("surface_resize", {s, 20, 10}), 1.0);
    EXPECT_TRUE(g_ApplicationSurfaceResizePending);
    EXPECT_EQ(g_ApplicationSurfaceRequestedWidth, 20);
    EXPECT_NE(Real("surface_get_width", {s}), 20.0);
    ApplicationSurface_Id = kNoApplicationSurface;

    ASSERT_EQ(Real("surface_set_target", {s}), 1.0);
    Error_ClearLast();
    Call("surface_free", {s});
    EXPECT_EQ(LastError(), "Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                           "the surface stack.");
    EXPECT_EQ(Real("surface_exists", {s}), 1.0);
    EXPECT_EQ(Real("surface_get_target"), double(s));
    Call("surface_reset_target");
    Error_ClearLast();
    EXPECT_EQ(Real("surface_reset_target"), 0.0);
    EXPECT_EQ(LastError(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    Call("surface_free", {s});
    EXPECT_EQ(Real("surface_exists", {s}), 0.0);
    Error_ClearLast();
    Call("draw_surface", {s, 0, 0});
    EXPECT_EQ(LastError(), "Trying to use non-existing surface.");
    Call("surface_free", {-1});   // a negative id: silently nothing
}

// Surface 0 takes the source pixels as they are; any other surface blends them over its own.
TEST_F(SurfaceBuiltins, CopiesBlendExceptOntoSurfaceZero)
{
    const int zero = int(Real("surface_create", {4, 4}));
    ASSERT_EQ(zero, 0);
    const int other = int(Real("surface_create", {4, 4}));
    const int source = int(Real("surface_create", {2, 2}));
    for (const auto& [id, colour, alpha] : std::vector<std::tuple<int, int, double>>{
             {zero, 0xFF0000, 1.0}, {other, 0xFF0000, 1.0}, {source, 0x0000FF, 0.5}}) {
        Real("surface_set_target", {id});
        Call("draw_clear_alpha", {colour, alpha});
        Real("surface_reset_target");
    }
    const int32_t blend = g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE);
    const int32_t depth = g_RenderStateManager.GetRenderState(RS_ZENABLE);
    Call("surface_copy", {zero, 1, 1, source});
    Call("surface_copy_part", {other, 1, 1, source, 0, 0, 1, 1});
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE), blend);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_ZENABLE), depth);
    EXPECT_EQ(Surface_StackCount(), 0);

    const uint32_t copied = uint32_t(Real("surface_getpixel_ext", {source, 0, 0}));
    EXPECT_EQ(copied & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(uint32_t(Real("surface_getpixel_ext", {zero, 2, 2})), copied);   // replaced, still half clear
    EXPECT_EQ(uint32_t(Real("surface_getpixel_ext", {zero, 0, 0})) & 0xFFFFFF, 0xFF0000u);
    const uint32_t mixed = uint32_t(Real("surface_getpixel_ext", {other, 1, 1}));
    EXPECT_GT(mixed & 0xFF, 0x40u);          // red from the source
    EXPECT_GT(mixed >> 16 & 0xFF, 0x40u);    // blue kept from the destination
    EXPECT_EQ(uint32_t(Real("surface_getpixel_ext", {other, 2, 2})) & 0xFFFFFF, 0xFF0000u);   // outside the part
    Error_ClearLast();
    Call("surface_copy", {zero, 0, 0, 55});
    EXPECT_EQ(LastError(), "Trying to use non-existing surface.");
}

// A GIF of three surfaces decodes back with three frames of the same pixels.
TEST_F(SurfaceBuiltins, GifOfThreeSurfacesDecodesBack)
{
    const int colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};   // red, green, blue
    int surfaces[3];
    for (int i = 0; i < 3; ++i) {
        surfaces[i] = int(Real("surface_create", {8, 4}));
        Real("surface_set_target", {surfaces[i]});
        Call("draw_clear", {colours[i]});
        Call("draw_set_colour", {0xFFFFFF});
        Call("draw_rectangle", {0, 0, 1, 3, false});   // the two left columns
        Real("surface_reset_target");
    }
    const int gif = int(Real("gif_open", {8, 4}));
    EXPECT_EQ(gif, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Real("gif_add_surface", {gif, surfaces[i], 10 * (i + 1), 0, 0, 0}), 0.0);
    EXPECT_EQ(Real("gif_add_surface", {gif, 99, 10}), -1.0);
    EXPECT_EQ(Real("gif_open", {8, 4}), 1.0);
    const int buffer = int(Real("gif_save_buffer", {gif}));
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(Real("gif_open", {8, 4, 0xFF0000}), 0.0);   // the freed slot is taken again

    IBuffer* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    const int size = b->m_usedSize;
    ASSERT_GT(size, 0);
    struct Reader { const uint8_t* data; int size, at; } reader{b->m_data, size, 0};
    int error = 0;
    GifFileType* in = DGifOpen(&reader, [](GifFileType* f, GifByteType* out, int n) {
        auto* r = static_cast<Reader*>(f->UserData);
        const int k = std::min(n, r->size - r->at);
        std::memcpy(out, r->data + r->at, size_t(k));
        r->at += k;
        return k;
    }, &error);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(DGifSlurp(in), GIF_OK);
    ASSERT_EQ(in->ImageCount, 3);
    const uint8_t expect[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 3; ++i) {
        const SavedImage& f = in->SavedImages[i];
        bool loops = false;
        GraphicsControlBlock gcb{};
        for (int e = 0; e < f.ExtensionBlockCount; ++e)
            if (f.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && f.ExtensionBlocks[e].ByteCount == 11 &&
                std::memcmp(f.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
                loops = true;
        EXPECT_TRUE(loops) << i;
        ASSERT_EQ(DGifSavedExtensionToGCB(in, i, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, 10 * (i + 1));
        const ColorMapObject* map = f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap : in->SColorMap;
        auto colourAt = [&](int x, int y) { return map->Colors[f.RasterBits[y * 8 + x]]; };
        // The fixed palette keeps each channel's top bits: full channels read back as 223 or 191.
        const GifColorType c = colourAt(7, 3);
        EXPECT_EQ(c.Red > 128, expect[i][0] > 0) << i;
        EXPECT_EQ(c.Green > 128, expect[i][1] > 0) << i;
        EXPECT_EQ(c.Blue > 128, expect[i][2] > 0) << i;
        const GifColorType white = colourAt(1, 2);
        EXPECT_GT(white.Red + white.Green + white.Blue, 600) << i;
    }
    DGifCloseFile(in, &error);

    // Quantised frames need enough pixels to learn from.
    const int small = int(Real("gif_open", {10, 10}));
    Error_ClearLast();
    Call("gif_add_surface", {small, surfaces[0], 5});
    EXPECT_EQ(LastError(), "Gif too small");
    EXPECT_EQ(Real("gif_save", {small, "anim.gif"}), 0.0);
    EXPECT_EQ(TempTree::Read(tree.Path("anim.gif")).substr(0, 6), "GIF89a");
    EXPECT_EQ(Real("gif_save", {small, "again.gif"}), -1.0);   // the slot is free now

    // The GIFs a game never saved end with it, their buffers too; the next game's slots start at 0.
    const int unsaved = int(Real("gif_open", {8, 4}));
    const int buffers = Buffer_GetStats(nullptr, nullptr);
    Gif_CloseAll();
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), buffers - 3) << "the three open GIFs' buffers";
    EXPECT_NE(Buffer_Get(buffer), nullptr) << "the saved GIF's buffer is the script's";
    EXPECT_EQ(Real("gif_save_buffer", {unsaved}), -1.0);
    EXPECT_EQ(Real("gif_open", {8, 4}), 0.0);
}

// The screen is saved opaque, whatever alpha its pixels hold.
TEST_F(SurfaceBuiltins, ScreenSavesAreOpaque)
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    HostWindowDesc window;   // the screen is shown over the whole client area
    window.style = WS_POPUP;
    window.width = window.height = 32;
    window.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    g_MainWindow.handle = Host_CreateWindow(window);
    ASSERT_NE(g_MainWindow.handle, nullptr);
    GR_D3D_Clear(0x400000FFu, 1.0f, 1);   // red, alpha a quarter
    Call("screen_save", {"screen.png"});
    int w = 0, h = 0;
    const std::vector<uint32_t> got = ReadPng(tree.Path("screen.png"), &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 32);
    for (uint32_t p : got) ASSERT_EQ(p, 0xFF0000FFu);

    // A part starting left of the window is cut to the window: 20 wide from x = -10 keeps 10.
    Call("screen_save_part", {"part.png", -10, 4, 20, 8});
    const std::vector<uint32_t> part = ReadPng(tree.Path("part.png"), &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 8);
    Host_DestroyWindow(g_MainWindow.handle);
    g_MainWindow.handle = nullptr;
}

TEST(GifQuantiser, LearnsTheColoursOfAnImage)
{
    std::vector<uint8_t> rgba;
    const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {250, 250, 10}};
    for (int i = 0; i < 64 * 64; ++i) {
        const uint8_t* c = colours[(i / 64 / 16) % 4];
        rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
    GifQuantiser q;
    q.Learn(rgba.data(), 64 * 64);
    EXPECT_EQ(q.palette[0][0] + q.palette[0][1] + q.palette[0][2], 0);        // reserved black
    EXPECT_EQ(q.palette[1][0] + q.palette[1][1] + q.palette[1][2], 3 * 255);  // reserved white
    for (const auto& c : colours) {
        const uint8_t* p = q.palette[q.Map(c[0], c[1], c[2])];
        EXPECT_LE(std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]), 12);
    }
    EXPECT_EQ(GifPalette_Index(0, 0, 255), 3);   // blue is background index 3
}

} // namespace
