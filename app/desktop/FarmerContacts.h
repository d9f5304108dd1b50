#pragma once

#include <functional>

#include "engine/core/Component.h"

namespace app {

// Sits beside the farmer's controller and hears the same trigger contacts, after the
// controller has acted on them, so the desktop layer can tell a refused catch from a
// caught one without changing the farmer.
class FarmerContacts : public engine::ComponentBase<FarmerContacts> {
public:
    std::function<void(engine::Collider& other)> entered;

    void OnTriggerEnter(engine::Collider& other) override {
        if (entered)
            entered(other);
    }
};

}  // namespace app
