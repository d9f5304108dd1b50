#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"

namespace tests {

// Writes every trigger contact it receives as "<label>.<Hook>(<other object>)" into a
// shared journal, and runs an optional action after writing, so a test can act from
// inside a delivery.
class Probe : public engine::ComponentBase<Probe> {
public:
    Probe(std::vector<std::string>* journal, std::string label)
        : _journal(journal), _label(std::move(label)) {}

    void OnTriggerEnter(engine::Collider& other) override { Note("Enter", other); }
    void OnTriggerStay(engine::Collider& other) override { Note("Stay", other); }
    void OnTriggerExit(engine::Collider& other) override { Note("Exit", other); }

    std::function<void(const std::string& hook, engine::Collider& other)> action;

private:
    void Note(const char* hook, engine::Collider& other) {
        _journal->push_back(_label + "." + hook + "(" + other.GetGameObject().Name() + ")");
        if (action)
            action(hook, other);
    }

    std::vector<std::string>* _journal;
    std::string _label;
};

}  // namespace tests
