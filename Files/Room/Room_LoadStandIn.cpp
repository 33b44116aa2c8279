// Minimal stand-in for the ROOM chunk reader, to be replaced by the data-file loader: loads nothing.
#include "Files/Room/Room_Resource.h"

bool Room_Load(const DataBlock&, uint64_t, uint32_t) { return true; }
