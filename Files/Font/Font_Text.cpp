// Text drawing and layout (design note in the header).
#include "Files/Font/Font_Text.h"

#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_Options.h"
#include "Files/Font/Font_Builtin.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Code/Code_UTF8.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// -1 selects the default font.
int32_t g_font = -1;
int32_t g_halign = 0, g_valign = 0;
CFontPF* g_defaultFont = nullptr;
CFontPF* g_fontInUse = nullptr;

// Zero-terminated line of one letter, measured to get the standard line height.
const uint32_t kM[] = {'M', 0};

bool IsLineBreak(uint32_t c) { return c == 13 || c == 10; }

// g_font keeps its value when its font is gone, so the default font steps in for as long as the
// lookup fails.
CFontPF* Resolve()
{
    if (CFontPF* f = Font_GetByIndex(g_font)) return g_fontInUse = f;
    GR_Text_CreateDefaultFont();
    return g_fontInUse = g_defaultFont;
}

// The font in use, resolved again: a font recorded earlier may have been deleted since.
CFontPF* InUse() { return Resolve(); }

// Decodes the text into the list's code array; returns the number of code points (those
// UTF8_Length counts). The array has room for one per byte, so the ASCII text before the first
// other byte is copied while its length is found; only the rest is counted first.
size_t Decode(const char* text, TStringList* list)
{
    const size_t bytes = std::strlen(text);
    // A code point takes at least one byte, so the byte count plus one has room for the codes and
    // the final 0.
    uint32_t* codes = static_cast<uint32_t*>(MemoryManager::Alloc(sizeof(uint32_t) * (bytes + 1), __FILE__, __LINE__, false));
    list->codes = codes;
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // The unsigned subtraction turns the terminator into a huge value, so this one test stops at 0
    // as well as at bytes from 0x80 up.
    while (u[i] - 1u < 0x7Fu) {   // ASCII, most text: one byte is the code point
        codes[i] = u[i];
        ++i;
    }
    const char* p = text + i;
    const size_t n = i + UTF8_Length(p);
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(*p);
        if (b - 1u < 0x7Fu) {   // never the terminator
            codes[i] = b;
            ++p;
        } else {
            codes[i] = UTF8_GetChar(&p);
        }
    }
    codes[n] = 0;
    return n;
}

// Ends the line at `end` (0 written there) and returns where the next line starts: after both
// characters of a CR LF or LF CR pair.
size_t EndLine(uint32_t* codes, size_t end, size_t n)
{
    // The text ran out without a break. The result lies beyond n, which ends the caller's loop.
    if (end >= n) return n + 1;
    const uint32_t c = codes[end];
    codes[end] = 0;
    // Only two different characters make a pair: in "a", CR, LF, "b" the next line starts at index
    // 3, while LF LF leaves the second LF to end an empty line. With wrapping, the character at
    // end may also be a space, which is dropped.
    if (IsLineBreak(c) && end + 1 < n && IsLineBreak(codes[end + 1]) && codes[end + 1] != c) {
        codes[end + 1] = 0;
        return end + 2;
    }
    return end + 1;
}

// Horizontal offset of a line under the current alignment (integer halving of its width).
int32_t AlignOffset(CFontPF* font, const uint32_t* line)
{
    if (g_halign == 0) return 0;
    const int32_t width = font->TextWidth(line, 0);
    // A width of 7 moves a centred line by -3 and a right-aligned one by -7.
    return g_halign == 1 ? -(width / 2) : -width;
}
} // namespace

// ---- The line list -------------------------------------------------------------------------------
void TStringList::Clear()
{
    for (TStringLine* l = head; l;) {
        // Read before the record is freed.
        TStringLine* next = l->next;
        MemoryManager::Free(l);
        l = next;
    }
    MemoryManager::Free(codes);
    head = tail = nullptr;
    codes = nullptr;
    count = 0;
}

TStringLine* TStringList::Append(uint32_t* text)
{
    // Only text is filled in below. Walks of the list stop at a null next, and the frame layout
    // leaves x and gap alone for left-aligned lines, so the record has to arrive zeroed.
    auto* l = static_cast<TStringLine*>(MemoryManager::Alloc(sizeof(TStringLine), __FILE__, __LINE__, true));
    l->text = text;
    (tail ? tail->next : head) = l;
    tail = l;
    ++count;
    return l;
}

// ---- State ---------------------------------------------------------------------------------------
void GR_Text_SetFont(int32_t index)
{
    if (Font_Exists(index)) {
        g_font = index;
        return;
    }
    // An index that is no live font selects the default font, which is built now if need be.
    GR_Text_CreateDefaultFont();
    g_font = -1;
}
void GR_Text_SetHAlign(int32_t value) { g_halign = value == 1 || value == 2 ? value : 0; }
void GR_Text_SetVAlign(int32_t value) { g_valign = value == 1 || value == 2 ? value : 0; }
int32_t GR_Text_GetFont() { return g_font; }
int32_t GR_Text_GetHAlign() { return g_halign; }
int32_t GR_Text_GetVAlign() { return g_valign; }
CFontPF* GR_Text_CurrentFont() { return Resolve(); }

// Data of the current generation use the monospaced "builtin" description, older data the small
// bitmap font of the debug overlay.
void GR_Text_CreateDefaultFont()
{
    // g_CurrentGeneration counts only when the font is built; a later change shows after
    // GR_Text_Reset has deleted the font.
    if (g_defaultFont) return;
    g_defaultFont = g_CurrentGeneration ? Font_CreateBuiltinFont() : Font_CreateDebugFont();
}

void GR_Text_ResetState()
{
    g_font = -1;
    g_halign = g_valign = 0;
    GR_Draw_SetColour(g_Options.defaultDrawColour & 0xFFFFFF);
    GR_Draw_SetAlpha(1.0f);
}

void GR_Text_Reset()
{
    GR_Text_ResetState();
    // Must come before the delete, or g_fontInUse would be left pointing at the freed font.
    if (g_fontInUse == g_defaultFont) g_fontInUse = nullptr;
    delete g_defaultFont;
    g_defaultFont = nullptr;
}

bool GR_Text_IsBreakingSpace(uint32_t c)
{
    // 0 counts as a space, so characters already zeroed pass as line ends. The no-break spaces
    // 0xA0, 0x2007 and 0x202F are left out and hold words together.
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// ---- Line split ----------------------------------------------------------------------------------
void GR_Text_SplitLines(const char* text, int32_t w, TStringList* list)
{
    // A null text returns before Clear, so the list keeps its earlier lines; an empty text clears
    // it and adds none.
    if (!text) return;
    list->Clear();
    const size_t n = Decode(text, list);
    if (n == 0) return;
    uint32_t* codes = list->codes;
    CFontPF* font = InUse();
    const bool wrap = w >= 0;
    const int32_t W = wrap ? w : 10000000;
    for (size_t s = 0; s < n;) {
        if (!wrap) {
            size_t i = s;
            while (i < n && !IsLineBreak(codes[i])) ++i;
            const size_t next = EndLine(codes, i, n);
            list->Append(codes + s);
            s = next;
            continue;
        }
        size_t j = s;
        while (j < n && codes[j] == 32) ++j;   // leading spaces: kept, not measured
        size_t i = j;
        int32_t sum = 0;
        while (i < n && sum < W && !IsLineBreak(codes[i])) sum += font->GlyphAdvance(codes[i++]);
        // The loop may overshoot by one glyph, which is given back: with advances of 8 and a width
        // of 20 it stops at 24 after three glyphs and keeps two. A sum equal to the width keeps
        // them all.
        if (sum > W && i > j) --i;
        size_t end = i;
        if (i < n && IsLineBreak(codes[i])) {
            end = i;
        } else if (i == s) {
            // Not even the first glyph fits: an advance of 12 in a width of 10 takes i back to s.
            // The split ends, and lines already appended stay in the list.
            g_DebugConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W, "");
            return;
        } else if (i < n && !GR_Text_IsBreakingSpace(codes[i])) {
            // The line would end inside a word, so go back to the last space. With advances of 1
            // and a width of 8, "hello world" stops at the "r", breaks at the space at index 5 and
            // resumes at 6. A space at s itself does not count, as breaking there would leave an
            // empty line.
            size_t k = i - 1;
            while (k > s && codes[k] != 32) --k;
            if (k > s) {
                end = k;
            } else {
                while (i < n && !GR_Text_IsBreakingSpace(codes[i])) ++i;   // the long word overflows
                end = i;
            }
        }
        // Trailing spaces are zeroed so that right and centre alignment measure the visible text
        // only. Without a wrap width they are kept.
        for (size_t t = end; t > s && GR_Text_IsBreakingSpace(codes[t - 1]) && !IsLineBreak(codes[t - 1]); --t) codes[t - 1] = 0;
        const size_t next = EndLine(codes, end, n);
        // Empty lines are appended too, since they take up a row.
        list->Append(codes + s);
        s = next;
    }
}

// ---- Block placement -----------------------------------------------------------------------------
void GR_Text_Draw(float x, float y, const char* text, int32_t sep, int32_t w)
{
    if (!text) return;
    CFontPF* font = Resolve();
    TStringList list;
    GR_Text_SplitLines(text, w, &list);
    const int32_t hM = font->LineHeight(kM);
    // Zero also selects the default here; the other draw forms and GR_Text_StringHeight replace
    // only a negative separation.
    if (sep <= 0) sep = hM;
    const int32_t count = list.count;
    // The block is one line height plus count - 1 separations: with hM 20, sep 20 and 3 lines,
    // middle moves y up by 10 + 20 and bottom by 60.
    if (g_valign == 1) {
        y -= float(hM / 2);
        y -= float(sep * (count - 1) / 2);
    } else if (g_valign == 2) {
        y -= float(hM + sep * (count - 1));
    }
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = GR_Draw_GetAlpha();
    for (TStringLine* l = list.head; l; l = l->next) {
        // An empty line draws nothing, but y still moves on below.
        if (l->text[0]) font->DrawLine(l->text, x + float(AlignOffset(font, l->text)), y, colour, alpha);
        y += float(sep);
    }
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t w, int32_t c1, int32_t c2, int32_t c3,
                        int32_t c4, float alpha)
{
    if (!text) return;
    CFontPF* font = Resolve();
    TStringList list;
    GR_Text_SplitLines(text, w, &list);
    if (sep < 0) sep = font->LineHeight(kM);
    const int32_t count = list.count;
    // The block counts as sep times count, without the line height used by GR_Text_Draw: with hM
    // 20, sep 30 and 3 lines, middle moves up 45 here and 40 there.
    if (g_valign == 1) y -= float(sep * count / 2);
    else if (g_valign == 2) y -= float(sep * count);
    for (TStringLine* l = list.head; l; l = l->next) {
        if (l->text[0])
            font->DrawLineColour(l->text, x + float(AlignOffset(font, l->text)), y, uint32_t(c1), uint32_t(c2),
                                 uint32_t(c3), uint32_t(c4), alpha);
        y += float(sep);
    }
}

namespace {
// The transformed forms: lines step along the rotated vertical axis; `draw` draws one line at a
// position with the scales handed to the glyph drawing.
template <class DrawLine>
void DrawRotated(float x, float y, const char* text, int32_t sep, int32_t w, float xscale, float yscale, float angle, DrawLine draw)
{
    if (!text) return;
    CFontPF* font = Resolve();
    TStringList list;
    GR_Text_SplitLines(text, w, &list);
    if (sep < 0) sep = font->LineHeight(kM);
    const float a = angle * 3.1415927f / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    // One line step in rotated space: at 0 degrees it points straight down, at 90 degrees to the
    // right.
    const float stepX = s * yscale * float(sep), stepY = c * yscale * float(sep);
    const float count = float(list.count);
    if (g_valign == 1) {
        x -= count * stepX * 0.5f;
        y -= count * stepY * 0.5f;
    } else if (g_valign == 2) {
        x -= count * stepX;
        y -= count * stepY;
    }
    for (TStringLine* l = list.head; l; l = l->next) {
        if (l->text[0]) {
            const float width = float(font->TextWidth(l->text, 0));
            // The alignment offset runs along the rotated baseline, whose direction is (c, -s), so
            // both x and y take a share of it below.
            const float offset = g_halign == 1 ? -(width * xscale * 0.5f) : g_halign == 2 ? -(width * xscale) : 0.0f;
            draw(font, l->text, x + offset * c, y - offset * s, xscale * font->ScaleX(), yscale * font->ScaleY());
        }
        x += stepX;
        y += stepY;
    }
}
} // namespace

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t w, float xscale, float yscale, float angle)
{
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = GR_Draw_GetAlpha();
    // angle goes to the glyph drawing in degrees; DrawRotated converts it to radians only for
    // placing the lines.
    DrawRotated(x, y, text, sep, w, xscale, yscale, angle, [&](CFontPF* f, const uint32_t* line, float lx, float ly, float sx, float sy) {
        f->DrawLineTransformed(line, lx, ly, sx, sy, angle, colour, alpha);
    });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t w, float xscale, float yscale,
                                   float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4, float alpha)
{
    DrawRotated(x, y, text, sep, w, xscale, yscale, angle, [&](CFontPF* f, const uint32_t* line, float lx, float ly, float sx, float sy) {
        f->DrawLineTransformedColour(line, lx, ly, sx, sy, angle, uint32_t(c1), uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
    });
}

// ---- Measuring -----------------------------------------------------------------------------------
int32_t GR_Text_StringWidth(const char* text, int32_t w)
{
    if (!text) return 0;
    CFontPF* font = Resolve();
    TStringList list;
    GR_Text_SplitLines(text, w, &list);
    int32_t widest = 0;
    // Widths are of the lines after wrapping, so an overflowing word can make the result larger
    // than w.
    for (TStringLine* l = list.head; l; l = l->next) widest = std::max(widest, font->TextWidth(l->text, 0));
    return widest;
}

int32_t GR_Text_StringHeight(const char* text, int32_t sep, int32_t w)
{
    if (!text) return 0;
    CFontPF* font = Resolve();
    TStringList list;
    GR_Text_SplitLines(text, w, &list);
    const int32_t hM = font->LineHeight(kM);
    if (sep < 0) sep = hM;
    // The last line adds its own height instead of a separation: hM 20, sep 30 and 3 lines give
    // 80.
    return list.count == 0 ? 0 : hM + sep * (list.count - 1);
}

// ---- Frame layout (sequence text) ----------------------------------------------------------------
void GR_Text_LayoutFrame(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight, int32_t align,
                         bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* maxWidth,
                         float* height)
{
    if (!text) return;
    list->Clear();
    const size_t n = Decode(text, list);
    uint32_t* codes = list->codes;

    // Paragraphs: every run of CR and LF becomes zeros and ends one.
    struct Paragraph {
        size_t start, length;
    };
    std::vector<Paragraph> paragraphs;
    size_t start = 0;
    // A whole run of breaks ends a single paragraph, so "ab", LF, LF, "cd" gives two of length 2
    // and no blank line between them. A break at the very start gives one of length 0.
    for (size_t p = 0; p < n;) {
        if (!IsLineBreak(codes[p])) {
            ++p;
            continue;
        }
        paragraphs.push_back({start, p - start});
        while (p < n && IsLineBreak(codes[p])) codes[p++] = 0;
        start = p;
    }
    if (start < n) paragraphs.push_back({start, n - start});

    CFontPF* font = InUse();
    const float L = float(font->GetLineHeightUnscaled());
    // Width of the gap between two words on a line.
    const float S = float(font->GlyphAdvance(32)) + charSpacing;
    float y = 0;
    // Appends a line at the running y, then moves y to the next one.
    auto record = [&](uint32_t* at, float width, int32_t words) {
        TStringLine* l = list->Append(at);
        l->y = y;
        l->width = width;
        l->words = words;
        y += L + lineSpacing;
        return l;
    };
    for (size_t k = 0; k < paragraphs.size(); ++k) {
        // A reference, because collapsing spaces below shortens the paragraph.
        Paragraph& para = paragraphs[k];
        uint32_t* p = codes + para.start;
        if (!wrap) {
            // TextWidth finds the end of the paragraph by the zeros written over its line breaks.
            TStringLine* l = record(p, float(font->TextWidth(p, charSpacing)), 0);
            // Only the final paragraph adds the paragraph spacing, which the total below takes off
            // again, so unwrapped paragraphs are stacked by line height and line spacing alone.
            if (k + 1 == paragraphs.size()) {
                l->lastOfParagraph = true;
                y += paragraphSpacing;
            }
            continue;
        }
        size_t q = 0;
        while (q < para.length && p[q] == 32) ++q;
        // A paragraph that is empty or all spaces produces no line but still takes up the height
        // of one.
        if (q == para.length) {
            y += L + lineSpacing + paragraphSpacing;
            continue;
        }
        // Runs of spaces between words collapse to one, the rest of the paragraph moving down.
        for (size_t r = q; r + 1 < para.length;) {
            // r stays put after a removal, since the character moved into r + 1 may be another
            // space. The slot freed at the end is zeroed, so the text still ends where the
            // shortened paragraph does.
            if (p[r] == 32 && p[r + 1] == 32) {
                std::copy(p + r + 1, p + para.length, p + r);
                p[--para.length] = 0;
            } else {
                ++r;
            }
        }
        size_t lineStart = q;
        // t is the width of the line so far and words its word count. In a frame of 100 with S 10,
        // words of 40, 40 and 30 reach 40, then 90; the third would make 120, so a line of width
        // 90 with 2 words is recorded and t restarts at 30.
        float t = 0;
        int32_t words = 0;
        TStringLine* last = nullptr;
        while (q < para.length) {
            size_t end = q;
            while (end < para.length && p[end] != 32) ++end;
            const float E = font->TextWidthN(p + q, int(end - q), charSpacing);
            if (t + E > float(frameWidth)) {
                // A single word wider than the frame gets a line of its own and overflows it.
                if (words == 0) {
                    if (end < para.length) p[end] = 0;
                    last = record(p + q, E, 1);
                    q = lineStart = end + 1;
                    continue;
                }
                // Exactly one space precedes the word because runs were collapsed, so zeroing it
                // ends the previous line without losing a letter.
                p[q - 1] = 0;
                last = record(p + lineStart, t, words);
                lineStart = q;
                t = E;
                words = 1;
            } else {
                t += (words > 0 ? S : 0) + E;
                ++words;
            }
            q = end + 1;
        }
        // The remaining words form the last line, measured afresh as one run rather than taken
        // from t.
        if (words > 0) last = record(p + lineStart, font->TextWidthN(p + lineStart, int(para.length - lineStart), charSpacing), words);
        // Marks the line that justification must leave unstretched.
        if (last) last->lastOfParagraph = true;
        y += paragraphSpacing;
    }

    float widest = 0;
    for (TStringLine* l = list->head; l; l = l->next) widest = std::max(widest, l->width);
    // Each line and paragraph added its spacing after itself, so the last of each is taken off:
    // two lines of one paragraph with L 20, line spacing 4 and paragraph spacing 10 bring y to 58
    // and the total to 44.
    const float total = y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const int32_t v = align >> 8;
        // Negative when the text is taller than the frame; middle and bottom alignment then push
        // the first lines above its top.
        const float d = float(frameHeight) - total;
        const float shift = v == 1 ? d * 0.5f : v == 2 ? d : 0.0f;
        if (shift != 0)
            for (TStringLine* l = list->head; l; l = l->next) l->y += shift;
    }
    const int32_t h = align & 0xFF;
    // Without wrapping there is no frame width to align to, so the widest line serves as the
    // frame.
    const float R = wrap ? float(frameWidth) : widest;
    // Justify spreads the leftover width over the gaps: a line of 90 in a frame of 100 with 3
    // words gets 5 per gap. Requiring more than one word avoids a division by zero, and it leaves
    // out unwrapped lines, whose word count is 0.
    for (TStringLine* l = list->head; l; l = l->next) {
        if (h == 1) l->x = (R - l->width) * 0.5f;
        else if (h == 2) l->x = R - l->width;
        else if (h == 3 && !l->lastOfParagraph && l->words > 1) l->gap = (R - l->width) / float(l->words - 1);
    }
    if (maxWidth) *maxWidth = widest;
    if (height) *height = total;
}

void GR_Text_DrawLines(float x, float y, TStringList* list, float charSpacing)
{
    // The font is resolved again, so the one used for GR_Text_LayoutFrame must still be current,
    // and charSpacing the same, for the stored positions and gaps to fit the glyphs.
    CFontPF* font = InUse();
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = GR_Draw_GetAlpha();
    for (TStringLine* l = list->head; l; l = l->next)
        if (l->text && l->text[0]) font->DrawLineSpaced(l->text, x + l->x, y + l->y, colour, alpha, charSpacing, l->gap);
}
