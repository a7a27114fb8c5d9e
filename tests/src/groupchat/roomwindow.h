#pragma once

#include "client.h"
#include "gcmaindlg.h"
#include "jid.h"
#include "kivaccount.h"
#include "kivactionlist.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtTest/QSignalSpy>

#include <memory>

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

// The room windows of one case, with the group-chat actions of a registry over the case's
// contact list; what a failed case left open goes before the accounts do.
class JoinedRoomWindows {
public:
    // Our window for the room, with the room's actions; the join has run to its end. Null
    // when the server did not answer.
    GCMainDlg *join(KivContactList *list, KivAccount *account, const QString &room, const QString &nick)
    {
        if (!registry)
            registry = std::make_unique<KivActionList>(list);
        GCMainDlg *window = roomWindow(account, room, nick, registry.get());
        windows.append(window);
        if (!joinedFor(window, account, room, nick))
            return nullptr;
        return window;
    }

    // The windows go, then the registry.
    void clear()
    {
        for (const QPointer<GCMainDlg> &window : std::as_const(windows))
            delete window.data();
        windows.clear();
        registry.reset();
    }

private:
    std::unique_ptr<KivActionList> registry;
    QList<QPointer<GCMainDlg>> windows;
};

} // namespace RoomTest
