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

inline void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

inline std::vector<uint8_t> Build(const std::vector<Code>& codes)
{
    int32_t n = 0;
    for (const Code& c : codes) n = std::max(n, c.index + 1);
    const size_t dbgiSize = 8 + 8 * size_t(n), scptSize = 4 + 4 * size_t(n);
    const size_t blobStart = 8 + 8 + dbgiSize + 8 + scptSize + 8;   // FORM, DBGI, SCPT, then the records
    std::vector<uint8_t> dbgi(dbgiSize, 0), scpt(scptSize, 0), blob;
    Put(dbgi, 0, uint32_t(n));
    Put(dbgi, 4 + 4 * size_t(n), uint32_t(n));
    Put(scpt, 0, uint32_t(n));
    for (int32_t i = 0; i < n; ++i) Put(dbgi, 4 + 4 * size_t(i), uint32_t(-1));
    for (const Code& c : codes) {
        const size_t lines = blob.size();
        blob.resize(lines + 4 + 8 * c.lines.size());
        Put(blob, lines, uint32_t(2 * c.lines.size()));
        for (size_t k = 0; k < c.lines.size(); ++k) {
            Put(blob, lines + 4 + 8 * k, uint32_t(c.lines[k].first));
            Put(blob, lines + 8 + 8 * k, uint32_t(c.lines[k].second));
        }
        const size_t record = blob.size();
        blob.resize(record + 4);
        const size_t text = blob.size();
        blob.insert(blob.end(), c.text.begin(), c.text.end());
        blob.push_back(0);
        while (blob.size() % 4) blob.push_back(0);
        Put(blob, record, uint32_t(blobStart + text));
        Put(dbgi, 4 + 4 * size_t(c.index), uint32_t(c.index));
        Put(dbgi, 8 + 4 * size_t(n) + 4 * size_t(c.index), uint32_t(blobStart + lines));
        Put(scpt, 4 + 4 * size_t(c.index), uint32_t(blobStart + record));
    }
    return datafile::DataFile_Container({{"DBGI", dbgi}, {"SCPT", scpt}, {"TEXT", blob}});
}

} // namespace sidefile
