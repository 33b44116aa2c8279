#include "Compat/Video/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

struct VideoDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool draining = false;                // end of file reached: the decoder is being flushed

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::Close() { m.reset(); }
bool VideoDecoder::IsOpen() const { return m != nullptr; }
int VideoDecoder::Width() const { return m ? m->codec->width : 0; }
int VideoDecoder::Height() const { return m ? m->codec->height : 0; }

int64_t VideoDecoder::Duration() const
{
    if (!m) return 0;
    const AVStream* s = m->format->streams[m->stream];
    if (s->duration > 0) return av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000});
    return m->format->duration > 0 ? m->format->duration : 0;
}

bool VideoDecoder::Open(const std::string& path, std::string* error)
{
    Close();
    av_log_set_level(AV_LOG_FATAL);   // failures reach the caller as messages, not on stderr
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + path;
        return false;
    };
    auto s = std::make_unique<State>();
    if (avformat_open_input(&s->format, path.c_str(), nullptr, nullptr) < 0) return fail("cannot open video");
    if (avformat_find_stream_info(s->format, nullptr) < 0) return fail("cannot read video streams");
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) return fail("no video stream");
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar) < 0 ||
        avcodec_open2(s->codec, decoder, nullptr) < 0)
        return fail("cannot decode video");
    if (s->codec->width <= 0 || s->codec->height <= 0) return fail("video has no picture size");
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) return fail("out of memory");
    m = std::move(s);
    return true;
}

bool VideoDecoder::NextFrame(std::vector<uint8_t>& pixels, int64_t* time)
{
    if (!m) return false;
    for (;;) {
        const int got = avcodec_receive_frame(m->codec, m->frame);
        if (got == 0) break;
        if (got != AVERROR(EAGAIN) || m->draining) return false;
        const int read = av_read_frame(m->format, m->packet);
        if (read < 0) {
            m->draining = true;
            avcodec_send_packet(m->codec, nullptr);
            continue;
        }
        const bool ours = m->packet->stream_index == m->stream;
        const int sent = ours ? avcodec_send_packet(m->codec, m->packet) : 0;
        av_packet_unref(m->packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
    const int w = m->frame->width, h = m->frame->height;
    if (w <= 0 || h <= 0) return false;
    m->scaler = sws_getCachedContext(m->scaler, w, h, AVPixelFormat(m->frame->format), w, h, AV_PIX_FMT_RGBA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!m->scaler) return false;
    pixels.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t* rows[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int pitch[4] = {w * 4, 0, 0, 0};
    sws_scale(m->scaler, m->frame->data, m->frame->linesize, 0, h, rows, pitch);
    if (time) {
        const int64_t pts = m->frame->best_effort_timestamp;
        const AVStream* s = m->format->streams[m->stream];
        const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        *time = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - start, s->time_base, AVRational{1, 1000000});
    }
    av_frame_unref(m->frame);
    return true;
}

bool VideoDecoder::Seek(int64_t time)
{
    if (!m) return false;
    const AVStream* s = m->format->streams[m->stream];
    const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    const int64_t target = start + av_rescale_q(time, AVRational{1, 1000000}, s->time_base);
    if (av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(m->codec);
    m->draining = false;
    return true;
}
