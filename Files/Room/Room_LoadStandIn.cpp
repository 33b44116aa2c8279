// Minimal stand-in for the ROOM chunk reader, to be replaced by the data-file loader: loads nothing.
#include "Files/Room/Room_Resource.h"

bool Room_Load(const uint8_t*, uint32_t, const uint8_t*, uint64_t) { return true; }
