#pragma once

#include <string>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// A picture filling its object's Widget rectangle: a sprite, by name, tinted by a colour;
// without a sprite, the colour alone.
class Image : public ComponentBase<Image> {
public:
    const glm::vec4& Color() const { return _color; }
    void SetColor(const glm::vec4& color) { _color = color; }
    const std::string& SpriteName() const { return _spriteName; }
    void SetSpriteName(std::string name) { _spriteName = std::move(name); }

private:
    glm::vec4 _color{1.0f};
    std::string _spriteName;
};

}  // namespace engine
