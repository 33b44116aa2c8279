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
