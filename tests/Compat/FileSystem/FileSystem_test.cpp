/*
 * Checks the file layer against a real file system: atomic whole-file writes, the clean-up of
 * their temporaries, path components, reading, and directory walks. Most tests build a small tree
 * in a TempTree, call the layer, then look at what is left on disk. Contents show whether the old
 * or the new file won, and the number of entries shows whether a temporary was left behind. Two
 * tests fork a child, one to confine a process-wide limit and one to meet a lock held elsewhere,
 * and take the result from its exit status.
 */
#include "Compat/FileSystem/FileSystem.h"

#include "Platform/MemoryManager.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Returns -1 when the folder cannot be opened, so a failure is not mistaken for an empty folder.
// The counts expected below rely on the walk leaving out "." and "..".
int CountEntries(const std::string& dir)
{
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, dir.c_str())) return -1;
    std::string name;
    FS_Kind kind;
    int n = 0;
    while (FS_NextEntry(it, name, kind)) ++n;
    FS_CloseDirectory(it);
    return n;
}

} // namespace

TEST(FileSystem, AtomicWriteReplacesWholeFileAndLeavesNoTemporary)
{
    TempTree t;
    t.Write("a.txt", "old contents that are longer");
    ASSERT_TRUE(FS_WriteFileAtomic(t.Path("a.txt").c_str(), "new", 3, nullptr));
    // The old text is longer than the new one, so a write over it in place without truncation
    // would leave its tail behind.
    EXPECT_EQ(TempTree::Read(t.Path("a.txt")), "new");
    EXPECT_EQ(CountEntries(t.root), 1);
    // No bytes is a valid write and makes an empty file. The null last argument means no error
    // text is wanted.
    ASSERT_TRUE(FS_WriteFileAtomic(t.Path("b.txt").c_str(), "", 0, nullptr));
    EXPECT_EQ(TempTree::Read(t.Path("b.txt")), "");
}

TEST(FileSystem, FailedAtomicWriteKeepsTheOldFile)
{
    TempTree t;
    t.Dir("ro");
    t.Write("ro/map.sav", "saved map");
    // Without write permission on the folder no temporary can be made in it, whatever the mode of
    // the file itself. Root is not bound by mode bits, hence the guard around the write.
    chmod(t.Path("ro").c_str(), 0555);
    std::string error;
    {
        AsUnprivileged nobody;
        EXPECT_FALSE(FS_WriteFileAtomic(t.Path("ro/map.sav").c_str(), "half", 4, &error));
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempTree::Read(t.Path("ro/map.sav")), "saved map");
    EXPECT_EQ(CountEntries(t.Path("ro")), 1);

    // A directory in the target's place is never replaced, whoever runs the test.
    t.Dir("d/inner");
    EXPECT_FALSE(FS_WriteFileAtomic(t.Path("d").c_str(), "x", 1, &error));
    EXPECT_EQ(FS_GetKind(t.Path("d/inner").c_str()), FS_Kind::Directory);
    // The parent folder does not exist, and the write fails rather than making it.
    EXPECT_FALSE(FS_WriteFileAtomic(t.Path("missing/x").c_str(), "x", 1, &error));
}

// Under a file-size limit a write fails as on a full disk: the process lives on, reports the
// reason, keeps the old file and removes its temporary.
TEST(FileSystem, AWritePastTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    TempTree t;
    t.Write("map.sav", "saved map");
    // The limit goes into a child because it holds for a whole process, and an unprivileged
    // process cannot raise a lowered hard limit again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write past the limit raises SIGXFSZ, whose default action ends the process. The
        // parent's WIFSIGNALED check would show that.
        FS_InitProcess();
        const struct rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        // 64 KiB against a limit of 4 KiB, so the write cannot complete.
        const std::string big(64 * 1024, 'x');
        std::string error;
        // Exit codes tell the parent what happened: 3 the limit could not be set, 4 the write
        // succeeded, 5 it failed for another reason, 0 it failed as expected. _exit skips the
        // destructors and the test framework's own ending in the child's copy of the process.
        if (FS_WriteFileAtomic(t.Path("map.sav").c_str(), big.data(), big.size(), &error)) _exit(4);
        _exit(error.find("File too large") == std::string::npos ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TempTree::Read(t.Path("map.sav")), "saved map");
    EXPECT_EQ(CountEntries(t.root), 1);
}

// Only the layer's own temporaries go at start, and only those no writer holds: files of a
// similar name, links and what lies behind them stay.
TEST(FileSystem, StaleTemporariesOfTheLayerAreRemoved)
{
    TempTree t;
    t.Dir("save/Maps");
    t.Dir("outside");
    // The form is a dot, the target's name, ".kktmp." and six letters or digits. The name may be
    // empty, as in the last one, where both dots are still there.
    const char* stale[] = {"save/.Map1.sav.kktmp.Ab12Cd", "save/Maps/.Map1.sav.tmp.kktmp.zzzzz9", "save/Maps/..kktmp.000000"};
    // The near misses each break one part of the form: five or seven characters at the end, no
    // leading dot, a hyphen among the six, or no marker. The held one and the one outside have the
    // right form and stay for other reasons.
    const char* kept[] = {"save/Maps/Map1.sav",          "save/Maps/Map1.sav.tmp",      "save/.notes.kktmp.abcde",
                          "save/notes.kktmp.abcdef",     "save/.notes.kktmp.abc-ef",    "save/.notes.txt.Ab12Cd",
                          "save/.notes.kktmp.abcdefg",   "save/.held.kktmp.Held00",     "outside/.x.kktmp.Ab12Cd"};
    for (const char* f : stale) t.Write(f, "x");
    for (const char* f : kept) t.Write(f, "x");
    // A folder with a temporary's name is not a temporary, and neither is the symbolic link made
    // below.
    t.Dir("save/.dir.kktmp.Ab12Cd");
    ASSERT_EQ(symlink(t.Path("outside").c_str(), t.Path("save/link").c_str()), 0);
    ASSERT_EQ(symlink(t.Path("outside/.x.kktmp.Ab12Cd").c_str(), t.Path("save/.y.kktmp.Ab12Cd").c_str()), 0);
    // A write in progress in another process holds its temporary.
    const int held = open(t.Path("save/.held.kktmp.Held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The lock belongs to this open file description, so a fresh open of the file in the child
    // would conflict with it. It is held until the child has ended.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The number of files removed travels as the exit status, which has room for 0 to 255; the
    // three stale names make it 3.
    if (child == 0) _exit(FS_RemoveStaleTemporaries(t.Path("save").c_str()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(held);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    for (const char* f : stale) EXPECT_FALSE(TempTree::Exists(t.Path(f))) << f;
    for (const char* f : kept) EXPECT_TRUE(TempTree::Exists(t.Path(f))) << f;
    EXPECT_EQ(FS_GetKind(t.Path("save/.dir.kktmp.Ab12Cd").c_str()), FS_Kind::Directory);
    EXPECT_EQ(FS_GetKindNoFollow(t.Path("save/.y.kktmp.Ab12Cd").c_str()), FS_Kind::Symlink);
    EXPECT_EQ(FS_RemoveStaleTemporaries(t.Path("none").c_str()), 0);
}

// The temporary of the longest name still fits one path component, and has the layer's form.
TEST(FileSystem, TemporariesOfLongNamesFitAndAreKnown)
{
    TempTree t;
    // 255 bytes is the longest file name on common Linux file systems. The temporary's form adds
    // 14 characters (1 + 7 + 6), 269 in all, so the name inside it has to be cut.
    const std::string name(255, 'n');
    EXPECT_TRUE(FS_WriteFileAtomic(t.Path(name).c_str(), "x", 1, nullptr));
    EXPECT_EQ(TempTree::Read(t.Path(name)), "x");
    EXPECT_EQ(CountEntries(t.root), 1);
    EXPECT_TRUE(FS_IsAtomicTemporary(".a.kktmp.XyZ019"));
    EXPECT_FALSE(FS_IsAtomicTemporary(nullptr));
    // The leading dot comes on top of the one that opens ".kktmp.", so a single dot is not enough.
    EXPECT_FALSE(FS_IsAtomicTemporary(".kktmp.XyZ019"));
}

TEST(FileSystem, SafeComponentStaysInItsFolder)
{
    // Both kinds of slash become underscores, and so do the dots of a name that is just "." or
    // "..". Dots inside a longer name can stay: once its slashes are gone, "a_.._b" is a single
    // component. An empty or null name gives an empty string, which callers must expect.
    const std::pair<const char*, const char*> cases[] = {
        {"Map Creator Tool", "Map Creator Tool"}, {"..", "__"}, {".", "_"}, {"", ""}, {"a/../b", "a_.._b"},
        {"/", "_"}, {"..\\x", ".._x"}, {"...", "..."}, {".hidden", ".hidden"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(FS_SafeComponent(in), out) << in;
    EXPECT_EQ(FS_SafeComponent(nullptr), "");
}

TEST(FileSystem, WholeFileReadsOnlyRegularFiles)
{
    TempTree t;
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    t.Write("f.bin", std::string("a\0b", 3));
    t.Dir("dir");
    uint32_t size = 99;
    uint8_t* block = FS_ReadWholeFile(t.Path("f.bin").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 'b');
    EXPECT_EQ(block[3], 0);   // terminator after the data
    // The caller owns the block and returns it to the memory manager, not to free or delete.
    MemoryManager::Free(block);
    EXPECT_EQ(FS_ReadWholeFile(t.Path("dir").c_str(), &size), nullptr);
    EXPECT_EQ(FS_ReadWholeFile(t.Path("none").c_str(), &size), nullptr);
    // On Linux the C library's fopen opens a folder for reading and fails at the first read, so
    // the refusal has to come from the layer.
    EXPECT_EQ(FS_Open(t.Path("dir").c_str(), "rb"), nullptr);
}

// Only a regular file opens for reading, and nothing waits: a pipe with no writer, a device and a
// folder are refused, each reported as what it is.
TEST(FileSystem, ReadingOpensOnlyRegularFilesWithoutWaiting)
{
    TempTree t;
    t.Write("f.txt", "text");
    t.Dir("dir");
    // A plain blocking open of a pipe for reading waits for a writer, so a mistake here would show
    // as a hang and not as a failed check.
    ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0600), 0);
    const struct { std::string path; bool opens; FS_Kind kind; } cases[] = {
        {t.Path("f.txt"), true, FS_Kind::Regular},  {t.Path("fifo"), false, FS_Kind::Other},
        {"/dev/zero", false, FS_Kind::Other},       {t.Path("dir"), false, FS_Kind::Directory},
        {t.Path("none"), false, FS_Kind::None},
    };
    for (const auto& c : cases) {
        // Starts as a kind no row expects, so a call that leaves it unset fails the check.
        FS_Kind kind = FS_Kind::Symlink;
        FILE* f = FS_OpenRegularForReading(c.path.c_str(), &kind);
        EXPECT_EQ(f != nullptr, c.opens) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
        if (!f) continue;
        char text[8] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);   // once open, a plain blocking stream
        EXPECT_STREQ(text, "text");
        std::fclose(f);
    }
}

TEST(FileSystem, UserDataDirectoryFollowsXdgRule)
{
    // The trailing slash must not end up doubled in the result. A relative XDG_DATA_HOME counts as
    // unset.
    setenv("HOME", "/home/someone/", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FS_UserDataDirectory(), "/home/someone/.local/share");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(FS_UserDataDirectory(), "/home/someone/.local/share");
    setenv("XDG_DATA_HOME", "/data/xdg/", 1);
    EXPECT_EQ(FS_UserDataDirectory(), "/data/xdg");
}

TEST(FileSystem, KindsAndDirectoryWalk)
{
    TempTree t;
    t.Dir("d/sub");
    t.Write("d/file", "x");
    ASSERT_EQ(symlink(t.Path("d/sub").c_str(), t.Path("d/link").c_str()), 0);
    EXPECT_EQ(FS_GetKind(t.Path("d/link").c_str()), FS_Kind::Directory);
    EXPECT_EQ(FS_GetKindNoFollow(t.Path("d/link").c_str()), FS_Kind::Symlink);
    EXPECT_EQ(FS_GetKind("/dev/null"), FS_Kind::Other);
    FS_DirIterator it;
    ASSERT_TRUE(FS_OpenDirectory(it, t.Path("d").c_str()));
    std::string name;
    FS_Kind kind;
    int seen = 0;
    while (FS_NextEntry(it, name, kind)) {
        ++seen;
        // The walk reports a link as a link, as FS_GetKindNoFollow does, though FS_GetKind sees
        // the folder behind it.
        const FS_Kind expected = name == "sub" ? FS_Kind::Directory
                                 : name == "file" ? FS_Kind::Regular : FS_Kind::Symlink;
        EXPECT_EQ(kind, expected) << name;
    }
    FS_CloseDirectory(it);
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(FS_MakeDirectory(t.Path("d/sub").c_str()));   // already there
    EXPECT_FALSE(FS_MakeDirectory(t.Path("d/file").c_str()));  // a file is in the way
}
