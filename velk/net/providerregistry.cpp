/*
 * Builds the provider list from two built-in factories and the statically linked objects. Both
 * kinds pass through offer(), which takes an object only if it is a VelkNetProvider of a class not
 * yet listed. m_entries keeps the order of acceptance for unloading, m_providers the order of
 * priority.
 */
#include "providerregistry_p.h"

#include "velknetprovider.h"
#include "velkqtnameprovider.h"
#include "velkqtnetprovider.h"

#include <QtCore/QPluginLoader>

namespace XMPP {

ProviderRegistry::~ProviderRegistry()
{
    unload();
}

void ProviderRegistry::scan()
{
    if (!m_builtInsAdded) {
        addBuiltIn(new VelkQtNetProvider);
        addBuiltIn(new VelkQtNameProvider);
        m_builtInsAdded = true;
    }

    const QObjectList statics = QPluginLoader::staticInstances();
    // A repeated scan meets the same objects again; offer() then drops the new entry and leaves
    // the object alone.
    for (QObject *instance : statics) {
        auto *entry = new ProviderEntry;
        entry->instance = instance;
        offer(entry, false);
    }
}

void ProviderRegistry::addBuiltIn(QObject *instance)
{
    auto *entry = new ProviderEntry;
    entry->instance = instance;
    entry->owned = true;
    offer(entry, true);
}

bool ProviderRegistry::offer(ProviderEntry *entry, bool builtIn)
{
    auto *provider = qobject_cast<VelkNetProvider *>(entry->instance);
    bool accept = provider != nullptr;
    if (accept) {
        const char *className = entry->instance->metaObject()->className();
        for (const ProviderEntry *known : std::as_const(m_entries)) {
            if (qstrcmp(known->instance->metaObject()->className(), className) == 0) {
                accept = false;
                break;
            }
        }
    }

    if (!accept) {
        discard(entry);
        return false;
    }

    // Providers are asked from several threads, so they belong to none.
    if (entry->loader)
        entry->loader->moveToThread(nullptr);
    if (entry->owned)
        entry->instance->moveToThread(nullptr);

    m_entries.append(entry);
    // Built-ins keep their order at the end and others go to the front: static objects A, then B,
    // give B, A, interface provider, name provider.
    if (builtIn)
        m_providers.append(provider);
    else
        m_providers.prepend(provider);
    return true;
}

void ProviderRegistry::discard(ProviderEntry *entry)
{
    // The instance goes before its loader, since unloading may remove the code its destructor
    // needs.
    if (entry->owned)
        delete entry->instance;
    if (entry->loader) {
        entry->loader->unload();
        delete entry->loader;
    }
    delete entry;
}

void ProviderRegistry::unload()
{
    while (!m_entries.isEmpty())
        discard(m_entries.takeLast());
    m_providers.clear();
}

} // namespace XMPP
