#pragma once

#include "message.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

class FileSharingItem;

// One item shown in a chat view: a message, a system line, a status change, a subject,
// links, a room join, part or nick change, reactions or a retraction. A plain value; the
// windows build it and both chat views read it.
class ChatViewEntry {
public:
    enum Type : qint32 {
        Message = 0,
        System = 1,
        Status = 2,
        Subject = 3,
        Urls = 4,
        MucJoin = 5,
        MucPart = 6,
        NickChange = 7,
        FileTransferRequest = 8,
        FileTransferFinished = 9,
        Reactions = 10,
        MessageRetraction = 11,
        // The user's message went again: its line says so.
        MessageSentAgain = 12
    };

    enum Flag : quint32 {
        Emote = 0x01,
        Alert = 0x02,
        Local = 0x04,
        Spooled = 0x08,
        AwaitingReceipt = 0x10,
        NoStatus = 0x20,
        NoPartJoin = 0x40,
        // The message went or came encrypted; or it waits to go out encrypted, and the view
        // hears through ChatView::markEncrypted when it did.
        Encrypted = 0x80,
        EncryptionPending = 0x100,
        // The user's message went a second time.
        SentAgain = 0x200
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    explicit ChatViewEntry(Type type = Message);

    void setPlainText(const QString &plain);
    void setHtml(const QString &html);

    // The text as the views show it: an emote without its command, emoticons and legacy
    // markup as the options say.
    QString formattedText() const;
    QString formattedUserText() const;

    // The name the web view gives the type.
    static QString typeName(Type type);

    static ChatViewEntry fromHtml(const QString &html, Type type);
    static ChatViewEntry fromPlainText(const QString &plain, Type type);
    static ChatViewEntry statusChange(const QString &nick, int status, const QString &statusText, int priority);
    static ChatViewEntry mucJoin(
        const QString &nick, int status, const QString &text, const QString &statusText, int priority);
    static ChatViewEntry mucPart(const QString &nick, const QString &text, const QString &statusText);
    static ChatViewEntry nickChange(const QString &oldNick, const QString &newNick);
    static ChatViewEntry subject(const QString &subject, const QString &text);
    static ChatViewEntry urls(const QMap<QString, QString> &urls);
    static ChatViewEntry reactions(
        const QString &nick, const XMPP::Reactions &reactions, const QSet<QString> &reactionSet);
    static ChatViewEntry retraction(const QString &targetId);
    // The line of the user's message messageId, shown under the user's userId, went again.
    static ChatViewEntry sentAgain(const QString &messageId, const QString &userId);
    // The small note a line of a message that went again carries.
    static QString sentAgainNote();

    Type type;
    Flags flags;
    int status = 0;
    int priority = 0;
    QString messageId;
    QString userId;
    QString nick;
    QString text;
    QString userText;
    QDateTime time;
    // The factories urls() and reactions() hold the plain names.
    QMap<QString, QString> urlMap;
    QString replaceId;
    QString retractionTarget;
    QString reactionsTarget;
    QList<FileSharingItem *> references;
    QSet<QString> reactionSet;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ChatViewEntry::Flags)
