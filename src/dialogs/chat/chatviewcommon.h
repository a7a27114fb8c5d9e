#pragma once

#include "chatviewentry.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QColor>

class QWidget;

// What both chat views share: the date-separator test, nick colours and the reactions on
// each message. A plain second base without signals or virtual operations.
class ChatViewCommon {
public:
    enum UserType { LocalParty, RemoteParty, Participant };

    struct MessageReactions {
        QMap<QString, QStringList> total;
        QHash<QString, QSet<QString>> perUser;
    };

    struct ReactionDetails {
        QString base;
        QString text;
        QStringList nicks;
    };

    QString getMucNickColor(const QString &nick, bool isSelf);
    bool updateLastMessageTime(const QDateTime &time);
    // Whether the entry is a line of its own in the view, which the day's date line goes
    // before when it is the day's first: a status line as well as a message.
    static bool startsADay(const ChatViewEntry &entry);
    static void applyInactiveSelectionColors(QWidget *widget);
    QList<ReactionDetails> updateReactions(
        const QString &senderKey, const QString &messageId, const QSet<QString> &reactions);
    QSet<QString> toggleOwnReaction(const QString &senderKey, const QString &messageId, const QString &reaction);
    static const QList<QColor> &generatedColors();
    static bool isReadableOn(const QColor &candidate, const QColor &background);

protected:
    QDateTime lastMsgTime;
    qint32 nickNumber = 0;
    QMap<QString, int> nickNumbers;
    QHash<QString, MessageReactions> messageReactions;
};
