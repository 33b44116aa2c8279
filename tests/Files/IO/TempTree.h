// Test fixture helpers: a private temporary folder tree, removed at the end of the test.
#pragma once

#include "Files/IO/LoadSave.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct TempTree {
    std::string root;
    std::string oldCwd;

    TempTree()
    {
        char tmpl[] = "/tmp/kk_files_XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        root = made ? made : "/tmp";
        chmod(root.c_str(), 0755);
        char* cwd = getcwd(nullptr, 0);
        oldCwd = cwd;
        std::free(cwd);
    }
    ~TempTree()
    {
        if (chdir(oldCwd.c_str()) != 0) return;
        std::string cmd = "chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) return;
    }
    std::string Path(const std::string& rel) const { return root + "/" + rel; }
    void Dir(const std::string& rel) const
    {
        std::string cmd = "mkdir -p '" + Path(rel) + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void Write(const std::string& rel, const std::string& bytes) const
    {
        std::ofstream f(Path(rel), std::ios::binary);
        f << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // A game's tree: <root>/game the bundle, the current and the working directory, <root>/save
    // the save area.
    void EnterGameTree() const
    {
        Dir("game");
        Dir("save");
        ASSERT_EQ(chdir(Path("game").c_str()), 0);
        LoadSave_SetFolders(Path("game").c_str(), Path("save").c_str());
        LoadSave_SetWorkingDirectory((Path("game") + "/").c_str());
    }
};

// Runs a block with the effective user "nobody" when the test runs as root, so that permission
// bits bind; the real user stays root, which lets the block's end switch back.
struct AsUnprivileged {
    bool switched = false;
    AsUnprivileged()
    {
        if (geteuid() == 0) switched = seteuid(65534) == 0;
    }
    ~AsUnprivileged()
    {
        if (switched && seteuid(0) != 0) std::abort();
    }
};
