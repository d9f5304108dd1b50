#include <gtest/gtest.h>

#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Label.h"
#include "engine/ui/Widget.h"

namespace {

using engine::Canvas;
using engine::Widget;

void ExpectRect(const Widget::Rect& r, glm::vec2 min, glm::vec2 size) {
    EXPECT_NEAR(r.min.x, min.x, 1e-3f);
    EXPECT_NEAR(r.min.y, min.y, 1e-3f);
    EXPECT_NEAR(r.size.x, size.x, 1e-3f);
    EXPECT_NEAR(r.size.y, size.y, 1e-3f);
}

struct LayoutCase {
    glm::vec2 anchor, pivot, offset;
    glm::vec2 min;
};

// The corner is anchor * parent size + offset - pivot * own size. For the top right case, x is
// 1080 - 20 - 100 = 960 and y is 1920 - 20 - 50 = 1850.
TEST(WidgetTest, AnchorPivotAndOffsetPlaceTheRectangle) {
    const Widget::Rect parent{{0.0f, 0.0f}, {1080.0f, 1920.0f}};
    const std::vector<LayoutCase> cases = {
        // Centred.
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {490.0f, 935.0f}},
        // Bottom left corner to corner.
        {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
        // Top right, 20 px in from both edges.
        {{1.0f, 1.0f}, {1.0f, 1.0f}, {-20.0f, -20.0f}, {960.0f, 1850.0f}},
        // Bottom centre, raised by 100.
        {{0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 100.0f}, {490.0f, 100.0f}},
    };
    for (const auto& c : cases) {
        engine::GameObject o;
        auto& w = o.AddComponent<Widget>();
        w.SetAnchor(c.anchor);
        w.SetPivot(c.pivot);
        w.SetOffset(c.offset);
        w.SetSize({100.0f, 50.0f});
        ExpectRect(w.LayoutIn(parent), c.min, {100.0f, 50.0f});
    }
}

// The members build on one another in declaration order: the root must exist before its canvas,
// and the panel before the label placed in it.
struct CanvasFixture : ::testing::Test {
    engine::GameObject root{"Canvas"};
    Canvas& canvas = root.AddComponent<Canvas>();
    Widget& panel = Place(root.CreateChild("Panel"), {1.0f, 1.0f}, {1.0f, 1.0f}, {400, 200});
    Widget& label =
        Place(panel.GetGameObject().CreateChild("Label"), {0.0f, 0.0f}, {0.0f, 0.0f}, {100, 50});

    static Widget& Place(engine::GameObject& o, glm::vec2 anchor, glm::vec2 pivot, glm::vec2 size) {
        auto& w = o.AddComponent<Widget>();
        w.SetAnchor(anchor);
        w.SetPivot(pivot);
        w.SetSize(size);
        return w;
    }
};

TEST_F(CanvasFixture, ReferenceScreenMapsOneToOne) {
    const glm::vec2 screen = Canvas::DefaultReferenceResolution;
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(screen), 1.0f);
    // Flush with the top right corner: 1080 - 400 = 680 and 1920 - 200 = 1720.
    ExpectRect(panel.ScreenRect(screen), {680.0f, 1720.0f}, {400.0f, 200.0f});
    // A child is laid out inside its parent widget.
    ExpectRect(label.ScreenRect(screen), {680.0f, 1720.0f}, {100.0f, 50.0f});
    EXPECT_EQ(label.FindCanvas(), &canvas);
}

TEST_F(CanvasFixture, WiderScreenScalesByHeightAndKeepsAnchorsAtTheEdges) {
    // A landscape window: the height limits the scale; the canvas widens.
    const glm::vec2 screen{1920.0f, 960.0f};
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(screen), 0.5f);
    // At scale 960 / 1920 = 0.5 the canvas is 1920 / 0.5 = 3840 units wide, so the panel starts at
    // 3840 - 400 = 3440. Halving that gives the 1720 pixels below.
    ExpectRect(panel.CanvasRect(screen), {3440.0f, 1720.0f}, {400.0f, 200.0f});
    const Widget::Rect r = panel.ScreenRect(screen);
    ExpectRect(r, {1720.0f, 860.0f}, {200.0f, 100.0f});
    // The far corner, 1720 + 200 by 860 + 100, still counts as inside.
    EXPECT_TRUE(r.Contains(screen));
    EXPECT_FALSE(r.Contains({1700.0f, 900.0f}));
}

TEST(CanvasTest, ALowScreenKeepsTheScaleAtWhichTextStaysReadable) {
    Canvas canvas;
    struct Case {
        glm::vec2 screen;
        float scale;
    };
    const Case cases[] = {
        {{1280.0f, 720.0f}, 0.375f},
        // Too low to fit the layout's height readably: the minimum holds.
        {{1280.0f, 300.0f}, Canvas::MinimumScale},
        // Too narrow for the minimum: the layout's width still fits.
        {{200.0f, 300.0f}, 200.0f / 1080.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(canvas.ScaleFactor(c.screen), c.scale) << c.screen.x << "x" << c.screen.y;
        EXPECT_FLOAT_EQ(canvas.SizeOn(c.screen).y, c.screen.y / c.scale);
    }
}

TEST(CanvasTest, ReferenceResolutionRejectsEmptySizes) {
    Canvas canvas;
    canvas.SetReferenceResolution({1280.0f, 720.0f});
    // One zero side is enough to refuse the whole size, and the earlier one stays.
    canvas.SetReferenceResolution({0.0f, 720.0f});
    EXPECT_EQ(canvas.ReferenceResolution(), glm::vec2(1280.0f, 720.0f));
    EXPECT_FLOAT_EQ(canvas.ScaleFactor({0.0f, 0.0f}), 1.0f);
}

TEST(LabelTest, AlignmentNamesReadBack) {
    // The round trip relies on the enum values running without gaps from 0 to LowerRight.
    for (int i = 0; i <= static_cast<int>(engine::TextAlignment::LowerRight); ++i) {
        const auto a = static_cast<engine::TextAlignment>(i);
        EXPECT_EQ(engine::Label::ParseAlignment(engine::Label::AlignmentName(a)), a);
    }
    EXPECT_EQ(engine::Label::ParseAlignment("middle"), std::nullopt);
}

}  // namespace
