// The resource half of shaders (design note in ShaderM.h): the SHDR chunk, the current and pending
// shader with their commit. The "Shaders.." built-ins are the library's (Function_Shaders.cpp).
#include "Files/Graphics_API/WinMetro/ShaderM.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Code/Code_String.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cmath>
#include <memory>

// Loads the shader records of a data block into g_Table and tracks which of them draws. Loading
// hands each record to the device half to build, and keeps entries that fail so that their error
// can be raised when they are selected. Selection takes two steps: Shader_SetPending records the
// wanted entry and sets g_ShaderChanged if it differs from the current one, then Shader_Commit
// makes it current, raises its stored error and uploads the built-in uniforms. A null entry stands
// for the built-in shaders.
ShaderEntry* g_CurrentShader = nullptr;
ShaderEntry* g_PendingShader = nullptr;
bool g_ShaderChanged = false;

namespace {

// Entries are held by pointer, so a ShaderEntry* stays valid while the vector grows.
std::vector<std::unique_ptr<ShaderEntry>> g_Table;

// The error context of a shader report: the name and stage of the shader whose error is raised.
const char* g_ReportName = "";
bool g_ReportFragment = false;

}  // namespace

bool Shader_CompilingFragment() { return g_ReportFragment; }
const char* Shader_CurrentName() { return g_ReportName; }

// ---- The SHDR chunk ----------------------------------------------------------------------------
void Shader_FreeAll() {
    // These refer to entries owned by g_Table, so they are nulled before the table destroys them.
    g_CurrentShader = g_PendingShader = nullptr;
    g_ShaderChanged = false;
    g_Table.clear();
}

bool Shader_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength) {
    Shader_FreeAll();
    if (chunkLength < 4) return true;
    uint32_t count = 0;
    block.U32(chunkOffset, &count);
    // The product is taken in 64 bits so that a huge count cannot wrap past the check. A 12-byte
    // chunk has 8 bytes after the count and admits at most 2 offsets.
    if (uint64_t(count) * 4 > chunkLength - 4) {
        Data_Complain("the shader list runs past the chunk");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        block.U32(chunkOffset + 4 + 4 * uint64_t(i), &at);
        // A zero offset takes no index: offsets A, 0, B give entries 0 and 1.
        if (at == 0) continue;
        auto e = std::make_unique<ShaderEntry>();
        uint32_t typeWord = 0, attributes = 0;
        // Record layout from `at`: name, type word at 4, eight program offsets from 8, attribute
        // count at 40, attribute names from 44. The count is bounded by the file size before it
        // drives a loop.
        if (!block.StringField(at, &e->name) || !e->name || !block.U32(at + 4, &typeWord) ||
            !block.U32(at + 40, &attributes) || uint64_t(attributes) * 4 > block.size) {
            Data_Complain("shader %u lies outside the file or has no name", i);
            return false;
        }
        e->type = int32_t(typeWord & 0x7FFFFFFFu);
        for (int s = 0; s < 8; ++s) {
            uint32_t p = 0;
            block.U32(at + 8 + 4 * uint64_t(s), &p);
            if (p && p < block.size) {
                e->programs[s] = block.base + p;
                e->programSizes[s] = block.size - p;
            }
        }
        // The error-text form of a program slot must end inside the file.
        for (int s = 6; s < 8; ++s)
            if (e->programs[s] && !(e->programs[6] && e->programs[7]) &&
                !block.String(block.OffsetOf(e->programs[s]))) {
                Data_Complain("shader %u has an unterminated error text", i);
                return false;
            }
        for (uint32_t a = 0; a < attributes; ++a) {
            const char* name = nullptr;
            if (!block.StringField(at + 44 + 4 * uint64_t(a), &name)) {
                Data_Complain("shader %u has an attribute outside the file", i);
                return false;
            }
            e->attributes.push_back(name);
        }
        if (typeWord & 0x80000000u) {
            // The extension starts right after the last attribute, at + 56 when there are 3. It
            // holds a version, then from version 1 four offset and size pairs, and from version 2
            // two more offsets 8 bytes apart, beginning at x + 36 where the pairs end.
            const uint64_t x = at + 44 + 4 * uint64_t(attributes);
            uint32_t version = 0;
            block.U32(x, &version);
            if (version >= 1)
                for (int s = 0; s < 4; ++s) {
                    uint32_t p = 0, size = 0;
                    block.U32(x + 4 + 8 * uint64_t(s), &p);
                    block.U32(x + 8 + 8 * uint64_t(s), &size);
                    e->extended[s] = block.Bytes(p, size);
                    e->extendedSizes[s] = e->extended[s] ? int32_t(size) : 0;
                }
            if (version >= 2)
                for (int s = 0; s < 2; ++s) {
                    uint32_t p = 0;
                    block.U32(x + 36 + 8 * uint64_t(s), &p);
                    e->extended[4 + s] = p && p < block.size ? block.base + p : nullptr;
                }
        }
        e->index = int32_t(g_Table.size());
        ShaderEntry* entry = e.get();
        g_Table.push_back(std::move(e));
        // A failed build does not stop the load. The entry keeps its index and a generic text,
        // unless the build stored its own error, and Shader_Commit raises it later.
        if (!D3DShader_BuildForEntry(entry) && !entry->hasError) {
            g_ErrorConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                  entry->name);
            entry->errorText = "Invalid shader";
            entry->hasError = true;
        }
    }
    return true;
}

bool Shader_Set(int handle) {
    ShaderEntry* e = nullptr;
    // -1 skips the lookup and leaves e null. After a bad handle the pending shader stays as it
    // was.
    if (handle != -1 && !(e = Shader_Get(handle))) {
        RaiseRuntimeError("Illegal shader handle");
        return false;
    }
    Shader_SetPending(e);
    if (g_ShaderChanged) Shader_Commit();
    return true;
}

void Shader_Reset() {
    VertexBuilder_Flush();
    if (g_PendingShader) {
        g_PendingShader = nullptr;
        // If the pending shader never became current there is nothing to undo, and no commit
        // follows.
        g_ShaderChanged = g_CurrentShader != nullptr;
    }
    if (g_ShaderChanged) Shader_Commit();
}

ShaderEntry* Shader_Get(int index) {
    return index >= 0 && size_t(index) < g_Table.size() ? g_Table[size_t(index)].get() : nullptr;
}
bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }
const char* Shader_GetName(int index) {
    const ShaderEntry* e = Shader_Get(index);
    return e ? e->name : "<undefined>";
}
int Shader_FindByName(const char* name) {
    if (!name) return -1;
    // Case-sensitive, and the first of several equal names wins. Names are not null here because
    // Shader_LoadChunk rejects a record without one.
    for (const auto& e : g_Table)
        if (std::strcmp(e->name, name) == 0) return e->index;
    return -1;
}
int Shader_Count() { return int(g_Table.size()); }

// ---- Current and pending -----------------------------------------------------------------------
void Shader_SetPending(ShaderEntry* entry) {
    if (entry == g_PendingShader) return;
    g_PendingShader = entry;
    // Compared with the current shader, not the last pending one: with A current, asking for B and
    // then A again leaves nothing to commit.
    g_ShaderChanged = entry != g_CurrentShader;
}

void Shader_ReportCompileError(ShaderEntry* e) {
    if (!e || !e->hasError) return;
    // The destructor puts the event type and report context back, even if raising the error leaves
    // by an exception.
    struct Restore {
        int type;
        ~Restore() {
            EventContext.eventType = type;
            g_ReportName = "";
            g_ReportFragment = false;
        }
    } restore{EventContext.eventType};
    EventContext.eventType = kEventType_None;
    g_ReportName = e->name;
    g_ReportFragment = e->errorStage == 1;
    RaiseRuntimeErrorText(e->errorText.c_str());
}

void Shader_Commit() {
    VertexBuilder_Flush();
    // The switch is complete before the error is raised, so if the raise does not return, the flag
    // is already clear and the uploads below are skipped.
    g_CurrentShader = g_PendingShader;
    g_ShaderChanged = false;
    ShaderEntry* e = g_CurrentShader;
    Shader_ReportCompileError(e);
    if (!e) {
        baseTextureStage = 0;
        return;
    }
    baseTextureStage = e->baseTextureSlot >= 0 ? e->baseTextureSlot : 0;
    if (e->matricesHandle >= 0) D3DShader_SetUniformMatrixArray(e->matricesHandle, MATRIX_KIND_COUNT, &GR_D3D_GetMatrixBlock()->m[0]);
    const LightScriptTables& L = Light_ScriptTables();
    if (e->ambientHandle >= 0) {
        float a[4];
        // Unpacks the lowest byte first: 0x000080FF becomes about 1.0, 0.502, 0, 0.
        for (int i = 0; i < 4; ++i) a[i] = float((L.ambient >> (8 * i)) & 0xFF) / 255.0f;
        D3DShader_SetUniformFloatArray(e->ambientHandle, 4, a);
    }
    if (e->lightsDirectionHandle >= 0) D3DShader_SetUniformFloatArray(e->lightsDirectionHandle, 32, &L.direction[0][0]);
    if (e->lightsColourHandle >= 0) {
        // Multiplying by enable turns a light with 0 there into all zeros. The 32 floats are 8
        // lights of 4 components.
        float c[8][4];
        for (int l = 0; l < 8; ++l)
            for (int i = 0; i < 4; ++i) c[l][i] = L.colour[l][i] * L.enable[l];
        D3DShader_SetUniformFloatArray(e->lightsColourHandle, 32, &c[0][0]);
    }
    if (e->lightsPosRangeHandle >= 0) D3DShader_SetUniformFloatArray(e->lightsPosRangeHandle, 32, &L.posRange[0][0]);
    if (e->lightingEnabledHandle >= 0) {
        const int32_t on = L.lightingEnabled ? 1 : 0;
        D3DShader_SetUniformFloatArray(e->lightingEnabledHandle, 1, &on);
    }
}
