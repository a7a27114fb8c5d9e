#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtXml/QDomElement>

class AccountInfoAccessingHost;
class ContactInfoAccessingHost;
class GnuPgAccessingHost;
struct GnuPgAnswer;
class KivAccountControllingHost;
class OptionAccessingHost;
class QMessageBox;
class StanzaSendingHost;

namespace SigilboxNamespace {

// Imports public key blocks that arrive in message bodies and signs the status text
// of the account's own presences. gpg never runs on the way out: a presence to sign is
// held, signed by a gpg of its own, and written when the signature is there, in the order
// the account made its presences.
class OpenPgpMessaging : public QObject {
    Q_OBJECT

public:
    explicit OpenPgpMessaging(QObject *parent = nullptr);
    ~OpenPgpMessaging() override;

    bool processIncoming(int account, const QDomElement &stanza);
    bool processOutgoing(int account, QDomElement &stanza);
    // Takes the presence out of the stream (the element becomes null) when it is to be signed.
    bool signPresence(int account, QDomElement &presence);

    void attachOptionHost(OptionAccessingHost *host) { optionHost = host; }
    void attachAccountInfoHost(AccountInfoAccessingHost *host) { accountInfo = host; }
    void attachAccountControlHost(KivAccountControllingHost *host);
    void attachStanzaHost(StanzaSendingHost *host) { stanzaHost = host; }
    void attachContactInfoHost(ContactInfoAccessingHost *host) { contactInfo = host; }
    void attachGnuPgHost(GnuPgAccessingHost *host) { gnuPg = host; }

    // The key block of a message body, from the BEGIN line through the END line; empty when none.
    static QString keyBlockOf(const QString &body);

signals:
    // gpg answered an import; tests and the chat line wait for it.
    void keyImported(int account, const QString &jid, bool ok, const QString &answer);

private:
    struct HeldPresence {
        QDomElement presence;
        QString status;
        QString keyId;
    };

    void signNext(int account);
    void presenceSigned(int account, QObject *run, const GnuPgAnswer &answer);
    // A new login: what the last session made is not sent in the new one.
    void dropHeld(int account);

    void askToImport(int account, const QString &from, const QString &block, const QString &hiddenBody);
    void importKey(int account, const QString &from, const QString &block, const QString &hiddenBody);

    OptionAccessingHost *optionHost = nullptr;
    AccountInfoAccessingHost *accountInfo = nullptr;
    KivAccountControllingHost *accountControl = nullptr;
    StanzaSendingHost *stanzaHost = nullptr;
    ContactInfoAccessingHost *contactInfo = nullptr;
    GnuPgAccessingHost *gnuPg = nullptr;
    QList<QPointer<QMessageBox>> questions;
    QHash<int, QList<HeldPresence>> held;
    // The signing run of each account, the context its answer comes to.
    QHash<int, QPointer<QObject>> signing;
};

} // namespace SigilboxNamespace
