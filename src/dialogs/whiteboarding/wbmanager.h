#pragma once

#include "jid.h"
#include "whiteboardfront.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>

class KivAccount;
class QMessageBox;
class SxeManager;
class SxeSession;
class WbDlg;

namespace XMPP {
class Client;
}

// One invitation that waits for the user to open its event.
struct WbInvitationWait {
    int id = 0;
    XMPP::Jid peer;
    QString sessionId;
};

// The account's front door of the whiteboard: opens windows for negotiated whiteboard
// sessions, starts new ones and asks the user about invitations, without waiting.
class WbManager : public QObject, public WhiteboardFront {
    Q_OBJECT

public:
    WbManager(XMPP::Client *client, KivAccount *account, SxeManager *sxeManager);
    ~WbManager() override;

    static QString whiteboardFeature();
    // The document of a fresh board: SVG 1.2 Tiny, 600 by 400, empty.
    static QDomDocument initialDocument();

    QList<WbDlg *> dialogs() const { return dialogs_; }
    QList<WbInvitationWait> pendingInvitations() const { return pending_; }

    // With fromFile, the board starts from an SVG file the user picks; without, empty.
    void openWhiteboard(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, bool fromFile) override;
    void openWhiteboard(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat)
    {
        openWhiteboard(target, ownJid, groupChat, false);
    }
    void requestActivated(int id) override;
    void declineRequest(int id) override;

signals:
    void wbRequest(const XMPP::Jid &peer, int id);

public slots:
    void checkInvitation(const XMPP::Jid &peer, const QStringList &features, bool *result);
    void createWbDlg(SxeSession *session);
    void removeDialog(WbDlg *dialog);

private:
    void invitationPending(const XMPP::Jid &peer, const QString &sessionId, const QStringList &features);
    void startWith(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, QDomDocument document);
    QMessageBox *question(const QString &title, const QString &text, const QString &objectName);

    KivAccount *account;
    QPointer<SxeManager> sxeManager;
    QList<WbDlg *> dialogs_;
    QList<WbInvitationWait> pending_;
    QList<QPointer<QWidget>> openQuestions;
};
