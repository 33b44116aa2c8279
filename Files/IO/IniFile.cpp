// INI files.
//
// Parsing works on the raw bytes in one pass and never fails: what it cannot read it skips.
//   blanks      TAB, LF, CR, space; '#' and ';' start a comment wherever blanks are skipped, and the
//               comment runs to the end of its line
//   header      '[' name ']', the name being every byte up to the next ']'; text before the first
//               header is ignored; a '[' without a later ']' ends the parse
//   key line    name '=' value; the name runs to the next '=' (not bounded by the line) less the
//               blanks and comment starts directly before '='; a key whose value would start on a
//               later line is dropped; no later '=' ends the parse
//   value       quoted with " or ': up to the same quote, CR, LF or the end, kept untrimmed; else
//               up to CR, LF, ';', '#' or the end, trailing spaces and tabs removed
// Names and values of the parsed text are copied into one string store owned by the file, so a
// 60,000-key map costs a handful of allocations; texts set later are allocated one by one and
// marked as owned. Each list has a hash index of its head-most record per name: lookups are
// constant time while the lists keep the order that serialising and duplicates rely on.
//
// Serialised form: per section "[name]" CR LF, then per key name="value" CR LF; nothing else.
// Writing goes through the save area's whole-file replacement, so a failed write leaves the
// previous file in place; the INI stays dirty until a write succeeds.
#include "Files/IO/IniFile.h"

#include "Files/Code/Code_Error.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

struct IniFile::Chunk {
    Chunk* m_pNext;
    size_t m_size;    // bytes (string store) or records (key blocks)
    size_t m_used;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

IniFile* g_pCurrentIni = nullptr;

uint32_t IniHash(const char* s, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, s, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        s += 8;
        n -= 8;
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, s, n);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return uint32_t(h);
}

char* CopyOwned(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

template <class Node>
bool SameName(const Node* n, const char* name, size_t length, uint32_t hash)
{
    return n->m_hash == hash && n->m_nameLength == length && std::memcmp(n->m_pName, name, length) == 0;
}

template <class Node>
Node* Index_Find(const IniIndex<Node>& index, const char* name, size_t length, uint32_t hash)
{
    if (index.m_capacity == 0) return nullptr;
    const uint32_t mask = index.m_capacity - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        Node* n = index.m_pSlots[i];
        if (!n) return nullptr;
        if (SameName(n, name, length, hash)) return n;
    }
}

template <class Node>
void Index_Grow(IniIndex<Node>& index)
{
    const uint32_t capacity = index.m_capacity ? index.m_capacity * 2 : 16;
    auto** slots = static_cast<Node**>(
        MemoryManager::Alloc(uint64_t(capacity) * sizeof(Node*), __FILE__, __LINE__, true));
    const uint32_t mask = capacity - 1;
    for (uint32_t i = 0; i < index.m_capacity; ++i) {
        if (Node* n = index.m_pSlots[i]) {
            uint32_t j = n->m_hash & mask;
            while (slots[j]) j = (j + 1) & mask;
            slots[j] = n;
        }
    }
    MemoryManager::Free(index.m_pSlots);
    index.m_pSlots = slots;
    index.m_capacity = capacity;
}

// Makes `node` the indexed record of its name; returns the record it replaced (or null).
template <class Node>
Node* Index_Put(IniIndex<Node>& index, Node* node)
{
    if ((index.m_count + 1) * 4 > index.m_capacity * 3) Index_Grow(index);
    const uint32_t mask = index.m_capacity - 1;
    for (uint32_t i = node->m_hash & mask;; i = (i + 1) & mask) {
        Node* n = index.m_pSlots[i];
        if (!n) {
            index.m_pSlots[i] = node;
            ++index.m_count;
            return nullptr;
        }
        if (SameName(n, node->m_pName, node->m_nameLength, node->m_hash)) {
            index.m_pSlots[i] = node;
            return n;
        }
    }
}

// Replaces the indexed `node` by `successor` (same name) or, when that is null, removes the
// entry with a backward shift so that probe chains stay unbroken.
template <class Node>
void Index_Remove(IniIndex<Node>& index, Node* node, Node* successor)
{
    if (index.m_capacity == 0) return;
    const uint32_t mask = index.m_capacity - 1;
    uint32_t i = node->m_hash & mask;
    while (index.m_pSlots[i] && index.m_pSlots[i] != node) i = (i + 1) & mask;
    if (!index.m_pSlots[i]) return;
    if (successor) {
        index.m_pSlots[i] = successor;
        return;
    }
    index.m_pSlots[i] = nullptr;
    --index.m_count;
    for (uint32_t j = (i + 1) & mask; index.m_pSlots[j]; j = (j + 1) & mask) {
        Node* n = index.m_pSlots[j];
        const uint32_t home = n->m_hash & mask;
        // n may move into the hole when its home does not lie cyclically within (i, j].
        const bool stays = (i < j) ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            index.m_pSlots[i] = n;
            index.m_pSlots[j] = nullptr;
            i = j;
        }
    }
}

template <class Node>
void Index_Free(IniIndex<Node>& index)
{
    MemoryManager::Free(index.m_pSlots);
    index = IniIndex<Node>();
}

// Unlinks `node` from the list at `head`; returns the next older record of the same name when
// `node` shadowed one, so the index can point at it.
template <class Node>
Node* List_Unlink(Node*& head, Node* node)
{
    Node** link = &head;
    while (*link && *link != node) link = &(*link)->m_pNext;
    if (!*link) return nullptr;
    *link = node->m_pNext;
    if (!node->m_shadows) return nullptr;
    for (Node* n = node->m_pNext; n; n = n->m_pNext)
        if (SameName(n, node->m_pName, node->m_nameLength, node->m_hash)) return n;
    return nullptr;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsCommentStart(char c) { return c == '#' || c == ';'; }

} // namespace

// --- construction --------------------------------------------------------------------------------

IniFile::IniFile() = default;

IniFile::IniFile(const char* path)
{
    if (path) m_pName = CopyOwned(path, std::strlen(path));
    uint32_t size = 0;
    uint8_t* block = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &size)
                                                   : LoadSave_ReadBundleFile(path, &size);
    if (block) {
        m_pText = reinterpret_cast<char*>(block);
        m_textLength = size > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(size);
    }
    Parse();
}

IniFile::~IniFile()
{
    while (m_pSections) {
        IniSection* s = m_pSections;
        m_pSections = s->m_pNext;
        FreeSection(s);
    }
    Index_Free(m_sectionIndex);
    for (Chunk* c : {m_pStrings, m_pKeyBlocks}) {
        while (c) {
            Chunk* next = c->m_pNext;
            MemoryManager::Free(c);
            c = next;
        }
    }
    MemoryManager::Free(m_pText);
    MemoryManager::Free(m_pName);
}

char* IniFile::StoreText(const char* text, size_t length)
{
    Chunk* c = m_pStrings;
    if (!c || c->m_size - c->m_used < length + 1) {
        const size_t size = length + 1 > 4096 ? length + 1 : 4096;
        c = static_cast<Chunk*>(MemoryManager::Alloc(sizeof(Chunk) + size, __FILE__, __LINE__, false));
        c->m_size = size;
        c->m_used = 0;
        c->m_pNext = m_pStrings;
        m_pStrings = c;
    }
    char* dst = c->Data() + c->m_used;
    if (length) std::memcpy(dst, text, length);
    dst[length] = 0;
    c->m_used += length + 1;
    return dst;
}

IniKey* IniFile::NewKey()
{
    if (IniKey* k = m_pFreeKeys) {
        m_pFreeKeys = k->m_pNext;
        return k;
    }
    Chunk* c = m_pKeyBlocks;
    if (!c || c->m_used == c->m_size) {
        const size_t count = c ? (c->m_size < 8192 ? c->m_size * 2 : 8192) : 32;
        c = static_cast<Chunk*>(
            MemoryManager::Alloc(sizeof(Chunk) + count * sizeof(IniKey), __FILE__, __LINE__, false));
        c->m_size = count;
        c->m_used = 0;
        c->m_pNext = m_pKeyBlocks;
        m_pKeyBlocks = c;
    }
    return reinterpret_cast<IniKey*>(c->Data()) + c->m_used++;
}

void IniFile::FreeKey(IniKey* key)
{
    if (key->m_ownsName) MemoryManager::Free(key->m_pName);
    if (key->m_ownsValue) MemoryManager::Free(key->m_pValue);
    key->m_pNext = m_pFreeKeys;
    m_pFreeKeys = key;
}

IniSection* IniFile::AddSection(const char* name, size_t length, bool owned)
{
    auto* s = static_cast<IniSection*>(MemoryManager::Alloc(sizeof(IniSection), __FILE__, __LINE__, true));
    s->m_pName = owned ? CopyOwned(name, length) : StoreText(name, length);
    s->m_ownsName = owned;
    s->m_nameLength = uint32_t(length);
    s->m_hash = IniHash(name, length);
    s->m_shadows = Index_Put(m_sectionIndex, s) != nullptr;
    s->m_pNext = m_pSections;
    m_pSections = s;
    return s;
}

void IniFile::FreeSection(IniSection* section)
{
    while (IniKey* k = section->m_pKeys) {
        section->m_pKeys = k->m_pNext;
        FreeKey(k);
    }
    Index_Free(section->m_index);
    if (section->m_ownsName) MemoryManager::Free(section->m_pName);
    MemoryManager::Free(section);
}

// --- parsing -------------------------------------------------------------------------------------

void IniFile::OpenFromString(const char* text)
{
    ParseBytes(text ? text : "", text ? std::strlen(text) : 0);
}

bool IniFile::Parse()
{
    if (!m_pText) return false;
    ParseBytes(m_pText, size_t(m_textLength));
    MemoryManager::Free(m_pText);
    m_pText = nullptr;
    return true;
}

void IniFile::ParseBytes(const char* text, size_t length)
{
    const char* p = text;
    const char* const end = text + length;
    if (length >= 3 && uint8_t(p[0]) == 0xEF && uint8_t(p[1]) == 0xBB && uint8_t(p[2]) == 0xBF) p += 3;
    int32_t lines = 0;

    // One store chunk for every name and value of the text: they are disjoint parts of it, each
    // with its terminator, so length + a little covers them all.
    if (length > 0) {
        const size_t size = length + 64;
        auto* c = static_cast<Chunk*>(MemoryManager::Alloc(sizeof(Chunk) + size, __FILE__, __LINE__, false));
        c->m_size = size;
        c->m_used = 0;
        c->m_pNext = m_pStrings;
        m_pStrings = c;
    }

    auto skipBlanks = [&] {
        while (p < end) {
            const char c = *p;
            if (c == '\n') {
                ++lines;
                ++p;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++p;
            } else if (IsCommentStart(c)) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                if (!nl) {
                    p = end;
                } else {
                    p = nl + 1;
                    ++lines;
                }
            } else {
                break;
            }
        }
    };
    IniSection* current = nullptr;
    auto readHeader = [&]() -> bool {
        const char* open = static_cast<const char*>(std::memchr(p, '[', size_t(end - p)));
        const char* close = open ? static_cast<const char*>(std::memchr(open + 1, ']', size_t(end - open - 1)))
                                 : nullptr;
        if (!close) {
            p = end;
            return false;
        }
        current = AddSection(open + 1, size_t(close - open - 1), false);
        p = close + 1;
        return true;
    };

    skipBlanks();
    if (p < end && readHeader()) {
        while (p < end) {
            skipBlanks();
            if (p >= end) break;
            if (*p == '[') {
                if (!readHeader()) break;
                continue;
            }
            const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
            if (!eq) break;   // no key can follow: the rest is ignored
            const char* nameEnd = eq;
            while (nameEnd > p && (IsBlank(nameEnd[-1]) || IsCommentStart(nameEnd[-1]))) --nameEnd;
            const char* name = p;
            const size_t nameLength = size_t(nameEnd - name);
            p = eq + 1;
            const int32_t before = lines;
            skipBlanks();
            if (lines != before) continue;   // a key without a value is not stored

            const char* value = p;
            const char* valueEnd;
            if (p < end && (*p == '"' || *p == '\'')) {
                const char quote = *p++;
                value = p;
                while (p < end && *p != quote && *p != '\r' && *p != '\n') ++p;
                valueEnd = p;
                if (p < end && *p == quote) {
                    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                    p = nl ? nl : end;
                }
            } else {
                while (p < end && *p != '\r' && *p != '\n' && *p != ';' && *p != '#') ++p;
                valueEnd = p;
                while (valueEnd > value && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) --valueEnd;
            }

            IniKey* k = NewKey();
            k->m_pName = StoreText(name, nameLength);
            k->m_nameLength = uint32_t(nameLength);
            k->m_pValue = StoreText(value, size_t(valueEnd - value));
            k->m_valueLength = uint32_t(valueEnd - value);
            k->m_hash = IniHash(name, nameLength);
            k->m_ownsName = 0;
            k->m_ownsValue = 0;
            k->m_shadows = Index_Put(current->m_index, k) != nullptr;
            k->m_pNext = current->m_pKeys;
            current->m_pKeys = k;
        }
    }
    m_position = int32_t(p - text);
    m_lineCount = lines;
}

// --- lookups and changes -------------------------------------------------------------------------

IniSection* IniFile::FindSection(const char* name)
{
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    return Index_Find(m_sectionIndex, name, length, IniHash(name, length));
}

IniKey* IniFile::FindKey(const char* section, const char* key)
{
    if (!key) return nullptr;
    IniSection* s = FindSection(section);
    if (!s) return nullptr;
    const size_t length = std::strlen(key);
    return Index_Find(s->m_index, key, length, IniHash(key, length));
}

bool IniFile::WriteValue(const char* section, const char* key, const char* value)
{
    m_dirty = 1;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            MemoryManager::Free(Serialise());
        return true;
    }
    if (!section || !key) return false;
    if (!value) value = "";
    IniKey* k = FindKey(section, key);
    if (!k) {
        IniSection* s = FindSection(section);
        if (!s) s = AddSection(section, std::strlen(section), true);
        k = NewKey();
        k->m_nameLength = uint32_t(std::strlen(key));
        k->m_pName = CopyOwned(key, k->m_nameLength);
        k->m_ownsName = 1;
        k->m_hash = IniHash(key, k->m_nameLength);
        k->m_pValue = nullptr;
        k->m_ownsValue = 0;
        k->m_shadows = 0;   // the key was not found, so no older one exists
        Index_Put(s->m_index, k);
        k->m_pNext = s->m_pKeys;
        s->m_pKeys = k;
    }
    const size_t length = std::strlen(value);
    if (k->m_pValue && k->m_valueLength == length && std::memcmp(k->m_pValue, value, length) == 0) return true;
    if (k->m_ownsValue) MemoryManager::Free(k->m_pValue);
    k->m_pValue = CopyOwned(value, length);
    k->m_valueLength = uint32_t(length);
    k->m_ownsValue = 1;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    IniKey* k = s ? FindKey(section, key) : nullptr;
    if (!k) return false;
    IniKey* older = List_Unlink(s->m_pKeys, k);
    Index_Remove(s->m_index, k, older);
    FreeKey(k);
    m_dirty = 1;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    IniSection* s = FindSection(section);
    if (!s) return false;
    IniSection* older = List_Unlink(m_pSections, s);
    Index_Remove(m_sectionIndex, s, older);
    FreeSection(s);
    m_dirty = 1;
    return true;
}

// --- serialising ---------------------------------------------------------------------------------

char* IniFile::Serialise(uint32_t* lengthOut)
{
    size_t total = 0;
    for (const IniSection* s = m_pSections; s; s = s->m_pNext) {
        total += s->m_nameLength + 4;
        for (const IniKey* k = s->m_pKeys; k; k = k->m_pNext) total += k->m_nameLength + k->m_valueLength + 5;
    }
    auto* text = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, false));
    char* w = text;
    auto put = [&w](const char* bytes, size_t n) {
        std::memcpy(w, bytes, n);
        w += n;
    };
    for (const IniSection* s = m_pSections; s; s = s->m_pNext) {
        *w++ = '[';
        put(s->m_pName, s->m_nameLength);
        put("]\r\n", 3);
        for (const IniKey* k = s->m_pKeys; k; k = k->m_pNext) {
            put(k->m_pName, k->m_nameLength);
            put("=\"", 2);
            put(k->m_pValue, k->m_valueLength);
            put("\"\r\n", 3);
        }
    }
    *w = 0;
    if (m_dirty && m_pName && LoadSave_WriteSaveFile(m_pName, text, uint32_t(total))) m_dirty = 0;
    if (lengthOut) *lengthOut = uint32_t(total);
    return text;
}

// --- the current INI file ------------------------------------------------------------------------

IniFile* Ini_Current() { return g_pCurrentIni; }

static void Ini_CloseCurrent()
{
    if (!g_pCurrentIni) return;
    MemoryManager::Free(g_pCurrentIni->Serialise());
    delete g_pCurrentIni;
    g_pCurrentIni = nullptr;
}

void Ini_Open(const char* path)
{
    if (!path || !*path) return;
    Ini_CloseCurrent();
    g_pCurrentIni = new IniFile(path);
}

void Ini_OpenFromString(const char* text)
{
    Ini_CloseCurrent();
    g_pCurrentIni = new IniFile();
    g_pCurrentIni->OpenFromString(text);
}

char* Ini_Close()
{
    if (!g_pCurrentIni) return CopyOwned("", 0);
    char* text = g_pCurrentIni->Serialise();
    delete g_pCurrentIni;
    g_pCurrentIni = nullptr;
    return text;
}

static IniFile* Ini_Require(const char* message)
{
    if (!g_pCurrentIni) RaiseRuntimeError("%s", message);
    return g_pCurrentIni;
}

static const char kReadError[] = "Trying to read from undefined INI file";
static const char kWriteError[] = "Trying to write to undefined INI file";
static const char kChangeError[] = "Trying to change undefined INI file";

const char* Ini_ReadString(const char* section, const char* key, const char* defaultText)
{
    IniFile* ini = Ini_Require(kReadError);
    if (!ini) return nullptr;
    const IniKey* k = ini->FindKey(section, key);
    return k ? k->m_pValue : defaultText;
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue)
{
    IniFile* ini = Ini_Require(kReadError);
    if (!ini) return defaultValue;
    const IniKey* k = ini->FindKey(section, key);
    return k ? std::strtod(k->m_pValue, nullptr) : defaultValue;
}

bool Ini_WriteString(const char* section, const char* key, const char* value)
{
    IniFile* ini = Ini_Require(kWriteError);
    return ini && ini->WriteValue(section, key, value);
}

bool Ini_WriteReal(const char* section, const char* key, double value)
{
    IniFile* ini = Ini_Require(kWriteError);
    if (!ini) return false;
    char text[400];   // "%f" of the largest double is 316 characters
    std::snprintf(text, sizeof text, "%f", value);
    return ini->WriteValue(section, key, text);
}

bool Ini_KeyExists(const char* section, const char* key)
{
    IniFile* ini = Ini_Require(kReadError);
    return ini && ini->FindKey(section, key) != nullptr;
}

bool Ini_SectionExists(const char* section)
{
    IniFile* ini = Ini_Require(kReadError);
    return ini && ini->FindSection(section) != nullptr;
}

bool Ini_KeyDelete(const char* section, const char* key)
{
    IniFile* ini = Ini_Require(kChangeError);
    return ini && ini->DeleteKey(section, key);
}

bool Ini_SectionDelete(const char* section)
{
    IniFile* ini = Ini_Require(kChangeError);
    return ini && ini->DeleteSection(section);
}
