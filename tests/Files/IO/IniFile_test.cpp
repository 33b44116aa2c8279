/*
 * Tests INI parsing, lookup, editing and writing at two levels: the IniFile object on its own, and
 * the Ini_ functions that work on one currently open file. Parser results are checked against
 * fixed tables and against a small second parser, ModelParse, whose output ModelSerialise and
 * ModelFind turn into the expected text and lookups. The file tests build a SaveTree first, which
 * points loading and saving at temporary folders. Because the open file is shared state, those
 * tests close what they open before they end.
 */
#include "Files/IO/IniFile.h"

#include "Files/Code/Code_Error.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/IO/TempTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the string from the returned length, so zero bytes inside names would survive, and checks
// that a terminator follows the text as well. The caller owns the buffer and frees it through
// MemoryManager.
std::string Serialised(IniFile& ini)
{
    uint32_t length = 0;
    char* text = ini.Serialise(&length);
    std::string s(text, length);
    EXPECT_EQ(text[length], 0);
    MemoryManager::Free(text);
    return s;
}

std::string ParseAndSerialise(const std::string& text)
{
    IniFile ini;
    ini.ParseBytes(text.data(), text.size());
    return Serialised(ini);
}

// Closes the current file and returns its text. Ini_Close hands over a buffer to be freed, and
// with nothing open the result is empty text.
std::string CloseText()
{
    char* text = Ini_Close();
    std::string s(text);
    MemoryManager::Free(text);
    return s;
}

// Makes a bundle folder "game" and a save folder "save" and moves the process into "game".
// Construct it before any Ini_Open in a test, so that reads and writes go to these folders.
struct SaveTree : TempTree {
    SaveTree()
    {
        Dir("game");
        Dir("save");
        EXPECT_EQ(chdir(Path("game").c_str()), 0);
        LoadSave_SetFolders(Path("game").c_str(), Path("save").c_str());
    }
};

// A plain reading of the parsing rules, kept apart from the parser: sections and keys in file
// order. Serialising walks both backwards, the newest first.
struct ModelKey {
    std::string name, value;
};
struct ModelSection {
    std::string name;
    std::vector<ModelKey> keys;
};

// Returns what was read up to the first point where no complete header or no '=' can be found; the
// rest of the text is then ignored without an error.
std::vector<ModelSection> ModelParse(const std::string& t)
{
    std::vector<ModelSection> out;
    const size_t n = t.size();
    // A byte order mark counts only at the very start of the text; anywhere else its bytes are
    // ordinary characters.
    size_t pos = (n >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
    // Counts the newlines that skip() passes, so the value step can tell whether it has left the
    // key's line.
    int lines = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto comment = [](char c) { return c == '#' || c == ';'; };
    // Passes blanks and comments. A comment stops at its newline, which the second step then
    // consumes and counts; the bounds check there covers a comment that ends with the text.
    auto skip = [&] {
        while (pos < n && (blank(t[pos]) || comment(t[pos]))) {
            if (comment(t[pos])) {
                while (pos < n && t[pos] != '\n') ++pos;
            }
            if (pos < n) {
                if (t[pos] == '\n') ++lines;
                ++pos;
            }
        }
    };
    // Takes the next '[' from pos onward, however far away, and the first ']' after it, so a
    // section name may span lines. On failure pos and the sections stay as they were.
    auto header = [&]() -> bool {
        const size_t open = t.find('[', pos);
        const size_t close = open == std::string::npos ? open : t.find(']', open + 1);
        if (close == std::string::npos) return false;
        out.push_back({t.substr(open + 1, close - open - 1), {}});
        pos = close + 1;
        return true;
    };
    skip();
    // Stray text before the first section is jumped over by the header search. Only comments ahead
    // of that text are skipped as comments; a '[' in a later one would start a header.
    if (pos >= n || !header()) return out;
    while (pos < n) {
        skip();
        if (pos >= n) break;
        if (t[pos] == '[') {
            if (!header()) break;
            continue;
        }
        // The search for '=' does not stop at the line end. A line without one joins the lines
        // below it, headers included, into a single key name.
        const size_t eq = t.find('=', pos);
        if (eq == std::string::npos) break;
        // Trims blanks and comment characters off the end of the name only: "k;" becomes "k",
        // while "inner key name" keeps its spaces.
        size_t nameEnd = eq;
        while (nameEnd > pos && (blank(t[nameEnd - 1]) || comment(t[nameEnd - 1]))) --nameEnd;
        const std::string name = t.substr(pos, nameEnd - pos);
        pos = eq + 1;
        const int before = lines;
        skip();
        // The value must start on the key's own line. For "dropped=\nafter=1" the newline raises
        // the count, the key is discarded and reading resumes at "after". A key whose '=' ends the
        // text passes no newline and gets an empty value.
        if (lines != before) continue;
        std::string value;
        if (pos < n && (t[pos] == '"' || t[pos] == '\'')) {
            // A quoted value ends at the same quote character or at the line end, so the other
            // quote and ';' are plain text inside it. After a closing quote the rest of the line
            // is dropped: 'it''s' gives "it".
            const char quote = t[pos++];
            const size_t start = pos;
            while (pos < n && t[pos] != quote && t[pos] != '\r' && t[pos] != '\n') ++pos;
            value = t.substr(start, pos - start);
            if (pos < n && t[pos] == quote)
                while (pos < n && t[pos] != '\n') ++pos;
        } else {
            // An unquoted value ends at the line end or at a comment character, even without a
            // blank before it: "abc#def" gives "abc".
            const size_t start = pos;
            while (pos < n && t[pos] != '\r' && t[pos] != '\n' && t[pos] != ';' && t[pos] != '#') ++pos;
            size_t end = pos;
            while (end > start && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
            value = t.substr(start, end - start);
        }
        out.back().keys.push_back({name, value});
    }
    return out;
}

std::string ModelSerialise(const std::vector<ModelSection>& sections)
{
    std::string s;
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an empty
    // list is not entered at all.
    for (size_t i = sections.size(); i-- > 0;) {
        s += "[" + sections[i].name + "]\r\n";
        for (size_t j = sections[i].keys.size(); j-- > 0;)
            s += sections[i].keys[j].name + "=\"" + sections[i].keys[j].value + "\"\r\n";
    }
    return s;
}

// The value a lookup must find: the last section of the name in the file, its last key of the name.
const ModelKey* ModelFind(const std::vector<ModelSection>& sections, const std::string& section, const std::string& key)
{
    for (size_t i = sections.size(); i-- > 0;) {
        if (sections[i].name != section) continue;
        for (size_t j = sections[i].keys.size(); j-- > 0;)
            if (sections[i].keys[j].name == key) return &sections[i].keys[j];
        // Stops at the newest section of the name even when it lacks the key; older sections of
        // that name stay hidden.
        return nullptr;
    }
    return nullptr;
}

} // namespace

TEST(IniParse, LoadAndSaveReversesOrderWithCrLf)
{
    EXPECT_EQ(ParseAndSerialise("[a]\nk1=1\nk2=2\n[b]\nk3=3\n"),
              "[b]\r\n"
              "k3=\"3\"\r\n"
              "[a]\r\n"
              "k2=\"2\"\r\n"
              "k1=\"1\"\r\n");
    // Twice reversed is the original order again.
    EXPECT_EQ(ParseAndSerialise(ParseAndSerialise("[m]\r\nx=\"1\"\r\ny=\"\"\r\n")), "[m]\r\nx=\"1\"\r\ny=\"\"\r\n");
    EXPECT_EQ(ParseAndSerialise(""), "");
    // Without any '[' there is no section to hold the key, so nothing is kept.
    EXPECT_EQ(ParseAndSerialise("no sections = here\n"), "");
}

TEST(IniParse, TableOfLines)
{
    // A BOM, both comment starts, both quotes, duplicates, LF-only lines and no final newline.
    const std::string text =
        "\xEF\xBB\xBF"
        "; a comment line\n"
        "# another [not a section]\n"
        "stray=before any section\n"
        "[Map]\n"
        "Name = \"Kingdom of ;semi\" trailing junk\n"
        "Single='it''s'\n"
        "plain = value with spaces   ; comment\n"
        "hash=abc#def\n"
        "empty=\"\"\n"
        "dropped=\n"
        "after=1\n"
        "inner key name = 5\t\t\n"
        "dup=first\n"
        "dup=second\n"
        "unclosed=\"runs to the line end\n"
        "k;=semi\n"
        "noeq\n"
        "[Other]\n"
        "joined=x\n"
        "last=\"no newline\"";
    IniFile ini;
    ini.ParseBytes(text.data(), text.size());
    struct Row {
        const char* section;
        const char* key;
        const char* value;   // null = absent
    } rows[] = {
        {"Map", "stray", nullptr},
        {"Map", "Name", "Kingdom of ;semi"},
        {"Map", "Single", "it"},
        {"Map", "plain", "value with spaces"},
        {"Map", "hash", "abc"},
        {"Map", "empty", ""},
        {"Map", "dropped", nullptr},
        {"Map", "after", "1"},
        {"Map", "inner key name", "5"},
        {"Map", "dup", "second"},
        {"Map", "unclosed", "runs to the line end"},
        {"Map", "k", "semi"},
        {"Map", "noeq\n[Other]\njoined", "x"},
        {"Other", "joined", nullptr},
        {"Map", "last", "no newline"},
        {"map", "Name", nullptr},
        {"Map", "name", nullptr},
    };
    // A null value expects no key at all, whereas an empty string expects a key that exists with
    // empty text. The last two rows show that section and key names are case sensitive.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key);
        IniKey* k = ini.FindKey(r.section, r.key);
        if (!r.value) {
            EXPECT_EQ(k, nullptr);
        } else {
            ASSERT_NE(k, nullptr);
            EXPECT_STREQ(k->m_pValue, r.value);
        }
    }
    // The "noeq" line swallowed this header into a key name, so the key "last" ended up in "Map".
    EXPECT_EQ(ini.FindSection("Other"), nullptr);
    // The comment line with a '[' before the header does not hide the real header.
    ASSERT_NE(ini.GetSections(), nullptr);
    EXPECT_STREQ(ini.GetSections()->m_pName, "Map");
    EXPECT_EQ(ini.GetSections()->m_pNext, nullptr);
}

TEST(IniParse, DuplicateSectionsAndDeletes)
{
    // Within a section the last duplicate key wins, and among sections the last one of a name: the
    // first lookup passes over "new" and "old" to find "newer".
    const std::string text = "[s]\nk=old\n[t]\na=1\n[s]\nk=new\nk=newer\n";
    IniFile ini;
    ini.ParseBytes(text.data(), text.size());
    EXPECT_STREQ(ini.FindKey("s", "k")->m_pValue, "newer");
    EXPECT_TRUE(ini.DeleteKey("s", "k"));
    EXPECT_STREQ(ini.FindKey("s", "k")->m_pValue, "new");   // the older duplicate shows again
    EXPECT_TRUE(ini.DeleteKey("s", "k"));
    EXPECT_EQ(ini.FindKey("s", "k"), nullptr);              // the other section "s" is not searched
    EXPECT_FALSE(ini.DeleteKey("s", "k"));
    // The newer "s" has no keys left but still hides the older one until the section itself is
    // deleted.
    EXPECT_TRUE(ini.DeleteSection("s"));
    EXPECT_STREQ(ini.FindKey("s", "k")->m_pValue, "old");
    // Overwrites the value of the existing key, so no second "k" appears in the text below.
    EXPECT_TRUE(ini.WriteValue("s", "k", "changed"));
    EXPECT_EQ(Serialised(ini), "[t]\r\na=\"1\"\r\n[s]\r\nk=\"changed\"\r\n");
    EXPECT_TRUE(ini.DeleteSection("s"));
    EXPECT_FALSE(ini.DeleteSection("s"));
    EXPECT_TRUE(ini.IsDirty());
}

TEST(IniParse, WritesGoFirstAndManyKeysStayFindable)
{
    IniFile ini;
    ini.OpenFromString("[Map]\nold=1\n");
    // Loading from a string does not count as a change; only later edits make the object dirty.
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_TRUE(ini.WriteValue("Map", "new", "2"));
    // A null value is stored as empty text, while a null section name, tried next, is refused.
    EXPECT_TRUE(ini.WriteValue("Extra", "e", nullptr));
    EXPECT_FALSE(ini.WriteValue(nullptr, "x", "1"));
    // Keys and sections added later come out first, in the same newest-first order as parsed ones.
    EXPECT_EQ(Serialised(ini), "[Extra]\r\ne=\"\"\r\n[Map]\r\nnew=\"2\"\r\nold=\"1\"\r\n");

    // Enough keys to grow the index many times; delete every other one and look them all up.
    for (int i = 0; i < 5000; ++i) ini.WriteValue("Big", ("Key" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    // Leaves gaps all over the index. The loop after it checks that lookups still get past them to
    // the odd keys and that the even ones are really gone.
    for (int i = 0; i < 5000; i += 2) ASSERT_TRUE(ini.DeleteKey("Big", ("Key" + std::to_string(i)).c_str()));
    for (int i = 0; i < 5000; ++i) {
        IniKey* k = ini.FindKey("Big", ("Key" + std::to_string(i)).c_str());
        if (i % 2 == 0) {
            ASSERT_EQ(k, nullptr) << i;
        } else {
            ASSERT_NE(k, nullptr) << i;
            ASSERT_EQ(std::to_string(i), k->m_pValue);
        }
    }
}

TEST(IniParse, MatchesAPlainReadingOfTheRules)
{
    // Lines built from fragments the rules treat differently, so that the noise forms real
    // headers, keys, comments and quotes; names with embedded zeros are left out (lookups take
    // C strings).
    const char* const fragments[] = {
        "[", "]", "=", "\"", "'", ";", "#", "\r", "\n", "\r\n", " ", "\t", "\xEF\xBB\xBF",
        "[Map]\n", "[Map]", "[b]\r\n", "key", "Key", "k", "=1", " = 2 ", "=\"q v\"", "='x'", "=\"\"",
        "; note\n", "# note\r\n", "val", "a b", "==",
    };
    // A fixed seed makes each run produce the same texts, so a failing round can be repeated.
    uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat in short cycles; the shift drops the
        // lowest eight before the remainder is taken.
        return state >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int parts = int(next() % 40);
        for (int i = 0; i < parts; ++i) text += fragments[next() % (sizeof fragments / sizeof *fragments)];
        // Prints the text with its control characters escaped when a check below fails.
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::vector<ModelSection> model = ModelParse(text);

        IniFile ini;
        ini.ParseBytes(text.data(), text.size());
        // Compares sections, keys, values and their order in one go; the loops below then test
        // lookups, which go through the index.
        ASSERT_EQ(Serialised(ini), ModelSerialise(model));
        for (const ModelSection& section : model) {
            for (const ModelKey& key : section.keys) {
                // Looks up the winner for this name, not the key at hand: a duplicate may resolve
                // to a newer key, or to none if a newer section of the same name lacks it.
                const ModelKey* want = ModelFind(model, section.name, key.name);
                IniKey* got = ini.FindKey(section.name.c_str(), key.name.c_str());
                if (!want) {
                    ASSERT_EQ(got, nullptr) << section.name << "/" << key.name;
                } else {
                    ASSERT_NE(got, nullptr) << section.name << "/" << key.name;
                    ASSERT_EQ(std::string(got->m_pValue, got->m_valueLength), want->value);
                    // The stored length must agree with the terminator, so that either way of
                    // reading the value gives the same text.
                    ASSERT_EQ(std::strlen(got->m_pValue), got->m_valueLength);
                }
            }
        }
    }
}

TEST(IniParse, SameKeyNamesInManySections)
{
    // All keys of a file share one index: keys of one name in different sections must stay apart,
    // through lookups, deletes and writes.
    std::string text;
    for (int s = 0; s < 50; ++s) {
        text += "[S" + std::to_string(s) + "]\n";
        // Each value names its place: section 8, key 3 holds 803. A lookup that strays into
        // another section therefore shows up as a wrong number.
        for (int k = 0; k < 20; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\n";
    }
    text += "[S7]\nk3=again\n";   // a second section S7: lookups see only this one
    IniFile ini;
    ini.ParseBytes(text.data(), text.size());
    auto value = [&ini](int s, int k) -> std::string {
        IniKey* key = ini.FindKey(("S" + std::to_string(s)).c_str(), ("k" + std::to_string(k)).c_str());
        return key ? key->m_pValue : "<none>";
    };
    EXPECT_EQ(value(7, 3), "again");
    EXPECT_EQ(value(7, 4), "<none>");
    EXPECT_EQ(value(8, 3), "803");
    ASSERT_TRUE(ini.DeleteSection("S7"));   // the newer one: the older shows again
    EXPECT_EQ(value(7, 3), "703");
    // Removes S0, S3, S6 and so on. S7 is not among them, so its older copy must still give 700 to
    // 719 in the check below.
    for (int s = 0; s < 50; s += 3) ASSERT_TRUE(ini.DeleteSection(("S" + std::to_string(s)).c_str()));
    for (int s = 0; s < 50; ++s) {
        for (int k = 0; k < 20; ++k) {
            if (s % 3 == 0) {
                ASSERT_EQ(value(s, k), "<none>") << s << " " << k;
            } else {
                ASSERT_EQ(value(s, k), std::to_string(s * 100 + k)) << s << " " << k;
            }
        }
    }
    ASSERT_TRUE(ini.DeleteKey("S1", "k5"));
    EXPECT_EQ(value(1, 5), "<none>");
    EXPECT_EQ(value(2, 5), "205");
    // Changes one of many keys named "k5"; the one in S4 must keep its value.
    EXPECT_TRUE(ini.WriteValue("S2", "k5", "new"));
    EXPECT_EQ(value(2, 5), "new");
    EXPECT_EQ(value(4, 5), "405");
}

TEST(IniParse, IndexOutgrowsTheParsedTextAndParsesAgain)
{
    IniFile ini;
    ini.OpenFromString("[s]\na=1\n");
    // Many more keys than the first parse made room for.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(ini.WriteValue("s", ("w" + std::to_string(i)).c_str(), "x"));
    // A second text into the same object: its keys join, and its section "s" hides the first.
    std::string more = "[t]\n";
    for (int i = 0; i < 500; ++i) more += "m" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    more += "[s]\nb=2\n";
    // Parsing adds to what the object already holds instead of replacing it.
    ini.ParseBytes(more.data(), more.size());
    EXPECT_STREQ(ini.FindKey("s", "b")->m_pValue, "2");
    EXPECT_EQ(ini.FindKey("s", "a"), nullptr);
    for (int i = 0; i < 500; ++i) ASSERT_STREQ(ini.FindKey("t", ("m" + std::to_string(i)).c_str())->m_pValue, std::to_string(i).c_str());
    // With the newer "s" gone, the first one shows again with its parsed key and all 300 written
    // ones, which also proves that they outlived the second parse.
    ASSERT_TRUE(ini.DeleteSection("s"));
    EXPECT_STREQ(ini.FindKey("s", "a")->m_pValue, "1");
    for (int i = 0; i < 300; ++i) ASSERT_NE(ini.FindKey("s", ("w" + std::to_string(i)).c_str()), nullptr);
    const std::string out = Serialised(ini);
    // "[t]" is now the newest section and its last parsed key comes first. The oldest key of the
    // oldest section, a="1" with its CR LF, makes up the final seven characters.
    EXPECT_EQ(out.rfind("[t]\r\nm499=\"499\"\r\n", 0), 0u);
    EXPECT_NE(out.find("[s]\r\nw299=\"x\"\r\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 7), "a=\"1\"\r\n");
}

TEST(IniParse, DamagedInputNeverCrashes)
{
    // Deterministic noise over the characters the parser cares about.
    const char alphabet[] = "[]=\"';#\r\n \tab\xEF\xBB\xBF";
    uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = int(state % 64);
        for (int i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            // The size less one leaves out the array's own terminator, so no zero bytes get into
            // the text.
            text += alphabet[(state >> 16) % (sizeof alphabet - 1)];
        }
        // Advances the state even in a round of length 0. Without this step such a round would
        // leave the state as it was, and every later text would be empty too.
        state = state * 1664525u + 1013904223u;
        IniFile ini;
        ini.ParseBytes(text.data(), text.size());   // exact length: no terminator to lean on
        for (IniSection* s = ini.GetSections(); s; s = s->m_pNext) {
            if (ini.FindSection(s->m_pName) != s) continue;   // hidden by a newer duplicate
            for (IniKey* k = s->m_pKeys; k; k = k->m_pNext) ASSERT_NE(ini.FindKey(s->m_pName, k->m_pName), nullptr);
        }
        std::string out = Serialised(ini);
        IniFile again;
        // The output is parsed again only to show that it can be read; nothing is compared.
        again.ParseBytes(out.data(), out.size());
    }
}

TEST(IniFiles, MapRoundTripThroughTheSaveArea)
{
    SaveTree t;
    // The bundle holds an LF-only file; the save area wins once it has one.
    t.Dir("game/Maps");
    t.Write("game/Maps/Map1.sav", "[Map]\nName=\"Bundled\"\n");
    Ini_Open("Maps/Map1.sav");
    EXPECT_STREQ(Ini_ReadString("Map", "Name", "Kingdom"), "Bundled");
    EXPECT_EQ(CloseText(), "[Map]\r\nName=\"Bundled\"\r\n");
    EXPECT_FALSE(TempTree::Exists(t.Path("save/Maps/Map1.sav")));   // unchanged: nothing written

    Ini_Open("Maps/Map1.sav");
    EXPECT_TRUE(Ini_WriteString("Map", "Name", "Mine"));
    // Reals are stored as text with six decimals, as the "1.000000" in the saved file shows.
    EXPECT_TRUE(Ini_WriteReal("Map", "Type", 1));
    Ini_Open("Maps/Map1.sav");   // reopening writes the previous one
    EXPECT_EQ(TempTree::Read(t.Path("save/Maps/Map1.sav")), "[Map]\r\nType=\"1.000000\"\r\nName=\"Mine\"\r\n");
    EXPECT_STREQ(Ini_ReadString("Map", "Name", "Kingdom"), "Mine");
    EXPECT_DOUBLE_EQ(Ini_ReadReal("Map", "Type", 7), 1.0);
    // The default is returned only for a missing key. A key whose text holds no number, like "abc"
    // below, reads as 0 instead of 7.
    EXPECT_DOUBLE_EQ(Ini_ReadReal("Map", "Color", 7), 7.0);
    EXPECT_TRUE(Ini_WriteString("Map", "Bad", "abc"));
    EXPECT_DOUBLE_EQ(Ini_ReadReal("Map", "Bad", 7), 0.0);
    // Leading blanks are skipped and reading stops at the first character that is not part of the
    // number, so this gives 2.5.
    EXPECT_TRUE(Ini_WriteString("Map", "Lead", "  2.5xyz"));
    EXPECT_DOUBLE_EQ(Ini_ReadReal("Map", "Lead", 7), 2.5);
    EXPECT_TRUE(Ini_KeyExists("Map", "Name"));
    EXPECT_FALSE(Ini_KeyExists("Map", "Nope"));
    EXPECT_TRUE(Ini_SectionExists("Map"));
    EXPECT_TRUE(Ini_KeyDelete("Map", "Bad"));
    EXPECT_TRUE(Ini_SectionDelete("Map"));
    EXPECT_FALSE(Ini_SectionExists("Map"));
    EXPECT_EQ(CloseText(), "");
    // Deleting the last section still counts as a change, so closing replaces the saved file with
    // an empty one.
    EXPECT_EQ(TempTree::Read(t.Path("save/Maps/Map1.sav")), "");
    EXPECT_EQ(CloseText(), "");   // nothing open
    Ini_Open("");                 // does nothing
    EXPECT_EQ(Ini_Current(), nullptr);
}

TEST(IniFiles, FlushCommandWritesAtOnce)
{
    SaveTree t;
    Ini_Open("settings.ini");
    Ini_WriteString("Game", "Level", "3");
    // This exact section, key and value is a command to write the file now. It returns true like
    // an ordinary write but stores nothing, and afterwards the object is no longer dirty.
    EXPECT_TRUE(Ini_WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(TempTree::Read(t.Path("save/settings.ini")), "[Game]\r\nLevel=\"3\"\r\n");
    EXPECT_FALSE(Ini_KeyExists("SYSTEM_COMMAND", "INI_FILE_FLUSH"));
    EXPECT_FALSE(Ini_Current()->IsDirty());
    EXPECT_TRUE(Ini_WriteString("SYSTEM_COMMAND", "other", "x"));   // accepted, never stored
    EXPECT_FALSE(Ini_SectionExists("SYSTEM_COMMAND"));
    // The returned text is not needed here, but the buffer still belongs to the caller.
    MemoryManager::Free(Ini_Close());

    // Opened from a string, the data has no file behind it. The change comes back only through the
    // closing text, and the settings file written earlier keeps its level 3.
    Ini_OpenFromString("[Game]\nLevel=9\n");
    Ini_WriteString("Game", "Level", "10");
    EXPECT_EQ(CloseText(), "[Game]\r\nLevel=\"10\"\r\n");
    EXPECT_EQ(TempTree::Read(t.Path("save/settings.ini")), "[Game]\r\nLevel=\"3\"\r\n");
}

TEST(IniFiles, FailedWriteKeepsTheOldFileAndStaysDirty)
{
    SaveTree t;
    t.Dir("save/Maps");
    t.Write("save/Maps/Map1.sav", "[Map]\r\nName=\"Precious\"\r\n");
    Ini_Open("Maps/Map1.sav");
    Ini_WriteString("Map", "Name", "Replacement");
    // Takes away write permission on the folder, so no file can be created or replaced in it.
    chmod(t.Path("save/Maps").c_str(), 0555);
    testing::internal::CaptureStdout();
    {
        // Root is not bound by permission bits, so the flush has to run inside this object's scope
        // for the write to fail.
        AsUnprivileged nobody;
        Ini_WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error! could not write file"), std::string::npos) << log;
    // Staying dirty is what lets the close further down try the write again.
    EXPECT_TRUE(Ini_Current()->IsDirty());
    EXPECT_EQ(TempTree::Read(t.Path("save/Maps/Map1.sav")), "[Map]\r\nName=\"Precious\"\r\n");
    // Gives the permission back before closing, so that the second attempt succeeds and the new
    // name reaches the disk.
    chmod(t.Path("save/Maps").c_str(), 0755);
    EXPECT_EQ(CloseText(), "[Map]\r\nName=\"Replacement\"\r\n");
    EXPECT_EQ(TempTree::Read(t.Path("save/Maps/Map1.sav")), "[Map]\r\nName=\"Replacement\"\r\n");

    // A file standing where the folder should be: the write fails whoever runs the test.
    t.Write("save/Blocked", "not a folder");
    Ini_Open("Blocked/Map1.sav");
    Ini_WriteString("Map", "Name", "x");
    testing::internal::CaptureStdout();
    // The text is returned even though writing it failed.
    EXPECT_EQ(CloseText(), "[Map]\r\nName=\"x\"\r\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(TempTree::Read(t.Path("save/Blocked")), "not a folder");
}

TEST(IniFiles, CallsWithoutAnOpenFileRaise)
{
    // Pairs the expected message with a call that also checks its own fallback result: reading a
    // string gives null, not the default, while reading a real gives the default 4. The test
    // relies on no INI being open at this point.
    struct Call {
        const char* message;
        void (*call)();
    } calls[] = {
        {"Trying to read from undefined INI file", [] { EXPECT_EQ(Ini_ReadString("a", "b", "d"), nullptr); }},
        {"Trying to read from undefined INI file", [] { EXPECT_EQ(Ini_ReadReal("a", "b", 4), 4); }},
        {"Trying to read from undefined INI file", [] { EXPECT_FALSE(Ini_KeyExists("a", "b")); }},
        {"Trying to read from undefined INI file", [] { EXPECT_FALSE(Ini_SectionExists("a")); }},
        {"Trying to write to undefined INI file", [] { EXPECT_FALSE(Ini_WriteString("a", "b", "c")); }},
        {"Trying to write to undefined INI file", [] { EXPECT_FALSE(Ini_WriteReal("a", "b", 1)); }},
        {"Trying to change undefined INI file", [] { EXPECT_FALSE(Ini_KeyDelete("a", "b")); }},
        {"Trying to change undefined INI file", [] { EXPECT_FALSE(Ini_SectionDelete("a")); }},
    };
    testing::internal::CaptureStdout();
    for (const Call& c : calls) {
        // Neighbouring rows expect the same message, so the last one is cleared first; otherwise a
        // call that raised nothing could pass on its predecessor's text.
        Error_ClearLast();
        c.call();
        EXPECT_STREQ(Error_LastMessage(), c.message);
    }
    testing::internal::GetCapturedStdout();
}
