#include "foundation/utils/SingletonBehaviour.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "tests/support/LogCapture.h"

namespace singleton_test {

using Journal = std::vector<std::string>;

// The pattern the system uses: an abstract singleton base named after itself, and a
// concrete component below it that supplies the copy.
class KeeperBase : public KestrelUtils::SingletonBehaviour<KeeperBase> {
public:
    // The journal is borrowed, not owned, and clones write to the same one because the pointer is
    // copied with the component.
    KeeperBase(Journal* journal, std::string label) : _journal(journal), _label(std::move(label)) {}

    int setUps = 0;

protected:
    // The singleton's set-up hook, not the engine's creation step. It runs for the copy that
    // becomes the instance, so a missing line in the journal shows that a component was never set
    // up.
    void OnAwake() override {
        ++setUps;
        _journal->push_back(_label + ".OnAwake");
    }

private:
    Journal* _journal;
    std::string _label;
};

class Keeper : public KeeperBase {
public:
    using KeeperBase::KeeperBase;
    // Copies the whole component, including its label, journal pointer and setUps count. It has to
    // be made here, at the concrete class, because a copy made as KeeperBase would lose the
    // derived type.
    std::unique_ptr<engine::Component> Clone() const override {
        return std::make_unique<Keeper>(*this);
    }
};

// Reads the instance in its own creation step.
class Reader : public engine::ComponentBase<Reader> {
public:
    explicit Reader(Journal* journal) : _journal(journal) {}
    void Awake() override {
        // Written before the read, so a set-up triggered by the read itself lands after this line
        // in the journal.
        _journal->push_back("reader reads");
        found = KeeperBase::Instance();
    }
    KeeperBase* found = nullptr;

private:
    Journal* _journal;
};

// Shares an object with a copy of the singleton, to see that it goes with it.
class Witness : public engine::ComponentBase<Witness> {
public:
    explicit Witness(Journal* journal) : _journal(journal) {}
    void OnDestroy() override { _journal->push_back("witness.OnDestroy"); }

private:
    Journal* _journal;
};

// Names KeeperBase rather than Keeper, because the base is the type the singleton template is
// given. The tests compare the whole text, so a changed wording or type name must be changed here
// as well.
const std::string MissingText =
    "An instance of singleton_test.KeeperBase is needed in the scene, but there is none.";

class SingletonBehaviourTest : public ::testing::Test {
protected:
    std::unique_ptr<engine::GameObject> KeeperObject(const std::string& label) {
        auto object = std::make_unique<engine::GameObject>(label);
        object->AddComponent<Keeper>(&journal, label);
        return object;
    }
    std::unique_ptr<engine::GameObject> ReaderObject() {
        auto object = std::make_unique<engine::GameObject>("reader");
        object->AddComponent<Reader>(&journal);
        return object;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> result;
        for (const auto& entry : log.entries) {
            if (entry.channel == platform::LogChannel::Error)
                result.push_back(entry.text);
        }
        return result;
    }

    // Declared before the engine, so capturing starts before the engine is built and ends after it
    // is gone.
    tests::LogCapture log;
    engine::Engine engine;
    Journal journal;
};

TEST_F(SingletonBehaviourTest, SetUpRunsOnceWhetherInstanceIsReadBeforeTheCreationStepOrNot) {
    struct Case {
        bool readerFirst;
        Journal expected;
    };
    const Case cases[] = {
        {true, {"reader reads", "keeper.OnAwake"}},
        {false, {"keeper.OnAwake", "reader reads"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readerFirst ? "reader first" : "keeper first");
        journal.clear();
        std::vector<std::unique_ptr<engine::GameObject>> roots;
        auto keeperObject = KeeperObject("keeper");
        auto* keeper = keeperObject->GetComponent<Keeper>();
        auto readerObject = ReaderObject();
        auto* reader = readerObject->GetComponent<Reader>();
        if (c.readerFirst) {
            roots.push_back(std::move(readerObject));
            roots.push_back(std::move(keeperObject));
        } else {
            roots.push_back(std::move(keeperObject));
            roots.push_back(std::move(readerObject));
        }
        EXPECT_TRUE(engine.LoadScene(std::move(roots)));

        EXPECT_EQ(reader->found, keeper);
        EXPECT_EQ(KeeperBase::Instance(), keeper);
        EXPECT_EQ(keeper->setUps, 1);
        EXPECT_EQ(journal, c.expected);
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(SingletonBehaviourTest, LaterCopyDestroysItsWholeObjectAndTheFirstStaysTheInstance) {
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    roots.push_back(KeeperObject("first"));
    EXPECT_TRUE(engine.LoadScene(std::move(roots)));
    KeeperBase* first = KeeperBase::Instance();
    engine.Frame(1.0f / 60.0f);

    // A copy made from a template, so the concrete class's Clone is what builds it.
    engine::GameObject prototype("copy");
    prototype.AddComponent<Witness>(&journal);
    prototype.AddComponent<Keeper>(&journal, "copy");
    engine::GameObject& copy = engine.Instantiate(prototype, glm::vec3(0.0f));
    EXPECT_TRUE(copy.IsMarkedForDestroy());
    engine.Frame(1.0f / 60.0f);

    EXPECT_EQ(engine.FindByPath("copy"), nullptr);
    EXPECT_EQ(KeeperBase::Instance(), first);
    EXPECT_EQ(journal, (Journal{"first.OnAwake", "witness.OnDestroy"}));
}

TEST_F(SingletonBehaviourTest, MissingInstanceIsReportedOnceByAReadAndTwiceByACreationStep) {
    EXPECT_EQ(KeeperBase::Instance(), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{MissingText});

    // The engine only runs creation steps of components that the scene can find, so a
    // creation step that finds no instance is driven by hand on a detached object.
    log.entries.clear();
    engine::GameObject detached("detached");
    detached.AddComponent<Keeper>(&journal, "detached").Awake();
    EXPECT_EQ(Errors(), (std::vector<std::string>{MissingText, MissingText}));
    // The keeper made by hand was not adopted as the instance, so its set-up did not run.
    EXPECT_TRUE(journal.empty());
}

TEST_F(SingletonBehaviourTest, DestroyedInstanceCountsAsNoneAndTheNextReadSetsUpAnother) {
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    roots.push_back(KeeperObject("a"));
    roots.push_back(KeeperObject("b"));
    roots.back()->SetActive(false);
    engine::GameObject* b = roots.back().get();
    EXPECT_TRUE(engine.LoadScene(std::move(roots)));
    KeeperBase* a = KeeperBase::Instance();
    ASSERT_NE(a, nullptr);

    engine.Destroy(a->GetGameObject());
    engine.Frame(1.0f / 60.0f);
    b->SetActive(true);  // its creation step reads the instance

    KeeperBase* next = KeeperBase::Instance();
    EXPECT_EQ(next, b->GetComponent<Keeper>());
    EXPECT_EQ(journal, (Journal{"a.OnAwake", "b.OnAwake"}));
    EXPECT_TRUE(Errors().empty());
}

}  // namespace singleton_test
