// The hooks through which the program consults the plug-ins, in their fixed orders.

#include "interfaces/pluginoptionstab.h"
#include "jid.h"
#include "parsedelement.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "streamwatcher.h"

#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <algorithm>

// The watcher keeps the account's number rather than the account itself, and it asks the manager
// afresh for each stanza, so a plug-in enabled or disabled later counts without a new watcher. The
// manager is held as a plain pointer and must outlive the task.
PluginManager::StreamWatcher::StreamWatcher(XMPP::Task *root, PluginManager *manager, int account)
    : XMPP::Task(root)
    , manager_(manager)
    , account_(account)
{
}

// True claims the stanza for the plug-ins; false leaves it to whatever else handles the stream.
bool PluginManager::StreamWatcher::take(const QDomElement &stanza)
{
    return manager_->filterIncomingStanza(account_, stanza);
}

// Without a stanza filter a message can reach no plug-in: it may then go to the message
// task as read, without its tree.
bool PluginManager::StreamWatcher::takesMessages() const
{
    return manager_->filtersIncomingStanzas();
}

// Hosts are asked in descending priority and the first that returns true ends the round, so hosts
// of lower priority don't see that stanza. With no hosts the result is false and the stanza
// passes.
bool PluginManager::filterIncomingStanza(int account, const QDomElement &stanza)
{
    // The loop runs over its own copy of the list, since a plug-in's code may cause the manager's
    // list to change during the call. The copy holds pointers only and doesn't keep a host alive.
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts) {
        if (host->filterIncoming(account, stanza))
            return true;
    }
    return false;
}

bool PluginManager::StreamWatcher::takesMessage(const XMPP::ParsedElement &message) const
{
    return manager_->filtersIncomingMessage(message);
}

// This only asks whether some host would want the message and delivers nothing;
// filterIncomingMessage is the one that hands a message over. The search ends at the first yes,
// and an empty list gives false.
bool PluginManager::filtersIncomingMessage(const XMPP::ParsedElement &message) const
{
    return std::any_of(priorityList_.cbegin(), priorityList_.cend(),
        [&message](const PluginHost *host) { return host->filtersIncomingMessage(message); });
}

bool PluginManager::filtersIncomingStanzas() const
{
    return std::any_of(
        priorityList_.cbegin(), priorityList_.cend(), [](const PluginHost *host) { return host->filtersIncoming(); });
}

bool PluginManager::filterIncomingMessage(
    KivAccount *account, const QString &fromJid, const QString &body, const QString &subject)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts) {
        if (host->onIncomingMessage(id, fromJid, body, subject))
            return true;
    }
    return false;
}

// Body and subject are passed on by reference, so a change made by one host is what the next host
// receives. Order therefore matters: outgoing data goes through the hosts by file path, not by
// priority. True means a host took the message and the later ones were not asked.
bool PluginManager::filterOutgoingMessage(
    KivAccount *account, const XMPP::Jid &to, QString &body, const QString &type, QString &subject)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->onOutgoingMessage(id, to.full(), body, type, subject))
            return true;
    }
    return false;
}

// A host that returns true ends the round here too, but the caller isn't told; it sees only what
// became of the stanza.
void PluginManager::filterOutgoingStanza(KivAccount *account, QDomElement &stanza)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->filterOutgoing(id, stanza))
            return;
    }
}

// Continues the file-path order of filterOutgoingStanza behind the writer, so the writer doesn't
// get its own stanza back and earlier hosts are not asked. With hosts a, b and c and writer b,
// only c is asked; with writer c the loop doesn't run and the result is false.
bool PluginManager::filterOutgoingAfter(const PluginHost *writer, int account, QDomElement &stanza)
{
    const QList<PluginHost *> hosts = hostsByFile();
    // The cast only matches the list's element type; the pointer is compared and nothing is called
    // through it.
    const qsizetype at = hosts.indexOf(const_cast<PluginHost *>(writer));
    // A writer that isn't in the list, null included, has no place to continue from, so no host is
    // asked.
    if (at < 0)
        return false;
    for (qsizetype i = at + 1; i < hosts.size(); ++i) {
        if (hosts.at(i)->filterOutgoing(account, stanza))
            return true;
    }
    return false;
}

bool PluginManager::decryptElement(KivAccount *account, QDomElement &message)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->decryptElement(id, message))
            return true;
    }
    return false;
}

// The first host that reports success ends the loop, so a message is not encrypted a second time
// by a later one.
bool PluginManager::encryptElement(KivAccount *account, QDomElement &message)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->encryptElement(id, message))
            return true;
    }
    return false;
}

// Uses the same order and the same full JID as encryptFileFor, so both settle on the same host as
// long as the plug-ins' answers don't change in between.
bool PluginManager::encryptsFor(KivAccount *account, const XMPP::Jid &jid)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->encryptsFor(id, jid.full()))
            return true;
    }
    return false;
}

// The first host that encrypts for the JID decides the result. If its encryptFile fails, false is
// returned and no later host is tried. False thus covers both a failure and the case that no host
// encrypts for the JID.
bool PluginManager::encryptFileFor(
    KivAccount *account, const XMPP::Jid &jid, const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts) {
        // The plug-in that encrypts the chat's messages, and no other, holds the file's key.
        if (host->encryptsFor(id, jid.full()))
            return host->encryptFile(id, plain, sealed, keyMaterial);
    }
    return false;
}

void PluginManager::notifyBeforeLogin(KivAccount *account)
{
    // One notice per login, not one per plug-in; and a login is no logout.
    emit accountBeforeLogin(accountIndexOf(account));
}

// Unlike the login notice, a logout reaches each host by a direct call first; the signal follows
// once, after all hosts have returned.
void PluginManager::notifyLogout(KivAccount *account)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts)
        host->onAccountLogout(id);
    emit accountLoggedOut(id);
}

// The lists are joined in file-path order, and a feature named by two hosts appears twice.
QStringList PluginManager::collectFeatures()
{
    QStringList features;
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts)
        features += host->extraFeatures();
    return features;
}

void PluginManager::installShortcuts()
{
    const QList<PluginHost *> hosts = hostsByFile();
    for (PluginHost *host : hosts)
        host->installShortcuts();
}

void PluginManager::prepareChatTab(QWidget *tab, KivAccount *account, const QString &contact)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts)
        host->prepareChatTab(tab, id, contact);
}

void PluginManager::prepareRoomTab(QWidget *tab, KivAccount *account, const QString &room)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts)
        host->prepareRoomTab(tab, id, room);
}

// Body and html may be rewritten by one host before the next sees them, highest priority first. A
// host that returns true ends the round, and the caller learns of it.
bool PluginManager::beforeShowMessage(
    KivAccount *account, const QString &contact, QString &body, QDomElement &html, bool local)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts) {
        if (host->beforeShowMessage(id, contact, body, html, local))
            return true;
    }
    return false;
}

void PluginManager::fillAccountMenu(QMenu *menu, KivAccount *account)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts)
        host->fillAccountMenu(menu, id);
}

void PluginManager::fillContactMenu(QMenu *menu, KivAccount *account, const QString &jid)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts)
        host->fillContactMenu(menu, id, jid);
}

void PluginManager::fillChatToolbar(
    QObject *parent, QWidget *toolbar, KivAccount *account, const XMPP::Jid &contact, const QString &shortName)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts) {
        // An empty short name selects all enabled hosts; otherwise only the enabled host of that
        // name adds its buttons.
        if (host->isEnabled() && (shortName.isEmpty() || host->shortName() == shortName))
            host->fillChatToolbar(parent, toolbar, id, contact.full());
    }
}

void PluginManager::fillRoomToolbar(
    QObject *parent, QWidget *toolbar, KivAccount *account, const XMPP::Jid &room, const QString &shortName)
{
    const int id = accountIndexOf(account);
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts) {
        if (host->isEnabled() && (shortName.isEmpty() || host->shortName() == shortName))
            host->fillRoomToolbar(parent, toolbar, id, room.full());
    }
}

QList<QAction *> PluginManager::helpMenuActions() const
{
    return {};
}

// The returned id is the only handle for removing the filter, as the same script may be added more
// than once. The priority has to lie between 0 and 4 for chatViewScriptFilters to return the
// script.
QString PluginManager::addChatViewScriptFilter(const QString &script, int priority)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces);
    // QMultiMap puts a new entry before the entries of an equal key.
    scriptFilters_.insert(priority, ScriptFilter { id, script });
    // Starting a running timer begins its wait anew, so a burst of changes is gathered into one.
    scriptFilterTimer_->start();
    return id;
}

void PluginManager::removeChatViewScriptFilter(const QString &id)
{
    for (auto it = scriptFilters_.begin(); it != scriptFilters_.end(); ++it) {
        if (it->id == id) {
            // Erasing invalidates the iterator, so the loop must be left here. Ids are unique and
            // no second match can follow; an unknown id leaves the timer untouched.
            scriptFilters_.erase(it);
            scriptFilterTimer_->start();
            return;
        }
    }
}

QStringList PluginManager::chatViewScriptFilters() const
{
    QStringList scripts;
    for (int priority = 4; priority >= 0; --priority) {
        // Within one priority the newest script comes first. If A and then B are added at 2 and C
        // at 4, the result is C, B, A.
        const QList<ScriptFilter> filters = scriptFilters_.values(priority);
        for (const ScriptFilter &filter : filters)
            scripts.append(filter.script);
    }
    return scripts;
}

void PluginManager::setScriptFilterDelay(int ms)
{
    scriptFilterTimer_->setInterval(ms);
}

void PluginManager::addPluginOptionsPage(OAH_PluginOptionsTab *page)
{
    // The page is listed before the signal goes out, so a slot that reads pluginOptionsPages
    // already finds it.
    optionsPages_.append(page);
    emit optionsPageAdded(page);
}

void PluginManager::removePluginOptionsPage(OAH_PluginOptionsTab *page)
{
    // An open window drops the entry while the page object still exists.
    if (optionsPages_.removeOne(page))
        emit optionsPageRemoved(page);
}

QList<OAH_PluginOptionsTab *> PluginManager::pluginOptionsPages() const
{
    return optionsPages_;
}
