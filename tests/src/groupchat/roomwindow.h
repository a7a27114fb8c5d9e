#pragma once

#include "client.h"
#include "gcmaindlg.h"
#include "jid.h"
#include "kivaccount.h"

#include <QtCore/QString>
#include <QtTest/QSignalSpy>

namespace RoomTest {

// Our window for the room as the tests open it: without the connecting pause or the
// message boxes, and what it sends goes out through the account. Shown, its join not asked
// for yet; it takes the group-chat actions of the registry when one is given.
inline GCMainDlg *roomWindow(
    KivAccount *account, const QString &room, const QString &nick, const MetaActionList *actions = nullptr)
{
    auto *window = new GCMainDlg(account, XMPP::Jid(room).withResource(nick), nullptr, actions);
    window->setConnectingDuration(0);
    window->setBoxFactory([](QWidget *) {});
    QObject::connect(
        window, &GCMainDlg::aSend, account, [account](XMPP::Message &m) { account->dj_sendMessage(m, true); });
    window->show();
    return window;
}

// The account joins the room as nick for the window and waits for the server's answer;
// when it does not come, the window goes and the answer is false.
inline bool joinedFor(GCMainDlg *window, KivAccount *account, const QString &room, const QString &nick)
{
    QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
    const XMPP::Jid roomJid(room);
    if (account->groupChatJoin(roomJid.domain(), roomJid.node(), nick, QString()) && joined.wait(10000))
        return true;
    delete window;
    return false;
}

} // namespace RoomTest
