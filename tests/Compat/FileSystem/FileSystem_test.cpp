#include "Compat/FileSystem/FileSystem.h"

#include "Platform/MemoryManager.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
    EXPECT_EQ(TempTree::Read(t.Path("a.txt")), "new");
    EXPECT_EQ(CountEntries(t.root), 1);
    ASSERT_TRUE(FS_WriteFileAtomic(t.Path("b.txt").c_str(), "", 0, nullptr));
    EXPECT_EQ(TempTree::Read(t.Path("b.txt")), "");
}

TEST(FileSystem, FailedAtomicWriteKeepsTheOldFile)
{
    TempTree t;
    t.Dir("ro");
    t.Write("ro/map.sav", "saved map");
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
    EXPECT_FALSE(FS_WriteFileAtomic(t.Path("missing/x").c_str(), "x", 1, &error));
}

TEST(FileSystem, WholeFileReadsOnlyRegularFiles)
{
    TempTree t;
    t.Write("f.bin", std::string("a\0b", 3));
    t.Dir("dir");
    uint32_t size = 99;
    uint8_t* block = FS_ReadWholeFile(t.Path("f.bin").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 'b');
    EXPECT_EQ(block[3], 0);   // terminator after the data
    MemoryManager::Free(block);
    EXPECT_EQ(FS_ReadWholeFile(t.Path("dir").c_str(), &size), nullptr);
    EXPECT_EQ(FS_ReadWholeFile(t.Path("none").c_str(), &size), nullptr);
    EXPECT_EQ(FS_Open(t.Path("dir").c_str(), "rb"), nullptr);
}

TEST(FileSystem, UserDataDirectoryFollowsXdgRule)
{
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
        const FS_Kind expected = name == "sub" ? FS_Kind::Directory
                                 : name == "file" ? FS_Kind::Regular : FS_Kind::Symlink;
        EXPECT_EQ(kind, expected) << name;
    }
    FS_CloseDirectory(it);
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(FS_MakeDirectory(t.Path("d/sub").c_str()));   // already there
    EXPECT_FALSE(FS_MakeDirectory(t.Path("d/file").c_str()));  // a file is in the way
}
