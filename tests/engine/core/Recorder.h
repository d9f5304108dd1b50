/*
 * Turns component hooks into text so that tests can compare their order. Recorders on several
 * objects share one journal, which keeps their hooks in the order they ran, and Only then narrows
 * it to the entries of interest.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace tests {

// A component that writes every hook it receives as "<label>.<Hook>" into a shared journal.
class Recorder : public engine::ComponentBase<Recorder> {
public:
    // The journal is not owned and is written without a null check, so it must outlive the
    // component.
    Recorder(std::vector<std::string>* journal, std::string label)
        : _journal(journal), _label(std::move(label)) {}

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationFocus(bool focused) override { Note(focused ? "Focus" : "Blur"); }
    void OnApplicationQuit() override { Note("Quit"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

    const std::string& Label() const { return _label; }

private:
    void Note(const char* hook) { _journal->push_back(_label + "." + hook); }
    std::vector<std::string>* _journal;
    std::string _label;
};

// Journal entries that start with the prefix, in order.
inline std::vector<std::string> Only(const std::vector<std::string>& journal,
                                     const std::string& suffix) {
    std::vector<std::string> out;
    for (const auto& e : journal) {
        // The length check comes first because the unsigned subtraction would wrap for an entry
        // shorter than the suffix. "Start" selects "a.Start" and "b.Start".
        if (e.size() >= suffix.size() &&
            e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e);
    }
    return out;
}

}  // namespace tests
