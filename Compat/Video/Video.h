// Video files decoded into 32-bit pixels, in place of the platform's media pipeline.
//
// One decoder reads one file: the container is demuxed, the first video stream decoded, and each
// picture converted to rows of 4-byte pixels, bytes red, green, blue, alpha (255), rows packed
// with no gap. Decoding is pulled: the player asks for the next picture when its clock passes
// the previous one's time. Times are microseconds from the start of the file. Audio streams are
// skipped.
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
    bool Open(const std::string& path, std::string* error);
    void Close();
    bool IsOpen() const;

    int Width() const;
    int Height() const;
    int64_t Duration() const;            // microseconds; 0 when the file does not say

    // The next picture into `pixels` (resized to width × height × 4) and its time; false at the
    // end of the stream or on a decoding error.
    bool NextFrame(std::vector<uint8_t>& pixels, int64_t* time);
    // Back to the picture at or before `time`; the next NextFrame returns from there.
    bool Seek(int64_t time);

private:
    struct State;
    std::unique_ptr<State> m;
};
