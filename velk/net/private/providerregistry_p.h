#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>

class QObject;
class QPluginLoader;

namespace XMPP {

class VelkNetProvider;

// The network providers the library may ask for its facilities, in priority order.
// Lives in the shared state and is used only under its mutex.
class ProviderRegistry {
public:
    ProviderRegistry() = default;
    ~ProviderRegistry();
    ProviderRegistry(const ProviderRegistry &) = delete;
    ProviderRegistry &operator=(const ProviderRegistry &) = delete;

    // Adds the built-ins once and offers the statically linked plug-in objects.
    void scan();
    // Deletes the owned providers, newest first.
    void unload();

    QList<VelkNetProvider *> providers() const { return m_providers; }

private:
    struct ProviderEntry {
        QPluginLoader *loader = nullptr;
        QObject *instance = nullptr;
        bool owned = false;
    };

    void addBuiltIn(QObject *instance);
    bool offer(ProviderEntry *entry, bool builtIn);
    static void discard(ProviderEntry *entry);

    bool m_builtInsAdded = false;
    QStringList m_pluginDirectories; // nothing fills it: providers come built in or linked statically
    QList<ProviderEntry *> m_entries;
    QList<VelkNetProvider *> m_providers;
};

} // namespace XMPP
