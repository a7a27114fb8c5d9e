#pragma once

#include "kivaccount.h"
#include "windowregistry.h"

namespace KivoraTest {

// The window registry that keeps the account's windows: the running program's, or the one
// of the test environment the account was made in; null for neither.
WindowRegistry *registryOf(const KivAccount *account);

// The account's window of that type registered under jid, as the registry finds it.
template<class Window> Window *windowOf(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true)
{
    WindowRegistry *registry = registryOf(account);
    return registry ? registry->window<Window>(account, jid, compareResource) : nullptr;
}

template<class Window>
QList<Window *> windowsOf(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true)
{
    WindowRegistry *registry = registryOf(account);
    return registry ? registry->windows<Window>(account, jid, compareResource) : QList<Window *>();
}

} // namespace KivoraTest
