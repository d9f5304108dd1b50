#include "app/InputScript.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {

namespace {

// Carriage returns count as blanks, so a script with CRLF line ends reads the same although Load
// opens the file in binary mode.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a finite number: "1.5s" fails because ptr stops before the end, and "inf"
// parses but fails isfinite. out may have been written even when the result is false.
bool Number(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

}  // namespace

bool InputScript::IsKnownKey(std::string_view name) {
    return name == "escape" || name == "f11" || name == "f3";
}

bool InputScript::Parse(std::string_view text, std::vector<InputEvent>& out, std::string& error) {
    std::vector<InputEvent> events;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return false;
        };
        InputEvent e;
        if (!Number(w[0], e.time) || e.time < 0)
            return fail("expected a time in seconds, not \"" + w[0] + "\"");
        if (w.size() < 2)
            return fail("expected an event after the time");
        const std::string& kind = w[1];
        std::size_t expectedWords = 2;
        if (kind == "down") {
            e.kind = InputEvent::Kind::Down;
        } else if (kind == "up") {
            e.kind = InputEvent::Kind::Up;
        } else if (kind == "pause") {
            e.kind = InputEvent::Kind::Pause;
        } else if (kind == "resume") {
            e.kind = InputEvent::Kind::Resume;
        } else if (kind == "focus") {
            e.kind = InputEvent::Kind::Focus;
        } else if (kind == "blur") {
            e.kind = InputEvent::Kind::Blur;
        } else if (kind == "press") {
            e.kind = InputEvent::Kind::Press;
            expectedWords = 3;
            if (w.size() < 3)
                return fail("press needs the button's name");
            e.button = w[2];
        } else if (kind == "key") {
            e.kind = InputEvent::Kind::Key;
            expectedWords = 3;
            if (w.size() < 3 || !IsKnownKey(w[2]))
                return fail("key needs one of escape, f11, f3");
            e.button = w[2];
        } else if (kind == "stick") {
            e.kind = InputEvent::Kind::Stick;
            expectedWords = 4;
            double h = 0;
            double v = 0;
            if (w.size() < 4 || !Number(w[2], h) || !Number(w[3], v) || std::fabs(h) > 1 ||
                std::fabs(v) > 1)
                return fail("stick needs two values from -1 to 1");
            e.horizontal = static_cast<float>(h);
            e.vertical = static_cast<float>(v);
        } else {
            return fail("unknown event \"" + kind + "\"");
        }
        if (w.size() != expectedWords)
            return fail("unexpected text after the event");
        events.push_back(std::move(e));
    }
    // Events keep their order within one time.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
    out = std::move(events);
    return true;
}

bool InputScript::Load(const std::string& path, std::vector<InputEvent>& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the input file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file sets failbit on text, but str() is still empty and Parse accepts it as a
    // script without events.
    text << file.rdbuf();
    if (!Parse(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace app
