// The editor end to end: the data.win the build writes from assets/, run in this process through
// the real start-up and frame loop on the headless host (virtual clock), driven by an input script
// of window-level events. Between frames the test reads the application's state through the same
// link ids the compiled code uses, and a draw log records the texts the editor draws (the text
// built-ins are wrapped: each call is logged, then the runtime's own body runs).
#pragma once

#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/IO/IO_Main.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Scripts/Scripts_Code.h"
#include "Win32/PlayforgeM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace controller {

struct DrawnText {
    std::string routine;
    double x, y;
    std::string text;
    int order;   // place among the frame's logged texts and sprites
};
struct DrawnSprite {
    double sprite, frame, x, y;
    int order;
};

inline std::vector<DrawnText>& DrawLog()
{
    static std::vector<DrawnText> log;
    return log;
}
inline std::vector<DrawnSprite>& SpriteLog()
{
    static std::vector<DrawnSprite> log;
    return log;
}

// The wrapped text built-ins and their own bodies.
struct Wrapped {
    const char* name;
    TRoutine original = nullptr;
};
inline Wrapped g_wrapped[] = {{"draw_text"}, {"draw_text_ext"}, {"draw_text_ext_transformed_color"}, {"draw_sprite"},
                               {"draw_sprite_ext"}};
constexpr int kWrappedTexts = 3;

template <int N>
void LogDrawing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int order = int(DrawLog().size() + SpriteLog().size());
    if (N < kWrappedTexts && argc >= 3) {
        const char* s = args[2].AsString();
        DrawLog().push_back({g_wrapped[N].name, args[0].AsReal(), args[1].AsReal(), s ? s : "", order});
    } else if (N >= kWrappedTexts && argc >= 4) {
        SpriteLog().push_back({args[0].AsReal(), args[1].AsReal(), args[2].AsReal(), args[3].AsReal(), order});
    }
    g_wrapped[N].original(result, self, other, argc, args);
}

// The build folder holds the test programs; the editor's data.win is written beside the program.
inline std::string DataWinPath()
{
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, size_t(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/'));
    return folder + "/Win32/data.win";
}

class ControllerRun : public testing::Test {
protected:
    // Starts the editor with an input script (see CONTROLLER_START).
    void Start(const std::string& script)
    {
        folder = testing::TempDir() + "controller_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                 "_" + std::to_string(getpid());   // builds and worktrees share the temporary folder
        FS_MakeDirectory(folder.c_str());
        setenv("XDG_DATA_HOME", (folder + "/save").c_str(), 1);
        const std::string game = DataWinPath();
        if (FS_GetKind(game.c_str()) != FS_Kind::Regular) GTEST_SKIP() << "the build writes no data.win yet (" << game << ")";
        static ScriptLink link{};   // the editor's compiled code, as the program entry binds it
        ScriptLink_Init(&link);
        g_pScriptLink = &link;
        const std::string input = folder + "/input.txt";
        std::ofstream(input) << script;
        HostOptions host;
        host.kind = HostBackendKind::Headless;
        host.inputScript = input;
        Host_Init(host);
        hostUp = true;
        CommandLine_Parse(("-game \"" + game + "\"").c_str());
        Runner_ApplyOptions();
        if (!Runner_EarlyInit()) FAIL() << "early initialisation failed";
        Runner_Init();
        started = true;
        if (!g_Running) FAIL() << "the editor's data.win did not start";
        for (Wrapped& w : g_wrapped) {
            int index = -1, argCount = 0;
            const char* name = nullptr;
            if (!BuiltinTable_Find(w.name, &index) || !BuiltinTable_Get(index, &name, &w.original, &argCount))
                FAIL() << "no built-in " << w.name;
        }
        BuiltinTable_Replace("draw_text", &LogDrawing<0>);
        BuiltinTable_Replace("draw_text_ext", &LogDrawing<1>);
        BuiltinTable_Replace("draw_text_ext_transformed_color", &LogDrawing<2>);
        BuiltinTable_Replace("draw_sprite", &LogDrawing<3>);
        BuiltinTable_Replace("draw_sprite_ext", &LogDrawing<4>);
        MainLoopRunning = true;
        if (!Truth(Call(nullptr, nullptr, f_instance_exists, 8)))
            GTEST_SKIP() << "the start room places no controller: the data.win's rooms hold no instances yet";
    }

    // Runs main-loop turns as the program entry does; the draw log holds the last turn's drawing.
    // An input-script line of frame n is seen by turn n (counted from 0).
    void Frames(int n)
    {
        for (int i = 0; i < n && g_Running; ++i, ++turns) {
            DrawLog().clear();
            SpriteLog().clear();
            IO_CopyInputBlock();
            Run_Frame();
            Host_EndFrame();
            HostMsg m;
            while (Host_PeekMessage(&m, nullptr, true)) {
                if (m.message == WM_QUIT) {
                    g_Running = false;
                    break;
                }
                Host_DispatchMessage(m);
            }
        }
    }

    void RunTo(int turnCount) { Frames(turnCount - turns); }   // until that many turns have run

    void TearDown() override
    {
        MainLoopRunning = false;
        if (started) {
            if (!g_Running) EndGame();
            Runner_EndIO();
            Runner_Shutdown();
            Run_ResetGlobals();
        }
        if (hostUp) Host_Shutdown();
    }

    // State of the application, read through the link's ids.
    static double G(AppVar v) { return Real(Global_Get(v)); }
    static bool GB(AppVar v) { return Truth(Global_Get(v)); }
    static double Controller(AppVar v) { return Real(Target_Get(Local(8), v)); }

    // The texts drawn in the last frame, by routine and text.
    static bool Drawn(const std::string& text, double* x = nullptr, double* y = nullptr, int* order = nullptr)
    {
        for (const DrawnText& d : DrawLog())
            if (d.text == text) {
                if (x) *x = d.x;
                if (y) *y = d.y;
                if (order) *order = d.order;
                return true;
            }
        return false;
    }

    // The place of a sprite's first drawing in the last frame's log, -1 when it was not drawn.
    static int FirstDrawingOf(double sprite)
    {
        for (const DrawnSprite& d : SpriteLog())
            if (d.sprite == sprite) return d.order;
        return -1;
    }

    // The frames of a sprite drawn in the last frame, in drawing order.
    static std::vector<double> FramesOf(double sprite)
    {
        std::vector<double> frames;
        for (const DrawnSprite& d : SpriteLog())
            if (d.sprite == sprite) frames.push_back(d.frame);
        return frames;
    }

    std::string folder;
    int turns = 0;
    bool hostUp = false;
    bool started = false;
};

// Starts the editor; ends the test when it was skipped or could not start.
#define CONTROLLER_START(script)                                        \
    do {                                                     \
        Start(script);                                       \
        if (IsSkipped() || HasFatalFailure()) return;        \
    } while (0)

// Input-script lines: a click of the left button at a room position of the unscrolled view (the
// window shows the 400 x 320 view at scale 2); a pointer move; a key press.
inline std::string WindowPoint(int roomX, int roomY) { return std::to_string(roomX * 2) + " " + std::to_string(roomY * 2); }
inline std::string ClickAt(int frame, int roomX, int roomY)
{
    const std::string at = WindowPoint(roomX, roomY);
    return "frame " + std::to_string(frame) + " mousemove " + at + "\nframe " + std::to_string(frame) + " ldown " + at +
           "\nframe " + std::to_string(frame + 1) + " lup " + at + "\n";
}
inline std::string MoveTo(int frame, int roomX, int roomY)
{
    return "frame " + std::to_string(frame) + " mousemove " + WindowPoint(roomX, roomY) + "\n";
}
inline std::string Key(int frame, const std::string& key)
{
    return "frame " + std::to_string(frame) + " key down " + key + "\nframe " + std::to_string(frame + 1) + " key up " +
           key + "\n";
}

} // namespace controller
