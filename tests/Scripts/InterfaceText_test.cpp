// The interface's texts fit where the editor places them: the status line stays inside the window
// and the two lines of a dialog text do not overlap. Compared with small reference images of the
// status strip and of the load dialog's two-line warning (room pixels, read from the window at
// every second pixel), inside the run, whose file layer writes them; a mismatch writes the frame's
// crop and a difference image into the run's folder.
//
// With KK_UI_SHOTS=<folder> the test also writes the whole window of every panel and dialog there,
// for a look at all of them; KK_UPDATE_REFERENCES=1 rewrites the reference images.
#include "tests/Scripts/EditorRun.h"

#include "Files/Code/Code_String.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/IO/LoadSave.h"
#include "Scripts/Scripts_Text.h"

#include <fstream>
#include <sstream>

using namespace editorrun;

namespace {

constexpr int kController = 8, kSaveFile = 1, kClearMap = 5, kDeleteFile = 6, kLoadFile = 12, kExportMap = 14;

struct Crop {
    int x, y, w, h;     // room pixels of the unscrolled view
};

// The crop of the window's frame at room resolution.
std::vector<uint8_t> CropOf(const HostFrame& frame, const Crop& c)
{
    std::vector<uint8_t> out(size_t(c.w) * size_t(c.h) * 4);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const uint8_t* s = frame.rgba.data() + (size_t(2 * (c.y + y)) * size_t(frame.width) + size_t(2 * (c.x + x))) * 4;
            uint8_t* d = out.data() + (size_t(y) * size_t(c.w) + size_t(x)) * 4;
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        }
    return out;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes a PNG file anywhere: the runtime's writer keeps to the save area, so the file is written
// there and moved.
bool WritePng(const std::string& path, const uint8_t* rgba, int w, int h)
{
    const char* staged = "ui_text_staged.png";
    char mapped[2048];
    if (LoadSave_MapSavePath(mapped, sizeof mapped, staged) != 0 || !write_png_file(staged, rgba, w, h)) return false;
    return std::rename(mapped, path.c_str()) == 0;
}

std::string ReferencePath(const std::string& name)
{
    return std::string(KK_SOURCE_DIR) + "/tests/Scripts/data/" + name + ".png";
}

} // namespace

class InterfaceText : public EditorRun {
protected:
    // The frame's crop against the reference image `name`.
    void ExpectLooksLike(const std::string& name, const HostFrame& frame, const Crop& c)
    {
        ASSERT_EQ(frame.width, 800);
        ASSERT_EQ(frame.height, 640);
        const std::vector<uint8_t> got = CropOf(frame, c);
        const std::string reference = ReferencePath(name);
        if (getenv("KK_UPDATE_REFERENCES")) {
            ASSERT_TRUE(WritePng(reference, got.data(), c.w, c.h));
            return;
        }
        const std::string png = ReadBytes(reference);
        ASSERT_FALSE(png.empty()) << "no reference image " << reference;
        int w = 0, h = 0;
        ReadPNG_Free();
        const auto* want = static_cast<const uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
        ASSERT_NE(want, nullptr);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        std::vector<uint8_t> diff(got.size(), 0);
        int differing = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
            const bool same = std::equal(&got[i], &got[i] + 3, want + i);
            differing += !same;
            diff[i] = same ? 0 : 255, diff[i + 3] = 255;
        }
        ReadPNG_Free();
        if (differing) {
            WritePng(folder + "/" + name + ".png", got.data(), c.w, c.h);
            WritePng(folder + "/" + name + ".diff.png", diff.data(), c.w, c.h);
        }
        EXPECT_EQ(differing, 0) << name << ": the frame and a difference image are in " << folder;
    }
    // Writes the whole window when KK_UI_SHOTS names a folder.
    static void Shot(const std::string& name)
    {
        const char* dir = getenv("KK_UI_SHOTS");
        if (!dir) return;
        const HostFrame& f = Host_GetPresentedFrame();
        WritePng(std::string(dir) + "/" + name + ".png", f.rgba.data(), f.width, f.height);
    }
};

TEST_F(InterfaceText, TheStatusLineAndATwoLineDialogTextFit)
{
    // The status line with the pointer at room point (116, 58): "Draw Map", "X:100", "Y:50".
    int compared = 0;
    At(4, [&] {
        ExpectLooksLike("status_line", Host_GetPresentedFrame(), {0, 300, 400, 20});
        ++compared;
        Shot("status");
    });
    At(5, [] {
        CInstance* c = Instances(kController).at(0);
        Call(c, c, f_instance_create_layer, Self_Get(c, v_x), Self_Get(c, v_y), Txt(t_realmsmith_Draw_Instances), kLoadFile);
    });
    At(6, [] { Self_Set(Instances(kLoadFile).at(0), v_state, 1); });
    At(8, [&] {
        ExpectLooksLike("load_warning", Host_GetPresentedFrame(), {96, 104, 208, 80});
        ++compared;
        Shot("load_warning");
    });

    // Every other panel and dialog, for a look (KK_UI_SHOTS).
    int f = 9;
    const auto next = [&](std::function<void()> open, const std::string& name) {
        At(f, [] {
            for (int type : {kSaveFile, kClearMap, kDeleteFile, kLoadFile, kExportMap, 10, 13, 4})
                for (CInstance* i : Instances(type)) Command_Destroy(i);
        });
        At(f + 1, open);
        At(f + 4, [name] { Shot(name); });
        f += 5;
    };
    const auto tool = [](int t) { return [t] { Global_Set(v_tool, t); }; };
    const auto dialog = [](int type, int state, bool error = false) {
        return [=] {
            CInstance* c = Instances(kController).at(0);
            Call(c, c, f_instance_create_layer, Self_Get(c, v_x), Self_Get(c, v_y), Txt(t_realmsmith_Draw_Instances), type);
            for (CInstance* i : Instances(type)) {
                Self_Set(i, v_state, state < 0 ? 0 : state);
                if (!error) continue;
                Local fault;
                RValue_SetString(&fault, "key \"Compass_Index4799\" is out of range");
                Self_Set(i, v_error, fault);
            }
        };
    };
    for (int t : {0, 4, 5, 6, 9, 10}) next(tool(t), "tool" + std::to_string(t));
    next(dialog(kLoadFile, 0), "load0");
    next(dialog(kLoadFile, 3), "load3");
    next(dialog(kLoadFile, 5, true), "load_failed");
    next(dialog(kSaveFile, 0), "save0");
    next(dialog(kSaveFile, 1), "save1");
    next(dialog(kDeleteFile, 0), "delete0");
    next(dialog(kClearMap, 0), "clear0");
    next(dialog(kExportMap, 0), "export0");
    next(dialog(10, 0), "rename");
    next(dialog(13, 0), "size");
    next(dialog(4, 0), "changelog");
    ASSERT_EQ(Run(f + 1, Ev(2, "mousemove " + Point(116, 58))), 0);
    EXPECT_EQ(compared, 2);
}
