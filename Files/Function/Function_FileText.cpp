// Text and binary file handles of scripts.
//
// Scripts name open files by small numbers, 1 to 31 per kind, in two fixed slot tables; the lowest
// free number is handed out first and 0 never is. A slot holds a LoadSaveFile: the file lives in
// memory from its open to its close, and a file opened for writing reaches the disk only when it
// is closed (or rewritten), written whole and atomically through the save area. At shutdown every
// open file of both kinds is closed and written back, so nothing a script wrote is lost because
// it forgot a close; a write-back that fails is reported on the error console with the path.
#include "Files/Code/Code_Console.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileKit.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/LoadSaveFOpen.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Gives scripts numbered handles for reading and writing binary and text files. An open built-in
// picks a free slot, maps the script's name to a disk path, opens the file and stores path, file
// and mode in the slot. Later calls turn the number back into its slot through OpenBin or TextFor;
// a null from either means the runtime error has already been raised, so the caller just returns.
// Both tables are shared by all the built-ins here, and a slot gives up its file, its path and its
// number together, in FreeBin or FreeText.
constexpr int kSlots = 32;   // numbers 1..31; slot 0 is never handed out
constexpr const char* kTooMany = "Cannot open another file (maximum exceeded).";

// The slot owns path, a kk_strdup copy that FreeBin releases. The open flag, not the file pointer,
// decides whether the number is taken. Mode 0 reads, 1 writes and 2 does both.
struct BinSlot {
    char* path;
    int32_t mode;
    LoadSaveFile* file;
    uint8_t open;
};
// There is no separate open flag: mode 0 marks a free slot, so zeroing the struct also gives the
// number back.
struct TextSlot {
    char* path;
    LoadSaveFile* file;
    int32_t mode;   // 0 closed, 1 reading, 2 writing
};
BinSlot g_bin[kSlots];
TextSlot g_text[kSlots];

// The file pointer must not be used after this, so callers clear the slot or store a new file in
// it at once. A null path is printed as empty text.
void CloseFile(LoadSaveFile* file, const char* path)
{
    if (!LoadSave_fclose(file)) g_ErrorConsole.Output("Failed to write file %s\n", path ? path : "");
}

// The file is closed before the path is freed because a failed write-back names that path. Zeroing
// the slot comes last and makes the number available again.
void FreeBin(BinSlot& s)
{
    if (s.file) CloseFile(s.file, s.path);
    MemoryManager::Free(s.path);
    s = {};
}

void FreeText(TextSlot& s)
{
    if (s.file) CloseFile(s.file, s.path);
    MemoryManager::Free(s.path);
    s = {};
}

// The range test stands before the table access, so a number such as 40 or -1 never indexes g_bin.
// Each caller passes its own error text.
BinSlot* OpenBin(RValue* args, const char* message)
{
    const int i = KKGI32(args, 0);
    if (i < 1 || i >= kSlots || !g_bin[i].open) {
        RaiseRuntimeError("%s", message);
        return nullptr;
    }
    return &g_bin[i];
}

// The mode must match exactly, so a closed handle and one opened the other way fail alike: writing
// to a handle in mode 1 raises "File not opened for writing."
TextSlot* TextFor(RValue* args, int mode, const char* message)
{
    const int i = KKGI32(args, 0);
    if (i < 1 || i >= kSlots || g_text[i].mode != mode) {
        RaiseRuntimeError("%s", message);
        return nullptr;
    }
    return &g_text[i];
}
TextSlot* Reading(RValue* args) { return TextFor(args, 1, "File is not opened for reading."); }
TextSlot* Writing(RValue* args) { return TextFor(args, 2, "File not opened for writing."); }

// Only finds a number and does not reserve it. The slot stays free until its fields are filled, so
// an open that fails later uses up nothing.
int FreeTextSlot()
{
    for (int i = 1; i < kSlots; ++i)
        if (g_text[i].mode == 0) return i;
    RaiseRuntimeError("%s", kTooMany);
    return -1;
}

// The mapped path of a name: the save area when the file is there, else the bundle when it is
// there, else (unless `mustExist`) the save area. Empty when refused or missing.
std::string MapExisting(const char* name, bool mustExist)
{
    // The empty initial text matters: when no branch below runs, the returned string is empty, and
    // callers take that as failure.
    char mapped[1024] = "";
    if (LoadSave_SaveFileExists(name)) LoadSave_MapSavePath(mapped, sizeof mapped, name);
    else if (LoadSave_BundleFileExists(name)) LoadSave_MapBundlePath(mapped, sizeof mapped, name);
    else if (!mustExist) LoadSave_MapSavePath(mapped, sizeof mapped, name);
    return mapped;
}

// Used by the write and append opens, which ignore the bundle when choosing where to write.
std::string SaveMapped(const char* name)
{
    char mapped[1024] = "";
    LoadSave_MapSavePath(mapped, sizeof mapped, name);
    return mapped;
}

// Without keepLineBreak the end of line is tested before each byte, so the break stays unread;
// with it, the '\n' is taken and ends the loop. If feoln is true at the break, "ab\ncd" gives "ab"
// to read_string, then "\n" to readln, then "cd".
void TakeText(LoadSaveFile* file, RValue& result, bool keepLineBreak)
{
    std::string line;
    while (!LoadSave_feof(file)) {
        if (!keepLineBreak && LoadSave_feoln(file)) break;
        const int c = LoadSave_fgetc(file);
        line += char(c);
        if (c == '\n') break;
    }
    RValue_SetStringBytes(&result, line.data(), line.size());
}

// On failure neither the slot nor the result is touched, so the caller's preset -1 reaches the
// script and the number stays free.
bool OpenText(RValue& result, int slot, const std::string& path, const char* mode, int slotMode)
{
    LoadSaveFile* f = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), mode);
    if (!f) return false;
    g_text[slot] = {kk_strdup(path.c_str()), f, slotMode};
    Result_SetReal(result, slot);
    return true;
}

} // namespace

// Nothing is closed or freed here, so this is for a moment when no slot holds a file;
// FileBin_CloseAll is the one that writes back.
void FileSlots_Clear()
{
    for (int i = 0; i < kSlots; ++i) {
        g_bin[i] = {};
        g_text[i] = {};
    }
}

// Covers the text slots too, whatever the name says. The pending async requests are cleared only
// after the files are written.
void FileBin_CloseAll()
{
    for (int i = 1; i < kSlots; ++i) {
        if (g_bin[i].file) FreeBin(g_bin[i]);
        if (g_text[i].file) FreeText(g_text[i]);
    }
    AsyncRequests_Clear();
}

// ---- Binary files ----------------------------------------------------------------------------------

FILE_BUILTIN(file_bin_open)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 2)) return;
    // Ending the scan at 32 means that all of 1 to 31 are taken.
    int slot = 1;
    while (slot < kSlots && g_bin[slot].open) ++slot;
    if (slot == kSlots) return RaiseRuntimeError("%s", kTooMany);
    const char* name = KKGS(args, 0);
    const std::string mapped = MapExisting(name, false);
    const int mode = KKGI32(args, 1);
    if (mode != 0 && !mapped.empty()) File_CreateDirectoriesForPath(mapped.c_str());
    // An empty path, from a refused mapping, is never passed to the open call; it takes the same
    // error path as a failed open.
    LoadSaveFile* f = mapped.empty() ? nullptr : LoadSave_fopen(mapped.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    if (!f) {
        g_ErrorConsole.Output("Error opening binary file %s\n", name);
        return;
    }
    g_bin[slot] = {kk_strdup(mapped.c_str()), mode, f, 1};
    Result_SetReal(result, slot);
}

// The old contents are closed first, then the same path is reopened under the same number. Mode
// becomes 1, so file_bin_read_byte raises afterwards even on a handle that was opened with mode 2.
FILE_BUILTIN(file_bin_rewrite)
{
    if (!File_ArgCount(argc, 1)) return;
    BinSlot* s = OpenBin(args, "Trying to rewrite unopened file.");
    if (!s) return;
    CloseFile(s->file, s->path);
    s->file = LoadSave_fopen(s->path, "wb+");
    s->mode = 1;
}

FILE_BUILTIN(file_bin_close)
{
    if (!File_ArgCount(argc, 1)) return;
    if (BinSlot* s = OpenBin(args, "Trying to close unopened file.")) FreeBin(*s);
}

FILE_BUILTIN(file_bin_position)
{
    if (!File_ArgCount(argc, 1)) return;
    if (BinSlot* s = OpenBin(args, "File is not opened.")) Result_SetReal(result, LoadSave_ftell(s->file));
}

FILE_BUILTIN(file_bin_size)
{
    if (!File_ArgCount(argc, 1)) return;
    BinSlot* s = OpenBin(args, "File is not opened.");
    if (!s) return;
    // The size is what the seek to the end returns, so the old position is saved first and
    // restored after; otherwise asking for the size would move the next read or write.
    const int at = LoadSave_ftell(s->file);
    Result_SetReal(result, LoadSave_fseek(s->file, 0, 2));
    LoadSave_fseek(s->file, at, 0);
}

FILE_BUILTIN(file_bin_seek)
{
    if (!File_ArgCount(argc, 2)) return;
    if (BinSlot* s = OpenBin(args, "File is not opened.")) LoadSave_fseek(s->file, KKGI32(args, 1), 0);
}

FILE_BUILTIN(file_bin_read_byte)
{
    Result_SetReal(result, 0);
    if (!File_ArgCount(argc, 1)) return;
    BinSlot* s = OpenBin(args, "File is not opened.");
    if (!s) return;
    uint8_t byte = 0;
    // The mode is tested first, so a write-only handle raises without touching the file. A read
    // that yields no byte, as at the end, raises the same error.
    if ((s->mode != 0 && s->mode != 2) || LoadSave_fread(&byte, 1, 1, s->file) != 1)
        return RaiseRuntimeError("Error reading byte.");
    Result_SetReal(result, byte);
}

FILE_BUILTIN(file_bin_write_byte)
{
    if (!File_ArgCount(argc, 2)) return;
    BinSlot* s = OpenBin(args, "File is not opened.");
    // A handle opened for reading ignores the write without an error, unlike the read side, which
    // raises.
    if (!s || (s->mode != 1 && s->mode != 2)) return;
    // Only the low eight bits are kept: 300 is written as 44 and -1 as 255.
    const uint8_t byte = uint8_t(KKGI32(args, 1) & 0xFF);
    LoadSave_fwrite(&byte, 1, 1, s->file);
}

// ---- Text files ------------------------------------------------------------------------------------

FILE_BUILTIN(file_text_open_read)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* name = KKGS(args, 0);
    const std::string mapped = MapExisting(name, true);
    // This message shows the script's own name because no path was found; the next one shows the
    // mapped path that would not open.
    if (mapped.empty()) return g_ErrorConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
    if (!OpenText(result, slot, mapped, "rt", 1)) g_ErrorConsole.Output("ERROR!!! :: Failed to open file: %s\n", mapped.c_str());
}

FILE_BUILTIN(file_text_open_write)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const std::string mapped = SaveMapped(KKGS(args, 0));
    // Folders are made at open time, although the text itself goes out only at the close.
    if (!mapped.empty()) File_CreateDirectoriesForPath(mapped.c_str());
    OpenText(result, slot, mapped, "w", 2);
}

FILE_BUILTIN(file_text_open_append)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* name = KKGS(args, 0);
    const std::string mapped = SaveMapped(name);
    if (mapped.empty()) return;
    // A file that exists only in the bundle is first copied to the save area, so the appended text
    // follows the shipped contents. Once a save copy exists, the bundle is not consulted again.
    if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        uint32_t length = 0;
        uint8_t* bytes = LoadSave_ReadBundleFile(name, &length);
        if (bytes) LoadSave_WriteSaveFile(mapped.c_str(), bytes, length);
        MemoryManager::Free(bytes);
    }
    File_CreateDirectoriesForPath(mapped.c_str());
    OpenText(result, slot, mapped, "a+", 2);
}

FILE_BUILTIN(file_text_open_from_string)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    // The kind is checked instead of converting, so a number is refused rather than read as its
    // text.
    if (RValue_GetKind(&args[0]) != RVK_STRING) {
        g_ErrorConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    const char* text = args[0].AsString();
    // The text ends at its first zero byte, and null text gives length 0. The path is only a label
    // here; mode 1 lets the reading built-ins use the slot like a file from disk.
    g_text[slot] = {kk_strdup("FileFromString"), LoadSave_fopenBytes(text, text ? int(std::strlen(text)) : 0), 1};
    Result_SetReal(result, slot);
}

FILE_BUILTIN(file_text_close)
{
    if (!File_ArgCount(argc, 1)) return;
    const int i = KKGI32(args, 0);
    // Only a number outside 1 to 31 raises. Closing handle 5 twice does nothing the second time.
    if (i < 1 || i >= kSlots) return RaiseRuntimeError("Trying to close text file that has not been opened.");
    if (g_text[i].mode == 1 || g_text[i].mode == 2) FreeText(g_text[i]);
}

FILE_BUILTIN(file_text_eof)
{
    if (!File_ArgCount(argc, 1)) return;
    if (TextSlot* s = Reading(args)) Result_SetReal(result, LoadSave_feof(s->file) ? 1 : 0);
}

FILE_BUILTIN(file_text_eoln)
{
    if (!File_ArgCount(argc, 1)) return;
    if (TextSlot* s = Reading(args)) Result_SetReal(result, LoadSave_feoln(s->file) ? 1 : 0);
}

// The returned line includes its line break; file_text_read_string stops in front of it.
FILE_BUILTIN(file_text_readln)
{
    if (!File_ArgCount(argc, 1)) return;
    if (TextSlot* s = Reading(args)) TakeText(s->file, result, true);
}

FILE_BUILTIN(file_text_read_string)
{
    if (!File_ArgCount(argc, 1)) return;
    if (TextSlot* s = Reading(args)) TakeText(s->file, result, false);
}

FILE_BUILTIN(file_text_read_real)
{
    if (!File_ArgCount(argc, 1)) return;
    TextSlot* s = Reading(args);
    if (!s) return;
    // Starts at 0, which is what the script gets if no number is stored here.
    double value = 0;
    LoadSave_ReadReal(s->file, &value);
    Result_SetReal(result, value);
}

FILE_BUILTIN(file_text_write_string)
{
    if (!File_ArgCount(argc, 2)) return;
    if (TextSlot* s = Writing(args)) LoadSave_WriteText(s->file, KKGS(args, 1));
}

FILE_BUILTIN(file_text_write_real)
{
    if (!File_ArgCount(argc, 2)) return;
    TextSlot* s = Writing(args);
    if (!s) return;
    char text[64];
    // %g keeps six significant digits, and the space separates numbers written in a row:
    // 3.14159265 becomes "3.14159 " and 1234567 becomes "1.23457e+06 ". The length n leaves out
    // the terminator.
    const int n = std::snprintf(text, sizeof text, "%g ", KKGR(args, 1));
    LoadSave_fwrite(text, 1, n, s->file);
}

FILE_BUILTIN(file_text_writeln)
{
    if (!File_ArgCount(argc, 1)) return;
    if (TextSlot* s = Writing(args)) LoadSave_fwrite("\r\n", 1, 2, s->file);
}
