#pragma once

#include "platform/IUrlOpener.h"

namespace engine {

// Opens http(s) addresses in a new tab of the browser, without giving the new page a way
// back to this one (noopener). Other schemes are refused, as on the desktop.
class WebUrlOpener final : public platform::IUrlOpener {
public:
    bool OpenUrl(const std::string& url) override;
};

}  // namespace engine
