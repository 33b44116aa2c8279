// Extension packages and asset sprites of the builder's manifest, read back through the loader.
#include "Files/Extension/Extension_Class.h"
#include "Files/Extension/Extension_Main.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace datafile;

namespace {
// Goes through memcpy because a position in the byte vector need not suit a uint32_t. The value
// comes out in host byte order, and at + 4 must stay within the vector, as nothing checks it here.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// Walks from byte 8, past the container's own tag and length, and steps over each chunk by its 8
// header bytes plus its body. The result is the position of the body. 0 means the tag is absent,
// which no body can have since the first one starts at 16. length is written only on a hit.
size_t Chunk(const std::vector<uint8_t>& b, const char* tag, uint32_t* length)
{
    for (size_t at = 8; at + 8 <= b.size(); at += 8 + Word(b, at + 4))
        if (std::memcmp(&b[at], tag, 4) == 0) return *length = Word(b, at + 4), at + 8;
    return 0;
}
} // namespace

TEST(DatafileExtensions, PackagesFilesAndFunctionsLoadAsWritten)
{
    DataDesc desc;
    std::string error;
    // Package 0 is null, and "count" and "empty.so" give little more than a name, so the checks
    // below cover both written values and defaults.
    ASSERT_TRUE(DataDesc_ParseManifest(R"({"extensions": [null, {"name": "shell", "files": [
        {"file": "libshell.so", "init": "shell_init", "functions": [
          {"name": "open_raw", "id": 7, "symbol": "open_impl", "result": "string", "arguments": ["string", "real"]},
          {"name": "count", "id": 9}]},
        {"file": "empty.so"}]}]})", "", &desc, &error)) << error;
    const std::vector<uint8_t> bytes = DataFile_Build(desc);
    uint32_t length = 0;
    const size_t at = Chunk(bytes, "EXTN", &length);
    ASSERT_NE(at, 0u);
    ASSERT_TRUE(Extension_Load(DataBlock{bytes.data(), bytes.size()}, at, length));
    ASSERT_EQ(Extension_PackageCount(), 2);
    EXPECT_EQ(Extension_Package(0), nullptr) << "a null slot stays empty";
    const CExtensionPackage* p = Extension_Package(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "shell");
    EXPECT_EQ(p->folderName, "shell") << "the folder defaults to the name";
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_TRUE(p->options.empty());
    const CExtensionFile& f = *p->files[0];
    EXPECT_EQ(f.fileName, "libshell.so");
    EXPECT_EQ(f.initName, "shell_init");
    EXPECT_EQ(f.finalName, "");
    ASSERT_EQ(f.functions.size(), 2u);
    const CExtensionFunction& open = *f.functions[0];
    EXPECT_EQ(open.name, "open_raw");
    EXPECT_EQ(open.externalName, "open_impl");
    EXPECT_EQ(open.id, 7);
    EXPECT_EQ(open.returnType, 1);
    EXPECT_EQ(open.argCount, 2);
    EXPECT_EQ(open.ArgType(0), 1);
    EXPECT_EQ(open.ArgType(1), 2);
    const CExtensionFunction& count = *f.functions[1];
    EXPECT_EQ(count.externalName, "count") << "the symbol defaults to the name";
    // "count" gives no "result" and comes back as 2, the same number that "real" has among the
    // arguments of open_raw.
    EXPECT_EQ(count.returnType, 2);
    EXPECT_EQ(count.argCount, 0);
    EXPECT_TRUE(p->files[1]->functions.empty());
    // Comes last because p, f, open and count refer to what the loader holds.
    Extension_Free();
}

TEST(DatafileExtensions, ManifestErrorsSayWhatIsWrong)
{
    // Each error is a fragment of the expected message, so the words around it may change. The
    // long argument list goes past the limit of 16.
    const struct {
        const char* manifest;
        const char* error;
    } rows[] = {
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"id": 1}]}]}]})", "needs a \"name\""},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "result": "text"}]}]}]})", "\"result\" must be"},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "arguments": [1]}]}]}]})", "must be a string"},
        {R"({"extensions": [{"name": "x", "files": [{"functions": [{"name": "f", "arguments":
            ["real","real","real","real","real","real","real","real","real","real","real","real","real","real","real","real","real"]}]}]}]})",
         "at most 16"},
        {R"({"extensions": [{"name": "x", "library": "y"}]})", "unknown key \"library\""},
        {R"({"asset_sprites": "/nonexistent"})", "cannot read"},
    };
    for (const auto& r : rows) {
        // A fresh description and message for each row, so a text left by the row before cannot
        // satisfy the search.
        DataDesc desc;
        std::string error;
        EXPECT_FALSE(DataDesc_ParseManifest(r.manifest, "", &desc, &error)) << r.manifest;
        EXPECT_NE(error.find(r.error), std::string::npos) << r.manifest << " -> " << error;
    }
}
