/*
 * Logs accounts in to a local prosody server and checks how KivPrivacyManager keeps blocked
 * contacts in a privacy list. What the client sent is read from the account's XML ring buffer and
 * turned into short texts, so a test can compare whole lists and their order. What the server
 * stored or let through is seen by a scripted slixmpp peer. One server serves a whole test class,
 * while contact lists and users are made anew for the tests. Nearly everything is asynchronous: a
 * test first waits for the manager to become available, and often for the three requests that
 * follow a login.
 */
#include "testregistry.h"

#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivprivacymanager.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"
#include "xmlring.h"

#include <QtCore/QJsonArray>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The other party: reads the user's lists with its privacy plug-in, and sends messages.
const char peerScript[] = R"(
xmpp.register_plugin("xep_0016")

def lists_of(iq):
    query = iq.xml.find("{jabber:iq:privacy}query")
    out = {"default": "", "active": "", "lists": [], "items": []}
    for child in query:
        tag = child.tag.split("}")[-1]
        if tag in ("default", "active"):
            out[tag] = child.get("name", "")
        elif tag == "list":
            out["lists"].append(child.get("name", ""))
            for item in child:
                out["items"].append({k: v for k, v in item.attrib.items()})
    return out

# The plug-in's requests hand their answer only to a callback.
async def answer_of(request, *args):
    done = asyncio.get_running_loop().create_future()
    request(*args, callback=done.set_result, timeout=5)
    return lists_of(await done)

@peer.command("lists")
async def lists(args):
    return await answer_of(xmpp["xep_0016"].get_privacy_lists)

@peer.command("list")
async def one_list(args):
    return await answer_of(xmpp["xep_0016"].get_list, args["name"])

def watch(stanza):
    if stanza.xml.tag.endswith("message") and stanza.xml.get("type") == "error":
        peer.emit("bounced", {})
    if stanza.xml.tag.endswith("presence"):
        peer.emit("presence", {"type": stanza.xml.get("type", ""), "from": stanza.xml.get("from", "")})
    return stanza
xmpp.add_filter("in", watch)
)";

// The privacy queries of type "set" the account sent, in order, as elements.
QList<QDomElement> privacySets(const KivAccount *account, QList<QDomDocument> *docs)
{
    // The documents go to the caller through docs, so they live on together with the elements that
    // point into them. A query without a child still adds a null element and so counts as a set.
    QList<QDomElement> sets;
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        if (entry.kind != XmlRing::Outgoing || !entry.text.contains(QLatin1String("jabber:iq:privacy")))
            continue;
        QDomDocument doc;
        // Ring entries are raw stream text, and what does not parse as a document of its own is
        // passed over.
        if (!doc.setContent(entry.text, true))
            continue;
        const QDomElement iq = doc.documentElement();
        // Requests that only read lists are left out, so counts and comparisons cover changes
        // alone.
        if (iq.tagName() != QLatin1String("iq") || iq.attribute(QStringLiteral("type")) != QLatin1String("set"))
            continue;
        docs->append(doc);
        sets.append(iq.firstChildElement(QStringLiteral("query")).firstChildElement());
    }
    return sets;
}

QString describe(const QDomElement &payload)
{
    QString text = payload.tagName() + QLatin1Char(' ') + payload.attribute(QStringLiteral("name"));
    for (QDomElement item = payload.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        // The four values go into one arg() call, so a percent sign inside a value is not taken
        // for a place marker.
        text += QStringLiteral(" [%1 %2 %3 %4]")
                    .arg(item.attribute(QStringLiteral("type"), QStringLiteral("-")),
                        item.attribute(QStringLiteral("value"), QStringLiteral("-")),
                        item.attribute(QStringLiteral("action")), item.attribute(QStringLiteral("order")));
    }
    return text;
}

QStringList describedSets(const KivAccount *account)
{
    QList<QDomDocument> docs;
    QStringList texts;
    for (const QDomElement &payload : privacySets(account, &docs))
        texts.append(describe(payload));
    return texts;
}

// Finds the first match from the start of the buffer, or -1. Incoming entries count in the index
// too, so two results tell which stanza went out earlier, not how many lay between them.
int outgoingIndex(const KivAccount *account, const std::function<bool(const QString &)> &match)
{
    const QList<XmlRing::Entry> entries = account->xmlRingBuffer();
    for (int i = 0; i < entries.count(); ++i) {
        if (entries.at(i).kind == XmlRing::Outgoing && match(entries.at(i).text))
            return i;
    }
    return -1;
}

// Looks for either wording because the same action changes its text with the state of the contact.
// Returns null if the menu has no such entry.
QAction *blockEntry(QMenu &menu)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == QLatin1String("Block") || action->text() == QLatin1String("Unblock"))
            return action;
    }
    return nullptr;
}

} // namespace

// The privacy manager of logged-in accounts against prosody's privacy lists, with a
// slixmpp client as the other party.
class PrivacyServerTest : public QObject {
    Q_OBJECT

private:
    // Started once for the class. Tests take their user from freshUser(), so that lists stored for
    // one test do not show up in another.
    KivoraTest::ServerFixture fixture;
    // Bodies of messages that came in from others during the current test, in order of arrival.
    // Filled by the history writer set in init().
    QStringList received;

    // A contact subscribed both ways that runs the peer script; its bare JID in *jid.
    std::unique_ptr<KivoraTest::ScriptedPeer> subscribedPeer(KivAccount *alice, XMPP::Jid *jid)
    {
        return KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("eve"), QStringLiteral("x"), QString::fromLatin1(peerScript), jid);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // Comes before start(). Without this line the server is set up as in
        // PrivacyUnsupportedServerTest.
        fixture.server()->enableModule(QStringLiteral("privacy_lists"));
        // start() returns an error text and an empty one on success, so a failure prints its
        // reason.
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        received.clear();
        // The history writer is called with events the account wants recorded, which makes it a
        // simple tap for delivered messages. Events of local origin and those that are not
        // messages are ignored.
        fixture.environment()->historyWriter
            = [this](KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &event, HistoryContactType) {
                  if (!event->originLocal())
                      if (const auto *message = qobject_cast<MessageEvent *>(event.data()))
                          received.append(message->message().body());
              };
    }

    void cleanup() { fixture.endCase(); }

    void firstLoginStoresAndActivatesTheBlockList()
    {
        const QString user = fixture.freshUser(QStringLiteral("first"));
        KivAccount *alice = fixture.loggedIn(user);
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        // Waits for the full number first, as the comparison below does not retry. The order
        // matters to the server: a list has to be stored before it can be made default or active.
        QTRY_COMPARE_WITH_TIMEOUT(describedSets(alice).count(), 3, 10000);
        QCOMPARE(describedSets(alice),
            QStringList({ QStringLiteral("list blocked [- - allow 100]"), QStringLiteral("default blocked"),
                QStringLiteral("active blocked") }));

        // Another session of the same user reads what was stored.
        const KivoraTest::ProsodyServer::Account account = fixture.server()->account(user);
        // Logs in as the same user under another resource. Stored lists and the default belong to
        // the account, but the active list belongs to one session, so the reader checks the first
        // two only.
        KivoraTest::ScriptedPeer reader(*fixture.server());
        QVERIFY(
            reader.start(account.jid() + QStringLiteral("/reader"), account.password, QString::fromLatin1(peerScript)));
        const std::optional<QJsonValue> lists = reader.call(QStringLiteral("lists"));
        QVERIFY(lists);
        QCOMPARE(lists->toObject().value(QStringLiteral("default")).toString(), QStringLiteral("blocked"));
        QCOMPARE(lists->toObject().value(QStringLiteral("lists")).toArray(), QJsonArray({ QStringLiteral("blocked") }));
        const std::optional<QJsonValue> blocked = reader.call(QStringLiteral("list"), { { "name", "blocked" } });
        QVERIFY(blocked);
        const QJsonArray items = blocked->toObject().value(QStringLiteral("items")).toArray();
        QCOMPARE(items.count(), 1);
        // An item without type and value matches everybody. As the only item it allows all
        // traffic, and blocks are later put in front of it.
        QCOMPARE(items.at(0).toObject(), QJsonObject({ { "action", "allow" }, { "order", "100" } }));

        // The contact menu offers blocking now.
        KivContact contact(UserListItem(XMPP::Jid(QStringLiteral("pal@") + fixture.server()->domain())), alice);
        KivContactMenu menu(&contact, nullptr);
        // Emitted by hand to make the menu bring its entries up to date without being opened. The
        // tests repeat this before they read the text again.
        emit menu.aboutToShow();
        QAction *block = blockEntry(menu);
        QVERIFY(block);
        QVERIFY(block->isEnabled());
        QCOMPARE(block->text(), QStringLiteral("Block"));
    }

    // Goes once around: block, see a message bounce, unblock, see the next one arrive.
    void blockingFromTheContactMenu()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("alice")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        XMPP::Jid eveJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> eve = subscribedPeer(alice, &eveJid);
        QVERIFY(eve);
        KivContact *contact = alice->findContact(eveJid);
        QVERIFY(contact);

        KivContactMenu menu(contact, nullptr);
        emit menu.aboutToShow();
        QAction *block = blockEntry(menu);
        QVERIFY(block && block->isEnabled());
        QCOMPARE(block->text(), QStringLiteral("Block"));
        QSignalSpy changed(privacy, &KivPrivacyManager::listChanged);
        // The login has already sent sets of its own. Only those after this mark are compared.
        const int setsBefore = describedSets(alice).count();
        block->trigger();

        // The resource "x" is made up. The block is stored for the bare JID and has to cover any
        // resource.
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isBlocked(XMPP::Jid(eveJid.bare() + QStringLiteral("/x"))), 10000);
        QVERIFY(changed.count() >= 1);
        // The list was "[- - allow 100]" before. The deny item takes order 100 and the item that
        // allows the rest moves to 110, since the server goes by the lowest matching order.
        QCOMPARE(describedSets(alice).mid(setsBefore),
            QStringList({ QStringLiteral("list blocked [jid %1 deny 100] [- - allow 110]").arg(eveJid.bare()) }));
        // She saw the user go offline before the list went out.
        const int logout = outgoingIndex(alice, [&](const QString &text) {
            return text.startsWith(QLatin1String("<presence")) && text.contains(QLatin1String("unavailable"))
                && text.contains(eveJid.bare()) && text.contains(QLatin1String("Logged out"));
        });
        // The word "deny" skips the list stored at login, which only allows.
        const int store = outgoingIndex(alice, [&](const QString &text) {
            return text.contains(QLatin1String("jabber:iq:privacy")) && text.contains(QLatin1String("deny"));
        });
        // Must be checked by itself, because -1 for a missing presence would also pass the
        // comparison below. The order counts since a deny item without stanza kinds stops outgoing
        // presence as well, and a later logout would not reach her.
        QVERIFY(logout >= 0);
        QVERIFY(store > logout);
        emit menu.aboutToShow();
        QCOMPARE(block->text(), QStringLiteral("Unblock"));
        QVERIFY(block->isChecked());

        QVERIFY(eve->call(QStringLiteral("send_message"), { { "to", alice->jid().bare() }, { "body", "one" } }));
        // The bounce shows that the server has dealt with message "one" while the block was in
        // force. Unblocking earlier could let it through and spoil the final check.
        QVERIFY(eve->waitForEvent(QStringLiteral("bounced")));
        // The same action works as a toggle and now takes the block away.
        block->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!privacy->isBlocked(eveJid), 10000);
        // Unblocking asks for her presence again.
        QVERIFY(outgoingIndex(alice, [&](const QString &text) {
            // The search starts at the beginning of the buffer, so a result after the block also
            // shows that no probe to her went out before it.
            return text.startsWith(QLatin1String("<presence")) && text.contains(QLatin1String("probe"))
                && text.contains(eveJid.bare());
        }) > store);
        QVERIFY(eve->call(QStringLiteral("send_message"), { { "to", alice->jid().bare() }, { "body", "two" } }));
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QStringLiteral("two")), 10000);
        // The exact comparison proves that "one" was not delivered late, after the block had
        // ended.
        QCOMPARE(received, QStringList({ QStringLiteral("two") }));
        emit menu.aboutToShow();
        QCOMPARE(block->text(), QStringLiteral("Block"));
    }

    void unblockShowsTheStatusUnlessInvisible_data()
    {
        QTest::addColumn<bool>("invisible");
        QTest::newRow("online") << false;
        QTest::newRow("invisible") << true;
    }

    // Compares the presences sent to the contact after unblocking: first the status, then a probe,
    // or the probe alone while the user is invisible.
    void unblockShowsTheStatusUnlessInvisible()
    {
        QFETCH(bool, invisible);
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("seen")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        XMPP::Jid eveJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> eve = subscribedPeer(alice, &eveJid);
        QVERIFY(eve);
        if (invisible) {
            XMPP::Status status(XMPP::Status::Online, QString(), 0);
            status.setIsInvisible(true);
            alice->setStatus(status);
            // The new status has to be on its way before the block, or the manager might still act
            // for a visible user.
            QTRY_VERIFY_WITH_TIMEOUT(outgoingIndex(alice,
                                         [](const QString &text) {
                                             return text.startsWith(QLatin1String("<presence"))
                                                 && text.contains(QLatin1String("invisible"));
                                         })
                    >= 0,
                5000);
        }
        privacy->setBlocked(eveJid, true);
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isBlocked(eveJid), 10000);
        // Taken once the block is in force, so the presences that blocking itself sends are not
        // collected. The second copy of the buffer is read from here on.
        const int blockedAt = alice->xmlRingBuffer().count();
        privacy->setBlocked(eveJid, false);
        // The buffer is read right after this without a further wait, so both presences must have
        // been sent by the time the contact counts as unblocked.
        QTRY_VERIFY_WITH_TIMEOUT(!privacy->isBlocked(eveJid), 10000);

        QStringList toEve;
        const QList<XmlRing::Entry> entries = alice->xmlRingBuffer();
        for (int i = blockedAt; i < entries.count(); ++i) {
            const QString &text = entries.at(i).text;
            // Presences that do not name the contact, such as the general one after login, are
            // left out.
            if (entries.at(i).kind == XmlRing::Outgoing && text.startsWith(QLatin1String("<presence"))
                && text.contains(eveJid.bare()))
                toEve.append(
                    text.contains(QLatin1String("probe")) ? QStringLiteral("probe") : QStringLiteral("status"));
        }
        // While invisible a directed presence would give the user away; the probe does not.
        QCOMPARE(toEve,
            invisible ? QStringList({ QStringLiteral("probe") })
                      : QStringList({ QStringLiteral("status"), QStringLiteral("probe") }));
    }

    // Two blocks are asked for at once, and the second must build on the first instead of
    // overwriting it.
    void quickBlocksAreAllStored()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("quick")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        // Right after login, before any copy of the list is known: both wait for it.
        const XMPP::Jid first(QStringLiteral("first@example.org")), second(QStringLiteral("second@example.org"));
        // There is deliberately no wait for isAvailable() before these calls.
        privacy->setBlocked(first, true);
        privacy->setBlocked(second, true);
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isBlocked(first) && privacy->isBlocked(second), 10000);
        const QStringList sets = describedSets(alice);
        // Each new block goes to the top and the rest is renumbered in steps of ten: "first" has
        // 100 until "second" takes that place, then moves to 110, and the closing allow item ends
        // at 120. Only the last stored list is compared, so the number of requests in between is
        // left open.
        QCOMPARE(sets.last(),
            QStringLiteral("list blocked [jid second@example.org deny 100] [jid first@example.org deny 110] "
                           "[- - allow 120]"));
    }

    void listTheUserActivatedIsNotRewrittenByBlocks()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("mine")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        // The requests after login end with activating "blocked". Waiting for them keeps that from
        // replacing the choice made below.
        QTRY_COMPARE_WITH_TIMEOUT(describedSets(alice).count(), 3, 10000);
        PrivacyListItem byGroup;
        byGroup.setType(PrivacyListItem::ByGroup);
        byGroup.setValue(QStringLiteral("Work"));
        byGroup.setAction(PrivacyListItem::Deny);
        byGroup.setOrder(5);
        // Type, value and action stay at their defaults, which gives the item "[- - allow 7]" that
        // lets everything else pass.
        PrivacyListItem allowAll;
        allowAll.setOrder(7);
        QSignalSpy stored(privacy, &PrivacyManager::changeList_success);
        privacy->changeList(PrivacyList(QStringLiteral("mine"), { byGroup, allowAll }));
        // The list must be on the server before it can be activated, so the success of the first
        // request is awaited.
        QVERIFY(stored.wait(5000));
        QSignalSpy activated(privacy, &PrivacyManager::changeActiveList_success);
        privacy->changeActiveList(QStringLiteral("mine"));
        QVERIFY(activated.wait(5000));

        const XMPP::Jid eve(QStringLiteral("eve@example.org"));
        privacy->setBlocked(eve, true);
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isBlocked(eve), 10000);
        const QStringList sets = describedSets(alice);
        // The filter finds the one set this test made itself. A second entry would mean that
        // blocking had rewritten the user's list, and "active mine" does not match.
        QCOMPARE(sets.filter(QStringLiteral("list mine")),
            QStringList({ QStringLiteral("list mine [group Work deny 5] [- - allow 7]") }));
        // The block goes to "blocked" although "mine" is active, and the group rule has not been
        // copied into it.
        QCOMPARE(sets.last(), QStringLiteral("list blocked [jid eve@example.org deny 100] [- - allow 110]"));
    }

    void userChoiceOfNoActiveListStays()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("none")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(describedSets(alice).count(), 3, 10000);
        QSignalSpy activeChanged(privacy, &PrivacyManager::changeActiveList_success);
        // An empty name gives up the active list for this session. The default stays as it is.
        privacy->changeActiveList(QString());
        QVERIFY(activeChanged.wait(5000));
        QSignalSpy names(privacy, &PrivacyManager::listsReceived);
        // Makes the manager look at an answer that names no active list, the situation in which it
        // could be tempted to activate "blocked" again.
        privacy->requestListNames();
        QVERIFY(names.wait(5000));
        QCOMPARE(names.at(0).at(1).toString(), QString());
        // Three sets from the login and the one sent here make four.
        QTRY_COMPARE_WITH_TIMEOUT(describedSets(alice).count(), 4, 5000);
        // Leaves time for an unwanted activation to show up. It would then be the last set in
        // place of "active ".
        KivoraTest::expectNothingFor(200);
        QCOMPARE(describedSets(alice).last(), QStringLiteral("active "));
    }

    void defaultListForTheSettings()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("dflt")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QTRY_VERIFY_WITH_TIMEOUT(privacy->isAvailable(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(describedSets(alice).count(), 3, 10000);
        // Both spies are in place before the request and stay for the second half, where the error
        // count must still be zero.
        QSignalSpy available(privacy, &PrivacyManager::defaultListAvailable);
        QSignalSpy failed(privacy, &PrivacyManager::defaultListError);
        privacy->getDefaultList();
        QVERIFY(available.wait(5000));
        QCOMPARE(available.at(0).at(0).value<PrivacyList>().name(), QStringLiteral("blocked"));

        // An error of a later, unrelated request is not reported as the default list's.
        privacy->requestList(QStringLiteral("missing"));
        // Created after the request without a risk of missing the signal, since the server's
        // answer is only read when the event loop runs in wait().
        QSignalSpy listError(privacy, &PrivacyManager::listError);
        QVERIFY(listError.wait(5000));
        QCOMPARE(failed.count(), 0);
    }
};

// The same against a server without privacy lists.
class PrivacyUnsupportedServerTest : public QObject {
    Q_OBJECT

private:
    // Started without enabling the privacy module, which is the one difference in setup that this
    // class needs.
    KivoraTest::ServerFixture fixture;

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        QCOMPARE(fixture.start(), QString());
    }

    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // Follows a block that the server refuses. The manager must report neither the contact as
    // blocked nor act as if it were, which the waiting request makes visible.
    void blockThatCannotBeStoredIsNotReported()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("plain")));
        QVERIFY(alice);
        KivPrivacyManager *privacy = alice->privacyManager();
        QSignalSpy namesFailed(privacy, &PrivacyManager::listsError);
        // The failed request for the list names is the sign that the server's answer has arrived.
        // Before it, isAvailable() being false would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(namesFailed.count() >= 1, 10000);
        QVERIFY(!privacy->isAvailable());

        // A request of the contact waits in the queue; a done block would have dropped it.
        const XMPP::Jid dave(QStringLiteral("dave@example.org"));
        alice->eventQueue()->enqueue(KivEvent::Ptr(new AuthEvent(dave, QStringLiteral("subscribe"), alice)));
        QSignalSpy storeFailed(privacy, &PrivacyManager::changeList_error);
        // Has to be announced before the warning is printed. QTest also fails the test if the
        // warning does not come, so this is a check as well.
        QTest::ignoreMessage(QtWarningMsg, "privacy: Got error reply for list change.");
        // Called although the manager is not available: the change is still sent, and the server's
        // error reply leads to changeList_error.
        privacy->setBlocked(dave, true);
        QVERIFY(storeFailed.wait(5000));
        // Gives the event loop a little longer, so that a block carried out late would be seen by
        // the two checks that follow.
        KivoraTest::expectNothingFor(100);
        QVERIFY(!privacy->isBlocked(dave));
        // The subscription request is still queued, so nothing was cleared away for a block that
        // never took effect.
        QCOMPARE(alice->eventQueue()->count(), 1);
    }
};

KIVORA_TEST(PrivacyServerTest)
KIVORA_TEST(PrivacyUnsupportedServerTest)
#include "tst_privacy_server.moc"
