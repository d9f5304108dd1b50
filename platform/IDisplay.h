#pragma once

namespace platform {

// The screen the game draws to: its resolution, the frame rate the game asks for and the
// vertical-sync setting. The game and the services client read and change these; the
// implementation decides what a change means on its kind of display.
class IDisplay {
public:
    // The target frame rate that leaves the choice to the platform.
    static constexpr int DefaultFrameRate = -1;
    static constexpr int MaxVSyncCount = 4;

    virtual ~IDisplay() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool IsFullScreen() const = 0;
    // Both sides must be positive; a refused size leaves the current one in place.
    virtual void SetResolution(int width, int height, bool fullScreen) = 0;

    // Frames per second the game asks for, or DefaultFrameRate.
    virtual int TargetFrameRate() const = 0;
    virtual void SetTargetFrameRate(int framesPerSecond) = 0;

    // How many vertical blanks a frame waits for: 0 (off) to MaxVSyncCount.
    virtual int VSyncCount() const = 0;
    virtual void SetVSyncCount(int count) = 0;
};

}  // namespace platform
