// The file group: registration, INI files, parameters, the environment, load_csv and HTTP.
//
// Families live in modules of their own: Function_FileText (text and binary file handles),
// Function_FileSystem (files, folders, enumeration, names, zip) and Function_FileJson (JSON).
// This module registers the whole group in its fixed order and holds the small families.
#include "Files/Function/Function_File.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Console.h"
#include "Files/Function/Function_FileKit.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/IniFile.h"
#include "Files/IO/LoadSave.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Various.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// The count must match exactly. On a mismatch the error is raised and false returned, and callers
// then leave without touching their arguments, so no index beyond argc is read.
bool File_ArgCount(int argc, int count)
{
    if (argc == count) return true;
    // The message names the running built-in. With none recorded it falls back to a fixed word, so
    // the null pointer is not followed.
    RaiseRuntimeError("%s() - wrong number of arguments", CurrentBuiltin ? CurrentBuiltin->name : "file");
    return false;
}

// No conversion takes place: a number gives null, which lets a caller tell a wrong kind from an
// empty string. The pointer belongs to the argument, so callers must not free it.
const char* File_StringOrNull(RValue* args, int index)
{
    return RValue_GetKind(&args[index]) == RVK_STRING ? args[index].AsString() : nullptr;
}

// ---- INI files -----------------------------------------------------------------------------------

FILE_BUILTIN(ini_open)
{
    if (File_ArgCount(argc, 1)) Ini_Open(KKGS(args, 0));
}

FILE_BUILTIN(ini_open_from_string)
{
    // A value that is not a string reaches the INI module as null and raises no error here.
    if (File_ArgCount(argc, 1)) Ini_OpenFromString(File_StringOrNull(args, 0));
}

FILE_BUILTIN(ini_close)
{
    if (!File_ArgCount(argc, 0)) return;
    // The closed file's text is handed over to this function. It has to be copied into the result
    // before it is freed, so the order of the next two lines matters.
    char* text = Ini_Close();
    RValue_SetString(&result, text);
    MemoryManager::Free(text);
}

FILE_BUILTIN(ini_read_string)
{
    if (!File_ArgCount(argc, 3)) return;
    // Arguments are read into locals one by one because C++ leaves the evaluation order inside a
    // call open. This way section, key and fallback are converted in script order.
    const char* section = KKGS(args, 0);
    const char* key = KKGS(args, 1);
    const char* fallback = KKGS(args, 2);
    const char* value = Ini_ReadString(section, key, fallback);
    // A null value leaves the result as the caller prepared it.
    if (value) RValue_SetString(&result, value);
}

FILE_BUILTIN(ini_read_real)
{
    if (!File_ArgCount(argc, 3)) return;
    const char* section = KKGS(args, 0);
    const char* key = KKGS(args, 1);
    // The default is read last and passed as a double, so it serves as the fallback without going
    // through text.
    Result_SetReal(result, Ini_ReadReal(section, key, KKGR(args, 2)));
}

FILE_BUILTIN(ini_write_string)
{
    if (!File_ArgCount(argc, 3)) return;
    const char* section = KKGS(args, 0);
    const char* key = KKGS(args, 1);
    Ini_WriteString(section, key, KKGS(args, 2));
}

FILE_BUILTIN(ini_write_real)
{
    if (!File_ArgCount(argc, 3)) return;
    const char* section = KKGS(args, 0);
    const char* key = KKGS(args, 1);
    Ini_WriteReal(section, key, KKGR(args, 2));
}

FILE_BUILTIN(ini_key_exists)
{
    if (!File_ArgCount(argc, 2)) return;
    const char* section = KKGS(args, 0);
    // The section is read in its own statement above, so it is converted before the key. The
    // answer is reduced to 1 or 0.
    Result_SetReal(result, Ini_KeyExists(section, KKGS(args, 1)) ? 1 : 0);
}

FILE_BUILTIN(ini_section_exists)
{
    if (File_ArgCount(argc, 1)) Result_SetReal(result, Ini_SectionExists(KKGS(args, 0)) ? 1 : 0);
}

FILE_BUILTIN(ini_key_delete)
{
    if (!File_ArgCount(argc, 2)) return;
    const char* section = KKGS(args, 0);
    Result_SetReal(result, Ini_KeyDelete(section, KKGS(args, 1)) ? 1 : 0);
}

FILE_BUILTIN(ini_section_delete)
{
    if (File_ArgCount(argc, 1)) Result_SetReal(result, Ini_SectionDelete(KKGS(args, 0)) ? 1 : 0);
}

// ---- Parameters, environment, CSV ------------------------------------------------------------------

namespace {
// Holds its own copies of the command-line tokens. It is visible only in this module, and the
// functions below are the only way to it.
std::vector<std::string> g_tokens;
} // namespace

// Replaces the former list as a whole. A null token is stored as an empty string so that later
// positions do not shift: for "a", null, "b" the count is 3 and index 2 is still "b".
void CommandLine_SetTokens(int count, const char* const* tokens)
{
    g_tokens.clear();
    for (int i = 0; i < count; ++i) g_tokens.emplace_back(tokens[i] ? tokens[i] : "");
}

int GetCommandLineArgCount() { return int(g_tokens.size()); }

// Stores a fresh copy that the caller must release with MemoryManager::Free, or null for an index
// outside the list. With three tokens the valid indices are 0 to 2.
void CommandLine_GetArg(char** out, int index)
{
    *out = index >= 0 && index < int(g_tokens.size()) ? kk_strdup(g_tokens[size_t(index)].c_str()) : nullptr;
}

FILE_BUILTIN(parameter_count)
{
    if (File_ArgCount(argc, 0)) Result_SetReal(result, GetCommandLineArgCount());
}

FILE_BUILTIN(parameter_string)
{
    if (!File_ArgCount(argc, 1)) return;
    char* token = nullptr;
    CommandLine_GetArg(&token, KKGI32(args, 0));
    // An index out of range reads as an empty string and raises no error. The count from
    // parameter_count is what tells it from an empty token.
    RValue_SetString(&result, token ? token : "");
    MemoryManager::Free(token);
}

FILE_BUILTIN(environment_get_variable)
{
    if (!File_ArgCount(argc, 1)) return;
    // A name that is not a string skips the lookup and gives the same empty answer as a variable
    // that is not set.
    const char* name = File_StringOrNull(args, 0);
    char* value = name ? GetEnvUTF8(name) : nullptr;
    RValue_SetString(&result, value ? value : "");
    MemoryManager::Free(value);
}

// Returns the index of the new grid, or -1 when the name is empty, the file cannot be read or it
// holds no text.
int Csv_LoadToGrid(const char* fileName)
{
    if (!fileName || !*fileName) return -1;
    uint32_t size = 0;
    // The save area is asked first, so a file written there hides a bundled file of the same name.
    // Either reader returns a block that this function must free.
    uint8_t* data = LoadSave_SaveFileExists(fileName) ? LoadSave_ReadSaveFile(fileName, &size)
                                                      : LoadSave_ReadBundleFile(fileName, &size);
    if (!data) return -1;
    int index = -1;
    // An empty file or one starting with a zero byte is not parsed, and index keeps its -1.
    if (size > 0 && data[0] != 0) index = Csv_LoadTextToGrid(reinterpret_cast<const char*>(data), size);
    // The block is freed whether or not it was parsed, so the grid must not keep pointers into it.
    MemoryManager::Free(data);
    return index;
}

FILE_BUILTIN(load_csv)
{
    // Set before any check, so every early exit below leaves -1 as the answer.
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    // Numbers are refused here and not converted into a file name.
    if (RValue_GetKind(&args[0]) != RVK_STRING) return RaiseRuntimeError("load_csv - parameter should be a filename");
    Result_SetReal(result, Csv_LoadToGrid(KKGS(args, 0)));
}

// ---- HTTP ------------------------------------------------------------------------------------------
// Each built-in returns the id its request receives, or -1 for an address that is not http:// or
// https://; the answer arrives as the asynchronous event of subtype 62.

namespace {

bool HttpUrl(const char* url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// Builds the map handed to the script's event. Each entry is a key, a number and a string, with a
// null string marking a numeric entry. A text result gives five entries. Without one the numeric
// result is stored, and two more entries give the bytes received.
int ResultMap(HTTP_REQ_CONTEXT* r, const char* resultText, double resultNumber, double status)
{
    const char* url = r->m_pUrl ? r->m_pUrl : "";
    const int map = resultText ? DsMap_CreateWithPairs(5, "id", double(r->m_id), static_cast<const char*>(nullptr), "url", 0.0, url,
                                                       "result", 0.0, resultText, "http_status", double(r->m_status),
                                                       static_cast<const char*>(nullptr), "status", status,
                                                       static_cast<const char*>(nullptr))
                               : DsMap_CreateWithPairs(7, "id", double(r->m_id), static_cast<const char*>(nullptr), "url", 0.0, url,
                                                       "result", resultNumber, static_cast<const char*>(nullptr), "http_status",
                                                       double(r->m_status), static_cast<const char*>(nullptr), "status", status,
                                                       static_cast<const char*>(nullptr), "contentLength",
                                                       double(r->m_bytesReceived), static_cast<const char*>(nullptr),
                                                       "sizeDownloaded", double(r->m_bytesReceived),
                                                       static_cast<const char*>(nullptr));
    // Added separately for both shapes. The entry holds the number of the header map, not a copy
    // of its contents.
    DsMap_AddRealChecked(map, "response_headers", r->m_headerMap);
    return map;
}

int Http_CompleteText(HTTP_REQ_CONTEXT* r, void* userData, int* asyncMap)
{
    // The received bytes are copied to gain a terminating zero. Missing data or a negative count
    // gives an empty body. As the text is passed on as a C string, it ends at the first zero byte.
    const std::string body(reinterpret_cast<const char*>(r->m_pData ? r->m_pData : reinterpret_cast<const uint8_t*>("")),
                           r->m_pData ? size_t(std::max(r->m_bytesReceived, 0)) : 0);
    *asyncMap = ResultMap(r, body.c_str(), 0, HttpRequest_Complete(r) ? 0 : -1);
    MemoryManager::Free(userData);
    // Cleared after the free, so the request does not keep a dangling pointer.
    r->m_pUserData = nullptr;
    return kAsyncSubtype_Http;
}

// Takes ownership of the path that http_get_file copied for it. The event's result is that path,
// also on failure; status 0 needs both a complete request and a successful write.
int Http_CompleteFile(HTTP_REQ_CONTEXT* r, void* userData, int* asyncMap)
{
    char* path = static_cast<char*>(userData);
    // Stands in for missing data, so an empty reply still passes a valid pointer to the writer.
    static const uint8_t kNothing = 0;
    // The order of the tests matters: an incomplete request stops the chain before anything is
    // written to the path.
    const bool written = path && HttpRequest_Complete(r) &&
                         LoadSave_WriteSaveFile(path, r->m_pData ? r->m_pData : &kNothing, uint32_t(r->m_bytesReceived));
    *asyncMap = ResultMap(r, path ? path : "", 0, written ? 0 : -1);
    MemoryManager::Free(path);
    r->m_pUserData = nullptr;
    return kAsyncSubtype_Http;
}

// Writes the reply into the script's buffer and gives back the reference http_request took. The
// buffer itself is not freed here.
int Http_CompleteBuffer(HTTP_REQ_CONTEXT* r, void* userData, int* asyncMap)
{
    auto* buffer = static_cast<IBuffer*>(userData);
    double position = 0;
    if (buffer) {
        if (HttpRequest_Complete(r) && r->m_pData) {
            // The reply goes in at the buffer's current position, so earlier content before that
            // point is kept. A negative return means failure and leaves the position alone.
            const int end = Buffer_CopyInto(buffer, r->m_pData, r->m_bytesReceived, 0, r->m_bytesReceived,
                                            buffer->m_position, true, false, false);
            if (end >= 0) buffer->m_position = end;
        }
        // Read after the copy, so on success the script gets the new end position and on failure
        // the unchanged one.
        position = buffer->m_position;
        // Pairs with the increment in http_request and runs for failed requests too, otherwise the
        // buffer would stay referenced. A count that falls below zero is reported and set back to
        // 0.
        if (--buffer->m_refCount < 0) {
            g_ErrorConsole.Output("Decrementing buffer ref count to less than zero\n");
            buffer->m_refCount = 0;
        }
    }
    *asyncMap = ResultMap(r, nullptr, position, HttpRequest_Complete(r) ? 0 : -1);
    return kAsyncSubtype_Http;
}

// Tests for equality without regard to case, not just for a prefix: "content-length" matches
// "Content-Length", but "Content-Length-X" does not.
bool StartsWithNoCase(const char* text, const char* word)
{
    // A shorter text stops the loop by itself, since its terminating zero differs from the next
    // letter of the word. The casts are needed because tolower is undefined for negative char
    // values.
    for (; *word; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*word))) return false;
    return *text == 0;
}

// The header lines of a ds_map, and what its entries say of the length and cookies.
std::string HeaderText(int mapIndex, int* contentLength, bool* hasCookie)
{
    std::string out;
    // Held for the lookup and both passes, so the map cannot change between settling the length
    // and writing it out.
    DsMutexLock lock;
    CDS_Map* map = g_DsMaps.Get(mapIndex);
    // An unknown map gives no headers and leaves both outputs as the caller set them.
    if (!map) return out;
    // The first pass only gathers. The length has to be final before any line is written, because
    // keys differing only in case can declare it more than once.
    map->ForEach([&](CDS_MapEntry* e) {
        const char* key = RValue_GetKind(&e->m_Key) == RVK_STRING ? e->m_Key.AsString() : nullptr;
        if (!key) return;
        if (StartsWithNoCase(key, "Content-Length")) {
            const int declared = int(std::strtol(KKGS(&e->m_Value, 0), nullptr, 10));
            // The smaller length wins, and -1 means none is known yet. With 100 bytes in the
            // buffer, a declared 40 gives 40 and a declared 500 gives 100.
            if (*contentLength < 0 || *contentLength > declared) *contentLength = declared;
        }
        if (StartsWithNoCase(key, "Cookie")) *hasCookie = true;
    });
    map->ForEach([&](CDS_MapEntry* e) {
        // Here keys of other kinds are converted to text and written as well, although the first
        // pass skipped them.
        const char* key = KKGS(&e->m_Key, 0);
        out += key;
        out += ": ";
        // Writes the settled length in place of the entry's own value, so the header agrees with
        // the number of buffer bytes sent.
        if (RValue_GetKind(&e->m_Key) == RVK_STRING && StartsWithNoCase(key, "Content-Length")) out += std::to_string(*contentLength);
        else out += KKGS(&e->m_Value, 0);
        // Every line ends in CR LF, the last one included.
        out += "\r\n";
    });
    return out;
}

} // namespace

FILE_BUILTIN(http_get)
{
    // Set ahead of the checks, so even a call that is refused marks HTTP as used.
    Http_UsedByScripts = 1;
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    const char* url = File_StringOrNull(args, 0);
    if (!HttpUrl(url)) return;
    // The id is taken just before the request starts, because the start itself returns nothing
    // used here. Keep the two calls together: a request started between them would receive this
    // id.
    const int id = HttpRequest_NextId();
    LoadSave_HttpGet(url, Http_CompleteText, nullptr, nullptr);
    Result_SetReal(result, id);
}

FILE_BUILTIN(http_get_file)
{
    Http_UsedByScripts = 1;
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 2)) return;
    const char* url = File_StringOrNull(args, 0);
    if (!HttpUrl(url)) return;
    char mapped[1024];
    // A name that cannot be mapped, or maps to nothing, ends the call with -1 before any request
    // is sent.
    if (LoadSave_MapSavePath(mapped, sizeof mapped, KKGS(args, 1)) != 0 || !mapped[0]) return;
    // Folders are made now, so the path is ready when the reply is written later.
    File_CreateDirectoriesForPath(mapped);
    const int id = HttpRequest_NextId();
    // The path is copied to the heap because the local array is gone by the time the reply
    // arrives. Http_CompleteFile frees the copy.
    LoadSave_HttpGet(url, Http_CompleteFile, nullptr, kk_strdup(mapped));
    Result_SetReal(result, id);
}

FILE_BUILTIN(http_post_string)
{
    Http_UsedByScripts = 1;
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 2)) return;
    const char* url = File_StringOrNull(args, 0);
    if (!HttpUrl(url)) return;
    const int id = HttpRequest_NextId();
    // The completion is the same as for http_get, so the reply reaches the script as text in the
    // same map.
    LoadSave_HttpPost(url, KKGS(args, 1), Http_CompleteText, nullptr, nullptr);
    Result_SetReal(result, id);
}

FILE_BUILTIN(http_request)
{
    Http_UsedByScripts = 1;
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 4)) return;
    const char* url = File_StringOrNull(args, 0);
    const char* method = KKGS(args, 1);
    int contentLength = -1;
    // The last argument has four meanings. Non-empty text is sent as the body and an empty string
    // means no body. Any other kind is taken as a buffer number: a buffer with content is sent,
    // and an empty one receives the reply.
    const char* bodyText = File_StringOrNull(args, 3);
    IBuffer* bodyBuffer = nullptr;
    if (bodyText && !*bodyText) bodyText = nullptr;
    else if (!bodyText && RValue_GetKind(&args[3]) != RVK_STRING) bodyBuffer = Buffer_Get(KKGI32(args, 3));
    // Set before the headers are read, so that HeaderText can only lower the buffer's length and
    // not raise it.
    if (bodyBuffer && bodyBuffer->m_usedSize != 0) contentLength = bodyBuffer->m_usedSize;
    bool hasCookie = false;
    const std::string headers = HeaderText(KKGI32(args, 2), &contentLength, &hasCookie);
    const uint8_t* body = reinterpret_cast<const uint8_t*>(bodyText);
    // Stays -1 for a text body; only a buffer that is sent gives an explicit length.
    int bodyLength = -1;
    IBuffer* destination = nullptr;
    if (bodyBuffer && bodyBuffer->m_usedSize != 0) {
        // Points into the buffer's own memory; no copy is made here.
        body = bodyBuffer->m_data;
        // Uses the length after the headers were read, so a smaller Content-Length shortens what
        // is sent: 100 bytes with a declared 40 send 40.
        bodyLength = contentLength;
    } else if (bodyBuffer) {
        destination = bodyBuffer;
    }
    // Checked before the reference is taken, so a refused address leaves the buffer's count as it
    // was.
    if (!HttpUrl(url)) return;
    // Marks the buffer as in use until the reply arrives. Http_CompleteBuffer takes the reference
    // off again.
    if (destination) ++destination->m_refCount;
    const int id = HttpRequest_NextId();
    // Callback and user data are chosen by the same pointer, so Http_CompleteBuffer is paired with
    // a buffer and Http_CompleteText with null.
    LoadSave_HttpRequest(url, method, headers.c_str(), body, destination ? Http_CompleteBuffer : Http_CompleteText,
                         nullptr, destination, bodyLength, hasCookie);
    Result_SetReal(result, id);
}

FILE_BUILTIN(http_get_request_crossorigin)
{
    if (File_ArgCount(argc, 0)) RValue_SetString(&result, "");
}

FILE_BUILTIN(http_set_request_crossorigin) { File_ArgCount(argc, 1); }

// ---- Registration ------------------------------------------------------------------------------------

FILE_BUILTIN(file_bin_open);
// These declarations let the table below name built-ins whose bodies live in the family modules.
// Each must match its definition, or linking fails.
FILE_BUILTIN(file_bin_rewrite);
FILE_BUILTIN(file_bin_close);
FILE_BUILTIN(file_bin_position);
FILE_BUILTIN(file_bin_size);
FILE_BUILTIN(file_bin_seek);
FILE_BUILTIN(file_bin_read_byte);
FILE_BUILTIN(file_bin_write_byte);
FILE_BUILTIN(file_text_open_from_string);
FILE_BUILTIN(file_text_open_read);
FILE_BUILTIN(file_text_open_write);
FILE_BUILTIN(file_text_open_append);
FILE_BUILTIN(file_text_close);
FILE_BUILTIN(file_text_read_string);
FILE_BUILTIN(file_text_read_real);
FILE_BUILTIN(file_text_readln);
FILE_BUILTIN(file_text_eof);
FILE_BUILTIN(file_text_eoln);
FILE_BUILTIN(file_text_write_string);
FILE_BUILTIN(file_text_write_real);
FILE_BUILTIN(file_text_writeln);
FILE_BUILTIN(file_exists);
FILE_BUILTIN(file_delete);
FILE_BUILTIN(file_rename);
FILE_BUILTIN(file_copy);
FILE_BUILTIN(directory_exists);
FILE_BUILTIN(directory_create);
FILE_BUILTIN(directory_destroy);
FILE_BUILTIN(file_find_first);
FILE_BUILTIN(file_find_next);
FILE_BUILTIN(file_find_close);
FILE_BUILTIN(file_attributes);
FILE_BUILTIN(filename_name);
FILE_BUILTIN(filename_path);
FILE_BUILTIN(filename_dir);
FILE_BUILTIN(filename_drive);
FILE_BUILTIN(filename_ext);
FILE_BUILTIN(filename_change_ext);
FILE_BUILTIN(json_encode);
FILE_BUILTIN(json_decode);
FILE_BUILTIN(json_stringify);
FILE_BUILTIN(json_parse);
FILE_BUILTIN(zip_unzip);
void FileSlots_Clear();

void InitFunctions_File()
{
    // Runs before the rows are added, so the file slots are already cleared when the built-ins
    // become known.
    FileSlots_Clear();
    // For the built-ins defined in this module the number in a row equals the count passed to
    // File_ArgCount, so a changed signature needs both edited. The array is static and outlives
    // this call.
    static const BuiltinRow rows[] = {
        FILE_ROW(file_bin_open, 2),         FILE_ROW(file_bin_rewrite, 1),
        FILE_ROW(file_bin_close, 1),        FILE_ROW(file_bin_position, 1),
        FILE_ROW(file_bin_size, 1),         FILE_ROW(file_bin_seek, 2),
        FILE_ROW(file_bin_read_byte, 1),    FILE_ROW(file_bin_write_byte, 2),
        FILE_ROW(file_text_open_from_string, 1), FILE_ROW(file_text_open_read, 1),
        FILE_ROW(file_text_open_write, 1),  FILE_ROW(file_text_open_append, 1),
        FILE_ROW(file_text_close, 1),       FILE_ROW(file_text_read_string, 1),
        FILE_ROW(file_text_read_real, 1),   FILE_ROW(file_text_readln, 1),
        FILE_ROW(file_text_eof, 1),         FILE_ROW(file_text_eoln, 1),
        FILE_ROW(file_text_write_string, 2), FILE_ROW(file_text_write_real, 2),
        FILE_ROW(file_text_writeln, 1),     FILE_ROW(file_exists, 1),
        FILE_ROW(file_delete, 1),           FILE_ROW(file_rename, 2),
        FILE_ROW(file_copy, 2),             FILE_ROW(directory_exists, 1),
        FILE_ROW(directory_create, 1),      FILE_ROW(directory_destroy, 1),
        FILE_ROW(file_find_first, 2),       FILE_ROW(file_find_next, 0),
        FILE_ROW(file_find_close, 0),       FILE_ROW(file_attributes, 2),
        FILE_ROW(filename_name, 1),         FILE_ROW(filename_path, 1),
        FILE_ROW(filename_dir, 1),          FILE_ROW(filename_drive, 1),
        FILE_ROW(filename_ext, 1),          FILE_ROW(filename_change_ext, 2),
        FILE_ROW(parameter_count, 0),       FILE_ROW(parameter_string, 1),
        FILE_ROW(environment_get_variable, 1), FILE_ROW(ini_open_from_string, 1),
        FILE_ROW(ini_open, 1),              FILE_ROW(ini_close, 0),
        FILE_ROW(ini_read_string, 3),       FILE_ROW(ini_read_real, 3),
        FILE_ROW(ini_write_string, 3),      FILE_ROW(ini_write_real, 3),
        FILE_ROW(ini_key_exists, 2),        FILE_ROW(ini_section_exists, 1),
        FILE_ROW(ini_key_delete, 2),        FILE_ROW(ini_section_delete, 1),
        FILE_ROW(http_post_string, 2),      FILE_ROW(http_get, 1),
        FILE_ROW(http_get_file, 2),         FILE_ROW(http_request, 4),
        FILE_ROW(http_get_request_crossorigin, 0), FILE_ROW(http_set_request_crossorigin, 1),
        FILE_ROW(json_encode, 1),           FILE_ROW(json_decode, 1),
        FILE_ROW(json_stringify, 1),        FILE_ROW(json_parse, 1),
        FILE_ROW(zip_unzip, 2),             FILE_ROW(load_csv, 1),
    };
    BuiltinRows_Add(rows);
}
