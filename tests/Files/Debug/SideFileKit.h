// A debug side file for tests: per code index its source text and its {code offset, source
// position} pairs, laid out as the loader reads them (DBGI and SCPT lists, records in a chunk of
// their own after them).
#pragma once

#include "tools/datafile/Datafile_Builder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sidefile {

struct Code {
    int32_t index;
    std::string text;
    std::vector<std::pair<int32_t, int32_t>> lines;   // {code offset, code-point position}
};

inline std::vector<uint8_t> Build(const std::vector<Code>& codes)
{
    datafile::DebugSideDesc side;
    for (const Code& c : codes) {
        side.codes.push_back({c.index, int32_t(side.texts.size()), c.lines});
        side.texts.push_back(c.text);
    }
    return datafile::DataFile_BuildDebugSide(side);
}

} // namespace sidefile
