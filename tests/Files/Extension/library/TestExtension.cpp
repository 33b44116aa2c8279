// A native extension library for the extension tests: typed functions of every parameter shape
// the runtime calls, and an initialise export that keeps the runner interface table it is handed.
#include <cstdint>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void* g_table[99];
uint64_t g_tableSize = 0;
int g_initCalls = 0;
int g_finalCalls = 0;
std::string g_text;
}

EXPORT void KKExtensionInitialise(const void* table, uint64_t size)
{
    g_tableSize = size;
    if (size == sizeof g_table) std::memcpy(g_table, table, sizeof g_table);
}

EXPORT double interface_size() { return double(g_tableSize); }
EXPORT double interface_has_entry(double index) { return index >= 0 && index < 99 && g_table[int(index)] != nullptr ? 1 : 0; }
// Writes a line through the table's debug-console entry, copied during initialisation.
EXPORT double interface_debug_print(const char* text)
{
    reinterpret_cast<void (*)(const char*, ...)>(g_table[1])("ext says %s\n", text);
    return 1;
}

EXPORT double add_numbers(double a, double b) { return a + b; }
EXPORT double sum_five(double a, double b, double c, double d, double e) { return a + 10 * b + 100 * c + 1000 * d + 10000 * e; }
EXPORT double text_length(const char* text) { return text ? double(std::strlen(text)) : -1; }
EXPORT double mixed(const char* a, double b, const char* c, double d)
{
    return (a ? double(std::strlen(a)) : -1) + 10 * b + 100 * (c ? double(std::strlen(c)) : -1) + 1000 * d;
}
EXPORT const char* join_texts(const char* a, const char* b)
{
    g_text = std::string(a ? a : "<null>") + "+" + (b ? b : "<null>");
    return g_text.c_str();
}
EXPORT const char* null_text() { return nullptr; }
EXPORT double ext_init() { return ++g_initCalls; }
EXPORT double ext_final() { return ++g_finalCalls; }
EXPORT double init_calls() { return g_initCalls; }
EXPORT double final_calls() { return g_finalCalls; }

// The pre-graphics export: records its argument.
namespace {
std::string g_preGraphics;
int g_preGraphicsCalls = 0;
using PostMap = void (*)(int map, int subtype);
using CreateMap = int (*)(int n, ...);
using AddReal = bool (*)(int map, const char* key, double value);
using AddText = bool (*)(int map, const char* key, const char* value);
PostMap g_post = nullptr;
CreateMap g_create = nullptr;
AddReal g_addReal = nullptr;
AddText g_addText = nullptr;
}

EXPORT double PreGraphicsInitialisation(const char* argument)
{
    g_preGraphics = argument ? argument : "<null>";
    return ++g_preGraphicsCalls;
}
EXPORT double pre_graphics_calls() { return g_preGraphicsCalls; }
EXPORT const char* pre_graphics_argument() { return g_preGraphics.c_str(); }

// Called at definition time with the four callback entries.
EXPORT void test_RegisterCallbacks(void* post, void* create, void* addReal, void* addText)
{
    g_post = reinterpret_cast<PostMap>(post);
    g_create = reinterpret_cast<CreateMap>(create);
    g_addReal = reinterpret_cast<AddReal>(addReal);
    g_addText = reinterpret_cast<AddText>(addText);
}

// Raises an asynchronous event through the callbacks: a map of two triples plus two added keys.
EXPORT double fire_event(double subtype)
{
    if (!g_post) return 0;
    const int map = g_create(2, "kind", 0.0, "fired", "count", 3.0, static_cast<const char*>(nullptr));
    g_addReal(map, "extra", 1.5);
    g_addText(map, "note", "hi");
    g_post(map, int(subtype));
    return 1;
}
