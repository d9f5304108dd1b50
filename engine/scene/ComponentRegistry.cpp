/*
 * Sets a component's field by name through the setter registered for it, with a built-in fallback
 * for the enabled switch.
 */
#include "engine/scene/ComponentRegistry.h"

namespace engine {

std::string ComponentTypeInfo::SetField(Component& component, const std::string& field,
                                        const Json& value, LoadContext& context) const {
    // Registered fields come first, so a type can supply its own "enabled".
    auto it = _fields.find(field);
    if (it != _fields.end())
        return it->second(component, value, context);
    if (field == "enabled") {
        // Every component has the enabled switch.
        bool enabled = true;
        std::string error = FieldReader<bool>::Read(value, enabled, context);
        if (error.empty())
            component.SetEnabled(enabled);
        return error;
    }
    return "unknown field \"" + field + "\" of " + _name;
}

}  // namespace engine
