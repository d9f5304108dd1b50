#include "engine/audio/MixerSoundPlayer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "engine/audio/AlsaMessages.h"
#include "engine/audio/Limiter.h"
#include "platform/Log.h"

namespace engine {

namespace {

// Each name is both the file name without its extension and the key that callers pass in.
constexpr const char* Effects[] = {"vacuum", "flame", "pop",     "thud",     "release",
                                   "coins",  "plot",  "upgrade", "tutorial", "button"};
// The position here becomes the loop's channel number. A loop must also be listed in Effects, or
// its file isn't loaded.
constexpr const char* Loops[] = {"vacuum", "flame"};
constexpr int Channels = 16;
constexpr int BytesPerFrame = 4;  // 16-bit stereo

// Written by the audio thread, read by the main thread.
std::atomic<long long> mixedFrames{0};

// After the channels are summed (with headroom): the limiter, when the device plays
// 16-bit stereo, then the count.
void AfterMix(void* limiter, Uint8* stream, int length) {
    if (limiter != nullptr)
        static_cast<Limiter*>(limiter)->Process(reinterpret_cast<std::int16_t*>(stream),
                                                static_cast<std::size_t>(length) / 2);
    mixedFrames += length / BytesPerFrame;
}

// Equal-power panning: the far side fades as the near side keeps its level.
void Pan(int channel, float side) {
    const float angle = (std::clamp(side, -1.0f, 1.0f) + 1.0f) * 0.25f * std::numbers::pi_v<float>;
    Mix_SetPanning(channel, static_cast<Uint8>(std::lround(255.0f * std::cos(angle))),
                   static_cast<Uint8>(std::lround(255.0f * std::sin(angle))));
}

// The share of each sound's level it is mixed at: the limiter's headroom, when it runs.
float headroom = 1.0f;

int MixVolume(float volume) {
    return static_cast<int>(
        std::lround(std::clamp(volume, 0.0f, 1.0f) * headroom * MIX_MAX_VOLUME));
}

// Whether a volume is heard at all, whatever the headroom.
bool Audible(float volume) {
    return std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME) > 0;
}

// What the ALSA library complained of while the device was sought, for the log's line:
// empty when nothing.
std::string AlsaSaid() {
    std::string first;
    const int count = AlsaMessages::Take(first);
    if (count == 0)
        return std::string();
    return "; the ALSA library said \"" + first + "\"" +
           (count > 1 ? " and " + std::to_string(count - 1) + " things more" : std::string());
}

}  // namespace

std::unique_ptr<MixerSoundPlayer> MixerSoundPlayer::Open(const std::string& soundDirectory) {
    std::unique_ptr<MixerSoundPlayer> player(new MixerSoundPlayer());
    AlsaMessages::Catch();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        platform::Log::Info(std::string("There is no audio device (") + SDL_GetError() +
                            AlsaSaid() + "); the game runs silent.");
        return player;
    }
    player->_audioStarted = true;
    if (Mix_OpenAudio(Frequency, AUDIO_S16SYS, 2, 1024) != 0) {
        platform::Log::Info(std::string("There is no audio device (") + Mix_GetError() +
                            AlsaSaid() + "); the game runs silent.");
        return player;
    }
    // A device that opened after the library's complaints (a missing card, then another).
    if (const std::string said = AlsaSaid(); !said.empty())
        platform::Log::Info("The sound plays, though" + said.substr(1) + ".");
    player->_open = true;
    mixedFrames = 0;
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    headroom = 1.0f;
    if (Mix_QuerySpec(&frequency, &format, &channels) != 0 && format == AUDIO_S16SYS &&
        channels == 2) {
        player->_limiter = std::make_unique<Limiter>(frequency);
        headroom = 1.0f / Limiter::MakeUpGain;
    }
    Mix_SetPostMix(AfterMix, player->_limiter.get());
    Mix_AllocateChannels(Channels);
    Mix_ReserveChannels(static_cast<int>(std::size(Loops)));
    int channel = 0;
    for (const char* loop : Loops) {
        player->_loopChannels[loop] = channel;
        player->_loopPlaying[channel] = false;
        ++channel;
    }
    player->Load(soundDirectory);
    return player;
}

void MixerSoundPlayer::Load(const std::string& directory) {
    std::vector<std::string> missing;
    for (const char* name : Effects) {
        const std::string path = directory + "/" + name + ".wav";
        Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
        if (chunk == nullptr) {
            missing.push_back(name);
            continue;
        }
        _chunks[name] = chunk;
    }
    const std::string musicPath = directory + "/music.wav";
    _music = Mix_LoadMUS(musicPath.c_str());
    // The tune starts with its first volume, so a muted tune never sounds at all.
    if (_music == nullptr)
        missing.push_back("music");
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        platform::Log::Warning("The sounds " + names + " are missing from " + directory +
                               "; they stay silent.");
    }
}

MixerSoundPlayer::~MixerSoundPlayer() {
    if (_open) {
        // Playback stops and the hook goes before the chunks and music are freed, and they are
        // freed before the mixer that loaded them closes.
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        Mix_SetPostMix(nullptr, nullptr);
        for (auto& [name, chunk] : _chunks)
            Mix_FreeChunk(chunk);
        if (_music != nullptr)
            Mix_FreeMusic(_music);
        Mix_CloseAudio();
    }
    if (_audioStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

long long MixerSoundPlayer::MixedFrames() const {
    return mixedFrames.load();
}

void MixerSoundPlayer::Note(std::string_view sound, float volume) {
    _played.push_back({std::string(sound), volume, MixedFrames()});
}

void MixerSoundPlayer::StartOn(int channel, Mix_Chunk* chunk, int loops, float volume, float side) {
    // A channel of -1 asks for any free unreserved one. The returned number is the one really
    // used, so volume and side must be set on that; with none free the result is -1 and the sound
    // is dropped.
    channel = Mix_PlayChannel(channel, chunk, loops);
    if (channel < 0)
        return;
    Mix_Volume(channel, MixVolume(volume * _effectsVolume));
    Pan(channel, side);
}

void MixerSoundPlayer::Play(std::string_view sound, float volume, float side) {
    if (!_open || volume * _effectsVolume <= 0.0f)
        return;
    auto it = _chunks.find(sound);
    if (it == _chunks.end())
        return;
    // The note holds the effective volume, but StartOn gets the raw one because it multiplies by
    // the effects volume itself. With 0.5 for both, 0.25 is noted and the channel is set to 32.
    Note(sound, volume * _effectsVolume);
    StartOn(-1, it->second, 0, volume, side);
}

// Can be called every frame: the stored flag tells a start or stop from a mere change of volume or
// side, so a running loop isn't restarted.
void MixerSoundPlayer::SetLoop(std::string_view sound, bool playing, float volume, float side) {
    if (!_open)
        return;
    auto channel = _loopChannels.find(sound);
    auto chunk = _chunks.find(sound);
    if (channel == _loopChannels.end() || chunk == _chunks.end())
        return;
    const int c = channel->second;
    const bool audible = playing && volume * _effectsVolume > 0.0f;
    if (!audible) {
        if (_loopPlaying[c])
            Mix_HaltChannel(c);
        _loopPlaying[c] = false;
        return;
    }
    if (!_loopPlaying[c]) {
        Note(sound, volume * _effectsVolume);
        // A loop count of -1 repeats until the channel is halted.
        StartOn(c, chunk->second, -1, volume, side);
        _loopPlaying[c] = true;
        return;
    }
    Mix_Volume(c, MixVolume(volume * _effectsVolume));
    Pan(c, side);
}

void MixerSoundPlayer::SetEffectsVolume(float volume) {
    // Kept even without a device. A new level above 0 reaches a running loop at its next SetLoop
    // call.
    _effectsVolume = std::clamp(volume, 0.0f, 1.0f);
    if (!_open)
        return;
    // Loops already playing stop when muted and come back with the next frame's look.
    if (_effectsVolume <= 0.0f) {
        for (auto& [channel, playing] : _loopPlaying) {
            if (playing)
                Mix_HaltChannel(channel);
            // Clearing the flag lets SetLoop start the loop afresh, from its beginning, once
            // effects are audible again.
            playing = false;
        }
    }
}

void MixerSoundPlayer::SetMusicVolume(float volume) {
    if (!_open || _music == nullptr)
        return;
    Mix_VolumeMusic(MixVolume(volume));
    if (Audible(volume) && Mix_PlayingMusic() == 0) {
        Note("music", volume);
        Mix_PlayMusic(_music, -1);
    } else if (!Audible(volume) && Mix_PlayingMusic() != 0) {
        Mix_HaltMusic();
    }
}

}  // namespace engine
