/*
 * Carries the desktop settings between the preferences, where each is an integer, and the struct
 * the game uses. Load checks every value and falls back to a default, while Store writes without
 * checks, so whoever changes a setting must keep it within the limits or the next Load refuses it.
 */
#include "app/desktop/DesktopSettings.h"

#include <string>

#include "platform/IPreferences.h"
#include "platform/Log.h"

namespace app {

namespace {

int ReadInt(const platform::IPreferences& preferences, const char* key, int fallback, int least,
            int most) {
    // Asked first because the fallback may itself lie outside the range: a missing window side
    // returns 0 without a warning, although 0 is below the least side allowed. Both limits are
    // inclusive.
    if (!preferences.HasKey(key))
        return fallback;
    const int value = preferences.GetInt(key, fallback);
    if (value < least || value > most) {
        platform::Log::Warning(std::string("The stored setting ") + key + " = " +
                               std::to_string(value) + " is out of range (" +
                               std::to_string(least) + " to " + std::to_string(most) +
                               "); the game uses " + std::to_string(fallback) + ".");
        return fallback;
    }
    return value;
}

// Only 0 and 1 are accepted; a stored 2 gives a warning and the fallback, not true.
bool ReadBool(const platform::IPreferences& preferences, const char* key, bool fallback) {
    return ReadInt(preferences, key, fallback ? 1 : 0, 0, 1) == 1;
}

}  // namespace

DesktopSettings DesktopSettings::Load(const platform::IPreferences& preferences) {
    // The struct's own defaults serve as the fallbacks below.
    DesktopSettings s;
    s.soundVolume = ReadInt(preferences, SoundVolumeKey, s.soundVolume, 0, MaxVolume);
    s.musicVolume = ReadInt(preferences, MusicVolumeKey, s.musicVolume, 0, MaxVolume);
    s.quality = ReadInt(preferences, QualityKey, s.quality, Automatic, MaxQuality);
    s.fullScreen = ReadBool(preferences, FullScreenKey, s.fullScreen);
    s.colourMarks = ReadBool(preferences, ColourMarksKey, s.colourMarks);
    s.controlsHintShown = ReadBool(preferences, ControlsHintShownKey, s.controlsHintShown);
    // A size is kept only whole: one side without the other is no size.
    const int width = ReadInt(preferences, WindowWidthKey, 0, MinWindowSide, MaxWindowSide);
    const int height = ReadInt(preferences, WindowHeightKey, 0, MinWindowSide, MaxWindowSide);
    // A valid width with a missing or refused height leaves the height at 0, so neither side is
    // taken over.
    if (width > 0 && height > 0) {
        s.windowWidth = width;
        s.windowHeight = height;
    }
    return s;
}

void DesktopSettings::Store(platform::IPreferences& preferences) const {
    preferences.SetInt(SoundVolumeKey, soundVolume);
    preferences.SetInt(MusicVolumeKey, musicVolume);
    preferences.SetInt(QualityKey, quality);
    preferences.SetInt(FullScreenKey, fullScreen ? 1 : 0);
    preferences.SetInt(ColourMarksKey, colourMarks ? 1 : 0);
    preferences.SetInt(ControlsHintShownKey, controlsHintShown ? 1 : 0);
    // Without a known size, the stored size keys are left as they are instead of being overwritten
    // with 0.
    if (windowWidth > 0 && windowHeight > 0) {
        preferences.SetInt(WindowWidthKey, windowWidth);
        preferences.SetInt(WindowHeightKey, windowHeight);
    }
}

}  // namespace app
