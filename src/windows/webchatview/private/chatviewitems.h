#pragma once

#include "chatviewcommon.h"
#include "chatviewentry.h"
#include "jid.h"

#include <QtCore/QVariantMap>

#include <optional>

class FileSharingItem;

// What a chat page learns of a shared file.
struct SharedFileFacts {
    // The file's first hash: algorithm name, "+", lower-case hexadecimal.
    QString sourceId;
    QString mimeType;
    QVariantMap metaData;
};

// Where the page items find the files a message shares.
class SharedFileIndex {
public:
    // An installed index uninstalls itself as it goes.
    virtual ~SharedFileIndex();
    virtual std::optional<SharedFileFacts> find(const QString &sourceId) const = 0;
    // Nothing for an item without a hash.
    virtual std::optional<SharedFileFacts> describe(const FileSharingItem *item) const = 0;

    // The program's own index, which every chat view asks: file sharing installs it.
    // Until one is installed no shared file is known and their elements are dropped.
    static void install(const SharedFileIndex *index);
    static const SharedFileIndex *installed();
};

// Turns what a chat window shows into the item maps its page renders, keeping the
// bookkeeping the items depend on: the date of the newest message, nick numbers and the
// reactions on each message.
class ChatViewItems : public ChatViewCommon {
public:
    // The items for one entry, in the order the page must see them: a date separator
    // first where the day changed.
    QList<QVariantMap> itemsFor(const ChatViewEntry &entry);
    QVariantMap reactionsItem(const QString &senderKey, const QString &messageId, const QSet<QString> &reactions);
    QVariantMap receiptItem(const QString &messageId) const;
    // A line that waited to go out encrypted did: its icons show it from now on.
    QVariantMap encryptedItem(const QString &messageId);
    static QVariantMap typedItem(const QString &type);
    QVariantMap participantAvatarItem(const XMPP::Jid &occupant) const;

    // "kiv/avatar/" and the hash in hexadecimal, resolved by the page against its server;
    // empty for no hash.
    static QString avatarAddress(const QByteArray &hash);
    // A message's text as the page gets it: screened, icons closed, shared files expanded.
    QString messageText(const QString &formatted) const;
    static QString closeIcons(const QString &html);

    bool isMuc = false;
    bool encryptionEnabled = false;
    XMPP::Jid jid;
    // This view's own index; the installed one when null.
    const SharedFileIndex *sharedFiles = nullptr;

private:
    const SharedFileIndex *files() const;
    QString expandShares(const QString &html) const;
    QVariantMap statusKeys(const ChatViewEntry &entry) const;

    // The user's messages that went out encrypted, when shown or later: their receipts
    // are the locked ones.
    QSet<QString> encryptedIds;
};
