// The PNG writer: what it writes decodes back through libpng and the runtime's reader, and a
// failed write leaves the file it would replace as it was.
#include "Files/Graphics/Graphics_PNGWriter.h"

#include "Files/IO/LoadSave.h"
#include "tests/Files/Image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using fixtures::Bytes;
using fixtures::Decode;
using fixtures::RGBA;

namespace {

std::filesystem::path TempDir(const char* name)
{
    auto dir = std::filesystem::temp_directory_path() / (std::string("kk_png_") + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    // Writes go to the save area: make the test's folder the save area.
    std::filesystem::create_directories(dir);
    LoadSave_SetFolders(dir.parent_path().c_str(), dir.c_str());
    return dir;
}

Bytes ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(WritePNG, RoundTripsThroughLibpng)
{
    auto dir = TempDir("roundtrip");
    const int w = 37, h = 23;   // odd sizes: no accidental row alignment
    Bytes pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 13);
    // A folder chain that does not exist yet is created.
    std::string path = (dir / "Exported Maps" / "deep" / "map.png").string();
    ASSERT_EQ(write_png_file(path.c_str(), pixels.data(), w, h), 1);
    Bytes file = ReadFile(path);
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

    // Decode with libpng directly: 8-bit RGBA, bytes in the order given.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    EXPECT_EQ(image.width, unsigned(w));
    EXPECT_EQ(image.height, unsigned(h));
    EXPECT_EQ(image.format, unsigned(PNG_FORMAT_RGBA));
    image.format = PNG_FORMAT_RGBA;
    Bytes back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, pixels);
    EXPECT_EQ(file[24], 8);   // IHDR bit depth
    EXPECT_EQ(file[25], 6);   // IHDR colour type RGBA

    int rw = 0, rh = 0;
    Bytes ours = Decode(file, rw, rh);
    EXPECT_EQ(ours, pixels);
    std::filesystem::remove_all(dir);
}

TEST(WritePNG, OneByOneImage)
{
    auto dir = TempDir("one");
    std::filesystem::create_directories(dir);
    Bytes pixel = RGBA({0x11223344});
    std::string path = (dir / "p.png").string();
    ASSERT_EQ(write_png_file(path.c_str(), pixel.data(), 1, 1), 1);
    int w = 0, h = 0;
    EXPECT_EQ(Decode(ReadFile(path), w, h), pixel);
    std::filesystem::remove_all(dir);
}

TEST(WritePNG, FailureLeavesTheOldFileInPlace)
{
    auto dir = TempDir("fail");
    std::filesystem::create_directories(dir);
    std::string path = (dir / "map.png").string();
    Bytes pixels = RGBA({0x01020304, 0x05060708});
    ASSERT_EQ(write_png_file(path.c_str(), pixels.data(), 2, 1), 1);
    Bytes saved = ReadFile(path);

    struct Case { const char* name; const void* pixels; int w, h; const char* message; } cases[] = {
        {"zero width", pixels.data(), 0, 1, "[write_png_file] Error during writing header\n"},
        {"negative height", pixels.data(), 2, -1, "[write_png_file] Error during writing header\n"},
        {"no pixels", nullptr, 2, 1, "[write_png_file] Error during writing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(write_png_file(path.c_str(), c.pixels, c.w, c.h), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(ReadFile(path), saved);
        EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    }
    // A file that cannot be opened: 0 with no message.
    testing::internal::CaptureStdout();
    std::string blocked = (dir / "map.png" / "inside.png").string();
    EXPECT_EQ(write_png_file(blocked.c_str(), pixels.data(), 2, 1), 0);
    EXPECT_EQ(write_png_file(nullptr, pixels.data(), 2, 1), 0);
    EXPECT_EQ(write_png_file("", pixels.data(), 2, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::filesystem::remove_all(dir);
}
