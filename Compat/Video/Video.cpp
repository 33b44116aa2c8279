/*
 * Decodes local video files through FFmpeg libraries loaded on first use. Open builds a complete
 * State and installs it only when every required step has succeeded. NextFrame and TakeSound then
 * pull from the same demuxer through State::ReadOne, which queues picture packets and decodes
 * sound packets at once, so either call can move the file forward for the other. Seek therefore
 * resets the position, both decoders and both queues together.
 */
#include "Compat/Video/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <deque>

// The codec libraries are opened at the first video, not at program start: they bring in over a
// hundred shared objects, whose loading every start of every program would otherwise pay. Each
// row: the library (its file name carries the major version of the headers) and a function.
#define KK_LIBAV_FUNCTIONS(X) \
    X(avcodec, av_packet_alloc) \
    X(avcodec, av_packet_clone) \
    X(avcodec, av_packet_free) \
    X(avcodec, av_packet_unref) \
    X(avcodec, avcodec_alloc_context3) \
    X(avcodec, avcodec_flush_buffers) \
    X(avcodec, avcodec_free_context) \
    X(avcodec, avcodec_open2) \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame) \
    X(avcodec, avcodec_send_packet) \
    X(avformat, av_find_best_stream) \
    X(avformat, av_read_frame) \
    X(avformat, av_seek_frame) \
    X(avformat, avformat_close_input) \
    X(avformat, avformat_find_stream_info) \
    X(avformat, avformat_open_input) \
    X(avutil, av_channel_layout_default) \
    X(avutil, av_dict_free) \
    X(avutil, av_dict_set) \
    X(avutil, av_frame_alloc) \
    X(avutil, av_frame_free) \
    X(avutil, av_frame_unref) \
    X(avutil, av_log_set_level) \
    X(avutil, av_rescale_q) \
    X(swresample, swr_alloc_set_opts2) \
    X(swresample, swr_convert) \
    X(swresample, swr_free) \
    X(swresample, swr_get_out_samples) \
    X(swresample, swr_init) \
    X(swscale, sws_freeContext) \
    X(swscale, sws_getCachedContext) \
    X(swscale, sws_scale)

namespace {
// One pointer for each row of the table above, null until found. The type comes from the library
// header through decltype, so a call through the pointer is checked like a direct one.
struct LibAv {
#define KK_LIBAV_POINTER(lib, name) decltype(&::name) name = nullptr;
    KK_LIBAV_FUNCTIONS(KK_LIBAV_POINTER)
#undef KK_LIBAV_POINTER
    std::string error;   // empty once every function is found
};

// RTLD_NOW resolves the library's symbols during loading, so an unresolved one shows up here and
// not in the middle of decoding. Only the first failure is written to `error`; later ones leave
// that message standing.
void* OpenLibAv(const char* stem, int major, std::string& error)
{
    const std::string file = std::string(stem) + ".so." + std::to_string(major);
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error.empty()) error = "cannot load " + file;
    return h;
}

// The function-local static is filled once, by the first caller, and C++ makes concurrent first
// callers wait for it. The handles are not closed, so the pointers stay valid as long as the
// process runs. A failed load is remembered too: later calls get the same `error` without another
// attempt.
const LibAv& Av()
{
    static const LibAv av = [] {
        LibAv a;
        void* avformat = OpenLibAv("libavformat", LIBAVFORMAT_VERSION_MAJOR, a.error);
        void* avcodec = OpenLibAv("libavcodec", LIBAVCODEC_VERSION_MAJOR, a.error);
        void* swscale = OpenLibAv("libswscale", LIBSWSCALE_VERSION_MAJOR, a.error);
        void* swresample = OpenLibAv("libswresample", LIBSWRESAMPLE_VERSION_MAJOR, a.error);
        void* avutil = OpenLibAv("libavutil", LIBAVUTIL_VERSION_MAJOR, a.error);
        // With a library missing, no lookup is made and every pointer stays null, so `error` has
        // to be checked before any function is called.
        if (!a.error.empty()) return a;
// `lib` is the table's first column and must equal the name of one of the handle variables above;
// a new library needs both a handle here and its rows in the table.
#define KK_LIBAV_FIND(lib, name)                                                   \
        a.name = reinterpret_cast<decltype(a.name)>(dlsym(lib, #name));           \
        if (!a.name && a.error.empty()) a.error = "the video libraries lack " #name;
        KK_LIBAV_FUNCTIONS(KK_LIBAV_FIND)
#undef KK_LIBAV_FIND
        return a;
    }();
    return av;
}
} // namespace

// Owns everything that belongs to one open file. Open may give up after any step, so the
// destructor has to cope with members that are still null; the FFmpeg free functions accept that.
// A State is created only after the libraries loaded, which is why the destructor may call through
// Av() without a check.
struct VideoDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool draining = false;                // end of file reached: the decoder is being flushed
    bool endOfFile = false;               // the demuxer has nothing more
    // The queue owns its packets: NextFrame frees each one after sending it, DropQueued frees the
    // rest.
    std::deque<AVPacket*> pictures;       // picture packets read ahead for the sound

    // The sound track.
    AVCodecContext* sound = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* soundFrame = nullptr;
    int soundStream = -1;
    // The rate and channel count after resampling, which can differ from those of the file.
    int soundRate = 0, soundChannels = 0;
    // Set once the sound decoder has been told that no more packets follow, so TakeSound drains it
    // once per run to the end; Seek clears it.
    bool soundFlushed = false;
    std::deque<int16_t> samples;          // decoded, interleaved, not yet taken

    ~State()
    {
        DropQueued();
        Av().swr_free(&resampler);
        Av().av_frame_free(&soundFrame);
        Av().avcodec_free_context(&sound);
        Av().sws_freeContext(scaler);
        Av().av_frame_free(&frame);
        Av().av_packet_free(&packet);
        Av().avcodec_free_context(&codec);
        Av().avformat_close_input(&format);
    }
    void DropQueued()
    {
        // `p` is a copy of the queue's pointer, so freeing nulls only the copy. The queue has to
        // be cleared right after, or it would keep dangling pointers.
        for (AVPacket* p : pictures) Av().av_packet_free(&p);
        pictures.clear();
        samples.clear();
    }

    // The decoded sound frame, resampled, onto the sample queue.
    void QueueSound()
    {
        // An upper bound that includes samples the resampler still holds from earlier frames; the
        // true number is known only after the conversion.
        const int room = Av().swr_get_out_samples(resampler, soundFrame->nb_samples);
        if (room <= 0) return;
        std::vector<int16_t> out(size_t(room) * size_t(soundChannels));
        // One plane is enough because the output format is packed: all channels lie interleaved in
        // a single buffer.
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int got = Av().swr_convert(resampler, planes, room, const_cast<const uint8_t**>(soundFrame->extended_data),
                                    soundFrame->nb_samples);
        // `got` counts samples per channel, so 512 stereo frames append 1024 values. The unused
        // tail of `out` is left behind.
        if (got > 0) samples.insert(samples.end(), out.begin(), out.begin() + ptrdiff_t(got) * soundChannels);
    }
    void DecodeSound(const AVPacket* p)
    {
        // A packet the decoder refuses is skipped and the sound goes on with the next one. A null
        // packet starts the drain, and then the loop below runs whatever the send returned.
        // Emptying the decoder after every packet leaves it ready to accept the next.
        if (Av().avcodec_send_packet(sound, p) < 0 && p) return;
        while (Av().avcodec_receive_frame(sound, soundFrame) == 0) {
            QueueSound();
            Av().av_frame_unref(soundFrame);
        }
    }

    // The sound decoder and its resampler; false leaves the file without sound.
    bool OpenSound()
    {
        const AVCodec* decoder = nullptr;
        // Passing the picture stream as the related stream makes the search favour sound that
        // belongs to the same program in the file.
        const int index = Av().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream, &decoder, 0);
        if (index < 0 || !decoder) return false;
        AVCodecContext* c = Av().avcodec_alloc_context3(decoder);
        if (!c || Av().avcodec_parameters_to_context(c, format->streams[index]->codecpar) < 0 ||
            Av().avcodec_open2(c, decoder, nullptr) < 0 || c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0) {
            Av().avcodec_free_context(&c);
            return false;
        }
        const int channels = c->ch_layout.nb_channels == 1 ? 1 : 2;
        // Rates are only ever lowered: 96000 becomes 48000, while 44100 stays as it is.
        const int rate = std::min(c->sample_rate, 48000);
        AVChannelLayout layout;
        Av().av_channel_layout_default(&layout, channels);
        SwrContext* r = nullptr;
        if (Av().swr_alloc_set_opts2(&r, &layout, AV_SAMPLE_FMT_S16, rate, &c->ch_layout, c->sample_fmt, c->sample_rate, 0,
                                nullptr) < 0 ||
            Av().swr_init(r) < 0) {
            Av().swr_free(&r);
            Av().avcodec_free_context(&c);
            return false;
        }
        // From here the State owns both objects. If the frame allocation below fails, the function
        // returns false with `sound` already set, and Open's cleanup puts that right.
        sound = c;
        resampler = r;
        soundFrame = Av().av_frame_alloc();
        soundStream = index;
        soundRate = rate;
        soundChannels = channels;
        return soundFrame != nullptr;
    }

    // One packet from the demuxer: a picture packet joins the queue, a sound packet is decoded.
    // False at the end of the file.
    bool ReadOne()
    {
        if (endOfFile) return false;
        // A read error counts as the end as well. The flag holds until Seek clears it, so neither
        // caller keeps asking a demuxer that has stopped.
        if (Av().av_read_frame(format, packet) < 0) {
            endOfFile = true;
            return false;
        }
        if (packet->stream_index == stream) {
            // The shared `packet` is unreferenced below, so the queue needs a reference of its
            // own. True from this function means that reading may go on, not that a picture was
            // queued.
            AVPacket* copy = Av().av_packet_clone(packet);
            if (copy) pictures.push_back(copy);
        } else if (sound && packet->stream_index == soundStream) {
            DecodeSound(packet);
        }
        Av().av_packet_unref(packet);
        return true;
    }
};

VideoDecoder::VideoDecoder() = default;
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::Close() { m.reset(); }
bool VideoDecoder::IsOpen() const { return m != nullptr; }
int VideoDecoder::Width() const { return m ? m->codec->width : 0; }
int VideoDecoder::Height() const { return m ? m->codec->height : 0; }
bool VideoDecoder::HasSound() const { return m && m->sound; }
int VideoDecoder::SoundRate() const { return HasSound() ? m->soundRate : 0; }
int VideoDecoder::SoundChannels() const { return HasSound() ? m->soundChannels : 0; }

int64_t VideoDecoder::Duration() const
{
    if (!m) return 0;
    const AVStream* s = m->format->streams[m->stream];
    // The stream's own duration is in its time base: 900000 units of 1/90000 s give 10000000
    // microseconds. The container's duration, used as the fallback, is in microseconds already.
    if (s->duration > 0) return Av().av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000});
    return m->format->duration > 0 ? m->format->duration : 0;
}

// The previous file is closed first, so a failure leaves the decoder closed, not on the old file.
// Until the last step everything hangs on the local State, whose destructor releases whatever a
// failed step leaves behind. `error` may be null.
bool VideoDecoder::Open(const std::string& path, std::string* error, bool wantSound)
{
    Close();
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + path;
        return false;
    };
    if (!Av().error.empty()) return fail(Av().error.c_str());
    Av().av_log_set_level(AV_LOG_FATAL);   // failures reach the caller as messages, not on stderr
    auto s = std::make_unique<State>();
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = Av().avformat_open_input(&s->format, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // before the result is looked at, on both outcomes.
    Av().av_dict_free(&options);
    if (opened < 0) return fail("cannot open video");
    if (Av().avformat_find_stream_info(s->format, nullptr) < 0) return fail("cannot read video streams");
    const AVCodec* decoder = nullptr;
    s->stream = Av().av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) return fail("no video stream");
    s->codec = Av().avcodec_alloc_context3(decoder);
    if (!s->codec || Av().avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar) < 0 ||
        Av().avcodec_open2(s->codec, decoder, nullptr) < 0)
        return fail("cannot decode video");
    if (s->codec->width <= 0 || s->codec->height <= 0) return fail("video has no picture size");
    s->packet = Av().av_packet_alloc();
    s->frame = Av().av_frame_alloc();
    if (!s->packet || !s->frame) return fail("out of memory");
    // Sound is optional: a failure undoes what OpenSound had set, so HasSound reports false and
    // ReadOne passes over the sound packets.
    if (wantSound && !s->OpenSound()) {
        Av().swr_free(&s->resampler);
        Av().avcodec_free_context(&s->sound);
        s->soundStream = -1;
    }
    m = std::move(s);
    return true;
}

// Asks the decoder for a picture first and feeds it a packet only when it wants more, since one
// packet may yield no picture yet, or several.
bool VideoDecoder::NextFrame(std::vector<uint8_t>& pixels, int64_t* time)
{
    if (!m) return false;
    for (;;) {
        const int got = Av().avcodec_receive_frame(m->codec, m->frame);
        if (got == 0) break;
        // EAGAIN means that the decoder wants another packet. Any other code ends the stream, and
        // so does EAGAIN during the drain, when there is nothing left to send.
        if (got != AVERROR(EAGAIN) || m->draining) return false;
        // Sound packets met on the way are decoded into `samples`, where TakeSound finds them.
        while (m->pictures.empty() && m->ReadOne()) {
        }
        if (m->pictures.empty()) {
            // The null packet makes the decoder release the pictures it held back for reordering;
            // the loop then collects them one by one.
            m->draining = true;
            Av().avcodec_send_packet(m->codec, nullptr);
            continue;
        }
        AVPacket* p = m->pictures.front();
        m->pictures.pop_front();
        const int sent = Av().avcodec_send_packet(m->codec, p);
        Av().av_packet_free(&p);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
    const int w = m->frame->width, h = m->frame->height;
    if (w <= 0 || h <= 0) return false;
    // The context is reused while size and format stay the same and replaced when they change in
    // mid-stream. Source and target have equal size, so only the pixel format is converted.
    m->scaler = Av().sws_getCachedContext(m->scaler, w, h, AVPixelFormat(m->frame->format), w, h, AV_PIX_FMT_RGBA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!m->scaler) return false;
    // For a 640 × 360 picture the row pitch is 2560 bytes and the buffer 921600.
    pixels.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t* rows[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int pitch[4] = {w * 4, 0, 0, 0};
    Av().sws_scale(m->scaler, m->frame->data, m->frame->linesize, 0, h, rows, pitch);
    if (time) {
        const int64_t pts = m->frame->best_effort_timestamp;
        const AVStream* s = m->format->streams[m->stream];
        // Some streams do not start at zero. With a time base of 1/1000, a start of 80 and a
        // timestamp of 120, the picture's time is 40000 microseconds.
        const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        *time = pts == AV_NOPTS_VALUE ? 0 : Av().av_rescale_q(pts - start, s->time_base, AVRational{1, 1000000});
    }
    Av().av_frame_unref(m->frame);
    return true;
}

size_t VideoDecoder::TakeSound(std::vector<int16_t>& out, size_t frames)
{
    if (!HasSound() || frames == 0) return 0;
    const size_t channels = size_t(m->soundChannels);
    // `samples` counts single values, so 800 stereo frames need 1600 of them. Picture packets read
    // meanwhile pile up in `pictures` for NextFrame.
    while (m->samples.size() < frames * channels) {
        if (m->ReadOne()) continue;
        if (m->soundFlushed) break;
        m->soundFlushed = true;                 // the end: what the decoder still holds
        // The loop tests the queue again after this drain; if it is still short, the flag ends the
        // loop and the caller gets what there is.
        m->DecodeSound(nullptr);
    }
    const size_t n = std::min(frames, m->samples.size() / channels);
    out.insert(out.end(), m->samples.begin(), m->samples.begin() + ptrdiff_t(n * channels));
    m->samples.erase(m->samples.begin(), m->samples.begin() + ptrdiff_t(n * channels));
    return n;
}

// Decoding can resume only at a key frame, so the position may lie well before `time`: with key
// frames at 0 s and 2 s, a seek to 3 s continues at 2 s. A caller that needs the exact picture
// calls NextFrame until the time is reached.
bool VideoDecoder::Seek(int64_t time)
{
    if (!m) return false;
    const AVStream* s = m->format->streams[m->stream];
    const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    const int64_t target = start + Av().av_rescale_q(time, AVRational{1, 1000000}, s->time_base);
    // A failed seek returns before any decoder or queue is touched.
    if (Av().av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Flushing drops the pictures of the old position and also ends a drain, so a decoder that had
    // reached the end accepts packets again. The queued packets and samples come from the old
    // position too and have to go with them.
    Av().avcodec_flush_buffers(m->codec);
    m->DropQueued();
    m->draining = m->endOfFile = false;
    if (m->sound) {
        Av().avcodec_flush_buffers(m->sound);
        Av().swr_init(m->resampler);                 // drops what the resampler held back
        m->soundFlushed = false;
    }
    return true;
}
