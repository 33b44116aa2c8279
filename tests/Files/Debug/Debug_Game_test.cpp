// The debugger against a loaded game: the code map of command 2, instances, structs and arrays by
// address, and expressions the IDE compiled, evaluated in the running game.
#include "DebugLinkKit.h"

#include "tests/tools/assembler/AsmKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

#include <cstring>
#include <string>

namespace {

// A reader over a reply, for walking the dump's sections.
struct Walk {
    // A reference, so the walked bytes must outlive the walk.
    const std::vector<uint8_t>& b;
    // The one cursor that all the readers move; a field left unread shifts everything after it.
    size_t at = 0;
    uint32_t U32()
    {
        EXPECT_LE(at + 4, b.size());
        // The expectation above does not stop the test, so an overrun jumps to the end and yields
        // 0. Later reads then fail in the same way without touching memory outside the vector.
        if (at + 4 > b.size()) return at = b.size(), 0;
        const uint32_t v = Word(b, at);
        at += 4;
        return v;
    }
    uint64_t U64()
    {
        // The low word is read in its own statement because C++ leaves the order of the two
        // operands of `|` open, and each read moves the cursor.
        const uint64_t lo = U32();
        return lo | uint64_t(U32()) << 32;
    }
    std::string Text()
    {
        // The length counts the closing zero, so "hp" is sent with 3 and an empty text with 1; 0
        // is not valid.
        const uint32_t n = U32();
        EXPECT_GE(n, 1u);
        EXPECT_LE(at + n, b.size());
        if (n == 0 || at + n > b.size()) return at = b.size(), "";
        std::string s(reinterpret_cast<const char*>(b.data() + at), n - 1);
        EXPECT_EQ(b[at + n - 1], 0) << s;
        at += n;
        return s;
    }
};

// Code entries are numbered as they stand here: get_hp is 0 and inst_create is 1. AddResources
// refers to them by these numbers.
const char* kGame = R"(
.script get_hp
    push.v self.hp
    ret.v
.code inst_create
    push.d 5
    pop.v.d self.hp
    exit.i
)";

// Object 0 has no events, object 1 a create event; room 0 places two instances, one with
// creation code; room 1 has creation code only; one timeline with one moment.
void AddResources(datafile::DataDesc* desc)
{
    datafile::ObjectDesc plain;
    plain.name = "obj_plain";
    datafile::ObjectDesc busy;
    busy.name = "obj_busy";
    busy.solid = true;
    // Type 0, subtype 0, code entry 0: the dump test expects these numbers back for this object.
    busy.events.push_back({0, 0, 0});
    desc->objects = {plain, busy};
    datafile::RoomDesc first(true, "rm_first");
    datafile::RoomInstanceDesc a;
    a.object = 0;
    a.id = 100001;
    // Only this instance gets creation code, entry 1; the other one keeps the default so that the
    // dump can be seen to leave it out.
    a.creationCode = 1;
    datafile::RoomInstanceDesc b;
    b.object = 1;
    b.id = 100002;
    first.instances = {a, b};
    datafile::RoomDesc second(true, "rm_second");
    second.creationCode = 1;
    desc->rooms = {first, second};
    desc->roomOrder = {0, 1};
    desc->timelines = {datafile::TimeLineDesc{true, "tl_once", {datafile::MomentDesc{5, 0}}}};
}

// Reads the dump strictly from front to back. Fields of no interest are still read to keep the
// cursor in step, and the last check, that the cursor stands at the end, shows that nothing is
// left over.
TEST(DebugGame, GameInformationDumpMapsTheCode)
{
    ASSERT_TRUE(Asm_Load(kGame, AddResources));
    Debug_Reset();
    DebugWriter out;
    // The dump also prints a summary line, which is captured here and compared with the number of
    // code entries further down.
    testing::internal::CaptureStdout();
    Debug_WriteGameInfo(out);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::vector<uint8_t>& b = out.bytes;
    Walk w{b};
    EXPECT_EQ(w.U32(), kDebugMagic);
    // The stated length covers the whole dump, header included.
    EXPECT_EQ(w.U32(), b.size());
    EXPECT_EQ(w.U32(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 16), (std::vector<uint8_t>{0x5F, 0x52, 0x45, 0x56}));
    w.U32();
    EXPECT_EQ(w.U32(), 17u);
    w.U32();

    EXPECT_EQ(w.U32(), 0x434F4445u);
    EXPECT_EQ(int(w.U32()), Code_ChainCount());   // the entries that follow
    int named = 0;
    // The dump has to list the entries in the order of the chain, as both are walked side by side.
    for (CCode* c = Code_ChainHead(); c; c = c->m_pNext, ++named) {
        EXPECT_EQ(w.U32(), uint32_t(c->m_index));
        EXPECT_EQ(w.Text(), c->m_pName ? c->m_pName : "<null>");
    }
    EXPECT_NE(console.find(std::to_string(named) + " code buffers added ("), std::string::npos) << console;

    EXPECT_EQ(w.U32(), 0x4F424A5Fu);
    const uint32_t objects = w.U32();
    EXPECT_GE(objects, 2u);   // and the internal object type
    for (uint32_t o = 0; o < objects; ++o) {
        const uint32_t index = w.U32();
        const uint32_t flags = w.U32();
        // Four words that are not checked, read only to reach the name.
        for (int i = 0; i < 4; ++i) w.U32();
        const std::string name = w.Text();
        uint32_t events = 0;
        // An object writes a count for each of the 15 event types, even when it is 0, so the loop
        // never skips a type. An event is its subtype, code index, code address and one text.
        for (int type = 0; type < 15; ++type) {
            const uint32_t n = w.U32();
            events += n;
            for (uint32_t e = 0; e < n; ++e) {
                EXPECT_EQ(type, 0);
                EXPECT_EQ(w.U32(), 0u);   // subtype
                EXPECT_EQ(w.U32(), 0u);   // the code entry of get_hp
                EXPECT_NE(w.U64(), 0u);
                w.Text();
            }
        }
        // Objects are recognized by their index and not by their place in the dump; the internal
        // type falls through both branches.
        if (index == 0) {
            EXPECT_EQ(name, "obj_plain");
            EXPECT_EQ(events, 0u);                  // fifteen zero counts
        } else if (index == 1) {
            EXPECT_EQ(events, 1u);
            // The lowest flag bit is the `solid` that AddResources sets on this object only.
            EXPECT_EQ(flags & 1, 1u);
        }
    }

    EXPECT_EQ(w.U32(), 0x53435254u);
    ASSERT_EQ(w.U32(), 1u);
    EXPECT_EQ(w.U32(), 0u);
    const uint64_t scriptCode = w.U64();
    // The address sent is that of the script's bytecode in memory, so it holds for this run only
    // and is compared with the live buffer.
    EXPECT_EQ(scriptCode, uint64_t(uintptr_t(Script_GetByIndex(0)->GetCode()->m_pVM->m_pBuffer)));
    EXPECT_GE(w.U64(), scriptCode);
    EXPECT_EQ(w.Text(), "get_hp");

    EXPECT_EQ(w.U32(), 0x46554E43u);
    const uint32_t functions = w.U32();
    EXPECT_EQ(int(functions), BuiltinTable_Count());
    for (uint32_t f = 0; f < functions; ++f) w.Text();
    const uint32_t variables = w.U32();
    bool hp = false;
    for (uint32_t v = 0; v < variables; ++v) {
        const int32_t id = int32_t(w.U32());
        const std::string name = w.Text();
        // Ids and names are checked against the runtime's own table; `hp` must be among them
        // because the game's code uses it.
        EXPECT_EQ(name, Variable_GetSlotName(0, id));
        hp = hp || name == "hp";
    }
    EXPECT_TRUE(hp);
    // After the dump the limit stands one past the last variable id that has a slot name.
    EXPECT_EQ(g_DebugLink.idLimit, kVariableSlotBase + Variable_SlotNameCount());

    EXPECT_EQ(w.U32(), 0x43434F44u);
    ASSERT_EQ(w.U32(), 2u);
    EXPECT_EQ(w.Text(), "rm_first");
    EXPECT_EQ(w.U32(), 0xFFFFFFFFu);            // no creation code, then the count at once
    ASSERT_EQ(w.U32(), 1u);
    // One entry although the room has two instances, since only those with creation code are
    // listed: code index, address, file name, and last the instance id.
    EXPECT_EQ(w.U32(), 1u);
    const uint64_t creation = w.U64();
    EXPECT_NE(creation, 0u);
    EXPECT_EQ(w.Text(), "<null>");              // no companion file
    EXPECT_EQ(w.U32(), 100001u);
    EXPECT_EQ(w.Text(), "rm_second");
    EXPECT_EQ(w.U32(), 1u);
    // The same address as for the instance above, because room and instance both use code entry 1.
    EXPECT_EQ(w.U64(), creation);
    EXPECT_EQ(w.U32(), 0u);

    EXPECT_EQ(w.U32(), 0x544D4C4Eu);
    ASSERT_EQ(w.U32(), 1u);
    EXPECT_EQ(w.Text(), "tl_once");
    ASSERT_EQ(w.U32(), 1u);
    // The moment's time, followed by its code index 0 and the address of that code.
    EXPECT_EQ(w.U32(), 5u);
    EXPECT_EQ(w.U32(), 0u);
    EXPECT_NE(w.U64(), 0u);
    EXPECT_EQ(w.at, b.size());
}

// Instance records with their own variables, struct members through the prototype chain and
// arrays, each by the id or address the runtime reported; anything else is answered as missing.
TEST(DebugGame, InstancesStructsAndArraysByIdOrAddress)
{
    ASSERT_TRUE(Asm_Load(kGame, AddResources));
    Debug_Reset();
    CInstance* instance = Instance_Create(0, 10, 20);
    *instance->GetVarSlotByName("hp") = RValue(7.0);
    DebugWriter ids;
    // A count of 2, then the ids: -4, which matches no instance here, and the id of the new one.
    for (uint32_t v : {2u, uint32_t(-4), uint32_t(instance->id)}) ids.U32(v);
    DebugReader in{ids.bytes.data(), ids.bytes.size(), 0};
    DebugWriter reply;
    Debug_ReadCommand(7, reply, in);
    const std::vector<uint8_t>& r = reply.bytes;
    ASSERT_GE(r.size(), 20u + 4u * 80u);
    // Each id is echoed with the number of records found. -4 has 0 and nothing follows; the
    // instance has 1, and its record starts with the id again.
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 24), Words({2, uint32_t(-4), 0, uint32_t(instance->id), 1, uint32_t(instance->id)}));
    float x, y;
    // Copied bytewise, because the reply is a plain byte vector and not an array of floats. Offset
    // 28 is the third field of the record, which starts at 20.
    std::memcpy(&x, r.data() + 28, 4);
    std::memcpy(&y, r.data() + 32, 4);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 20.0f);
    // Five words come before the record: the count, -4 with its 0, and the id with its 1.
    const size_t record = 20;
    EXPECT_EQ(Word(r, record + 4 * 34), 0xFFFFFFFFu);   // no path
    for (int f = 35; f < 41; ++f) EXPECT_EQ(Word(r, record + 4 * size_t(f)), 0u) << f;
    for (int f = 52; f < 56; ++f) EXPECT_EQ(Word(r, record + 4 * size_t(f)), 0u) << f;   // no sprite
    // After the 80 fields and the sequence value: the own variables, by name before any dump.
    const std::string tail(r.begin() + long(record + 4 * 80 + 4), r.end());
    EXPECT_EQ(tail.substr(0, 4), std::string("\x01\0\0\0", 4));
    // Id -1, then the name itself: 4 bytes of id, 4 of length and the 3 of "hp" with its zero make
    // 11.
    EXPECT_EQ(tail.substr(4, 11), std::string("\xFF\xFF\xFF\xFF\x03\0\0\0hp\0", 11));

    KKObjectBase* child = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    KKObjectBase* proto = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    proto->AddReal("inherited", 2, KKMF_ENUMERABLE | KKMF_WRITABLE);
    child->m_prototype = proto;
    child->AddReal("own", 1, KKMF_ENUMERABLE | KKMF_WRITABLE);
    RValue array;
    array.kind = RVK_UNDEFINED;
    for (int i = 0; i < 2; ++i) {
        RValue v(double(10 + i));
        // The value starts as undefined and becomes an array through the indexed stores; its `obj`
        // is the address asked for below.
        RValue_SetIndexed(&array, &v, nullptr, i);
    }
    // The address of a local variable is readable memory, so reading it would not fail by itself;
    // the runtime has to find out that it is none of its objects.
    const uint64_t stale = uint64_t(uintptr_t(&array));   // not an object of the runtime

    DebugWriter structs;
    structs.U32(2);
    structs.U64(uint64_t(uintptr_t(child)));
    structs.U64(stale);
    DebugReader structIn{structs.bytes.data(), structs.bytes.size(), 0};
    DebugWriter s;
    Debug_ReadCommand(8, s, structIn);
    const std::string text(s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(Word(s.bytes, 0), 2u);
    // After the count of 4 bytes and the address of 8 comes the word that says the struct was
    // found.
    EXPECT_EQ(Word(s.bytes, 12), 1u);
    EXPECT_EQ(Word(s.bytes, 16), 2u);           // the own member and the prototype's
    // A number on the wire is the kind word 0 and the double, lowest byte first. The lengths are
    // given because the texts contain zero bytes, at which a plain C string would end.
    const std::string one("\0\0\0\0\0\0\0\0\0\0\xF0\x3F", 12), two("\0\0\0\0\0\0\0\0\0\0\0\x40", 12);
    // Searched for anywhere in the reply, so the order of the members is left open.
    EXPECT_NE(text.find(std::string("\x04\0\0\0own\0", 8) + one), std::string::npos);
    EXPECT_NE(text.find(std::string("\x0A\0\0\0inherited\0", 14) + two), std::string::npos);
    DebugWriter refused;
    refused.U64(stale);
    refused.U32(0);
    // An unknown address is echoed with a single 0, 12 bytes in all, and comes last because it was
    // asked for last.
    EXPECT_EQ(std::vector<uint8_t>(s.bytes.end() - 12, s.bytes.end()), refused.bytes);

    DebugWriter arrays;
    arrays.U32(2);
    arrays.U64(uint64_t(uintptr_t(array.obj)));
    arrays.U32(0);
    arrays.U64(stale);
    arrays.U32(0);
    DebugReader arrayIn{arrays.bytes.data(), arrays.bytes.size(), 0};
    DebugWriter a;
    Debug_ReadCommand(12, a, arrayIn);
    DebugWriter expected;
    expected.U32(2);
    expected.U64(uint64_t(uintptr_t(array.obj)));
    // The last 0 is already the kind word of the first element, whose double 10 follows; the
    // second element has its own pair below.
    for (uint32_t v : {2u, 0u, 2u, 0u}) expected.U32(v);
    expected.F64(10);
    expected.U32(0);
    expected.F64(11);
    expected.U64(stale);
    for (uint32_t v : {0u, 0u, 0u}) expected.U32(v);
    EXPECT_EQ(a.bytes, expected.bytes);

    RValue_FreeIfRef(&array);
}

// An expression as the IDE sends it: its code with the places to fill in. `source` is assembled
// as one code entry; the string pushes take the entry's string constants in order.
void AddExpression(DebugWriter& w, const std::string& source, bool condition)
{
    datafile::BytecodeDesc b;
    std::string error;
    // Returns from this helper only, before anything has been written to the request; the calling
    // test goes on.
    ASSERT_TRUE(kkasm::Assemble(".code expression\n" + source, "watch.s", &b, &error)) << error;
    std::vector<uint32_t> words = b.code[0].words;
    // Each string operand is replaced by the string's number in the list sent below. Offsets are
    // in bytes and the words have four, so an operand at offset 8 is word 2.
    for (size_t s = 0; s < b.strings.size(); ++s) words[b.strings[s].at.offset / 4] = uint32_t(s);
    auto text = [&](const std::string& t) {
        w.U32(uint32_t(t.size() + 1));
        w.Raw(t.c_str(), t.size() + 1);
    };
    text("gml_Expression");
    w.U32(uint32_t(words.size() * 4));
    for (uint32_t word : words) w.U32(word);
    w.U32(uint32_t(b.variables.size()));
    for (const datafile::VariableDesc& v : b.variables) {
        text(v.name);
        w.U32(uint32_t(v.uses.size()));
        for (const datafile::CodeWord& use : v.uses) {
            w.U32(0);
            w.U32(use.offset - 4);   // the instruction; its operand follows
        }
    }
    w.U32(uint32_t(b.functions.size()));
    for (const datafile::FunctionDesc& f : b.functions) {
        text(f.name);
        w.U32(uint32_t(f.uses.size()));
        // Watches list the place of the operand and conditions that of the instruction before it:
        // an operand at offset 16 is sent as 16 for a watch and as 12 for a condition.
        for (const datafile::CodeWord& use : f.uses) w.U32(condition ? use.offset - 4 : use.offset);
    }
    w.U32(uint32_t(b.strings.size()));
    for (const datafile::CodeStringDesc& s : b.strings) text(s.text);
    // The count is sent a second time, now for the list of places; texts and places are two
    // separate lists in the same order.
    w.U32(uint32_t(b.strings.size()));
    for (const datafile::CodeStringDesc& s : b.strings) w.U32(s.at.offset);
}

// One expression and the value expected from it. A text takes precedence; otherwise `real` counts
// only when the kind is RVK_NUMBER.
struct Watch {
    const char* source;
    uint32_t kind;
    double real;
    const char* text;
};

std::vector<uint8_t> Evaluate(const std::vector<Watch>& watches)
{
    DebugWriter request;
    request.U32(uint32_t(watches.size()));
    for (size_t i = 0; i < watches.size(); ++i) {
        // The ids start at 100 so that they cannot be mistaken for positions; the reply must carry
        // them back in the same order.
        request.U32(uint32_t(100 + i));
        AddExpression(request, watches[i].source, false);
    }
    DebugReader in{request.bytes.data(), request.bytes.size(), 0};
    DebugWriter reply;
    Debug_ReadCommand(10, reply, in);
    return reply.bytes;
}

void ExpectWatches(const std::vector<Watch>& watches)
{
    const std::vector<uint8_t> reply = Evaluate(watches);
    DebugWriter expected;
    expected.U32(uint32_t(watches.size()));
    for (size_t i = 0; i < watches.size(); ++i) {
        expected.U32(uint32_t(100 + i));
        RValue v;
        if (watches[i].text) RValue_InitString(&v, watches[i].text);
        else if (watches[i].kind == RVK_NUMBER) v = RValue(watches[i].real);
        // The expectation goes through the runtime's own value writer, so this compares values and
        // leaves the wire format to the other tests.
        Debug_WriteValue(&v, expected);
        RValue_FreeIfRef(&v);
    }
    EXPECT_EQ(reply, expected.bytes);
}

TEST(DebugGame, WatchesAreEvaluatedInTheRunningGame)
{
    ASSERT_TRUE(Asm_Load(kGame, AddResources));
    Debug_Reset();
    const char* selfX = "push.v self.x\npush.d 1\nadd.d.v\nret.v\n";
    // Set to a value other than zero, so that an evaluation which clears or changes it is noticed
    // afterwards.
    g_DebugLink.stepKind = 2;
    // No script runs: self is the evaluation instance, made at the first evaluation.
    ExpectWatches({
        {selfX, RVK_NUMBER, 1, nullptr},
        {"push.s \"watched\"\nret.v\n", RVK_STRING, 0, "watched"},
        {"push.i 1\npush.i 0\ndiv.i.i\nret.v\n", 0, 0, "Unable to evaluate"},
        {"push.v self.never_set_anywhere\nret.v\n", 0, 0, "Unable to evaluate"},
        {"push.d -3\ncall.i abs 1\nret.v\n", RVK_NUMBER, 3, nullptr},
    });
    EXPECT_EQ(g_DebugLink.stepKind, 2);         // stepping is as it was before the request
    ASSERT_NE(Debug_EvalInstance, nullptr);
    // Written from outside and read by the next watches: 41 + 1 gives 42 only if the same instance
    // is used again for each request.
    Debug_EvalInstance->x = 41;
    *Debug_EvalInstance->GetVarSlotByName("hp") = RValue(5.0);
    ExpectWatches({{selfX, RVK_NUMBER, 42, nullptr}, {"push.v self.hp\nret.v\n", RVK_NUMBER, 5, nullptr}});
    // A failed watch leaves errors as they were: raised again outside the evaluation.
    EXPECT_FALSE(Error_Recording());
}

// A condition pauses above one half, or when it cannot be evaluated; its function ids go four
// bytes after the listed offsets.
TEST(DebugGame, BreakpointConditions)
{
    ASSERT_TRUE(Asm_Load(kGame, AddResources));
    struct Case {
        const char* source;
        bool pauses;
    };
    // The limit itself does not pause: 0.5 runs on and 0.51 stops. -0.7 pauses only because abs
    // really is called and gives 0.7, which also proves that the function id was filled in at the
    // right place.
    for (const Case& c : {Case{"push.d 0.5\nret.v\n", false}, Case{"push.d 0.51\nret.v\n", true},
                          Case{"push.d -0.7\ncall.i abs 1\nret.v\n", true}, Case{"push.b 0\nret.v\n", false},
                          Case{"push.i 1\npush.i 0\ndiv.i.i\nret.v\n", true}}) {
        DebugWriter condition;
        AddExpression(condition, c.source, true);
        RValue value = Debug_EvaluateCondition(condition.bytes.data(), int(condition.bytes.size()));
        EXPECT_EQ(Debug_ConditionPauses(value), c.pauses) << c.source;
        RValue_FreeIfRef(&value);
    }
    // A damaged condition: nothing to run, so it pauses.
    const uint8_t damaged[] = {200, 0, 0, 0};
    // The first word announces a name of 200 bytes, but the data ends right after it.
    RValue value = Debug_EvaluateCondition(damaged, sizeof damaged);
    EXPECT_TRUE(Debug_ConditionPauses(value));
    RValue_FreeIfRef(&value);
}

} // namespace
