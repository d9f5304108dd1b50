/*
 * Demangles a type's runtime name through the C++ ABI and joins its namespaces with points; Short
 * trims what Full returns.
 */
#include "engine/core/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace engine {

std::string TypeName::Full(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer releases it with free.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // If demangling fails, the raw mangled name is used instead.
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    std::string result;
    result.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            result.push_back('.');
            ++i;
        } else {
            result.push_back(name[i]);
        }
    }
    return result;
}

std::string TypeName::Short(const std::type_info& type) {
    std::string full = Full(type);
    // Template arguments may hold points of their own; cut at the last point before them.
    std::size_t end = full.find('<');
    // For "a.Box<b.C>" the search starts at '<' (5), finds the point at 1 and yields "Box<b.C>",
    // arguments kept.
    std::size_t dot = full.rfind('.', end == std::string::npos ? std::string::npos : end);
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

}  // namespace engine
