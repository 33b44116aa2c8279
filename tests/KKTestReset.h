// The fixture helper every test program links: after each test the runtime goes back to its state
// at start through the resets the program itself runs when a game ends or changes (see
// KKTest_ResetRuntime), so no test sees what an earlier one left, in whatever order they run.
#pragma once

// Ends the game, shuts the runner down, resets the globals and the host, in the order the program
// entry runs them between two games, then applies the options of an empty command line. Safe to
// call when nothing was started. The shutdown puts every hook back to its default; then they are
// installed again as a start installs them (Runner_InstallHooks), as before the first test.
void KKTest_ResetRuntime();

// The services' part of that end (tests/KKTestResetServices.cpp), for the programs that link the
// services without the layers above them; the core's reset runs it first when it is linked.
void KKTest_ResetServices();
