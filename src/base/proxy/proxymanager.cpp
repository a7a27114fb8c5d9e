/*
 * Keeps the profiles in the option tree and their passwords in an in-memory table, which keychain
 * jobs fill and which is written back through them. init() has to run first: it sets the tree,
 * loads the default object choice and starts a password read for each stored profile; before it,
 * lookups return blank items. Edited profiles come back as a whole list through pd_applyList(),
 * which assigns ids, writes and deletes. Object choices are edited in a separate copy and reach
 * the tree only on saveChoices().
 */
#include "proxymanager.h"

#include "optionstree.h"
#include "passwordstore.h"
#include "programdirs.h"
#include "proxyeditors.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

namespace {
const QString proxiesNode = QStringLiteral("proxies");
QString profilePrefix(const QString &id)
{
    return QStringLiteral("proxies.") + id;
}

} // namespace

// Defined here because the unique_ptr member needs the complete ProxyEditors type, which the
// header only declares.
ProxyManager::~ProxyManager() = default;

ProxyManager::ProxyManager(QObject *parent)
    : QObject(parent)
{
}

QString ProxyManager::passwordKey(const QString &id)
{
    return QStringLiteral("proxy/") + id;
}

// Affects later calls only: reads take the value current when init() runs, writes the one current
// when the password is stored.
void ProxyManager::setPasswordFileStoreAllowed(bool allowed)
{
    fileStoreAllowed = allowed;
}

void ProxyManager::init(OptionsTree *options)
{
    tree = options;
    delete objects;
    objects = new ProxyForObject(options, this);
    passwords.clear();
    // Made once, so a repeated init() does not connect the handlers twice and count each answer
    // double.
    if (!store) {
        store = new PasswordStore(QStringLiteral("xmpp"),
            ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/passwords.json"), this);
        connect(store, &PasswordStore::passwordRead, this, [this](const QString &key, const QString &password) {
            // Cuts the key prefix off again: "proxy/a0" loses 6 characters and gives "a0".
            const QString id = key.mid(passwordKey(QString()).size());
            // A password set while the read was under way is newer than the keychain's answer and
            // wins.
            if (!passwords.contains(id))
                passwords.insert(id, password);
            jobDone();
        });
        connect(store, &PasswordStore::stored, this, &ProxyManager::jobDone);
        connect(store, &PasswordStore::removed, this, &ProxyManager::jobDone);
        connect(store, &PasswordStore::notFound, this, &ProxyManager::jobDone);
        connect(store, &PasswordStore::failed, this, [this](const QString &key, const QString &message) {
            if (!key.isEmpty())
                qWarning("Failed to save password in keyring manager: %s", qPrintable(message));
            // A failure ends its job too; otherwise the count would never reach zero and
            // passwordsSettled() would not come.
            jobDone();
        });
    }
    const auto fallback = fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback;
    for (const QString &id : storedIds()) {
        // A scrambled password left by an older file is dropped: it hid nothing.
        tree->removeOption(profilePrefix(id) + QStringLiteral(".pass"));
        ++pendingJobs;
        store->read(passwordKey(id), fallback);
    }
}

void ProxyManager::jobDone()
{
    if (pendingJobs > 0 && --pendingJobs == 0)
        emit passwordsSettled();
}

QStringList ProxyManager::storedIds() const
{
    QStringList ids;
    if (!tree)
        return ids;
    // Turns "proxies.a0" into "a0" by dropping the node name and the dot.
    for (const QString &name : tree->childOptionNames(proxiesNode, true, true))
        ids += name.mid(proxiesNode.size() + 1);
    // The tree keeps no order of its own: profiles are listed in the order they were made.
    std::sort(ids.begin(), ids.end(),
        [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return ids;
}

// Does not check that the profile exists: any non-empty id comes back set in the item. The
// password is empty until its keychain read has answered.
ProxyItem ProxyManager::itemById(const QString &id) const
{
    ProxyItem item;
    if (id.isEmpty() || !tree)
        return item;
    const QString prefix = profilePrefix(id);
    item.settings.fromOptions(tree, prefix);
    item.settings.pass = passwords.value(id);
    item.name = tree->getOption(prefix + QStringLiteral(".name"), QString()).toString();
    item.type = tree->getOption(prefix + QStringLiteral(".type"), QString()).toString();
    item.id = id;
    return item;
}

ProxyItemList ProxyManager::itemList() const
{
    ProxyItemList list;
    for (const QString &id : storedIds())
        list += itemById(id);
    return list;
}

// Skips the keychain when the value is already known. An empty password removes the entry instead
// of storing one, also for a profile whose password was not known yet. Memory changes at once, the
// keychain when the job answers.
void ProxyManager::storePassword(const QString &id, const QString &password)
{
    const bool known = passwords.contains(id);
    if (known && passwords.value(id) == password)
        return;
    passwords.insert(id, password);
    if (!store)
        return;
    ++pendingJobs;
    if (password.isEmpty())
        store->remove(passwordKey(id));
    else
        store->store(passwordKey(id), password,
            fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback);
}

// Items must bring their ids. Unlike pd_applyList(), this deletes no other profile and emits no
// settingsChanged().
void ProxyManager::importItems(const ProxyItemList &items)
{
    if (!tree)
        return;
    for (const ProxyItem &item : items) {
        const QString prefix = profilePrefix(item.id);
        item.settings.toOptions(tree, prefix);
        tree->setOption(prefix + QStringLiteral(".name"), item.name);
        tree->setOption(prefix + QStringLiteral(".type"), item.type);
        storePassword(item.id, item.settings.pass);
    }
}

void ProxyManager::pd_applyList(const ProxyItemList &list, int current)
{
    if (!tree)
        return;
    const QStringList oldIds = storedIds();
    QSet<QString> written;
    int counter = 0;
    for (int i = 0; i < list.size(); ++i) {
        ProxyItem item = list.at(i);
        if (item.id.isEmpty()) {
            do {
                // With a0 and a2 stored, two new profiles become a1 and a3. Ids of profiles about
                // to be deleted count as taken; a reused one would look kept below and
                // proxyRemoved() would not be emitted.
                item.id = QStringLiteral("a") + QString::number(counter++);
            } while (oldIds.contains(item.id) || written.contains(item.id));
        }
        const QString prefix = profilePrefix(item.id);
        item.settings.toOptions(tree, prefix);
        tree->setOption(prefix + QStringLiteral(".name"), item.name);
        tree->setOption(prefix + QStringLiteral(".type"), item.type);
        storePassword(item.id, item.settings.pass);
        written.insert(item.id);
        if (i == current)
            lastEditedId = item.id;
    }
    for (const QString &id : oldIds) {
        if (written.contains(id))
            continue;
        tree->removeOption(profilePrefix(id), true);
        // The empty password clears the keychain entry; the line after it drops the blank left in
        // memory.
        storePassword(id, QString());
        passwords.remove(id);
        emit proxyRemoved(id);
    }
    // Emitted last, so that listeners read the finished list.
    emit settingsChanged();
}

ProxyItem ProxyManager::proxyIdForObject(const QString &object)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString key = object;
    // The name becomes part of an option key, so each run of whitespace turns into one underscore:
    // "My  Plugin" is looked up as "My_Plugin".
    key.replace(spaces, QStringLiteral("_"));
    if (!objects)
        return ProxyItem();
    if (!objects->knows(key))
        objects->loadForObject(key);
    return itemById(objects->choiceFor(key));
}

void ProxyManager::setEditors(std::unique_ptr<ProxyEditors> editors)
{
    widgets = std::move(editors);
}

ProxyDlg *ProxyManager::dialog() const
{
    return widgets ? widgets->dialog() : nullptr;
}

ProxyChooser *ProxyManager::createProxyChooser(QWidget *parent)
{
    return widgets ? widgets->createChooser(this, parent) : nullptr;
}

void ProxyManager::openDialog(const QString &id)
{
    if (widgets)
        widgets->openDialog(this, id);
}

ProxyForObject::ProxyForObject(OptionsTree *options, QObject *parent)
    : QObject(parent)
    , tree(options)
{
    loadForObject(QStringLiteral("Default"));
}

void ProxyForObject::loadForObject(const QString &object)
{
    QVariant value = tree ? tree->getOption(QStringLiteral("proxy.") + object, QString()) : QVariant();
    if (!value.isValid() && tree)
        value = tree->getOption(QStringLiteral("proxy.Default"), QString());
    // Recorded even when empty, so knows() turns true and proxyIdForObject() does not ask the tree
    // again.
    choices.insert(object, value.toString());
}

ProxyEditors *ProxyForObject::editors() const
{
    // The editors are reached through the parent, so an object made under anything but a
    // ProxyManager has none.
    auto *manager = qobject_cast<ProxyManager *>(parent());
    return manager ? manager->editors() : nullptr;
}

QComboBox *ProxyForObject::createComboBox(ProxyChooser *proxyChooser, QWidget *parent)
{
    ProxyEditors *widgets = editors();
    if (!widgets)
        return nullptr;
    // Edits start from the saved choices; making another combo box discards the unsaved ones.
    pending = choices;
    return widgets->createObjectComboBox(this, proxyChooser, choices.keys(), parent);
}

void ProxyForObject::currentItemChanged(int index)
{
    ProxyEditors *widgets = editors();
    if (!widgets || !widgets->editsObjects())
        return;
    // Reads the edited copy, so going back to an object shows its unsaved choice.
    widgets->showItem(pending.value(widgets->objectAt(index)));
}

void ProxyForObject::updateCurrentItem()
{
    ProxyEditors *widgets = editors();
    if (!widgets || !widgets->editsObjects())
        return;
    pending.insert(widgets->currentObject(), widgets->chosenItem());
}

void ProxyForObject::saveChoices()
{
    // Needs createComboBox() to have filled the copy. An object first loaded after that drops out
    // of memory here, but its option stays and the next proxyIdForObject() reads it again.
    choices = pending;
    if (!tree)
        return;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        tree->setOption(QStringLiteral("proxy.") + it.key(), it.value());
}
