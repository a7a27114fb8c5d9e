/*
 * Exercises the occupant list model and view with hand-made statuses, then drives the room window
 * and file sharing against a live test server. The server-backed cases log accounts in through one
 * fixture, set up the room with scripted peers or further local accounts, and wait by polling or
 * signal spies, because stanzas arrive through the event loop. File sharing hangs on the manager
 * pointer in the fixture's environment: a case that shares files sets it before logging in and
 * clears it before the manager is destroyed. The last case combines the helpers: learnCaps() tells
 * two accounts about each other under the addresses they will use, and fetchOverJingle() then asks
 * for a file and reports bytes or refusal.
 */
#include "testregistry.h"

#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "curlclient.h"
#include "discoitem.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "filetransferapplication.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "gcuserview.h"
#include "hash.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "notyetavailable.h"
#include "prosodyserver.h"
#include "rooms.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <memory>
#include <optional>

namespace {

// The role is the only thing that varies in the MUC item. Affiliation is NoAffiliation and no real
// JID is set, so the model has just the role and the show to place an occupant by.
XMPP::Status occupantStatus(XMPP::MUCItem::Role role, XMPP::Status::Type type = XMPP::Status::Online)
{
    XMPP::Status status(type);
    XMPP::MUCItem item(role, XMPP::MUCItem::NoAffiliation);
    status.setMUCItem(item);
    return status;
}

// Reads the rows in model order, so one comparison checks both who is in the group and how the
// group is sorted. The cases use group 0 for moderators, 1 for participants and 2 for an occupant
// without a role. An empty group gives an empty list.
QStringList groupNicks(GCUserModel *model, int group)
{
    QStringList nicks;
    const QModelIndex parent = model->index(group, 0);
    for (int row = 0; row < model->rowCount(parent); ++row)
        nicks.append(model->index(row, 0, parent).data().toString());
    return nicks;
}

// What each account's client announces, as the room's presences would tell: Jingle picks
// its transports and hash functions by them.
void learnCaps(KivAccount *of, KivAccount *by, const XMPP::Jid &as)
{
    // The spec is a SHA-1 digest of the very item stored under it, so both must come from the same
    // disco result. The address in "as" has to be the one "by" will use for the peer: a room
    // address for occupants, the account's own JID outside the room. Knowledge under one address
    // does not stand in for the other, which is why the last case calls this again once the
    // stranger has joined.
    const XMPP::DiscoItem item = of->client()->makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(spec, item);
    by->client()->capsManager()->updateCaps(as, spec);
}

// Asks peer for the file through the fetching account's Jingle manager and returns the
// bytes that came; refused tells whether the peer ended the request without sending.
QByteArray fetchOverJingle(KivAccount *fetcher, const XMPP::Jid &peer, const QByteArray &expected, bool *refused)
{
    using namespace XMPP::Jingle;
    *refused = false;
    // The request names the file by hashes of the expected content alone, with no name or size.
    // Two kinds are given, so a share recorded under SHA-1 only, like the private file in the last
    // case, can still be matched.
    XMPP::Jingle::FileTransfer::File file;
    file.setHashes({ XMPP::Hash(XMPP::Hash::Sha1, expected), XMPP::Hash(XMPP::Hash::Sha256, expected) });
    Session *session = fetcher->client()->jingleManager()->newSession(peer);
    // A failed setup returns no bytes but leaves refused false, so callers that check both can
    // tell it from a peer that turned the request down.
    if (!session)
        return QByteArray();
    // Origin::Responder makes the peer the sending side although this account opens the session.
    // The QPointer matters after the wait: the application may have been deleted while the event
    // loop ran.
    QPointer<FileTransfer::Application> asked
        = qobject_cast<FileTransfer::Application *>(session->newContent(FileTransfer::NS, Origin::Responder));
    if (!asked)
        return QByteArray();
    // File and streaming mode are set before addContent() and initiate(), so they are in place
    // when the offer goes out. The bytes are then read from the application's connection by the
    // handlers below.
    asked->setFile(file);
    asked->setStreamingMode(true);
    session->addContent(asked);
    QByteArray data;
    Connection::Ptr connection;
    // Ends every handler below with this call: the session outlives it.
    QObject context;
    // Everything is captured by reference, which holds only because the context object dies with
    // this call and takes the connections with it.
    QObject::connect(asked, &FileTransfer::Application::connectionReady, &context, [&]() {
        connection = asked->connection();
        if (!connection)
            return;
        // The read after the connect collects bytes that were already waiting. No further
        // readyRead is promised for them, so a short file could otherwise stay unread until the
        // wait runs out.
        QObject::connect(connection.data(), &QIODevice::readyRead, &context, [&]() { data += connection->readAll(); });
        data += connection->readAll();
    });
    // Empty means still running, which no Reason::Condition value could express. The refusal check
    // below depends on that: a request that merely timed out is not counted as refused.
    std::optional<Reason::Condition> ended;
    QObject::connect(asked, &XMPP::Jingle::Application::stateChanged, &context, [&](State state) {
        if (state == State::Finished)
            ended = asked->lastReason().condition();
    });
    // After this the wait stops at the first of three events: the application finishes, enough
    // bytes are in, or 30 seconds pass. An empty expected would meet the size test at once, before
    // the peer could answer, so callers must pass content. The sid is kept to pick this session's
    // stanzas out of the fetcher's log.
    session->initiate();
    const QString sid = session->sid();
    (void)KivoraTest::waitUntil([&] { return ended || data.size() >= expected.size(); }, 30000);
    // Picks up bytes that arrived between the last readyRead and the end of the wait; the refusal
    // test must see them, since it requires data to be empty.
    if (connection)
        data += connection->readAll();
    // Turned down: the peer ended the session without ever accepting it.
    *refused = data.isEmpty() && ended && *ended != Reason::Success
        && KivoraTest::ringTexts(fetcher, true)
               .filter(QStringLiteral("sid=\"%1\"").arg(sid))
               .filter(QStringLiteral("session-accept"))
               .isEmpty();
    // With all bytes in, the wait can end before the application reaches Finished. Terminating it
    // here keeps a completed or timed-out transfer from running on into the next request.
    if (asked && asked->state() != State::Finished)
        asked->terminate(Reason::Success, QString());
    return data;
}

} // namespace

// The occupant model and view on their own, and the room window over the plain chat
// view in a room of the private prosody with slixmpp occupants.
class GCWindowViewTest : public QObject {
    Q_OBJECT

private:
    // One server serves all cases. init() and cleanup() bracket each case with a new contact list
    // and the end of its accounts, so the cases take fresh users instead of sharing logins.
    KivoraTest::ServerFixture fixture;

private slots:
    // An empty string from start() means success; otherwise QCOMPARE prints the returned text as
    // the reason.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void occupantsSortByStatusAndMoveByRole()
    {
        // The sort style is read from the shared options instance, so it is set before the first
        // entry goes in.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.muc.userlist.contact-sort-style"), QStringLiteral("status"));
        GCUserModel model(nullptr, XMPP::Jid(QStringLiteral("room@muc.example.org/me")), nullptr);
        model.updateEntry(QStringLiteral("zed"), occupantStatus(XMPP::MUCItem::Participant));
        model.updateEntry(QStringLiteral("Bea"), occupantStatus(XMPP::MUCItem::Participant, XMPP::Status::Away));
        model.updateEntry(QStringLiteral("carl"), occupantStatus(XMPP::MUCItem::Participant, XMPP::Status::Away));
        model.updateEntry(QStringLiteral("anna"), occupantStatus(XMPP::MUCItem::Participant, XMPP::Status::Away));
        // zed comes first because it is online while the other three are away, although its name
        // sorts last. Among the away ones the order ignores case: by character code "Bea" would
        // come before "anna".
        QCOMPARE(groupNicks(&model, 1), (QStringList { "zed", "anna", "Bea", "carl" }));
        // A change of show alone keeps the row where it is.
        model.updateEntry(QStringLiteral("anna"), occupantStatus(XMPP::MUCItem::Participant));
        // anna is now online like zed, so a new sort would give anna, zed, Bea, carl. The
        // unchanged list shows that the row was updated in place.
        QCOMPARE(groupNicks(&model, 1), (QStringList { "zed", "anna", "Bea", "carl" }));

        // Created after the earlier updates, so the count of 2 below belongs to carl's move alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A new role, unlike a new show, takes the occupant out of one group and puts it into
        // another. The checks look at both groups and at the parent index, so a row left behind or
        // filed under the wrong parent would be noticed.
        model.updateEntry(QStringLiteral("carl"), occupantStatus(XMPP::MUCItem::Moderator));
        QCOMPARE(groupNicks(&model, 0), QStringList { "carl" });
        QCOMPARE(groupNicks(&model, 1), (QStringList { "zed", "anna", "Bea" }));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model.parent(model.findEntryIndex(QStringLiteral("carl"))), model.index(0, 0));
        model.updateEntry(QStringLiteral("nobody"), occupantStatus(XMPP::MUCItem::NoRole));
        QCOMPARE(groupNicks(&model, 2), QStringList { "nobody" });
        // Row 0 at the top level is a group heading, not an occupant, and must give no status.
        // hasJid() must be false just below because none of the statuses carried a real JID, even
        // though the nick carl exists.
        QVERIFY(!model.index(0, 0).data(GCUserModel::StatusRole).isValid());
        QVERIFY(!model.hasJid(XMPP::Jid(QStringLiteral("carl@example.org"))));

        // mimeData() hands its result to the caller, hence the unique_ptr. The text is the room's
        // bare address plus the dragged nick, not the model's own "/me" address.
        std::unique_ptr<QMimeData> drag(model.mimeData({ model.findEntryIndex(QStringLiteral("zed")) }));
        QCOMPARE(drag->text(), QStringLiteral("room@muc.example.org/zed"));
        // The options instance outlives this case, so the style is set to alpha for the cases that
        // follow.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.muc.userlist.contact-sort-style"), QStringLiteral("alpha"));
    }

    void viewGesturesAskForNickMenuAndChat()
    {
        GCUserModel model(nullptr, XMPP::Jid(QStringLiteral("room@muc.example.org/me")), nullptr);
        model.updateEntry(QStringLiteral("anna"), occupantStatus(XMPP::MUCItem::Participant));
        GCUserView view(nullptr);
        view.setModel(&model);
        // Rows under a collapsed group have no visual rectangle, so the groups are opened after
        // anna was added and before her click point is computed.
        view.expandAll();
        view.resize(200, 200);
        view.show();
        // Laying out and hit-testing need a shown window; the click point is taken only after
        // this.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex anna = model.findEntryIndex(QStringLiteral("anna"));
        const QPoint at = view.visualRect(anna).center();
        QSignalSpy inserted(&view, &GCUserView::insertNick);
        // Shift with Ctrl must not count as Shift. This click goes first, so the spy's zero proves
        // it before the plain Shift click brings the count to 1.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, at);
        QCOMPARE(inserted.size(), 0);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().first().toString(), QStringLiteral("anna"));
        QSignalSpy actions(&view, &GCUserView::action);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(actions.size(), 1);
        // The requested action is the third argument of the signal, hence index 2.
        QCOMPARE(actions.first().at(2).toInt(), int(GCUserView::OpenChat));
    }

    void roomWindowPicture()
    {
        // Builds a room with two scripted occupants, joins it as a third, and saves a picture of
        // the window once topic, occupants and messages have arrived.
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("pme")));
        QVERIFY(me);
        const QString room = QStringLiteral("lounge@") + fixture.server()->mucDomain();
        std::vector<std::unique_ptr<KivoraTest::ScriptedPeer>> peers;
        for (const char *nick : { "Alice", "bob" }) {
            const auto account = fixture.server()->account(fixture.freshUser(QStringLiteral("pp")));
            peers.push_back(std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server()));
            QVERIFY(peers.back()->start(account.jid() + QStringLiteral("/peer"), account.password,
                QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
            const QJsonObject args { { "room", room }, { "nick", nick } };
            // The peer was pushed just above, so a size of 1 means the first one, which creates
            // the room; the second joins it. The call waits for the reply, so the room exists
            // before anyone else enters.
            QVERIFY(peers.back()->call(QLatin1String(peers.size() == 1 ? "create" : "join"), args, 15000));
        }
        auto *dlg = new GCMainDlg(me, XMPP::Jid(room).withResource(QStringLiteral("Kivora")), nullptr);
        QPointer<GCMainDlg> guard(dlg);
        dlg->resize(720, 420);
        dlg->show();
        // The spy is in place before the join is sent, and wait() then runs the event loop in
        // which the server's answer arrives.
        QSignalSpy joined(me->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(me->groupChatJoin(
            fixture.server()->mucDomain(), QStringLiteral("lounge"), QStringLiteral("Kivora"), QString()));
        QVERIFY(joined.wait(10000));
        // Alice, bob and this account's own nick make 3.
        QTRY_COMPARE(dlg->occupantNicks().size(), 3);
        // These replies are not checked here. The polls on the topic and the log further down fail
        // if the subject or a message does not show up.
        peers[0]->call(
            QStringLiteral("subject"), { { "room", room }, { "subject", "Release planning for Kivora 1.0" } });
        peers[0]->call(QStringLiteral("say"), { { "room", room }, { "body", "Welcome, everyone." } });
        peers[1]->call(QStringLiteral("say"), { { "room", room }, { "body", "Kivora: the build is green." } });
        // Notes go out through file sharing, which this test gives the account none of: the
        // button says so.
        QToolButton *record = dlg->findChild<ChatEdit *>()->recordButton();
        QVERIFY(record && !record->isEnabled());
        QCOMPARE(record->toolTip(), NotYetAvailable::text());
        {
            // Once something takes the notes, the button records and the window hands on
            // what the editor gives.
            QObject taker;
            // The receiver's existence is what enables the button. When the block ends, taker is
            // destroyed, Qt drops the connection, and the button must go back to disabled.
            QStringList formats;
            connect(dlg, &GCMainDlg::fileSharingRequested, &taker,
                [&formats](const QMimeData *data) { formats = data->formats(); });
            QVERIFY(record->isEnabled());
            QCOMPARE(record->toolTip(), QStringLiteral("Record and share audio note while pressed"));
            // The note can live on the stack because the emit below calls the receiver directly
            // and returns before the note is destroyed. Comparing the format lists shows that the
            // window passes on the amplitudes along with the audio.
            QMimeData note;
            note.setData(QStringLiteral("audio/mp4"), QByteArray(64, 'k'));
            note.setData(QStringLiteral("application/x-kiv-amplitudes"), QByteArray(100, '\x7f'));
            emit dlg->findChild<ChatEdit *>()->fileSharingRequested(&note);
            QCOMPARE(formats, note.formats());
        }
        // Polled, so the button may also be updated by a later event instead of during the
        // disconnect itself.
        QTRY_VERIFY(!record->isEnabled());
        QCOMPARE(record->toolTip(), NotYetAvailable::text());
        auto *topic = dlg->findChild<QLineEdit *>(QStringLiteral("le_topic"));
        QTRY_COMPARE(topic->text(), QStringLiteral("Release planning for Kivora 1.0"));
        // The variable has to be set: qEnvironmentVariable() gives an empty string otherwise, and
        // the path would become /gcmaindlg.png.
        const QString file = qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gcmaindlg.png");
        QVERIFY(KivoraTest::waitUntil([dlg] { return dlg->occupantModel()->occupantCount() == 3; }, 5000));
        // The picture shows what the occupants said: their messages come after their
        // commands return.
        auto *log = dlg->chatView()->findChild<KivTextView *>();
        QVERIFY(log);
        QVERIFY(KivoraTest::waitUntil(
            [log] {
                // Both texts must be present in the same look at the log, since the two peers'
                // messages may arrive in either order.
                const QString shown = log->toPlainText();
                return shown.contains(QLatin1String("Welcome, everyone."))
                    && shown.contains(QLatin1String("Kivora: the build is green."));
            },
            10000));
        // Only the saving is checked; how the picture looks is left to whoever opens it.
        QVERIFY(dlg->grab().save(file));
        // Deleted here, while the account it was built on still exists; cleanup() ends the case
        // only afterwards.
        delete dlg;
    }

    // A click on an occupant's nick in the log addresses it in the editor, then mentions
    // it, in the window the user looks at.
    void aClickOnANickInTheLogAddressesIt()
    {
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("nme")));
        QVERIFY(me);
        const QString room = QStringLiteral("nicks@") + fixture.server()->mucDomain();
        std::vector<std::unique_ptr<KivoraTest::ScriptedPeer>> peers;
        // The second nick has a non-ASCII letter and a space, so the click works only if the link
        // is encoded and decoded properly.
        for (const QString &nick : { QStringLiteral("Alice"), QStringLiteral("Zoë K") }) {
            const auto account = fixture.server()->account(fixture.freshUser(QStringLiteral("np")));
            peers.push_back(std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server()));
            QVERIFY(peers.back()->start(account.jid() + QStringLiteral("/peer"), account.password,
                QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
            const QJsonObject args { { "room", room }, { "nick", nick } };
            QVERIFY(peers.back()->call(QLatin1String(peers.size() == 1 ? "create" : "join"), args, 15000));
        }
        auto *dlg = new GCMainDlg(me, XMPP::Jid(room).withResource(QStringLiteral("Kivora")), nullptr);
        QPointer<GCMainDlg> guard(dlg);
        dlg->resize(720, 420);
        dlg->show();
        QSignalSpy joined(me->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(me->groupChatJoin(
            fixture.server()->mucDomain(), QStringLiteral("nicks"), QStringLiteral("Kivora"), QString()));
        QVERIFY(joined.wait(10000));
        // The nick has to speak to get into the log as a link on a message.
        QVERIFY(peers[1]->call(QStringLiteral("say"), { { "room", room }, { "body", "Who reviews this?" } }, 15000));

        auto *log = dlg->chatView()->findChild<KivTextView *>();
        QVERIFY(log);
        // ë is the two UTF-8 bytes C3 AB and the space becomes %20, so "Zoë K" is written
        // Zo%C3%AB%20K.
        const QString link = QStringLiteral("addnick://kiv/Zo%C3%AB%20K");
        // The middle of the nick's link in the log, where the user clicks.
        auto linkPoint = [log, &link]() -> std::optional<QPoint> {
            // Walks the document's fragments for the first one carrying the link and gives nullopt
            // while there is none, which lets the same lambda serve as the wait condition.
            for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    if (fragment.charFormat().anchorHref() != link)
                        continue;
                    QTextCursor cursor(log->document());
                    // Aims at the middle, away from the fragment's edges: in a fragment of five
                    // characters the cursor goes to offset 5 / 2 = 2. cursorRect() answers in
                    // viewport coordinates, which is why the clicks go to log->viewport().
                    cursor.setPosition(fragment.position() + fragment.length() / 2);
                    return log->cursorRect(cursor).center();
                }
            }
            return std::nullopt;
        };
        QVERIFY(KivoraTest::waitUntil([&] { return linkPoint().has_value(); }, 10000));
        // The window must be the active one before the first click, since the end of this case
        // shows that an inactive window ignores it.
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        QTRY_VERIFY(dlg->isActiveTab());
        ChatEdit *edit = dlg->chatEdit();
        // The point is computed anew for each click, because the log's layout or scroll position
        // may have changed since the last one.
        QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, *linkPoint());
        // In an empty editor the nick is followed by a colon and a space, as the start of an
        // address.
        QCOMPARE(edit->toPlainText(), QStringLiteral("Zoë K: "));
        QVERIFY(edit->hasFocus());
        QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, *linkPoint());
        // With text already there the nick is added with a space on both sides. "Zoë K: " plus "
        // Zoë K " gives the two spaces after the colon.
        QCOMPARE(edit->toPlainText(), QStringLiteral("Zoë K:  Zoë K "));

        // A window the user does not look at takes no nick.
        edit->clear();
        // Another active window makes isActiveTab() false while this one stays open. The editor
        // was emptied first, so whatever the click inserted would show.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!dlg->isActiveTab());
        QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, *linkPoint());
        QVERIFY(edit->toPlainText().isEmpty());
        delete dlg;
    }

    // A file pasted into the room's editor goes through "Share Files" to the room as one
    // message, which a slixmpp occupant gets with a link that serves the file's bytes.
    void pastedFileReachesTheRoom()
    {
        // Declaration order matters: locals are destroyed in reverse, so the guard below clears
        // the environment's pointer before the manager goes away.
        FileSharingManager sharing;
        QNetworkAccessManager http;
        fixture.environment()->sharing = &sharing;
        // The accounts outlive this case's manager until the fixture ends the case.
        const auto unset = qScopeGuard([this] { fixture.environment()->sharing = nullptr; });
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("sme")));
        QVERIFY(me);
        me->client()->setNetworkAccessManager(&http);
        const QString room = QStringLiteral("sharing@") + fixture.server()->mucDomain();
        const auto account = fixture.server()->account(fixture.freshUser(QStringLiteral("sp")));
        KivoraTest::ScriptedPeer peer(*fixture.server());
        QVERIFY(peer.start(account.jid() + QStringLiteral("/peer"), account.password,
            QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
        QVERIFY(peer.call(QStringLiteral("create"), QJsonObject { { "room", room }, { "nick", "Alice" } }, 15000));
        // Holds the room's messages from this account as the peer receives them, so an entry
        // proves that the server passed the message on, not just that the window produced it.
        QList<QJsonObject> ownMessages;
        connect(&peer, &KivoraTest::ScriptedProcess::eventReceived, this,
            [&ownMessages](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("groupchat")
                    && data.value(QStringLiteral("from")).toString().endsWith(QStringLiteral("/Kivora")))
                    ownMessages.append(data);
            });

        auto *dlg = new GCMainDlg(me, XMPP::Jid(room).withResource(QStringLiteral("Kivora")), nullptr);
        // The window only emits the message it wants sent; this connection carries it to the
        // account and so to the room.
        connect(dlg, &GCMainDlg::aSend, me, [me](XMPP::Message &m) { me->dj_sendMessage(m); });
        dlg->resize(720, 420);
        dlg->show();
        QSignalSpy joined(me->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(me->groupChatJoin(
            fixture.server()->mucDomain(), QStringLiteral("sharing"), QStringLiteral("Kivora"), QString()));
        QVERIFY(joined.wait(10000));
        ChatEdit *edit = dlg->findChild<ChatEdit *>();
        // With a sharing manager in the environment the record button is enabled without a
        // receiver being connected by hand, in contrast to roomWindowPicture().
        QVERIFY(edit && edit->recordButton() && edit->recordButton()->isEnabled());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-room-notes.txt"));
        // 18 bytes repeated 40 times, 720 in all.
        const QByteArray bytes = QByteArray("Kivora room notes\n").repeated(40);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes, so the file is complete on disk before its path goes
        // to the clipboard.
        file.close();
        auto *copied = new QMimeData;
        copied->setUrls({ QUrl::fromLocalFile(path) });
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(copied);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);

        QWidget *shareDlg = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The paste gives no handle to the dialog it opens, so it is looked up among the
                // top-level widgets by object name. Hidden ones are skipped.
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == QLatin1String("FileShareDlg") && widget->isVisible())
                        shareDlg = widget;
                }
                return shareDlg != nullptr;
            },
            10000));
        QCOMPARE(shareDlg->windowTitle(), QStringLiteral("Share Files"));
        QTest::mouseClick(
            shareDlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply),
            Qt::LeftButton);

        QVERIFY(KivoraTest::waitUntil([&] { return !ownMessages.isEmpty(); }, 30000));
        const QJsonObject *message = &ownMessages.first();
        const QString body = message->value(QStringLiteral("body")).toString();
        // The body must start with the link, since the whole body is given to curl as the address
        // to fetch.
        QVERIFY2(body.startsWith(QStringLiteral("http://")), qPrintable(body));
        const QList<KivoraTest::CurlTransfer> fetched = KivoraTest::runCurl({ QStringLiteral("-s"), body });
        QCOMPARE(fetched.size(), 1);
        // Compares content, so a link that answers with an error page fails here.
        QCOMPARE(fetched.first().body, bytes);
        delete dlg;
    }

    // A file shared in the room is fetched over Jingle by an occupant that is in no roster
    // of the sharer, also once the sharer's shares were closed and opened again (the
    // program restarted); a user never sent it, and an occupant not sent a file shared in
    // private, are refused.
    void aFileSharedInTheRoomIsServedToItsOccupantsAfterARestart()
    {
        // Held by pointer because the manager is replaced halfway through to play the restart.
        auto sharing = std::make_unique<FileSharingManager>();
        QNetworkAccessManager http;
        fixture.environment()->sharing = sharing.get();
        const auto unset = qScopeGuard([this] { fixture.environment()->sharing = nullptr; });
        KivAccount *me = fixture.loggedIn(fixture.freshUser(QStringLiteral("rsme")));
        KivAccount *fetcher = fixture.loggedIn(fixture.freshUser(QStringLiteral("rsfetch")));
        KivAccount *stranger = fixture.loggedIn(fixture.freshUser(QStringLiteral("rsstranger")));
        QVERIFY(me && fetcher && stranger);
        me->client()->setNetworkAccessManager(&http);
        const QString mucDomain = fixture.server()->mucDomain();
        const QString room = QStringLiteral("roomshare@") + mucDomain;
        // Opens a window for the account and joins the room with it. It returns null if the join
        // cannot be sent or is not confirmed in 10 seconds, which the callers check. The cast
        // gives both return statements the same type, as the lambda's deduced return type
        // requires.
        const auto join = [&](KivAccount *account, const QString &nick) {
            auto *dlg = new GCMainDlg(account, XMPP::Jid(room).withResource(nick), nullptr);
            connect(dlg, &GCMainDlg::aSend, account, [account](XMPP::Message &m) { account->dj_sendMessage(m); });
            dlg->show();
            QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
            if (!account->groupChatJoin(mucDomain, QStringLiteral("roomshare"), nick, QString()))
                return static_cast<GCMainDlg *>(nullptr);
            // The first occupant makes the new room an instant one, which opens it to others.
            account->client()->send(QStringLiteral("<iq type='set' id='instant' to='%1'><query "
                                                   "xmlns='http://jabber.org/protocol/muc#owner'><x "
                                                   "xmlns='jabber:x:data' type='submit'/></query></iq>")
                                        .arg(room));
            // The signal may have arrived already, and wait() reports only new ones, so the count
            // is checked first.
            return joined.count() || joined.wait(10000) ? dlg : nullptr;
        };
        // me joins first and so is the one that makes the room. The windows are declared after the
        // manager and the guard, so they are destroyed before either.
        std::unique_ptr<GCMainDlg> myRoom(join(me, QStringLiteral("Kivora")));
        std::unique_ptr<GCMainDlg> theirRoom(join(fetcher, QStringLiteral("fetch")));
        QVERIFY(myRoom && theirRoom);
        const XMPP::Jid mine(room + QStringLiteral("/Kivora"));
        const XMPP::Jid theirs(room + QStringLiteral("/fetch"));
        // Both directions are awaited: the sharer must know the fetcher as an occupant, and the
        // fetcher must see the address it is going to ask.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return me->rooms()->isOccupant(theirs) && fetcher->rooms()->isOccupant(mine); }, 10000));
        // Makes sure the fetcher is no contact of the sharer, so that being served later rests on
        // the room and not on the roster.
        QVERIFY(!me->find(XMPP::Jid(fetcher->jid().bare())));
        // The fetcher and the sharer meet under room addresses, the stranger and the sharer under
        // their own JIDs, because the stranger is not in the room yet.
        learnCaps(me, fetcher, mine);
        learnCaps(fetcher, me, theirs);
        learnCaps(me, stranger, me->client()->jid());
        learnCaps(stranger, me, stranger->client()->jid());

        // Shared through the room window, as the user does.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-room-plan.bin"));
        QByteArray bytes(70 * 1024 + 5, Qt::Uninitialized);
        // Fills all 71685 bytes with a pattern that repeats every 253: 5, 18, 31 and so on, up to
        // 252 at i = 19, then 12 at i = 20. The period does not line up with power-of-two blocks,
        // so swapped or repeated blocks change the digest.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 13 + 5) % 253);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        auto *copied = new QMimeData;
        copied->setUrls({ QUrl::fromLocalFile(path) });
        QApplication::clipboard()->setMimeData(copied);
        ChatEdit *edit = myRoom->findChild<ChatEdit *>();
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // A QPointer, because the dialog may delete itself after Apply; it is looked at again
        // below and once more before the restart.
        QPointer<QWidget> shareDlg;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == QLatin1String("FileShareDlg") && widget->isVisible())
                        shareDlg = widget;
                }
                return !shareDlg.isNull();
            },
            10000));
        QTest::mouseClick(
            shareDlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply),
            Qt::LeftButton);
        const QString fileName = QStringLiteral("kivora-room-plan.bin");
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Waits until the fetcher has received a groupchat stanza with the file's name, so
                // the share has been announced before it is asked for.
                return !KivoraTest::ringTexts(fetcher, true)
                            .filter(QStringLiteral("type=\"groupchat\""))
                            .filter(fileName)
                            .isEmpty();
            },
            30000));
        QTRY_VERIFY_WITH_TIMEOUT(shareDlg.isNull() || !shareDlg->isVisible(), 10000);

        // Digests stand in for the content in the comparisons, which keeps a failure message short
        // for a file this long.
        const QByteArray sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        bool refused = false;
        QCOMPARE(
            QCryptographicHash::hash(fetchOverJingle(fetcher, mine, bytes, &refused), QCryptographicHash::Sha256), sum);
        // Asked under the sharer's own JID by a user outside the room. No bytes alone could also
        // be a timeout, so refused is checked as well.
        QVERIFY(fetchOverJingle(stranger, me->client()->jid(), bytes, &refused).isEmpty());
        QVERIFY(refused);

        // A file sent in private to one occupant is that occupant's to fetch, not the room's.
        const QByteArray secret = QByteArray("Kivora plan for fetch only\n").repeated(64);
        const QString secretPath = dir.filePath(QStringLiteral("kivora-private.txt"));
        QFile secretFile(secretPath);
        QVERIFY(secretFile.open(QIODevice::WriteOnly) && secretFile.write(secret) == secret.size());
        secretFile.close();
        // Only SHA-1 is recorded for this file; the request carries that hash among its two.
        const QList<XMPP::Hash> secretHashes { XMPP::Hash(XMPP::Hash::Sha1, secret) };
        QVERIFY(sharing->storeInShares(
            secretHashes, QByteArray(), { { QStringLiteral("link"), secretPath } }, FileSharingItem::LongMaxAge));
        // No message is sent. Storing the file and recording one occupant's room address as its
        // recipient puts the manager in the state under test.
        sharing->recordSharedWith(secretHashes, theirs);

        // The program ends and starts again: new shares over the same folder.
        delete shareDlg.data();
        // The old manager is destroyed before the new one is built. Assigning make_unique directly
        // would construct the second while the first was still alive, which is no restart. The
        // environment's pointer is cleared first so that it does not dangle in between.
        fixture.environment()->sharing = nullptr;
        sharing.reset();
        sharing = std::make_unique<FileSharingManager>();
        fixture.environment()->sharing = sharing.get();
        // The new manager was told nothing in this process, so serving the fetcher shows that the
        // share and whom it was sent to were read back from storage.
        QCOMPARE(
            QCryptographicHash::hash(fetchOverJingle(fetcher, mine, bytes, &refused), QCryptographicHash::Sha256), sum);
        QVERIFY(fetchOverJingle(stranger, me->client()->jid(), bytes, &refused).isEmpty());
        QVERIFY(refused);

        // The stranger now enters the room, which changes what it may fetch: the room's file, but
        // still not the private one.
        std::unique_ptr<GCMainDlg> nosyRoom(join(stranger, QStringLiteral("nosy")));
        QVERIFY(nosyRoom);
        const XMPP::Jid nosy(room + QStringLiteral("/nosy"));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return me->rooms()->isOccupant(nosy) && stranger->rooms()->isOccupant(mine); }, 10000));
        // The earlier entries were under the accounts' own JIDs; requests now go between room
        // addresses, which need entries of their own.
        learnCaps(me, stranger, mine);
        learnCaps(stranger, me, nosy);
        // Being an occupant of the same room is not enough, since the file was recorded for the
        // nick fetch only. The next fetch, by that nick, proves that the file itself can still be
        // served after the restart.
        QVERIFY(fetchOverJingle(stranger, mine, secret, &refused).isEmpty());
        QVERIFY(refused);
        QCOMPARE(fetchOverJingle(fetcher, mine, secret, &refused), secret);
        // The room's file is the newcomer's too: it was sent to the room.
        QCOMPARE(QCryptographicHash::hash(fetchOverJingle(stranger, mine, bytes, &refused), QCryptographicHash::Sha256),
            sum);
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output included below is needed for its
// meta-object, through which QtTest finds the private slots to run.
KIVORA_TEST(GCWindowViewTest)

#include "tst_gcwindow_view.moc"
