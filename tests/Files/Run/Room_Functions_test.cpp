// The layer group of built-ins, called through the built-in table as scripts call them.
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Method.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Run_PendingLists.h"
#include "Files/Run/Run_Update.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Run/RoomTestKit.h"
#include "Win32/Startup_Builtins.h"

using namespace roomtest;

namespace {

// Fixture that makes its own empty room the current one and calls the layer built-ins by name. The
// built-ins find that room through the global Run_CurrentRoom, so a test can change a layer by
// script call and then look at the same CRoom directly.
class LayerBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        g_CurrentGeneration = true;
        // The table outlives a single test, so the group is registered only while the table is
        // empty.
        if (BuiltinTable_Count() == 0) InitFunctions_Layers();
        Run_CurrentRoom = &room;
        Error_ClearLast();
    }
    void TearDown() override
    {
        // The room is a member and dies with the fixture, so the global pointer to it has to go
        // first. The target room is global too; -1 means none is set, and a target left over would
        // send the next test's calls to another room.
        Run_CurrentRoom = nullptr;
        Layer_TargetRoom = -1;
    }

    // The call's result; a raised error leaves the result undefined and Error_LastMessage set.
    static Result Call(const char* name, std::vector<Arg> args = {})
    {
        // Only the runner's own exception is turned into an undefined result. The message is not
        // cleared here, so a test that raises more than once calls Error_ClearLast in between;
        // otherwise an older text could satisfy the check.
        try {
            return CallBuiltin(name, std::move(args));
        } catch (const KKPFLException&) {
            return Result();
        }
    }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    // The error-console lines a call writes.
    static std::string Lines(const char* name, std::vector<Arg> args = {})
    {
        // GoogleTest allows one stdout capture at a time, so this helper must not be used while
        // another capture is open. Call catches a raised error, so the capture is still closed
        // when the built-in raises.
        testing::internal::CaptureStdout();
        Call(name, std::move(args));
        return testing::internal::GetCapturedStdout();
    }
    static std::vector<double> Numbers(const Result& r)
    {
        std::vector<double> out;
        // A result that is no array becomes {-999}, which keeps three answers apart: an empty
        // array gives {}, an array holding -1 gives {-1}, and a plain -1 gives {-999}.
        if (r.Kind() != RVK_ARRAY) return {-999};
        for (int i = 0; i < r.v.arr->Length(); ++i) out.push_back(r.v.arr->ElementAt(i)->real);
        return out;
    }
    int32_t NewLayer(int depth, const char* name) { return int32_t(Real("layer_create", {depth, name})); }
    // Puts the new instance on the layer through the engine function, not the built-in. This way
    // the instance takes the layer's depth, which the depth checks start from.
    CInstance* Instance(CLayer* layer)
    {
        CInstance* i = Instance_Create(-1, 0, 0);
        Layer_AddInstance(&room, layer, i);
        return i;
    }

    // Held by value, so each test starts with a room without layers. Its address is in
    // Run_CurrentRoom from SetUp to TearDown.
    CRoom room;
};

// The messages are compared to the last character because they are not uniform: some end in a
// newline, some quote the name, and some give a different name from the one called, such as
// tilemap_tile_get_flip for tile_get_flip.
TEST_F(LayerBuiltins, WrongCountsRaiseEachBuiltinsOwnMessage)
{
    struct Case { const char* name; int argc; const char* message; };
    const Case cases[] = {
        {"layer_x", 1, "layer_x() - wrong number of arguments"},
        {"layer_get_all", 1, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_id_at_depth", 0, "layer_get_id_at_depth() - takes a single argument"},
        {"layer_create", 0, "layer_create() - must have at least 1 argument"},
        {"layer_depth", 1, "layer_depth() - wrong number of parameters"},
        {"layer_get_name", 2, "layer_get_name() - takes a layer name or ID"},
        {"layer_element_move", 1, "layer_element_move() - takes two parameters"},
        {"layer_background_change", 1, "layer_background_sprite() - wrong number of arguments"},
        {"layer_sprite_get_x", 0, "layer_sprite_get_x() - wrong number of arguments"},
        {"tile_get_flip", 0, "tilemap_tile_get_flip() - wrong number of arguments"},
        {"tilemap_set", 1, "tilemap_set() - wrong number of arguments\n"},
        {"layer_tile_x", 1, "\"layer_tile_x\"() - wrong number of arguments"},
        {"layer_tile_get_visible", 0, "\"layer_tile_get_visible\"() - wrong number of arguments"},
        {"layer_tile_region", 1, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_exists", 3, "layer_tile_exists() - takes one or two parameters"},
        {"layer_sequence_x", 1, "layer_sequence_x() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        Error_ClearLast();
        // Each argument is a plain 0, so a case differs from a valid call first of all in its
        // argument count.
        Call(c.name, std::vector<Arg>(size_t(c.argc), Arg(0)));
        EXPECT_STREQ(Error_LastMessage(), c.message) << c.name;
    }
    // The second name shares the entry point; layer_create is registered with two arguments.
    int sprite = -1, change = -1, create = -1;
    ASSERT_TRUE(BuiltinTable_Find("layer_background_sprite", &sprite));
    ASSERT_TRUE(BuiltinTable_Find("layer_background_change", &change));
    ASSERT_TRUE(BuiltinTable_Find("layer_create", &create));
    // One routine behind two names explains why layer_background_change reports itself as
    // layer_background_sprite in the table above.
    EXPECT_EQ(BuiltinTable_Record(sprite)->routine, BuiltinTable_Record(change)->routine);
    // The recorded count is not what limits a call: layer_create also works with the depth alone,
    // and the routine itself raises when it gets no argument.
    EXPECT_EQ(BuiltinTable_Record(create)->argCount, 2);
    int first = -1, last = -1;
    ASSERT_TRUE(BuiltinTable_Find("layer_get_id", &first));
    ASSERT_TRUE(BuiltinTable_Find("tileset_get_info", &last));
    // The distance between two entries of the group, 183, pins the registration order. An entry
    // added or dropped between these two names changes the distance and fails here.
    EXPECT_EQ(last - first, 183);
}

TEST_F(LayerBuiltins, LayersAreCreatedNamedAndFound)
{
    const int32_t a = int32_t(Real("layer_create", {100}));
    char name[32];
    // A layer created without a name is named after its id in lower-case hexadecimal, so id 26
    // would give _layer_1a. The name works for lookups like a given one.
    std::snprintf(name, sizeof name, "_layer_%x", a);
    EXPECT_EQ(Call("layer_get_name", {a}).Text(), name);
    EXPECT_EQ(Real("layer_get_id", {name}), a);
    const int32_t b = NewLayer(100, "Background");
    const int32_t c = NewLayer(50, "Front");
    Layer_CreateAtDepth(&room, 100);                         // made for a depth: never listed
    // Layers are listed by rising depth, and equal depths keep their order of creation: c at 50
    // comes first, then a and b, both at 100.
    EXPECT_EQ(Numbers(Call("layer_get_all")), (std::vector<double>{double(c), double(a), double(b)}));
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {100})), (std::vector<double>{double(a), double(b)}));
    // A depth without layers gives an array holding a single -1, neither an empty array nor a
    // plain number.
    EXPECT_EQ(Numbers(Call("layer_get_id_at_depth", {7})), (std::vector<double>{-1}));
    // Names are matched without regard to case: "background" finds "Background", and "FRONT" below
    // finds "Front".
    EXPECT_EQ(Real("layer_exists", {"background"}), 1);
    EXPECT_EQ(Real("layer_exists", {"nowhere"}), 0);
    EXPECT_EQ(Real("layer_get_id", {"FRONT"}), c);
    EXPECT_EQ(Real("layer_get_depth", {"Front"}), 50);

    Call("layer_x", {b, 2.5});
    Call("layer_vspeed", {b, -1});
    Call("layer_shader", {b, 12});
    Call("layer_set_visible", {b, 0});
    EXPECT_EQ(Real("layer_get_x", {b}), 2.5);
    EXPECT_EQ(Real("layer_get_vspeed", {b}), -1);
    EXPECT_EQ(Real("layer_get_shader", {b}), 12);
    EXPECT_EQ(Real("layer_get_visible", {b}), 0);
    // The result is -1 on success as well as for an unknown layer, so only the layer_exists call
    // that follows proves the layer is gone.
    EXPECT_EQ(Real("layer_destroy", {"Front"}), -1);
    EXPECT_EQ(Real("layer_exists", {c}), 0);
}

// Looks up things that the empty room does not hold and checks three effects for each: the
// returned value, the exact console line (empty for the silent ones) and that no error is raised.
// The value depends on the property, for example 1 for a scale, 0 for a background's alpha and -1
// for an index.
TEST_F(LayerBuiltins, MissingThingsGiveTheirValueAndTheirLine)
{
    struct Case { const char* name; std::vector<Arg> args; double result; const char* line; };
    const Case cases[] = {
        {"layer_get_depth", {99}, -1, "layer_get_depth() - layer not found in current room\n"},
        {"layer_destroy", {99}, -1, "layer_destroy() - layer not found in current room\n"},
        {"layer_destroy_instances", {99}, -1, "layer_destroy_instances() - can't find specified layer\n"},
        {"layer_get_visible", {99}, 0, "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_set_visible", {99, 1}, -1, "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_all_elements", {99}, -1, "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_depth", {99, 3}, -1, "layer_depth() - can't find specified layer\n"},
        {"layer_get_element_layer", {99}, -1, "layer_get_element_layer() - can't find specified element\n"},
        {"layer_get_element_type", {99}, -1, "layer_get_element_type() - can't find specified element\n"},
        {"layer_element_move", {99, 0}, -1, "layer_element_move() - can't find specified element\n"},
        {"layer_get_x", {99}, 0, ""},
        {"layer_get_shader", {99}, -1, ""},
        {"layer_get_name", {99}, -1, ""},
        {"layer_instance_get_instance", {99}, -4, ""},
        {"layer_background_get_visible", {99}, 1, ""},
        {"layer_background_get_xscale", {99}, 1, ""},
        {"layer_background_get_index", {99}, -1, ""},
        {"layer_background_get_alpha", {99}, 0, ""},
        {"layer_sprite_get_yscale", {99}, 1, ""},
        {"layer_sprite_index", {99, 2}, 0, ""},
        {"layer_sprite_x", {99, 2}, -1, ""},
        {"layer_tile_get_xscale", {99}, 1, ""},
        {"layer_tile_get_sprite", {99}, -1, ""},
        {"layer_tile_create", {"none", 0, 0, 0, 0, 0, 8, 8}, -1, "layer_tile_create() - could not find specified layer in current room\n"},
        {"tilemap_get", {99, 0, 0}, -1, "tilemap_get() - couldn't find specified tilemap\n"},
        {"tilemap_set_mask", {99, 0}, -1, "tilemap_set_mask() - couldn't find specified tilemap\n"},
        {"tilemap_get_mask", {99}, -1, ""},
        {"tilemap_get_frame", {99}, -1, "tilemap_get_frame() - couldn't find specified tilemap\n"},
        {"layer_tilemap_exists", {99, 0}, 0, "layer_tilemap_exists() - specified tilemap not found\n"},
        {"layer_tilemap_get_id", {99}, -1, "layer_tilemap_get_id() - specified tilemap not found\n"},
        {"draw_tilemap", {99, 0, 0}, -1, "draw_tilemap() - couldn't find specified tilemap\n"},
        {"draw_tile", {99, 1, 0, 0, 0}, -1, "draw_tile() - couldn't find specified tilemap\n"},
        {"layer_sequence_get_headdir", {99}, 1, ""},
        {"layer_sequence_is_paused", {99}, -1, ""},
    };
    for (const Case& c : cases) {
        // The capture is opened by hand because both the text and the result are needed from the
        // same call. It is read back before the checks report, so a failure's own output is not
        // swallowed.
        testing::internal::CaptureStdout();
        const Result r = Call(c.name, c.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
        EXPECT_EQ(r.Real(), c.result) << c.name;
        // The message is not cleared inside the loop, so one unexpected raise also fails the cases
        // after it; the first name reported is the one to look at.
        EXPECT_STREQ(Error_LastMessage(), "") << c.name;
    }
    // Without any room the element built-ins say the room is invalid.
    Run_CurrentRoom = nullptr;
    EXPECT_EQ(Lines("layer_get_element_type", {1}), "layer_get_element_type() - room is invalid\n");
    // Without a room layer_depth stays silent, while with a room and an unknown layer it writes
    // its line.
    EXPECT_EQ(Lines("layer_depth", {1, 2}), "");
    EXPECT_EQ(Real("layer_get_all"), -1);
}

// These built-ins raise an error for an unknown layer, where those of the previous test write a
// line and return a value. layer_tile_create belongs to the previous kind, although it creates an
// element too.
TEST_F(LayerBuiltins, TheCreatorsRaiseForAMissingLayer)
{
    struct Case { const char* name; std::vector<Arg> args; const char* message; };
    const Case cases[] = {
        {"layer_add_instance", {"none", 100001}, "layer_add_instance() - could not find specified layer in current room"},
        {"layer_background_create", {"none", 0}, "layer_background_create() - could not find specified layer in current room"},
        {"layer_sprite_create", {"none", 0, 0, 0}, "layer_sprite_create() - could not find specified layer in current room\n"},
        {"layer_tilemap_create", {"none", 0, 0, 0, 2, 2}, "layer_tilemap_create() - could not find specified layer in current room\n"},
    };
    for (const Case& c : cases) {
        Error_ClearLast();
        Call(c.name, c.args);
        EXPECT_STREQ(Error_LastMessage(), c.message) << c.name;
    }
    // With the layer in place the call gets as far as the instance lookup, and the unknown
    // instance id is what raises.
    NewLayer(0, "Here");
    Error_ClearLast();
    Call("layer_add_instance", {"Here", 123456});
    EXPECT_STREQ(Error_LastMessage(), "layer_add_instance() - could not find specified instance");
}

TEST_F(LayerBuiltins, InstancesOnLayers)
{
    const int32_t units = NewLayer(10, "Units");
    const int32_t other = NewLayer(20, "Other");
    CLayer* u = Layer_FindById(&room, units);
    CInstance* a = Instance(u);
    CInstance* b = Instance(u);
    EXPECT_EQ(a->depth, 10);
    EXPECT_TRUE(Call("layer_has_instance", {units, a->id}).Real());
    EXPECT_FALSE(Call("layer_has_instance", {other, a->id}).Real());
    // The answer is a real boolean value, not the number 0 or 1 that layer_exists and its like are
    // read as.
    EXPECT_EQ(Call("layer_has_instance", {other, a->id}).Kind(), RVK_BOOL);

    // Depth: the same depth changes nothing; another moves the layer and queues its instances.
    Call("layer_depth", {units, 10});
    EXPECT_TRUE(Instance_DepthChanged().empty());
    Call("layer_depth", {units, 30});
    // The room's list is kept sorted by depth: units moved from 10 to 30 and now stands behind
    // other, which is at 20.
    EXPECT_EQ(LayerIds(&room), (std::vector<int32_t>{other, units}));
    EXPECT_EQ(a->depth, 30);
    // Both instances already carry the new depth, and both are also queued as changed. The earlier
    // call with the same depth queued nothing.
    EXPECT_EQ(Instance_DepthChanged().size(), 2u);

    // Deactivation walks from the front, activation from the back; a second call changes nothing.
    EXPECT_EQ(Real("instance_deactivate_layer", {units}), 0);
    EXPECT_TRUE(a->flags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(b->flags & INSTANCE_DEACTIVATED);
    // The count is remembered and compared with itself, not with a fixed number, because the
    // pending lists are global and this fixture does not empty them.
    const int32_t queued = Run_PendingLists[PENDING_ACTIVATION].count;
    EXPECT_EQ(Real("instance_deactivate_layer", {units}), 0);
    EXPECT_EQ(Run_PendingLists[PENDING_ACTIVATION].count, queued);
    Call("instance_activate_layer", {units});
    EXPECT_FALSE(a->flags & INSTANCE_DEACTIVATED);

    // Moving the element takes the instance along without changing its depth.
    const int32_t element = Layer_FindInstanceElement(&room, a->id)->id;
    EXPECT_EQ(Real("layer_get_element_layer", {element}), units);
    EXPECT_EQ(Real("layer_get_element_type", {element}), kLayerElement_Instance);
    Call("layer_element_move", {element, units});            // already there: nothing
    EXPECT_EQ(InstanceIds(u), (std::vector<int32_t>{b->id, a->id}));
    Call("layer_element_move", {element, other});
    EXPECT_EQ(a->layer_id, other);
    // The instance keeps depth 30 although its new layer is at 20. Only a depth change of the
    // layer itself, as above, passes a depth on to the instances through the built-ins used here.
    EXPECT_EQ(a->depth, 30);
    EXPECT_EQ(Real("layer_get_element_layer", {element}), other);
    const Result ref = Call("layer_instance_get_instance", {element});
    // The instance comes back as a reference value with the id in its integer part, so the kind is
    // checked before the field is read.
    EXPECT_EQ(ref.Kind(), RVK_REF);
    EXPECT_EQ(ref.v.i32, a->id);

    // An instance is on one layer at a time: adding it to units takes it off other, whose element
    // list is then an empty array.
    Call("layer_add_instance", {units, a->id});
    EXPECT_EQ(a->layer_id, units);
    EXPECT_EQ(a->depth, 30);
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {other})), (std::vector<double>{}));
    b->flags |= INSTANCE_DESTROYED;                          // elements of dying instances are not listed
    EXPECT_EQ(Numbers(Call("layer_get_all_elements", {units})).size(), 1u);
}

TEST_F(LayerBuiltins, ScriptsAreCheckedAndTheirStructsKeptAlive)
{
    const int32_t l = NewLayer(0, "L");
    CLayer* layer = Layer_FindById(&room, l);
    // A script given by number is stored as that number. There is no struct to keep alive, so the
    // layer gets no proxy; a script that was not set reads as -1.
    Call("layer_script_begin", {l, 3});
    EXPECT_EQ(Real("layer_get_script_begin", {l}), 3);
    EXPECT_EQ(Real("layer_get_script_end", {l}), -1);
    EXPECT_EQ(layer->proxy, nullptr);
    EXPECT_NE(Layer_ScriptInstance, nullptr);                // a set script makes the dummy self
    Error_ClearLast();
    // A string is no script reference: the call raises and leaves the stored value at -1.
    Call("layer_script_end", {l, "no script"});
    EXPECT_STREQ(Error_LastMessage(), "layer_script_end :: invalid script reference");
    EXPECT_EQ(Real("layer_get_script_end", {l}), -1);

    RValue method;
    // Builds a method value around a native function that does nothing but return its result slot.
    // Unlike a script number this is an object, so setting it on a layer creates the proxy.
    Method_Create(&method, [](CInstance*, CInstance*, RValue& r, int, RValue**) -> RValue& { return r; }, nullptr);
    Call("layer_script_begin", {l, Arg(method)});
    LayerGCProxy* proxy = layer->proxy;
    EXPECT_NE(proxy, nullptr);
    EXPECT_TRUE(Layer_HasScriptBegin(layer));
    Call("layer_script_end", {l, Arg(method)});
    EXPECT_EQ(layer->proxy, proxy);                          // one proxy a layer
    EXPECT_EQ(Call("layer_get_script_begin", {l}).Kind(), RVK_OBJECT);
    // Gives up the test's own reference to the method, after the last check that uses it.
    RValue_FreeIfRef(&method);
}

// While a target room is set, layers are created and looked up there instead of in the current
// room. The layer's id is therefore found in room r but not in the fixture's room, and
// layer_exists stops seeing it after the reset.
TEST_F(LayerBuiltins, TheTargetRoomAndTheForcedDepth)
{
    Room_Init();
    const int32_t r = Room_Add();
    Call("layer_set_target_room", {r});
    EXPECT_EQ(Real("layer_get_target_room"), r);
    const int32_t l = NewLayer(5, "Elsewhere");
    EXPECT_NE(Layer_FindById(Room_Data(r), l), nullptr);
    EXPECT_EQ(Layer_FindById(&room, l), nullptr);
    Call("layer_reset_target_room");
    EXPECT_EQ(Real("layer_get_target_room"), -1);
    EXPECT_EQ(Real("layer_exists", {l}), 0);
    Call("layer_set_target_room", {r + 40});                 // names no room: the current one
    EXPECT_EQ(Layer_GetTargetRoom(), &room);

    Call("layer_force_draw_depth", {true, 20000});
    // The depth is limited on the way in: 20000 is stored as 16000. The second call shows that a
    // depth is stored even when forcing is switched off.
    EXPECT_EQ(Real("layer_get_forced_depth"), 16000);
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 1);
    Call("layer_force_draw_depth", {false, -3});
    EXPECT_EQ(Real("layer_get_forced_depth"), -3);
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 0);
    Room_Init();
}

TEST_F(LayerBuiltins, BackgroundAndSpriteElements)
{
    const int32_t l = NewLayer(0, "Sky");
    const int32_t spr = Sprite_AddEmpty();
    // An empty sprite is given four frames by hand, since the background index is wrapped by the
    // frame count.
    Sprite_GetByIndex(spr)->frameCount = 4;
    const int32_t bg = int32_t(Real("layer_background_create", {l, spr}));
    EXPECT_TRUE(Layer_FindElement(&room, bg)->live);
    EXPECT_EQ(Real("layer_background_get_blend", {bg}), 4294967295.0);
    struct Index { double given, stored; };
    // The index wraps into the range from 0 up to the frame count of 4 and keeps its fraction: 7.5
    // - 4 = 3.5, and -1 + 4 = 3.
    for (Index c : {Index{7.5, 3.5}, Index{-1, 3}, Index{2, 2}}) {
        Call("layer_background_index", {bg, c.given});
        EXPECT_EQ(Real("layer_background_get_index", {bg}), c.stored) << c.given;
    }
    Call("layer_background_blend", {bg, -1});
    EXPECT_EQ(Real("layer_background_get_blend", {bg}), 4294967295.0);
    // These switches turn a number into a truth value with the limit at one half: 0.6 counts as
    // true, 0.5 does not. layer_tile_visible follows another rule, where 0.3 is already true.
    Call("layer_background_htiled", {bg, 0.6});
    Call("layer_background_stretch", {bg, 0.5});
    EXPECT_EQ(Real("layer_background_get_htiled", {bg}), 1);
    EXPECT_EQ(Real("layer_background_get_stretch", {bg}), 0);
    EXPECT_EQ(Real("layer_background_get_id", {l}), -1);     // created elements have no name

    const int32_t s = int32_t(Real("layer_sprite_create", {l, 3, 4, spr}));
    EXPECT_EQ(Real("layer_sprite_get_x", {s}), 3);
    EXPECT_EQ(Real("layer_sprite_get_sprite", {s}), spr);
    EXPECT_EQ(Real("layer_background_exists", {l, s}), 0);
    EXPECT_EQ(Real("layer_sprite_exists", {l, s}), 1);
    EXPECT_EQ(Real("layer_background_get_xscale", {s}), 1);  // an element of the other kind is missing
    Call("layer_sprite_angle", {s, 45});
    EXPECT_EQ(Real("layer_sprite_get_angle", {s}), 45);
    // Unlike a background's index, a sprite element's index is stored as given: 9.5 stays 9.5 with
    // a sprite of four frames. The returned 0 says nothing about success, as an unknown element
    // gives 0 too.
    EXPECT_EQ(Real("layer_sprite_index", {s, 9.5}), 0);
    EXPECT_EQ(Real("layer_sprite_get_index", {s}), 9.5);

    const int32_t t = int32_t(Real("layer_tilemap_create", {l, 0, 0, 0, 2, 2}));
    Call("layer_sprite_destroy", {t});                       // any kind is destroyed
    EXPECT_EQ(Layer_FindElement(&room, t), nullptr);
    Call("layer_background_destroy", {bg});
    EXPECT_EQ(Layer_FindElement(&room, bg), nullptr);
}

// Tile words combine a tile index with mirror, flip and rotate bits. Changing the index must leave
// these bits alone, and changing one bit must leave the rest of the word alone.
TEST_F(LayerBuiltins, TileWords)
{
    const uint32_t word = 5 | kTileMirror | kTileFlip;
    struct Case { const char* name; std::vector<Arg> args; double result; };
    // A tile counts as empty when its index is 0, even with the mirror bit set; tile_set_empty
    // clears the index and keeps the bits. Results are signed 32-bit numbers, so a word with all
    // bits set comes back as -1.
    const Case cases[] = {
        {"tile_set_index", {int32_t(word), 7}, double(int32_t(7 | kTileMirror | kTileFlip))},
        {"tile_get_index", {int32_t(word)}, 5},
        {"tile_get_mirror", {int32_t(word)}, 1},
        {"tile_get_rotate", {int32_t(word)}, 0},
        {"tile_set_flip", {0, 0.5}, 0},
        {"tile_set_flip", {0, 0.6}, double(kTileFlip)},
        {"tile_set_rotate", {int32_t(word), 1}, double(int32_t(word | kTileRotate))},
        {"tile_get_empty", {int32_t(kTileMirror)}, 1},
        {"tile_get_empty", {3}, 0},
        {"tile_set_empty", {int32_t(word)}, double(kTileMirror | kTileFlip)},
        {"tile_set_index", {0, -1}, -1},                      // the index is not masked
        {"tile_set_mirror", {-1, 0}, double(int32_t(0xFFFFFFFFu & ~kTileMirror))},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, c.args), c.result) << c.name;
}

TEST_F(LayerBuiltins, TilemapCellsAndSizes)
{
    const int32_t l = NewLayer(0, "Map");
    // Ten columns and no rows are accepted at creation, which leaves a tilemap without cells.
    // Writing to it prints a line and gives false, whereas reading from it raises.
    const int32_t flat = int32_t(Real("layer_tilemap_create", {l, 0, 0, -1, 10, 0}));
    EXPECT_EQ(Lines("tilemap_set", {flat, 1, 0, 0}), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    EXPECT_FALSE(Call("tilemap_set", {flat, 1, 0, 0}).Real());
    Error_ClearLast();
    Call("tilemap_get", {flat, 0, 0});
    EXPECT_STREQ(Error_LastMessage(), "tilemap_get() - tilemap element corrupted");
    // The width of 10 survived the time without rows, so this makes 10 x 3 cells, filled with 0 up
    // to the last one at (9, 2).
    Call("tilemap_set_height", {flat, 3});
    EXPECT_EQ(Real("tilemap_get_width", {flat}), 10);
    EXPECT_EQ(Real("tilemap_get_height", {flat}), 3);
    EXPECT_EQ(Real("tilemap_get", {flat, 9, 2}), 0);
    // A resize never goes below one column: 0 is stored as 1, although creation accepted a size of
    // 0.
    Call("tilemap_set_width", {flat, 0});
    EXPECT_EQ(Real("tilemap_get_width", {flat}), 1);

    // Without a tileset the index is not checked; cells keep their place across a resize.
    const int32_t m = int32_t(Real("layer_tilemap_create", {l, 0, 0, -1, 4, 4}));
    // Each cell gets its own number, 1 + x + 4y, so a misplaced cell shows up. After the shrink to
    // 2 x 2, cell (0, 1) must still hold 5; copying the words as one run, without regard to rows,
    // would put 3 there.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_TRUE(Call("tilemap_set", {m, 1 + x + 4 * y, x, y}).Real());
    Call("tilemap_set_width", {m, 2});
    Call("tilemap_set_height", {m, 2});
    Call("tilemap_set_width", {m, 4});
    Call("tilemap_set_height", {m, 4});
    struct Cell { int x, y; double word; };
    // The cells cut off by the shrink come back as 0, and a position outside the tilemap gives -1,
    // so an empty cell and no cell stay distinct. The outside read also writes no console line,
    // unlike a read from an unknown tilemap.
    for (Cell c : {Cell{0, 0, 1}, Cell{1, 0, 2}, Cell{0, 1, 5}, Cell{1, 1, 6}, Cell{2, 0, 0}, Cell{3, 3, 0}, Cell{-1, 0, -1}, Cell{4, 0, -1}})
        EXPECT_EQ(Real("tilemap_get", {m, c.x, c.y}), c.word) << c.x << "," << c.y;
    EXPECT_EQ(Lines("tilemap_get", {m, -1, 0}), "");

    // A stored word keeps every bit and comes back unsigned.
    Call("tilemap_set", {m, -1, 3, 3});
    EXPECT_EQ(Real("tilemap_get", {m, 3, 3}), 4294967295.0);
    Call("tilemap_set_mask", {m, 255});
    EXPECT_EQ(Real("tilemap_get_mask", {m}), 255);
    Call("tilemap_set_global_mask", {-1});
    EXPECT_EQ(Real("tilemap_get_global_mask"), 4294967295.0);
    Call("tilemap_clear", {m, 9});
    EXPECT_EQ(Real("tilemap_get", {m, 2, 3}), 9);

    // Sizes are computed in 64 bits: a tilemap too large to hold is refused, not wrapped.
    Error_ClearLast();
    // 70000 x 70000 is 4,900,000,000 cells. In 32 bits that would wrap to 605,032,704, a size that
    // looks valid but is far too small for the map.
    Call("layer_tilemap_create", {l, 0, 0, -1, 70000, 70000});
    EXPECT_STREQ(Error_LastMessage(), "layer_tilemap_create() - tilemap is too large");
    Error_ClearLast();
    Call("tilemap_set_width", {m, 2000000000});
    EXPECT_STREQ(Error_LastMessage(), "tilemap_set_width() - tilemap is too large");
    // The refused width of 2,000,000,000 must leave the tilemap as it was, so the check has to
    // come before any field is changed.
    EXPECT_EQ(Real("tilemap_get_width", {m}), 4);
}

TEST_F(LayerBuiltins, LegacyTileElements)
{
    const int32_t l = NewLayer(0, "Tiles");
    const int32_t t = int32_t(Real("layer_tile_create", {l, 1, 2, 0, 16, 32, 8, 8}));
    // The last four arguments of layer_tile_create are the region, and they come back in the same
    // order: left, top, width, height.
    EXPECT_EQ(Numbers(Call("layer_tile_get_region", {t})), (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(Real("layer_tile_get_visible", {t}), 1);
    Call("layer_tile_visible", {t, 0});
    EXPECT_EQ(Real("layer_tile_get_visible", {t}), 0);
    Call("layer_tile_visible", {t, 0.3});                   // any number but 0 shows it
    EXPECT_EQ(Real("layer_tile_get_visible", {t}), 1);
    Call("layer_tile_blend", {t, -1});
    EXPECT_EQ(Real("layer_tile_get_blend", {t}), 4294967295.0);
    const int32_t s = int32_t(Real("layer_sprite_create", {l, 0, 0, 0}));
    // With one argument any element will do, even a sprite. With a layer in front, the element
    // must also be a tile, so the same sprite gives 0.
    EXPECT_EQ(Real("layer_tile_exists", {s}), 1);
    EXPECT_EQ(Real("layer_tile_exists", {l, s}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {l, t}), 1);
    Call("layer_tile_destroy", {t});
    EXPECT_EQ(Real("layer_tile_exists", {t}), 0);
}

// ---- Tilemaps of a loaded room, with a tileset of 16-pixel tiles ------------------------------

class TilemapPixels : public LayerBuiltins {
protected:
    // The order matters: the manifest supplies the room and its tileset, the base SetUp makes the
    // empty member room current and fills the built-in table, and EnterRoom then puts room 0 into
    // that member. Only after this can the tilemap be looked up by its layer's name. A failed load
    // ends SetUp with a fatal failure, and GoogleTest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(LoadManifest(R"({
          "backgrounds": [{"name": "ts", "tileset": {"tile_width": 16, "tile_height": 16, "columns": 4, "tile_count": 8,
                                                     "frame_length": 0, "frames": [[0, 0], [1, 2], [2, 3], [3, 4], [4, 5], [5, 6], [6, 7], [7, 0]]}}],
          "rooms": [{"name": "rm", "layers": [{"name": "Ground", "id": 3, "depth": 0, "type": "tiles", "tileset": "ts",
                                              "width": 4, "height": 2, "x": 20}]}]})"));
        LayerBuiltins::SetUp();
        EnterRoom(&room, 0);
        ground = int32_t(Real("layer_tilemap_get_id", {"Ground"}));
        // The layer itself stands at x = 20, so with the element's own 100 the first cell begins
        // at 120. This shows that both offsets are added.
        Layer_FindElement(&room, ground)->x = 100;
    }
    // Stays -1 if the tilemap was not found, since layer_tilemap_get_id gives -1 for that too.
    int32_t ground = -1;
};

TEST_F(TilemapPixels, PixelsMapToCellsOfTheTilemapOnItsLayer)
{
    ASSERT_GE(ground, 0);
    struct Case { float x, y; double column, row; };
    // Four by two cells of 16 pixels cover x from 120 up to but not including 184, and y from 0 up
    // to 32. So 136 is column (136 - 120) / 16 = 1, and 183.9 is still column 3. One coordinate
    // outside makes both answers -1: (130, 32) lies in column 0 but below the last row.
    for (Case c : {Case{120, 5, 0, 0}, Case{136, 5, 1, 0}, Case{119.9f, 5, -1, -1}, Case{183.9f, 31.9f, 3, 1}, Case{184, 5, -1, -1},
                   Case{130, 32, -1, -1}}) {
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {ground, c.x, c.y}), c.column) << c.x << "," << c.y;
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {ground, c.x, c.y}), c.row) << c.x << "," << c.y;
    }
    // Pixel (140, 20) is cell (1, 1): (140 - 120) / 16 and 20 / 16 both round down to 1.
    EXPECT_TRUE(Call("tilemap_set_at_pixel", {ground, 5, 140, 20}).Real());
    EXPECT_EQ(Real("tilemap_get", {ground, 1, 1}), 5);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {ground, 140, 20}), 5);
    EXPECT_EQ(Real("tilemap_get_tile_width", {ground}), 16);

    // The index check: at or past the tile count refused, unless the masks clear it.
    EXPECT_EQ(Lines("tilemap_set", {ground, 8, 0, 0}), "tilemap_set() - tile index outside tile set size\n");
    // The tileset has eight tiles, so 7 is the last valid index and 8 the first one refused. The
    // refused write leaves the cell at 0.
    EXPECT_EQ(Real("tilemap_get", {ground, 0, 0}), 0);
    EXPECT_EQ(Lines("tilemap_set_at_pixel", {ground, 9, 120, 0}), "tilemap_set_at_pixel() - tile index outside tile set count\n");
    // The masks apply to the check but not to the stored word: under a mask of 0 the index 8
    // counts as 0 and passes, yet the cell then reads back as 8.
    Call("tilemap_set_global_mask", {0});
    EXPECT_TRUE(Call("tilemap_set", {ground, 8, 0, 0}).Real());
    EXPECT_EQ(Real("tilemap_get", {ground, 0, 0}), 8);

    // A tilemap made by script has no name and is not found by its layer's name.
    const int32_t made = int32_t(Real("layer_tilemap_create", {"Ground", 0, 0, 0, 2, 2}));
    EXPECT_NE(made, ground);
    EXPECT_EQ(Real("layer_tilemap_get_id", {"Ground"}), ground);
    // Only one tileset is loaded, so 7 names none. The functions that need its tile size then
    // raise instead of working with a size of their own.
    Call("tilemap_tileset", {made, 7});
    Error_ClearLast();
    Call("tilemap_get_tile_height", {made});
    EXPECT_STREQ(Error_LastMessage(), "tilemap_get_tile_height() - could not find tileset for this map");
    Error_ClearLast();
    Call("tilemap_set_at_pixel", {made, 1, 0, 0});
    EXPECT_STREQ(Error_LastMessage(), "tilemap_set_at_pixel() - could not find tileset for this map\n");
    // The first argument of draw_tile is a tileset, not a tilemap element. Its index check still
    // refuses 8 here, although the global mask is 0 at this point.
    EXPECT_EQ(Lines("draw_tile", {0, 8, 0, 0, 0}), "draw_tile() - tile index outside tile set count\n");
}

TEST_F(TilemapPixels, LayerUpdateScrollsAndAGuardedAnimation)
{
    CLayer* layer = Layer_FindById(&room, 3);
    // One update adds the speed once: 20 + 2 = 22.
    layer->hspeed = 2;
    // The tileset's frame length is 0: the animation does not divide by it.
    Layer_UpdateLayers(&room);
    EXPECT_EQ(layer->x, 22);
    // The frame must stay a plain 0; it is read from the element and again through the built-in.
    EXPECT_EQ(Layer_FindElement(&room, ground)->frame, 0);
    EXPECT_EQ(Real("tilemap_get_frame", {ground}), 0);
}

} // namespace
