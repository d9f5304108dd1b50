#pragma once

#include <string>

namespace KestrelGM {

// The editor-side game settings the lifecycle host holds as scene data. Only the store id
// and the persistent-progress switch are set in the editor; the other two stay false unless
// code sets them.
class GameSettings {
public:
    std::string AppStoreId;
    bool PersistentProgressEnabled = false;
    bool SubscriptionEnabled = false;
    bool LegacyMarketingEnabled = false;
};

}  // namespace KestrelGM
