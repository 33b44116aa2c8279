// String built-ins of the general built-in library: characters, positions and editing;
// concatenation, joining, splitting and iteration.
//
// Texts are UTF-8 and are not validated. Positions are 1-based and count characters, except in
// the byte built-ins, which count bytes. A character is stepped over by its lead byte alone
// (below 0x80 one byte, 11110xxx four, otherwise three when bit 0x20 is set, else two), never
// past the end of the text; substrings are compared byte by byte.
#pragma once

#include <string>

// Adds chr .. string_foreach to the built-in table, in table order (string_ext, whose formatting
// lives with the conversions, takes its place among them).
void String_RegisterBuiltins();

// The text with the first (all: every) occurrence of sub replaced by replacement, scanning left
// to right and resuming after each replacement. A null text gives ""; an empty sub changes nothing.
std::string String_Replace(const char* text, const char* sub, const char* replacement, bool all);
