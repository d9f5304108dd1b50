#include "engine/scene/LayerTable.h"

#include <nlohmann/json.hpp>

namespace engine {

LayerTable::LayerTable() : _names{"Default"} {
    _contacts[0] = 0xffffffffu;
}

bool LayerTable::Read(const Json& section, std::string& error) {
    if (!section.is_object()) {
        error = ": expected an object with \"names\" and \"contacts\"";
        return false;
    }
    for (const auto& [key, value] : section.items()) {
        if (key != "names" && key != "contacts") {
            error = "." + key + ": unknown member of the layers";
            return false;
        }
    }
    if (!section.contains("names") || !section["names"].is_array() || section["names"].empty()) {
        error = ".names: expected a list of layer names";
        return false;
    }
    // Filled aside and moved into *this as the last step, so every early return leaves the current
    // table untouched.
    LayerTable table;
    table._names.clear();
    const Json& names = section["names"];
    // Layer i is bit i of a 32-bit mask, so a 33rd name would have no bit and the shifts below
    // would go out of range.
    if (names.size() > MaxLayers) {
        error = ".names: at most " + std::to_string(MaxLayers) + " layers";
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string at = ".names[" + std::to_string(i) + "]";
        if (!names[i].is_string() || names[i].get_ref<const std::string&>().empty()) {
            error = at + ": expected a layer name (a non-empty text)";
            return false;
        }
        const std::string& name = names[i].get_ref<const std::string&>();
        if (table.Find(name) >= 0) {
            error = at + ": the layer \"" + name + "\" is named twice";
            return false;
        }
        table._names.push_back(name);
    }

    // The first layer meets every layer, and so every layer meets it.
    table._contacts.fill(1u);
    table._contacts[0] = 0xffffffffu;
    if (section.contains("contacts")) {
        const Json& contacts = section["contacts"];
        if (!contacts.is_object()) {
            error = ".contacts: expected an object of layer names and the layers they meet";
            return false;
        }
        for (const auto& [name, others] : contacts.items()) {
            const std::string at = ".contacts." + name;
            const int layer = table.Find(name);
            if (layer < 0) {
                error = at + ": unknown layer \"" + name + "\"";
                return false;
            }
            if (!others.is_array()) {
                error = at + ": expected a list of layer names";
                return false;
            }
            for (std::size_t i = 0; i < others.size(); ++i) {
                const int other = others[i].is_string()
                                      ? table.Find(others[i].get_ref<const std::string&>())
                                      : -1;
                if (other < 0) {
                    error = at + "[" + std::to_string(i) + "]: expected one of the layer names";
                    return false;
                }
                // Both directions are set, so listing a pair once is enough and listing it twice
                // changes nothing. With Farmer at 1 and Slime at 2, their masks go from 1 and 1 to
                // 5 (bits 0 and 2) and 3 (bits 0 and 1).
                table._contacts[static_cast<std::size_t>(layer)] |= 1u << other;
                table._contacts[static_cast<std::size_t>(other)] |= 1u << layer;
            }
        }
    }
    *this = std::move(table);
    return true;
}

int LayerTable::Find(std::string_view name) const {
    for (std::size_t i = 0; i < _names.size(); ++i) {
        if (_names[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// An index outside the names, such as the -1 from Find, gives an empty mask instead of the filler
// in the unused slots.
std::uint32_t LayerTable::ContactsOf(int layer) const {
    if (layer < 0 || layer >= static_cast<int>(_names.size()))
        return 0;
    return _contacts[static_cast<std::size_t>(layer)];
}

}  // namespace engine
