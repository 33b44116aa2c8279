// Files, folders, file enumeration, file names and zip extraction for scripts.
//
// Every name that touches the disk is mapped by the save-area layer first: tests look in the save
// area and then in the game's folder, changes happen only in the save area, and a refused mapping
// (an empty path) finds and changes nothing. Zip entries are written through the same layer, and an
// entry whose name would leave the destination folder (an absolute name, a drive, a ".." step) is
// refused before any mapping, so an archive can never place a file outside the folder it names.
#include "Files/Data/Data_CommandLine.h"
#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_Console.h"
#include "Files/Function/Function_FileKit.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Code/Code_UTF8.h"
#include "Files/Support/Support_Various.h"
#include "Platform/MemoryManager.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kAttrReadOnly = 1, kAttrHidden = 2, kAttrDirectory = 16, kAttrArchive = 32, kAttrMask = 0x37;

std::string MapSave(const char* name)
{
    char mapped[1024] = "";
    LoadSave_MapSavePath(mapped, sizeof mapped, name);
    return mapped;
}

std::string MapBundle(const char* name)
{
    char mapped[1024] = "";
    LoadSave_MapBundlePath(mapped, sizeof mapped, name);
    return mapped;
}

// The mapped path of an existing file: the save area first, then the bundle; empty when neither.
std::string MapExistingFile(const char* name)
{
    if (LoadSave_SaveFileExists(name)) return MapSave(name);
    if (LoadSave_BundleFileExists(name)) return MapBundle(name);
    return "";
}

// Attribute bits of a path (the save area's reading of them), -1 when nothing is there.
int Attributes(const std::string& path, const std::string& name)
{
    if (path.empty()) return -1;
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return -1;
    int a = std::filesystem::is_directory(st) ? kAttrDirectory : kAttrArchive;
    if ((st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) a |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.') a |= kAttrHidden;
    return a;
}

// Wildcard match of '*' and '?' over bytes; letter case matters (the file system's own rule here).
bool Wildcard(const char* pattern, const char* name)
{
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

struct FileFindList {
    int32_t cursor = 0;
    std::vector<std::string> names;
    bool active = false;
} g_find;

void Collect(const std::string& mappedPattern, int mask)
{
    if (mappedPattern.empty()) return;
    const size_t slash = mappedPattern.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : mappedPattern.substr(0, slash == 0 ? 1 : slash);
    const std::string pattern = slash == std::string::npos ? mappedPattern : mappedPattern.substr(slash + 1);
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, folder.c_str())) return;
    std::string name;
    FS_Kind kind;
    while (FS_NextEntry(it, name, kind)) {
        if (name == "." || name == ".." || !Wildcard(pattern.c_str(), name.c_str())) continue;
        const int a = Attributes(folder + "/" + name, name) & kAttrMask;
        const bool take = (a & kAttrDirectory) ? (mask & kAttrDirectory) != 0
                                               : ((mask & ~kAttrDirectory) == 0 || (a & mask) != 0);
        if (!take) continue;
        bool seen = false;
        for (const std::string& n : g_find.names) seen = seen || n == name;
        if (!seen) g_find.names.push_back(name);
    }
    FS_CloseDirectory(it);
}

void SetText(RValue& result, const std::string& text) { RValue_SetStringBytes(&result, text.data(), text.size()); }

// The folder of a name (Path_GetDirectory), or of the mapped file for a bare name.
std::string Folder(const char* path, bool keepSeparator)
{
    char* dir = Path_GetDirectory(path, keepSeparator);
    std::string out = dir ? dir : "";
    MemoryManager::Free(dir);
    if (!out.empty()) return out;
    const std::string mapped = MapExistingFile(path);
    if (mapped.empty()) return "";
    char* folder = Path_GetDirectory(mapped.c_str(), false);
    out = folder ? folder : "";
    MemoryManager::Free(folder);
    return out;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An entry name that stays inside the folder it is extracted into: relative, no drive, no "..".
bool EntryStaysInside(const char* name)
{
    if (!name[0] || IsSeparator(name[0]) || std::strchr(name, ':')) return false;
    for (const char* p = name; *p;) {
        const char* end = p;
        while (*end && !IsSeparator(*end)) ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

} // namespace

// ---- Files -----------------------------------------------------------------------------------------

FILE_BUILTIN(file_exists)
{
    if (!File_ArgCount(argc, 1)) return;
    const char* name = KKGS(args, 0);
    Result_SetReal(result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1 : 0);
}

FILE_BUILTIN(file_delete)
{
    if (!File_ArgCount(argc, 1)) return;
    const char* name = KKGS(args, 0);
    Result_SetReal(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name) ? 1 : 0);
}

FILE_BUILTIN(file_rename)
{
    if (!File_ArgCount(argc, 2)) return;
    const char* from = KKGS(args, 0);
    const char* to = KKGS(args, 1);
    if (!LoadSave_SaveFileExists(from)) return;
    char a[LOADSAVE_MAX_PATH] = "", b[LOADSAVE_MAX_PATH] = "";
    LoadSave_MapSavePath(a, sizeof a, from);
    LoadSave_MapSavePath(b, sizeof b, to);
    Result_SetReal(result, a[0] && b[0] && File_Rename(a, b) == 0 ? 1 : 0);
}

FILE_BUILTIN(file_copy)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 2)) return;
    const char* source = KKGS(args, 0);
    const char* destination = KKGS(args, 1);
    const std::string from = MapExistingFile(source);
    const std::string to = MapSave(destination);
    if (!to.empty()) File_CreateDirectoriesForPath(to.c_str());
    uint32_t length = 0;
    uint8_t* bytes = from.empty() ? nullptr : FS_ReadWholeFile(from.c_str(), &length);
    if (!bytes) bytes = LoadSave_ReadBundleFile(source, &length);
    if (!bytes) return g_ErrorConsole.Output("Unable to open source file %s\n", source);
    // The copy lands whole or not at all: a failed write leaves any earlier destination as it was.
    const bool written = !to.empty() && LoadSave_WriteSaveFile(to.c_str(), bytes, length);
    MemoryManager::Free(bytes);
    if (!written) return g_ErrorConsole.Output("Unable to open destination file %s\n", destination);
    Result_SetReal(result, 0);
}

FILE_BUILTIN(file_attributes)
{
    if (!File_ArgCount(argc, 2)) return;
    const char* name = KKGS(args, 0);
    const int mask = KKGI32(args, 1);
    std::string leaf = name;
    if (const char* sep = UTF8_FindLastOf(name, '\\', '/')) leaf = sep + 1;
    int a = Attributes(MapSave(name), leaf);
    if (a < 0) a = Attributes(MapBundle(name), leaf);
    Result_SetReal(result, a < 0 ? 0 : (a & mask & kAttrMask));
}

// ---- Folders ---------------------------------------------------------------------------------------

FILE_BUILTIN(directory_exists)
{
    if (!File_ArgCount(argc, 1)) return;
    const char* name = KKGS(args, 0);
    const std::string save = MapSave(name), bundle = MapBundle(name);
    Result_SetReal(result, (!save.empty() && File_IsDirectory(save.c_str())) || (!bundle.empty() && File_IsDirectory(bundle.c_str())) ? 1 : 0);
}

FILE_BUILTIN(directory_create)
{
    if (!File_ArgCount(argc, 1)) return;
    const std::string save = MapSave(KKGS(args, 0));
    Result_SetReal(result, !save.empty() && File_CreateDirectoryTree(save.c_str()) ? 1 : 0);
}

FILE_BUILTIN(directory_destroy)
{
    if (!File_ArgCount(argc, 1)) return;
    const std::string save = MapSave(KKGS(args, 0));
    if (!save.empty()) File_DeleteDirectoryTree(save.c_str());
}

// ---- Enumeration -----------------------------------------------------------------------------------

FILE_BUILTIN(file_find_first)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 2)) return;
    g_find = {};
    const char* pattern = KKGS(args, 0);
    const int mask = KKGI32(args, 1);
    Collect(MapSave(pattern), mask);
    Collect(MapBundle(pattern), mask);
    if (g_find.names.empty()) return;
    g_find.active = true;
    SetText(result, g_find.names[0]);
}

FILE_BUILTIN(file_find_next)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 0) || !g_find.active) return;
    ++g_find.cursor;
    if (g_find.cursor < int(g_find.names.size())) SetText(result, g_find.names[size_t(g_find.cursor)]);
    else g_find.cursor = int(g_find.names.size());
}

FILE_BUILTIN(file_find_close)
{
    if (File_ArgCount(argc, 0)) g_find = {};
}

// ---- Names -----------------------------------------------------------------------------------------

FILE_BUILTIN(filename_name)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    const char* path = File_StringOrNull(args, 0);
    if (!path) return;
    const char* sep = UTF8_FindLastOf(path, '\\', '/');
    RValue_SetString(&result, sep ? sep + 1 : path);
}

FILE_BUILTIN(filename_path)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    const char* path = File_StringOrNull(args, 0);
    if (!path) return RaiseRuntimeError("null string passed to filename_path");
    if (!*path) return;
    std::string out = Folder(path, true);
    if (!out.empty() && !IsSeparator(out.back())) out += '\\';
    SetText(result, out);
}

FILE_BUILTIN(filename_dir)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    const char* path = File_StringOrNull(args, 0);
    if (!path) return RaiseRuntimeError("null string passed to filename_dir");
    std::string out = Folder(path, false);
    if (out.size() > 1 && IsSeparator(out.back())) out.pop_back();
    SetText(result, out);
}

FILE_BUILTIN(filename_drive)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    const char* path = File_StringOrNull(args, 0);
    if (path && path[0] && path[1] == ':') SetText(result, std::string(path, 2));
}

FILE_BUILTIN(filename_ext)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    const char* path = File_StringOrNull(args, 0);
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (dot) RValue_SetString(&result, dot);
}

FILE_BUILTIN(filename_change_ext)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 2)) return;
    const char* path = File_StringOrNull(args, 0);
    if (!path) return;
    const std::string ext = KKGS(args, 1);
    const char* dot = std::strrchr(path, '.');
    std::string out = dot ? std::string(path, size_t(dot - path)) : path;
    if (!dot && !ext.empty() && ext[0] != '.') out += '.';
    SetText(result, out + ext);
}

// ---- Zip ---------------------------------------------------------------------------------------------

namespace {

// Bytes of the valid UTF-8 sequence at s (up to end), 0 when none starts there.
size_t Utf8SequenceLength(const unsigned char* s, const unsigned char* end)
{
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
    else return 0;
    if (size_t(end - s) < n) return 0;
    uint32_t cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    return cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) ? n : 0;
}

// The name an entry is written under. A name stored without the UTF-8 flag that is not UTF-8 is a
// legacy code-page name: libzip reads it as the format's code page 437. Whatever is still not
// UTF-8, and every control byte, becomes '_', so each name is valid text a script can name again.
std::string EntryName(zip_t* z, zip_uint64_t index)
{
    const char* stored = zip_get_name(z, index, ZIP_FL_ENC_GUESS);
    if (!stored) return "";
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(stored);
    const auto* end = s + std::strlen(stored);
    while (s < end) {
        const size_t n = Utf8SequenceLength(s, end);
        if (n == 0 || (n == 1 && (*s < 0x20 || *s == 0x7F))) {
            out += '_';
            ++s;
        } else {
            out.append(reinterpret_cast<const char*>(s), n);
            s += n;
        }
    }
    return out;
}

// Entries inflate in pieces of this size, each written out before the next is read.
constexpr size_t kUnzipPiece = 65536;

// What one archive may write: the setting (-unziplimit, in MiB), and never more than the save
// area's free space, so a bomb of entries that all list large sizes stops there.
uint64_t ArchiveWriteLimit(const char* folder)
{
    uint64_t limit = g_RunOptions.unzipLimitMiB << 20;
    std::error_code ec;
    std::filesystem::path at(folder);
    while (!at.empty() && !std::filesystem::exists(at, ec)) at = at.parent_path();
    const std::filesystem::space_info space = std::filesystem::space(at.empty() ? "." : at, ec);
    if (!ec && space.available < limit) limit = space.available;
    return limit;
}

struct UnzipBudget {
    uint64_t archiveLimit;
    uint64_t written = 0;   // bytes of the entries extracted so far
};

// Streams an open entry into the writer. False, with the reason logged, when a read fails, the
// entry ends before or runs past its directory size (which bounds what it may inflate to), or its
// size passes what the archive may still write; a failed write leaves its reason in writeError for
// the caller to report.
bool CopyEntry(zip_file_t* entry, const std::string& name, const zip_stat_t& st, UnzipBudget& budget,
               FS_AtomicWriter& writer, std::string& writeError)
{
    const uint64_t declared = st.size;
    const uint64_t room = budget.archiveLimit > budget.written ? budget.archiveLimit - budget.written : 0;
    if (declared > room) {
        g_ErrorConsole.Output("UNZIP: entry %s of %llu bytes passes the %llu bytes the archive may still write; refused\n",
                              name.c_str(), (unsigned long long)declared, (unsigned long long)room);
        return false;
    }
    std::vector<uint8_t> piece(kUnzipPiece);
    uint64_t have = 0;
    for (;;) {
        // Once the declared size is in, one more byte is asked for: an entry must end there.
        const uint64_t wanted = declared > have ? std::min<uint64_t>(declared - have, piece.size()) : 1;
        const zip_int64_t n = zip_fread(entry, piece.data(), wanted);
        if (n < 0) {
            g_ErrorConsole.Output("UNZIP: cannot read entry %s: %s\n", name.c_str(), zip_file_strerror(entry));
            return false;
        }
        if (n == 0) break;
        have += uint64_t(n);
        if (have > declared) {
            g_ErrorConsole.Output("UNZIP: entry %s holds more than its %llu bytes\n", name.c_str(), (unsigned long long)declared);
            return false;
        }
        if (uint64_t(n) < wanted) std::printf("read underflow detected\n");
        if (!writer.Write(piece.data(), size_t(n), &writeError)) return false;
    }
    if (have != declared) {
        g_ErrorConsole.Output("UNZIP: entry %s ends after %llu of its %llu bytes\n", name.c_str(), (unsigned long long)have,
                              (unsigned long long)declared);
        return false;
    }
    budget.written += have;
    return true;
}

// Writes one open entry to folder/name in the save area, replacing an earlier file only once the
// whole entry is in.
bool ExtractEntry(zip_file_t* entry, const char* folder, const std::string& name, const zip_stat_t& st,
                  UnzipBudget& budget)
{
    char target[1024];
    std::snprintf(target, sizeof target, "%s/%s", folder, name.c_str());
    FS_AtomicWriter writer;
    std::string mapped, error;
    if (!LoadSave_OpenSaveWriter(target, writer, &mapped)) return false;
    if (CopyEntry(entry, name, st, budget, writer, error) && writer.Commit(&error)) return true;
    if (!error.empty()) LoadSave_ReportWriteFailure(mapped, error);
    return false;
}

} // namespace

// Entries are read by index: a name lookup would miss legacy names and pick the first of two names
// that differ only in letter case. Every entry is counted, written or not.
int Command_Unzip(const char* archive, const char* folder, int nameLimit, int nameSlotSize, char* names)
{
    int error = 0;
    zip_t* z = zip_open(archive, ZIP_RDONLY, &error);
    if (!z) {
        g_ErrorConsole.Output("Unable to open %s for decompression\n", archive);
        return 0;
    }
    UnzipBudget budget{ArchiveWriteLimit(folder)};
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const std::string name = EntryName(z, index);
        if (name.empty()) continue;
        if (i < nameLimit && names && nameSlotSize > 0)
            std::snprintf(names + i * nameSlotSize, size_t(nameSlotSize), "%s/%s", folder, name.c_str());
        zip_stat_t st;
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0) continue;
        if (!EntryStaysInside(name.c_str())) {
            g_ErrorConsole.Output("UNZIP: refusing entry outside the target folder: %s\n", name.c_str());
            continue;
        }
        zip_file_t* entry = nullptr;
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
            g_ErrorConsole.Output("UNZIP: unsupported compression method %u in entry %s\n", unsigned(st.comp_method), name.c_str());
        } else if (st.size > 0xFFFFFFFFull) {
            g_ErrorConsole.Output("UNZIP: entry %s is too large\n", name.c_str());
        } else if (!(entry = zip_fopen_index(z, index, 0))) {
            g_ErrorConsole.Output("UNZIP: cannot read entry %s: %s\n", name.c_str(), zip_strerror(z));
        }
        const bool written = entry && ExtractEntry(entry, folder, name, st, budget);
        if (entry) zip_fclose(entry);
        if (!written) g_ErrorConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_discard(z);
    return int(count);
}

FILE_BUILTIN(zip_unzip)
{
    Result_SetReal(result, 0);
    if (!File_ArgCount(argc, 2)) return;
    const char* archive = KKGS(args, 0);
    const std::string from = LoadSave_SaveFileExists(archive) ? MapSave(archive)
                             : LoadSave_BundleFileExists(archive) ? MapBundle(archive)
                                                                  : MapSave(archive);
    const std::string folder = MapSave(KKGS(args, 1));
    if (folder.empty()) return;
    Result_SetReal(result, Command_Unzip(from.c_str(), folder.c_str(), 0, 0, nullptr));
}
