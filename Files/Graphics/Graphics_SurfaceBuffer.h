// Surface pixels to and from buffers (buffer_get_surface, buffer_set_surface, the video frame onto
// its surface): rows top first, four bytes a pixel as the surface holds them. A missing or empty
// surface copies nothing; so does a buffer too short for the whole surface.
#pragma once

class IBuffer;

void Surface_ToBuffer(int surface, IBuffer* into);                       // appended at the cursor
void Surface_FromBuffer(int surface, const IBuffer* from, int offset);
