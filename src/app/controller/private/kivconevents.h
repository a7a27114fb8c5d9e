#pragma once

#include "kivaccount.h"
#include "kivevent.h"

#include <QtCore/QObject>

#include <functional>

class ChatSettings;
class FileRequestDlg;
class FileTransferHost;
class KivContactList;
class QUrl;

// Queued events opened for the user, and links followed through an account.
class KivConEvents : public QObject {
    Q_OBJECT

public:
    // Shows the chat with a contact for a queued chat message; the chat window takes
    // the queued messages in. False when no chat could be shown. The account's chat
    // opening when unset.
    using ChatOpener = std::function<bool(KivAccount *, const XMPP::Jid &, KivAccount::ActivationType)>;
    // Shows any other event in the account's message window for the contact; the
    // account's message window reading the contact's events when unset.
    using EventWindowOpener = std::function<void(KivAccount *, const XMPP::Jid &)>;
    // Shows an error box; tests read the texts instead.
    using ErrorReporter = std::function<void(const QString &title, const QString &text)>;

    // Offers of legacy file transfers open their receive dialogs over the host's Transfer Manager.
    KivConEvents(KivContactList *contactList, const ChatSettings *chatSettings, FileTransferHost *fileTransfers,
        QObject *parent = nullptr);
    ~KivConEvents() override;

    void setChatOpener(const ChatOpener &opener);
    void setEventWindowOpener(const EventWindowOpener &opener);
    void setErrorReporter(const ErrorReporter &reporter);

    void openEvent(const KivEvent::Ptr &event, KivAccount::ActivationType activation);
    void removeEvent(const KivEvent::Ptr &event);
    // The account that an "xmpp" link uses before the default one; the account of the
    // active window's current tab when unset.
    void setLinkAccountFinder(const std::function<KivAccount *()> &finder);

public slots:
    void openUri(const QUrl &uri);
    void recvNextEvent();

signals:
    // A file offer's event was opened into this receive dialog.
    void fileOfferOpened(FileRequestDlg *dialog);

private:
    // The receive dialog of a stream-initiation offer; false for any other file event.
    bool openFileOffer(const KivEvent::Ptr &event);

    void showError(const QString &title, const QString &text) const;

    KivContactList *contactList_;
    const ChatSettings *chatSettings_;
    FileTransferHost *fileTransfers_;
    ChatOpener chatOpener_;
    EventWindowOpener eventWindowOpener_;
    ErrorReporter errorReporter_;
    std::function<KivAccount *()> linkAccountFinder_;
};
