// Scenes for the collision tests: object types loaded from an OBJT chunk with recording event
// code, sprites made from pixel functions, and a current room.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_Options.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Object/ObjectChunks.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace collisionkit {

constexpr uint32_t kOpaque = 0xFF808080u;

// A sprite of `frames` frames of w x h; pixel(x, y, frame) gives each RGBA word.
inline int MakeSprite(int w, int h, const std::function<uint32_t(int, int, int)>& pixel, int frames = 1,
                      bool precise = true, int xorig = 0, int yorig = 0)
{
    std::vector<uint32_t> strip(size_t(w) * size_t(frames) * size_t(h));
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) strip[size_t(y) * size_t(w * frames) + size_t(f * w + x)] = pixel(x, y, f);
    const int index = Sprite_AddEmpty();
    EXPECT_TRUE(Sprite_LoadFromPixels(Sprite_GetByIndex(index), strip.data(), w * frames, h, frames, precise, false,
                                      false, xorig, yorig));
    return index;
}

inline int SolidSprite(int w, int h, bool precise = false)
{
    return MakeSprite(w, h, [](int, int, int) { return kOpaque; }, 1, precise);
}

// Object types with recording code in a current room; pixel-exact mode off unless a test sets it.
class Scene : public testing::Test {
protected:
    void Load(const std::vector<ObjectSpec>& objects)
    {
        Headless = true;
        BindRecordingCode();
        ASSERT_TRUE(LoadObjects(writer, objects));
        ObjectLists();
        CreateColPairs();
        Run_CurrentRoom = &room;
        Collision_Reset();
        g_Options.boundingBoxEdgeMode = false;
    }
    void TearDown() override
    {
        RecordingHook() = nullptr;
        g_Options.boundingBoxEdgeMode = false;
        Run_CurrentRoom = nullptr;
    }

    CInstance* Make(int object, float x, float y, int sprite = -1)
    {
        CInstance* i = Instance_Create(object, x, y);
        if (sprite >= 0) i->SetSpriteIndex(sprite);
        return i;
    }

    // Calls a built-in of the game group by name.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int index = -1;
        if (!BuiltinTable_Find(name, &index)) InitFunctions_Game();   // the table is empty after each test
        EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
        RValue result;
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(index, result, self, self, int(args.size()), args.data());
        return result;
    }
    double Number(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        return RValue_GetKind(&r) == RVK_NUMBER || RValue_GetKind(&r) == RVK_BOOL ? r.real : -999;
    }
    int32_t Found(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        if (RValue_GetKind(&r) == RVK_REF) return r.i32;
        return RValue_GetKind(&r) == RVK_NUMBER ? int32_t(r.real) : -999;
    }

    std::vector<int> Runs() const
    {
        std::vector<int> ids;
        for (const CodeRun& r : CodeRuns()) ids.push_back(r.codeId);
        return ids;
    }

    ChunkWriter writer;
    CRoom room;
};

}  // namespace collisionkit
