#pragma once

#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

namespace XMPP {
class Client;
}

// One user of the demo server played by a velk client: it logs in over TLS trusting only
// the given authority, takes its roster, goes online, grants every subscription request
// and asks back, and, when answering, replies to each unencrypted chat or normal message
// in kind and confirms its receipt. It plays noughts and crosses with whoever writes
// "noughtsandcrosses start", as the game plug-in does. Once told to take files, it accepts
// those it is sent over Jingle (SOCKS5 or in-band) and, when answering, names each one's
// size and SHA-256; the bytes are dropped. Once told to take whiteboards, it accepts
// their invitations and draws each stroke back mirrored. When answering, it also plays
// Battleship with whoever invites it through the game plug-in, and says so in its
// features.
class DemoPeer : public QObject {
    Q_OBJECT

public:
    DemoPeer(const QString &host, quint16 port, const QByteArray &caCertificatePem, QObject *parent = nullptr);
    ~DemoPeer() override;

    void login(const XMPP::Jid &jid, const QString &password);
    bool isOnline() const;
    XMPP::Client *client() const;

    void setAnswering(bool answering);
    // A game message that came encrypted, read by the contact's OMEMO device: what the
    // contact answers, for the device to encrypt; empty when nothing (playencrypted.h).
    QString answerGameMessage(const XMPP::Jid &from, const QString &text);
    // Before login(): gives the session a Jingle manager of its own for files.
    void takeFiles();
    // Before login(): says that it edits SVG with others, joins the whiteboards it is
    // invited to and mirrors the strokes drawn there.
    void takeWhiteboards();
    // Puts contact on the roster under name, before asking for its presence.
    void addContact(const XMPP::Jid &contact, const QString &name);
    // Asks contact for its presence; the contact's grant shows in subscribedBothWays().
    void subscribeTo(const XMPP::Jid &contact);
    bool subscribedBothWays(const XMPP::Jid &contact) const;
    void logout();

    static QString answerTo(const QString &text);
    static QString whiteboardAnswer();
    static QString fileAnswer(const QString &name, quint64 size, const QString &sha256);

signals:
    void online();
    void failed(const QString &reason);
    void answered(const XMPP::Jid &to, const QString &text);

private:
    class Private;
    QScopedPointer<Private> d;
};
