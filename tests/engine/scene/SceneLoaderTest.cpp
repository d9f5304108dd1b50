/*
 * Checks that SceneLoader turns JSON text into objects with components, and refuses bad text with
 * an error that names the JSON path at fault. The fixture registers two small components, Mover
 * and Counter, and the loader finds types and fields by the names given there. A good load is read
 * back through the objects and templates of SceneData, with references already turned into
 * pointers. A refused load must leave the object list empty.
 */
#include "engine/scene/SceneLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace {

using engine::GameObject;
using engine::SceneData;
using engine::SceneLoader;

// The JSON gives the number, so the order matters: Cyan is 0 and Blue is 1, and "colour": 1 loads
// as Blue.
enum class Colour { Cyan, Blue };

// Has one field for each kind of value under test: numbers, a flag, text, a vector, an enum, an
// object pointer, a list of pointers and a weak reference. The defaults differ from the values in
// Farm, so a field the loader skipped fails the test.
class Mover : public engine::ComponentBase<Mover> {
public:
    float speed = 1.0f;
    int index = 0;
    bool jumping = false;
    std::string anim;
    glm::vec3 offset{0.0f};
    Colour colour = Colour::Cyan;
    GameObject* home = nullptr;
    std::vector<GameObject*> stops;
    engine::Ref<GameObject> weakHome;
};

class Counter : public engine::ComponentBase<Counter> {
public:
    // The JSON names an object, not a component; the loader has to find the Mover on that object,
    // and refuses the reference if there is none.
    Mover* mover = nullptr;
    int limit = 0;
    // Doubles the value so that a test can tell the setter ran: 4 in the JSON becomes 8, while a
    // plain write to the field would leave 4.
    void SetLimit(int value) { limit = value * 2; }
};

struct SceneLoaderTest : ::testing::Test {
    SceneLoaderTest() {
        // The text is the JSON key and the member pointer fixes the type the value must have. A
        // key not listed here is refused as an unknown field.
        registry.Add<Mover>("Mover")
            .Field("speed", &Mover::speed)
            .Field("index", &Mover::index)
            .Field("jumping", &Mover::jumping)
            .Field("anim", &Mover::anim)
            .Field("offset", &Mover::offset)
            .Field("colour", &Mover::colour)
            .Field("home", &Mover::home)
            .Field("stops", &Mover::stops)
            .Field("weakHome", &Mover::weakHome);
        registry.Add<Counter>("Counter")
            .Field("mover", &Counter::mover)
            .Property("limit", &Counter::SetLimit);
    }

    // For text that must be refused. It returns the message for the caller to compare and checks
    // on the way that no half-built objects are left in the data.
    std::string LoadError(const std::string& text) {
        SceneData data;
        std::string error;
        EXPECT_FALSE(loader.LoadText(text, data, error));
        EXPECT_TRUE(data.objects.empty());
        return error;
    }

    engine::ComponentRegistry registry;
    // Must stay below the registry it is built from, as members are initialised in order. The
    // constructor body registers the types after this, so the loader has to see later additions.
    SceneLoader loader{registry};
};

// References are paths from a root object's name, such as Farm/Barn, or from a template's name,
// such as Slime/Eye. Walker's Counter refers to Walker itself, while that object is still being
// described.
constexpr const char* Farm = R"({
  "templates": [
    {"name": "Slime", "tag": "Slime", "components": [{"type": "Mover", "home": {"template": "Slime/Eye"}}],
     "children": [{"name": "Eye"}]}
  ],
  "objects": [
    {"name": "Farm", "children": [
      {"name": "Barn", "tag": "Barn", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2, "active": false},
      {"name": "Walker", "components": [
        {"type": "Mover", "speed": 3.5, "index": 2, "jumping": true, "anim": "Jump", "offset": [0, 1, 0],
         "colour": 1, "home": {"ref": "Farm/Barn"}, "stops": [{"ref": "Farm"}, {"ref": "Farm/Barn"}],
         "weakHome": {"ref": "Farm/Barn"}},
        {"type": "Counter", "mover": {"ref": "Farm/Walker"}, "limit": 4}
      ]}
    ]}
  ]
})";

TEST_F(SceneLoaderTest, BuildsObjectsComponentsFieldsAndReferences) {
    SceneData data;
    std::string error;
    ASSERT_TRUE(loader.LoadText(Farm, data, error)) << error;
    ASSERT_EQ(data.objects.size(), 1u);
    GameObject& farm = *data.objects[0];
    // The barn is inactive, yet it is still found by name and can still be the target of
    // references.
    GameObject* barn = farm.FindChild("Barn");
    ASSERT_NE(barn, nullptr);
    EXPECT_EQ(barn->Tag(), "Barn");
    EXPECT_FALSE(barn->ActiveSelf());
    EXPECT_NEAR(barn->GetTransform().Position().y, 2.0f, 1e-6);
    EXPECT_NEAR(barn->GetTransform().Forward().x, 1.0f, 1e-6);  // turned 90 degrees about up
    // A single number for the scale is applied to all three axes.
    EXPECT_EQ(barn->GetTransform().LocalScale(), glm::vec3(2.0f));

    Mover* mover = farm.FindChild("Walker")->GetComponent<Mover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_FLOAT_EQ(mover->speed, 3.5f);
    EXPECT_EQ(mover->index, 2);
    EXPECT_TRUE(mover->jumping);
    EXPECT_EQ(mover->anim, "Jump");
    EXPECT_EQ(mover->offset, glm::vec3(0, 1, 0));
    EXPECT_EQ(mover->colour, Colour::Blue);
    EXPECT_EQ(mover->home, barn);
    // The list keeps the order of the JSON, and an object may refer to its own ancestor.
    EXPECT_EQ(mover->stops, (std::vector<GameObject*>{&farm, barn}));
    EXPECT_EQ(mover->weakHome.Get(), barn);
    Counter* counter = farm.FindChild("Walker")->GetComponent<Counter>();
    EXPECT_EQ(counter->mover, mover);
    EXPECT_EQ(counter->limit, 8);

    // A template's references point into the template, and so into each copy.
    ASSERT_EQ(data.templates.size(), 1u);
    GameObject& slime = *data.templates[0];
    EXPECT_EQ(slime.GetComponent<Mover>()->home, slime.FindChild("Eye"));
    engine::Engine engine;
    // The copy's reference must lead to the copy's own Eye. The last check shows that copying left
    // the template's reference where it was.
    GameObject& copy = engine.Instantiate(slime, {0, 0, 0});
    EXPECT_EQ(copy.GetComponent<Mover>()->home, copy.FindChild("Eye"));
    EXPECT_EQ(slime.GetComponent<Mover>()->home, slime.FindChild("Eye"));
}

TEST_F(SceneLoaderTest, RefusesBadEntriesWithTheirJsonPath) {
    // A text the loader must refuse, with the full message expected. Messages are compared whole,
    // so a change of wording in the loader has to be made here too.
    struct Case {
        const char* text;
        const char* error;
    };
    // The path leads to the exact element at fault: in stops the first entry is good, so the error
    // names stops[1]. Numbers are checked against the type they go into: 1e39 is above the largest
    // float, about 3.4e38, and 99999999999 does not fit a 32-bit int.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "components": [{"type": "Ghost"}]}]})",
         "objects[0].components[0].type: unknown component type \"Ghost\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "home": {"ref": "Nowhere"}}]}]})",
         "objects[0].components[0].home: no object at path \"Nowhere\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Mover", "speed": "fast"}]}]}]})",
         "objects[0].children[0].components[0].speed: expected a number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "stops": [{"ref": "A"}, 3]}]}]})",
         "objects[0].components[0].stops[1]: expected a reference {\"ref\": \"path\"} or "
         "{\"template\": \"path\"} or null"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "sped": 1}]}]})",
         "objects[0].components[0].sped: unknown field \"sped\" of Mover"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Counter", "mover": {"ref": "A"}}]}]})",
         "objects[0].components[0].mover: the object \"A\" has no such component"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "index": 2.5}]}]})",
         "objects[0].components[0].index: expected a whole number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "index": 99999999999}]}]})",
         "objects[0].components[0].index: number out of range"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})",
         "objects[0].position: expected an array of 3 numbers"},
        {R"({"objects": [{"name": "A", "position": [1, 1e39, 2]}]})",
         "objects[0].position[1]: number out of range"},
        {R"({"objects": [{"name": "A", "scale": -1e39}]})",
         "objects[0].scale: number out of range"},
        {R"({"objects": [{"name": "A", "rotation": [0, 0, 1e39]}]})",
         "objects[0].rotation[2]: number out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "offset": [1e39, 0, 0]}]}]})",
         "objects[0].components[0].offset[0]: number out of range"},
        {R"({"objects": [{"tag": "A"}]})",
         "objects[0].name: expected the object's name (a non-empty text)"},
        {R"({"objects": [{"name": "A", "colour": 1}]})",
         "objects[0].colour: unknown member of a scene object"},
        {R"({"object": []})", "object: unknown member of a scene file"},
        {R"([1, 2])", "(root): expected an object with \"objects\" and \"templates\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.text), c.error) << c.text;
    // The text ends in the middle of the list. Only part of the message is compared, so the rest
    // of it is free to change.
    EXPECT_NE(LoadError("{\"objects\": [").find("not valid JSON"), std::string::npos);
}

// Deep enough to overflow the stack of a loader that recursed without a limit.
TEST_F(SceneLoaderTest, NestingDeeperThanTheLimitIsRefusedAndTheLimitItselfLoads) {
    // Builds a chain of objects, each the only child of the one before. Each level opens an object
    // and a list, so nested(1) is already four deep: root, objects, the object and its children.
    const auto nested = [](int levels) {
        std::string text = R"({"objects":[)";
        for (int i = 0; i < levels; ++i)
            text += R"({"name":"a","children":[)";
        for (int i = 0; i < levels; ++i)
            text += "]}";
        return text + "]}";
    };
    // 20000 objects nest 40002 levels deep, far past the limit, and must give an error instead of
    // a crash.
    EXPECT_EQ(LoadError(nested(20000)), "the scene file nests deeper than 512 levels");
    // The same depth inside a component's field: the limit holds for the whole text, not just for
    // children lists.
    EXPECT_EQ(LoadError(R"({"objects":[{"name":"a","components":[{"type":"Mover","offset":)" +
                        std::string(20000, '[') + std::string(20000, ']') + "}]}]}"),
              "the scene file nests deeper than 512 levels");

    // The root, the list and every object with its children list are two levels each.
    const int deepest = (SceneLoader::MaxDepth - 2) / 2;
    SceneData data;
    std::string error;
    // With the 512 named in the message, deepest is 255, and the text nests 2 + 2 * 255 = 512
    // levels. Exactly the limit must load, so the loader may refuse only what goes beyond it.
    ASSERT_TRUE(loader.LoadText(nested(deepest), data, error)) << error;
    ASSERT_EQ(data.objects.size(), 1u);
}

TEST_F(SceneLoaderTest, AMissingFileIsAClearError) {
    SceneData data;
    std::string error;
    EXPECT_FALSE(loader.LoadFile("/nonexistent/farm.json", data, error));
    // The message has to name the path that was asked for; what stands around this part is left
    // open.
    EXPECT_NE(error.find("cannot read the scene file /nonexistent/farm.json"), std::string::npos);
}

}  // namespace
