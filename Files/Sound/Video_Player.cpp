/*
 * Plays one video at a time by taking decoded pictures and sound as the runtime clock reaches
 * them. Video_Open prepares the single player in g_player, and the other calls mostly change its
 * state or clock; Video_Update, called regularly, does the playing, feeds the sound and carries
 * out a requested close. The presentation time is the clock reading minus clockBase, or pausedAt
 * while paused, so seeking, looping and resuming all work by moving clockBase. After the end the
 * player object stays in VIDEO_SHUT_DOWN and can be opened again.
 */
#include "Files/Sound/Video_Player.h"

#include "Compat/Video/Video.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Sound/ZODevoRA/ZODevoRA.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct VideoPlayer {
    VideoDecoder decoder;
    VideoState state = VIDEO_NEW;
    bool loop = false;
    // An applied volume of -1 means none has been set yet: it differs from the requested one, so
    // the next update applies that, and Video_GetVolume answers 1 until then.
    double appliedVolume = -1.0, requestedVolume = 1.0;
    int64_t duration = 0;                 // microseconds
    int64_t clockBase = 0;                // runtime clock reading at presentation time 0
    int64_t pausedAt = 0;                 // presentation time when paused
    int width = 1280, height = 720;
    std::vector<uint8_t> frame;           // the latest picture
    bool pending = false;                 // `next` holds a decoded picture not yet due
    std::vector<uint8_t> next;
    int64_t nextTime = 0;
    int64_t shownTime = 0;                // time of the latest picture
    int64_t interval = 0;                 // between the last two pictures: how long the last one lasts
    bool exhausted = false;               // the decoder has no picture left
    // The sound track: one source of the audio layer fed with short buffers ahead of the clock.
    ALuint source = 0;
    std::vector<ALuint> queued;           // buffers on the source, oldest first
};
std::unique_ptr<VideoPlayer> g_player;

constexpr int kSoundPieceMs = 50;         // one buffer of sound
constexpr int kSoundLeadMs = 250;         // sound kept queued ahead of the mixer

// Frees the buffers the source has played; all of them once it is stopped.
void ReleasePlayedSound(VideoPlayer& p)
{
    ALint played = 0;
    alGetSourcei(p.source, AL_BUFFERS_PROCESSED, &played);
    // Limited to the buffers listed here, so the erase below can't run past the end of the list.
    played = std::min<ALint>(played, ALint(p.queued.size()));
    if (played <= 0) return;
    std::vector<ALuint> ids(static_cast<size_t>(played));
    alSourceUnqueueBuffers(p.source, played, ids.data());
    alDeleteBuffers(played, ids.data());
    p.queued.erase(p.queued.begin(), p.queued.begin() + played);
}

// Stopping a source marks its whole queue as processed, so the release that follows empties it.
// The source itself is kept for the next feed.
void StopSound(VideoPlayer& p)
{
    if (!p.source) return;
    alSourceStop(p.source);
    ReleasePlayedSound(p);
}

void CloseSound(VideoPlayer& p)
{
    // With no current context there is nothing to release the names through, so they are only
    // forgotten.
    if (!p.source || !alcGetCurrentContext()) {
        p.source = 0;
        p.queued.clear();
        return;
    }
    StopSound(p);
    alDeleteSources(1, &p.source);
    p.source = 0;
}

// Keeps the source's queue about kSoundLeadMs long and playing while the video plays.
void FeedSound(VideoPlayer& p)
{
    if (!p.decoder.HasSound() || !alcGetCurrentContext()) return;
    if (!p.source) {
        alGenSources(1, &p.source);
        if (!p.source) return;
        alSourcei(p.source, AL_SOURCE_RELATIVE, 1);
        alSourcei(p.source, AL_SOURCE_NON_POSITIONAL, 1);
        alSourcef(p.source, AL_GAIN, float(p.requestedVolume));
    }
    ReleasePlayedSound(p);
    const int rate = p.decoder.SoundRate(), channels = p.decoder.SoundChannels();
    // Sample frames in one buffer: at 48000 Hz, 48000 * 50 / 1000 = 2400.
    const size_t piece = size_t(rate) * kSoundPieceMs / 1000;
    std::vector<int16_t> samples;
    // Each buffer counts as a full 50 ms, even a shorter last one, so filling stops at five
    // buffers.
    while (p.queued.size() * kSoundPieceMs < size_t(kSoundLeadMs)) {
        samples.clear();
        const size_t frames = p.decoder.TakeSound(samples, piece);
        if (frames == 0) break;
        const size_t bytes = samples.size() * sizeof(int16_t);
        // The samples vector is cleared for the next piece, so each buffer gets a block of its
        // own.
        auto* data = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
        std::memcpy(data, samples.data(), bytes);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data, ALsizei(bytes), rate);
        alBufferOwnData(buffer);                // freed with the buffer
        alSourceQueueBuffers(p.source, 1, &buffer);
        p.queued.push_back(buffer);
    }
    ALint state = 0;
    alGetSourcei(p.source, AL_SOURCE_STATE, &state);
    // A source that runs out of buffers stops by itself; this starts it again, as it does a new
    // source or one that Restart stopped.
    if (state != AL_PLAYING && !p.queued.empty()) alSourcePlay(p.source);
}

void PostVideoEvent(const char* type) { AsyncEvent_PostMap(DsMap_CreateWithPairs(1, "type", 0.0, type), kVideoEventSubtype); }

int64_t Position()
{
    if (!g_player) return 0;
    if (g_player->state == VIDEO_PAUSED) return g_player->pausedAt;
    return std::max<int64_t>(0, Timing_Time() - g_player->clockBase);
}

// Moves playback to a time in microseconds, for both seeking and looping; a player must exist. The
// picture waiting in `next` belongs to the old place and is dropped, while the one in `frame`
// stays until Advance takes a new one.
void Restart(int64_t at)
{
    VideoPlayer& p = *g_player;
    StopSound(p);                               // the sound starts again from the new place
    p.decoder.Seek(at);
    p.pending = false;
    p.exhausted = false;
    p.shownTime = at;
    p.clockBase = Timing_Time() - at;
}

// Takes every picture due by the presentation time; true once the presentation has ended: no
// picture left and both the duration and the end of the last picture reached.
bool Advance(int64_t position)
{
    VideoPlayer& p = *g_player;
    while (!p.exhausted) {
        if (!p.pending) {
            if (!p.decoder.NextFrame(p.next, &p.nextTime)) {
                p.exhausted = true;
                break;
            }
            p.pending = true;
        }
        // Not due yet: the picture stays pending, and the next call tests it again without
        // decoding.
        if (p.nextTime > position) return false;
        // Swapping hands the old picture's storage to the decoder for reuse. When several pictures
        // are due, each replaces the one before, so a late update catches up by skipping.
        p.frame.swap(p.next);
        if (p.nextTime > p.shownTime) p.interval = p.nextTime - p.shownTime;
        p.shownTime = p.nextTime;
        p.pending = false;
    }
    // With pictures at 0, 40000 and 80000 the interval is 40000, so the last one lasts until
    // 120000 even if the stated duration is shorter.
    return position >= std::max(p.duration, p.shownTime + p.interval);
}

} // namespace

void Video_Open(const char* path)
{
    // A player that was shut down is reused along with its loop setting; only the volume goes back
    // to 1.
    if (!g_player) g_player = std::make_unique<VideoPlayer>();
    else if (g_player->state != VIDEO_SHUT_DOWN && g_player->state != VIDEO_NEW) {
        std::fputs("Please close video player before attempting to play a new one\n", stderr);
        return;
    }
    VideoPlayer& p = *g_player;
    p.appliedVolume = -1.0;
    p.requestedVolume = 1.0;
    std::string error;
    CloseSound(p);
    // The sound track is decoded only when the audio layer is up (not with -noaudio).
    if (!path || !p.decoder.Open(path, &error, alcGetCurrentContext() != nullptr)) {
        std::fprintf(stderr, "%s\nVideo player being freed\n", error.c_str());
        g_player.reset();
        return;
    }
    p.width = p.decoder.Width();
    p.height = p.decoder.Height();
    p.duration = p.decoder.Duration();
    // Four bytes per pixel, zeroed so that Video_CopyFrame has a blank picture to give before the
    // first one is decoded.
    p.frame.assign(size_t(p.width) * size_t(p.height) * 4, 0);
    p.pending = p.exhausted = false;
    p.shownTime = p.interval = 0;
    p.state = VIDEO_STARTING;
}

void Video_Update()
{
    if (!g_player) return;
    VideoPlayer& p = *g_player;
    if (p.requestedVolume != p.appliedVolume && p.decoder.IsOpen()) {
        p.appliedVolume = p.requestedVolume;
        if (p.source) alSourcef(p.source, AL_GAIN, float(p.appliedVolume));
    }
    if (p.state == VIDEO_STARTING) {
        p.state = VIDEO_PLAYING;
        // The clock starts at the first update rather than in Video_Open, so time spent between
        // the two skips no pictures.
        p.clockBase = Timing_Time();
        PostVideoEvent("video_start");
    }
    if (p.state == VIDEO_PLAYING && Advance(Position())) {
        if (p.loop) {
            Restart(0);
            // Shows the first picture in this same update, so the last one does not linger for
            // another frame.
            Advance(0);
        } else {
            p.state = VIDEO_CLOSE_REQUESTED;
        }
    }
    if (p.state == VIDEO_PLAYING) FeedSound(p);
    // These checks follow one another without else, so a requested close runs through to
    // VIDEO_SHUT_DOWN and posts "video_end" within one update.
    if (p.state == VIDEO_CLOSE_REQUESTED) {
        p.state = VIDEO_CLOSING;
        CloseSound(p);
        p.decoder.Close();
        p.state = VIDEO_CLOSED;             // the close completes at once
    }
    if (p.state == VIDEO_CLOSED) {
        p.state = VIDEO_SHUT_DOWN;
        p.frame.clear();
        p.next.clear();
        PostVideoEvent("video_end");
    }
}

// Only records the request; the decoder and sound stay open until the next Video_Update.
void Video_Close()
{
    if (g_player && g_player->decoder.IsOpen()) g_player->state = VIDEO_CLOSE_REQUESTED;
}

void Video_Pause()
{
    if (!g_player || !g_player->decoder.IsOpen() || g_player->state != VIDEO_PLAYING) return;
    // Must be read before the state changes, because Position answers pausedAt once the player is
    // paused.
    g_player->pausedAt = Position();
    g_player->state = VIDEO_PAUSED;
    if (g_player->source) alSourcePause(g_player->source);
}

void Video_Resume()
{
    if (!g_player || !g_player->decoder.IsOpen() || g_player->state != VIDEO_PAUSED) return;
    // Paused at 2000000 and resumed at clock 9000000, the base becomes 7000000 and the position
    // goes on from 2000000.
    g_player->clockBase = Timing_Time() - g_player->pausedAt;
    g_player->state = VIDEO_PLAYING;
    // A seek while paused leaves the queue empty; the next FeedSound then fills and starts it.
    if (g_player->source && !g_player->queued.empty()) alSourcePlay(g_player->source);
}

void Video_Seek(double ms)
{
    if (!g_player || !g_player->decoder.IsOpen()) return;
    // Milliseconds to microseconds, so 1500 becomes 1500000; negative times go to the start.
    const int64_t at = std::max<int64_t>(0, int64_t(ms * 1000.0));
    Restart(at);
    // While paused the position comes from pausedAt, not from the clock base that Restart set. The
    // picture changes only after resuming.
    if (g_player->state == VIDEO_PAUSED) g_player->pausedAt = at;
}

void Video_SetLoop(bool loop)
{
    if (g_player) g_player->loop = loop;
}
bool Video_IsLooping() { return g_player && g_player->loop; }

void Video_SetVolume(double v)
{
    if (!g_player || v == g_player->appliedVolume) return;
    g_player->requestedVolume = v;
    if (g_player->decoder.IsOpen()) {
        g_player->appliedVolume = v;
        if (g_player->source) alSourcef(g_player->source, AL_GAIN, float(v));
    }
}
double Video_GetVolume() { return g_player && g_player->decoder.IsOpen() && g_player->appliedVolume >= 0 ? g_player->appliedVolume : 1.0; }

double Video_GetDuration() { return g_player ? double(g_player->duration) / 1000.0 : 0.0; }
double Video_GetPosition() { return g_player && g_player->decoder.IsOpen() ? double(Position()) / 1000.0 : 0.0; }

int Video_GetStatus()
{
    if (!g_player) return 0;
    switch (g_player->state) {
    case VIDEO_STARTING: return 1;
    case VIDEO_PLAYING: return 2;
    case VIDEO_PAUSED: return 3;
    default: return 0;
    }
}
int Video_GetState() { return g_player ? g_player->state : VIDEO_NEW; }
int Video_GetWidth() { return g_player ? g_player->width : 0; }
int Video_GetHeight() { return g_player ? g_player->height : 0; }
int Video_IsClosed() { return g_player && g_player->state != VIDEO_SHUT_DOWN ? 0 : -1; }

bool Video_CopyFrame(uint8_t* destination, int width, int height)
{
    if (!g_player || !destination || width <= 0 || height <= 0) return false;
    // Copied as one run of bytes, not row by row, so the given size should be the video's own for
    // the rows to line up. The smaller of the two sizes limits the copy.
    const size_t n = std::min(size_t(width) * size_t(height) * 4, g_player->frame.size());
    std::memcpy(destination, g_player->frame.data(), n);
    return true;
}

void Video_Reset()
{
    // VideoPlayer has no destructor to release its source and buffers, so they must go before the
    // object does.
    if (g_player) CloseSound(*g_player);
    g_player.reset();
}
