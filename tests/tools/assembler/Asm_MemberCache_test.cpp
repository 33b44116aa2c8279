// Member and method sites that meet structs of several layouts: each site keeps a place per layout
// it meets (a few of them; past that it looks members up), and every read, write and method call
// through it gives what the general member lookup gives, also after a struct changes its layout
// (a member added or removed, a member that becomes a method) and with instances at the same site.
#include "AsmKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Run/Run_Instance.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kKinds = 7;   // K1..K6: six own layouts; K7: K1's members with a prototype of its own

// Kn(w): n - 1 padding members, then w (K7 as K1), and a static f returning self.w + 100 n. Every
// K also shares the static g (G_g: self.w + 1000), so G_g's read of self.w meets every layout. A
// script per site count (1, 2, 3, 6) calls s.f() as a compiler emits it, from an argument and from
// a local; read_w and write_w read and write s.w at one site.
std::string Source()
{
    std::string s;
    for (int n = 1; n <= kKinds; ++n) {
        const std::string k = "K" + std::to_string(n);
        s += ".constructor " + k + "\n.args 1\n    break isstaticok\n    bt L" + k + "\n";
        s += "    push.i " + k + "_f\n    call.i @@NullObject@@ 0\n    call.i method 2\n    pop.v.v static.f\n";
        s += "    push.i G_g\n    call.i @@NullObject@@ 0\n    call.i method 2\n    pop.v.v static.g\n";
        s += "    break setstatic\nL" + k + ":\n";
        for (int p = 0; p < (n == kKinds ? 0 : n - 1); ++p) s += "    push.d " + std::to_string(p) + "\n    pop.v.v self.pad" + std::to_string(p) + "\n";
        s += "    push.v arg.argument0\n    pop.v.v self.w\n    exit.i\n";
        s += ".script " + k + "_f\n    push.v self.w\n    push.d " + std::to_string(100 * n) + "\n    add.d.v\n    ret.v\n";
        s += ".script method_" + k + "\n    push.i " + k + "_f\n    call.i @@NullObject@@ 0\n    call.i method 2\n    ret.v\n";
        s += ".script make_" + k + "\n.args 1\n    push.v arg.argument0\n    push.i " + k + "\n    call.i @@NewPFLObject@@ 2\n    ret.v\n";
    }
    for (int sites : {1, 2, 3, 6}) {
        const std::string n = std::to_string(sites);
        s += ".script call_f_" + n + "\n.args 1\n    push.v arg.argument0\n    dup.v 0\n    push.v stacktop.f\n    call.v 0\n    ret.v\n";
        s += ".script local_f_" + n + "\n.args 1\n.local s\n    push.v arg.argument0\n    pop.v.v local.s\n"
             "    push.v local.s\n    dup.v 0\n    push.v stacktop.f\n    call.v 0\n    ret.v\n";
    }
    s += R"(
.script G_g
    push.v self.w
    push.d 1000
    add.d.v
    ret.v
.script call_g
.args 1
    push.v arg.argument0
    dup.v 0
    push.v stacktop.g
    call.v 0
    ret.v
.script read_w
.args 1
    push.v arg.argument0
    push.v stacktop.w
    ret.v
.script local_w
.args 1
.local s, x
    push.v arg.argument0
    pop.v.v local.s
    push.v local.s
    push.v stacktop.w
    pop.v.v local.x
    push.v local.x
    ret.v
.script write_w
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.w
    exit.i
.script add_w
.args 2
.local s
    push.v arg.argument0
    pop.v.v local.s
    push.v local.s
    push.v stacktop.w
    push.v arg.argument1
    add.v.v
    push.v local.s
    pop.v.v stacktop.w
    exit.i
.script remove_w
.args 1
    push.s "w"
    push.v arg.argument0
    call.i variable_struct_remove 2
    popz.v
    exit.i
.script self_w
    push.v self.w
    ret.v
.script set_self_w
.args 1
    push.v arg.argument0
    pop.v.v self.w
    exit.i
.script self_w_below
.args 1
    push.v self.w
    push.v arg.argument0
    set.v.v lt
    bf no
    push.d 1
    ret.v
no:
    push.d 0
    ret.v
.script self_x
    push.v self.x
    ret.v
.script set_self_x
.args 1
    push.v arg.argument0
    pop.v.v self.x
    exit.i
.script read_score
    push.v global.score
    ret.v
.script set_score
.args 1
    push.v arg.argument0
    pop.v.v global.score
    exit.i
.script make_tbl
    push.d 0
    push.d 3
    call.i array_create 2
    pop.v.v global.tbl
    push.d 7
    pushi 1
    pop.v.v global.tbl[]
    exit.i
.script read_tbl
.args 1
    push.v arg.argument0
    push.v global.tbl[]
    ret.v
.script read_unset_global
    push.v global.never_set
    ret.v
.script read_abs
    push.v global.abs
    ret.v
.script array_write
.args 1
.local t
    push.v arg.argument0
    push.v stacktop.arr
    pop.v.v local.t
    push.d 99
    pushi 0
    pop.v.v local.t[]
    pushi 0
    push.v local.t[]
    ret.v
.script array_first
.args 1
.local t
    push.v arg.argument0
    push.v stacktop.arr
    pop.v.v local.t
    pushi 0
    push.v local.t[]
    ret.v
.script make_g
    push.i G_g
    call.i @@NullObject@@ 0
    call.i method 2
    ret.v
)";
    return s;
}

// The struct value made by Kn(w), held by the test.
RValue Make(int n, double w)
{
    return Asm_Run(("make_K" + std::to_string(n)).c_str(), {RValue(w)});
}

// What the general lookup finds for member `name` of `o` (undefined when it finds nothing).
double GeneralMember(KKObjectBase* o, const char* name)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    if (!Variable_GetBySlot(o, Variable_FindSlot(name), ARRAY_INDEX_NONE, &v, false, false)) return NAN;
    const double d = RValue_GetKind(&v) == RVK_NUMBER ? v.real : NAN;
    RValue_FreeIfRef(&v);
    return d;
}

double RunNumber(const std::string& script, std::vector<RValue> args)
{
    RValue r = Asm_Run(script.c_str(), std::move(args));
    const double d = RValue_GetKind(&r) == RVK_NUMBER ? r.real : NAN;
    RValue_FreeIfRef(&r);
    return d;
}

RValue ObjectValue(KKObjectBase* o)
{
    RValue v;
    v.flags = 0;
    v.kind = RVK_OBJECT;
    v.obj = o;
    return v;
}

} // namespace

// s.f() at one site on structs of 1, 2, 3 and 6 layouts (and a seventh kind whose structs share
// K1's layout but not its prototype), in turn and over several rounds: each call runs its own
// kind's method with its own w; a shared method's self.w and the member sites read and write what
// the general lookup finds.
TEST(MemberCache, SitesOfSeveralLayoutsGiveWhatTheLookupGives)
{
    ASSERT_TRUE(Asm_Load(Source()));
    std::vector<RValue> structs;
    for (int n = 1; n <= kKinds; ++n) structs.push_back(Make(n, 10.0 * n));
    for (int n = 1; n <= kKinds; ++n) ASSERT_EQ(RValue_GetKind(&structs[size_t(n - 1)]), RVK_OBJECT);
    EXPECT_EQ(structs[0].obj->m_layout, structs[kKinds - 1].obj->m_layout) << "K7 shares K1's own layout";
    EXPECT_NE(structs[0].obj->m_prototype, structs[kKinds - 1].obj->m_prototype);

    struct Site {
        int layouts;
        std::vector<int> kinds;
    };
    const Site sites[] = {{1, {1}}, {2, {1, 2}}, {3, {1, 2, 3}}, {6, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Site& site : sites)
        for (int round = 0; round < 4; ++round)
            for (int k : site.kinds) {
                const std::string what = "site of " + std::to_string(site.layouts) + ", K" + std::to_string(k) + ", round " + std::to_string(round);
                RValue& s = structs[size_t(k - 1)];
                const double w = GeneralMember(s.obj, "w");
                EXPECT_EQ(RunNumber("call_f_" + std::to_string(site.layouts), {s}), w + 100 * k) << what;
                EXPECT_EQ(RunNumber("local_f_" + std::to_string(site.layouts), {s}), w + 100 * k) << what;
                EXPECT_EQ(RunNumber("call_g", {s}), w + 1000) << what;
                EXPECT_EQ(RunNumber("read_w", {s}), w) << what;
                EXPECT_EQ(RunNumber("local_w", {s}), w) << what;
                Asm_Run("write_w", {s, RValue(w + 1)});
                EXPECT_EQ(GeneralMember(s.obj, "w"), w + 1) << what;
                Asm_Run("add_w", {s, RValue(2.0)});
                EXPECT_EQ(GeneralMember(s.obj, "w"), w + 3) << what;
                // Members the site does not touch keep their values.
                for (int p = 0; p + 1 < k && k != kKinds; ++p) EXPECT_EQ(GeneralMember(s.obj, ("pad" + std::to_string(p)).c_str()), p) << what;
            }
}

// After the sites know a struct's layout, the struct changes: a member added (a new layout), w
// removed by variable_struct_remove (reads raise, as the general read does), f shadowed by an
// own method and then removed again (the prototype's f once more), w made a method. Instances
// and structs meet the same sites. Every result is the general lookup's.
TEST(MemberCache, LayoutChangesAfterCachingAndInstancesAtTheSameSites)
{
    ASSERT_TRUE(Asm_Load(Source(), [](datafile::DataDesc* d) {
        datafile::ObjectDesc o;
        o.name = "obj_receiver";
        d->objects.push_back(o);
    }));
    RValue a = Make(2, 5), b = Make(3, 7), c = Make(2, 9);
    const auto warm = [&] {
        for (RValue* s : {&a, &b, &c}) {
            RunNumber("call_f_3", {*s});
            RunNumber("read_w", {*s});
            RunNumber("call_g", {*s});
            Asm_Run("write_w", {*s, RValue(GeneralMember(s->obj, "w"))});
        }
    };
    warm();

    // A member added: a's layout is a new one; its w and f are still found.
    const uint16_t before = a.obj->m_layout;
    a.obj->AddReal("extra", 1, 7);
    ASSERT_NE(a.obj->m_layout, before);
    EXPECT_EQ(RunNumber("read_w", {a}), 5);
    EXPECT_EQ(RunNumber("call_f_3", {a}), 205);
    EXPECT_EQ(RunNumber("call_g", {a}), 1005);
    Asm_Run("write_w", {a, RValue(6.0)});
    EXPECT_EQ(GeneralMember(a.obj, "w"), 6);
    EXPECT_EQ(RunNumber("read_w", {c}), 9) << "c keeps the layout a left";

    // w removed: reads raise as the general read raises, writes add it back.
    warm();
    Asm_Run("remove_w", {c});
    EXPECT_TRUE(std::isnan(GeneralMember(c.obj, "w")));
    EXPECT_FALSE(Asm_Error("read_w", {c}).empty());
    EXPECT_FALSE(Asm_Error("call_g", {c}).empty());
    Asm_Run("write_w", {c, RValue(11.0)});
    EXPECT_EQ(RunNumber("read_w", {c}), 11);
    EXPECT_EQ(RunNumber("call_f_3", {c}), 211);
    EXPECT_EQ(RunNumber("read_w", {a}), 6);

    // An own f over the prototype's: the site calls the own one; removed, the prototype's again.
    warm();
    RValue g = Asm_Run("make_g");
    ASSERT_TRUE(RValue_GetKind(&g) == RVK_OBJECT && g.obj->IsMethod());
    b.obj->AddValue("f", &g, 7);
    EXPECT_EQ(RunNumber("call_f_3", {b}), 1007);
    EXPECT_EQ(RunNumber("call_f_3", {a}), 206);
    ASSERT_TRUE(b.obj->RemoveVar(Variable_FindSlot("f")));
    EXPECT_EQ(RunNumber("call_f_3", {b}), 307);

    // w becomes a method: the read gives the method, the shared method then fails to add it.
    warm();
    Asm_Run("write_w", {b, g});
    RValue m = Asm_Run("read_w", {b});
    EXPECT_TRUE(RValue_GetKind(&m) == RVK_OBJECT && m.obj == g.obj);
    EXPECT_EQ(RunNumber("read_w", {a}), 6);
    Asm_Run("write_w", {b, RValue(7.0)});
    EXPECT_EQ(RunNumber("call_g", {b}), 1007);

    // An instance at the struct sites, as an object and by its id: its variables, its own f.
    CInstance* inst = Instance_Create(0, 0, 0);
    RValue w(40.0);
    Variable_SetBySlot(inst, Variable_FindSlot("w"), ARRAY_INDEX_NONE, &w);
    Variable_SetBySlot(inst, Variable_FindSlot("f"), ARRAY_INDEX_NONE, &g);
    const RValue byObject = ObjectValue(inst);
    const RValue byId(double(inst->id));
    for (int round = 0; round < 3; ++round) {
        for (const RValue* r : {&byObject, &byId}) {
            EXPECT_EQ(RunNumber("read_w", {*r}), 40 + round) << round;
            EXPECT_EQ(RunNumber("call_f_3", {*r}), 1040 + round) << round;
        }
        EXPECT_EQ(RunNumber("read_w", {a}), 6);
        EXPECT_EQ(RunNumber("call_f_3", {a}), 206);
        EXPECT_EQ(RunNumber("call_f_3", {b}), 307);
        Asm_Run("write_w", {byObject, RValue(41.0 + round)});
    }
    EXPECT_EQ(GeneralMember(inst, "w"), 43);
}

// A member holding an array, read whole through one site from structs of two layouts and from an
// instance (which the general read takes): each array gets an owner as the general read gives it,
// one more reference while the reader holds it, and a write through the local it was read into
// lands where it lands for the instance.
TEST(MemberCache, ArrayMembersReadThroughASiteAsTheGeneralReadTakesThem)
{
    ASSERT_TRUE(Asm_Load(Source(), [](datafile::DataDesc* d) {
        datafile::ObjectDesc o;
        o.name = "obj_receiver";
        d->objects.push_back(o);
    }));
    RValue a = Make(1, 1), b = Make(4, 2);
    CInstance* inst = Instance_Create(0, 0, 0);
    const RValue receivers[] = {a, b, ObjectValue(inst), a, b};
    struct Seen {
        double first, written;
        bool owned;
        int refs;
    };
    std::vector<Seen> seen;
    for (const RValue& r : receivers) {
        RValue arr;   // [1, 2, 3], no owner yet
        arr.flags = 0;
        arr.kind = RVK_ARRAY;
        arr.arr = RefDynamicArrayOfRValue::Create();
        for (int i = 0; i < 3; ++i) {
            const RValue e(double(i + 1));
            RValue_ArrayAppend(&arr, &e);
        }
        ASSERT_EQ(arr.arr->m_owner, nullptr);
        RValue* cell = r.obj->GetVarSlot(Variable_FindSlot("arr"));   // entered as it is: no store gives it an owner
        RValue_FreeIfRef(cell);
        RValue_Copy(cell, &arr);
        RefDynamicArrayOfRValue* held = arr.arr;
        const int refs = held->m_refCount;
        ASSERT_EQ(held->m_owner, nullptr);
        Seen s{RunNumber("array_first", {r}), 0, false, 0};
        s.owned = held->m_owner != nullptr;
        s.refs = held->m_refCount - refs;   // the reads hold nothing once they are done
        s.written = RunNumber("array_write", {r});
        RValue now;
        now.kind = RVK_UNDEFINED;
        ASSERT_TRUE(Variable_GetBySlot(r.obj, Variable_FindSlot("arr"), 0, &now, false, false));
        s.first = now.real * 1000 + s.first;   // the member's first element after the write, and before
        seen.push_back(s);
        RValue_FreeIfRef(&now);
        RValue_FreeIfRef(&arr);
    }
    const Seen& general = seen[2];   // the instance's
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, general.first) << i;
        EXPECT_EQ(seen[i].written, general.written) << i;
        EXPECT_EQ(seen[i].owned, general.owned) << i;
        EXPECT_EQ(seen[i].refs, general.refs) << i;
    }
}

// Methods inherited from prototypes further up than the first (a parent constructor's statics
// through its child's): sites of one chain each, and one site that calls them on structs whose
// chains differ in depth and layouts, follow a method overridden in the middle of a chain after caching, the override removed,
// a link of the chain changed, the method removed at the top, a prototype that loses its layout,
// and a chain deeper than any the cache names.
TEST(MemberCache, MethodsInheritedThroughChainsOfPrototypes)
{
    ASSERT_TRUE(Asm_Load(Source()));
    auto method = [](int k) { return Asm_Run(("method_K" + std::to_string(k)).c_str()); };
    const auto make = Asm_Struct;
    RValue f1 = method(1), f2 = method(2), f3 = method(3), g = Asm_Run("make_g");
    RValue base = make(nullptr, {});
    base.obj->AddValue("f", &f1, 7);
    base.obj->AddValue("g", &g, 7);
    RValue mid = make(base.obj, {{"pad", 0}});
    RValue leafProto = make(mid.obj, {{"x", 0}, {"y", 0}});
    RValue s1 = make(leafProto.obj, {{"w", 5}});          // f three prototypes up
    RValue s2 = make(mid.obj, {{"w", 6}, {"q", 1}});      // two up
    RValue s3 = make(base.obj, {{"w", 7}});               // one up
    const auto expectCalls = [&](int k1, int k2, int k3, const char* what) {
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(RunNumber("call_f_1", {s1}), 5 + 100 * k1) << what;   // sites of one chain each
            EXPECT_EQ(RunNumber("call_f_2", {s2}), 6 + 100 * k2) << what;
            EXPECT_EQ(RunNumber("call_f_3", {s1}), 5 + 100 * k1) << what;
            EXPECT_EQ(RunNumber("call_f_3", {s2}), 6 + 100 * k2) << what;
            EXPECT_EQ(RunNumber("local_f_3", {s3}), 7 + 100 * k3) << what;
            EXPECT_EQ(RunNumber("call_g", {s1}), 1005) << what;
            EXPECT_EQ(RunNumber("call_g", {s2}), 1006) << what;
        }
    };
    expectCalls(1, 1, 1, "inherited");
    mid.obj->AddValue("f", &f2, 7);   // an override in the middle of the chain
    expectCalls(2, 2, 1, "overridden in the middle");
    ASSERT_TRUE(mid.obj->RemoveVar(Variable_FindSlot("f")));   // mid loses its layout
    expectCalls(1, 1, 1, "override removed");
    RValue other = make(nullptr, {});
    other.obj->AddValue("f", &f3, 7);
    other.obj->AddValue("g", &g, 7);
    leafProto.obj->m_prototype = other.obj;   // a link changed
    expectCalls(3, 1, 1, "relinked");
    leafProto.obj->m_prototype = mid.obj;
    expectCalls(1, 1, 1, "linked back");
    ASSERT_TRUE(base.obj->RemoveVar(Variable_FindSlot("f")));
    EXPECT_FALSE(Asm_Error("call_f_3", {s1}).empty()) << "no f anywhere";
    EXPECT_FALSE(Asm_Error("call_f_3", {s3}).empty());
    base.obj->AddValue("f", &f1, 7);
    expectCalls(1, 1, 1, "f back at the top");

    // A chain deeper than the cache names: still the method at its top.
    RValue chain = make(nullptr, {});
    chain.obj->AddValue("f", &f2, 7);
    for (int i = 0; i < 9; ++i) chain = make(chain.obj, {{"pad", double(i)}});
    RValue deep = make(chain.obj, {{"w", 8}});
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(RunNumber("call_f_3", {deep}), 208);
        EXPECT_EQ(RunNumber("call_f_3", {s1}), 105);
    }
}

// An instance's own variables through the member sites, as self and as the struct operand, in turn
// with structs at the same sites: reads, stores, a comparison of self's variable, a variable the
// instance lacks (the general read's error, then the store that adds it), a variable holding an
// array, and built-in variables, which the sites leave to the general path.
TEST(MemberCache, InstanceVariablesAtMemberSites)
{
    ASSERT_TRUE(Asm_Load(Source(), [](datafile::DataDesc* d) {
        datafile::ObjectDesc o;
        o.name = "obj_receiver";
        d->objects.push_back(o);
    }));
    CInstance* inst = Instance_Create(0, 0, 0);
    CInstance* bare = Instance_Create(0, 0, 0);   // no w until a store adds it
    RValue w(3.0);
    Variable_SetBySlot(inst, Variable_FindSlot("w"), ARRAY_INDEX_NONE, &w);
    RValue a = Make(2, 20), b = Make(5, 50);
    const RValue asValue = ObjectValue(inst);
    for (int round = 0; round < 3; ++round) {
        const double now = GeneralMember(inst, "w");
        RValue r = Asm_Run("self_w", {}, inst);
        EXPECT_EQ(r.real, now) << round;
        EXPECT_EQ(RunNumber("read_w", {asValue}), now) << round;
        EXPECT_EQ(RunNumber("local_w", {asValue}), now) << round;
        RValue below = Asm_Run("self_w_below", {RValue(now + 0.5)}, inst);
        EXPECT_EQ(below.real, 1) << round;
        EXPECT_EQ(Asm_Run("self_w", {}, a.obj).real, GeneralMember(a.obj, "w")) << round;
        EXPECT_EQ(RunNumber("read_w", {b}), GeneralMember(b.obj, "w")) << round;
        Asm_Run("set_self_w", {RValue(now + 1)}, inst);
        EXPECT_EQ(GeneralMember(inst, "w"), now + 1) << round;
        Asm_Run("add_w", {asValue, RValue(1.0)});
        EXPECT_EQ(GeneralMember(inst, "w"), now + 2) << round;
        Asm_Run("set_self_w", {RValue(7.0 + round)}, a.obj);
        EXPECT_EQ(GeneralMember(a.obj, "w"), 7 + round) << round;
    }
    // A variable the instance lacks: the read raises as the general read does; a store adds it.
    bool raised = false;
    try {
        RValue r = Asm_Run("self_w", {}, bare);
        RValue_FreeIfRef(&r);
    } catch (const KKPFLException&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(Asm_Error("read_w", {ObjectValue(bare)}).empty());
    Asm_Run("set_self_w", {RValue(9.0)}, bare);
    EXPECT_EQ(RunNumber("read_w", {ObjectValue(bare)}), 9);
    EXPECT_EQ(Asm_Run("self_w", {}, bare).real, 9);

    // An array in an instance variable, read whole and written through the local it went to.
    RValue arr;
    arr.flags = 0;
    arr.kind = RVK_ARRAY;
    arr.arr = RefDynamicArrayOfRValue::Create();
    const RValue one(1.0);
    RValue_ArrayAppend(&arr, &one);
    Variable_SetBySlot(inst, Variable_FindSlot("arr"), ARRAY_INDEX_NONE, &arr);
    const int refs = arr.arr->m_refCount;
    EXPECT_EQ(RunNumber("array_first", {asValue}), 1);
    EXPECT_EQ(arr.arr->m_refCount, refs);
    EXPECT_EQ(RunNumber("array_write", {asValue}), 99);
    RValue_FreeIfRef(&arr);

    // A built-in variable through the same kind of site: the instance's own, by its getter and setter.
    const int32_t x = Variable_BuiltIn_Find("x");
    ASSERT_GE(x, 0);
    for (double v : {12.0, -3.5}) {
        Asm_Run("set_self_x", {RValue(v)}, inst);
        RValue got;
        got.kind = RVK_UNDEFINED;
        ASSERT_TRUE(Variable_BuiltIn_Get(inst, x, ARRAY_INDEX_NONE, &got));
        EXPECT_EQ(got.real, v);
        EXPECT_EQ(Asm_Run("self_x", {}, inst).real, v);
    }
}

// Globals read through the member and element instructions give what the general read gives: a
// value stored, an element of a global's array and the error past its end, the error of a global
// never set, and a global never set that names a built-in function (which reads as that function).
TEST(MemberCache, GlobalsReadAsTheGeneralReadGivesThem)
{
    ASSERT_TRUE(Asm_Load(Source()));
    for (double v : {5.0, -1.5}) {
        Asm_Run("set_score", {RValue(v)});
        EXPECT_EQ(RunNumber("read_score", {}), v);
    }
    RValue text;
    RValue_InitString(&text, "text");
    Asm_Run("set_score", Take({&text}));
    RValue got = Asm_Run("read_score");
    ASSERT_EQ(RValue_GetKind(&got), RVK_STRING);
    EXPECT_STREQ(got.AsString(), "text");
    RValue_FreeIfRef(&got);
    RValue_FreeIfRef(&text);
    Asm_Run("make_tbl");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(RunNumber("read_tbl", {RValue(0.0)}), 0);
        EXPECT_EQ(RunNumber("read_tbl", {RValue(1.0)}), 7);
        EXPECT_NE(Asm_Error("read_tbl", {RValue(3.0)}).find("out of range"), std::string::npos);
    }
    EXPECT_NE(Asm_Error("read_unset_global").find("not set before reading"), std::string::npos);
    RValue abs = Asm_Run("read_abs");
    EXPECT_TRUE(RValue_GetKind(&abs) == RVK_OBJECT && abs.obj && abs.obj->IsMethod());
}
