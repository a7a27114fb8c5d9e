// The room window over its room and the room's session: what the window shows of the join
// states and of being put out, the room's reports handed on to the room, and the window's
// operations that its parts carry out.
#include "gcmaindlg.h"

#include "chateditproxy.h"
#include "chatview.h"
#include "conferencebookmark.h"
#include "gcmaindlg_p.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "notyetavailable.h"
#include "roomcommands.h"
#include "roomloglines.h"
#include "roomoccupantspanel.h"
#include "roomselfping.h"
#include "roomsession.h"

#include <QtCore/QUrl>
#include <QtWidgets/QMessageBox>

// What the account learns of the room reaches the window through the room and its session.
void GCMainDlg::followRoom()
{
    // The log keeps its own copy of the nick, so it has to be told of each change.
    connect(d->room, &Room::ownNickChanged, this, [this](const QString &nick) { d->log->setOwnNick(nick); });
    // The tab icon follows only available presence, while the MUC item is passed on in either
    // case. An unavailable own presence therefore still updates the configuration but does not
    // touch the icon.
    connect(d->room, &Room::ownPresenceArrived, this, [this](const XMPP::Status &status) {
        if (status.isAvailable())
            setJoinStateTabIcon(status.type());
        d->updateConfiguration(status.mucItem());
    });
    // The signal names whichever occupant left; showRemovalBoxes() itself drops the departures
    // that are not the user's own.
    connect(d->room, &Room::occupantLeft, this, &GCMainDlg::showRemovalBoxes);
    connect(d->room, &Room::roomDestroyed, this, &GCMainDlg::showDestroyedBox);
    connect(d->room, &Room::configurationChanged, this, &GCMainDlg::requestDiscoInfo);
    connect(d->room, &Room::unreadChanged, this, [this] { invalidateTab(); });
    // Only Left is handled here. Getting in is shown through the session's reconnected signal and
    // the own presence above, so the other join states pass without effect.
    connect(d->room, &Room::joinStateChanged, this, [this](Room::JoinState state) {
        if (state == Room::Left)
            showInRoom(false, XMPP::Status::Offline);
    });
    connect(d->session, &RoomSession::reconnected, this, [this] { showInRoom(true, XMPP::Status::Online); });
    // Unlike showInRoom(false), a failed join does not touch the input field; it only disables the
    // topic action and sets the tab icon.
    connect(d->session, &RoomSession::joinFailed, this, [this] {
        if (QAction *setTopic = roomAction(QStringLiteral("gchat_set_topic")))
            NotYetAvailable::setEnabled(setTopic, false);
        setJoinStateTabIcon(102);
    });
    // A room we made, whose defaults the user did not take: its form, once the presence is done.
    connect(d->session, &RoomSession::configurationWanted, this, &GCMainDlg::configureRoom, Qt::QueuedConnection);
}

// Keeps the topic action, the tab icon and the input field in step. The two arguments are
// independent, so callers must pair them: true goes with Online and false with Offline.
void GCMainDlg::showInRoom(bool in, int statusType)
{
    // The action is looked up by name on each call and may be absent, hence the test before it is
    // used.
    if (QAction *setTopic = roomAction(QStringLiteral("gchat_set_topic")))
        NotYetAvailable::setEnabled(setTopic, in);
    setJoinStateTabIcon(statusType);
    d->mle->setEnabled(in);
}

void GCMainDlg::setConnectingDuration(int msecs)
{
    d->lines->setConnectingDuration(msecs);
}

GCMainDlg::JoinState GCMainDlg::joinState() const
{
    return d->joinState();
}

bool GCMainDlg::isForcedLeave() const
{
    return d->joinState() == ForcedLeave;
}

QDateTime GCMainDlg::lastMessageTime() const
{
    return d->room->lastMessageTime();
}

// The password goes straight to the session, which uses it for a later join. Without a session it
// is dropped, not remembered.
void GCMainDlg::setRejoinPassword(const QString &password)
{
    if (d->session)
        d->session->setPassword(password);
}

bool GCMainDlg::lastMessageHighlighted() const
{
    return d->room->lastMessageHighlighted();
}

void GCMainDlg::setConnecting()
{
    d->lines->startConnecting();
}

void GCMainDlg::unsetConnecting()
{
    d->lines->stopConnecting();
}

void GCMainDlg::action_error(int, int, const QString &text)
{
    appendSystemMessage(text, false);
}

// Passes the login state as it is at this moment, so it has to be called again after each change
// of the account's connection.
void GCMainDlg::followAccountConnection()
{
    if (d->session)
        d->session->followAccount(account()->loggedIn());
}

void GCMainDlg::goDisc()
{
    // The room tells the window it is out, which the window then shows.
    if (d->session)
        d->session->markDisconnected();
}

// Translates the session's state into the window's own enumeration. A window without a session
// counts as Disconnected, so callers such as isForcedLeave() need no test of their own.
GCMainDlg::JoinState GCMainDlg::Private::joinState() const
{
    switch (session ? session->state() : RoomSession::Disconnected) {
    case RoomSession::Joining:
        return Joining;
    case RoomSession::Joined:
        return Joined;
    case RoomSession::Disconnected:
        // Leaves the switch for the final return, which also answers for a state that has no case
        // here.
        break;
    case RoomSession::ForcedLeave:
        return ForcedLeave;
    }
    return Disconnected;
}

void GCMainDlg::rejoinIfLeft()
{
    if (d->session)
        d->session->rejoinIfForcedOut();
}

void GCMainDlg::goConn()
{
    if (d->session)
        d->session->reconnect();
}

void GCMainDlg::goForcedLeave()
{
    if (d->session)
        d->session->forceOut();
}

void GCMainDlg::rejoin()
{
    if (d->session)
        d->session->rejoin();
}

// Opens one box for each way in which the user was put out. An ordinary departure carries no
// removal flags and shows nothing, and neither does the removal of somebody else.
void GCMainDlg::showRemovalBoxes(const QString &nick, const Room::Departure &departure)
{
    if (!departure.removals || nick != d->ownNick())
        return;
    // The flags can be combined: with two of them set, two boxes open, in the order that
    // removalOrder() gives and not in the order of the flags' values.
    for (Room::LeaveReason reason : RoomLogLines::removalOrder()) {
        if (departure.removals.testFlag(reason)) {
            const RoomLogLines::RemovalTexts texts = RoomLogLines::removalTexts(reason);
            showKickBox(texts.title, texts.own, departure.actor, departure.reason);
        }
    }
}

// Builds the sentence piece by piece, so text must come without its full stop. Text "X", nick
// "ann", no address and reason "spam" give "X by ann." and, on a second line, "Reason: spam". If
// both nick and address are known, both are appended.
void GCMainDlg::showKickBox(const QString &title, const QString &text, const Room::Actor &actor, const QString &reason)
{
    QString boxText = text;
    if (!actor.nick.isEmpty())
        boxText += tr(" by %1").arg(actor.nick);
    if (!actor.jid.isEmpty())
        boxText += tr(" by %1").arg(actor.jid.full());
    boxText += QLatin1Char('.');
    if (!reason.isEmpty())
        boxText += QLatin1Char('\n') + tr("Reason: %1").arg(reason);
    auto *box = new QMessageBox(QMessageBox::Information, title, boxText, QMessageBox::Ok, this);
    // The nick and the reason are written by other people. Without this, Qt would guess the format
    // and could render markup found in them.
    box->setTextFormat(Qt::PlainText);
    // The box does not block the window, so several can be open at once. Nobody waits for an
    // answer, and so each one deletes itself on closing.
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    showBox(box);
}

// Tells the user that the room is gone and, if the room named another venue, offers to join it.
// The box is only shown here; the answer arrives later through buttonClicked.
void GCMainDlg::showDestroyedBox(const XMPP::Jid &venue, const QString &reason)
{
    QString boxText = tr("This room has been destroyed.");
    if (!reason.isEmpty())
        boxText += QLatin1Char('\n') + tr("Reason: %1").arg(reason);
    // Created without buttons, as these depend on whether there is a venue.
    auto *box = new QMessageBox(QMessageBox::Information, tr("Room Destroyed"), boxText, QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (venue.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
    } else {
        // Replaces the text given to the constructor. The question shows the venue's full address,
        // while the bookmark below takes only the bare one.
        box->setText(
            boxText + QLatin1Char('\n') + tr("Do you want to join the alternate venue '%1'?").arg(venue.full()));
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The join dialog for the new room, under the nick the user had here.
        const ConferenceBookmark bookmark(
            QString(), XMPP::Jid(venue.bare()), ConferenceBookmark::Never, d->ownNick(), QString());
        // The bookmark is captured by value because this method has returned by the time a button
        // is clicked. With the window as context, the connection ends if the window is destroyed
        // first.
        connect(box, &QMessageBox::buttonClicked, this, [this, box, bookmark](QAbstractButton *button) {
            if (box->standardButton(button) == QMessageBox::Yes)
                account()->actionJoin(bookmark, false);
        });
    }
    // Modal, unlike the box for a removal, since it may ask a question. setModal() does not wait,
    // so the code goes on at once.
    box->setModal(true);
    showBox(box);
}

void GCMainDlg::Private::doMiniCmd()
{
    commands->doMiniCmd();
}

void GCMainDlg::Private::doNick()
{
    commands->doNick();
}

bool GCMainDlg::Private::NickComplete(const QStringList &words)
{
    return commands->NickComplete(words);
}

void GCMainDlg::Private::insertNick(const QString &nick)
{
    commands->insertNick(nick);
}

void GCMainDlg::Private::doSPing()
{
    commands->doSPing();
}

QMenu *GCMainDlg::buildOccupantMenu(const QString &nick)
{
    return d->occupants->buildOccupantMenu(nick);
}

void GCMainDlg::doContactContextMenu(const QString &nick)
{
    d->occupants->showOccupantMenu(nick);
}

void GCMainDlg::lv_action(const QString &nick, const XMPP::Status &status, int action)
{
    d->occupants->act(nick, status, action);
}

void GCMainDlg::setReasonPrompt(std::function<bool(QString *reason)> ask)
{
    d->occupants->setReasonPrompt(std::move(ask));
}

// Without a session the timing is lost, so it must be set once the session exists.
void GCMainDlg::setSelfPingTiming(int intervalMsecs, int replyTimeoutMsecs)
{
    if (d->session)
        d->session->selfPing()->setTiming(intervalMsecs, replyTimeoutMsecs);
}

void GCMainDlg::onNickInsertClick(const QString &nick)
{
    d->commands->insertClickedNick(nick);
}

// Handles links that stand for a nick in the log and ignores those of other schemes.
void GCMainDlg::openURL(const QString &url)
{
    static const QLatin1String nickLink("addnick://kiv/");
    // Every room window hears every link: only the one the user looks at takes it.
    if (!url.startsWith(QLatin1String("addnick://")) || !isActiveTab())
        return;
    const QString nick = QUrl::fromPercentEncoding(url.mid(nickLink.size()).toLatin1());
    // A link that ends right after the prefix names nobody and inserts nothing.
    if (!nick.isEmpty())
        onNickInsertClick(nick);
}
