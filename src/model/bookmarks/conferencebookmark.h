#pragma once

#include "jid.h"
#include "unknownxmlparts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomDocument;
class QDomElement;

// One group-chat bookmark: a named room with the nick and password to join it with and
// the rule for joining it on its own when the account comes online. The server keeps it
// as a "conference" element; what other clients added there is kept and written back.
class ConferenceBookmark {
    Q_DECLARE_TR_FUNCTIONS(ConferenceBookmark)

public:
    // The server copy only says whether a room joins on its own; the last two modes let
    // this computer differ from the others.
    enum AutoJoinMode { Never = 0, Always = 1, ThisComputerOnly = 2, ExceptThisComputer = 3 };

    ConferenceBookmark() = default;
    ConferenceBookmark(const QString &name, const XMPP::Jid &jid, AutoJoinMode autoJoin,
        const QString &nick = QString(), const QString &password = QString());
    explicit ConferenceBookmark(const QDomElement &element);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const XMPP::Jid &jid() const { return m_jid; }
    AutoJoinMode autoJoin() const { return m_autoJoin; }
    void setAutoJoin(AutoJoinMode mode) { m_autoJoin = mode; }
    // Empty: the default nick.
    const QString &nick() const { return m_nick; }
    void setNick(const QString &nick) { m_nick = nick; }
    // Empty: none.
    const QString &password() const { return m_password; }
    // Takes over what other clients stored with that bookmark.
    void keepUnknownPartsOf(const ConferenceBookmark &other) { m_unknown = other.m_unknown; }

    bool isNull() const;
    // Whether this computer joins the room on its own.
    bool autoJoinsHere() const;
    // The modes' names, the mode being the index.
    static const QStringList &autoJoinModeNames();

    QDomElement toXml(QDomDocument &document) const;
    // Reads a "conference" element; the server's copy never yields the local modes.
    void fromXml(const QDomElement &element);

    // Equal in the five fields; what other clients added is left out.
    bool operator==(const ConferenceBookmark &other) const;
    bool operator!=(const ConferenceBookmark &other) const { return !(*this == other); }

private:
    QString m_name;
    XMPP::Jid m_jid;
    AutoJoinMode m_autoJoin = Never;
    QString m_nick;
    QString m_password;
    UnknownXmlParts m_unknown;
};

Q_DECLARE_METATYPE(ConferenceBookmark)
