/*
 * Runs the whole program against a real XMPP server and renames a contact in place while its
 * presence and its roster entry change underneath. For each test, init() builds a fresh profile, a
 * session with one account, two subscribed contacts and a scripted second client of the same
 * account; cleanup() takes them down again. Changes go in through the scripted clients, and
 * results are read both from the list on screen and from the server. Since everything crosses the
 * network, each change is waited for before the editor is judged.
 */
#include "testregistry.h"

#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

// The user's other device: sets and reads the roster on the server.
const char *const laptopScript = R"(
ROSTER = "jabber:iq:roster"

@peer.command("set_item")
async def set_item(args):
    iq = xmpp.make_iq_set()
    query = ET.SubElement(iq.xml, "{%s}query" % ROSTER)
    item = ET.SubElement(query, "{%s}item" % ROSTER, {"jid": args["jid"]})
    if args.get("name"):
        item.set("name", args["name"])
    if args.get("remove"):
        item.set("subscription", "remove")
    for group in args.get("groups", []):
        ET.SubElement(item, "{%s}group" % ROSTER).text = group
    await iq.send()
    return {}

@peer.command("item")
async def item(args):
    result = await xmpp.make_iq_get(queryxmlns=ROSTER).send()
    for entry in result.xml.iter("{%s}item" % ROSTER):
        if entry.get("jid") == args["jid"]:
            return {"name": entry.get("name", ""),
                    "groups": [g.text or "" for g in entry.findall("{%s}group" % ROSTER)]}
    return None
)";

// A picture that cannot be written gives just a warning, so it does not fail the test that asked
// for it.
void saveShot(QWidget *window, const QString &name)
{
    if (!window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name))
        qWarning("the picture %s was not saved", qPrintable(name));
}

} // namespace

// Renaming a contact in the running program's contact list while the roster changes on
// the server: presence from the contact, pushes from the user's other device.
class RosterRenameServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    std::unique_ptr<KivCon> session;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    std::unique_ptr<KivoraTest::ScriptedPeer> other;
    // The user's other device.
    std::unique_ptr<KivoraTest::ScriptedPeer> laptop;
    // A plain pointer into the session, good from init() until cleanup() resets the session.
    KivAccount *account = nullptr;
    XMPP::Jid palJid;
    XMPP::Jid otherJid;
    // Numbers the profiles, so the tests of one run get "rosterrename1", "rosterrename2" and so
    // on.
    int cases = 0;

    KivContactListView *view() const
    {
        MainWin *main = session ? session->mainWin() : nullptr;
        return main ? main->findChild<KivContactListView *>(QStringLiteral("contactListView")) : nullptr;
    }

    // Goes from contact to model index to view index and takes the first row. An unknown contact
    // or one without a row gives an invalid index, so this can be polled. Ask again after a roster
    // change, as the row may have moved.
    QModelIndex rowOf(const XMPP::Jid &jid) const
    {
        KivContact *contact = account->findContact(jid);
        const QModelIndexList rows
            = contact ? view()->proxyIndexes(view()->realModel()->indexesForContact(contact)) : QModelIndexList();
        return rows.value(0);
    }

    QString groupOf(const XMPP::Jid &jid) const { return rowOf(jid).parent().data().toString(); }

    // The roster item as the server has it, read from the other device.
    QJsonObject serverItem(const XMPP::Jid &jid) const
    {
        // A failed call and an item the server does not have both come out as an empty object,
        // whose name reads as an empty string.
        const std::optional<QJsonValue> item = laptop->call(QStringLiteral("item"), { { "jid", jid.bare() } }, 10000);
        return item ? item->toObject() : QJsonObject();
    }

    bool pushFromLaptop(const XMPP::Jid &jid, const QStringList &groups, bool remove = false)
    {
        // The item is sent with its full group list and no name, and a roster set replaces the
        // whole item. With remove it carries subscription="remove", which deletes the entry.
        return bool(laptop->call(QStringLiteral("set_item"),
            { { "jid", jid.bare() }, { "groups", QJsonArray::fromStringList(groups) }, { "remove", remove } }, 10000));
    }

    // Starts the rename of the contact's row as the user does: the row selected, F2.
    QLineEdit *renaming(const XMPP::Jid &jid)
    {
        // F2 acts on the current row, so the row is made current first. The result is null if no
        // editor opened.
        KivContactListView *list = view();
        list->setCurrentIndex(rowOf(jid));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F2);
        return list->currentEditor();
    }

    // The editor is open, visible, on the contact's row, with the text.
    bool editing(const XMPP::Jid &jid, const QString &text) const
    {
        // The row is judged by its contact and not by its position, so the check still holds after
        // the row has moved.
        QLineEdit *editor = view()->currentEditor();
        const ContactListItem *item = view()->itemFor(view()->currentIndex());
        return editor && editor->isVisible() && editor->text() == text && item && item->contact()
            && item->contact()->jid().compare(jid, false);
    }

private slots:
    // The start returns an error text, which the comparison prints on failure; empty means that
    // the server runs.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("rosterrename%1").arg(++cases)));
        session = std::make_unique<KivCon>();
        QVERIFY(session->init());
        const QString user = fixture.freshUser(QStringLiteral("me"));
        account = session->contactList()->createAccount(fixture.record(user));
        QVERIFY(account);
        QVERIFY(KivoraTest::goOnline(account));
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        other = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("other"), QStringLiteral("peer"), QString(), &otherJid);
        QVERIFY(pal && other);
        laptop = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        // Logs in with the account's own bare JID and another resource, so the server pushes its
        // roster changes to the session as well.
        QVERIFY(laptop->start(account->jid().bare() + QStringLiteral("/laptop"), QStringLiteral("pw-") + user,
            QString::fromUtf8(laptopScript)));
        // Both contacts begin in one group, which makes a later move of one of them visible.
        QVERIFY(pushFromLaptop(palJid, { QStringLiteral("Friends") }));
        QVERIFY(pushFromLaptop(otherJid, { QStringLiteral("Friends") }));

        MainWin *main = session->mainWin();
        QVERIFY(main && view());
        main->show();
        QApplication::setActiveWindow(main);
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The pushes arrive in their own time. Without this wait a test could start its rename and
        // have it disturbed by the setup.
        QTRY_COMPARE(groupOf(palJid), QStringLiteral("Friends"));
        QTRY_COMPARE(groupOf(otherJid), QStringLiteral("Friends"));
    }

    void cleanup()
    {
        // The scripted clients go first, then the session, and the fixture ends the case once its
        // clients are gone. The options are reset after the session that used them.
        laptop.reset();
        pal.reset();
        other.reset();
        session.reset();
        account = nullptr;
        KivOptions::reset();
        fixture.endCase();
    }

    // The contact's presence changes, then the other device moves it to another group:
    // the editor stays on its row with what was typed, and Return renames that contact on
    // the server and no other.
    void renameKeepsItsTextThroughPresenceAndPushes()
    {
        QLineEdit *editor = renaming(palJid);
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Kivora Pal"));
        QVERIFY(editing(palJid, QStringLiteral("Kivora Pal")));

        QVERIFY(pal->call(QStringLiteral("send_raw"),
            { { "xml", QStringLiteral("<presence><show>away</show><status>back soon</status></presence>") } }, 10000));
        // Waits until the model shows the new presence; checked earlier, the editor would pass
        // before anything had happened to its row.
        QTRY_COMPARE(rowOf(palJid).data(ContactListModel::StatusKindRole).toInt(), int(XMPP::Status::Away));
        QVERIFY(editing(palJid, QStringLiteral("Kivora Pal")));

        QVERIFY(pushFromLaptop(palJid, { QStringLiteral("Work") }));
        QTRY_COMPARE(groupOf(palJid), QStringLiteral("Work"));
        QTRY_VERIFY(editing(palJid, QStringLiteral("Kivora Pal")));
        // The rest of the name is typed into the editor on the moved row.
        editor = view()->currentEditor();
        // The key lands behind the kept text. Had the move left the whole text selected, "!" would
        // have replaced it.
        QTest::keyClicks(editor, QStringLiteral("!"));
        QVERIFY(editing(palJid, QStringLiteral("Kivora Pal!")));
        QVERIFY(view()->visualRect(view()->currentIndex()).intersects(editor->geometry()));
        saveShot(session->mainWin(), QStringLiteral("roster-rename-server.png"));

        QTest::keyClick(editor, Qt::Key_Return);
        // The new name reaches the server some time after Return, so the server is asked
        // repeatedly.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return serverItem(palJid).value(QStringLiteral("name")).toString() == QLatin1String("Kivora Pal!"); },
            10000));
        // A roster set replaces the whole item, so the rename has to send the current group along
        // or "Work" would be lost.
        QCOMPARE(serverItem(palJid).value(QStringLiteral("groups")).toArray(), QJsonArray { QStringLiteral("Work") });
        QCOMPARE(serverItem(otherJid).value(QStringLiteral("name")).toString(), QString());
        QTRY_COMPARE(rowOf(palJid).data().toString(), QStringLiteral("Kivora Pal!"));
        QVERIFY(!view()->isEditingState());
    }

    // The contact leaves the roster while it is renamed: the rename ends, and nothing
    // else is renamed.
    void renameEndsWhenItsContactLeaves()
    {
        QLineEdit *editor = renaming(otherJid);
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Gone"));
        QVERIFY(pushFromLaptop(otherJid, {}, true));
        // The contact may be gone altogether or still be known but no longer in the list; both
        // count as having left.
        QTRY_VERIFY(!account->findContact(otherJid) || !account->findContact(otherJid)->inList());
        QTRY_VERIFY(!view()->currentEditor());
        // The editor is checked again after a pause, which catches one that opens late for the
        // vanished row.
        KivoraTest::expectNothingFor(200);
        QVERIFY(!view()->currentEditor());
        QVERIFY(!view()->isEditingState());
        // The other contact shared the group, so a rename that slipped to a neighbouring row would
        // show up in its name.
        QCOMPARE(serverItem(palJid).value(QStringLiteral("name")).toString(), QString());
    }
};

KIVORA_TEST(RosterRenameServerTest)

#include "tst_rosterrename_server.moc"
