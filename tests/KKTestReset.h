// The fixture helper every test program links: after each test the runtime goes back to its state
// at start through the resets the program itself runs when a game ends or changes (see
// KKTest_ResetRuntime), so no test sees what an earlier one left, in whatever order they run.
#pragma once

// Ends the game, shuts the runner down, resets the globals and the host, in the order the program
// entry runs them between two games, then applies the options of an empty command line. Safe to
// call when nothing was started. Then the core's hooks go back to their defaults and start-up's
// installs fill them again (Runner_InstallCoreHooks), as before the first test, and the other hooks
// start-up installs are installed (KKTest_InstallHooks).
void KKTest_ResetRuntime();
// The hooks and listeners start-up installs, as a started program has them; run before the first
// test too.
void KKTest_InstallHooks();
