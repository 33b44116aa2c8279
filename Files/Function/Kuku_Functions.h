// Minimal stand-in for the maker-facing group's host services the window procedure calls, to be
// replaced by Kuku_Functions.
#pragma once

void OS_RequestPause();         // the window lost activation to another program
int  OS_PauseRequestsStandIn(); // tests: requests so far
