// One headless frame of a builder-written room with two views: layers of instances and sprites,
// an instance drawn by its Draw event with text, the GUI pass, and the picture the window shows,
// compared with a small reference image (data/draw_frame.png).
//
// KK_WRITE_REFERENCE=<name> writes the presented frame as that PNG file of the game's save area
// instead of comparing (to renew the reference after an intended change of the picture).
#include "tests/Files/Run/GameRunKit.h"
#include "tests/Files/Sprite/SpriteKit.h"

#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Font/Font_Text.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_GameState.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace gamerun;

namespace {

constexpr int kW = 64, kH = 48;
constexpr int kDraw = EVENT_DRAW;
constexpr int kPainter = 100001, kBlockA = 100002, kBlockB = 100003;

// The 4 x 4 block sprite: a yellow square with a red top-left quarter.
uint32_t Block(int x, int y) { return x < 2 && y < 2 ? 0xFF0000FFu : 0xFF00FFFFu; }

std::vector<std::string>& Order()
{
    static std::vector<std::string> order;
    return order;
}

class DrawFrame : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = kW;
        desc.header.windowHeight = kH;
        desc.pages.push_back({RawImage(4, 4, Block), 4, 4, 0});
        desc.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        datafile::SpriteDesc block;
        block.name = "spr_block";
        block.width = block.height = 4;
        block.bboxRight = block.bboxBottom = 3;
        block.frames = {0};
        desc.sprites = {block};
        // Rec: the painter, drawn by its events; Block: drawn from its sprite.
        datafile::ObjectDesc painter;
        painter.name = "Rec";
        painter.events = RecorderEvents({{kDraw, DRAW_EVENT_PRE},
                                         {kDraw, DRAW_EVENT_BEGIN},
                                         {kDraw, DRAW_EVENT_DRAW},
                                         {kDraw, DRAW_EVENT_END},
                                         {kDraw, DRAW_EVENT_POST},
                                         {kDraw, DRAW_EVENT_GUI_BEGIN},
                                         {kDraw, DRAW_EVENT_GUI},
                                         {kDraw, DRAW_EVENT_GUI_END}});
        datafile::ObjectDesc blockObject;
        blockObject.name = "Block";
        blockObject.sprite = 0;
        desc.objects = {painter, blockObject};

        // A 64 x 24 room shown by two views of 16 x 24 each, side by side and doubled.
        datafile::RoomDesc room(true, "rm_draw");
        room.width = 64;
        room.height = 24;
        room.colour = 0x402000;                 // dark blue
        room.viewsEnabled = true;
        datafile::RoomViewDesc left, right;
        left.view[0] = 0, left.view[1] = 0, left.view[2] = 16, left.view[3] = 24;
        left.port[0] = 0, left.port[1] = 0, left.port[2] = 32, left.port[3] = 48;
        right.view[0] = 32, right.view[1] = 0, right.view[2] = 16, right.view[3] = 24;
        right.port[0] = 32, right.port[1] = 0, right.port[2] = 32, right.port[3] = 48;
        room.views = {left, right};
        room.instances = {{1, 14, 0, kPainter}, {2, 2, 1, kBlockA}, {40, 6, 1, kBlockB}};
        datafile::RoomLayerDesc instances;
        instances.name = "Instances";
        instances.id = 1;
        instances.depth = 0;
        instances.type = 2;
        instances.instances = {kPainter, kBlockA, kBlockB};
        datafile::RoomLayerDesc assets;
        assets.name = "Assets";
        assets.id = 2;
        assets.depth = 100;
        assets.type = 3;
        datafile::RoomSpriteDesc scenery;
        scenery.name = "scenery";
        scenery.sprite = 0;
        scenery.x = 10;
        scenery.y = 18;
        scenery.xscale = 1;
        scenery.yscale = 1;
        datafile::RoomSpriteDesc far = scenery;
        far.name = "far";
        far.x = 44;
        far.y = 16;
        assets.sprites = {scenery, far};
        room.layers = {instances, assets};
        desc.rooms = {room};
        desc.roomOrder = {0};
        Placements().clear();
        Order().clear();
        OnEvent() = [](CInstance*, int type, int subtype) {
            if (type != kDraw || Host_FrameNumber() != 1) return;
            Order().push_back(std::to_string(subtype) + "@" + std::to_string(View_CurrentIndex));
            GR_Draw_SetColour(0xFFFFFF);
            GR_Draw_SetAlpha(1);
            if (subtype == DRAW_EVENT_DRAW) GR_Text_Draw(2, 6, "A", -1, -1);
            if (subtype == DRAW_EVENT_GUI) {
                GR_Draw_SetColour(0x00FF00);    // a green bar along the window's bottom, in GUI space
                GR_Draw_Rectangle(0, 44, 63, 47, false);
            }
        };
    }
};

TEST_F(DrawFrame, TwoViewsLayersTextAndTheGuiMakeTheReferencePicture)
{
    Run(2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"76@0", "72@0", "0@0", "73@0", "72@1", "0@1", "73@1", "77@1", "74@1",
                                                 "64@1", "75@1"}));
    const HostFrame& frame = Host_GetPresentedFrame();
    ASSERT_EQ(frame.width, kW);
    ASSERT_EQ(frame.height, kH);
    if (const char* out = std::getenv("KK_WRITE_REFERENCE")) {
        ASSERT_EQ(write_png_file(out, frame.rgba.data(), kW, kH), 1);
        return;
    }
    std::ifstream in(std::string(KK_TEST_DATA) + "/draw_frame.png", std::ios::binary);
    const std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    ReadPNG_Free();                                         // whatever the game left decoded
    const auto* expected = static_cast<const uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    int differing = 0, first = -1;
    for (int i = 0; i < kW * kH; ++i)
        if (std::memcmp(expected + size_t(i) * 4, frame.rgba.data() + size_t(i) * 4, 4) != 0) {
            if (first < 0) first = i;
            ++differing;
        }
    ReadPNG_Free();
    EXPECT_EQ(differing, 0) << "first at (" << first % kW << ", " << first / kW << ")";

    // What the picture must show, independently of the reference: the room colour, a block of
    // each view, the scenery sprite of the left view, and the GUI bar.
    auto at = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, frame.rgba.data() + (size_t(y) * kW + size_t(x)) * 4, 4);
        return p;
    };
    EXPECT_EQ(at(30, 2), 0xFF402000u);                     // the room's colour, alpha opaque
    EXPECT_EQ(at(4, 4), 0xFF0000FFu);                      // block A's red quarter, doubled: (2, 2) -> (4, 4)
    EXPECT_EQ(at(9, 9), 0xFF00FFFFu);
    EXPECT_EQ(at(32 + 16, 12), 0xFF0000FFu);               // block B at room (40, 6) in the right view
    EXPECT_EQ(at(21, 37), 0xFF0000FFu);                    // the scenery sprite at room (10, 18)
    EXPECT_EQ(at(10, 46), 0xFF00FF00u);                    // the GUI bar
}

} // namespace
