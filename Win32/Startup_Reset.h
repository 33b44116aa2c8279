// The modules' process-wide state back to its start at shutdown, so that the restart loop of the
// program entry begins its next game as the first one began: Runner_Shutdown calls it once every
// module is down, before the core's share (Code_Reset).
#pragma once

void Runner_ResetModules();
