// The compiled application's description, its script link, and running its code entries.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Data/Data_File.h"
#include "Files/Run/Run_Context.h"
#include "Files/Code/Script_Main.h"
#include "Scripts/Scripts_App.h"
#include "tests/Files/Code/GameDataKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The entry blocks of assets/manifest/code.txt: "entry <n> <name>", "<key> <values...>", "end".
struct ManifestEntry {
    int number = -1;
    std::string name;
    // The values after a key, in order. The test reads them with at(), which throws on an absent
    // key, so a block lacking one fails instead of comparing against nothing.
    std::map<std::string, std::vector<std::string>> keys;
};

// The path starts at the source directory, so the working directory does not matter. A file that
// cannot be opened yields an empty list, which the size check in the test catches.
std::vector<ManifestEntry> ReadCodeManifest()
{
    std::ifstream in(std::string(KK_SOURCE_DIR) + "/assets/manifest/code.txt");
    std::vector<ManifestEntry> out;
    std::string line;
    ManifestEntry cur;
    while (std::getline(in, line)) {
        // Cuts a trailing comment. Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        // A line that is blank, or was only a comment, has no first word.
        if (!(words >> key)) continue;
        if (key == "entry") {
            // Starts from an empty record, or the keys of the block before would carry over and
            // collect further values.
            cur = ManifestEntry{};
            words >> cur.number >> cur.name;
        } else if (key == "end") {
            out.push_back(cur);
        } else {
            // Values are appended, so a key given on two lines of one block gathers both lines'
            // words.
            std::string w;
            while (words >> w) cur.keys[key].push_back(w);
        }
    }
    return out;
}

const char* KindWord(AppEntryKind k)
{
    switch (k) {
    case AppEntryKind::Event: return "event";
    case AppEntryKind::Script: return "script";
    case AppEntryKind::GlobalInit: return "global_init";
    case AppEntryKind::Method: return "method";
    }
    return "?";
}

// Building a std::string from a null pointer is undefined, so a null field is compared as an empty
// string.
std::string Or(const char* s) { return s ? s : ""; }

// A fresh link bound as at load, with a few built-ins registered first.
struct Bound : ::testing::Test {
    // The order matters: binding looks names up, so the built-ins must be registered first. The
    // reset makes their indices start at 0 whatever an earlier test registered, which gives x
    // index 0 and depth index 1.
    void SetUp() override
    {
        Variable_BuiltIn_Reset();
        Variable_BuiltIn_Add("x", nullptr, nullptr, false);
        Variable_BuiltIn_Add("depth", nullptr, nullptr, false);
        Variable_BuiltIn_MarkInstanceEnd();
        BuiltinTable_Add("draw_text", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 3, false);
        ScriptLink_Init(&link);
        ScriptLink_BindVariables(&link);
        ScriptLink_BindLate(&link);
        Variable_Global_CreateObject();
        // The global object seen as an instance, for the tests that pass or expect it as self and
        // other.
        global = reinterpret_cast<CInstance*>(g_pGlobal);
    }
    // Walks the table up to its null end. An absent name gives -2, which fails both the comparison
    // with a built-in index and a check for a non-negative id.
    int32_t VariableId(const char* name)
    {
        for (ScriptLinkName** p = link.variableNames; *p; ++p)
            if (std::string((*p)->name) == name) return (*p)->id;
        return -2;
    }
    ScriptLink link{};
    CInstance* global = nullptr;
};

} // namespace

TEST(AppDescription, AgreesWithTheCodeManifest)
{
    const std::vector<ManifestEntry> manifest = ReadCodeManifest();
    // Has to stop the test on a mismatch, because the loop indexes the manifest by the
    // application's own count.
    ASSERT_EQ(manifest.size(), size_t(kAppEntryCount));
    const AppEntryInfo* e = App_Entries();
    for (int i = 0; i < kAppEntryCount; ++i) {
        SCOPED_TRACE(e[i].symbol);
        const ManifestEntry& m = manifest[size_t(i)];
        EXPECT_EQ(m.number, i);
        EXPECT_EQ(m.name, e[i].symbol);
        // Stops here on a different kind, since the switch below reads keys that only a block of
        // the same kind is expected to have.
        ASSERT_EQ(m.keys.at("kind"), std::vector<std::string>{KindWord(e[i].kind)});
        switch (e[i].kind) {
        case AppEntryKind::Event:
            EXPECT_EQ(m.keys.at("object"), std::vector<std::string>{Or(e[i].object)});
            EXPECT_EQ(m.keys.at("event"), (std::vector<std::string>{Or(e[i].event), std::to_string(e[i].eventType),
                                                                    std::to_string(e[i].subtype)}));
            // The symbol is composed from the fields: object obj_map_water, event Create and
            // subtype 0 give pfl_Object_obj_map_water_Create_0.
            EXPECT_EQ(e[i].symbol, "pfl_Object_" + Or(e[i].object) + "_" + Or(e[i].event) + "_" + std::to_string(e[i].subtype));
            break;
        case AppEntryKind::Script:
        case AppEntryKind::GlobalInit:
            EXPECT_EQ(m.keys.at("script"), std::vector<std::string>{Or(e[i].script)});
            // The prefix tells the two kinds apart, as in pfl_Script_Save_Map and
            // pfl_GlobalScript_Load_Map.
            EXPECT_EQ(e[i].symbol, std::string(e[i].kind == AppEntryKind::Script ? "pfl_Script_" : "pfl_GlobalScript_") +
                                       Or(e[i].script));
            break;
        case AppEntryKind::Method:
            EXPECT_EQ(m.keys.at("function"), std::vector<std::string>{Or(e[i].script)});
            EXPECT_EQ(m.keys.at("declared_in"), std::vector<std::string>{Or(e[i].declaredIn)});
            break;
        }
    }
}

TEST(AppDescription, NameTablesHoldDistinctNames)
{
    // A set drops duplicates, so its size equals the table's count only if no name occurs twice.
    std::set<std::string> vars(App_VariableNames(), App_VariableNames() + kAppVariableNameCount);
    std::set<std::string> fns(App_FunctionNames(), App_FunctionNames() + kAppFunctionNameCount);
    EXPECT_EQ(vars.size(), size_t(kAppVariableNameCount));
    EXPECT_EQ(fns.size(), size_t(kAppFunctionNameCount));
    EXPECT_TRUE(fns.count("text"));
}

TEST_F(Bound, LinkBindsNamesToIds)
{
    EXPECT_EQ(link.compiledScriptCount, 68);
    EXPECT_EQ(link.globalVariableCount, 72);
    EXPECT_EQ(link.stackTraceHead, &g_StackTraceHead);
    EXPECT_EQ(g_GlobalVariableCount, 72);
    // The 72 own names take the named ids 100000 + position and are the global names.
    for (int i = 0; i < kAppOwnVariableCount; ++i) {
        // Own names come first in the table, so position i is also the offset from the base: the
        // first has 100000, the last of the 72 has 100071.
        EXPECT_EQ(link.variableNames[i]->id, kVariableSlotBase + i) << link.variableNames[i]->name;
        EXPECT_STREQ(Variable_GetSlotName(0, kVariableSlotBase + i), link.variableNames[i]->name);
    }
    EXPECT_STREQ(Variable_GlobalName(0), "tool");
    // Built-in names take the built-in index; every id is bound.
    EXPECT_EQ(VariableId("x"), 0);
    EXPECT_EQ(VariableId("depth"), 1);
    for (ScriptLinkName** p = link.variableNames; *p; ++p) EXPECT_GE((*p)->id, 0) << (*p)->name;
    // Function names: registered ones get their index, the others -1.
    int drawText = -1;
    ASSERT_TRUE(BuiltinTable_Find("draw_text", &drawText));
    for (ScriptLinkName** p = link.functionNames; *p; ++p)
        EXPECT_EQ((*p)->id, std::string((*p)->name) == "draw_text" ? drawText : -1) << (*p)->name;
    // Entry name records keep 100000 + position when nothing else bears the name.
    for (int i = 0; i < link.compiledScriptCount; ++i) EXPECT_EQ(link.compiledScripts[i].nameRecord->id, kScriptFunctionBase + i);
}

TEST_F(Bound, EntryNamedLikeAScriptResourceTakesItsId)
{
    // The fixture has already bound the link without this script, so the link is set up and bound
    // again once the name is installed. Save_Map is entry 1 but script resource 0, so its id moves
    // from 100001 to 100000, while entry 66 has no namesake and keeps 100066.
    ScriptTable_Install({"pfl_Script_Save_Map"});
    ScriptLink_Init(&link);
    ScriptLink_BindVariables(&link);
    ScriptLink_BindLate(&link);
    EXPECT_EQ(link.compiledScripts[1].nameRecord->id, kScriptFunctionBase + 0);
    EXPECT_EQ(link.compiledScripts[0].nameRecord->id, kScriptFunctionBase + 0);   // first record keeps its preset 100000 + 0
    EXPECT_EQ(link.compiledScripts[66].nameRecord->id, kScriptFunctionBase + 66);
}

TEST_F(Bound, CodeRunCallsEventAndScriptShapes)
{
    // Two separate instances, so that self and other arriving swapped would show.
    KKObjectBase* self = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_INSTANCE, false);
    KKObjectBase* other = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_INSTANCE, false);
    auto* s = reinterpret_cast<CInstance*>(self);
    auto* o = reinterpret_cast<CInstance*>(other);
    struct Case {
        int index;
        const char* name;
        // The argument count the called function is expected to record; -1 stands for the event
        // shape, which is given no count.
        int argc;
    } cases[] = {
        {4, "pfl_Object_obj_map_water_Create_0", -1},   // event shape: (self, other)
        {1, "pfl_Script_Save_Map", 0},                  // script shape, no arguments
        {30, "pfl_Script_text_pfl_Object_obj_realmsmith_Create_0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCode code(c.index, 0);
        EXPECT_STREQ(code.m_pName, c.name);
        RValue result;
        // Cleared before the call, so that a record left by the previous case cannot satisfy the
        // checks.
        g_AppLastCall = AppCall{};
        EXPECT_TRUE(Code_Run(s, o, &code, &result, 1));
        EXPECT_STREQ(g_AppLastCall.name, c.name);
        EXPECT_EQ(g_AppLastCall.self, s);
        EXPECT_EQ(g_AppLastCall.other, o);
        EXPECT_EQ(g_AppLastCall.argc, c.argc);
        EXPECT_EQ(g_AppLastCall.args, nullptr);
        EXPECT_STREQ(g_AppLastCall.innermostFrame, c.name);   // the chain names the running function
        EXPECT_EQ(StackTrace_Top(), nullptr);                 // and is popped on return
        EXPECT_EQ(g_CurrentArrayOwner, nullptr);
    }
    // A switched-off code execution (-oldexec) runs nothing and reports success.
    g_CodeExecutionOn = false;
    CCode code(4, 0);
    RValue result;
    g_AppLastCall = AppCall{};
    EXPECT_TRUE(Code_Run(s, o, &code, &result, 1));
    // The true result alone would not show that nothing ran; the cleared record still counting no
    // calls does.
    EXPECT_EQ(g_AppLastCall.calls, 0);
    // The switch is global and would otherwise stay off for the tests that follow.
    g_CodeExecutionOn = true;
    KKObjectBase::Destroy(self, false);   // with the variables the events gave them
    KKObjectBase::Destroy(other, false);
}

TEST_F(Bound, ScriptRunPassesArgumentsToCompiledScripts)
{
    // Script code indices are positions in the compiled-script table: point them at the scripts.
    GameDataKit kit;
    // Each pair is a script name and its code index. Slot 0 points at compiled entry 1, slot 1 is
    // left empty and slot 2 points at entry 66.
    const uint32_t chunk = kit.Scripts({{"pfl_Script_Save_Map", 1}, {"", 0}, {"pfl_Script_execute_shell_simple", 66}});
    Script_Load(kit.Install() + chunk);
    ASSERT_TRUE(Script_Prepare());
    RValue args[2] = {RValue(1.0), RValue(2.0)};
    RValue result;
    g_AppLastCall = AppCall{};
    // The id 100002 less the base is slot 2, whose code index leads to entry 66. The lookup by
    // function below goes the other way, from entry 66 back to slot 2.
    EXPECT_TRUE(Script_Run(kScriptFunctionBase + 2, global, global, 2, &result, args));
    EXPECT_STREQ(g_AppLastCall.name, "pfl_Script_execute_shell_simple");
    EXPECT_EQ(g_AppLastCall.argc, 2);
    EXPECT_EQ(Script_FindByFunction(link.compiledScripts[66].function), Script_GetByIndex(2));
    // Ids below the base are taken as plain slot numbers: 1 is the empty slot, and 3 is just past
    // the last of the three.
    EXPECT_FALSE(Script_Run(1, global, global, 0, &result, nullptr));   // empty slot
    EXPECT_FALSE(Script_Run(3, global, global, 0, &result, nullptr));   // outside the table
}

TEST_F(Bound, PrepareRunsGlobalInitialisationWithTheGlobalObject)
{
    // Positions in the compiled entries. Entry 2 runs last and so is the one left in the record,
    // while the call count of 2 shows that entry 0 ran too.
    int32_t codes[] = {0, 2};
    g_GlobalInitCodes = codes;
    g_GlobalInitCount = 2;
    g_AppLastCall = AppCall{};
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_AppLastCall.calls, 2);
    EXPECT_STREQ(g_AppLastCall.name, "pfl_GlobalScript_Load_Map");
    EXPECT_EQ(g_AppLastCall.self, global);
    EXPECT_EQ(g_AppLastCall.other, global);
    EXPECT_EQ(Script_GlobalInitCount(), 2);
    // The codes live on this test's stack, so the global count and pointer must be cleared before
    // it returns.
    g_GlobalInitCount = 0;
    g_GlobalInitCodes = nullptr;
}

TEST_F(Bound, PendingGameEndStopsGlobalInitialisation)
{
    int32_t codes[] = {0, 2};
    g_GlobalInitCodes = codes;
    g_GlobalInitCount = 2;
    // This value makes a game end pending. Prepare still reports success, but neither entry is
    // called and the count of initialisers stays 0.
    NewRoom = -100;
    g_AppLastCall = AppCall{};
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_AppLastCall.calls, 0);
    EXPECT_EQ(Script_GlobalInitCount(), 0);
    // NewRoom is global too, so it goes back to -1, or later tests would also find a game end
    // pending.
    NewRoom = -1;
    g_GlobalInitCount = 0;
    g_GlobalInitCodes = nullptr;
}
