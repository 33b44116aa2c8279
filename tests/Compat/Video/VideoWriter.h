// Test helper: writes short lossless videos of solid-colour pictures with the encoder libraries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

struct Rgb { int r, g, b; };

// Writes a lossless video of solid-colour pictures, 10 per second, with the encoder libraries.
inline bool WriteVideo(const std::string& path, int w, int h, const std::vector<Rgb>& colours)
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

