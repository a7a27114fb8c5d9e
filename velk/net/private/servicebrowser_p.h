#pragma once

#include "servicebrowser.h"

namespace XMPP {

// The browser's registration with the name manager; lives as long as the browser.
class ServiceBrowser::Private {
public:
    ServiceBrowser *browser = nullptr;
    bool active = false; // registered with the manager under id
    int id = 0;
};

} // namespace XMPP
