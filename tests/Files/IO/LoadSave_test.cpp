/*
 * Checks how file names are mapped into two folders, the bundle for reads and the save area for
 * writes, and what the file and directory functions then do on disk. Most tests build a temporary
 * tree, which moves the current directory and hands both folders to LoadSave, and then compare
 * mapped names with paths under the temporary root. The folders, allow lists and sandbox switch
 * are set through free functions and globals, so the setup has to come before the first mapping. A
 * refused name shows up as an empty string.
 */
#include "Files/IO/LoadSave.h"

#include "Files/Data/Data_File.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum Mode { Read, Write };

// Returns the text left in the buffer whatever the call returned. The mapping functions must
// therefore write a terminated string on failure as well, and the -1 cases below depend on it.
std::string Map(Mode mode, const char* path, int* result = nullptr)
{
    char out[LOADSAVE_MAX_PATH];
    int r = mode == Read ? LoadSave_MapBundlePath(out, sizeof out, path) : LoadSave_MapSavePath(out, sizeof out, path);
    if (result) *result = r;
    return out;
}

// Layout of a game run from its own folder: <root>/game is the bundle and the current directory,
// <root>/save the save area. "$" in the table stands for <root>.
struct GameTree : TempTree {
    // The folders are made first because chdir needs an existing one. "other" belongs to neither
    // area and serves as the outside place. The base class moves back to the old directory before
    // it deletes the tree.
    GameTree()
    {
        Dir("game");
        Dir("save");
        Dir("other");
        EXPECT_EQ(chdir(Path("game").c_str()), 0);
        // The bundle is given without a trailing slash and the save area with one. The table
        // expects exactly one separator after either, as in "$/game/Maps/Map1.sav".
        LoadSave_SetFolders(Path("game").c_str(), (Path("save") + "/").c_str());
        LoadSave_SetWorkingDirectory((Path("game") + "/").c_str());
    }
    // Replaces each "$", so with the root /tmp/kk_files_ab the text "$/save" becomes
    // /tmp/kk_files_ab/save. An empty string stays empty and still means refused.
    std::string Expand(const std::string& s) const
    {
        std::string r;
        for (char c : s) r += c == '$' ? root : std::string(1, c);
        return r;
    }
};

// Paths are kept as templates because the root gets its name only when a test creates its tree.
struct MapCase {
    Mode mode;
    const char* path;       // "$" = the temporary root
    const char* expected;   // "" = refused
};

// In the longest relative row, backslashes count as slashes, empty and "." components vanish and
// "x/.." cancels out, which leaves Maps/Map1.sav below the save area. A trailing slash survives
// ("Maps/"), and a bare folder such as "$/save" gains none. An absolute write into the bundle
// moves to the same relative place in the save area.
const MapCase kMapCases[] = {
    // relative names, both separators, "." and ".."
    {Write, "Maps/Map1.sav", "$/save/Maps/Map1.sav"},
    {Read, "Maps/Map1.sav", "$/game/Maps/Map1.sav"},
    {Write, "Maps\\Map1.sav", "$/save/Maps/Map1.sav"},
    {Read, "Maps\\Map1.sav", "$/game/Maps/Map1.sav"},
    {Write, ".\\Maps//./x/..\\Map1.sav", "$/save/Maps/Map1.sav"},
    {Write, "Maps/", "$/save/Maps/"},
    {Write, ".", "$/save/"},
    // ".." that leaves the game folder is refused, however it is written
    {Write, "../other/x.txt", ""},
    {Read, "..\\other\\x.txt", ""},
    {Write, "Maps/../../other/x", ""},
    {Read, "../../../../../../../../etc/passwd", ""},
    {Write, "../../../../../../../../etc/passwd", ""},
    // ".." that lands inside the save area is a save-area path
    {Write, "../save/Maps/a.sav", "$/save/Maps/a.sav"},
    {Read, "../save/Maps/a.sav", ""},
    // absolute paths
    {Write, "$/save/Maps/a.sav", "$/save/Maps/a.sav"},
    {Read, "$/save/Maps/a.sav", ""},
    {Write, "$/game/Maps/a.sav", "$/save/Maps/a.sav"},
    {Read, "$/game/Maps/a.sav", "$/game/Maps/a.sav"},
    {Read, "$\\game\\Maps\\a.sav", "$/game/Maps/a.sav"},
    {Write, "$/other/a.txt", ""},
    {Read, "$/other/a.txt", ""},
    {Write, "/etc/passwd", ""},
    // prefixes are compared per component
    {Write, "$/saveFoo/a.txt", ""},
    {Read, "$/gameFoo/a.txt", ""},
    {Write, "$/save", "$/save"},
    {Read, "$/game", "$/game"},
};

} // namespace

TEST(LoadSaveMapping, TableOfPathsAndModes)
{
    GameTree t;
    for (const MapCase& c : kMapCases) {
        const std::string path = t.Expand(c.path);
        // Starts at a value the check rejects, so the call has to set it. A refusal by location
        // returns 0 with an empty path; -1 is for names that are empty, null or too long.
        int result = 1;
        const std::string mapped = Map(c.mode, path.c_str(), &result);
        // Expectations do not stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(std::string(c.mode == Read ? "read " : "write ") + c.path);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(mapped, t.Expand(c.expected));
        // Idempotence: a mapped path maps to itself.
        if (!mapped.empty()) {
            EXPECT_EQ(Map(c.mode, mapped.c_str()), mapped);
        }
    }
}

TEST(LoadSaveMapping, EmptyNullAndOverlongPathsAreRefused)
{
    GameTree t;
    int result = 0;
    EXPECT_EQ(Map(Write, "", &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Map(Read, nullptr, &result), "");
    EXPECT_EQ(result, -1);

    // The name is 5 + 3000 = 3005 characters before any folder is put in front. If
    // LOADSAVE_MAX_PATH grows beyond that, this length has to grow with it.
    const std::string longName = "Maps/" + std::string(3000, 'x');
    EXPECT_EQ(Map(Write, longName.c_str(), &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Map(Read, longName.c_str(), &result), "");
    EXPECT_EQ(result, -1);

    // Seven letters and the terminator fill all eight bytes. A result that does not fit must leave
    // an empty string, neither the old text nor a cut-off path that could name another file.
    char small[8] = "garbage";
    EXPECT_EQ(LoadSave_MapSavePath(small, sizeof small, "Maps/Map1.sav"), -1);
    EXPECT_STREQ(small, "");
}

// Here the current directory (home) and the working directory (opt/game) differ. Treating a mapped
// path as a plain relative name would put the save folder in twice, as in
// .local/share/Game/.local/share/Game/Maps.
TEST(LoadSaveMapping, SaveAreaInsideTheCurrentFolderDoesNotNest)
{
    // Running from the home folder: the save area lies below the current directory.
    TempTree t;
    t.Dir("home/.local/share/Game");
    t.Dir("opt/game");
    ASSERT_EQ(chdir(t.Path("home").c_str()), 0);
    LoadSave_SetFolders(t.Path("opt/game/").c_str(), t.Path("home/.local/share/Game/").c_str());
    LoadSave_SetWorkingDirectory(t.Path("opt/game/").c_str());

    const std::string save = t.Path("home/.local/share/Game/");
    const std::string once = Map(Write, "Maps/Map1.sav");
    EXPECT_EQ(once, save + "Maps/Map1.sav");
    EXPECT_EQ(Map(Write, once.c_str()), once);
    // Only when read from the current directory does this name reach the save area; it must then
    // be recognised and not prefixed again.
    EXPECT_EQ(Map(Write, ".local/share/Game/Maps/Map1.sav"), once);
    EXPECT_EQ(Map(Read, "Maps/Map1.sav"), t.Path("opt/game/Maps/Map1.sav"));
    EXPECT_EQ(Map(Read, once.c_str()), "");   // save-area files are read through the write mapping
}

TEST(LoadSaveMapping, MessagesForRefusalAndRedirect)
{
    GameTree t;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Map(Write, t.Path("other/a.txt").c_str()), "");
    EXPECT_EQ(Map(Read, t.Path("other/a.txt").c_str()), "");
    std::string log = testing::internal::GetCapturedStdout();
    // The comparison covers the whole output: the two refusals of the same name together print one
    // line.
    EXPECT_EQ(log, "Error! not allowing file operation with filename '" + t.Path("other/a.txt") + "'.\n");

    // Picked in a save dialog: outside the areas it is used as is, silently; inside the game
    // folder it is still redirected into the save area, with a warning.
    FileAllowList_Add(&g_FileWriteAllowList, t.Path("other/a.txt").c_str(), false);
    // Added only after the refusals above, because an entry changes the answer for its path.
    FileAllowList_Add(&g_FileWriteAllowList, t.Path("game/b.txt").c_str(), false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Map(Write, t.Path("other/a.txt").c_str()), t.Path("other/a.txt"));
    EXPECT_EQ(Map(Write, t.Path("game/b.txt").c_str()), t.Path("save/b.txt"));
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Warning! Save location - redirected to: '" + t.Path("save/b.txt") + "'\n");
    EXPECT_EQ(Map(Read, t.Path("other/a.txt").c_str()), "");   // the lists are separate
}

TEST(LoadSaveMapping, AllowListPrefixEntriesMatchWholeComponents)
{
    GameTree t;
    // The last argument separates the two kinds of entry: true covers everything below the path,
    // false names that one path. MatchesPrefix passes over the second kind, as the check on
    // exact.txt shows.
    FileAllowList_Add(&g_FileReadAllowList, t.Path("other").c_str(), true);
    FileAllowList_Add(&g_FileReadAllowList, t.Path("exact.txt").c_str(), false);
    EXPECT_TRUE(FileAllowList_MatchesPrefix(&g_FileReadAllowList, t.Path("other/x/y").c_str()));
    EXPECT_FALSE(FileAllowList_MatchesPrefix(&g_FileReadAllowList, t.Path("otherX/y").c_str()));
    EXPECT_FALSE(FileAllowList_MatchesPrefix(&g_FileReadAllowList, t.Path("exact.txt").c_str()));
    EXPECT_TRUE(FileAllowList_Contains(&g_FileReadAllowList, t.Path("exact.txt").c_str()));
    EXPECT_FALSE(FileAllowList_Contains(&g_FileReadAllowList, t.Path("exact.txt2").c_str()));
    EXPECT_EQ(Map(Read, t.Path("other/x/y").c_str()), t.Path("other/x/y"));
    // Resolved from game to other/y before the list is consulted.
    EXPECT_EQ(Map(Read, "../other/x/../y"), t.Path("other/y"));
    EXPECT_EQ(Map(Read, t.Path("otherX/y").c_str()), "");
    // The text begins with an allowed folder but resolves to "secret" beside it, so matching has
    // to use the resolved path.
    EXPECT_EQ(Map(Read, t.Path("other/../secret").c_str()), "");
}

TEST(LoadSaveMapping, SandboxOffLetsOutsidePathsThrough)
{
    GameTree t;
    LoadSave_SetSandboxOff(true);
    EXPECT_EQ(Map(Write, t.Path("other/a.txt").c_str()), t.Path("other/a.txt"));
    EXPECT_EQ(Map(Read, "../other/a.txt"), t.Path("other/a.txt"));
    EXPECT_EQ(Map(Write, "Maps/a"), t.Path("save/Maps/a"));   // the areas keep their rules
}

TEST(LoadSaveMapping, WritesDoNotFollowLinksOutOfTheSaveArea)
{
    GameTree t;
    t.Dir("save/inner");
    ASSERT_EQ(symlink(t.Path("other").c_str(), t.Path("save/out").c_str()), 0);
    ASSERT_EQ(symlink(t.Path("save/inner").c_str(), t.Path("save/in").c_str()), 0);
    // The target is never created. Opening such a link for writing would create the file outside,
    // so a check that follows only existing targets would miss it.
    ASSERT_EQ(symlink(t.Path("other/f.txt").c_str(), t.Path("save/f.txt").c_str()), 0);
    // Captured only to keep the refusal messages out of the test's output; the text is not
    // compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Map(Write, "out/x.txt"), "");
    EXPECT_EQ(Map(Write, "f.txt"), "");   // dangling link to outside
    EXPECT_FALSE(LoadSave_WriteSaveFile("out/x.txt", "x", 1));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(TempTree::Exists(t.Path("other/x.txt")));
    // The link's own name comes back, not save/inner/x.txt: resolving it serves the check and does
    // not alter the result.
    EXPECT_EQ(Map(Write, "in/x.txt"), t.Path("save/in/x.txt"));
}

// Reads keep to the bundle as writes keep to the save area: a link planted in the game's folder
// that leads out of it is refused, one that stays inside is followed.
TEST(LoadSaveMapping, ReadsDoNotFollowLinksOutOfTheBundle)
{
    GameTree t;
    t.Write("other/secret.txt", "not the game's");
    t.Write("game/real.txt", "the game's");
    ASSERT_EQ(symlink(t.Path("other/secret.txt").c_str(), t.Path("game/secret.txt").c_str()), 0);
    ASSERT_EQ(symlink(t.Path("other").c_str(), t.Path("game/out").c_str()), 0);
    ASSERT_EQ(symlink(t.Path("game/real.txt").c_str(), t.Path("game/in.txt").c_str()), 0);
    // The names cover a linked file, a file behind a linked folder, a missing file behind that
    // folder, where the parent has to be resolved, and an absolute spelling.
    for (const char* name : {"secret.txt", "out/secret.txt", "out/missing.txt", "$/game/secret.txt"}) {
        const std::string path = t.Expand(name);
        EXPECT_EQ(Map(Read, path.c_str()), "") << name;
        EXPECT_FALSE(LoadSave_BundleFileExists(path.c_str())) << name;
        EXPECT_EQ(LoadSave_ReadBundleFile(path.c_str(), nullptr), nullptr) << name;
    }
    EXPECT_EQ(Map(Read, "in.txt"), t.Path("game/in.txt"));
    uint8_t* block = LoadSave_ReadBundleFile("in.txt", nullptr);
    ASSERT_NE(block, nullptr);
    // Comparing as a C string relies on a zero byte after the contents. The caller owns the block
    // and frees it through MemoryManager.
    EXPECT_STREQ(reinterpret_cast<char*>(block), "the game's");
    MemoryManager::Free(block);
    // Chosen in an open dialog, or with the sandbox off, the link is the user's to follow.
    FileAllowList_Add(&g_FileReadAllowList, t.Path("game/secret.txt").c_str(), false);
    EXPECT_EQ(Map(Read, "secret.txt"), t.Path("game/secret.txt"));
    LoadSave_SetSandboxOff(true);
    EXPECT_EQ(Map(Read, "out/secret.txt"), t.Path("game/out/secret.txt"));
    LoadSave_SetSandboxOff(false);
}

// The game's name is data: whatever it holds, it names one folder inside the user's data folder.
TEST(LoadSaveMapping, TheGameNameIsOneFolderOfTheUserDataFolder)
{
    TempTree t;
    setenv("XDG_DATA_HOME", t.Path("xdg").c_str(), 1);
    const char* const keep = g_GameHeader.gameName;
    // Separators become underscores, so "../../etc" turns into the single component ".._.._etc".
    // The names "." and ".." contain no separator but would still lead elsewhere, so their dots
    // are replaced too.
    const std::pair<const char*, const char*> cases[] = {
        {"Map Creator Tool", "Map Creator Tool"}, {"..", "__"}, {".", "_"}, {"../../etc", ".._.._etc"}, {"a\\b", "a_b"}};
    for (const auto& [name, folder] : cases) {
        g_GameHeader.gameName = name;
        // Has to follow each change of the name, so that the prefix is worked out afresh.
        HostPaths_Reset();
        EXPECT_EQ(std::string(GetSavePrePend()), t.Path("xdg/") + folder + "/") << name;
    }
    g_GameHeader.gameName = "";
    HostPaths_Reset();
    EXPECT_STREQ(GetSavePrePend(), "");   // no name, no save area
    g_GameHeader.gameName = keep;
    HostPaths_Reset();
}

TEST(LoadSaveFiles, WholeFileRoundTripAndExistence)
{
    GameTree t;
    t.Write("game/bundled.txt", "from the bundle");
    t.Dir("game/Maps/Map2.sav");   // a directory by a file's name
    // Neither Maps nor Deep exists in the save area yet; the write creates them.
    ASSERT_TRUE(LoadSave_WriteSaveFile("Maps/Deep/Map1.sav", "abc", 3));
    EXPECT_EQ(TempTree::Read(t.Path("save/Maps/Deep/Map1.sav")), "abc");
    EXPECT_TRUE(LoadSave_SaveFileExists("Maps/Deep/Map1.sav"));
    EXPECT_FALSE(LoadSave_BundleFileExists("Maps/Deep/Map1.sav"));
    EXPECT_TRUE(LoadSave_BundleFileExists("bundled.txt"));
    EXPECT_FALSE(LoadSave_BundleFileExists("Maps/Map2.sav"));
    EXPECT_FALSE(LoadSave_BundleFileExists("Maps"));

    uint32_t size = 0;
    // Backslashes must find the file that was written with slashes.
    uint8_t* block = LoadSave_ReadSaveFile("Maps\\Deep\\Map1.sav", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "abc");
    MemoryManager::Free(block);
    block = LoadSave_ReadBundleFile("bundled.txt", nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(block), "from the bundle");
    MemoryManager::Free(block);
    EXPECT_EQ(LoadSave_ReadBundleFile("missing.txt", &size), nullptr);

    EXPECT_TRUE(LoadSave_DeleteSaveFile("Maps/Deep/Map1.sav"));
    EXPECT_FALSE(LoadSave_SaveFileExists("Maps/Deep/Map1.sav"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("Maps/Deep/Map1.sav"));
}

TEST(LoadSaveFiles, DirectoryTreesAreCreatedAndDeleted)
{
    TempTree t;
    EXPECT_TRUE(File_CreateDirectoryTree((t.Path("a/b/c") + "/").c_str()));
    EXPECT_TRUE(File_IsDirectory(t.Path("a/b/c").c_str()));
    // A folder that already exists counts as success.
    EXPECT_TRUE(File_CreateDirectoryTree("/"));
    EXPECT_FALSE(File_CreateDirectoryTree(""));
    EXPECT_FALSE(File_CreateDirectoryTree("relative/dir"));
    t.Write("a/file", "x");
    EXPECT_FALSE(File_CreateDirectoryTree(t.Path("a/file/sub").c_str()));

    t.Write("a/b/c/readonly.txt", "x");
    chmod(t.Path("a/b/c/readonly.txt").c_str(), 0444);
    // Set last, since a folder without write permission accepts no new files. For an ordinary user
    // it also blocks removing its entries, so the deletion has to restore the permission first.
    chmod(t.Path("a/b/c").c_str(), 0555);
    t.Dir("keep");
    t.Write("keep/precious", "x");
    ASSERT_EQ(symlink(t.Path("keep").c_str(), t.Path("a/b/link").c_str()), 0);
    EXPECT_TRUE(File_DeleteDirectoryTree(t.Path("a").c_str()));
    EXPECT_FALSE(TempTree::Exists(t.Path("a")));
    EXPECT_TRUE(TempTree::Exists(t.Path("keep/precious")));   // the link was not followed
    EXPECT_FALSE(File_DeleteDirectoryTree(nullptr));
}

TEST(LoadSaveFiles, TempDirectoryFromEnvironment)
{
    // Both are cleared so that only TMPDIR, and then the fallback, can decide the result.
    unsetenv("TMP");
    unsetenv("TEMP");
    setenv("TMPDIR", "/var/tmp/kk", 1);
    EXPECT_STREQ(File_InitTempDirectory(), "/var/tmp/kk");
    unsetenv("TMPDIR");
    EXPECT_STREQ(File_InitTempDirectory(), "/tmp");
    // This returns a copy that the caller must free, unlike the pointer from
    // File_InitTempDirectory, which is not freed here.
    char* copy = File_GetTempDirectory();
    EXPECT_STREQ(copy, "/tmp");
    MemoryManager::Free(copy);
}
