// Video files decoded into 32-bit pixels and 16-bit sound, in place of the platform's media
// pipeline.
//
// One decoder reads one file: the container is demuxed, the first video stream decoded, and each
// picture converted to rows of 4-byte pixels, bytes red, green, blue, alpha (255), rows packed
// with no gap. Decoding is pulled: the player asks for the next picture when its clock passes
// the previous one's time. Times are microseconds from the start of the file.
//
// The sound track, when the caller asks for it, is the file's best audio stream, decoded and
// resampled to signed 16-bit interleaved samples: mono stays mono, more channels become stereo,
// and rates above 48000 come down to 48000. Pictures and sound share one demuxer, so whichever
// side asks first reads ahead and the packets of the other side wait in a queue for it; without
// a request for sound, its packets are dropped unread.
//
// Only local files are opened: the demuxer is limited to the file protocol, so a name that
// looks like a network address or a protocol prefix never reaches the network or a device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // False with a message for a file that cannot be read or holds no decodable video stream.
    // With `wantSound` the sound track is decoded too (a file without one still opens).
    bool Open(const std::string& path, std::string* error, bool wantSound = false);
    void Close();
    bool IsOpen() const;

    int Width() const;
    int Height() const;
    int64_t Duration() const;            // microseconds; 0 when the file does not say

    // The next picture into `pixels` (resized to width × height × 4) and its time; false at the
    // end of the stream or on a decoding error.
    bool NextFrame(std::vector<uint8_t>& pixels, int64_t* time);
    // Back to the picture at or before `time`; the next NextFrame returns from there, and the
    // sound from about the same place.
    bool Seek(int64_t time);

    bool HasSound() const;               // opened with sound and the file has a decodable track
    int SoundRate() const;               // samples per second of what TakeSound gives
    int SoundChannels() const;           // 1 or 2
    // Up to `frames` sample frames of sound appended to `out` (interleaved), reading ahead as
    // needed; fewer only at the end of the track. Returns the frames appended.
    size_t TakeSound(std::vector<int16_t>& out, size_t frames);

private:
    struct State;
    std::unique_ptr<State> m;
};
