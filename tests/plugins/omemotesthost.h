/*
 * Answers the engine's questions about accounts, rooms and contacts from maps and lists that a
 * test fills in directly, and gives fixed, mostly empty answers to the rest. The account map also
 * acts as a gate: stanzas and ids exist just for numbers found in it. A stanza handed over as an
 * element is turned into text and takes the same path as one handed over as text, so a test reads
 * both from one list. The free functions cover the receiving side: one turns a sent element into
 * what a peer would parse, the other reads its body.
 */
#pragma once

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// The program as the OMEMO engine and its settings page see it: accounts by number, a
// stanza writer that keeps what it is given, and rooms whose occupants' real JIDs the
// test sets. A test overrides what it watches besides.
class OmemoTestHost : public AccountInfoAccessingHost,
                      public StanzaSendingHost,
                      public KivAccountControllingHost,
                      public ContactInfoAccessingHost {
public:
    struct Account {
        // All arguments have defaults because QMap builds an empty Account when value() or
        // operator[] meets a missing number.
        Account(const QString &jid = {}, const QString &key = {}, const QString &name = {})
            : jid(jid)
            , key(key)
            , name(name)
        {
        }
        QString jid;
        QString key;
        QString name;
    };
    QMap<int, Account> accounts;
    // In sending order, across all accounts; the account number is not kept.
    QStringList written;
    QMap<QString, QStringList> nicks;
    // Keyed by the occupant JID exactly as occupantJid() is asked for it.
    QMap<QString, QString> realJids;
    // Everyone is in the roster but these bare JIDs.
    QStringList strangers;
    // Stanza ids are this, a dash and a running number.
    QString idPrefix = QStringLiteral("kivora");
    // One counter for all accounts, raised before use, so the first id is "kivora-1".
    int nextId = 0;

    QString accountStatus(int) override { return QStringLiteral("online"); }
    QString accountStatusText(int) override { return {}; }
    QString accountProxyHost(int) override { return {}; }
    int accountProxyPort(int) override { return 0; }
    QString accountProxyUser(int) override { return {}; }
    QString accountProxyPassword(int) override { return {}; }
    // Unknown accounts answer with the text "-1", not an empty string. The contains() test comes
    // first because operator[] would insert the number and so open writeStanza() to it.
    QString accountJid(int a) override { return accounts.contains(a) ? accounts[a].jid : QStringLiteral("-1"); }
    QString accountKey(int a) override { return accounts.contains(a) ? accounts[a].key : QStringLiteral("-1"); }
    QString accountName(int a) override { return accounts.value(a).name; }
    QStringList accountRoster(int) override { return {}; }
    int onlineAccountFor(const QString &) override { return -1; }
    QString accountPgpKey(int) override { return {}; }
    QMap<QString, QString> knownContactKeys(int) override { return {}; }

    void writeStanza(int a, const QString &xml) override
    {
        // A stanza for an unknown account is dropped without a sign, so a test sees it just as a
        // missing entry.
        if (accounts.contains(a))
            written.append(xml);
    }
    void writeStanza(int a, const QDomElement &stanza) override
    {
        QString xml;
        QTextStream stream(&xml);
        // Indent -1 adds no whitespace, so the text holds the stanza's own content and nothing
        // between its elements.
        stanza.save(stream, -1);
        writeStanza(a, xml);
    }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int a) override
    {
        // An unknown account gets a null string and uses up no number.
        return accounts.contains(a) ? QStringLiteral("%1-%2").arg(idPrefix).arg(++nextId) : QString();
    }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    void changeStatus(int, const QString &, const QString &) override { }
    void assignContactKey(int, const QString &) override { }
    void forgetContactKey(int, const QString &) override { }
    // No chat window is open.
    bool showSystemHtml(int, const QString &, const QString &) override { return false; }
    bool showSystemText(int, const QString &, const QString &) override { return false; }
    void watchBeforeLogin(QObject *, std::function<void(int)>) override { }
    void watchLogout(QObject *, std::function<void(int)>) override { }
    void overrideClientVersion(int, const QVariantMap &) override { }

    bool isOwnContact(int, const QString &) override { return false; }
    bool isTransport(int, const QString &) override { return false; }
    bool isInRoster(int, const QString &jid) override { return !strangers.contains(jid); }
    bool isRoomOccupant(int, const QString &) override { return false; }
    bool isRoom(int, const QString &) override { return false; }
    QString contactName(int, const QString &) override { return {}; }
    QString contactStatus(int, const QString &) override { return {}; }
    QString contactStatusText(int, const QString &) override { return {}; }
    QStringList contactResources(int, const QString &) override { return {}; }
    // An occupant without an entry comes back as the JID that was asked for, not as an empty
    // string.
    QString occupantJid(int, const QString &jid) override { return realJids.value(jid, jid); }
    QString ownRoomNick(int, const QString &) override { return {}; }
    QStringList roomNicks(int, const QString &room) override { return nicks.value(room); }
    bool contactSupports(int, const QString &, const QStringList &) override { return false; }
};

// The stanza as the next hop hands it over: parsed afresh, with that sender.
inline QDomElement reparsedFrom(const QDomElement &sent, const QString &from)
{
    QString xml;
    QTextStream stream(&xml);
    sent.save(stream, -1);
    QDomDocument doc;
    // Namespace processing is on, so an xmlns written as a plain attribute by the sender becomes
    // the real namespace of the parsed element.
    doc.setContent(xml, true);
    QDomElement element = doc.documentElement();
    element.setAttribute(QStringLiteral("from"), from);
    return element;
}

// The text of the stanza's last body; empty when it has none.
inline QString lastBody(const QDomElement &message)
{
    // Direct children are read in document order and each overwrites the one before, so an empty
    // last body hides an earlier one with text.
    QString last;
    for (QDomElement body = message.firstChildElement(QStringLiteral("body")); !body.isNull();
         body = body.nextSiblingElement(QStringLiteral("body")))
        last = body.text();
    return last;
}
