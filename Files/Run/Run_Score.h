// Minimal stand-in for the high-score table (ten rows, best first), to be replaced by Run_Score.
#pragma once

void HighScore_Clear();
void HighScore_Add(const char* name, int value);
const char* HighScore_GetName(int n);   // rows 1 to 10; "" outside
int HighScore_GetValue(int n);          // 0 outside
