#include "engine/render/HudRenderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "engine/render/GlApi.h"
#include "platform/Log.h"

namespace engine {

namespace {

// DejaVu Sans Bold (Debian's fonts-dejavu-core) reads well over a busy 3D scene; without
// it the HUD falls back to ImGui's built-in font.
constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The font is rasterised at a few sizes so that text is always drawn from glyphs at least
// as large as it appears, which keeps it sharp at every window size.
constexpr std::array<float, 3> FontSizes = {20.0f, 36.0f, 64.0f};
constexpr float OverlayFontSize = 16.0f;
constexpr float Pi = std::numbers::pi_v<float>;

// Clamps first, so that dimming and packing into bytes work on values within 0..1.
ImU32 ToColor(glm::vec4 color, bool dimmed = false, float alphaScale = 1.0f) {
    color = glm::clamp(color, glm::vec4(0.0f), glm::vec4(1.0f));
    // Squeezes the colour into a narrow dark range and keeps its alpha: white becomes 0.57 grey
    // and black 0.12.
    if (dimmed)
        color = glm::vec4(glm::vec3(color) * 0.45f + glm::vec3(0.12f), color.a);
    color.a *= alphaScale;
    return ImGui::ColorConvertFloat4ToU32(ImVec4(color.r, color.g, color.b, color.a));
}

glm::vec4 Darker(const glm::vec4& color, float factor) {
    return glm::vec4(glm::vec3(color) * factor, color.a);
}

// An alignment that is neither upper nor lower is placed in the middle by PaintText; the left and
// right tests work the same way for the horizontal.
bool IsUpper(TextAlignment a) {
    return a == TextAlignment::UpperLeft || a == TextAlignment::UpperCenter ||
           a == TextAlignment::UpperRight;
}
bool IsLower(TextAlignment a) {
    return a == TextAlignment::LowerLeft || a == TextAlignment::LowerCenter ||
           a == TextAlignment::LowerRight;
}
bool IsLeft(TextAlignment a) {
    return a == TextAlignment::UpperLeft || a == TextAlignment::MiddleLeft ||
           a == TextAlignment::LowerLeft;
}
bool IsRight(TextAlignment a) {
    return a == TextAlignment::UpperRight || a == TextAlignment::MiddleRight ||
           a == TextAlignment::LowerRight;
}

// std::to_chars ignores the locale, so the separator is always a point: 59.96 gives "60.0".
// Infinity and NaN are shown as 0.0.
std::string OneDecimal(float value) {
    std::array<char, 32> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                      std::isfinite(value) ? value : 0.0f, std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

HudRenderer::HudRenderer(SDL_Window* window, SDL_GLContext context) : _window(window) {
    IMGUI_CHECKVERSION();
    _context = ImGui::CreateContext();
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    // The HUD keeps no files of its own and leaves the cursor to the game.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;

    std::error_code error;
    if (std::filesystem::is_regular_file(FontPath, error)) {
        for (float size : FontSizes) {
            ImFont* font = io.Fonts->AddFontFromFileTTF(FontPath, size);
            if (font == nullptr)
                break;
            if (_font == nullptr)
                _font = font;
        }
    }
    if (_font == nullptr) {
        platform::Log::Warning(std::string("The HUD font ") + FontPath +
                               " is missing; the HUD uses the built-in font.");
        _font = io.Fonts->AddFontDefault();
    }

    if (window == nullptr || context == nullptr) {
        platform::Log::Error("The HUD needs a window with an OpenGL context; it draws nothing.");
        return;
    }
    _sdlBackend = ImGui_ImplSDL2_InitForOpenGL(window, context);
    if (_sdlBackend)
        _glBackend = ImGui_ImplOpenGL3_Init(GlslVersionLine);
    _ready = _sdlBackend && _glBackend;
    if (!_ready)
        platform::Log::Error("The HUD could not start its drawing backends; it draws nothing.");
}

// The backends have to go before the ImGui context they are attached to. The OpenGL backend also
// deletes its GL objects, so the window's GL context must still be alive and current.
HudRenderer::~HudRenderer() {
    ImGui::SetCurrentContext(_context);
    if (_glBackend)
        ImGui_ImplOpenGL3_Shutdown();
    if (_sdlBackend)
        ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(_context);
}

// Needs only the SDL backend, so events are still taken in when the OpenGL one failed to start.
void HudRenderer::ProcessEvent(const SDL_Event& event) {
    if (!_sdlBackend)
        return;
    ImGui::SetCurrentContext(_context);
    ImGui_ImplSDL2_ProcessEvent(&event);
}

void HudRenderer::Draw(Engine& engine, const glm::mat4& viewProjection,
                       const glm::ivec2& drawableSize, const StatusOverlay* overlay) {
    // Reset before the early return, so a frame that is skipped reports no draw calls.
    _lastDrawCalls = 0;
    // A minimised window has nothing to draw into.
    if (!_ready || drawableSize.x <= 0 || drawableSize.y <= 0)
        return;
    ImGui::SetCurrentContext(_context);

    // The widget model and the pointer count window pixels; the drawable may have more
    // pixels than that (a high-density display), which the framebuffer scale covers.
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
    glm::vec2 screen(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    // Without a usable window size the drawable's size stands in, which makes the framebuffer
    // scale 1.
    if (!(screen.x > 0.0f && screen.y > 0.0f))
        screen = glm::vec2(drawableSize);

    // Both backends' NewFrame calls must precede ImGui::NewFrame, which reads the display size and
    // the time step from the IO structure.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The SDL backend has just filled in these two fields; they are overwritten so that ImGui uses
    // the same screen size as the layout. A 1280 by 720 window with a 2560 by 1440 drawable gets a
    // scale of 2.
    io.DisplaySize = ImVec2(screen.x, screen.y);
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(drawableSize.x) / screen.x,
                                        static_cast<float>(drawableSize.y) / screen.y);
    // Two frames within one tick of the clock would give ImGui a frame of no time.
    if (!(io.DeltaTime > 0.0f))
        io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();

    // The background list needs no ImGui window and lies behind any that exist.
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    for (const HudLayout::Item& item :
         HudLayout::Build(engine, viewProjection, screen, _marksShown))
        Paint(list, item, screen.y);
    // Painted after the items, so it stays readable over the HUD.
    if (overlay != nullptr)
        PaintOverlay(list, *overlay, screen);

    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        // ImGui merges neighbouring shapes that share a texture and clip rectangle, so this counts
        // batches and not HUD items. Callbacks and empty commands draw no triangles and are left
        // out.
        for (const ImDrawCmd& command : data->CmdLists[i]->CmdBuffer) {
            if (command.UserCallback == nullptr && command.ElemCount > 0)
                ++_lastDrawCalls;
        }
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

void HudRenderer::Paint(ImDrawList& list, const HudLayout::Item& item, float screenHeight) const {
    using Kind = HudLayout::Item::Kind;
    // The widget model counts from the bottom left, ImGui from the top left.
    const ImVec2 topLeft(item.min.x, screenHeight - (item.min.y + item.size.y));
    // Flipping swaps the edges: on a screen 720 high, an item with min.y 100 and height 50 spans
    // 570 to 620 from the top.
    const ImVec2 bottomRight(item.min.x + item.size.x, screenHeight - item.min.y);
    const ImVec2 centre((topLeft.x + bottomRight.x) * 0.5f, (topLeft.y + bottomRight.y) * 0.5f);
    const float w = item.size.x;
    const float h = item.size.y;
    // Half the shorter side, so round shapes stay inside a rectangle that is not square.
    const float r = 0.5f * std::min(w, h);

    switch (item.kind) {
        case Kind::Box:
            // The corner radius is 8 percent of the shorter side, up to 12 pixels: 8 for a side of
            // 100, 12 for a side of 200.
            list.AddRectFilled(topLeft, bottomRight, ToColor(item.color, item.dimmed),
                               std::min(12.0f, 0.08f * std::min(w, h)));
            return;
        case Kind::Text:
            PaintText(list, item, screenHeight);
            return;
        case Kind::StickBase:
            list.AddCircleFilled(centre, r, ToColor(item.color));
            // A segment count of 0 lets ImGui choose one to suit the radius.
            list.AddCircle(centre, r, ToColor(glm::vec4(1.0f, 1.0f, 1.0f, 0.6f)), 0,
                           std::max(2.0f, r * 0.04f));
            return;
        case Kind::StickKnob:
            list.AddCircleFilled(centre, r, ToColor(item.color));
            return;
        case Kind::Sprite:
            break;
    }

    const ImU32 color = ToColor(item.color, item.dimmed);
    // The length test makes index 4 valid; "mark2" yields shape 2. The item's own colour and
    // dimming are not used for marks.
    if (item.sprite.size() == 5 && item.sprite.rfind("mark", 0) == 0) {
        PaintMark(list, centre, r, item.sprite[4] - '0');
        return;
    }
    if (item.sprite == "ring") {
        // A dark track and, over it, the share done, clockwise from the top.
        const float width = std::max(3.0f, 0.14f * r);
        // A stroke is centred on its path, so the radius shrinks by half the width to keep the
        // outer edge at r: for r = 30 the width is 4.2 and the radius 27.9.
        const float radius = r - width * 0.5f;
        list.AddCircle(centre, radius, ToColor(glm::vec4(0.0f, 0.0f, 0.0f, 0.45f)), 40, width);
        // With y pointing down, growing angles run clockwise and -Pi/2 is the top. A progress of
        // 0.25 therefore ends at angle 0, on the right.
        const float start = -0.5f * Pi;
        list.PathArcTo(centre, radius, start, start + 2.0f * Pi * item.progress, 40);
        list.PathStroke(color, 0, width);
        return;
    }
    if (item.sprite == "focus") {
        // A bright frame around the button the gamepad would press.
        const float grow = std::max(3.0f, 0.06f * h);
        list.AddRect(ImVec2(topLeft.x - grow, topLeft.y - grow),
                     ImVec2(bottomRight.x + grow, bottomRight.y + grow), color, 0.3f * h, 0,
                     std::max(2.0f, 0.05f * h));
        return;
    }
    if (item.sprite == "slime") {
        // A dome with a flat bottom, a shine and two eyes.
        const float radius = r * 0.9f;
        const ImVec2 c(centre.x, centre.y + radius * 0.1f);
        // Pi to 2 Pi is the upper half, drawn from left to right; the two lower corners then close
        // the body. The outline has to stay convex for PathFillConvex.
        list.PathArcTo(c, radius, Pi, 2.0f * Pi, 20);
        list.PathLineTo(ImVec2(c.x + radius, c.y + radius * 0.7f));
        list.PathLineTo(ImVec2(c.x - radius, c.y + radius * 0.7f));
        list.PathFillConvex(color);
        list.AddCircleFilled(ImVec2(c.x - radius * 0.45f, c.y - radius * 0.45f), radius * 0.16f,
                             ToColor(glm::vec4(1.0f, 1.0f, 1.0f, 0.55f)), 10);
        // The eyes grey out with the body, while the shine above keeps its brightness.
        const ImU32 eye = ToColor(glm::vec4(0.1f, 0.1f, 0.15f, 1.0f), item.dimmed);
        list.AddCircleFilled(ImVec2(c.x - radius * 0.3f, c.y + radius * 0.05f), radius * 0.12f, eye,
                             10);
        list.AddCircleFilled(ImVec2(c.x + radius * 0.3f, c.y + radius * 0.05f), radius * 0.12f, eye,
                             10);
    } else if (item.sprite == "coin") {
        // Three layers from the back: a darker rim, the face at 78 percent of the radius, and an
        // upright bar.
        list.AddCircleFilled(centre, r, ToColor(Darker(item.color, 0.75f), item.dimmed), 28);
        list.AddCircleFilled(centre, r * 0.78f, color, 28);
        list.AddRectFilled(ImVec2(centre.x - r * 0.12f, centre.y - r * 0.45f),
                           ImVec2(centre.x + r * 0.12f, centre.y + r * 0.45f),
                           ToColor(Darker(item.color, 0.8f), item.dimmed), r * 0.1f);
    } else if (item.sprite == "button" || item.sprite == "locked") {
        const float rounding = 0.25f * h;
        // A darker lip under the face gives the button its depth.
        list.AddRectFilled(topLeft, bottomRight, ToColor(Darker(item.color, 0.6f), item.dimmed),
                           rounding);
        // The face stops 8 percent short of the bottom, leaving a strip of the darker shape
        // visible: 4 pixels on a button 50 high.
        list.AddRectFilled(topLeft, ImVec2(bottomRight.x, bottomRight.y - 0.08f * h), color,
                           rounding);
        if (item.sprite == "locked") {
            // A padlock: the shackle's arc over the body.
            const float s = 0.22f * h;
            const ImU32 lock = ToColor(glm::vec4(0.85f, 0.85f, 0.85f, 1.0f), item.dimmed);
            // The arc is the upper half circle, and its ends meet the top edge of the body drawn
            // next, both at 0.05 h above the centre.
            list.PathArcTo(ImVec2(centre.x, centre.y - 0.05f * h), s * 0.75f, Pi, 2.0f * Pi, 12);
            list.PathStroke(lock, 0, std::max(2.0f, s * 0.3f));
            list.AddRectFilled(ImVec2(centre.x - s, centre.y - 0.05f * h),
                               ImVec2(centre.x + s, centre.y + 1.3f * s), lock, s * 0.2f);
        }
    } else {
        // Empty and unknown sprite names end up here as a plain rectangle with square corners.
        list.AddRectFilled(topLeft, bottomRight, color);
    }
}

// Shapes 0, 1 and 2 are a disc, a triangle and a square; any other number gives the cross.
void HudRenderer::PaintMark(ImDrawList& list, const ImVec2& centre, float r, int shape) const {
    // White shapes with a dark rim read on every colour of slime and ground.
    const ImU32 fill = ToColor(glm::vec4(1.0f, 1.0f, 1.0f, 0.95f));
    const ImU32 rim = ToColor(glm::vec4(0.05f, 0.05f, 0.1f, 0.9f));
    const float rimWidth = std::max(1.5f, r * 0.18f);
    // Shrunk from r to leave room for the rims of the triangle and square, which are stroked half
    // outside their outlines.
    const float s = r * 0.8f;
    switch (shape) {
        case 0:
            list.AddCircleFilled(centre, s, rim, 20);
            // The disc's rim is a larger dark disc showing around a smaller white one, so it lies
            // wholly inside s.
            list.AddCircleFilled(centre, s - rimWidth, fill, 20);
            return;
        case 1: {
            const ImVec2 a(centre.x, centre.y - s), b(centre.x + s, centre.y + s * 0.8f),
                c(centre.x - s, centre.y + s * 0.8f);
            list.AddTriangleFilled(a, b, c, fill);
            list.AddTriangle(a, b, c, rim, rimWidth);
            return;
        }
        case 2: {
            const ImVec2 min(centre.x - s * 0.8f, centre.y - s * 0.8f);
            const ImVec2 max(centre.x + s * 0.8f, centre.y + s * 0.8f);
            list.AddRectFilled(min, max, fill);
            list.AddRect(min, max, rim, 0.0f, 0, rimWidth);
            return;
        }
        default: {
            // A cross: two bars with a rim.
            const float w = s * 0.32f;
            // Both dark bars are drawn before either white one; finishing one bar at a time would
            // leave a dark line across the middle.
            for (const float width : {w + rimWidth, w}) {
                const ImU32 c = width > w ? rim : fill;
                list.AddLine(ImVec2(centre.x - s, centre.y - s), ImVec2(centre.x + s, centre.y + s),
                             c, 2.0f * width);
                list.AddLine(ImVec2(centre.x - s, centre.y + s), ImVec2(centre.x + s, centre.y - s),
                             c, 2.0f * width);
            }
            return;
        }
    }
}

// Chooses a font, breaks the text into lines, then places the block vertically and each line
// horizontally. Text that does not fit is not clipped and runs past the rectangle.
void HudRenderer::PaintText(ImDrawList& list, const HudLayout::Item& item,
                            float screenHeight) const {
    const float size = item.fontSize;
    if (!(size > 0.5f) || item.text.empty())
        return;
    // The smallest rasterised size at least as large as the text, else the largest.
    ImFont* font = _font;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Relies on the atlas being in ascending order. Text of size 30 uses the 36-pixel font, while
    // size 80 runs through the whole list and enlarges the 64-pixel one.
    for (ImFont* candidate : atlas.Fonts) {
        font = candidate;
        if (candidate->FontSize >= size)
            break;
    }
    const float scale = size / font->FontSize;
    // At least one font size wide, so that a very narrow or empty rectangle still leaves room to
    // wrap in.
    const float wrapWidth = std::max(item.size.x, size);

    // Lines broken at the rectangle's width, each placed by the alignment on its own.
    struct Line {
        // The pointers refer into item.text, which must stay unchanged until the lines are drawn.
        const char* begin;
        const char* end;
    };
    std::vector<Line> lines;
    const char* text = item.text.c_str();
    const char* const textEnd = text + item.text.size();
    while (text < textEnd) {
        const char* newline = std::find(text, textEnd, '\n');
        // The search ends at the next newline, so a wrapped line never runs across one.
        const char* end = font->CalcWordWrapPositionA(scale, text, newline, wrapWidth);
        // Forces progress when nothing fits, or the loop would never end. On a newline it leaves
        // an empty line and the step below moves past it, so "a\n\nb" gives "a", an empty line and
        // "b".
        if (end == text)
            end = std::min(newline, text + 1);
        // Trailing blanks are cut so that they do not shift centred or right-aligned lines.
        const char* trimmed = end;
        while (trimmed > text && (trimmed[-1] == ' ' || trimmed[-1] == '\t'))
            --trimmed;
        lines.push_back({text, trimmed});
        text = end;
        // Blanks at a break are dropped, then at most one newline, so a wrap that falls just
        // before a newline does not add an empty line.
        while (text < textEnd && (*text == ' ' || *text == '\t'))
            ++text;
        if (text < textEnd && *text == '\n')
            ++text;
    }

    const float lineHeight = size;
    const float blockHeight = lineHeight * static_cast<float>(lines.size());
    const float top = screenHeight - (item.min.y + item.size.y);
    // Three lines of size 20 in a rectangle 100 high start 20 below its top. A block taller than
    // the rectangle sticks out equally above and below.
    float y = top + (item.size.y - blockHeight) * 0.5f;
    if (IsUpper(item.alignment))
        y = top;
    else if (IsLower(item.alignment))
        y = top + item.size.y - blockHeight;

    const float shadow = std::max(1.0f, size * 0.06f);
    // The shadow's alpha follows the text's, so both fade together.
    const ImU32 shadowColor = ToColor(glm::vec4(0.0f, 0.0f, 0.0f, 0.6f * item.color.a));
    const ImU32 color = ToColor(item.color, item.dimmed);
    for (const Line& line : lines) {
        // The lines are already broken, so they are measured without a width limit, with the same
        // font and size they are drawn with.
        const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.begin, line.end).x;
        float x = item.min.x + (item.size.x - width) * 0.5f;
        if (IsLeft(item.alignment))
            x = item.min.x;
        else if (IsRight(item.alignment))
            x = item.min.x + item.size.x - width;
        list.AddText(font, size, ImVec2(x + shadow, y + shadow), shadowColor, line.begin, line.end);
        list.AddText(font, size, ImVec2(x, y), color, line.begin, line.end);
        y += lineHeight;
    }
}

void HudRenderer::PaintOverlay(ImDrawList& list, const StatusOverlay& overlay,
                               const glm::vec2& screenSize) const {
    const std::array<std::string, 4> lines = {
        "Status: " + (overlay.status.empty() ? std::string("-") : overlay.status),
        "Player: " + (overlay.playerId.empty() ? std::string("-") : overlay.playerId),
        "Quality: " + std::to_string(overlay.qualitySetting) +
            (overlay.fixedQuality > 0 ? " (fixed " + std::to_string(overlay.fixedQuality) + ")"
                                      : std::string()),
        "FPS: " + OneDecimal(overlay.framesPerSecond)};
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const float size = OverlayFontSize;
    const float padding = 8.0f;
    const float margin = 10.0f;
    float width = 0.0f;
    for (const std::string& line : lines)
        width = std::max(width, font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.c_str()).x);
    const float height = size * static_cast<float>(lines.size());
    // The bottom right corner, clear of the coins and counters on the left and of the
    // Menu button in the top right corner.
    const ImVec2 boxMin(screenSize.x - margin - width - 2.0f * padding,
                        screenSize.y - margin - height - 2.0f * padding);
    const ImVec2 boxMax(screenSize.x - margin, screenSize.y - margin);
    list.AddRectFilled(boxMin, boxMax, ToColor(glm::vec4(0.0f, 0.0f, 0.0f, 0.65f)), 4.0f);
    float y = boxMin.y + padding;
    for (const std::string& line : lines) {
        list.AddText(font, size, ImVec2(boxMin.x + padding, y),
                     ToColor(glm::vec4(1.0f, 1.0f, 1.0f, 1.0f)), line.c_str());
        y += size;
    }
}

}  // namespace engine
