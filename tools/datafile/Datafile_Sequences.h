// Sequences in the builder: their description, the manifest's "sequences" key and the SEQN chunk.
//
//   "sequences": [{"name": "seq_a", "loop": 1, "speed": 1, "speed_type": 1, "length": 60,
//                  "origin": [0, 0], "volume": 1,
//                  "messages": [{"frame": 10, "texts": ["hello"]}],
//                  "moments": [{"frame": 20, "script": "scr_moment"}],
//                  "events": [{"event": 3, "script": "scr_step"}],
//                  "tracks": [{"kind": "GraphicTrack", "name": "spr", "keys": [{"frame": 0, "length": 60,
//                              "stretch": false, "disabled": false, "value": 0}], "tracks": []}]}]
//   "curves": [{"name": "curve_a", "channels": [{"name": "x", "type": 0, "iterations": 16,
//               "points": [[0, 0], [1, 10]]}]}]   (points: posx, value, then optional handles)
// A key holds one channel (0) whose "value" is an index (graphic, instance, sequence, sprite
// frames), a number (real), a boolean (bool) or a text (string). Event indices run 0 (create)
// to 6 (asynchronous system); the loop modes are 0 once, 1 loop, 2 ping-pong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct json_object;

namespace datafile {

class Writer;

struct SequenceKeyDesc {
    float frame = 0, length = 1;
    bool stretch = false, disabled = false;
    double number = 0;
    std::vector<double> numbers;   // a real key of several channels ("value": [x, y]), channel 0 up
    std::string text;
    bool wrap = false;             // a text key's wrap flag ("wrap")
    int32_t align = 0;             // a text key's alignment, horizontal | vertical << 8 ("align")
};
struct SequenceTrackDesc {
    std::string kind, name;
    int32_t subType = 0;           // the parameter kind ("sub_type")
    bool appliesOnce = false;      // "applies_once"
    int32_t link = -1;             // the id of the track it links to ("link"); -1 none
    std::vector<SequenceKeyDesc> keys;
    std::vector<SequenceTrackDesc> tracks;
};
struct SequenceEventKeyDesc {
    float frame = 0;
    std::vector<std::string> texts;   // messages, or the moment's script name
};
struct SequenceDesc {
    std::string name;
    int32_t loop = 0, speedType = 0, originX = 0, originY = 0;
    float speed = 30, length = 0, volume = 1;
    std::vector<SequenceEventKeyDesc> messages, moments;
    std::vector<std::pair<int32_t, std::string>> events;
    std::vector<SequenceTrackDesc> tracks;
};

struct CurveChannelDesc {
    std::string name;
    int32_t type = 0, iterations = 16;
    std::vector<std::vector<float>> points;   // posx, value, in dx, in dy, out dx, out dy
};
struct CurveDesc {
    std::string name;
    std::vector<CurveChannelDesc> channels;
};

bool Curves_Parse(json_object* array, std::vector<CurveDesc>* out, std::string* error);
void WriteACRV(Writer& w, const std::vector<CurveDesc>& curves);
bool Sequences_Parse(json_object* array, std::vector<SequenceDesc>* out, std::string* error);
void WriteSEQN(Writer& w, const std::vector<SequenceDesc>& sequences);
// One sequence record, as SEQN and a sprite's own sequence hold it.
void WriteSequenceRecord(Writer& w, const SequenceDesc& sequence);

} // namespace datafile
