#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class AccountInfoAccessingHost;
class ContactInfoAccessingHost;
class KivAccountControllingHost;
class OptionAccessingHost;
class QDomElement;
class QMessageBox;
class StanzaSendingHost;

namespace SigilboxNamespace {

// Imports public key blocks that arrive in message bodies and signs the status text
// of the account's own presences.
class OpenPgpMessaging : public QObject {
    Q_OBJECT

public:
    explicit OpenPgpMessaging(QObject *parent = nullptr);
    ~OpenPgpMessaging() override;

    bool processIncoming(int account, const QDomElement &stanza);
    bool processOutgoing(int account, QDomElement &stanza);
    bool signPresence(int account, QDomElement &presence);

    void attachOptionHost(OptionAccessingHost *host) { optionHost = host; }
    void attachAccountInfoHost(AccountInfoAccessingHost *host) { accountInfo = host; }
    void attachAccountControlHost(KivAccountControllingHost *host) { accountControl = host; }
    void attachStanzaHost(StanzaSendingHost *host) { stanzaHost = host; }
    void attachContactInfoHost(ContactInfoAccessingHost *host) { contactInfo = host; }

    // The key block of a message body, from the BEGIN line through the END line; empty when none.
    static QString keyBlockOf(const QString &body);

signals:
    // gpg answered an import; tests and the chat line wait for it.
    void keyImported(int account, const QString &jid, bool ok, const QString &answer);

private:
    void askToImport(int account, const QString &from, const QString &block, const QString &hiddenBody);
    void importKey(int account, const QString &from, const QString &block, const QString &hiddenBody);

    OptionAccessingHost *optionHost = nullptr;
    AccountInfoAccessingHost *accountInfo = nullptr;
    KivAccountControllingHost *accountControl = nullptr;
    StanzaSendingHost *stanzaHost = nullptr;
    ContactInfoAccessingHost *contactInfo = nullptr;
    QList<QPointer<QMessageBox>> questions;
};

} // namespace SigilboxNamespace
