/*
 * Decodes Ogg Vorbis audio in two ways: a whole in-memory sound at once into one mixer buffer, or
 * piece by piece into the two small buffers of a voice's channel. To stream, the main thread
 * writes a command byte into the channel under the worker's lock; the worker's Poll takes it,
 * opens the decoder and keeps the mixer source's queue filled. When a stream ends or cannot start,
 * the channel's active flag is cleared, and Tick then releases the voice. Tick also prints the
 * messages the workers gathered and runs Poll itself when polling replaces threads. Init comes
 * before the first play; Shutdown ends the workers before it frees their channels.
 */
#include "Files/Sound/Audio_Ogg.h"

#include "Files/Code/Code_Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"
#include "Platform/Timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// ---- Error texts -------------------------------------------------------------------------------
const char* Ogg_ErrorText(int code)
{
    struct Row {
        int code;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {-1, "The call returned a 'false' status."},
        {-3, "There was an interruption in the data (one of: garbage between pages, loss of sync followed by recapture, or a corrupt page)"},
        {-128, "A read from media returned an error."},
        {-129, "Internal logic fault; indicates a bug or heap/stack corruption."},
        {-130, "The bitstream makes use of a feature not implemented in this library version."},
        {-131, "Invalid argument value."},
        {-132, "Bitstream/page/packet is not Vorbis data."},
        {-133, "Invalid Vorbis bitstream header."},
        {-134, "Vorbis version mismatch."},
        {-135, "Packet data submitted to vorbis_synthesis is not audio data."},
        {-136, "Invalid packet submitted to vorbis_synthesis."},
        {-137, "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt."},
        {-138, "Bitstream is not seekable."},
    };
    // A code outside the table, 0 included, falls through to the fixed fallback, so the result is
    // never null and can go straight to a %s.
    for (const Row& r : kRows) {
        if (r.code == code) return r.text;
    }
    return "Unknown return/error code.";
}

// ---- Memory data source ------------------------------------------------------------------------
namespace {

// The decoder's data source is the channel itself, which holds both the sound and the read
// position, so a channel must not move in memory while a decoder opened on it is in use.
SOggChannel* ChannelOf(void* source) { return static_cast<SOggChannel*>(source); }

// Copies at most what is left of the compressed data and returns 0 at its end or without data,
// which the decoder takes as end of file. The result counts bytes, which equals fread's item count
// for items of size 1.
size_t MemRead(void* dest, size_t size, size_t count, void* source)
{
    SOggChannel* c = ChannelOf(source);
    const uint64_t total = c->sound ? c->sound->compressedSize : 0;
    if (!c->sound || !c->sound->compressedData || c->readPosition >= total) return 0;
    uint64_t n = total - c->readPosition;
    // Caps count so that size * count below cannot wrap around and come out smaller than what was
    // asked for.
    if (size != 0 && count > UINT64_MAX / size) count = UINT64_MAX / size;
    if (uint64_t(size) * count < n) n = uint64_t(size) * count;
    std::memcpy(dest, c->sound->compressedData + c->readPosition, size_t(n));
    c->readPosition += n;
    return size_t(n);
}

// Moves the read position within 0 .. total, where total itself is a valid position (the end). A
// target past the end fails but still moves: with 1000 bytes, SEEK_SET to 1200 leaves the position
// at 1000 and returns -1.
int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    SOggChannel* c = ChannelOf(source);
    const int64_t total = c->sound ? c->sound->compressedSize : 0;
    int64_t pos;
    switch (whence) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = int64_t(c->readPosition) + offset; break;
    case SEEK_END: pos = total - offset; break;
    default: return -1;
    }
    if (pos < 0) return -1;     // before the start: refused, the position is kept
    if (pos > total) {
        c->readPosition = uint64_t(total);
        return -1;
    }
    c->readPosition = uint64_t(pos);
    return 0;
}

// Nothing to release: the bytes belong to the sound and outlive the decoder.
int MemClose(void*) { return 0; }
long MemTell(void* source) { return static_cast<long>(ChannelOf(source)->readPosition); }

const ov_callbacks kMemoryCallbacks = {MemRead, MemSeek, MemClose, MemTell};

bool IsStreamedFromFile(const cAudio_Sound* s) { return s && s->fileStreamed; }

// Any count but 1 maps to stereo, so other channel counts have to be refused beforehand, as
// StartStream does.
ALenum FormatOf(const vorbis_info& info) { return info.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

} // namespace

// Opens the decoder over the sound's compressed bytes; channel->sound must be set first, since the
// callbacks read through it. Success leaves state 2 (opened, not yet playing), from which
// StartStream goes on. A null worker means failures are not reported.
bool Ogg_OpenMemory(SOggChannel* channel, OggThread* worker)
{
    channel->readPosition = 0;
    const int c = ov_open_callbacks(channel, &channel->decoder, nullptr, 0, kMemoryCallbacks);
    if (c != 0) {
        if (worker) worker->Message("ov_open_callbacks returned %d -> %s\n", c, Ogg_ErrorText(c));
        // A failed open leaves nothing for ov_clear to release; decoderOpen stays false and the
        // struct goes back to zero, ready for another try.
        std::memset(&channel->decoder, 0, sizeof channel->decoder);
        return false;
    }
    channel->decoderOpen = true;
    channel->state = 2;
    return true;
}

// Same result as Ogg_OpenMemory, but the decoder reads from a file. After a successful ov_open the
// FILE belongs to the decoder and ov_clear closes it, so it must not be closed here as well.
bool Ogg_OpenFile(const char* path, SOggChannel* channel, OggThread* worker)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (worker) worker->Message("Could not open Ogg file %s\n", path ? path : "");
        return false;
    }
    const int c = ov_open(f, &channel->decoder, nullptr, 0);
    if (c != 0) {
        // When ov_open fails, the file still belongs to the caller, so it is closed by hand.
        std::fclose(f);
        if (worker) worker->Message("ov_open returned %d -> %s\n", c, Ogg_ErrorText(c));
        std::memset(&channel->decoder, 0, sizeof channel->decoder);
        return false;
    }
    channel->decoderOpen = true;
    channel->state = 2;
    return true;
}

// ---- Whole-sound decoding ----------------------------------------------------------------------
ALuint DecompressOgg(cAudio_Sound* sound)
{
    // Returns 0 on every failure. The channel below is a local that only serves the memory
    // callbacks: it is never given to Init, so it owns no mixer buffers, and ClearDecoder is all
    // the cleanup it needs.
    if (!sound || !sound->compressedData || sound->compressedSize == 0) return 0;
    const char* name = sound->fileName ? static_cast<const char*>(sound->fileName) : "";
    g_ErrorConsole.Output("Decoding ogg %s ...\n", name);
    SOggChannel channel;
    channel.sound = sound;
    channel.readPosition = 0;
    const int c = ov_open_callbacks(&channel, &channel.decoder, nullptr, 0, kMemoryCallbacks);
    if (c != 0) {
        g_ErrorConsole.Output("Error %d opening ogg stream for %s\n", c, name);
        return 0;
    }
    channel.decoderOpen = true;
    vorbis_info* info = ov_info(&channel.decoder, -1);
    const int64_t total = ov_pcm_total(&channel.decoder, -1);
    // Only mono and stereo streams fit the 16-bit buffer formats; a length the stream cannot
    // state, or one beyond a buffer's 32-bit size, cannot be decoded into one block.
    const int channels = info ? info->channels : 0;
    // Bytes per 16-bit frame: 2 for mono, 4 for stereo. 441000 stereo frames give a size of
    // 1764000 bytes. An unsupported channel count also gets 4 here, but is refused just below.
    const int64_t frameBytes = channels == 1 ? 2 : 4;
    const int64_t size = total * frameBytes;
    if (!info || (channels != 1 && channels != 2) || total <= 0 || size > 0x7FFFFFFF) {
        g_ErrorConsole.Output("Error %d opening ogg stream for %s\n", total <= 0 ? int(total) : -130, name);
        channel.ClearDecoder();
        return 0;
    }
    auto* data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), "Files\\Sound\\Audio_Ogg", 696, false));
    if (!data) {
        g_ErrorConsole.Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(size), name);
        channel.ClearDecoder();
        return 0;
    }
    int64_t n = 0;
    // ov_read hands out the audio in small pieces, so it is called until the block is full. An end
    // of data or an error stops the loop early, and what was decoded up to then is still used.
    while (n < size) {
        int bitstream = 0;
        // One request is capped at 1 GiB, which keeps the value within the int that ov_read takes.
        const int64_t want = size - n < 0x40000000 ? size - n : 0x40000000;
        const long d = ov_read(&channel.decoder, reinterpret_cast<char*>(data + n), int(want), &bitstream);
        if (d < 1) {
            if (d < 0) g_ErrorConsole.Output("ov_read error: %d\n", int(d));
            break;
        }
        n += d;
    }
    if (n != size) g_ErrorConsole.Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(n), int(size));
    n -= n % frameBytes;        // whole frames only, or the buffer would refuse the data
    // The rate is copied out before ClearDecoder, because info points into memory the decoder
    // owns.
    const int rate = static_cast<int>(info->rate);
    channel.ClearDecoder();
    if (n == 0) {
        MemoryManager::Free(data);
        return 0;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data, static_cast<ALsizei>(n), rate);
    // On failure the block is still owned here, so both the buffer and the block are released; on
    // success the block must stay alive with the buffer.
    if (Audio_CheckALError("DecompressOgg: alBufferData") != 0 || buffer == 0) {
        if (buffer) alDeleteBuffers(1, &buffer);
        MemoryManager::Free(data);
        return 0;
    }
    return buffer;      // the caller hands the data over with alBufferOwnData
}

// ---- Channels ------------------------------------------------------------------------------------
void SOggChannel::Init(int sourceId)
{
    source = sourceId;
    // Clears and reports errors left by earlier calls, so that the check after alGenBuffers speaks
    // only of that call.
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    buffersMade = true;
    // One allocation holds two halves, one per FillBuffer call in turn. If it fails, block stays
    // null and FillBuffer returns 0, so the stream ends instead of writing through a null pointer.
    block = static_cast<uint8_t*>(std::malloc(OGG_HALF_BYTES * 2));
}

// Can be called again at no cost: ov_clear runs only for an open decoder, and it also closes the
// file of a stream opened by Ogg_OpenFile.
void SOggChannel::ClearDecoder()
{
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
    std::memset(&decoder, 0, sizeof decoder);
}

// Releases what Init made, but not the mixer source, which belongs to the voice pool. No worker
// may still be using the channel; Shutdown makes sure of that before it calls this.
void SOggChannel::Close()
{
    if (buffersMade) {
        if (source > 0) {
            alSourceStop(ALuint(source));
            ALint queued = 0;
            alGetSourcei(ALuint(source), AL_BUFFERS_QUEUED, &queued);
            std::vector<ALuint> out(size_t(queued > 0 ? queued : 0));
            if (queued > 0) alSourceUnqueueBuffers(ALuint(source), queued, out.data());
            // The mixer refuses to delete a buffer that is still attached to a source, hence the
            // order: stop, unqueue, detach, delete.
            alSourcei(ALuint(source), AL_BUFFER, 0);
        }
        alDeleteBuffers(2, buffers);
        buffersMade = false;
    }
    std::free(block);
    block = nullptr;
    ClearDecoder();
}

namespace {

// The source has to be stopped first: only processed buffers may be unqueued, and stopping marks
// all queued ones as processed.
void UnqueueAll(int source)
{
    if (source <= 0) return;
    ALint queued = 0;
    alGetSourcei(ALuint(source), AL_BUFFERS_QUEUED, &queued);
    if (queued <= 0) return;
    std::vector<ALuint> out(static_cast<size_t>(queued), 0u);
    alSourceUnqueueBuffers(ALuint(source), queued, out.data());
}

} // namespace

// Decodes up to one half of the block into the buffer and returns the bytes stored; 0 means there
// is nothing more to play. It relies on info, which StartStream copies from the decoder. Once past
// the first check, each way out flips halfIndex, so the next call writes to the other half.
int SOggChannel::FillBuffer(ALuint buffer, bool looping, OggThread* worker)
{
    if (!block || !decoderOpen) return 0;
    uint8_t* half = block + halfIndex * OGG_HALF_BYTES;
    int sum = 0;
    for (;;) {
        int bitstream = 0;
        const long d = ov_read(&decoder, reinterpret_cast<char*>(half + sum), OGG_HALF_BYTES - sum, &bitstream);
        if (d > 0) {
            sum += int(d);
            if (sum >= OGG_HALF_BYTES) break;
            continue;
        }
        // Any decoder error drops what this call has gathered and returns 0, which the callers
        // handle like the end of the stream.
        if (d < 0) {
            if (worker) worker->Message("ov_read returned %d -> %s\n", int(d), Ogg_ErrorText(int(d)));
            halfIndex ^= 1;
            return 0;
        }
        // At the end of a looping stream decoding continues from the start into the same half, so
        // the loop point falls inside a buffer and leaves no gap.
        if (looping) {
            const int r = ov_raw_seek(&decoder, 0);
            if (r == 0) {
                // A stream that yields nothing even from its start would loop here for ever.
                int probe = 0;
                const long again = ov_read(&decoder, reinterpret_cast<char*>(half + sum), OGG_HALF_BYTES - sum, &probe);
                if (again > 0) {
                    sum += int(again);
                    if (sum >= OGG_HALF_BYTES) break;
                    continue;
                }
            } else if (worker) {
                worker->Message("ov_raw_seek returned %d -> %s\n", r, Ogg_ErrorText(r));
            }
        }
        if (sum > 0) break;
        halfIndex ^= 1;
        return 0;
    }
    const ALenum format = FormatOf(info);
    const int frameBytes = info.channels == 1 ? 2 : 4;
    // Keeps whole frames only, as the mixer refuses a partial one: 4099 stereo bytes become 4096.
    sum -= sum % frameBytes;
    if (sum == 0) {
        halfIndex ^= 1;
        return 0;
    }
    alBufferData(buffer, format, half, sum, int(info.rate > 0 ? info.rate : 44100));
    halfIndex ^= 1;
    return sum;
}

// Leaves the active flag alone. A play that replaces a running stream needs it to stay set, while
// callers that end the voice clear it themselves under the worker's lock.
void SOggChannel::Stop()
{
    if (state == 0) return;
    if (source > 0) {
        alSourceStop(ALuint(source));
        UnqueueAll(source);
    }
    ClearDecoder();
    state = 0;
    finishedBuffers = 0;
}

// Turns an opened channel (state 2) into a playing one: 3 plays once, 4 loops. The worker must not
// be null and its lock must not be held, since the failure paths and Message take it.
void SOggChannel::StartStream(OggThread* worker)
{
    state = loop ? 4 : 3;
    if (vorbis_info* vi = ov_info(&decoder, -1)) info = *vi;
    // Only mono and stereo decode into the two 16-bit buffer formats.
    if (info.channels != 1 && info.channels != 2) {
        Stop();
        std::lock_guard<Mutex> hold(worker->lock);
        active = 0;
        return;
    }
    finishedBuffers = 0;
    // The same source may have played an ordinary sound before, and a source with a static buffer
    // attached accepts no queue.
    alSourcei(ALuint(source), AL_BUFFER, 0);
    if (const int e = alGetError()) worker->Message("AL Error %x detaching buffer", e);
    // Looping is done by FillBuffer. A looping source would repeat its queue and never report a
    // buffer as processed, so nothing would be refilled.
    alSourcei(ALuint(source), AL_LOOPING, 0);
    if (const int e = alGetError()) worker->Message("AL Error %x set looping to false", e);
    if (startPositionMs > 0) {
        const int64_t total = ov_time_total(&decoder, -1);
        // A start at or past the end is placed at the end of the data. Asked for 90000 ms of a
        // 60000 ms stream, a one-shot finds nothing to decode and goes inactive below, while a
        // looping one wraps round to its beginning.
        const int64_t start = startPositionMs < total ? startPositionMs : total;
        if (start < total) ov_time_seek(&decoder, start);
        else ov_raw_seek(&decoder, ov_raw_total(&decoder, -1));
    }
    halfIndex = 0;
    if (FillBuffer(buffers[0], state == 4, worker) == 0) {
        Stop();
        std::lock_guard<Mutex> hold(worker->lock);
        active = 0;
        return;
    }
    // A clip that fits into one half gives 0 here. Then only the first buffer is queued, because
    // the second holds no data of this stream.
    const int second = FillBuffer(buffers[1], state == 4, worker);
    alSourceQueueBuffers(ALuint(source), second > 0 ? 2 : 1, buffers);
    // The mask call names no source, so it is made directly before the alSourcePlay it is meant
    // for, here as in Poll and ResumeSound.
    alSetPlayListenerMask(listenerMask);
    alSourcePlay(ALuint(source));
}

// ---- Workers -------------------------------------------------------------------------------------
void OggMessages::Append(Mutex& lock, const char* format, va_list args)
{
    // The line is formatted before the lock is taken, to hold it only briefly. A message longer
    // than 255 characters is cut.
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<Mutex> hold(lock);
    const size_t used = std::strlen(text);
    // Messages pile up one after another until Tick prints and empties the text; what no longer
    // fits is cut, never written past the end.
    std::snprintf(text + used, sizeof text - used, "%s", line);
    pending = true;
}

// Takes the worker's lock through Append, so it is called with that lock released.
void OggThread::Message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    messages.Append(lock, format, args);
    va_end(args);
}

// One round over the worker's channels: take the commands, act on them, then refill the queues. It
// runs on the worker's thread, or on the main thread when polling. Returns false once the worker
// has been told to stop.
bool OggThread::Poll()
{
    const size_t n = channels.size();
    bool stopping;
    {
        std::lock_guard<Mutex> hold(lock);
        stopping = stop.load();
        for (size_t i = 0; i < n; ++i) {
            SOggChannel* c = channels[i];
            // Commands are taken and zeroed under one lock, so a request posted after this waits
            // for the next round instead of being lost. Channels sit 16 bytes apart in the
            // snapshot (channel 3 at index 48), matching the size CreateWorker gives it.
            snapshot[i * 16] = c->commands;
            c->commands = 0;
            // The pending pair becomes current only when its play is taken up; until then the
            // running stream keeps its own sound and voice.
            if (snapshot[i * 16] & OGG_CMD_PLAY) {
                c->sound = c->pendingSound;
                c->voice = c->pendingVoice;
            }
            // The main thread gives seconds, the decoder seeks in milliseconds: 2.5 becomes 2500.
            c->positionMs = static_cast<int32_t>(c->positionSeconds * 1000.0f);
        }
    }
    // Silences each running channel and drops its decoder, but keeps the buffers, which Close
    // deletes after the worker has ended.
    if (stopping) {
        std::lock_guard<Mutex> hold(lock);
        for (SOggChannel* c : channels) {
            if (c->state == 0) continue;
            alSourceStop(ALuint(c->source));
            UnqueueAll(c->source);
            c->ClearDecoder();
            c->state = 0;
            c->finishedBuffers = 0;
            c->active = 0;
        }
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        SOggChannel* c = channels[i];
        const uint8_t cmd = snapshot[i * 16];
        if (c->state == 1) continue;
        if (c->state == 2) {
            c->StartStream(this);
            continue;
        }
        if (cmd == 0 && c->state == 0) continue;
        // A play over a running stream stops the old one first. Only a plain stop clears active;
        // for a play, PlaySound has already set it for the new stream.
        if ((cmd & OGG_CMD_PLAY) || cmd == OGG_CMD_STOP) {
            if (c->state != 0) c->Stop();
            if (cmd == OGG_CMD_STOP) {
                std::lock_guard<Mutex> hold(lock);
                c->active = 0;
            }
        }
        if (cmd & OGG_CMD_PLAY) {
            // State 1 marks a channel that is being opened; a successful open moves it to 2 and
            // StartStream to 3 or 4, all within this round.
            c->state = 1;
            c->loop = (cmd & OGG_CMD_LOOP) != 0;
            c->startPositionMs = (cmd & OGG_CMD_POSITION) ? c->positionMs : 0;
            const bool opened = IsStreamedFromFile(c->sound) ? Ogg_OpenFile(c->sound->resolvedPath, c, this)
                                                             : (c->sound && Ogg_OpenMemory(c, this));
            if (opened) {
                c->StartStream(this);
            } else {
                // Nothing will play: the channel goes inactive, so the engine releases the voice
                // and the sound no longer counts as playing.
                c->state = 0;
                Message("Ogg stream of sound %s cannot be played\n",
                        c->sound && c->sound->fileName ? static_cast<const char*>(c->sound->fileName) : "");
                std::lock_guard<Mutex> hold(lock);
                c->active = 0;
            }
        } else if ((cmd & OGG_CMD_POSITION) && c->state != 0) {
            ALint st = 0;
            // The source state is read before the stop, so that a paused stream can be paused
            // again after the move. Buffers already queued hold audio from the old position and
            // must go before new ones are queued.
            alGetSourcei(ALuint(c->source), AL_SOURCE_STATE, &st);
            alSourceStop(ALuint(c->source));
            UnqueueAll(c->source);
            c->finishedBuffers = 0;
            ov_time_seek(&c->decoder, c->positionMs);
            c->halfIndex = 0;
            if (c->FillBuffer(c->buffers[0], c->state == 4, this) == 0) {
                c->Stop();
                std::lock_guard<Mutex> hold(lock);
                c->active = 0;
            } else {
                const int second = c->FillBuffer(c->buffers[1], c->state == 4, this);
                alSourceQueueBuffers(ALuint(c->source), second > 0 ? 2 : 1, c->buffers);
                alSetPlayListenerMask(c->listenerMask);
                alSourcePlay(ALuint(c->source));
                alSourcef(ALuint(c->source), AL_SAMPLE_OFFSET, 0);
                if (st == AL_PAUSED) alSourcePause(ALuint(c->source));
            }
        }
        // State 5 means the decoder has run dry and the queue is playing out. Example: of two
        // queued buffers the first is done and FillBuffer returns 0, so the state becomes 5 while
        // the second still sounds; when that one is done too, the source stops and the channel
        // ends.
        if (c->state == 3 || c->state == 4 || c->state == 5) {
            const bool looping = c->state == 4;
            ALint processed = 0;
            alGetSourcei(ALuint(c->source), AL_BUFFERS_PROCESSED, &processed);
            for (ALint k = 0; k < processed; ++k) {
                ALuint b = 0;
                alSourceUnqueueBuffers(ALuint(c->source), 1, &b);
                ++c->finishedBuffers;
                // Once the state is 5, further buffers of the same round are not refilled either,
                // so nothing can be queued behind the end.
                if (c->state != 5 && c->FillBuffer(b, looping, this) > 0) alSourceQueueBuffers(ALuint(c->source), 1, &b);
                else c->state = 5;
            }
            ALint st = 0;
            alGetSourcei(ALuint(c->source), AL_SOURCE_STATE, &st);
            if (st == AL_STOPPED) {
                if (c->state == 5) {
                    alSourceStop(ALuint(c->source));
                    UnqueueAll(c->source);
                    c->ClearDecoder();
                    c->state = 0;
                    c->finishedBuffers = 0;
                    std::lock_guard<Mutex> hold(lock);
                    c->active = 0;
                    // The voice belongs to the main thread, which reads it every frame: a worker
                    // leaves it to the next tick, which releases the voice of an inactive channel.
                    if (c->voice && Thread_IsMainThread()) {
                        c->voice->active = false;
                        if (c->voice->emitter) c->voice->emitter->RemoveVoice(c->voice);
                    }
                } else {
                    // The source stopped although data is left: the queue ran empty before this
                    // round refilled it, so it is started again. A paused source is not AL_STOPPED
                    // and stays paused.
                    alSetPlayListenerMask(c->listenerMask);
                    alSourcePlay(ALuint(c->source));
                }
            }
        }
    }
    return true;
}

// Polls about every 16 ms, counting the time of the round itself: after a round of 5 ms it sleeps
// 11, and after one of 16 ms or more it goes on at once.
void OggThread::Run()
{
    int64_t t0 = Timing_Time();
    if (!Poll()) return;
    for (;;) {
        const int64_t waitMs = 16 - (Timing_Time() - t0) / 1000;
        if (waitMs > 0) Timing_Sleep(waitMs * 1000, false);
        t0 = Timing_Time();
        if (!Poll()) return;
    }
}

// ---- The streamer --------------------------------------------------------------------------------
void COggAudio::Init(int workers, int sources)
{
    // Makes a repeated Init possible: the old workers and sync groups are gone before new ones are
    // made.
    Shutdown();
    const int t = workers > 0 ? workers : 4;
    // Rounded down so each worker gets the same number of channels: 130 sources with 4 workers
    // give 128, and voices 128 and 129 cannot stream. The channels and threads themselves are made
    // by CreateWorker on first use.
    m_channelCount = sources > 0 ? sources - sources % t : 0;
    m_workers.assign(size_t(t), nullptr);
    for (int i = 0; i < t; ++i) {
        m_workers[size_t(i)] = new OggThread();
        m_workers[size_t(i)]->firstVoice = i;
    }
}

// Gives worker t its channels and starts it. Poll reads the channel list without the lock, so the
// list and the snapshot must be complete before the thread starts and stay unchanged while it
// runs.
void COggAudio::CreateWorker(int t)
{
    OggThread* w = m_workers[size_t(t)];
    const int T = int(m_workers.size());
    const int perWorker = m_channelCount / T;
    if (perWorker <= 0) return;
    for (int k = 0; k < perWorker; ++k) {
        auto* c = new SOggChannel();
        // Voices are dealt out in turn: with 4 workers, worker 1 serves voices 1, 5, 9 and so on.
        // Worker and FindChannel undo this with % and /.
        c->voiceIndex = t + T * k;
        c->Init(int(Audio_SourceName(c->voiceIndex)));
        w->channels.push_back(c);
    }
    w->snapshot.assign(size_t(perWorker) * 16, 0);
    w->created = true;
    if (!m_threadsAllowed) {
        m_polling = true;
    } else if (!w->thread.Start("OggThread", 2, [w] { w->Run(); })) {
        g_ErrorConsole.Output("Error %d creating ogg thread, swapping to main thread polling\n", w->thread.LastError());
        m_polling = true;
    }
}

// Maps a voice to its worker, or to null when the voice is out of range or the worker does not
// exist yet and create is false.
OggThread* COggAudio::Worker(int voiceIndex, bool create)
{
    if (voiceIndex < 0 || voiceIndex >= m_channelCount || m_workers.empty()) return nullptr;
    const int t = voiceIndex % int(m_workers.size());
    OggThread* w = m_workers[size_t(t)];
    if (!w->created && create) CreateWorker(t);
    return w->created ? w : nullptr;
}

// Voice 9 with 4 workers is channel 2 (9 / 4) of worker 1 (9 % 4). Never creates a worker, so
// callers that need one call Worker with create set first.
SOggChannel* COggAudio::FindChannel(int voiceIndex)
{
    OggThread* w = Worker(voiceIndex, false);
    if (!w) return nullptr;
    const size_t k = size_t(voiceIndex / int(m_workers.size()));
    return k < w->channels.size() ? w->channels[k] : nullptr;
}

// Only posts the request; opening and decoding happen in the worker's next round. Returns the
// channel's index within its worker, or -1 if the sound cannot be streamed. With a sync group the
// sound goes to the group and voice is not read, so it may be null.
int COggAudio::PlaySound(cAudio_Sound* sound, CNoise* voice, int group)
{
    if (!sound || (!voice && group == -1)) return -1;
    if (sound->fileStreamed && !sound->resolvedPath) {
        g_ErrorConsole.Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->fileName ? static_cast<const char*>(sound->fileName) : "");
        return -1;
    }
    if (group != -1) return AddToSyncGroup(group, sound);
    OggThread* w = Worker(voice->sourceIndex, true);
    SOggChannel* c = w ? FindChannel(voice->sourceIndex) : nullptr;
    if (!c) return -1;                // voices past the last whole worker have no stream channel
    std::lock_guard<Mutex> hold(w->lock);
    // Assigned, not or-ed: a new play replaces any command the worker has not taken yet.
    c->commands = OGG_CMD_PLAY;
    c->listenerMask = voice->listenerMask;
    // A negative voice offset means none was given, and the sound's own applies: -1 on the voice
    // and 1.5 on the sound start the stream at 1500 ms.
    c->positionSeconds = voice->startOffset >= 0.0f ? voice->startOffset : sound->startOffset;
    if (c->positionSeconds > 0.0f) c->commands |= OGG_CMD_POSITION;
    if (voice->loop) c->commands |= OGG_CMD_LOOP;
    c->pendingSound = sound;
    c->pendingVoice = voice;
    // Set here and not when the worker starts the stream, because Tick releases a streamed voice
    // whose channel is inactive.
    c->active = 1;
    c->finishedBuffers = 0;
    alBufferName(c->buffers[0], sound->fileName);
    alBufferName(c->buffers[1], sound->fileName);
    return voice->sourceIndex / int(m_workers.size());
}

// Replaces whatever command is waiting, so a play not yet taken up never starts. The voice itself
// is released by a later Tick, after the worker has cleared active.
void COggAudio::StopSound(int voiceIndex)
{
    OggThread* w = Worker(voiceIndex, true);
    SOggChannel* c = FindChannel(voiceIndex);
    if (!w || !c) return;
    std::lock_guard<Mutex> hold(w->lock);
    c->commands = OGG_CMD_STOP;
}

void COggAudio::PauseSound(int voiceIndex)
{
    OggThread* w = Worker(voiceIndex, true);
    SOggChannel* c = FindChannel(voiceIndex);
    if (!w || !c) return;
    ALint st = 0;
    alGetSourcei(ALuint(c->source), AL_SOURCE_STATE, &st);
    // A playing source is paused directly, without waiting for the worker's next round; its queue
    // and decoder stay as they are.
    if (st == AL_PLAYING) {
        alSourcePause(ALuint(c->source));
    } else if (st != AL_PAUSED) {
        std::lock_guard<Mutex> hold(w->lock);
        if (c->commands & OGG_CMD_PLAY) c->commands |= OGG_CMD_PAUSE;
    }
}

void COggAudio::ResumeSound(int voiceIndex, CNoise* voice)
{
    OggThread* w = Worker(voiceIndex, true);
    SOggChannel* c = FindChannel(voiceIndex);
    if (!w || !c) return;
    ALint st = 0;
    alGetSourcei(ALuint(c->source), AL_SOURCE_STATE, &st);
    // Continues from the same spot, as the queue was kept. The listener mask is given again
    // because this is a new alSourcePlay.
    if (st == AL_PAUSED) {
        alSetPlayListenerMask(voice ? voice->listenerMask : 1);
        alSourcePlay(ALuint(c->source));
    } else if (st != AL_PLAYING) {
        std::lock_guard<Mutex> hold(w->lock);
        if (c->commands & OGG_CMD_PLAY) c->commands &= uint8_t(~OGG_CMD_PAUSE);
    }
}

// Or-ed into the waiting commands, so a play not yet taken up starts at this position, while a
// running stream is moved in the next round.
void COggAudio::SetTrackPosition(int voiceIndex, float seconds)
{
    OggThread* w = Worker(voiceIndex, true);
    SOggChannel* c = FindChannel(voiceIndex);
    if (!w || !c) return;
    std::lock_guard<Mutex> hold(w->lock);
    c->commands |= OGG_CMD_POSITION;
    c->positionSeconds = seconds;
}

// Fills in length, rate, channels and sample count without playing anything. The probe is a local
// channel that never gets mixer buffers, and the null worker keeps decoder errors quiet; if the
// open fails, the sound keeps its old values.
void COggAudio::GetSoundInfo(cAudio_Sound* sound)
{
    if (!sound) return;
    SOggChannel probe;
    probe.sound = sound;
    bool opened;
    if (sound->fileStreamed) {
        char mapped[1024];
        sound->ResolveBundleFile(mapped, sizeof mapped);
        if (!sound->resolvedPath) {
            g_ErrorConsole.Output("can't find file for %s at %s\n", sound->fileName ? static_cast<const char*>(sound->fileName) : "", mapped);
            return;
        }
        opened = Ogg_OpenFile(sound->resolvedPath, &probe, nullptr);
    } else {
        opened = Ogg_OpenMemory(&probe, nullptr);
    }
    if (!opened) return;
    vorbis_info* info = ov_info(&probe.decoder, -1);
    const int64_t total = ov_pcm_total(&probe.decoder, -1);
    if (info && info->rate > 0) {
        // total counts samples per channel, so the length does not depend on the channel count:
        // 88200 at 44100 Hz is 2 seconds.
        sound->length = total == OV_EINVAL ? 0.0f : float(double(total) / double(info->rate));
        sound->sampleRate = int32_t(info->rate);
        sound->channels = info->channels;
        sound->totalSamples = total;
    }
    probe.ClearDecoder();
}

// The main thread's share of streaming: print messages, poll if needed, release finished voices,
// delete destroyed streams and clear away failed sync groups.
void COggAudio::Tick(std::vector<CNoise*>& voicePool)
{
    for (OggThread* w : m_workers) {
        if (!w || !w->created) continue;
        {
            std::lock_guard<Mutex> hold(w->lock);
            if (w->messages.pending) {
                g_ErrorConsole.Output("Error (thread index %d): %s", w->firstVoice, w->messages.text);
                w->messages.text[0] = '\0';
                w->messages.pending = false;
            }
        }
        // Times are in microseconds, so a worker is polled here at most about once every 15 ms,
        // however high the frame rate.
        if (m_polling && Timing_Time() - w->lastPoll > 15000) {
            w->lastPoll = Timing_Time();
            w->Poll();
        }
        for (SOggChannel* c : w->channels) {
            // Voice indices rise along the list, so once one lies beyond the pool the rest do too.
            if (c->voiceIndex < 0 || size_t(c->voiceIndex) >= voicePool.size()) break;
            CNoise* v = voicePool[size_t(c->voiceIndex)];
            bool inactive;
            {
                std::lock_guard<Mutex> hold(w->lock);
                inactive = c->active == 0;
            }
            // The flag was copied under the lock, and the voice is released after the lock is
            // dropped.
            if (v && v->active && v->streamed && inactive) Audio_ReleaseVoice(v);
        }
    }
    // Destroyed streams go once no active channel plays them.
    std::vector<cAudio_Sound*>& streams = Audio_StreamTable();
    for (size_t i = streams.size(); i-- > 0;) {
        cAudio_Sound* s = streams[i];
        if (!s || !s->destroyed) continue;
        bool playing = false;
        for (OggThread* w : m_workers) {
            if (!w || !w->created) continue;
            std::lock_guard<Mutex> hold(w->lock);
            // Both pointers count: sound is what the worker reads now, pendingSound belongs to a
            // play it may not have taken up yet. Deleting either early would leave the worker with
            // a dangling pointer.
            for (SOggChannel* c : w->channels) playing = playing || (c->active && (c->sound == s || c->pendingSound == s));
        }
        if (playing) continue;
        delete s;
        // The slot is emptied, not erased, because a stream's id is its slot number plus the base;
        // erasing would shift the ids of the streams behind it.
        streams[i] = nullptr;
    }
    for (size_t i = 0; i < m_syncGroups.size(); ++i) {
        OggSyncThread* g = m_syncGroups[i];
        if (!g) continue;
        bool failed;
        {
            std::lock_guard<Mutex> hold(g->lock);
            if (g->messages.pending) {
                g_ErrorConsole.Output("Error (thread index %d): %s", g->number, g->messages.text);
                g->messages.text[0] = '\0';
                g->messages.pending = false;
            }
            // Copied out so that the lock, a member of the group, is released before the group is
            // destroyed.
            failed = g->failed;
        }
        if (failed) DestroySyncGroup(int(i));
    }
}

// Ends the groups first, then handles each worker in the order stop, wait, close channels, delete.
// A worker that was never created has no channels and is just deleted. With nothing set up, it
// does nothing harmful, which Init relies on.
void COggAudio::Shutdown()
{
    for (size_t i = 0; i < m_syncGroups.size(); ++i) DestroySyncGroup(int(i));
    m_syncGroups.clear();
    m_syncInUse = 0;
    for (OggThread* w : m_workers) {
        if (!w) continue;
        if (w->created) {
            {
                std::lock_guard<Mutex> hold(w->lock);
                w->stop = true;
            }
            // The join must come before the channels are deleted, since the thread uses them until
            // Poll returns false.
            if (w->thread.Started()) w->thread.Join();
            else w->Poll();     // a polled worker stops its streams here
            for (SOggChannel* c : w->channels) {
                c->Close();
                delete c;
            }
        }
        delete w;
    }
    m_workers.clear();
    m_polling = false;
}
