#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/LayerTable.h"

namespace engine {

class GameObject;

// What a field setter sees while a scene file loads: where it is (the JSON path, for
// messages), how to find the objects the file names, and a way to finish a field once
// every object exists.
class LoadContext {
public:
    using Json = nlohmann::ordered_json;

    // The JSON path of the entry being read, e.g. "objects[2].components[0].speed".
    const std::string& Path() const { return _path; }

    // Resolves a reference value: {"ref": "A/B"} names a scene object by its path of
    // names, {"template": "T/B"} an object of a template. null gives nullptr without
    // error. Returns false with an error text when the value is malformed or names
    // nothing.
    [[nodiscard]] bool ResolveObject(const Json& value, GameObject*& out, std::string& error) const;

    // The collider layers the file declares.
    const LayerTable& Layers() const { return _layers != nullptr ? *_layers : _noLayers; }
    void BindLayers(const LayerTable& layers) { _layers = &layers; }

    // Runs after every object of the file exists (references are set this way).
    void Defer(std::function<std::string()> fixup);

    using Fixups = std::vector<std::pair<std::string, std::function<std::string()>>>;

    // Set up by the loader: the roots that references resolve against, the list that
    // collects deferred work (each entry with the path it came from), and the current path.
    void Bind(const std::vector<GameObject*>& objects, const std::vector<GameObject*>& templates,
              Fixups& fixups) {
        _objects = &objects;
        _templates = &templates;
        _fixups = &fixups;
    }
    void SetPath(std::string path) { _path = std::move(path); }

private:
    std::string _path;
    const std::vector<GameObject*>* _objects = nullptr;
    const std::vector<GameObject*>* _templates = nullptr;
    Fixups* _fixups = nullptr;
    const LayerTable* _layers = nullptr;
    LayerTable _noLayers;
};

}  // namespace engine
