#pragma once

namespace engine {
class Engine;
}

namespace app {

// Puts a colour mark (a shape per colour) on every slime, on the farmer's templates of
// released slimes (so their copies carry one), on every slime mountain and on the HUD's
// counter images, so the four colours can be told apart without colour. The HUD draws
// them while the marks are switched on.
class ColourMarks {
public:
    static void Attach(engine::Engine& engine);
};

}  // namespace app
