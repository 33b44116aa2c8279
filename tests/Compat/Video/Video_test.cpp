#include "Compat/Video/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgb { int r, g, b; };

// Writes a lossless video of solid-colour pictures, 10 per second, with the encoder libraries.
bool WriteVideo(const std::string& path, int w, int h, const std::vector<Rgb>& colours)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_YUV444P;
    enc->time_base = AVRational{1, 10};
    stream->time_base = enc->time_base;
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0 &&
              avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    frame->width = w;
    frame->height = h;
    frame->format = enc->pix_fmt;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (size_t k = 0; ok && k < colours.size(); ++k) {
        const Rgb c = colours[k];
        // Full-range-agnostic studio YUV of the colour (BT.601).
        const int y = 16 + (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256;
        const int u = 128 + (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256;
        const int v = 128 + (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256;
        av_frame_make_writable(frame);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                frame->data[0][row * frame->linesize[0] + col] = uint8_t(y);
                frame->data[1][row * frame->linesize[1] + col] = uint8_t(u);
                frame->data[2][row * frame->linesize[2] + col] = uint8_t(v);
            }
        frame->pts = int64_t(k);
        ok = avcodec_send_frame(enc, frame) >= 0;
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

void ExpectColour(const std::vector<uint8_t>& bgra, Rgb c, size_t pixel)
{
    ASSERT_GE(bgra.size(), pixel * 4 + 4);
    EXPECT_NEAR(bgra[pixel * 4 + 0], c.b, 6);
    EXPECT_NEAR(bgra[pixel * 4 + 1], c.g, 6);
    EXPECT_NEAR(bgra[pixel * 4 + 2], c.r, 6);
    EXPECT_EQ(bgra[pixel * 4 + 3], 255);
}

TEST(VideoDecoder, DecodesEveryPictureInOrderWithItsTimeAndSeeksBack)
{
    const std::string path = testing::TempDir() + "kk_video_" + std::to_string(::getpid()) + ".mkv";
    const std::vector<Rgb> colours = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}};
    ASSERT_TRUE(WriteVideo(path, 32, 16, colours));
    VideoDecoder video;
    std::string error;
    ASSERT_TRUE(video.Open(path, &error)) << error;
    EXPECT_EQ(video.Width(), 32);
    EXPECT_EQ(video.Height(), 16);
    std::vector<uint8_t> pixels;
    int64_t time = -1;
    for (size_t k = 0; k < colours.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(video.NextFrame(pixels, &time));
        EXPECT_EQ(pixels.size(), 32u * 16u * 4u);
        EXPECT_EQ(time, int64_t(k) * 100000);
        ExpectColour(pixels, colours[k], 0);
        ExpectColour(pixels, colours[k], 32 * 16 - 1);
    }
    EXPECT_FALSE(video.NextFrame(pixels, &time));
    ASSERT_TRUE(video.Seek(0));
    ASSERT_TRUE(video.NextFrame(pixels, &time));
    EXPECT_EQ(time, 0);
    ExpectColour(pixels, colours[0], 5);
    std::remove(path.c_str());
}

TEST(VideoDecoder, UnreadableOrDamagedFilesAreRefusedWithAMessage)
{
    VideoDecoder video;
    std::string error;
    EXPECT_FALSE(video.Open(testing::TempDir() + "kk_no_such_video.mkv", &error));
    EXPECT_NE(error.find("cannot open video"), std::string::npos);
    const std::string junk = testing::TempDir() + "kk_junk_" + std::to_string(::getpid()) + ".mkv";
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a video at all, only some text", f);
    std::fclose(f);
    EXPECT_FALSE(video.Open(junk, &error));
    EXPECT_FALSE(video.IsOpen());
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(video.NextFrame(pixels, nullptr));
    std::remove(junk.c_str());
}

} // namespace
