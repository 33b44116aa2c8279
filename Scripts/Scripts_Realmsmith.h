// The controller's Draw event, in parts: the event itself is Scripts_Realmsmith.cpp; the panels
// that other files own are called from it at their places in the panel order.
#pragma once

class CInstance;

// Tool 6: the Save/Load panel, drawn at (uix, uiy) of self; released = the left button was released
// in this frame (read once at the start of the Draw event).
void Realmsmith_DrawSaveLoadPanel(CInstance* self, CInstance* other, bool released);
// The PNG export, run by the Draw event while the global `exporting` is true, whatever the tool.
void Realmsmith_Export(CInstance* self, CInstance* other);
