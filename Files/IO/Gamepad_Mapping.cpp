/*
 * Turns controller mapping text into records that say which raw axis, button or hat feeds each
 * logical input, and evaluates them against a device's current values. The database is one linked
 * list with the newest record in front, and a lookup returns the first match, so later sources
 * override earlier ones. GamepadDB_LoadStartup fills it once and marks the head;
 * GamepadDB_DropGameRecords later removes what was pushed in front of that mark. A record from
 * GamepadMapping_Parse belongs to the caller until GamepadDB_Push hands it to the list.
 */
#include "Files/IO/Gamepad_Mapping.h"

#include "Files/Code/Code_Console.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// A name's position is its input number and its index in a record's entries. The lookup counts on
// 16, 19, 22 and 25 being whole axes, each followed by its positive and then its negative half, so
// reordering the names would break it.
const char* const GamepadMapping_InputNames[kGamepadMappingInputs] = {
    "a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "guide", "start",
    "leftstick", "rightstick", "dpup", "dpdown", "dpleft", "dpright", "leftx", "+leftx", "-leftx", "lefty",
    "+lefty", "-lefty", "rightx", "+rightx", "-rightx", "righty", "+righty", "-righty", "back",
};

namespace {

GamepadMapping* g_head = nullptr;
GamepadMapping* g_startupHead = nullptr;   // the head once the start-up records are in

// The table built into the program: the form is the mapping file's, one comment line first.
const char kEmbeddedTable[] =
    "# Windows\n"
    "4b4b0000000000000000504944564944,Kuku Twin Stick Pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:b6,righttrigger:b7,guide:b12,start:b9,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,"
    "dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,back:b8,platform:Windows,\n"
    "4b4b0100000000000000504944564944,Kuku Arcade Stick,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,"
    "start:b9,dpup:-a1,dpdown:+a1,dpleft:-a0,dpright:+a0,back:b8,platform:Windows,\n";

// The decimal integer at p (optional sign, leading digits); no digits give 0.
int32_t ReadInt(const char* p) { return int32_t(std::strtol(p, nullptr, 10)); }

int InputIndex(const std::string& key)
{
    // The whole key is compared, sign included, so "+leftx" is input 17 and "leftx" is 16.
    for (int i = 0; i < kGamepadMappingInputs; ++i)
        if (strcasecmp(key.c_str(), GamepadMapping_InputNames[i]) == 0) return i;
    return -1;
}

int32_t PlatformOf(const std::string& value)
{
    // The numbers are those ToString turns back into names. An unknown name counts as 0, Windows.
    if (strcasecmp(value.c_str(), "windows") == 0) return 0;
    if (strcasecmp(value.c_str(), "mac os x") == 0) return 1;
    if (strcasecmp(value.c_str(), "linux") == 0) return 6;
    if (strcasecmp(value.c_str(), "android") == 0) return 4;
    return 0;
}

void ParseValue(GamepadMappingEntry& e, const std::string& value)
{
    const char* p = value.c_str();
    e.flags = 0;
    // A sign in front selects half of the raw axis and is stepped over before the kind letter: -a1
    // gives the negative-half flag, kind axis and index 1.
    if (*p == '-') e.flags = kMapNegativeHalf;
    else if (*p == '+') e.flags = kMapPositiveHalf;
    if (*p == '-' || *p == '+') ++p;
    const char kind = *p;
    // The number ends at the first character that is not a digit, so h0.4 gives hat 0. An empty
    // value has no kind letter, and nothing behind its terminator is read.
    const int32_t number = kind ? ReadInt(p + 1) : 0;
    switch (kind) {
    case 'a':
        e.kind = kMapAxis;
        e.index = number;
        if (p[1] && p[2] == '~') e.flags |= kMapInverted;
        break;
    case 'b':
        e.kind = kMapButton;
        e.index = number;
        break;
    case 'h':
        e.kind = kMapHat;
        e.index = number;
        // In h0.4 the mask starts at the fourth character and is 4. The tests run left to right,
        // so a short value such as h0 is not read past its end; it gets mask 0, which matches no
        // direction.
        e.hatMask = (p[1] && p[2] && p[3]) ? ReadInt(p + 3) : 0;
        break;
    default:
        g_DebugConsole.Output("Unable to parse gamepad mapping value - %s", value.c_str());
        break;
    }
}

} // namespace

// A record whose text names no platform counts as one for the current platform. Null texts become
// empty strings.
GamepadMapping::GamepadMapping(const char* guidText, const char* nameText)
    : guid(guidText ? guidText : ""), name(nameText ? nameText : ""), platform(kGamepadCurrentPlatform)
{
}

void GamepadMapping::MarkRawAxes(uint8_t* flags, int length) const
{
    // The caller provides room for length bytes. Entries beyond that are ignored, as a mapping can
    // name inputs that the attached device lacks.
    std::memset(flags, 0, size_t(length > 0 ? length : 0));
    for (const GamepadMappingEntry& e : entries)
        if (e.kind == kMapAxis && e.index >= 0 && e.index < length) flags[e.index] = 1;
}

void GamepadMapping::MarkRawButtons(uint8_t* flags, int length) const
{
    std::memset(flags, 0, size_t(length > 0 ? length : 0));
    for (const GamepadMappingEntry& e : entries)
        if (e.kind == kMapButton && e.index >= 0 && e.index < length) flags[e.index] = 1;
}

std::string GamepadMapping::ToString() const
{
    std::string s = guid + "," + name + ",platform:";
    switch (platform) {
    case 1: s += "Mac OS X"; break;
    case 4: s += "android"; break;
    case 6: s += "linux"; break;
    default: s += "Windows"; break;
    }
    s += ",";
    for (int i = 0; i < kGamepadMappingInputs; ++i) {
        const GamepadMappingEntry& e = entries[i];
        // Unset inputs are left out, so the text lists just what the record maps.
        if (e.kind == kMapUnset) continue;
        s += GamepadMapping_InputNames[i];
        s += ":";
        if (e.kind == kMapAxis) s += "a" + std::to_string(e.index);
        else if (e.kind == kMapButton) s += "b" + std::to_string(e.index);
        else s += "h" + std::to_string(e.index) + "." + std::to_string(e.hatMask);
        s += ",";
    }
    return s;
}

GamepadMapping* GamepadMapping_Parse(const char* text)
{
    if (!text) return nullptr;
    const std::string s(text);
    const size_t c1 = s.find(',');
    // Two commas are the minimum: without a GUID and a name field no record is created and the
    // result is null.
    if (c1 == std::string::npos) return nullptr;
    const size_t c2 = s.find(',', c1 + 1);
    if (c2 == std::string::npos) return nullptr;
    auto* m = new GamepadMapping(s.substr(0, c1).c_str(), s.substr(c1 + 1, c2 - c1 - 1).c_str());
    size_t at = c2 + 1;
    // The bound includes the size itself, so the empty field behind a trailing comma is still
    // visited; having no colon, it ends the loop.
    while (at <= s.size()) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const std::string field = s.substr(at, end - at);
        at = end + 1;
        const size_t colon = field.find(':');
        if (colon == std::string::npos) break;   // a field without a colon ends the record
        const std::string key = field.substr(0, colon), value = field.substr(colon + 1);
        // Tested before the input names, since "platform" is not among them and would be skipped
        // as unknown.
        if (strcasecmp(key.c_str(), "platform") == 0) {
            m->platform = PlatformOf(value);
            continue;
        }
        if (value.empty()) continue;
        const int input = InputIndex(key);
        // Unknown keys are skipped, not refused, so a record that names other inputs still loads.
        if (input < 0) continue;
        ParseValue(m->entries[input], value);
    }
    return m;
}

void GamepadDB_Push(GamepadMapping* record)
{
    // From here on the list owns the record, and the flag stops ReleaseMapping from deleting it
    // while it is linked. A record must not be pushed twice: pushing the head again would link it
    // to itself.
    record->inDatabase = true;
    record->next = g_head;
    g_head = record;
}

GamepadMapping* GamepadDB_Head() { return g_head; }

int32_t GamepadDB_Parse(const char* text, size_t length)
{
    if (!text) return 0;
    // Copied by length, so the text needs no terminator.
    const std::string all(text, length);
    int32_t added = 0;
    size_t at = 0;
    while (at < all.size()) {
        // Either character ends a line, and a run of them is skipped as a whole, so CR LF pairs
        // and blank lines yield no records.
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        at = all.find_first_not_of("\r\n", end);
        if (at == std::string::npos) at = all.size();
        if (line.empty() || line[0] == '#') continue;
        if (GamepadMapping* m = GamepadMapping_Parse(line.c_str())) {
            GamepadDB_Push(m);
            ++added;
        } else {
            // A bad line is reported and passed over; the lines after it still load.
            g_ErrorConsole.Output("Unable to parse mapping string - %s\n", line.c_str());
        }
    }
    return added;
}

int32_t GamepadDB_LoadFile(const char* fileName)
{
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    // The save area is tried first, so a file there takes precedence over the bundled one of the
    // same name.
    if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &size);
    else if (LoadSave_BundleFileExists(fileName)) bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (!bytes) return 0;
    const int32_t added = GamepadDB_Parse(reinterpret_cast<const char*>(bytes), size);
    MemoryManager::Free(bytes);
    return added;
}

// Once per process: the database outlives the restart loop's passes, which register the group again.
void GamepadDB_LoadStartup()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // The minus one leaves out the terminating zero. The order of the sources sets their rank: for
    // the same GUID and platform a file record hides the built-in one, and the environment's
    // record hides both.
    GamepadDB_Parse(kEmbeddedTable, sizeof kEmbeddedTable - 1);
    GamepadDB_LoadFile("gamecontrollerdb.txt");
    if (const char* env = std::getenv("SDL_GAMECONTROLLERCONFIG"))
        if (GamepadMapping* m = GamepadMapping_Parse(env)) GamepadDB_Push(m);
    g_startupHead = g_head;
}

// The records in front of the start-up's are the game's (its built-ins added them): they go with
// it, so the next game finds the start-up records only.
void GamepadDB_DropGameRecords()
{
    // Without a start-up load the mark is null and the whole list goes.
    while (g_head && g_head != g_startupHead) {
        GamepadMapping* m = g_head;
        g_head = m->next;
        delete m;
    }
}

std::string Gamepad_GuidText(const uint8_t guidBytes[16])
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // The high half of the byte comes first, so 0x4b gives "4b" and 16 bytes give 32 digits.
        s += kHex[guidBytes[i] >> 4];
        s += kHex[guidBytes[i] & 15];
    }
    return s;
}

GamepadMapping* GamepadDB_Find(const uint8_t guidBytes[16])
{
    const std::string digits = Gamepad_GuidText(guidBytes);
    // The platform has to match as well, so a record for another system is passed over even if its
    // GUID is equal.
    for (GamepadMapping* m = g_head; m; m = m->next)
        if (m->platform == kGamepadCurrentPlatform && strcasecmp(m->guid.c_str(), digits.c_str()) == 0) return m;
    return nullptr;
}

// Full axes take the candidates +half, -half, whole in that order; the first that yields gives
// lo + (hi - lo) * d over the candidate's output range.
float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int input, const float* axes, int axisCount,
                                       const float* buttons, int buttonCount, const int32_t* hats, int hatCount)
{
    if (!mapping || input < 0 || input >= kGamepadMappingInputs) return 0.0f;
    int candidates[3] = {input, -1, -1};
    int count = 1;
    if (input == 16 || input == 19 || input == 22 || input == 25) {
        candidates[0] = input + 1;
        candidates[1] = input + 2;
        candidates[2] = input;
        count = 3;
    }
    for (int c = 0; c < count; ++c) {
        const int k = candidates[c];
        // The output range is 0 to 1 for buttons and positive halves, -1 to 1 for whole axes and
        // -1 to 0 for negative halves.
        float lo = 0.0f, hi = 1.0f;
        if (k == 16 || k == 19 || k == 22 || k == 25) lo = -1.0f;
        else if (k == 18 || k == 21 || k == 24 || k == 27) lo = -1.0f, hi = 0.0f;
        const GamepadMappingEntry& e = mapping->entries[k];
        float d = 0.0f;
        switch (e.kind) {
        case kMapUnset: continue;
        case kMapAxis: {
            if (e.index < 0 || e.index >= axisCount) break;
            const float v = axes[e.index];
            if (e.flags & kMapPositiveHalf) {
                // This continue moves on to the next candidate, which lets two entries share one
                // stick. With +leftx:+a0 and -leftx:-a0, a raw -0.4 is passed over by the first;
                // the second gives d = 0.6 and the result -1 + 1 * 0.6 = -0.4.
                if (v < 0.0f) continue;
                d = v;
            } else if (e.flags & kMapNegativeHalf) {
                if (v > 0.0f) continue;
                d = v + 1.0f;
            } else {
                // A whole raw axis is first brought to 0 to 1: 0.5 gives d = 0.75. On leftx that
                // returns -1 + 2 * 0.75 = 0.5, the same value, while on a trigger it returns 0.75.
                d = (v + 1.0f) / 2.0f;
            }
            break;
        }
        case kMapButton: d = (e.index >= 0 && e.index < buttonCount) ? buttons[e.index] : 0.0f; break;
        // One shared bit is enough: hat value 3, up and right, satisfies both mask 1 and mask 2,
        // so a diagonal presses two directions.
        case kMapHat: d = (e.index >= 0 && e.index < hatCount && (hats[e.index] & e.hatMask)) ? 1.0f : 0.0f; break;
        default:
            g_ErrorConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", e.kind);
            continue;
        }
        return lo + (hi - lo) * d;
    }
    // Reached when no candidate applied, as for an input the mapping leaves unset.
    return 0.0f;
}
