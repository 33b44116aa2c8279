/*
 * Turns one script entry of the game data into a script bound to its code. LoadFromChunk runs
 * first and fills in the name and either a code index or a copy of the text, with m_hasText
 * telling which union member is live. Prepare then points the script at a compiled entry, which it
 * does not own, or creates a CCode, which it does.
 */
#include "Files/Code/Script_Class.h"

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Data/Data_File.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// NUL-terminated text at a data-file offset, or null when it does not end inside the data.
const char* TextAt(uint32_t offset)
{
    if (!g_pWADBaseAddress || offset == 0 || int64_t(offset) >= g_WADSize) return nullptr;
    const void* end = std::memchr(g_pWADBaseAddress + offset, 0, size_t(g_WADSize - int64_t(offset)));
    return end ? reinterpret_cast<const char*>(g_pWADBaseAddress + offset) : nullptr;
}
} // namespace

CScript::~CScript()
{
    delete m_pCode;
    if (m_hasText) MemoryManager::Free(m_pScriptText);
}

bool CScript::LoadFromChunk(const uint8_t* entry)
{
    delete m_pCode;
    // The flag must be tested before it is cleared below, or a code index could be freed as a
    // pointer.
    if (m_hasText) MemoryManager::Free(m_pScriptText);
    m_pCode = nullptr;
    m_pCompiled = nullptr;
    m_unused = nullptr;
    m_codeIndex = 0;
    m_hasText = false;
    // The name points into the game data and is not copied, so that data must outlive the script.
    m_pName = TextAt(ReadU32(entry));
    const uint32_t second = ReadU32(entry + 4);
    if (g_pCodeChunk || g_CompiledBuild) {
        m_codeIndex = int32_t(second);
    } else if (const char* text = TextAt(second)) {
        const size_t n = std::strlen(text) + 1;
        m_pScriptText = static_cast<char*>(MemoryManager::Alloc(n, "Files\\Script\\Script_Class", 88, false));
        std::memcpy(m_pScriptText, text, n);
        m_hasText = true;
    }
    return m_pName != nullptr;
}

bool CScript::Prepare()
{
    // Drops the top bit: 0x80000005 gives entry 5.
    const int32_t index = int32_t(uint32_t(m_codeIndex) & 0x7FFFFFFFu);
    if (g_CompiledBuild && !m_hasText && g_pScriptLink && index < g_pScriptLink->compiledScriptCount) {
        m_pCompiled = &g_pScriptLink->compiledScripts[index];
        return true;
    }
    // Not compiled: the code chunk's entry carries bytecode for the interpreter.
    if (!g_pCodeChunk || m_hasText) return false;
    // Lets Prepare run again without leaking the earlier code.
    delete m_pCode;
    m_pCode = new CCode(m_codeIndex, 0);
    return true;
}
