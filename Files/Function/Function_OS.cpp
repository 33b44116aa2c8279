/*
 * Answers the runtime's questions about the machine, locale, window, clipboard and browser by
 * asking the Host_ and System_ layers and converting the replies to script values. Language
 * queries go from locale name to language letters, from those to a primary identifier, and from
 * that to the first table code with the same identifier. URLs are cleaned up and then handed to
 * the opener program, the one piece of changeable state kept here. Built-ins of other Windows
 * platforms are registered by name with bodies that log a line and return 0.
 */
#include "Files/Function/Function_OS.h"

#include "Compat/Host/Host.h"
#include "Compat/System/System.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_StubNames.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cctype>
#include <cstring>

namespace {

// Primary languages and their codes, searched from the first row. The identifiers are the ones
// the runtime's language queries have always used; rows after a repeated identifier are never
// reached, and are kept so the table stays the one its users know.
struct LanguageRow {
    int id;
    const char* code;
};
const LanguageRow kLanguages[] = {
    {0x36, "af"}, {0x1C, "sq"}, {0x84, "gsw"}, {0x5E, "am"}, {0x01, "ar"}, {0x2B, "hy"}, {0x4D, "as"}, {0x2C, "az"},
    {0x6D, "ba"}, {0x2D, "eu"}, {0x23, "be"}, {0x45, "bn"}, {0x7E, "br"}, {0x02, "bg"}, {0x92, "ku"}, {0x5C, "chr"},
    {0x03, "ca"}, {0x04, "zh"}, {0x83, "co"}, {0x1A, "hr"}, {0x05, "cs"}, {0x06, "da"}, {0x8C, "prs"}, {0x65, "dv"},
    {0x13, "nl"}, {0x09, "en"}, {0x25, "et"}, {0x38, "fo"}, {0x64, "fil"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x62, "fy"},
    {0x56, "gl"}, {0x37, "ka"}, {0x07, "de"}, {0x08, "el"}, {0x6F, "kl"}, {0x47, "gu"}, {0x68, "ha"}, {0x75, "haw"},
    {0x0D, "he"}, {0x39, "hi"}, {0x0E, "hu"}, {0x0F, "is"}, {0x70, "ig"}, {0x21, "id"}, {0x5D, "iu"}, {0x3C, "ga"},
    {0x34, "xh"}, {0x35, "zu"}, {0x10, "it"}, {0x11, "ja"}, {0x4B, "kn"}, {0x3F, "kk"}, {0x53, "kh"}, {0x86, "qut"},
    {0x87, "rw"}, {0x57, "kok"}, {0x12, "ko"}, {0x40, "ky"}, {0x54, "lo"}, {0x26, "lv"}, {0x27, "lt"}, {0x2E, "dsb"},
    {0x6E, "lb"}, {0x2F, "mk"}, {0x3E, "ms"}, {0x4C, "ml"}, {0x3A, "mt"}, {0x81, "mi"}, {0x7A, "arn"}, {0x4E, "mr"},
    {0x7C, "moh"}, {0x50, "mn"}, {0x61, "ne"}, {0x14, "no"}, {0x82, "oc"}, {0x48, "or"}, {0x63, "ps"}, {0x15, "pl"},
    {0x16, "pt"}, {0x67, "ff"}, {0x46, "pa"}, {0x6B, "quz"}, {0x18, "ro"}, {0x17, "rm"}, {0x19, "ru"}, {0x85, "sah"},
    {0x3B, "smn"}, {0x4F, "sa"}, {0x6C, "nso"}, {0x32, "tn"}, {0x5B, "si"}, {0x1B, "sk"}, {0x24, "sl"}, {0x0A, "es"},
    {0x41, "sw"}, {0x1D, "sv"}, {0x5A, "syr"}, {0x28, "tg"}, {0x5F, "tzm"}, {0x49, "ta"}, {0x44, "tt"}, {0x4A, "te"},
    {0x1E, "th"}, {0x51, "bo"}, {0x73, "ti"}, {0x1F, "tr"}, {0x42, "tk"}, {0x22, "uk"}, {0x2E, "hsb"}, {0x20, "ur"},
    {0x80, "ug"}, {0x43, "uz"}, {0x03, "ca"}, {0x2A, "vi"}, {0x52, "cy"}, {0x88, "wo"}, {0x78, "ii"}, {0x6A, "yo"},
};

// Locale language codes whose primary language the table lists under another code (the locale
// names several languages of one primary identifier, or an older code of it).
const LanguageRow kLocaleCodes[] = {
    {0x14, "nb"}, {0x14, "nn"}, {0x1A, "sr"}, {0x1A, "bs"}, {0x53, "km"}, {0x92, "ckb"}, {0x3B, "se"},
    {0x3B, "sma"}, {0x3B, "smj"}, {0x3B, "sms"}, {0x64, "tl"}, {0x6B, "qu"}, {0x86, "quc"}, {0x0D, "iw"},
    {0x21, "in"},
};

// OpenURL starts this program, and OpenURL_SetOpener replaces it.
std::string g_opener = "xdg-open";

// The locale name's language part: the letters before '_', '.' or '@', lower-cased.
std::string LanguagePart(const char* name)
{
    std::string out;
    // A null name gives an empty string. The cast to unsigned char is needed because std::tolower
    // is undefined for negative char values, which bytes outside ASCII may have.
    for (const char* p = name; p && *p && *p != '_' && *p != '.' && *p != '@'; ++p)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

void Stub_Windows8(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The call is logged and answered with 0 instead of raising, so a script that uses the name
    // keeps running.
    g_ErrorConsole.Output("Windows8 functionality not supported\n");
    Result_SetReal(result, 0);
}

void Stub_WindowsUWP(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_ErrorConsole.Output("Windows UWP functionality not supported\n");
    Result_SetReal(result, 0);
}

void SetPointer(RValue& result, void* p)
{
    // The old value is released before the fields are overwritten, or its reference would be lost.
    // The new pointer is only stored, not owned.
    RValue_FreeIfRef(&result);
    result.ptr = p;
    result.flags = 0;
    result.kind = RVK_PTR;
}

} // namespace

float OS_GetDpiX() { return static_cast<float>(Host_GetDpi()); }
float OS_GetDpiY() { return static_cast<float>(Host_GetDpi()); }

double OS_GetBrowserWidth()
{
    HostRect r;
    // The rectangle is read only when the host filled it in; otherwise the answer is 0.
    return Host_GetClientRect(Host_MainWindow(), &r) ? double(r.right - r.left) : 0.0;
}

double OS_GetBrowserHeight()
{
    HostRect r;
    return Host_GetClientRect(Host_MainWindow(), &r) ? double(r.bottom - r.top) : 0.0;
}

int OS_GetDeviceType() { return -1; }

double OS_GetVersion()
{
    int major = 0, minor = 0;
    if (!System_OsVersion(&major, &minor)) return -1;
    // The major number sits above the low 16 bits: release 5.15 gives 5 × 65536 + 15 = 327695.
    return double(major) * 65536.0 + double(minor);
}

// Looks for the language letters among the extra locale codes first, then in the main table. The
// match is exact after lower-casing: "C" becomes "c", which neither table lists, so the result is
// -1.
int OS_PrimaryLanguageOfLocale(const char* localeName)
{
    const std::string code = LanguagePart(localeName);
    for (const LanguageRow& row : kLocaleCodes)
        if (code == row.code) return row.id;
    for (const LanguageRow& row : kLanguages)
        if (code == row.code) return row.id;
    return -1;
}

// Goes through the identifier instead of returning the locale's own letters, so languages that
// share an identifier give one code. "sr_RS" is found as 0x1A, whose first row is "hr". An unknown
// locale gives -1, which no row has, and so "--".
const char* OS_LanguageForLocale(const char* localeName)
{
    const int id = OS_PrimaryLanguageOfLocale(localeName);
    for (const LanguageRow& row : kLanguages)
        if (row.id == id) return row.code;   // the first row of the identifier
    return "--";
}

// The locale string may be a temporary, but the returned pointer refers to the table or to a
// literal, so it stays valid after the call.
const char* OS_GetLanguage() { return OS_LanguageForLocale(System_LocaleName().c_str()); }

// Copies what follows the first underscore up to an encoding or modifier mark, keeping its case:
// "sr_RS@latin" gives "RS". A null name or one without an underscore gives an empty string.
std::string OS_RegionForLocale(const char* localeName)
{
    const char* under = localeName ? std::strchr(localeName, '_') : nullptr;
    if (under == nullptr) return "";
    std::string out;
    for (const char* p = under + 1; *p && *p != '.' && *p != '@' && out.size() < 9; ++p) out += *p;
    return out;
}

std::string OS_GetRegion() { return OS_RegionForLocale(System_LocaleName().c_str()); }

bool OS_IsInternetConnected() { return System_NetworkUp(); }

// Builds a new map on every call and returns its id. Nothing here destroys the map, so that is
// left to the caller.
int OS_GetInfoMap()
{
    // The software device has no adapter of its own: it describes itself, with no dedicated
    // memory, and hands out the device, context and swap chain as pointer values.
    const int map = DsMap_CreateWithPairs(8, "video_adapter_description", 0.0, "Software rasteriser",
                                          "video_adapter_vendorid", 0.0, nullptr, "video_adapter_deviceid", 0.0, nullptr,
                                          "video_adapter_subsysid", 0.0, nullptr, "video_adapter_revision", 0.0, nullptr,
                                          "video_adapter_dedicatedvideomemory", 0.0, nullptr,
                                          "video_adapter_dedicatedsystemmemory", 0.0, nullptr,
                                          "video_adapter_sharedsystemmemory", 0.0, nullptr);
    // Held until the function returns, so the lookup and the three additions happen under one
    // lock.
    DsMutexLock hold;
    if (CDS_Map* m = DsMap_Get(map)) {
        const struct { const char* key; void* p; } pointers[] = {
            {"video_d3d11_device", GR_D3D_Device}, {"video_d3d11_context", GR_D3D_Context}, {"video_d3d11_swapchain", g_SwapChain}};
        for (const auto& e : pointers) {
            RValue key, value;
            RValue_InitString(&key, e.key);
            // The value is filled in by hand as a bare pointer. It owns nothing, so only the key
            // string is freed after the addition.
            value.ptr = e.p;
            value.flags = 0;
            value.kind = RVK_PTR;
            m->Add(&key, &value);
            RValue_Free(&key);
        }
    }
    return map;
}

std::string OS_GetDeviceId()
{
    std::string id = System_MachineId();
    return id.empty() ? "NOT SUPPORTED" : id;
}

// The null test matters: without a main window, a null focus would otherwise compare equal and
// count as having the focus.
bool Window_HasFocus() { return Host_MainWindow() != nullptr && Host_GetFocus() == Host_MainWindow(); }

std::string OpenURL_Normalise(const char* url)
{
    std::string s = url ? url : "";
    // Backslashes are turned first, so that the loop below also collapses mixed runs of both
    // kinds.
    for (char& c : s)
        if (c == '\\') c = '/';
    std::string out;
    for (char c : s) {
        // A slash after a slash is dropped, except the second slash of "scheme://".
        const size_t n = out.size();
        if (c == '/' && n > 0 && out[n - 1] == '/' && !(n > 1 && out[n - 2] == ':')) continue;
        out += c;
    }
    return out;
}

// The return value tells only whether the opener was started. It runs detached, so a later failure
// inside the browser is not seen here.
int OpenURL(const char* url)
{
    const std::string target = OpenURL_Normalise(url);
    if (!System_SpawnDetached(g_opener.c_str(), target.c_str())) {
        g_ErrorConsole.Output("OpenURL: ShellExecute failed.\n");
        return 1;
    }
    return 0;
}

// The name is copied into g_opener, so the caller need not keep its text alive.
void OpenURL_SetOpener(const char* program) { g_opener = program ? program : "xdg-open"; }

void Stub_ReturnZeroReal(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, 0); }

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetBool(result, Host_HasClipboardText()); }

void F_ClipboardSetText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Only a string is accepted. Any other kind leaves the clipboard as it was and returns 0. The
    // argument count is not looked at, so one argument must be present.
    if (RValue_GetKind(&args[0]) != RVK_STRING) {
        Result_SetReal(result, 0);
        return;
    }
    const char* text = KKGS(args, 0);
    Host_SetClipboardText(text ? text : "");
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const std::string text = Host_GetClipboardText();
    // The length is passed along with the bytes, so the end of the text does not depend on a
    // terminating zero.
    RValue_SetStringBytes(&result, text.data(), text.size());
}

void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*) { SetPointer(result, Host_MainWindow()); }
// The same device pointer that OS_GetInfoMap lists as "video_d3d11_device".
void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*) { SetPointer(result, GR_D3D_Device); }

// Registers every name of the two stub tables with its own argument count. All names of one
// platform share one body, so the logged line tells the platform but not which function was
// called.
void InitFunctions_PlatformStubs()
{
    for (int i = 0; i < kStubNamesWindows8Count; ++i)
        BuiltinTable_Add(kStubNamesWindows8[i].name, Stub_Windows8, kStubNamesWindows8[i].argCount, false);
    for (int i = 0; i < kStubNamesWindowsUWPCount; ++i)
        BuiltinTable_Add(kStubNamesWindowsUWP[i].name, Stub_WindowsUWP, kStubNamesWindowsUWP[i].argCount, false);
}
