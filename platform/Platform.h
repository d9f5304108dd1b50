#pragma once

namespace platform {

class IPreferences;
class IAppFacts;
class IDisplay;
class INetworkReachability;
class IUrlOpener;
class IAdvertisingId;
class ITrackingPermission;
class ISocialSdk;
class IHttpClient;

// The implementations of the platform interfaces the process runs with. The application
// chooses them at start-up; tests install fakes. This is the one place such process-wide
// choices live, and Reset() is its one reset point.
struct Services {
    IPreferences* preferences = nullptr;
    IAppFacts* appFacts = nullptr;
    IDisplay* display = nullptr;
    INetworkReachability* reachability = nullptr;
    IUrlOpener* urlOpener = nullptr;
    IAdvertisingId* advertisingId = nullptr;
    ITrackingPermission* trackingPermission = nullptr;  // Only phone platforms have one.
    ISocialSdk* socialSdk = nullptr;
    IHttpClient* http = nullptr;
};

class Platform {
public:
    static Services& Current();
    static void Reset();
};

}  // namespace platform
