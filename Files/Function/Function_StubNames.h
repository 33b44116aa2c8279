// Names of features that other target platforms provide, with their registered argument counts.
// Scripts written for those targets still run here: every name is registered and bound to a
// shared body that returns a fixed value (and, for the two Windows store families, logs).
#pragma once

struct StubName {
    const char* name;
    int argCount;   // -1: any number
};

extern const StubName kStubNamesReturnZero[];       // the result is 0
extern const int kStubNamesReturnZeroCount;
extern const StubName kStubNamesReturnMinusOne[];   // the result is -1
extern const int kStubNamesReturnMinusOneCount;
extern const StubName kStubNamesWindows8[];         // logs "Windows8 functionality not supported"
extern const int kStubNamesWindows8Count;
extern const StubName kStubNamesWindowsUWP[];       // logs "Windows UWP functionality not supported"
extern const int kStubNamesWindowsUWPCount;
