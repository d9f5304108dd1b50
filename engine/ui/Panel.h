#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// A plain rectangle behind a group of widgets: it fills its object's Widget rectangle
// with a colour (fully transparent for a panel that only groups).
class Panel : public ComponentBase<Panel> {
public:
    const glm::vec4& Color() const { return _color; }
    void SetColor(const glm::vec4& color) { _color = color; }

private:
    glm::vec4 _color{0.0f, 0.0f, 0.0f, 0.5f};
};

}  // namespace engine
