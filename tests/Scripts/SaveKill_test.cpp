// A save interrupted by killing the program: the editor, run headless in a child process, saves
// slot 1 over an older map, and is killed at points of the 120 frames of writing, found by watching
// the slot's temporary file. Whenever it dies, slot 1 holds the old map or the whole new
// one, never a part of either and never nothing. A save under a file-size limit fails as one on a
// full disk: reported, the old map kept, no temporary left. A stop signal during the save ends the
// program in order and removes the unfinished temporary file; one a kill left goes at the next start.
#include "tests/Scripts/EditorRun.h"
#include "Win32/Win32_StopSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, dir.c_str())) return names;
    std::string name;
    FS_Kind kind;
    while (FS_NextEntry(it, name, kind)) names.push_back(name);
    FS_CloseDirectory(it);
    std::sort(names.begin(), names.end());
    return names;
}

// Save in the panel, Yes, Yes to overwrite (tool 6 is set in the first frame).
std::string SaveScript() { return Click(3, 340, 282) + Click(6, 168, 158) + Click(9, 168, 158); }

} // namespace

class SaveKill : public editorrun::EditorRun {
protected:
    // A save area of this run alone with the old map in slot 1; its Maps folder.
    std::string OldMapInSlotOne()
    {
        EXPECT_EQ(std::system(("rm -rf '" + folder + "/save' '" + folder + "/console.txt' && mkdir -p '" + folder +
                               "/save/Map Creator Tool/Maps'").c_str()),
                  0);
        const std::string maps = folder + "/save/Map Creator Tool/Maps/";
        std::ofstream(maps + "Map1.sav", std::ios::binary) << kOldMap;
        At(1, [] { Global_Set(v_tool, 6); });
        return maps;
    }
    // The editor saving slot 1 for `frames` turns in a child process, its output silenced; the
    // child ends with 0 when the run and its hooks went well. `signals`: the stop signals end it as
    // they end the program.
    pid_t SaveInChild(int frames, bool signals = false)
    {
        const pid_t child = fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (signals) StopSignals_Install();
            _exit(Run(frames, SaveScript()) == 0 && !HasFailure() ? 0 : 1);
        }
        return child;
    }
    // Waits until the child has replaced the slot's temporary file `writes` times (true), or has
    // ended (false, its status in *status).
    static bool AfterWrites(const std::string& maps, pid_t child, int writes, int* status)
    {
        int seen = 0;
        ino_t last = 0;
        while (true) {
            struct stat st;
            if (stat((maps + "Map1.sav.tmp").c_str(), &st) == 0 && st.st_ino != last) {
                last = st.st_ino;
                if (++seen == writes) return true;
            }
            if (waitpid(child, status, WNOHANG) == child) return false;
            sched_yield();
        }
    }
};

TEST_F(SaveKill, AKilledSaveLeavesTheOldMapOrTheWholeNewOne)
{
    // Kill once the temporary file has been replaced this many times; 0: let the run end.
    for (int writes : {1, 15, 70, 0}) {
        SCOPED_TRACE("kill after " + std::to_string(writes) + " writes");
        const std::string maps = OldMapInSlotOne();
        const pid_t child = SaveInChild(150);
        ASSERT_GE(child, 0);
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

TEST_F(SaveKill, ASaveUnderAFileSizeLimitFailsAndKeepsTheOldMap)
{
    const std::string maps = OldMapInSlotOne();
    // Before the save starts: a whole map is far larger than the limit, a batch is not.
    At(5, [] {
        const struct rlimit limit{64 * 1024, 64 * 1024};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    });
    At(140, [] {
        const std::vector<CInstance*> dialogs = editorrun::Instances(1);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(Real(Self_Get(dialogs[0], v_state)), 5) << "the save dialog shows its failure";
    });
    const pid_t child = SaveInChild(145);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(maps + "Map1.sav"), kOldMap);
    EXPECT_EQ(Names(maps), std::vector<std::string>{"Map1.sav"}) << "no temporary is left";
    EXPECT_EQ(Lines("Save File: the map could not be written, the slot file is unchanged"), 1);
}

// Temporaries that a killed run's writes left in the save area go when the editor starts; the
// user's files of like names stay.
TEST_F(SaveKill, StaleTemporariesGoAtStart)
{
    OldMapInSlotOne();
    const std::string area = folder + "/save/Map Creator Tool/";
    for (const char* name : {"Maps/.Map1.sav.tmp.kktmp.a1B2c3", ".highscore.kktmp.ZZ99zz", "Maps/.Map1.sav.bak",
                             "Maps/.Map1.sav.kktmp.a1B2c"})
        std::ofstream(area + name) << "x";
    ASSERT_EQ(Run(3), 0);
    EXPECT_EQ(Names(area + "Maps"), (std::vector<std::string>{".Map1.sav.bak", ".Map1.sav.kktmp.a1B2c", "Map1.sav"}));
    EXPECT_EQ(Names(area), (std::vector<std::string>{"Maps"}));
}

// A stop signal in the middle of a save: the program ends as a closed window ends it (exit code 0),
// the slot keeps its old map and the unfinished temporary file is gone.
TEST_F(SaveKill, AStopSignalDuringASaveEndsItAndLeavesNoTemporary)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string maps = OldMapInSlotOne();
        const pid_t child = SaveInChild(1000, true);
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_TRUE(AfterWrites(maps, child, 5, &status)) << "the save ended before the signal";
        kill(child, sig);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(maps + "Map1.sav"), kOldMap);
        EXPECT_EQ(Names(maps), std::vector<std::string>{"Map1.sav"}) << "the temporary file is gone";
        EXPECT_EQ(Lines("Save File: the program ended during the save, the slot file is unchanged"), 1);
    }
}

// A save killed mid-way leaves its temporary file (the old map stays in the slot); the next start
// removes it, and a later save of that slot starts afresh.
TEST_F(SaveKill, TheTemporaryOfAKilledSaveGoesAtTheNextStart)
{
    const std::string maps = OldMapInSlotOne();
    const pid_t child = SaveInChild(1000);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_TRUE(AfterWrites(maps, child, 5, &status)) << "the save ended before the kill";
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ofstream(maps + "Map99.sav.tmp") << "[Map]\r\nName=\"half";   // another slot's, killed as well
    EXPECT_EQ(Names(maps), (std::vector<std::string>{"Map1.sav", "Map1.sav.tmp", "Map99.sav.tmp"}));
    ASSERT_EQ(Run(3), 0);
    EXPECT_EQ(Names(maps), std::vector<std::string>{"Map1.sav"});
    EXPECT_EQ(ReadFile(maps + "Map1.sav"), kOldMap);
}
