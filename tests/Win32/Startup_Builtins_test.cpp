// The built-in group list of start-up: every group registers its records, in the table order.
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Registrars of the groups not built yet: each adds nothing. The list shrinks as groups land (every
// group is built now); any registrar not named here must add exactly its records.
const std::vector<const char*> kNotBuiltYet = {};
// Registrars built in part, with the records they add so far (every group is whole now).
struct PartlyBuilt {
    const char* name;
    int added;
};
const std::vector<PartlyBuilt> kPartlyBuilt = {};

int ExpectedRecords(const char* registrar, int whole)
{
    for (const char* name : kNotBuiltYet)
        if (std::strcmp(name, registrar) == 0) return 0;
    for (const auto& partly : kPartlyBuilt)
        if (std::strcmp(partly.name, registrar) == 0) return partly.added;
    return whole;
}

// Every group adds exactly its records, in the table order.
TEST(BuiltinGroups, RegisteredGroupsMatchTheirCountsInOrder)
{
    InitFunctions_CameraGroup();
    EXPECT_EQ(BuiltinTable_Count(), ExpectedRecords("InitFunctions_Camera", 47));

    int groups = 0;
    const BuiltinGroup* table = BuiltinGroups(&groups);
    const char* expectedOrder[] = {"HighScore..", "Game..", "Math..", "Graphic..", "Action..", "File..",
                                   "Resource..", "Interaction..", "3D..", "Particle..", "Misc..", "Time..",
                                   "DS..", "Sound..", "Physics..", "Gamepad..", "Buffers..", "Networking..",
                                   "Shaders..", "Kuku..", "Multiplayer.."};
    ASSERT_EQ(groups, static_cast<int>(std::size(expectedOrder)));
    for (int g = 0; g < groups; ++g) {
        EXPECT_STREQ(table[g].traceLine, expectedOrder[g]);
        for (const BuiltinGroup::Registrar& r : table[g].registrars) {
            if (!r.run) continue;
            const int before = BuiltinTable_Count();
            r.run();
            EXPECT_EQ(BuiltinTable_Count() - before, ExpectedRecords(r.name, r.expected)) << r.name;
        }
    }
}

} // namespace
