// Minimal stand-in for the high-score table, to be replaced by Run_Score.
#include "Files/Run/Run_Score.h"

#include <string>

namespace {
struct Row { std::string name = "<nobody>"; int value = 0; };
Row g_rows[10];
} // namespace

void HighScore_Clear()
{
    for (Row& r : g_rows) r = Row{};
}

void HighScore_Add(const char* name, int value)
{
    int at = 0;
    while (at < 10 && g_rows[at].value >= value) ++at;
    if (at >= 10) return;
    for (int i = 9; i > at; --i) g_rows[i] = g_rows[i - 1];
    g_rows[at] = Row{name != nullptr ? name : "", value};
}

const char* HighScore_GetName(int n) { return n >= 1 && n <= 10 ? g_rows[n - 1].name.c_str() : ""; }
int HighScore_GetValue(int n) { return n >= 1 && n <= 10 ? g_rows[n - 1].value : 0; }
