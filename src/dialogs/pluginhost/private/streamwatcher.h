#pragma once

#include "pluginmanager.h"
#include "task.h"

// Offers every stanza an account receives to the plug-ins before the session's own tasks.
class PluginManager::StreamWatcher : public XMPP::Task {
    Q_OBJECT

public:
    StreamWatcher(XMPP::Task *root, PluginManager *manager, int account);

    bool take(const QDomElement &stanza) override;
    bool takesMessages() const override;
    bool takesMessage(const XMPP::ParsedElement &message) const override;

private:
    PluginManager *manager_;
    int account_;
};
