// Program entry of the runtime.
//
// Until the runtime can start a game this entry reports what the build holds and exits; the
// start-up sequence replaces it as the subsystems arrive.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::puts("usage: map-creator [-game <file>] [-headless] [runtime options]");
            return 0;
        }
    }
    std::puts("Map Creator Tool runtime: the core libraries are built; starting a game is not yet.");
    return 0;
}
