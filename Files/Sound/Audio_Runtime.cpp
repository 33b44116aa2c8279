// Sounds made at run time: buffer sounds over a script buffer's bytes (played in place, the
// buffer's use count keeping it alive), play queues onto whose one voice scripts queue buffer
// sounds (each piece handed back by an event once played), streams from Ogg files, and the front
// of the Ogg streamer's sync groups.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Support/Support_Data_Structures.h"

// Makes sounds whose id is a table's base plus the slot they occupy. Queueing a piece first makes
// an ordinary buffer sound, then adds its mixer buffer to the queue's voice, which is created with
// the first piece. Audio_TickQueues takes finished buffers off that voice, and freeing their
// buffer sounds gives back the use count held on the script buffer. Streams record only a resolved
// path, and the sync group calls pass on to g_OggAudio while the engine is live.
extern COggAudio g_OggAudio;

namespace {

bool IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

// The first empty slot, else the table grows by `grow` and the first new slot is taken.
int TakeSlot(std::vector<cAudio_Sound*>& table, size_t grow, cAudio_Sound* sound)
{
    // Slots are reused but never moved, because ids are built from them. An id can therefore be
    // given out again once its sound is freed. With 16 full slots and a grow of 16, the table
    // becomes 32 long and slot 16 is returned; grow must be at least 1.
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = sound;
            return int(i);
        }
    }
    const size_t slot = table.size();
    table.resize(slot + grow, nullptr);
    table[slot] = sound;
    return int(slot);
}

void PostQueueEvent(int32_t queue, int buffer, bool shutdown)
{
    const char* none = nullptr;
    const int map = DsMap_CreateWithPairs(3, "queue_id", double(queue), none, "buffer_id", double(buffer), none,
                                          "queue_shutdown", shutdown ? 1.0 : 0.0, none);
    AsyncEvent_PostMap(map, 74);
}

// Unqueues the finished buffers of a source, freeing their buffer sounds and, for a queue's
// voice, reporting each one.
void UnqueueFinished(CNoise* voice, int32_t id, bool shutdown)
{
    // The count is read once, and a failed query leaves it at 0. Buffers that finish during the
    // loop wait for the next call.
    ALint processed = 0;
    alGetSourcei(voice->Source(), AL_BUFFERS_PROCESSED, &processed);
    for (ALint k = 0; k < processed; ++k) {
        ALuint b = 0;
        // Buffers come off one at a time, oldest first, so that each name can be traced to its own
        // buffer sound and events go out in playing order.
        alSourceUnqueueBuffers(voice->Source(), 1, &b);
        int bufferIndex = -1;
        for (size_t i = 0; i < g_Audio.bufferSounds.size(); ++i) {
            cAudio_Sound* s = g_Audio.bufferSounds[i];
            // The sound is found by its mixer buffer's name. If none matches, bufferIndex stays -1
            // and the event carries that.
            if (!s || b == 0 || s->mixerBuffer != int32_t(b)) continue;
            bufferIndex = s->bufferIndex;
            // This comes after the unqueueing, so the buffer is no longer in use by the source.
            // The queue's voice carries the queue's id, not the piece's, so freeing the piece does
            // not stop it.
            Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(i));
            break;
        }
        if (IsQueueId(voice->soundId)) PostQueueEvent(id, bufferIndex, shutdown);
    }
}

} // namespace

// ---- Buffer sounds -------------------------------------------------------------------------------
int32_t Audio_CreateBufferSound(int buffer, int format, int rate, int offset, int length, int channels)
{
    if (!Audio_IsLive()) return -1;
    if (format != eBuffer_U8 && format != eBuffer_S16) {
        RaiseRuntimeError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (!b) {
        g_ErrorConsole.Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->m_type == eBuffer_Grow) {
        g_ErrorConsole.Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b->m_usedSize == 0) {
        g_ErrorConsole.Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    rate = rate < 8000 ? 8000 : (rate > 48000 ? 48000 : rate);
    if (channels < 0 || channels > 2) {
        RaiseRuntimeError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits, since an offset near the top of the int range plus a length
    // would overflow and slip past the test. With 1000 bytes used, offset 600 and length 500 are
    // refused.
    if (length < 0 || int64_t(offset) + length > b->m_usedSize) {
        g_ErrorConsole.Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                              offset, length);
        return -1;
    }
    // A length of 0 asks for everything from the offset on: with 1000 bytes used and an offset of
    // 600, it becomes 400.
    if (length == 0) length = b->m_usedSize - offset;
    auto* sound = new cAudio_Sound();
    // The slot is taken before the mixer has accepted anything, so each failure below must both
    // delete the sound and empty the slot, or the table would hold a dangling pointer.
    const int slot = TakeSlot(g_Audio.bufferSounds, 16, sound);
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != 0) {
        delete sound;
        g_Audio.bufferSounds[size_t(slot)] = nullptr;
        return -1;
    }
    ALenum alFormat = format == eBuffer_U8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    // Only channels value 1 selects stereo; 0 and 2 both make a mono buffer, as the mixer places
    // only mono sounds in space.
    if (channels == 1) alFormat = format == eBuffer_U8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    sound->mixerBuffer = int32_t(name);
    alBufferData(name, alFormat, b->m_data + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != 0) {
        delete sound;
        g_Audio.bufferSounds[size_t(slot)] = nullptr;
        g_ErrorConsole.Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    const int bytes = format == eBuffer_U8 ? 1 : 2;
    sound->channels = channels == 1 ? 2 : 1;
    sound->sampleRate = rate;
    // Bytes divided by bytes per second: 96000 bytes of 16-bit stereo at 48000 give 96000 / (48000
    // * 2 * 2), or 0.5 seconds.
    sound->length = float(length) / float(rate * sound->channels * bytes);
    sound->bufferIndex = buffer;
    sound->gain.Set(1.0f, 0.0f);
    // Counted last, after every way of failing, so no failure has to undo it.
    // Audio_FreeBufferSound takes it off again.
    ++b->m_refCount;
    return AUDIO_BUFFER_SOUND_BASE + slot;
}

int Audio_FreeBufferSound(int32_t id)
{
    const int32_t slot = id - AUDIO_BUFFER_SOUND_BASE;
    if (id < AUDIO_BUFFER_SOUND_BASE || id >= AUDIO_QUEUE_BASE || size_t(slot) >= g_Audio.bufferSounds.size() ||
        !g_Audio.bufferSounds[size_t(slot)])
        return 0;
    // Voices are stopped while the sound is still in its table, before the record they name is
    // removed and deleted.
    for (CNoise* v : g_Audio.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    cAudio_Sound* s = g_Audio.bufferSounds[size_t(slot)];
    // The script buffer is looked up again by index, and nothing is counted down if it can no
    // longer be found.
    if (IBuffer* b = Buffer_Get(s->bufferIndex)) {
        if (b->m_refCount <= 0) g_ErrorConsole.Output("Decrementing buffer ref count to less than zero\n");
        else --b->m_refCount;
    }
    g_Audio.bufferSounds[size_t(slot)] = nullptr;
    delete s;
    return 1;
}

// ---- Play queues ---------------------------------------------------------------------------------
int32_t Audio_CreatePlayQueue(int format, int rate, int channels)
{
    if (!Audio_IsLive()) return -1;
    if (channels < 0 || channels > 2) {
        RaiseRuntimeError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != eBuffer_U8 && format != eBuffer_S16) {
        RaiseRuntimeError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    auto* q = new cAudio_Sound();
    q->isQueue = true;
    q->queueFormat = format;
    q->queueChannels = channels;
    q->sampleRate = rate < 48000 ? rate : 48000;
    // A queue has no mixer buffer of its own; -1 keeps it from matching any piece's buffer and
    // fails the test for a positive buffer in Audio_GetSoundLength.
    q->mixerBuffer = -1;
    q->length = 0;
    q->gain.Set(1.0f, 0.0f);
    const int32_t id = AUDIO_QUEUE_BASE + TakeSlot(g_Audio.queues, 1, q);
    g_ErrorConsole.Output("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueBufferSound(int32_t queue, int buffer, int offset, int length)
{
    if (!Audio_IsLive()) return -1;
    cAudio_Sound* q = IsQueueId(queue) ? Audio_FindSound(queue) : nullptr;
    if (!q) {
        g_ErrorConsole.Output("audio_queue_buffer_sound: Invalid queue id: %d\n", queue);
        return -1;
    }
    // The piece takes its format, rate and channels from the queue, so all buffers on the one
    // source agree, as the mixer requires of a source's queue.
    const int32_t piece = Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    cAudio_Sound* pieceSound = piece >= 0 ? Audio_FindSound(piece) : nullptr;
    if (!pieceSound) {
        g_ErrorConsole.Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", piece);
        return -1;
    }
    // The voice is made once, with the first piece, and kept in queueVoice; later pieces join it,
    // so each call returns the same voice id while that voice stays.
    if (!q->queueVoice) {
        // The voice carries the queue's id, by which the queue's mechanisms find it.
        const SoundPlayParams p = SoundPlayParams::Plain(queue, 10.0f, false);
        CNoise* v = Audio_AllocateVoice(queue, 10.0f);
        if (!v) {
            g_ErrorConsole.Output("audio_queue_buffer_sound: Failed to find free voice\n");
            return -1;
        }
        Audio_InitVoice(v, p);
        q->queueVoice = v;
    }
    const ALuint b = ALuint(pieceSound->mixerBuffer);
    alSourceQueueBuffers(q->queueVoice->Source(), 1, &b);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    // A looping source would repeat its queue and never report a buffer as processed, so no piece
    // would ever be handed back.
    alSourcei(q->queueVoice->Source(), AL_LOOPING, 0);
    return q->queueVoice->voiceId;
}

int Audio_FreePlayQueue(int32_t id)
{
    const int32_t slot = id - AUDIO_QUEUE_BASE;
    if (!IsQueueId(id) || size_t(slot) >= g_Audio.queues.size() || !g_Audio.queues[size_t(slot)]) return 0;
    cAudio_Sound* q = g_Audio.queues[size_t(slot)];
    if (CNoise* v = q->queueVoice) {
        // Stopping has no effect on a source that was never started. Playing it first means the
        // stop really takes hold, after which all queued buffers count as processed and can be
        // taken off.
        alSourcePlay(v->Source());
        alSourceStop(v->Source());
        // This must come before the voice is stopped for good and the queue deleted, since it
        // reads the source and the voice's sound id. Every piece is reported with queue_shutdown
        // set to 1.
        UnqueueFinished(v, id, true);
        Audio_StopVoice(v, true);
    }
    g_Audio.queues[size_t(slot)] = nullptr;
    delete q;
    return 1;
}

void Audio_ReleaseQueueBuffers(CNoise* voice, int32_t id, bool shutdown)
{
    if (voice) UnqueueFinished(voice, id, shutdown);
}

void Audio_TickQueues()
{
    for (size_t i = 0; i < g_Audio.queues.size(); ++i) {
        if (!g_Audio.queues[i]) continue;
        const int32_t id = AUDIO_QUEUE_BASE + int32_t(i);
        // Only the first voice carrying the queue's id that is not fading is served, as a queue
        // plays on a single voice.
        for (CNoise* v : g_Audio.voices) {
            if (v->fading != 0 || v->soundId != id) continue;
            Audio_ReleaseQueueBuffers(v, id, false);
            break;
        }
    }
}

// ---- Streams -------------------------------------------------------------------------------------
int32_t Audio_CreateStream(const char* fileName)
{
    if (!Audio_IsLive()) return -1;
    const char* name = fileName ? fileName : "";
    char path[2048];
    // The save area is tried before the bundle, so a saved file hides a bundled one of the same
    // name.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_MapSavePath(path, sizeof path, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_MapBundlePath(path, sizeof path, name);
    } else {
        g_ErrorConsole.Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    auto* s = new cAudio_Sound();
    // The fileStreamed flag is what makes Audio_GetType answer 1 for this sound.
    s->fileStreamed = s->compressed = true;
    s->fileName = path;
    s->resolvedPath = path;
    s->mixerBuffer = 0;
    // The length is left at 0, meaning unknown, so the first Audio_GetSoundLength call asks the
    // streamer for it.
    s->length = 0;
    s->gain.Set(1.0f, 0.0f);
    return AUDIO_STREAM_BASE + TakeSlot(g_Audio.streams, 1, s);
}

int Audio_DestroyStream(int32_t id)
{
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) {
        g_ErrorConsole.Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t slot = size_t(id - AUDIO_STREAM_BASE);
    if (slot >= g_Audio.streams.size() || !g_Audio.streams[slot]) return -1;
    for (CNoise* v : g_Audio.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    // The record is only marked: it stays in its slot and is not deleted here, so TakeSlot cannot
    // give the id to another stream meanwhile.
    g_Audio.streams[slot]->destroyed = true;
    return 1;
}

// ---- Sync groups ---------------------------------------------------------------------------------
int Audio_CreateSyncGroup(bool looping)
{
    if (!Audio_IsLive()) return -1;
    const int group = g_OggAudio.CreateSyncGroup(looping);
    Audio_CheckALError("Audio_CreateSyncGroup");
    return group;
}

void Audio_DestroySyncGroup(int group)
{
    if (Audio_IsLive()) g_OggAudio.DestroySyncGroup(group);
}

int Audio_PlayInSyncGroup(int group, int32_t soundId)
{
    if (!Audio_IsLive()) return -1;
    cAudio_Sound* s = Audio_FindSound(soundId);
    if (!s) {
        g_ErrorConsole.Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    // Groups are played by the Ogg streamer, which works only on streamed sounds, so a sound held
    // whole in a mixer buffer is refused.
    if (!s->Streamed()) {
        g_ErrorConsole.Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(s->group)) {
        g_ErrorConsole.Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), s->group);
        return -1;
    }
    char path[1024];
    s->ResolveBundleFile(path, sizeof path);
    return g_OggAudio.PlaySound(s, nullptr, group);
}

void Audio_StartSyncGroup(int group)
{
    if (Audio_IsLive()) g_OggAudio.StartSyncGroup(group);
}
void Audio_StopSyncGroup(int group)
{
    if (Audio_IsLive()) g_OggAudio.StopSyncGroup(group);
}
void Audio_PauseSyncGroup(int group)
{
    if (Audio_IsLive()) g_OggAudio.PauseSyncGroup(group);
}
void Audio_ResumeSyncGroup(int group)
{
    if (Audio_IsLive()) g_OggAudio.ResumeSyncGroup(group);
}
// Answers -1 while the engine is not live, which tells that case apart from a group standing at
// position 0.
float Audio_SyncGroupGetTrackPos(int group) { return Audio_IsLive() ? g_OggAudio.GetSyncGroupTrackPos(group) : -1.0f; }
bool Audio_SyncGroupIsPlaying(int group) { return Audio_IsLive() && g_OggAudio.SyncGroupIsPlaying(group); }
bool Audio_SyncGroupIsPaused(int group) { return Audio_IsLive() && g_OggAudio.SyncGroupIsPaused(group); }
