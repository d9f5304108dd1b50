#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// Where a label's text sits inside its Widget rectangle.
enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// A line (or lines) of text drawn inside its object's Widget rectangle.
class Label : public ComponentBase<Label> {
public:
    const std::string& Text() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    // In reference pixels.
    float FontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size > 0.0f ? size : _fontSize; }
    const glm::vec4& Color() const { return _color; }
    void SetColor(const glm::vec4& color) { _color = color; }
    // A box of this colour behind the label's rectangle, so the text reads over any
    // ground; fully transparent (the default) draws none.
    const glm::vec4& Backing() const { return _backing; }
    void SetBacking(const glm::vec4& color) { _backing = color; }
    TextAlignment Alignment() const { return _alignment; }
    void SetAlignment(TextAlignment alignment) { _alignment = alignment; }

    // Reads an alignment's name as scene files write it ("MiddleCenter"); nullopt if it
    // names none.
    static std::optional<TextAlignment> ParseAlignment(std::string_view name);
    static std::string_view AlignmentName(TextAlignment alignment);

private:
    std::string _text;
    float _fontSize = 36.0f;
    glm::vec4 _color{1.0f};
    glm::vec4 _backing{0.0f};
    TextAlignment _alignment = TextAlignment::MiddleCenter;
};

}  // namespace engine
