/*
 * Builds a scene from JSON text in two passes, so that components can refer to objects anywhere in
 * the file. The first pass creates the object trees with their transforms and notes each
 * "components" list; the second creates the components, sets their fields and then runs the fixups
 * those fields deferred. LoadText drives a Builder through these steps and stops at the first
 * error. Everything is built into local data that reaches the caller only after the last step, so
 * a failed load leaves the caller's scene as it was. LoadFile only reads the bytes and puts the
 * file's path before any error.
 */
#include "engine/scene/SceneLoader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine {

namespace {

// "objects[0].speed" + ": expected a number", or "objects[0].list" + "[2]: ..." for errors
// that already point into an element.
std::string Join(const std::string& path, const std::string& error) {
    // Errors that point into the value ("[2]: ...", ".states[0]: ...") continue the path.
    if (!error.empty() && (error.front() == '[' || error.front() == '.'))
        return path + error;
    return path + ": " + error;
}

// Holds the state of one load. _pending points into the parsed JSON and at the new objects, and
// _context points at _layers, _fixups and the root lists given to AddComponents, so the JSON and
// those lists must outlive the builder's work. After a failed BuildList, _pending may name objects
// already freed, so AddComponents must not run then.
class Builder {
public:
    Builder(const ComponentRegistry& registry, std::string& error)
        : _registry(registry), _error(error) {}

    // A missing key is an empty list, not an error. The roots go to both lists: out owns them,
    // while raw keeps plain pointers for resolving references; these stay valid when the owning
    // pointers are moved, because the objects themselves do not move.
    bool BuildList(const Json& root, const char* key, std::vector<std::unique_ptr<GameObject>>& out,
                   std::vector<GameObject*>& raw) {
        if (!root.contains(key))
            return true;
        const Json& list = root[key];
        if (!list.is_array())
            return Fail(key, "expected an array of objects");
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto object = BuildObject(list[i], std::string(key) + "[" + std::to_string(i) + "]");
            if (!object)
                return false;
            // Must come before the move below, which leaves the local pointer empty.
            raw.push_back(object.get());
            out.push_back(std::move(object));
        }
        return true;
    }

    bool ReadLayers(const Json& root) {
        if (!root.contains("layers"))
            return true;
        std::string error;
        // The table's errors begin with "." or ":", so they attach directly to the section's name,
        // as in "layers.names[2]: ...".
        if (!_layers.Read(root["layers"], error))
            return Fail("layers" + error);
        return true;
    }

    // Runs after both BuildList calls, when every object of the file exists and any path can be
    // resolved. Components are created in the order of _pending: a parent's before its children's,
    // and those of the list built first before those of the second.
    bool AddComponents(const std::vector<GameObject*>& objects,
                       const std::vector<GameObject*>& templates) {
        _context.Bind(objects, templates, _fixups);
        _context.BindLayers(_layers);
        for (const Pending& p : _pending) {
            for (std::size_t i = 0; i < p.components->size(); ++i) {
                const Json& entry = (*p.components)[i];
                const std::string path = p.path + ".components[" + std::to_string(i) + "]";
                if (!entry.is_object())
                    return Fail(path, "expected a component object");
                if (!entry.contains("type") || !entry["type"].is_string())
                    return Fail(path + ".type", "expected the component's type name");
                const std::string& type = entry["type"].get_ref<const std::string&>();
                const ComponentTypeInfo* info = _registry.Find(type);
                if (info == nullptr)
                    return Fail(path + ".type", "unknown component type \"" + type + "\"");
                // The component is on its object before its fields are read. If a field then
                // fails, the half-set component goes away with the whole scene, so nothing is
                // undone here.
                Component& component = info->Create(*p.object);
                for (const auto& [field, value] : entry.items()) {
                    if (field == "type")
                        continue;
                    // Set before every field, because both the error below and any fixup the field
                    // defers take their path from the context, for example
                    // "objects[2].components[0].speed".
                    _context.SetPath(path + "." + field);
                    std::string error = info->SetField(component, field, value, _context);
                    if (!error.empty())
                        return Fail(Join(_context.Path(), error));
                }
            }
        }
        // Index loop: a fixup may defer another one (a reference wrapped once resolved).
        for (std::size_t i = 0; i < _fixups.size(); ++i) {
            // The context's path now belongs to the last field read, so errors here use the path
            // stored with the fixup.
            std::string error = _fixups[i].second();
            if (!error.empty())
                return Fail(Join(_fixups[i].first, error));
        }
        return true;
    }

private:
    // A "components" list put off until all objects exist, with the path of its object for
    // messages.
    struct Pending {
        GameObject* object;
        const Json* components;
        std::string path;
    };

    bool Fail(const std::string& path, const std::string& message) {
        return Fail(path + ": " + message);
    }
    // Takes a message that already contains its path. It returns false so that callers can record
    // the error and leave in one statement.
    bool Fail(std::string message) {
        _error = std::move(message);
        return false;
    }

    // An empty error text means success and gives true; otherwise Fail records the error and its
    // false becomes the result.
    bool ReadVec3(const Json& v, glm::vec3& out, const std::string& path) {
        std::string error = FieldReader<glm::vec3>::Read(v, out, _context);
        return error.empty() || Fail(Join(path, error));
    }

    // Builds one object and, by recursion, everything under it; null means that the error has been
    // recorded. The depth limit in LoadText bounds the recursion. Paths grow on the way down, as
    // in "objects[2].children[0]". The context is not bound to any roots yet, so nothing here may
    // resolve a reference.
    std::unique_ptr<GameObject> BuildObject(const Json& j, const std::string& path) {
        if (!j.is_object()) {
            Fail(path, "expected an object");
            return nullptr;
        }
        // Unknown members are refused, so a misspelt "postion" is reported instead of leaving the
        // object at its default place.
        for (const auto& [key, value] : j.items()) {
            static const char* known[] = {"name",     "tag",   "active",     "position",
                                          "rotation", "scale", "components", "children"};
            bool ok = false;
            for (const char* k : known)
                ok = ok || key == k;
            if (!ok) {
                Fail(path + "." + key, "unknown member of a scene object");
                return nullptr;
            }
        }
        if (!j.contains("name") || !j["name"].is_string() ||
            j["name"].get_ref<const std::string&>().empty()) {
            Fail(path + ".name", "expected the object's name (a non-empty text)");
            return nullptr;
        }
        auto object = std::make_unique<GameObject>(j["name"].get<std::string>());
        if (j.contains("tag")) {
            if (!j["tag"].is_string()) {
                Fail(path + ".tag", "expected a text");
                return nullptr;
            }
            object->SetTag(j["tag"].get<std::string>());
        }
        if (j.contains("active")) {
            if (!j["active"].is_boolean()) {
                Fail(path + ".active", "expected true or false");
                return nullptr;
            }
            object->SetActive(j["active"].get<bool>());
        }
        Transform& t = object->GetTransform();
        if (j.contains("position")) {
            glm::vec3 p{};
            if (!ReadVec3(j["position"], p, path + ".position"))
                return nullptr;
            t.SetLocalPosition(p);
        }
        if (j.contains("rotation")) {
            glm::quat q{};
            std::string error = FieldReader<glm::quat>::Read(j["rotation"], q, _context);
            if (!error.empty()) {
                Fail(Join(path + ".rotation", error));
                return nullptr;
            }
            t.SetLocalRotation(q);
        }
        if (j.contains("scale")) {
            const Json& s = j["scale"];
            // A single number scales all three axes alike: 2 gives (2, 2, 2). Anything else has to
            // read as a vector.
            if (s.is_number()) {
                float uniform = 1.0f;
                std::string error = FieldReader<float>::Read(s, uniform, _context);
                if (!error.empty()) {
                    Fail(path + ".scale", error);
                    return nullptr;
                }
                t.SetLocalScale(glm::vec3(uniform));
            } else {
                glm::vec3 v{};
                if (!ReadVec3(s, v, path + ".scale"))
                    return nullptr;
                t.SetLocalScale(v);
            }
        }
        if (j.contains("components")) {
            if (!j["components"].is_array()) {
                Fail(path + ".components", "expected an array of components");
                return nullptr;
            }
            // Noted before the children are built, which puts a parent ahead of its descendants in
            // _pending. The list is kept by address, not copied.
            _pending.push_back({object.get(), &j["components"], path});
        }
        if (j.contains("children")) {
            const Json& children = j["children"];
            if (!children.is_array()) {
                Fail(path + ".children", "expected an array of objects");
                return nullptr;
            }
            for (std::size_t i = 0; i < children.size(); ++i) {
                auto child =
                    BuildObject(children[i], path + ".children[" + std::to_string(i) + "]");
                if (!child)
                    return nullptr;
                object->AddChild(std::move(child));
            }
        }
        return object;
    }

    const ComponentRegistry& _registry;
    std::string& _error;
    LayerTable _layers;
    LoadContext _context;
    LoadContext::Fixups _fixups;
    std::vector<Pending> _pending;
};

}  // namespace

// The parsed root is declared before the builder and so outlives it, as do the lists of raw roots;
// the builder keeps pointers into all of them.
bool SceneLoader::LoadText(std::string_view text, SceneData& out, std::string& error) const {
    Json root;
    bool tooDeep = false;
    // Building objects, copying values and freeing them all recurse through the nesting, so
    // a file nested deeper than any scene needs would overflow the stack instead of being
    // refused. Dropping the over-deep container while parsing keeps it from being built.
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event,
                                                          Json&) {
        // The outermost container starts at depth 0, so 512 nested levels pass and the 513th, at
        // depth 512, is dropped.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= MaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    try {
        root = Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const Json::exception& e) {
        error = std::string("the scene file is not valid JSON: ") + e.what();
        return false;
    }
    // Checked before anything is read from root, since a dropped container leaves the document
    // incomplete.
    if (tooDeep) {
        error = "the scene file nests deeper than " + std::to_string(MaxDepth) + " levels";
        return false;
    }
    if (!root.is_object()) {
        error = "(root): expected an object with \"objects\" and \"templates\"";
        return false;
    }
    for (const auto& [key, value] : root.items()) {
        if (key != "objects" && key != "templates" && key != "layers") {
            error = key + ": unknown member of a scene file";
            return false;
        }
    }
    SceneData data;
    std::vector<GameObject*> objects;
    std::vector<GameObject*> templates;
    Builder builder(_registry, error);
    // The layers come first because fields may ask the context for them while AddComponents runs.
    // The two lists may be built in either order, but both before AddComponents.
    if (!builder.ReadLayers(root))
        return false;
    if (!builder.BuildList(root, "templates", data.templates, templates))
        return false;
    if (!builder.BuildList(root, "objects", data.objects, objects))
        return false;
    if (!builder.AddComponents(objects, templates))
        return false;
    out = std::move(data);
    return true;
}

bool SceneLoader::LoadFile(const std::string& path, SceneData& out, std::string& error) const {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the scene file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and LoadText then refuses it as invalid JSON.
    text << file.rdbuf();
    if (!LoadText(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace engine
