#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/FarmLayout.h"
#include "tests/e2e/Picture.h"
#include "tests/e2e/Process.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/TempDir.h"

namespace tests {

// The windowed game on a private X server, its sound written to a file by SDL's disk
// audio driver (raw 16-bit stereo at 44.1 kHz, in real time).
class DesktopRun : public ::testing::Test {
public:
    static inline const std::string Binary = SLIMEFARM_BINARY;
    static inline const std::string ArtefactDir = SLIMEFARM_ARTEFACT_DIR;
    static constexpr int ScreenWidth = 1280;
    static constexpr int ScreenHeight = 720;
    static constexpr int SampleRate = 44100;

protected:
    void SetUp() override {
        ASSERT_FALSE(_display.Name().empty()) << _display.Error();
        setenv("DISPLAY", _display.Name().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        unsetenv("WAYLAND_DISPLAY");
        std::filesystem::create_directories(ArtefactDir);
    }
    void TearDown() override {
        unsetenv("DISPLAY");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    void SetPref(const std::string& save, const std::string& key, int value) {
        ASSERT_EQ(tests::RunProgram(Binary, {"prefs", "set", key, std::to_string(value), "--int",
                                             "--prefs", _dir.File(save)}),
                  0);
    }

    // A windowed run on the save `save`; its state, its screenshot (kept as an artefact
    // under `name`) and its sound file.
    nlohmann::json Run(const std::string& save, const std::string& name,
                       std::vector<std::string> args, const std::string& script = {}) {
        setenv("SDL_DISKAUDIOFILE", Audio(name).c_str(), 1);
        if (!script.empty()) {
            std::ofstream(_dir.File(name + ".input")) << script;
            args.insert(args.end(), {"--input", _dir.File(name + ".input")});
        }
        const std::string shot = ArtefactDir + "/" + name + ".png";
        args.insert(args.end(), {"--offline", "--prefs", _dir.File(save), "--screenshot", shot,
                                 "--state-out", _dir.File(name + ".json")});
        std::string errors;
        EXPECT_EQ(tests::RunProgram(Binary, args, &errors), 0) << errors;
        EXPECT_TRUE(pictures[name].Load(shot)) << errors;
        return nlohmann::json::parse(tests::ReadFile(_dir.File(name + ".json")), nullptr, false);
    }

    std::string Audio(const std::string& name) const { return _dir.File(name + ".raw"); }

    // Sample frames in a run's sound file.
    long long AudioFrames(const std::string& name) const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(Audio(name), error);
        return error ? 0 : static_cast<long long>(bytes / 4);
    }

    // Samples of a run's sound file at full scale, where the mix clipped.
    long long ClippedSamples(const std::string& name) const {
        std::ifstream in(Audio(name), std::ios::binary);
        long long clipped = 0;
        std::int16_t sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof(sample))) {
            if (sample >= 32767 || sample <= -32767)
                ++clipped;
        }
        return clipped;
    }

    // The RMS amplitude (0..1) of the sound file's frames [start, start + length), by sox.
    double Energy(const std::string& name, long long start, long long length) const {
        std::string report;
        const int rc =
            tests::RunProgram("/usr/bin/sox",
                              {"-t", "raw", "-r", std::to_string(SampleRate), "-e",
                               "signed-integer", "-b", "16", "-c", "2", Audio(name), "-n", "trim",
                               std::to_string(start) + "s", std::to_string(length) + "s", "stat"},
                              &report);
        EXPECT_EQ(rc, 0) << report;
        const std::string label = "RMS     amplitude:";
        const std::size_t at = report.find(label);
        if (at == std::string::npos) {
            ADD_FAILURE() << report;
            return -1.0;
        }
        return std::stod(report.substr(at + label.size()));
    }

    tests::VirtualDisplay _display{ScreenWidth, ScreenHeight};
    tests::TempDir _dir;
    std::map<std::string, tests::Picture> pictures;
    tests::FarmLayout layout;
};

}  // namespace tests
