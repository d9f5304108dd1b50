#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ISoundPlayer.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

class Limiter;

// Plays the game's sounds through SDL's audio and SDL_mixer, mixed with headroom and
// brought back to level by a limiter, so effects that land together never clip. The effects and the
// tune are WAV files of one folder, loaded once at start. Each loop keeps a channel of its own, so
// it can be turned up, down and sideways while it plays; one-shot effects share the rest.
//
// Without an audio device the game runs silent: Open says so in one info line and every
// call does nothing. Each sound started is also noted with the number of sample frames
// the mixer had produced by then, which is where it begins in the output (the disk
// driver's file in the tests).
class MixerSoundPlayer final : public platform::ISoundPlayer {
public:
    struct Played {
        std::string sound;
        float volume = 0.0f;
        // Sample frames mixed before the sound was started.
        long long frame = 0;
    };
    static constexpr int Frequency = 44100;

    // Opens the default audio device and loads every sound of the folder; a player that
    // has no device or no sounds is silent (and says why once).
    static std::unique_ptr<MixerSoundPlayer> Open(const std::string& soundDirectory);
    ~MixerSoundPlayer() override;
    MixerSoundPlayer(const MixerSoundPlayer&) = delete;
    MixerSoundPlayer& operator=(const MixerSoundPlayer&) = delete;

    bool IsSilent() const { return !_open; }

    void Play(std::string_view sound, float volume, float side) override;
    void SetLoop(std::string_view sound, bool playing, float volume, float side) override;
    void SetEffectsVolume(float volume) override;
    void SetMusicVolume(float volume) override;

    // Every sound started so far (loops when they start), in order.
    const std::vector<Played>& PlayedSounds() const { return _played; }
    // Sample frames the mixer has produced since the device opened.
    long long MixedFrames() const;

private:
    MixerSoundPlayer() = default;
    void Load(const std::string& directory);
    void StartOn(int channel, Mix_Chunk* chunk, int loops, float volume, float side);
    void Note(std::string_view sound, float volume);

    // Runs on the audio thread once the device is open; the main thread only makes it.
    std::unique_ptr<Limiter> _limiter;
    bool _open = false;
    bool _audioStarted = false;
    std::map<std::string, Mix_Chunk*, std::less<>> _chunks;
    Mix_Music* _music = nullptr;
    // The channel of each loop, and whether it plays.
    std::map<std::string, int, std::less<>> _loopChannels;
    std::map<int, bool> _loopPlaying;
    float _effectsVolume = 1.0f;
    std::vector<Played> _played;
};

}  // namespace engine
