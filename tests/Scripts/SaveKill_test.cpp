// A save interrupted by killing the program: the editor, run headless in a child process, saves
// slot 1 over an older map, and is killed at points of the 120 frames of writing, found by watching
// the slot's temporary file. Whenever it dies, slot 1 holds the old map or the whole new
// one, never a part of either and never nothing.
#include "tests/Scripts/EditorRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kOldMap[] = "[Map]\r\nName=\"Old World\"\r\nGround0=\"1\"\r\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A click at room point (x, y): the pointer arrives a frame before the button goes down (the
// interface judges the pointer of the last frame), the window point being twice the room point.
std::string Click(int frame, int x, int y)
{
    return "frame " + std::to_string(frame - 1) + " mousemove " + std::to_string(2 * x) + " " + std::to_string(2 * y) +
           "\nframe " + std::to_string(frame) + " ldown\nframe " + std::to_string(frame + 1) + " lup\n";
}

} // namespace

class SaveKill : public editorrun::EditorRun {};

TEST_F(SaveKill, AKilledSaveLeavesTheOldMapOrTheWholeNewOne)
{
    // Kill once the temporary file has been replaced this many times; 0: let the run end.
    for (int writes : {1, 15, 70, 0}) {
        SCOPED_TRACE("kill after " + std::to_string(writes) + " writes");
        const std::string dir = folder;
        ASSERT_EQ(std::system(("rm -rf '" + dir + "/save' '" + dir + "/console.txt' && mkdir -p '" + dir +
                               "/save/Map Creator Tool/Maps'").c_str()),
                  0);
        const std::string maps = dir + "/save/Map Creator Tool/Maps/";
        std::ofstream(maps + "Map1.sav", std::ios::binary) << kOldMap;
        // Close the welcome panel, tool 6 from the tool bar, Save in the panel, Yes, Yes to overwrite.
        // Tool 6, Save in the panel, Yes, Yes to overwrite.
        const std::string script = Click(3, 340, 282) + Click(6, 168, 158) + Click(9, 168, 158);
        At(1, [] { Global_Set(v_tool, 6); });
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            _exit(Run(150, script) == 0 && !HasFailure() ? 0 : 1);
        }
        // Count the replacements of the temporary file (each write renames a new file over it).
        int seen = 0;
        ino_t last = 0;
        int status = 0;
        bool exited = false;
        while (!exited) {
            struct stat st;
            if (stat((maps + "Map1.sav.tmp").c_str(), &st) == 0 && st.st_ino != last) {
                last = st.st_ino;
                if (++seen == writes) break;
            }
            exited = waitpid(child, &status, WNOHANG) == child;
            if (!exited) sched_yield();
        }
        if (!exited) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string slot = ReadFile(maps + "Map1.sav");
        if (slot == kOldMap) {
            EXPECT_NE(writes, 0) << "a run that ends saves the new map";
            continue;
        }
        size_t lines = 0;
        for (char c : slot) lines += c == '\n';
        EXPECT_EQ(lines, size_t(1 + 3 + 13 * 4800)) << "a whole map";
        EXPECT_NE(slot.find("\nName=\"Kingdom\"\r\n"), std::string::npos);
        EXPECT_NE(slot.find("\nCompass_Index4799=\"0.000000\"\r\n"), std::string::npos);
        if (writes == 0) {
            EXPECT_GE(seen, 2) << "the save went through the temporary file";
        }
    }
}
