// Ogg sync groups: several compressed sounds (stems of one piece) decoded by one worker from the
// same frame and mixed, each with its current gain gliding across a block, into one 16-bit stream
// on the group's own source. Two 16 KB blocks stay queued; each pass refills the ones played.
#include "Files/Code/Code_Console.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Support/Support_DebugPen.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Takes the whole queue off in one call. The mixer only gives back buffers that have been
// processed, so the source must be stopped first, which the callers do. The returned names are
// dropped because the group keeps its two in buffers.
void UnqueueAllOf(ALuint source)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (queued <= 0) return;
    std::vector<ALuint> out(size_t(queued), 0u);
    alSourceUnqueueBuffers(source, queued, out.data());
}

// Closes the decoder before taking the lock, so the caller must not hold it. The channel keeps its
// sound, so the next play command opens it again from the start.
void EndChannel(SOggChannel* c, Mutex& lock)
{
    c->ClearDecoder();
    c->state = 0;
    c->finishedBuffers = 0;
    std::lock_guard<Mutex> hold(lock);
    c->active = 0;
}

} // namespace

// The append locks the group's mutex, so call this only where that mutex is not held.
void OggSyncThread::Message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    messages.Append(lock, format, args);
    va_end(args);
}

bool OggSyncThread::Setup(int channelCapacity)
{
    capacity = channelCapacity;
    for (int i = 0; i < capacity; ++i) {
        auto* c = new SOggChannel();
        // The channels get no mixer source, since their samples are mixed in software and heard
        // through the group's single source.
        c->Init(-1);
        c->voiceIndex = -1;
        channels.push_back(c);
    }
    snapshot.assign(size_t(capacity) * 16 + 16, 0);
    blockAllocation = static_cast<uint8_t*>(std::malloc(2 * OGG_HALF_BYTES + 127));
    // Rounds up to the next multiple of 128; the 127 spare bytes leave room for the shift. An
    // allocation at 0x1001 gives a block at 0x1080. blockAllocation keeps the original pointer,
    // the only one that may be passed to free.
    block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(blockAllocation) + 127) & ~uintptr_t(127));
    alGenSources(1, &source);
    // The source stays silent until the first play raises its gain to 1. The gains of the single
    // sounds are applied in MixBlock.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    alSourcei(source, AL_SOURCE_NON_POSITIONAL, 1);
    alGenBuffers(2, buffers);
    halfIndex = 0;
    return true;
}

// Adds the samples to what the current half already holds, so the half must be zeroed before the
// first channel of a block is mixed. The gain runs linearly from g0 towards g1: from 0 to 1 over
// 8192 samples, sample 4096 gets 0.5. g1 itself is reached by the first sample of the next block,
// which starts from it. Samples are added one to one without resampling, so the sounds line up
// only if they share rate and channel count.
void OggSyncThread::MixBlock(const int16_t* samples, int bytes, float g0, float g1)
{
    const int n = bytes / 2;
    auto* out = reinterpret_cast<int16_t*>(Half(halfIndex));
    for (int i = 0; i < n; ++i) {
        const float g = g0 + (g1 - g0) * (float(i) / float(n));
        float v = g * float(samples[i]) + float(out[i]);
        int iv = int(v);
        // Clips instead of letting the sum wrap around: 20000 already mixed plus 20000 at full
        // gain gives 32767, not a negative value.
        iv = iv < -32767 ? -32767 : (iv > 32767 ? 32767 : iv);
        out[i] = int16_t(iv);
    }
}

// Decodes up to one half into the channel's own block, then mixes it into the group's current
// half. Returns the bytes mixed; 0 tells the caller to end the channel. The last block of a sound
// that does not loop may be short: it is mixed as it is, and the following call returns 0.
int OggSyncThread::FillChannel(SOggChannel* c)
{
    if (!c->block || !c->decoderOpen) return 0;
    uint8_t* half = c->block + c->halfIndex * OGG_HALF_BYTES;
    const bool looping = c->state == 4;
    int sum = 0;
    // ov_read usually delivers less than it is asked for, so it is called until the half is full
    // or the stream ends.
    while (sum < OGG_HALF_BYTES) {
        int bitstream = 0;
        const long d = ov_read(&c->decoder, reinterpret_cast<char*>(half + sum), OGG_HALF_BYTES - sum, &bitstream);
        if (d > 0) {
            sum += int(d);
            continue;
        }
        if (d < 0) {
            Message("ov_read returned %d -> %s\n", int(d), Ogg_ErrorText(int(d)));
            c->halfIndex ^= 1;
            return 0;
        }
        // Reached when ov_read returns 0, the end of the stream. With 441000 frames the decoder
        // stands at 441000, the remainder is 0, and decoding goes on from the start within the
        // same half, so the loop has no gap. The length test also keeps out the negative code that
        // ov_pcm_total returns for a stream it cannot measure.
        if (looping && c->loopLength > 0) {
            const int r = ov_pcm_seek(&c->decoder, ov_pcm_tell(&c->decoder) % c->loopLength);
            if (r == 0) continue;
            Message("ov_pcm_seek returned %d -> %s\n", r, Ogg_ErrorText(r));
        }
        if (sum > 0) break;
        c->halfIndex ^= 1;
        return 0;
    }
    // The gain is sampled once per block and lastGain carries it to the next one, so a change
    // glides over a block, about 93 ms for 4096 stereo frames at 44100 Hz.
    const float gain = c->sound ? c->sound->gain.Get() : 0.0f;
    MixBlock(reinterpret_cast<const int16_t*>(half), sum, c->lastGain, gain);
    c->lastGain = gain;
    const int frameBytes = (c->info.channels > 0 ? c->info.channels : 1) * 2;
    {
        std::lock_guard<Mutex> hold(lock);
        // Counts frames, not bytes: 16384 bytes are 4096 stereo or 8192 mono frames. In a loop of
        // 441000 frames, 440000 + 4096 wraps to 3096, which is also where the decoder stands after
        // its seek.
        c->syncPosition += sum / frameBytes;
        if (looping && c->loopLength > 0) c->syncPosition %= c->loopLength;
    }
    c->halfIndex ^= 1;
    return sum;
}

// The group's position is that of the channel furthest along, so a short sound that has ended does
// not hold it back. It is limited to the length of the longest sound. Takes the lock itself.
void OggSyncThread::UpdateSyncPosition()
{
    std::lock_guard<Mutex> hold(lock);
    int64_t longestDecoded = 0, longestSound = 0;
    for (int i = 0; i < added && i < capacity; ++i) {
        longestDecoded = std::max(longestDecoded, channels[size_t(i)]->syncPosition);
        longestSound = std::max(longestSound, channels[size_t(i)]->loopLength);
    }
    syncPosition = std::min(longestDecoded, longestSound);
}

// Mixes the next block of each open channel into the half chosen by halfIndex, which the caller
// has zeroed. Sounds added since the last play lie beyond count and join at the next play.
void OggSyncThread::FillAll()
{
    for (int i = 0; i < count && i < capacity; ++i) {
        SOggChannel* c = channels[size_t(i)];
        if (!c->active || !c->decoderOpen) continue;
        ++c->finishedBuffers;
        // Brings the decoder to the frame the channel has counted. They differ, for example, when
        // a block ended exactly on the loop's end: the decoder stands at 441000 while the count
        // has wrapped to 0.
        if (ov_pcm_tell(&c->decoder) != c->syncPosition && c->loopLength >= c->syncPosition) ov_pcm_seek(&c->decoder, c->syncPosition);
        if (FillChannel(c) == 0) {
            c->state = 5;
            EndChannel(c, lock);
        }
    }
    UpdateSyncPosition();
}

// Takes the command and new sounds under the lock, carries the command out, then refills the
// blocks that have been played. Decoding and most mixer calls run without the lock, so the main
// thread is not held up by them.
bool OggSyncThread::Pass()
{
    int cmd;
    {
        std::lock_guard<Mutex> hold(lock);
        for (int i = 0; i < capacity; ++i) {
            SOggChannel* c = channels[size_t(i)];
            snapshot[size_t(i) * 16] = c->commands;
            c->commands = 0;
            if (c->pendingSound) c->sound = c->pendingSound;
        }
        // The command is only copied here and stays set until the end of the pass, so
        // GetSyncGroupState reports the requested state while the work is still going on.
        cmd = command;
        if (failed || stop) return false;
    }
    // This is the state before the command acts; the tests further down depend on that.
    ALint s = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &s);
    if (cmd == 2) {
        if (s == AL_PLAYING) {
            Message("OggSyncThread already playing, ignoring new play request\n");
        } else {
            // Both halves are cleared because mixing adds to them.
            std::memset(block, 0, 2 * OGG_HALF_BYTES);
            count = 0;
            for (int i = 0; i < capacity; ++i)
                if (channels[size_t(i)]->sound) count = i + 1;
            {
                std::lock_guard<Mutex> hold(lock);
                // Without this reset a replay would make FillAll seek to the position of the
                // previous run for the second block.
                for (int i = 0; i < added && i < capacity; ++i) channels[size_t(i)]->syncPosition = 0;
                syncPosition = 0;
            }
            halfIndex = 0;
            for (int i = 0; i < count; ++i) {
                SOggChannel* c = channels[size_t(i)];
                if (!c->sound) continue;
                c->ClearDecoder();
                // Starting the glide at the current gain makes the first block play at that level
                // at once.
                c->lastGain = c->sound->gain.Get();
                const bool opened = c->sound->fileStreamed ? Ogg_OpenFile(c->sound->resolvedPath, c, nullptr) : Ogg_OpenMemory(c, nullptr);
                // One sound that cannot be opened fails the whole group: this pass and later ones
                // return false, which ends the worker's loop.
                if (!opened) {
                    Message("failed to open stream file!");
                    std::lock_guard<Mutex> hold(lock);
                    failed = true;
                    return false;
                }
                c->active = 1;
                // State and loopLength must be set before FillChannel, which reads both to decide
                // whether to wrap at the end.
                c->state = loop ? 4 : 3;
                if (vorbis_info* vi = ov_info(&c->decoder, -1)) c->info = *vi;
                c->finishedBuffers = 0;
                c->loopLength = ov_pcm_total(&c->decoder, -1);
                c->halfIndex = 0;
                if (FillChannel(c) == 0) EndChannel(c, lock);
            }
            const SOggChannel* first = channels.empty() ? nullptr : channels[0];
            // The first channel sets format and rate for the whole mix.
            format = first && first->info.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            rate = first && first->info.rate > 0 ? int(first->info.rate) : 44100;
            UpdateSyncPosition();
            alBufferData(buffers[0], format, Half(0), OGG_HALF_BYTES, rate);
            // The loop above mixed the first block into half 0; FillAll now mixes the second into
            // half 1. Afterwards halfIndex returns to 0, because buffers[0] is played out first.
            halfIndex = 1;
            FillAll();
            alBufferData(buffers[1], format, Half(1), OGG_HALF_BYTES, rate);
            alSourceQueueBuffers(source, 2, buffers);
            alSourcePlay(source);
            alSourcef(source, AL_GAIN, 1.0f);
            halfIndex = 0;
        }
    } else if (cmd == 1) {
        // Stopping marks the queued buffers as processed, so they can be unqueued. Setting count
        // to 0 keeps the stopped source from being taken for one that ran dry.
        alSourceStop(source);
        UnqueueAllOf(source);
        count = 0;
    } else if (cmd == 3) {
        if (s == AL_PLAYING) alSourcePause(source);
    } else if (cmd == 4) {
        if (s == AL_PAUSED) alSourcePlay(source);
    }
    // The source stopped by itself because both blocks were played before a refill, which takes
    // about 186 ms of stereo at 44100 Hz. Play and stop are excluded because s was read before
    // they acted.
    const bool ranDry = count > 0 && s == AL_STOPPED && cmd != 2 && cmd != 1;
    if (ranDry || s == AL_PLAYING) {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint k = 0; k < processed; ++k) {
            ALuint b = 0;
            // Buffers come back in the order they were queued, so halfIndex names the half that
            // belongs to this one. It is unqueued before its half is rewritten. When no channel is
            // left to mix, the cleared half is queued as silence and the source keeps running
            // until a stop.
            alSourceUnqueueBuffers(source, 1, &b);
            std::memset(Half(halfIndex), 0, OGG_HALF_BYTES);
            FillAll();
            alBufferData(b, format, Half(halfIndex), OGG_HALF_BYTES, rate);
            halfIndex ^= 1;
            alSourceQueueBuffers(source, 1, &b);
        }
        // A source that ran dry does not resume when buffers are queued, so it is started again.
        // The debug view shows the count of these restarts.
        if (ranDry && processed > 0) {
            alSourcePlay(source);
            ++failures;
        }
    }
    std::lock_guard<Mutex> hold(lock);
    // A different command written during the pass survives for the next one: a stop that arrives
    // while a play is being carried out is not lost.
    if (command == cmd) command = 0;
    return true;
}

// Starts a pass about every 16 ms: one that took 5 ms is followed by a wait of 11, one longer than
// 16 by none. The worker itself silences the source and closes the decoders before it ends.
void OggSyncThread::Run()
{
    for (;;) {
        const int64_t t0 = Timing_Time();
        if (!Pass()) break;
        const int64_t waitMs = 16 - (Timing_Time() - t0) / 1000;
        if (waitMs > 0) Timing_Sleep(waitMs * 1000, false);
    }
    alSourceStop(source);
    UnqueueAllOf(source);
    for (SOggChannel* c : channels)
        if (c->state != 0) EndChannel(c, lock);
}

// Can be called again after a first release, as happens when a group whose thread did not start is
// destroyed: the pointers are null and the channel list is empty by then.
void OggSyncThread::Release()
{
    if (started) {
        {
            std::lock_guard<Mutex> hold(lock);
            stop = true;
        }
        // Joined without holding the lock, because the worker needs it to finish its pass and see
        // the stop flag. After the join nothing else writes the messages, so they are read without
        // it.
        thread.Join();
        if (messages.pending) g_ErrorConsole.Output("%s", messages.text);
        messages.text[0] = '\0';
        messages.pending = false;
    }
    if (block) {
        // The order matters: a buffer that is still queued on a source cannot be deleted, and the
        // block is freed only once the source is gone.
        alSourceStop(source);
        UnqueueAllOf(source);
        alDeleteBuffers(2, buffers);
        alDeleteSources(1, &source);
    }
    for (SOggChannel* c : channels) {
        c->Close();
        delete c;
    }
    channels.clear();
    std::free(blockAllocation);
    blockAllocation = block = nullptr;
}

// ---- The streamer's side -------------------------------------------------------------------------
int COggAudio::PerWorkerChannels() const { return m_workers.empty() ? 0 : m_channelCount / int(m_workers.size()); }

// The number returned is an index into m_syncGroups. Gaps left by destroyed groups are reused
// first; otherwise the table grows by eight entries, as when group 8 needs a ninth.
int COggAudio::CreateSyncGroup(bool looping)
{
    auto* g = new OggSyncThread();
    g->loop = looping;
    int number = -1;
    for (int i = 0; i < m_syncInUse && number < 0; ++i)
        if (!m_syncGroups[size_t(i)]) number = i;
    if (number < 0) {
        number = m_syncInUse++;
        if (size_t(number) >= m_syncGroups.size()) m_syncGroups.resize(m_syncGroups.size() + 8, nullptr);
    }
    m_syncGroups[size_t(number)] = g;
    g->number = number;
    g->Setup(PerWorkerChannels());
    if (m_threadsAllowed) {
        g->started = g->thread.Start("Ogg Sync Thread", 0, [g] { g->Run(); });
        // The group keeps its number after a failed start, but its block is null, which the state
        // query and the polling check for.
        if (!g->started) {
            g_ErrorConsole.Output("Error %d creating ogg thread\n", g->thread.LastError());
            g->Release();
        }
    }
    return number;
}

OggSyncThread* COggAudio::SyncGroup(int number)
{
    return number >= 0 && size_t(number) < m_syncGroups.size() ? m_syncGroups[size_t(number)] : nullptr;
}

void COggAudio::DestroySyncGroup(int number)
{
    OggSyncThread* g = SyncGroup(number);
    if (!g) return;
    g->Release();
    delete g;
    m_syncGroups[size_t(number)] = nullptr;
}

// Gives the sound the next slot, or returns -1 when the group is full. The worker picks it up from
// pendingSound at the start of its next pass; it is heard from the next play command on.
int COggAudio::AddToSyncGroup(int number, cAudio_Sound* sound)
{
    OggSyncThread* g = SyncGroup(number);
    if (!g) return 0;
    const int slot = g->added;
    if (slot >= g->capacity) {
        g_ErrorConsole.Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    ++g->added;
    std::lock_guard<Mutex> hold(g->lock);
    SOggChannel* c = g->channels[size_t(slot)];
    c->active = 1;
    c->commands = OGG_CMD_PLAY;
    c->positionSeconds = 0.0f;
    c->listenerMask = 1;
    c->finishedBuffers = 0;
    c->pendingSound = sound;
    return slot;
}

// There is room for one command, so the latest one wins: a pause followed by a resume before the
// next pass leaves only the resume. Play is ignored for a group without sounds.
void COggAudio::SetSyncCommand(int number, int command)
{
    OggSyncThread* g = SyncGroup(number);
    if (!g) return;
    std::lock_guard<Mutex> hold(g->lock);
    if (command != 2 || g->added > 0) g->command = command;
}

void COggAudio::StartSyncGroup(int number) { SetSyncCommand(number, 2); }
void COggAudio::StopSyncGroup(int number) { SetSyncCommand(number, 1); }
void COggAudio::PauseSyncGroup(int number) { SetSyncCommand(number, 3); }
void COggAudio::ResumeSyncGroup(int number) { SetSyncCommand(number, 4); }

// A command still waiting answers before the mixer does, so a group reports playing right after
// StartSyncGroup, before its worker has run.
int COggAudio::GetSyncGroupState(int number)
{
    OggSyncThread* g = SyncGroup(number);
    if (!g) return 0;
    {
        std::lock_guard<Mutex> hold(g->lock);
        if (g->command == 1) return 0;
        if (g->command == 2 || g->command == 4) return 1;
        if (g->command == 3) return 2;
    }
    if (!g->block) return 0;
    ALint st = AL_INITIAL;
    alGetSourcei(g->source, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING ? 1 : (st == AL_PAUSED ? 2 : 0);
}

float COggAudio::GetSyncGroupTrackPos(int number)
{
    OggSyncThread* g = SyncGroup(number);
    if (!g) return -1.0f;
    cAudio_Sound* s = nullptr;
    int64_t position, longest = 0;
    {
        std::lock_guard<Mutex> hold(g->lock);
        // Until the worker's first pass after an add, the sound is found only in pendingSound.
        if (!g->channels.empty()) s = g->channels[0]->sound ? g->channels[0]->sound : g->channels[0]->pendingSound;
        position = g->syncPosition;
        for (int i = 0; i < g->added && i < g->capacity; ++i) longest = std::max(longest, g->channels[size_t(i)]->loopLength);
    }
    // The rate is looked up after the lock is released, so the worker does not wait for it.
    if (s && s->sampleRate <= 0) GetSoundInfo(s);
    const double rate = s && s->sampleRate > 0 ? double(s->sampleRate) : 44100.0;
    ALint samples = 0;
    if (g->block) alGetSourcei(g->source, AL_SAMPLE_OFFSET, &samples);
    // The decoded position runs ahead of what has played; the group's position stays within its
    // longest sound.
    int64_t frames = position + samples;
    if (longest > 0 && frames > longest) frames = longest;
    return float(double(frames) / rate);
}

// Refuses a group that has its own worker, so a pass never runs on two threads at once.
bool COggAudio::PollSyncGroup(int number)
{
    OggSyncThread* g = SyncGroup(number);
    return g && !g->started && g->block && g->Pass();
}

void COggAudio::DrawSyncGroupDebug(const DebugPen& pen)
{
    if (m_debugGroup < 0) return;
    int inUse = 0;
    for (OggSyncThread* g : m_syncGroups) inUse += g ? 1 : 0;
    char line[512];
    OggSyncThread* g = SyncGroup(m_debugGroup);
    const float h = pen.lineHeight();
    float y = 10.0f;
    if (!g) {
        std::snprintf(line, sizeof line, "Audio Sync Count %d", inUse);
        pen.shadowed(10.0f, y, 0xFF000000, 0xFFFFFFFF, line);
        return;
    }
    std::snprintf(line, sizeof line, "Audio Sync Count %d Debug %d, %d channels, %d fails", inUse, m_debugGroup, g->added, g->failures);
    pen.shadowed(10.0f, y, 0xFF000000, 0xFFFFFFFF, line);
    y += h;
    ALint queued = 0, state = AL_INITIAL, offset = 0;
    if (g->block) {
        alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    }
    for (int i = 0; i < queued; ++i) {
        const float x = 10.0f + float(i) * 105.0f;
        pen.rect(x, y, 100.0f, h, 0xFF808080);
        if (i == 0) {
            const int frameBytes = g->format == AL_FORMAT_MONO16 ? 2 : 4;
            // The offset counts frames from the start of the queue and is folded into one block:
            // 2048 stereo frames are 8192 bytes, which puts the mark 50 pixels into the 100 pixel
            // box.
            const float mark = x + float(offset * frameBytes % OGG_HALF_BYTES) * 100.0f / float(OGG_HALF_BYTES);
            pen.rect(mark, y, 1.0f, h, 0xFFFF0000);
        }
    }
    y += h;
    std::snprintf(line, sizeof line, "%d buffers queued", queued);
    pen.shadowed(10.0f, y, 0xFF000000, 0xFFFFFFFF, line);
    y += h;
    const bool sounding = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
    for (int i = 0; i < g->added && i < g->capacity; ++i) {
        const SOggChannel* c = g->channels[size_t(i)];
        const cAudio_Sound* s = c->sound;
        // Shows where the group's position falls inside this sound: 350000 in a sound of 100000
        // frames gives 50000. A length of 0, before the sound is opened, would otherwise divide by
        // zero.
        const int64_t wrapped = c->loopLength > 0 ? g->syncPosition % c->loopLength : 0;
        std::snprintf(line, sizeof line, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                      s && s->fileName ? static_cast<const char*>(s->fileName) : "NULL",
                      (long long)(sounding && s ? s->totalSamples : 0), c->info.channels, int(c->info.rate),
                      (long long)c->loopLength, (long long)wrapped);
        const bool audible = s && s->gain.Get() > 0.01f;
        const uint32_t colour = state == AL_PLAYING ? (audible ? 0xFFFFFFFF : 0xFF808080) : 0xFF0000FF;
        pen.shadowed(10.0f, y, 0xFF000000, colour, line);
        y += h;
    }
}
