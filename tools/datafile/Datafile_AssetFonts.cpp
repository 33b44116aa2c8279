// The fonts of an assets folder: manifest/fonts.txt (blocks "font <number> <name>" ... "end", words
// split as a shell splits them, '#' comments outside double quotes) with each font's glyph table
// and glyph image. The image becomes a texture page of its own with one entry covering it.
#include "Files/Image/Image_PNG.h"
#include "tools/datafile/Datafile_Builder.h"

#include <fstream>
#include <map>

namespace datafile {
namespace {

// The words of a manifest line; false for an unterminated quote.
bool Words(const std::string& line, std::vector<std::string>* out)
{
    // Two flags drive the split: quoted is true between double quotes, and inWord says a word has
    // begun even if it has no characters yet.
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') quoted = false;
            else word += c;
        } else if (c == '"') {
            // An opening quote begins a word by itself, so "" yields an empty word. Quotes inside
            // a word only join text: a"b c"d comes out as the single word ab cd.
            quoted = inWord = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // The inWord test makes a run of blanks count as one separator. The carriage return is
            // treated as a blank so that a CRLF manifest leaves none on the last word.
            if (inWord) out->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out->push_back(word);
    return !quoted;
}

// Leaves *out untouched when the word is neither yes nor no.
bool YesNo(const std::string& v, bool* out)
{
    if (v != "yes" && v != "no") return false;
    *out = v == "yes";
    return true;
}

// Everything that can fail comes before the first change to desc, so a font that is refused leaves
// no stray page or texture entry behind.
bool AddFont(const std::string& root, FontDesc font, const std::string& table, DataDesc* desc, int32_t number, std::string* error)
{
    std::string image;
    if (!DataDesc_ReadGlyphTable(root + table, &font.glyphs, &image, error)) return false;
    if (image.empty()) return *error = table + " names no image", false;
    TexturePageDesc page;
    if (!DataFile_ReadBytes(root + image, &page.image)) return *error = "cannot read the image " + root + image, false;
    int w, h;
    if (!ReadPNG_GetSize(page.image.data(), page.image.size(), &w, &h)) return *error = root + image + " is not a PNG image", false;
    page.width = uint32_t(w);
    page.height = uint32_t(h);
    TextureEntryDesc entry;
    // The index is taken before the push below, so it is the one the new page gets: with three
    // pages present the entry refers to page 3. The texture entry's index is found the same way.
    entry.page = int16_t(desc->pages.size());
    entry.width = entry.targetWidth = entry.originalWidth = uint16_t(w);
    entry.height = entry.targetHeight = entry.originalHeight = uint16_t(h);
    desc->pages.push_back(std::move(page));
    font.textureEntry = int32_t(desc->textureEntries.size());
    desc->textureEntries.push_back(entry);
    FontDesc empty;
    empty.present = false;
    // Fonts are stored by number, so gaps are filled with entries marked not present: number 5
    // with two fonts present grows the list to six and leaves 2 to 4 empty. A number used before
    // is overwritten.
    if (desc->fonts.size() <= size_t(number)) desc->fonts.resize(size_t(number) + 1, empty);
    desc->fonts[size_t(number)] = std::move(font);
    return true;
}

} // namespace

bool DataDesc_AddAssetFonts(const std::string& assetsFolder, DataDesc* desc, std::string* error)
{
    // An empty folder stays empty, which keeps the paths relative to the current directory instead
    // of starting them at "/".
    const std::string root = assetsFolder.empty() || assetsFolder.back() == '/' ? assetsFolder : assetsFolder + "/";
    const std::string path = root + "manifest/fonts.txt";
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    std::string line, table;
    FontDesc font;
    // Doubles as the parser's state: negative means between blocks, otherwise it is the number of
    // the open font. A negative number in the manifest is refused for that reason too.
    int32_t number = -1;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string at = path + ":" + std::to_string(n) + ": ";
        std::vector<std::string> w;
        if (!Words(line, &w)) return *error = at + "unterminated quote", false;
        if (w.empty()) continue;
        if (number < 0) {
            if (w[0] != "font" || w.size() != 3) return *error = at + "expected \"font <number> <name>\"", false;
            number = std::stoi(w[1]);
            if (number < 0) return *error = at + "a font number must not be negative", false;
            // Starting from a fresh FontDesc and an empty table keeps values of the previous block
            // from leaking into this one.
            font = FontDesc{};
            font.name = w[2];
            table.clear();
            continue;
        }
        const std::string& key = w[0];
        // A known key with the wrong number of values matches no branch and ends in the
        // "unexpected" error below.
        const auto count = [&](size_t k) { return w.size() == k + 1; };
        bool ok = true;
        if (key == "end" && count(0)) {
            if (table.empty()) return *error = at + "font " + font.name + " has no glyph table", false;
            if (!AddFont(root, font, table, desc, number, error)) return false;
            number = -1;
        } else if (key == "face" && count(1)) {
            font.face = w[1];
        } else if (key == "size" && count(1)) {
            font.size = std::stof(w[1]);
        } else if (key == "bold" && count(1)) {
            ok = YesNo(w[1], &font.bold);
        } else if (key == "italic" && count(1)) {
            ok = YesNo(w[1], &font.italic);
        } else if (key == "range" && count(2)) {
            font.first = uint16_t(std::stoi(w[1]));
            font.last = uint32_t(std::stoi(w[2]));
        } else if (key == "scale" && count(2)) {
            font.scaleX = std::stof(w[1]);
            font.scaleY = std::stof(w[2]);
        } else if (key == "ascender_offset" && count(1)) {
            font.ascenderOffset = std::stoi(w[1]);
        } else if (key == "ascender" && count(1)) {
            font.ascender = std::stoi(w[1]);
        } else if (key == "glyphs" && count(1)) {
            // Only remembered here and read at "end", so the line may stand anywhere in the block.
            table = w[1];
        } else {
            ok = false;
        }
        if (!ok) return *error = at + "unexpected \"" + line + "\"", false;
    }
    if (number >= 0) return *error = path + ": font " + font.name + " has no \"end\"", false;
    return true;
}

} // namespace datafile
