#pragma once

#include "advancedwidget.h"
#include "jid.h"
#include "kivevent.h"
#include "kivhttpauthrequest.h"
#include "rosterexchangeitem.h"
#include "xdata.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <functional>

class IconSelectPopup;
class KivAccount;
class KivContactList;
class KivIcon;

namespace XMPP {
class Message;
}

// The window for single messages and for every queued event that is not a chat. A
// composing window writes to one or several recipients; a reading window shows the queued
// events of one contact one after the other and answers them.
class EventDlg : public AdvancedWidget<QWidget> {
    Q_OBJECT

public:
    // Reading: the events of jid; registered with the account under jid when unique.
    EventDlg(const XMPP::Jid &jid, KivAccount *account, bool unique);
    // Composing, to the recipients of the address list text.
    EventDlg(const QString &to, KivContactList *contactList, KivAccount *account);
    ~EventDlg() override;

    static bool messagingEnabled();

    KivAccount *account() const;
    void setAccount(KivAccount *account);
    void setHtml(const QString &html);
    void setSubject(const QString &subject);
    void setThread(const QString &thread);
    void setAddUrlOnShow();
    bool forAllChecked() const;
    void setTime(const QDateTime &time, bool late = false);
    // The emoticon picker all windows share; a composing window writes the chosen
    // emoticon into its editor while it is the active window.
    void setEmoticonPopup(IconSelectPopup *popup);

    // The JID texts of an address list; with enc set, the part between "<" and ">".
    static QStringList stringToList(const QString &text, bool enc = true);
    QString expandAddresses(const QString &text, bool enc = true) const;
    QString addressFor(const XMPP::Jid &jid, const QString &resource) const;
    void buildCompletionList();

    // Where the server's multicast service is learnt; the account's server information
    // when unset.
    using MulticastLookup = std::function<QString(KivAccount *)>;
    void setMulticastLookup(const MulticastLookup &lookup);

signals:
    void aReadNext(const XMPP::Jid &jid);
    void aChat(const XMPP::Jid &jid);
    void aReply(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    void aAuth(const XMPP::Jid &jid);
    void aDeny(const XMPP::Jid &jid);
    void aHttpConfirm(const KivHttpAuthRequest &request);
    void aHttpDeny(const KivHttpAuthRequest &request);
    void aRosterExchange(const XMPP::RosterExchangeItems &items);
    // A form of the sender answered (submitted or cancelled), to go back in the thread.
    void aFormSubmit(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    void aFormCancel(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    // The room of an invitation, to be joined.
    void aJoin(const XMPP::Jid &room, const QString &password);

public slots:
    void optionsUpdate();
    void closeAfterReply();
    void updateContact(const XMPP::Jid &jid);
    void updateEvent(const KivEvent::Ptr &event);
    void updateReadNext(const KivIcon *icon, int count);
    void actionGCJoin(const QString &room, const QString &password);
    void to_textChanged(const QString &text);
    void to_changeResource(const QString &resource);
    void to_tryComplete();
    void updateIdentity(KivAccount *account);
    void updateIdentityVisibility();
    void accountUpdatedActivity();
    void doWhois(bool force);
    void doWhois();
    void doSend();
    void doReadNext();
    void doChat();
    void doReply();
    void doQuote();
    void doDeny();
    void doAuth();
    void doHttpConfirm();
    void doHttpDeny();
    void doInfo();
    void doHistory();
    void showHideAttachView();
    void addUrl();
    void doFormSubmit();
    void doFormCancel();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

public:
    class Private;

private:
    void init();
    bool senderJid(XMPP::Jid *jid) const;
    // The sender to answer, once the account is online: offline the answer would be lost.
    bool answerableSender(XMPP::Jid *jid);
    // Shows the message's data form in place of its text, when it has fields.
    void showForm(const XMPP::Message &message);
    void warn(const QString &text, QWidget *focus = nullptr);

    Private *d;
};
