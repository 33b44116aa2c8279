// Input-script parser.
//
// An input script is a text file of window-level events, one per line, each stamped with the
// frame before which the window procedure receives it:
//
//     # open the rename dialog and type a name
//     frame 3 mousemove 34 50
//     frame 3 ldown
//     frame 4 lup
//     frame 9 key down 0x25        # left arrow, by number
//     frame 9 key up left          # ... or by name
//     frame 9 char "K\u{e9}ln"     # text arrives as UTF-16 units
//     frame 12 answer yes          # the next dialog is answered Yes
//     frame 20 close
//
// Line: `frame <n> <event>`, n a decimal frame number counted from 0 (frame n's events are
// delivered once n main-loop turns have ended). Frames never decrease down the file; events of
// one frame are delivered in file order. Blank lines and text from a '#' outside quotes are
// ignored. Events:
//
//     mousemove <x> <y>          the pointer moves to client (x, y)
//     ldown|rdown|mdown|x1down|x2down [<x> <y>]
//     lup|rup|mup|x1up|x2up [<x> <y>]
//                                a button at (x, y), or where the pointer is when no point
//     wheel <notches>            positive turns away from the user (up), negative down
//     key down <key> [repeat]    key: a virtual-key number (decimal or 0x hex, 1 to 255) or a
//     key up <key>               key name of the key map (left, enter, f4, lshift, a, ...); a
//                                single digit names the digit key ('7' is 0x37, 13 is Enter)
//     char "<text>"              typed text in UTF-8; escapes \" \\ \n \r \t \b (8) \e (27),
//                                \xHH (one byte), \u{H...} (a code point)
//     size <w> <h>               the user resized the client area (1 to 32767)
//     move <x> <y>               the user moved the window; (x, y): client origin on the screen
//     minimize | maximize | restore
//     focus gained | focus lost
//     close                      the user asked to close the window
//     answer <reply>             the next dialog shown from this frame on takes this reply:
//                                ok cancel yes no abort retry ignore copy clear, or "<text>"
//                                (text entry, file path; same escapes as char); copy and clear
//                                are the error form's own buttons
//
// A line that breaks these rules is reported with its line number and skipped; the rest of the
// script still runs.
#include "Compat/Host/Host_InputScript.h"
#include "Compat/FileSystem/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Compat/Host/Host_KeyMap.h"

namespace {

struct Cursor {
    std::string_view s;
    size_t i = 0;

    void SkipBlanks() { while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i; }
    bool AtEnd() { SkipBlanks(); return i >= s.size() || s[i] == '#'; }
    std::string_view Word()
    {
        SkipBlanks();
        const size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '#') ++i;
        return s.substr(start, i - start);
    }
    bool PeekQuote() { SkipBlanks(); return i < s.size() && s[i] == '"'; }
};

bool ParseInt(std::string_view w, int64_t lo, int64_t hi, int64_t* out)
{
    if (w.empty() || w.size() > 20) return false;
    std::string t(w);
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    if (errno != 0 || end == t.c_str() || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void AppendUtf8(uint32_t c, std::string* out)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a double-quoted text with escapes. Returns an error text, or "" on success.
std::string ParseQuoted(Cursor& c, std::string* out)
{
    if (!c.PeekQuote()) return "expected a text in double quotes";
    ++c.i;
    while (true) {
        if (c.i >= c.s.size()) return "the text has no closing double quote";
        const char ch = c.s[c.i++];
        if (ch == '"') return "";
        if (ch != '\\') { out->push_back(ch); continue; }
        if (c.i >= c.s.size()) return "the text ends inside an escape";
        const char e = c.s[c.i++];
        switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'b': out->push_back('\b'); break;
        case 'e': out->push_back('\x1B'); break;
        case 'x': {
            const int h = c.i < c.s.size() ? HexDigit(c.s[c.i]) : -1;
            const int l = c.i + 1 < c.s.size() ? HexDigit(c.s[c.i + 1]) : -1;
            if (h < 0 || l < 0) return "\\x needs two hexadecimal digits";
            out->push_back(static_cast<char>(h * 16 + l));
            c.i += 2;
            break;
        }
        case 'u': {
            if (c.i >= c.s.size() || c.s[c.i] != '{') return "\\u needs a code point in braces: \\u{e9}";
            ++c.i;
            uint32_t v = 0;
            int digits = 0;
            while (c.i < c.s.size() && c.s[c.i] != '}') {
                const int d = HexDigit(c.s[c.i++]);
                if (d < 0 || ++digits > 6) return "\\u{...} holds one to six hexadecimal digits";
                v = v * 16 + static_cast<uint32_t>(d);
            }
            if (c.i >= c.s.size() || digits == 0) return "\\u{...} holds one to six hexadecimal digits";
            ++c.i;
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return "\\u{...} is not a Unicode character";
            AppendUtf8(v, out);
            break;
        }
        default: return std::string("unknown escape \\") + e;
        }
    }
}

struct ButtonWord { const char* word; int button; bool down; };
const ButtonWord kButtons[] = {
    {"ldown", 1, true}, {"lup", 1, false}, {"rdown", 2, true}, {"rup", 2, false},
    {"mdown", 3, true}, {"mup", 3, false}, {"x1down", 4, true}, {"x1up", 4, false},
    {"x2down", 5, true}, {"x2up", 5, false},
};

struct AnswerWord { const char* word; int button; };
const AnswerWord kAnswers[] = {
    {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO}, {"copy", IDCOPY}, {"clear", IDCLEAR},
};

// Parses the event part of a line into item. Returns an error text, or "" on success.
std::string ParseEvent(Cursor& c, HostScriptItem* item)
{
    HostEvent& e = item->event;
    const std::string_view w = c.Word();
    if (w.empty()) return "the line names a frame but no event";

    auto point = [&](int64_t lo, int64_t hi, int32_t* x, int32_t* y, const char* what) -> std::string {
        int64_t a = 0, b = 0;
        if (!ParseInt(c.Word(), lo, hi, &a) || !ParseInt(c.Word(), lo, hi, &b))
            return std::string(what) + " needs two whole numbers from " + std::to_string(lo) + " to " +
                   std::to_string(hi);
        *x = static_cast<int32_t>(a);
        *y = static_cast<int32_t>(b);
        return "";
    };

    if (w == "mousemove") {
        e.kind = HostEventKind::MouseMove;
        return point(-32768, 32767, &e.x, &e.y, "mousemove");
    }
    for (const ButtonWord& b : kButtons) {
        if (w != b.word) continue;
        e.kind = b.down ? HostEventKind::ButtonDown : HostEventKind::ButtonUp;
        e.button = b.button;
        if (c.AtEnd()) { item->atPointer = true; return ""; }
        return point(-32768, 32767, &e.x, &e.y, b.word);
    }
    if (w == "wheel") {
        int64_t n = 0;
        if (!ParseInt(c.Word(), -100, 100, &n) || n == 0) return "wheel needs a number of notches, -100 to 100, not 0";
        e.kind = HostEventKind::Wheel;
        e.delta = static_cast<int32_t>(n);
        return "";
    }
    if (w == "key") {
        const std::string_view dir = c.Word();
        if (dir != "down" && dir != "up") return "key needs 'down' or 'up'";
        e.kind = dir == "down" ? HostEventKind::KeyDown : HostEventKind::KeyUp;
        const std::string_view k = c.Word();
        int64_t vk = 0;
        if (!k.empty() && k[0] >= '0' && k[0] <= '9' && k.size() > 1) {
            if (!ParseInt(k, 1, 255, &vk)) return "key code " + std::string(k) + " is not a number from 1 to 255";
        } else {
            vk = Host_VirtualKeyFromName(k);
            if (vk == 0) return k.empty() ? "key needs a key code or name" : "unknown key name '" + std::string(k) + "'";
        }
        e.vk = static_cast<int32_t>(vk);
        if (!c.AtEnd()) {
            if (e.kind != HostEventKind::KeyDown || c.Word() != "repeat") return "only 'key down' takes 'repeat'";
            e.repeat = true;
        }
        return "";
    }
    if (w == "char") {
        e.kind = HostEventKind::Text;
        std::string err = ParseQuoted(c, &e.text);
        if (!err.empty()) return err;
        if (e.text.empty()) return "char needs at least one character";
        return "";
    }
    if (w == "size") {
        e.kind = HostEventKind::Size;
        return point(1, 32767, &e.x, &e.y, "size");
    }
    if (w == "move") {
        e.kind = HostEventKind::Move;
        return point(-32768, 32767, &e.x, &e.y, "move");
    }
    if (w == "minimize") { e.kind = HostEventKind::Minimize; return ""; }
    if (w == "maximize") { e.kind = HostEventKind::Maximize; return ""; }
    if (w == "restore") { e.kind = HostEventKind::Restore; return ""; }
    if (w == "close") { e.kind = HostEventKind::Close; return ""; }
    if (w == "focus") {
        const std::string_view how = c.Word();
        if (how == "gained") { e.kind = HostEventKind::FocusGained; return ""; }
        if (how == "lost") { e.kind = HostEventKind::FocusLost; return ""; }
        return "focus needs 'gained' or 'lost'";
    }
    if (w == "answer") {
        item->isAnswer = true;
        if (c.PeekQuote()) return ParseQuoted(c, &item->answer.text);
        const std::string_view a = c.Word();
        for (const AnswerWord& aw : kAnswers)
            if (a == aw.word) { item->answer.button = aw.button; return ""; }
        return "answer needs ok, cancel, yes, no, abort, retry, ignore, copy, clear or a text in double quotes";
    }
    return "unknown event '" + std::string(w) + "'";
}

} // namespace

HostInputScript Host_ParseInputScript(std::string_view text, std::string_view sourceName)
{
    HostInputScript script;
    int64_t lastFrame = 0;
    int lineNumber = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;

        Cursor c{line};
        if (c.AtEnd()) {
            if (end == text.size()) break;
            continue;
        }
        auto fail = [&](const std::string& what) {
            script.errors.push_back(std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + what);
        };

        HostScriptItem item;
        item.line = lineNumber;
        int64_t frame = 0;
        if (c.Word() != "frame") { fail("a line starts with 'frame <number>'"); continue; }
        if (!ParseInt(c.Word(), 0, int64_t{1} << 40, &frame)) { fail("'frame' needs a frame number of 0 or more"); continue; }
        if (frame < lastFrame) {
            fail("frame " + std::to_string(frame) + " comes after frame " + std::to_string(lastFrame) +
                 "; frames must not decrease");
            continue;
        }
        item.frame = frame;
        std::string err = ParseEvent(c, &item);
        if (err.empty() && !c.AtEnd()) err = "unexpected text after the event";
        if (!err.empty()) { fail(err); continue; }
        lastFrame = frame;
        script.items.push_back(std::move(item));
        if (end == text.size()) break;
    }
    return script;
}

HostInputScript Host_LoadInputScript(const std::string& path)
{
    HostInputScript refused;
    FS_Kind kind = FS_Kind::None;
    std::FILE* f = FS_OpenRegularForReading(path.c_str(), &kind);
    if (f == nullptr) {
        refused.errors.push_back(path + (kind == FS_Kind::None || kind == FS_Kind::Regular
                                              ? ": cannot open the input script"
                                              : ": the input script is not a regular file"));
        return refused;
    }
    // Read one byte past the limit, so a file that grows while it is read is bounded too.
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while (text.size() <= kHostInputScriptMostBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    if (text.size() > kHostInputScriptMostBytes) {
        refused.errors.push_back(path + ": the input script is longer than " +
                                 std::to_string(kHostInputScriptMostBytes >> 20) + " MiB");
        return refused;
    }
    return Host_ParseInputScript(text, path);
}
