#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/ui/Label.h"

namespace engine {

class Canvas;
class Engine;
class GameObject;

// What the HUD shows for a scene, as a back-to-front list of simple shapes in screen
// pixels (bottom left, y up, as the widget model and the input system count). The
// widget model alone decides what is where; this only reads it, so the picture and the
// pointer's hit tests always agree. World-space canvases come first, at their objects'
// places on screen, then the screen-space canvases by sorting order (scene order among
// equals), then the joystick.
class HudLayout {
public:
    struct Item {
        enum class Kind {
            // A filled rectangle (a panel).
            Box,
            // An image: a shape chosen by the sprite name, or a plain box without one.
            Sprite,
            Text,
            // The joystick's ring and its knob: circles around the rectangle's centre.
            StickBase,
            StickKnob
        };
        Kind kind = Kind::Box;
        // The widget's object; nullptr for the joystick.
        const GameObject* source = nullptr;
        glm::vec2 min{0.0f};
        glm::vec2 size{0.0f};
        glm::vec4 color{1.0f};
        std::string sprite;
        std::string text;
        // Screen pixels.
        float fontSize = 0.0f;
        TextAlignment alignment = TextAlignment::MiddleCenter;
        // A button that cannot be used now (greyed out).
        bool dimmed = false;
        bool worldSpace = false;
        // How full a "ring" sprite is, 0..1.
        float progress = 0.0f;
    };

    // The HUD of the engine's scene on a screen of the given size (window pixels), with
    // the camera's view-projection for the world-space canvases. With `colourMarks` the
    // colour marks (ColourMark) are drawn too: over the world's objects first, then on
    // the images that carry them. A mark is a Sprite item named "mark0" to "mark3". Rings
    // (ProgressRing) that are not empty come with the world's marks, as "ring" sprites.
    static std::vector<Item> Build(const Engine& engine, const glm::mat4& viewProjection,
                                   const glm::vec2& screenSize, bool colourMarks = false);

    // Where a world point appears on the screen (bottom left, y up); false when it is
    // behind the camera or outside the view.
    static bool Project(const glm::mat4& viewProjection, const glm::vec3& world,
                        const glm::vec2& screenSize, glm::vec2& screen);
};

}  // namespace engine
