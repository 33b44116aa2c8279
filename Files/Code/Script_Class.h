// One script resource: its name and its code (a compiled entry of the script link in the compiled
// build, a bytecode code entry otherwise).
#pragma once

#include <cstdint>

class CCode;
struct CompiledScriptEntry;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a script chunk entry {name offset, code index or text offset}; false when it lies
    // outside the game data.
    bool LoadFromChunk(const uint8_t* entry);
    // Binds the script to its code; false when there is none to bind to.
    bool Prepare();
    CCode* GetCode() const { return m_pCode; }

    CCode* m_pCode = nullptr;
    CompiledScriptEntry* m_pCompiled = nullptr;
    void* m_unused = nullptr;
    union {
        int32_t m_codeIndex;     // top bit ignored when indexing
        char* m_pScriptText;     // no code chunk, not compiled: a copy of the text
    };
    const char* m_pName = nullptr;
    int32_t m_reserved = 0;
    bool m_hasText = false;      // m_pScriptText is the live member
    class KKObjectBase* m_pStaticStruct = nullptr;   // static struct of the function, made on first use
};
