/*
 * Writes a live plain-text listing of the key stores QCA finds, and their entries, into a text
 * edit. Stores arrive through storeAvailable(), at construction or later by signal, and are kept
 * in stores_. Each arrival, update or loss ends in render(), which rebuilds the whole text from
 * that list, so no partial edits have to be tracked.
 */
#include "keystoragereport.h"

#include <QtCrypto>
#include <QtWidgets/QTextEdit>

namespace {

QString entryKind(QCA::KeyStoreEntry::Type type)
{
    switch (type) {
    case QCA::KeyStoreEntry::TypeKeyBundle:
        return KeyStorageReport::tr("key and certificate");
    case QCA::KeyStoreEntry::TypeCertificate:
        return KeyStorageReport::tr("certificate");
    case QCA::KeyStoreEntry::TypeCRL:
        return KeyStorageReport::tr("revocation list");
    case QCA::KeyStoreEntry::TypePGPSecretKey:
        return KeyStorageReport::tr("PGP secret key");
    case QCA::KeyStoreEntry::TypePGPPublicKey:
        return KeyStorageReport::tr("PGP public key");
    }
    return KeyStorageReport::tr("entry");
}

QString storeKind(QCA::KeyStore::Type type)
{
    switch (type) {
    case QCA::KeyStore::System:
        return KeyStorageReport::tr("system store");
    case QCA::KeyStore::User:
        return KeyStorageReport::tr("user store");
    case QCA::KeyStore::Application:
        return KeyStorageReport::tr("application store");
    case QCA::KeyStore::SmartCard:
        return KeyStorageReport::tr("smart card");
    case QCA::KeyStore::PGPKeyring:
        return KeyStorageReport::tr("PGP keyring");
    }
    return KeyStorageReport::tr("store");
}

} // namespace

KeyStorageReport::KeyStorageReport(QTextEdit *target)
    : QObject(target)
    , target_(target)
{
    // QCA needs its key store system started before a manager can report stores.
    QCA::KeyStoreManager::start();
    manager_ = new QCA::KeyStoreManager(this);
    connect(manager_, &QCA::KeyStoreManager::keyStoreAvailable, this, &KeyStorageReport::storeAvailable);
    connect(manager_, &QCA::KeyStoreManager::busyFinished, this, [this] {
        searching_ = false;
        render();
    });
    // Stores known by now are added by hand, since the signal tells of new ones. One that comes
    // both ways is dropped by the id check in storeAvailable().
    for (const QString &id : manager_->keyStores())
        storeAvailable(id);
    // Whether the search still runs decides what an empty list says: that stores are being looked
    // for, or that there are none. busyFinished() clears the flag later.
    searching_ = manager_->isBusy();
    render();
}

bool KeyStorageReport::isSearching() const
{
    return searching_;
}

void KeyStorageReport::storeAvailable(const QString &id)
{
    for (const QCA::KeyStore *store : std::as_const(stores_)) {
        if (store->id() == id)
            return;
    }
    auto *store = new QCA::KeyStore(id, manager_);
    // Asynchronous: the entries come with updated(), never by waiting here.
    store->startAsynchronousMode();
    connect(store, &QCA::KeyStore::updated, this, &KeyStorageReport::render);
    connect(store, &QCA::KeyStore::unavailable, this, [this, store] {
        // The store leaves the list before render(), so text() no longer asks it for entries. It
        // is still emitting its signal here, hence deleteLater() rather than delete.
        stores_.removeAll(store);
        store->deleteLater();
        render();
    });
    stores_.append(store);
    render();
}

QString KeyStorageReport::text() const
{
    QStringList lines;
    for (QCA::KeyStore *store : stores_) {
        lines << tr("%1 (%2)").arg(store->name(), storeKind(store->type()));
        const QList<QCA::KeyStoreEntry> entries = store->entryList();
        if (entries.isEmpty())
            lines << QStringLiteral("    ") + tr("no keys or certificates");
        for (const QCA::KeyStoreEntry &entry : entries)
            lines << QStringLiteral("    %1 (%2)")
                         .arg(entry.name().isEmpty() ? tr("no name") : entry.name(), entryKind(entry.type()));
        // An empty line sets each store apart from the next; the trim at the end removes the last
        // one.
        lines << QString();
    }
    if (stores_.isEmpty())
        lines << (searching_ ? tr("Looking for key stores...")
                             : tr("No key stores were found: none of the security plug-ins offers one here."));
    const QString diagnostic = QCA::KeyStoreManager::diagnosticText();
    if (!diagnostic.trimmed().isEmpty())
        lines << QString() << tr("Messages of the key storage:") << diagnostic.trimmed();
    return lines.join(QLatin1Char('\n')).trimmed();
}

void KeyStorageReport::render()
{
    const QString shown = text();
    // Setting the text again would reset the reader's cursor and selection, so an unchanged report
    // is left alone; changed() is still emitted, since the search state may have moved.
    if (target_->toPlainText() != shown)
        target_->setPlainText(shown);
    emit changed();
}
