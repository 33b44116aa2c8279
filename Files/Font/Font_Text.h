// Text drawing and layout: the text state, line splitting, block placement and measuring.
//
// Every draw or measure call resolves the font first (the current font when it is a live font,
// else the default font, built once from the runtime's embedded font), splits the UTF-8 text into
// a fresh line list and hands each line, decoded into code points, to the font's glyph drawing.
// Nothing is cached between calls. Lines break at CR and LF (a CR LF or LF CR pair is one break,
// a break at the very end adds no empty line) and, with a wrap width, at word boundaries; a word
// longer than the width overflows it instead of being broken. The frame layout (sequence text)
// places words inside a frame with character, line and paragraph spacing and justification.
#pragma once

#include <cstdint>

class CFontPF;

// One line of a split: `text` points into the list's code array and ends at the next 0.
struct TStringLine {
    TStringLine* next;
    uint32_t* text;
    float x, y;                         // frame layout: position of the line
    float gap;                          // frame layout: extra advance after every space (justify)
    float width;                        // frame layout: measured width
    bool lastOfParagraph;
    int32_t words;                      // frame layout: words on the line
};

// The result of a split; cleared (records and code array freed) by Clear and on destruction.
struct TStringList {
    TStringLine* head = nullptr;
    TStringLine* tail = nullptr;
    int32_t count = 0;
    uint32_t* codes = nullptr;          // the decoded text, one code point per character, then 0

    TStringList() = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    ~TStringList() { Clear(); }
    void Clear();
    TStringLine* Append(uint32_t* text);
};

// ---- State ---------------------------------------------------------------------------------------
void GR_Text_SetFont(int32_t index);    // a live font, else -1 (the default font)
void GR_Text_SetHAlign(int32_t value);  // 1 centre, 2 right, anything else 0 (left)
void GR_Text_SetVAlign(int32_t value);  // 1 middle, 2 bottom, anything else 0 (top)
int32_t GR_Text_GetFont();
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
CFontPF* GR_Text_CurrentFont();         // resolves the font and records it as the font in use
void GR_Text_CreateDefaultFont();
void GR_Text_ResetState();              // font -1, alignments 0, the option's draw colour, alpha 1
void GR_Text_Reset();                   // as ResetState, and the default font deleted

// ---- Drawing and measuring (a null text does nothing and measures 0) -------------------------
// sep: line separation (see the .cpp for each form's default), w: wrap width (-1 none).
void GR_Text_Draw(float x, float y, const char* text, int32_t sep, int32_t w);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t w, int32_t c1, int32_t c2, int32_t c3,
                        int32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t w, float xscale, float yscale,
                             float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t w, float xscale, float yscale,
                                   float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4, float alpha);
int32_t GR_Text_StringWidth(const char* text, int32_t w);
int32_t GR_Text_StringHeight(const char* text, int32_t sep, int32_t w);

// ---- Layout ----------------------------------------------------------------------------------
void GR_Text_SplitLines(const char* text, int32_t w, TStringList* list);
// align: low byte 0 left, 1 centre, 2 right, 3 justify; align >> 8: 0 top, 1 middle, 2 bottom.
void GR_Text_LayoutFrame(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight, int32_t align,
                         bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* maxWidth,
                         float* height);
void GR_Text_DrawLines(float x, float y, TStringList* list, float charSpacing);
bool GR_Text_IsBreakingSpace(uint32_t c);
