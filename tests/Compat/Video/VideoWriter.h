// Test helper: writes short lossless videos of solid-colour pictures with the encoder libraries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Encodes pictures with FFV1 and optional samples with PCM, then muxes both into a Matroska file.
// Each picture is converted to YUV, sent to its encoder and drained into the container, after the
// sound up to that picture's end has gone in. One `ok` flag carries any recorded failure forward,
// so later steps are skipped while the clean-up at the end still runs. The header has to follow
// the set-up of both streams, and the trailer comes after both have been written out.
struct Rgb { int r, g, b; };

// Writes a lossless video of solid-colour pictures, 10 per second, with the encoder libraries;
// with `sound`, a mono 16-bit PCM track of those samples at `rate` beside it.
inline bool WriteVideo(const std::string& path, int w, int h, const std::vector<Rgb>& colours,
                       const std::vector<int16_t>* sound = nullptr, int rate = 0)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = w;
    enc->height = h;
    // 4:4:4 gives every pixel its own chroma sample, so all three planes are w by h and one loop
    // can fill them.
    enc->pix_fmt = AV_PIX_FMT_YUV444P;
    enc->time_base = AVRational{1, 10};
    stream->time_base = enc->time_base;
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    AVStream* track = nullptr;
    AVCodecContext* pcm = nullptr;
    if (sound) {
        track = avformat_new_stream(out, nullptr);
        pcm = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE));
        pcm->sample_fmt = AV_SAMPLE_FMT_S16;
        pcm->sample_rate = rate;
        av_channel_layout_default(&pcm->ch_layout, 1);
        pcm->time_base = AVRational{1, rate};
        track->time_base = pcm->time_base;
        ok = ok && avcodec_open2(pcm, pcm->codec, nullptr) >= 0 && avcodec_parameters_from_context(track->codecpar, pcm) >= 0;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    frame->width = w;
    frame->height = h;
    frame->format = enc->pix_fmt;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Writing the header may replace the stream's time base with one the container
            // prefers, so packet times are converted from encoder ticks here.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    // The sound in pieces of a tenth of a second, each written before its picture.
    size_t soundAt = 0;
    // Without sound the loop condition fails at once, so `rate` may stay 0 and the null `pcm` and
    // `track` are not touched.
    auto writeSound = [&](size_t until) {
        AVPacket* p = av_packet_alloc();
        while (ok && sound && soundAt < std::min(until, sound->size())) {
            const size_t n = std::min<size_t>(size_t(rate) / 10, std::min(until, sound->size()) - soundAt);
            AVFrame* f = av_frame_alloc();
            f->nb_samples = int(n);
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = rate;
            av_channel_layout_default(&f->ch_layout, 1);
            ok = av_frame_get_buffer(f, 0) >= 0;
            if (ok) std::memcpy(f->data[0], sound->data() + soundAt, n * 2);
            // Time base is 1/rate, so the sample index is itself the timestamp: at 8000 Hz the
            // second piece starts at 800, which is 0.1 s.
            f->pts = int64_t(soundAt);
            soundAt += n;
            ok = ok && avcodec_send_frame(pcm, f) >= 0;
            while (ok && avcodec_receive_packet(pcm, p) == 0) {
                p->stream_index = track->index;
                av_packet_rescale_ts(p, pcm->time_base, track->time_base);
                av_interleaved_write_frame(out, p);
            }
            av_frame_free(&f);
        }
        av_packet_free(&p);
    };
    for (size_t k = 0; ok && k < colours.size(); ++k) {
        // At 8000 Hz the limits are 800, 1600, 2400 for pictures 0, 1, 2.
        writeSound(size_t(rate) * (k + 1) / 10);
        const Rgb c = colours[k];
        // Full-range-agnostic studio YUV of the colour (BT.601).
        const int y = 16 + (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256;
        // The weights of u, like those of v, sum to zero, so greys give 128. For (200, 30, 30) the
        // results are y 86, u 104, v 202.
        const int u = 128 + (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256;
        const int v = 128 + (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256;
        // The encoder may still hold a reference to the last picture's buffer, so it must be
        // writable before being refilled.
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
    // A null frame marks the end of input and makes the encoder release packets it still holds.
    avcodec_send_frame(enc, nullptr);
    drain();
    // Writes samples lasting beyond the final picture.
    writeSound(sound ? sound->size() : 0);
    avcodec_free_context(&pcm);
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

