/*
 * Implements a group of script built-ins and puts them into the built-in table. A body reads its
 * arguments from the RValue array through the KKG readers, calls the module that does the work,
 * and leaves its answer in the result value. The rows in kKukuRows tie script names to bodies,
 * often two names to one body, and InitFunctions_Kuku registers them together with the stub names.
 * The GUI-size bodies work through shared state: the setters write g_GUIWidth, g_GUIHeight and
 * g_KukuGui, and the getters work the size out from these on each call. The digest bodies are
 * templates over one hash function, so string and file variants share their reading code.
 */
#include "Files/Function/Function_Video.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_Graphics.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_UTF8.h"
#include "Files/Data/Data_File.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Function_OS.h"
#include "Files/Function/Function_StubNames.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/IO_Record.h"
#include "Files/Run/Input_VirtualKey.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Run/Run_Pause.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The length goes along with the bytes, so it comes from the string itself and not from a search
// for a terminator.
void SetText(RValue& result, const std::string& text) { RValue_SetStringBytes(&result, text.data(), text.size()); }

// The high four bits are written first, so the byte 0xA7 becomes "a7" and a 16-byte digest becomes
// 32 lower-case characters.
std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// ---- virtual keys --------------------------------------------------------------------------------
void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, VirtualKey_Add(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4)));
}

// Handles count from 1 while slots count from 0. With four slots the handles 1 to 4 pass, and 0 or
// 5 raise the error. The check covers the range alone, not whether the slot holds a key.
bool CheckedKeyHandle(int handle)
{
    if (handle - 1 < 0 || handle - 1 >= VirtualKey_SlotCount()) {
        RaiseRuntimeError("Illegal virtual key handle");
        return false;
    }
    return true;
}
// The handle is read once in the if's initialiser, and the key is touched only after the range
// check has passed. An illegal handle ends with the error and leaves the slots alone. Show and
// hide below follow the same pattern.
void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args) { if (int h = KKGI32(args, 0); CheckedKeyHandle(h)) VirtualKey_Delete(h); }
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int, RValue* args) { if (int h = KKGI32(args, 0); CheckedKeyHandle(h)) VirtualKey_Show(h); }
void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int, RValue* args) { if (int h = KKGI32(args, 0); CheckedKeyHandle(h)) VirtualKey_Hide(h); }

// ---- cloud (no back-end on this platform) --------------------------------------------------------
bool CloudArgs(int argc, RValue* args)
{
    // The count is tested before the kinds, because args[1] can be looked at only when two
    // arguments were passed.
    if (argc != 2) {
        RaiseRuntimeError("Illegal argument count");
        return false;
    }
    if (RValue_GetKind(&args[0]) != RVK_STRING && RValue_GetKind(&args[1]) != RVK_STRING) {
        RaiseRuntimeError("Illegal argument type");
        return false;
    }
    return true;
}

void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Zero is stored first, so that the early returns below leave the script a zero instead of a
    // request id.
    Result_SetReal(result, 0);
    if (!CloudArgs(argc, args)) return;
    const char* name = KKGS(args, 0);
    // The file may lie in either area. It is looked up but not opened, and a name found in neither
    // gives a console line and the result 0, not a runtime error.
    if (!LoadSave_SaveFileExists(name) && !LoadSave_BundleFileExists(name)) {
        g_ErrorConsole.Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    // The back-end is empty: nothing is sent and no event follows.
    Result_SetReal(result, AsyncRequest_NextId());
}

// The same answer as for a file, without the lookup: once the argument check passes, a new request
// id is returned and the contents of the strings are not read.
void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, 0);
    if (!CloudArgs(argc, args)) return;
    Result_SetReal(result, AsyncRequest_NextId());
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, AsyncRequest_NextId()); }

// ---- URLs ----------------------------------------------------------------------------------------
// The text's first six characters are "file:/" in any case (a shorter text compares what it has).
bool StartsWithFileScheme(const char* text)
{
    static const char kScheme[] = "file:/";
    for (int i = 0; i < 6; ++i) {
        // The terminator ends the loop, so a text shorter than the scheme is not read past its
        // end: "file:" stops at index 5 and gives false.
        if (text[i] == 0) return false;
        // std::tolower is undefined for negative values other than EOF, so the cast is needed for
        // bytes above 127 where char is signed. "FILE:/x" matches as "file:/x" does.
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    }
    return true;
}

// Shared by the url_open forms. A text without a colon, or with a drive letter, is taken as a file
// name and looked up in the save area and then in the bundle area. Other texts go to OpenURL as
// they are, apart from file URLs, which are refused. The result stays 0 whenever an error is
// raised.
void OpenUrlArgument(RValue& result, RValue* arg)
{
    Result_SetReal(result, 0);
    if (RValue_GetKind(arg) != RVK_STRING) {
        RaiseRuntimeError("Illegal argument type");
        return;
    }
    const char* text = KKGS(arg, 0);
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        // A file of the game's areas, opened as a file URL.
        char mapped[1024] = {};
        if (LoadSave_SaveFileExists(text)) LoadSave_MapSavePath(mapped, sizeof mapped, text);
        else if (LoadSave_BundleFileExists(text)) LoadSave_MapBundlePath(mapped, sizeof mapped, text);
        else {
            RaiseRuntimeError("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.");
            return;
        }
        // An empty mapped path does not end the call: the original text then goes on to the scheme
        // test and to OpenURL.
        if (mapped[0] != 0) {
            // The file scheme is added here and the URL is opened at once, ahead of the test below
            // that refuses file URLs. A script can therefore open a file by its name in the game's
            // areas but not by writing the URL itself.
            const std::string url = std::string("file:/") + mapped;
            Result_SetReal(result, OpenURL(url.c_str()));
            return;
        }
    }
    // Reached by texts with a protocol. The comparison ignores case, so "File:/" is refused too.
    if (StartsWithFileScheme(text)) {
        RaiseRuntimeError("file URI protocol not support.");
        return;
    }
    Result_SetReal(result, OpenURL(text));
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // OpenUrlArgument would store the zero, but it is not reached on this path, so the result is
    // set here before the error is raised.
    if (argc != 1) {
        Result_SetReal(result, 0);
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    OpenUrlArgument(result, args);
}

void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Further arguments are accepted and ignored, which lets url_open_ext and url_open_full share
    // this body. Just the first one, the URL, has to be there.
    if (argc < 1) {
        Result_SetReal(result, 0);
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    OpenUrlArgument(result, args);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, "localhost"); }

// ---- OS and device -------------------------------------------------------------------------------
void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, double(Timing_Time())); }
void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A game header without a configuration name reports "Default", so the script gets a usable
    // text in both cases.
    const char* name = g_GameHeader.configName;
    RValue_SetString(&result, name != nullptr ? name : "Default");
}

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int map = OS_GetInfoMap();
    std::string id = OS_GetDeviceId();
    // An id longer than 2047 bytes is cut to that length, not refused. The result of the call is
    // the index of the map, from which the script reads the entries.
    if (id.size() > 2047) id.resize(2047);
    DsMap_AddStringLocked(map, "udid", id.c_str());
    DsMap_AddRealChecked(map, "is64bit", 1);
    Result_SetReal(result, map);
}

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, OS_GetLanguage()); }
void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, OS_GetRegion()); }
void F_ReturnOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, 1); }
void F_DpiX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, OS_GetDpiX()); }
void F_DpiY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, OS_GetDpiY()); }

// ---- GUI size ------------------------------------------------------------------------------------
void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_GUIWidth = KKGI32(args, 0);
    g_GUIHeight = KKGI32(args, 1);
    // A fixed size ends an earlier maximise. Offsets and scales go back to the same starting
    // values that the maximise call uses, so nothing set by that call shifts or scales the new
    // size.
    g_KukuGui.maximise = false;
    g_KukuGui.xOffset = g_KukuGui.yOffset = 2147483648.0f;
    g_KukuGui.xScale = g_KukuGui.yScale = 1;
    // While the GUI pass is running, its transform was built from the old values and has to be
    // rebuilt at once. Outside the pass the new values are just stored.
    if (g_GUIPassActive) GUI_UpdateTransform();
    Result_SetReal(result, 0);
}

// Defaults are stored first and then replaced by position: x scale, y scale, x offset, y offset.
// Missing arguments keep their defaults. With scales of 2 and 2 on a client area 1920 wide, the
// GUI width is later reported as 960.
void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_KukuGui.maximise = true;
    g_KukuGui.xOffset = g_KukuGui.yOffset = 2147483648.0f;
    g_KukuGui.xScale = g_KukuGui.yScale = 1;
    // A negative size makes GuiExtent work the extent out from the window, so a size fixed earlier
    // no longer counts.
    g_GUIWidth = g_GUIHeight = -1;
    float v[4] = {};
    // At most four values are read, which keeps the index inside v however many arguments the
    // script passes.
    for (int i = 0; i < argc && i < 4; ++i) v[i] = static_cast<float>(KKGR(args, i));
    // Exactly two arguments of -1 stand for "use the defaults", so they must not be stored as
    // scales.
    if (!(argc == 2 && v[0] == -1 && v[1] == -1)) {
        if (argc > 0) g_KukuGui.xScale = v[0];
        if (argc > 1) g_KukuGui.yScale = v[1];
        if (argc > 2) g_KukuGui.xOffset = v[2];
        if (argc > 3) g_KukuGui.yOffset = v[3];
    }
    if (g_GUIPassActive) GUI_UpdateTransform();
}

// Picks the extent in a fixed order. A size set by the script wins, and 0 counts as set. Otherwise
// the window's client area is used when the GUI is maximised or there is no application surface,
// and in the remaining case the size of that surface.
int GuiExtent(int set, bool width)
{
    if (set >= 0) return set;
    HostRect r;
    Host_GetClientRect(Host_MainWindow(), &r);
    const int client = width ? r.right - r.left : r.bottom - r.top;
    if (g_KukuGui.maximise || ApplicationSurface_Id == kNoApplicationSurface) return client;
    return width ? Surface_GetWidth(ApplicationSurface_Id) : Surface_GetHeight(ApplicationSurface_Id);
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A script can store a scale of 0 through the maximise call, and it is read as 1 here to avoid
    // a division by zero. The quotient is cut to whole units: 1366 at a scale of 1.5 gives 910.
    const float scale = g_KukuGui.xScale == 0 ? 1 : g_KukuGui.xScale;
    Result_SetReal(result, std::trunc(float(GuiExtent(g_GUIWidth, true)) / scale));
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The height uses its own scale, so unequal x and y scales give a GUI whose proportions differ
    // from the window's.
    const float scale = g_KukuGui.yScale == 0 ? 1 : g_KukuGui.yScale;
    Result_SetReal(result, std::trunc(float(GuiExtent(g_GUIHeight, false)) / scale));
}

// ---- pointers ------------------------------------------------------------------------------------
void F_MouseRawX(RValue& result, CInstance*, CInstance*, int, RValue* args) { Result_SetReal(result, IO_GetRawMouseX(KKGI32(args, 0))); }
void F_MouseRawY(RValue& result, CInstance*, CInstance*, int, RValue* args) { Result_SetReal(result, IO_GetRawMouseY(KKGI32(args, 0))); }

// Both coordinates are mapped, because GUI_WindowToGUI delivers them as a pair, and wantY picks
// the one to return. For a device outside 0 to 9 the result is not written at all, unlike the raw
// readers, which return 0 there.
void MouseToGui(RValue& result, RValue* args, bool wantY)
{
    const int device = KKGI32(args, 0);
    if (device < 0 || device > 9) return;
    float gx = 0, gy = 0;
    GUI_WindowToGUI(float(IO_DeviceX(device)), float(IO_DeviceY(device)), &gx, &gy);
    // Rounding goes down, not towards zero: a position of -0.5 becomes -1, so a pointer just left
    // of the GUI is not reported in column 0.
    Result_SetReal(result, std::floor(wantY ? gy : gx));
}
void F_MouseXToGui(RValue& result, CInstance*, CInstance*, int, RValue* args) { MouseToGui(result, args, false); }
void F_MouseYToGui(RValue& result, CInstance*, CInstance*, int, RValue* args) { MouseToGui(result, args, true); }

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, OS_IsPaused() ? 1 : 0); }
void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_HasFocus() ? 1 : 0); }

// ---- Base64 and digests --------------------------------------------------------------------------
void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    // The length runs to the first zero byte, so the text is encoded up to there and an empty text
    // is encoded as zero bytes.
    const size_t n = std::strlen(text);
    // Base64 needs four characters for each started group of three bytes, plus a terminator. For
    // 10 bytes that is 17, and the buffer has 13 + 8 = 21. The zero fill ends the string after the
    // encoded characters.
    std::vector<char> out(4 * n / 3 + 4 + 4, 0);
    base64_encode(text, n, out.data(), out.size());
    RValue_SetString(&result, out.data());
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    const size_t n = std::strlen(text);
    // Four characters carry at most three bytes. A text of 8 characters gives up to 6 bytes, and
    // the buffer holds 6 + 4 = 10.
    std::vector<uint8_t> out(3 * n / 4 + 4, 0);
    base64_decode(text, out.size(), out.data(), true);
    // The last byte is forced to zero so that reading the buffer as a string stops inside it,
    // whatever was decoded. A zero byte within the decoded data ends the returned text early.
    out.back() = 0;
    RValue_SetString(&result, reinterpret_cast<const char*>(out.data()));
}

// The text as 16-bit little-endian units; a code point above 0xFFFF gives its low and then its
// high 16 bits (not a surrogate pair), as the stored digests of such texts expect.
std::vector<uint8_t> Utf16Units(const char* text)
{
    std::vector<uint8_t> out;
    const char* p = text;
    while (*p) {
        const uint32_t c = UTF8_GetChar(&p);
        auto unit = [&](uint32_t u) { out.push_back(uint8_t(u)); out.push_back(uint8_t(u >> 8)); };
        // "A" gives the bytes 41 00. U+1F600 gives the unit F600 and then the unit 0001, that is
        // the bytes 00 F6 01 00. Real UTF-16 would give other bytes here and so another digest.
        unit(c & 0xFFFF);
        if (c >= 0x10000) unit(c >> 16);
    }
    return out;
}

// The named file's bytes from the save area, else the bundle area; false when in neither.
bool ReadAreaFile(const char* name, std::vector<uint8_t>* out)
{
    uint32_t size = 0;
    uint8_t* data = nullptr;
    // The save area is asked first, so a saved file hides a bundled file of the same name.
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    else return false;
    // The bytes are copied into the caller's vector before the loaded block is released, since
    // this function owns that block. A null block leaves the vector as it was, and the name still
    // counts as found.
    if (data) out->assign(data, data + size);
    MemoryManager::Free(data);
    return true;
}

// Has the same signature as Sha1Hex, which is what lets either one be the Digest parameter of the
// templates below.
std::string Md5Hex(const void* bytes, size_t n)
{
    uint8_t d[16];
    MD5_Digest(bytes, n, d);
    return Hex(d, 16);
}

std::string Sha1Hex(const void* bytes, size_t n)
{
    SHA1Context c;
    SHA1Reset(&c);
    SHA1Input(&c, bytes, n);
    SHA1Result(&c);
    char buf[48];
    // Each of the five words fills eight digits, padded with zeros. The size of 9 makes room for a
    // terminator, which the next word overwrites. The last one lands at index 40, within the 48
    // bytes of the buffer.
    for (int i = 0; i < 5; ++i) std::snprintf(buf + 8 * i, 9, "%08x", c.intermediateHash[i]);
    return buf;
}

// The hash is a template parameter and not an argument, so each instance has the plain signature
// of a built-in and can stand in the table directly.
template <std::string (*Digest)(const void*, size_t)>
void F_DigestUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    SetText(result, Digest(text, std::strlen(text)));
}

// Hashes the 16-bit units instead of the UTF-8 bytes, so even plain ASCII gives another digest
// than the utf8 form: "A" is hashed as 41 00 here and as 41 there.
template <std::string (*Digest)(const void*, size_t)>
void F_DigestUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::vector<uint8_t> units = Utf16Units(KKGS(args, 0));
    SetText(result, Digest(units.data(), units.size()));
}

template <std::string (*Digest)(const void*, size_t)>
void F_DigestFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::vector<uint8_t> bytes;
    // A name found in neither area gives an empty text and no error. A file that exists but is
    // empty still gets a full digest, the one of zero bytes, so a script can tell the two apart.
    if (!ReadAreaFile(KKGS(args, 0), &bytes)) {
        SetText(result, "");
        return;
    }
    SetText(result, Digest(bytes.data(), bytes.size()));
}

// ---- network, power, orientation, analytics ------------------------------------------------------
void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument counts as 1. Values from 0 to 3 are accepted, but the value does not
    // reach the connection query, so within that range the answer does not depend on it.
    const int attempt = argc > 0 ? KKGI32(args, 0) : 1;
    if (attempt < 0 || attempt > 3) {
        RaiseRuntimeError("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", attempt);
        return;
    }
    Result_SetBool(result, OS_IsInternetConnected());
}

// The argument is read and dropped, so whatever the reader does with an unsuitable value still
// happens although there is no setting to change.
void F_ReadBool(RValue&, CInstance*, CInstance*, int, RValue* args) { (void)KKGB(args, 0); }
// Reads no argument, so it can serve rows with different argument counts: the tilt queries pass
// none, os_lock_orientation passes one.
void F_ReturnZeroNoRead(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, 0); }
void F_OsSetOrientationLock(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    (void)KKGB(args, 0);
    (void)KKGB(args, 1);
    Result_SetReal(result, 0);
}

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int, RValue*) {}

// After the event name the arguments come in pairs of string and number. Five arguments make two
// pairs, at the indexes 1, 2 and 3, 4. With four, the division gives one pair and the last
// argument is not looked at. One error is raised however many pairs are malformed.
void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    bool malformed = false;
    for (int p = 0; p < (argc - 1) / 2; ++p)
        if (RValue_GetKind(&args[1 + 2 * p]) != RVK_STRING || RValue_GetKind(&args[2 + 2 * p]) != RVK_NUMBER) malformed = true;
    if (malformed) RaiseRuntimeError("malformed analytics parameter must be string, number pair");
}

// The checked or unchecked bodies of the grid accessors and the vertex writers.
void F_ReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The flag is the opposite of the argument: release mode 1 turns the argument checks off, and
    // 0 turns them on again.
    g_KukuGui.argumentChecks = KKGR(args, 0) < 0.5;
    DsGrid_SelectAccessors(g_KukuGui.argumentChecks);
    VertexBuffer_SetReleaseMode(g_KukuGui.argumentChecks);
}

// ---- application surface -------------------------------------------------------------------------
void F_SurfaceDrawEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { g_KukuGui.surfaceAutoDraw = KKGR(args, 0) > 0.5; }

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int l = 0, t = 0, r = 0, b = 0;
    Window_GetLetterboxRect(&l, &t, &r, &b);
    // The old content of the result is released before the array replaces it, since a reference
    // held there would otherwise be lost. The array holds left, top, right and bottom in that
    // order.
    RValue_FreeIfRef(&result);
    RValue_CreateArrayOfReals(&result, 4, double(l), double(t), double(r), double(b));
}

void F_SurfaceEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The size is saved before the switch changes, and just while the surface is enabled. Repeated
    // calls to disable it therefore keep the size that it had when it was last on.
    if (g_ApplicationSurfaceEnabled) {
        g_KukuGui.savedSurfaceWidth = g_ApplicationSurfaceWidth;
        g_KukuGui.savedSurfaceHeight = g_ApplicationSurfaceHeight;
    }
    g_ApplicationSurfaceEnabled = KKGR(args, 0) > 0.5;
}

void F_SurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, g_ApplicationSurfaceEnabled ? 1 : 0); }
void F_StubFuncString(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_FreeIfRef(&result); RValue_InitConstString(&result, ""); }

// ---- input replay --------------------------------------------------------------------------------
void F_RecordInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args) { InputReplay_StartRecording(KKGI32(args, 0)); }
void F_SaveInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args) { InputReplay_Save(KKGS(args, 0)); }
void F_InputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The recording has to be loaded before playback starts, as playback works on what the load
    // has brought in.
    InputReplay_Load(KKGS(args, 0));
    InputReplay_StartPlayback();
}

// A row gives the script name, the body and the argument count. Names that share a body change
// together when the body is edited, as with the two spellings of maximise. Features without a body
// here are bound to a stub or to a body that returns a constant.
const BuiltinRow kKukuRows[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"Kuku_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"Kuku_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"Kuku_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"Kuku_HideVirtualKey", F_VirtualKeyHide, 1},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"url_open", F_UrlOpen, 1},
    {"Kuku_OpenURL", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"Kuku_OpenURL_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenExt, 3},
    {"Kuku_OpenURL_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"get_timer", F_GetTimer, 0},
    {"Kuku_GetTimer", F_GetTimer, 0},
    {"Kuku_GetDevice", Stub_ReturnMinusOne, 0},
    {"Kuku_GetCPUDetails", Stub_BuiltinReturnZero, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"Kuku_GetConfig", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"code_is_compiled", F_ReturnOne, 0},
    {"display_get_dpi_x", F_DpiX, 0},
    {"display_get_dpi_y", F_DpiY, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"Kuku_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"Kuku_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Kuku_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"Kuku_MouseX", F_DeviceMouseX, 1},
    {"Kuku_MouseY", F_DeviceMouseY, 1},
    {"device_mouse_raw_x", F_MouseRawX, 1},
    {"Kuku_MouseXRaw", F_MouseRawX, 1},
    {"device_mouse_raw_y", F_MouseRawY, 1},
    {"Kuku_MouseYRaw", F_MouseRawY, 1},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"device_mouse_x_to_gui", F_MouseXToGui, 1},
    {"device_mouse_y_to_gui", F_MouseYToGui, 1},
    {"device_get_tilt_x", F_ReturnZeroNoRead, 0},
    {"device_get_tilt_y", F_ReturnZeroNoRead, 0},
    {"device_get_tilt_z", F_ReturnZeroNoRead, 0},
    {"Kuku_GetTiltX", F_ReturnZeroNoRead, 0},
    {"Kuku_GetTiltY", F_ReturnZeroNoRead, 0},
    {"Kuku_GetTiltZ", F_ReturnZeroNoRead, 0},
    {"device_is_keypad_open", F_ReturnZeroNoRead, 0},
    {"Kuku_IsKeypadOpen", F_ReturnZeroNoRead, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_DigestUnicode<Md5Hex>, 1},
    {"md5_string_utf8", F_DigestUtf8<Md5Hex>, 1},
    {"md5_file", F_DigestFile<Md5Hex>, 1},
    {"sha1_string_unicode", F_DigestUnicode<Sha1Hex>, 1},
    {"sha1_string_utf8", F_DigestUtf8<Sha1Hex>, 1},
    {"sha1_file", F_DigestFile<Sha1Hex>, 1},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_powersave_enable", F_ReadBool, 1},
    {"os_lock_orientation", F_ReturnZeroNoRead, 1},
    {"os_set_orientation_lock", F_OsSetOrientationLock, 2},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    {"pfl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_SurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_SurfaceEnable, 1},
    {"application_surface_is_enabled", F_SurfaceIsEnabled, 0},
    {"extension_stubfunc_string", F_StubFuncString, 0},
    {"lvx_record_input_playback", F_RecordInputPlayback, 1},
    {"lvx_save_input_playback", F_SaveInputPlayback, 1},
    {"lvx_input_playback", F_InputPlayback, 1},
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", Stub_ReturnZeroReal, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
};

} // namespace

// Lies outside the unnamed namespace because the header offers it to other code. The range test
// comes before the call, so IO_DeviceX is not asked about a device outside 0 to 9.
int32_t IO_GetRawMouseX(int device) { return device >= 0 && device <= 9 ? IO_DeviceX(device) : 0; }
int32_t IO_GetRawMouseY(int device) { return device >= 0 && device <= 9 ? IO_DeviceY(device) : 0; }


// Fills the built-in table from three sources: the rows above, and the two name lists of features
// that answer 0 or -1. It ends by calling InitFunctions_Internal, so the caller gets that group
// registered as well.
void InitFunctions_Kuku()
{
    BuiltinRows_Add(kKukuRows);
    // The stub names are data. A further name that should answer 0 needs an entry in the list and
    // no new function.
    for (int i = 0; i < kStubNamesReturnZeroCount; ++i)
        BuiltinTable_Add(kStubNamesReturnZero[i].name, Stub_BuiltinReturnZero, kStubNamesReturnZero[i].argCount, false);
    for (int i = 0; i < kStubNamesReturnMinusOneCount; ++i)
        BuiltinTable_Add(kStubNamesReturnMinusOne[i].name, Stub_ReturnMinusOne, kStubNamesReturnMinusOne[i].argCount, false);
    InitFunctions_Internal();
}
