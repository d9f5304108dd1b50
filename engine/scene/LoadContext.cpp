#include "engine/scene/LoadContext.h"

#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"

namespace engine {

namespace {
// Matches the first name against the roots and each later one with FindChild on the object found
// so far. For "Farm/Barn", Farm is sought among the roots and Barn under it. The first root of
// that name is final: a second Farm is not tried.
GameObject* FindPath(const std::vector<GameObject*>& roots, std::string_view path) {
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    GameObject* current = nullptr;
    for (GameObject* root : roots) {
        if (root->Name() == first) {
            current = root;
            break;
        }
    }
    while (current != nullptr && slash != std::string_view::npos) {
        path = path.substr(slash + 1);
        slash = path.find('/');
        current = current->FindChild(path.substr(0, slash));
    }
    return current;
}
}  // namespace

bool LoadContext::ResolveObject(const Json& value, GameObject*& out, std::string& error) const {
    out = nullptr;
    if (value.is_null())
        return true;
    // Exactly one member is allowed, so a value with both "ref" and "template" is refused.
    if (!value.is_object() || value.size() != 1 ||
        !(value.contains("ref") || value.contains("template"))) {
        error = "expected a reference {\"ref\": \"path\"} or {\"template\": \"path\"} or null";
        return false;
    }
    const bool isTemplate = value.contains("template");
    const Json& path = isTemplate ? value["template"] : value["ref"];
    if (!path.is_string() || path.get_ref<const std::string&>().empty()) {
        error = "a reference path must be a non-empty text";
        return false;
    }
    const auto* roots = isTemplate ? _templates : _objects;
    out = roots != nullptr ? FindPath(*roots, path.get_ref<const std::string&>()) : nullptr;
    if (out == nullptr) {
        error = std::string("no ") + (isTemplate ? "template object" : "object") + " at path \"" +
                path.get<std::string>() + "\"";
        return false;
    }
    return true;
}

// The current path is stored with the fixup because _path has moved on by the time the fixup runs.
void LoadContext::Defer(std::function<std::string()> fixup) {
    if (_fixups != nullptr)
        _fixups->emplace_back(_path, std::move(fixup));
}

}  // namespace engine
