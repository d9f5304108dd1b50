#pragma once

namespace platform {
class IPreferences;
}

namespace app {

// The player's settings of the desktop build, kept in the preferences store under keys of
// their own (the farm's and the services client's keys are not touched) and read at start.
// A stored value out of its range is a damaged save: it is reported and the default is
// used, so a bad value never stops the game.
struct DesktopSettings {
    static constexpr const char* SoundVolumeKey = "desktopSoundVolume";
    static constexpr const char* MusicVolumeKey = "desktopMusicVolume";
    static constexpr const char* QualityKey = "desktopQuality";
    static constexpr const char* FullScreenKey = "desktopFullScreen";
    static constexpr const char* ColourMarksKey = "desktopColourMarks";
    static constexpr const char* WindowWidthKey = "desktopWindowWidth";
    static constexpr const char* WindowHeightKey = "desktopWindowHeight";
    static constexpr const char* ControlsHintShownKey = "desktopControlsHintShown";

    // Volumes in steps of a tenth: 0 is silent, 10 full.
    static constexpr int MaxVolume = 10;
    // 0 is Automatic (the services client's tuning); 1-10 a fixed level for this device.
    static constexpr int Automatic = 0;
    static constexpr int MaxQuality = 10;
    static constexpr int MinWindowSide = 320;
    static constexpr int MaxWindowSide = 16384;

    int soundVolume = 8;
    int musicVolume = 5;
    int quality = Automatic;
    bool fullScreen = false;
    bool colourMarks = true;
    // 0 until the window has been resized once.
    int windowWidth = 0;
    int windowHeight = 0;
    bool controlsHintShown = false;

    static DesktopSettings Load(const platform::IPreferences& preferences);
    // Writes every setting (each write is durable on its own).
    void Store(platform::IPreferences& preferences) const;
};

}  // namespace app
