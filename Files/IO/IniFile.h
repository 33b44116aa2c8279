// INI files: sections of keys with text values, read from and written back to the file areas.
//
// Lists are kept newest first: parsing and writing put every new section and key at the head,
// and every walk starts there. A file loaded and saved again therefore comes out with its
// sections, and the keys within each section, in reverse order, and with duplicates every lookup
// sees the one that came last in the file. Names and values are byte strings compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct IniKey {
    IniKey* m_pNext;          // older key of the section
    char* m_pName;            // NUL-terminated
    char* m_pValue;           // NUL-terminated, never null
    uint32_t m_nameLength;
    uint32_t m_valueLength;
    uint32_t m_hash;          // of the name and the section's id
    uint8_t m_ownsName;       // 0: the text lies in a parsed text block of the file
    uint8_t m_ownsValue;
    uint8_t m_shadows;        // an older key of the same name follows in the list
};

// Name index: finds the head-most record of a name without walking its list. Sections are
// indexed by name alone (owner 0); the keys of the whole file share one index keyed by the
// section's id and the name. Probing reads the slots and touches a record only on a hash match.
template <class Node>
struct IniIndexSlot {
    uint32_t m_hash;          // 0 = empty slot
    uint32_t m_owner;
    Node* m_pNode;
};
template <class Node>
struct IniIndex {
    IniIndexSlot<Node>* m_pSlots = nullptr;
    uint32_t m_capacity = 0;   // a power of two, or 0
    uint32_t m_count = 0;
    bool m_borrowed = false;   // the slots lie in a parse block, which frees them
};

struct IniSection {
    IniSection* m_pNext;      // older section
    IniKey* m_pKeys;          // newest first
    char* m_pName;
    uint32_t m_nameLength;
    uint32_t m_hash;          // of the name
    uint32_t m_id;            // unique within the file; tells the keys of same-named sections apart
    uint8_t m_ownsName;
    uint8_t m_shadows;        // an older section of the same name follows in the list
};

class IniFile {
public:
    explicit IniFile(const char* path);  // loads from the save area, else the bundle, and parses
    IniFile();                           // unnamed; fill it with OpenFromString
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    void OpenFromString(const char* text);          // parses the text (null = empty)
    bool Parse();                                   // parses the loaded text; false when none
    IniSection* FindSection(const char* name);      // head-most section of that name
    IniKey* FindKey(const char* section, const char* key);
    bool WriteValue(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The text of the file (MemoryManager block, NUL after it; the caller frees it). When the INI
    // is dirty and named the text is also written to the save area; the dirty flag is cleared
    // only when that write succeeded.
    char* Serialise(uint32_t* lengthOut = nullptr);

    const char* GetName() const { return m_pName; }
    IniSection* GetSections() const { return m_pSections; }
    bool IsDirty() const { return m_dirty != 0; }
    int GetLineCount() const { return m_lineCount; }

    // Parses `length` bytes (need not be NUL-terminated); the caller keeps its text.
    void ParseBytes(const char* text, size_t length);

private:
    struct Chunk;
    void ParseText(const char* text, size_t length, char* adopted);
    size_t ParseOwned(char* text, size_t length, IniKey* records, size_t maxKeys);   // keys made
    IniKey* NewKey();
    void FreeKey(IniKey* key);
    IniSection* AddSection(const char* name, size_t length, bool owned);
    void FreeSection(IniSection* section);

    char* m_pName = nullptr;            // path as the script gave it; null when unnamed
    int32_t m_textLength = 0;
    IniSection* m_pSections = nullptr;  // newest first
    int32_t m_position = 0;
    char* m_pText = nullptr;            // raw bytes, held only while parsing
    int32_t m_lineCount = 0;
    int32_t m_dirty = 0;
    uint32_t m_lastSectionId = 0;
    uint32_t m_ownedKeys = 0;           // keys holding a name or value of their own
    IniIndex<IniSection> m_sectionIndex;
    IniIndex<IniKey> m_keyIndex;
    Chunk* m_pParseBlocks = nullptr;    // one per parse: key records, index slots, text
    Chunk* m_pKeyBlocks = nullptr;      // key records made by writes, allocated in blocks
    IniKey* m_pFreeKeys = nullptr;
};

// --- the current INI file (one at a time; main thread only) --------------------------------------
// Without an open INI, reads raise "Trying to read from undefined INI file", writes "Trying to
// write to undefined INI file", deletes "Trying to change undefined INI file".
IniFile* Ini_Current();
void Ini_Open(const char* path);               // "" does nothing; else closes the current one first
void Ini_OpenFromString(const char* text);     // closes the current one, opens an unnamed one
char* Ini_Close();                             // the text (caller frees with MemoryManager); "" when none
// The stored value (valid until the INI changes), else `defaultText`; null without an open INI.
const char* Ini_ReadString(const char* section, const char* key, const char* defaultText);
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
bool Ini_WriteString(const char* section, const char* key, const char* value);
bool Ini_WriteReal(const char* section, const char* key, double value);   // stored as "%f"
bool Ini_KeyExists(const char* section, const char* key);
bool Ini_SectionExists(const char* section);
bool Ini_KeyDelete(const char* section, const char* key);
bool Ini_SectionDelete(const char* section);
