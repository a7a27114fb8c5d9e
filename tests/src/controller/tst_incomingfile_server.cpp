/*
 * Sends file offers and requests through the running program over a test XMPP server, and checks
 * both what the user is shown and which stanzas cross the wire. Alice lives in a full KivCon
 * program; her counterpart is either bob, a bare KivAccount from startPair(), or the slixmpp peer
 * from startWithScriptedPeer(), used for stream initiation and hand-written offers. A test sets up
 * one of these pairs, provokes a transfer, then polls the event queue, the widgets or the recorded
 * stanzas, because the answers arrive asynchronously. The server and the temporary directory serve
 * the whole class, while init() and cleanup() renew the contact list, program and accounts around
 * each test.
 */
#include "testregistry.h"

#include "../../velk/jingle/connectingapplication.h"
#include "accountdialogs.h"
#include "accountmodifydlg.h"
#include "capsmanager.h"
#include "client.h"
#include "contactlistaccountmenu.h"
#include "contactlistmodel.h"
#include "eventqueue.h"
#include "filerequestdlg.h"
#include "filetransdlg.h"
#include "filetransfer.h"
#include "filetransferapplication.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivconevents.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "programstart.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

namespace {

// Depth-first search through the contact tree: a row's own address is compared before its children
// are searched. The invalid index plays two parts, as the root when passed as parent and as "not
// found" when returned. bareJid must come without a resource, because only the bare form of each
// row's address is compared.
QModelIndex findContactRow(const QAbstractItemModel *model, const QString &bareJid, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // A row that stores no address yields a default-constructed Jid here, so group rows need
        // no special case and the search still descends into them.
        if (index.data(ContactListModel::AddressRole).value<XMPP::Jid>().bare() == bareJid)
            return index;
        const QModelIndex inner = findContactRow(model, bareJid, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// A second application whose namespace sorts after file transfer's, so that file
// transfer is the session's preferred one.
const QString secondApplicationNS = QStringLiteral("urn:xmpp:kivora:test-app:0");

// Reports the same namespace that SecondApplicationManager registers and announces, so the pad and
// its manager agree on which contents are theirs.
class SecondApplicationPad : public KivoraTest::TestApplicationPad {
public:
    using TestApplicationPad::TestApplicationPad;
    QString ns() const override { return secondApplicationNS; }
};

// Makes alice's program accept a second kind of content for as long as the object lives. The test
// creates and registers it, and the destructor takes the registration back.
class SecondApplicationManager : public KivoraTest::ConnectingApplicationManager {
public:
    explicit SecondApplicationManager(XMPP::Jingle::Manager *jingle)
        : ConnectingApplicationManager(jingle)
        , jingle_(jingle)
    {
    }
    ~SecondApplicationManager() override
    {
        // The QPointer turns null when the Jingle manager is destroyed first, and then there is
        // nothing left to unregister from.
        if (jingle_)
            jingle_->unregisterApplication(secondApplicationNS);
    }
    XMPP::Jingle::ApplicationManagerPad *pad(XMPP::Jingle::Session *session) override
    {
        // Each call hands out a new pad, bound to this manager and to the given session.
        return new SecondApplicationPad(this, session);
    }
    QStringList discoFeatures() const override { return { secondApplicationNS }; }

private:
    // Held separately from the pointer given to the base class so that the destructor can tell
    // whether the Jingle manager still exists.
    QPointer<XMPP::Jingle::Manager> jingle_;
};

} // namespace

// A contact offers the running program a file over Jingle: the offer becomes a file event
// the user sees; what the account cannot take is turned down at once.
class IncomingFileServerTest : public QObject {
    Q_OBJECT

    // Alice runs the whole program in a profile of her own; bob is a bare account that
    // offers, and each sees the other online.
    void startPair(const QString &profile)
    {
        // A failing QVERIFY returns only from this helper, not from the test that called it.
        // Callers must therefore check QTest::currentTestFailed() right after it, or they would go
        // on with null accounts.
        controller = KivoraTest::startProgram(profile);
        QVERIFY(controller);
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("f"))));
        // Bob goes into the list that init() made, not into the controller's, so the events,
        // sounds and windows the tests look at are alice's alone.
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("f"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        // Bob offers only what alice's resource announces it can take.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                // Features become known some time after presence, so being online is not enough.
                // The in-band transport serves as the sign that alice's list has arrived at bob.
                return bob->client()
                    ->capsManager()
                    ->features(alice->client()->jid())
                    .test(QStringLiteral("urn:xmpp:jingle:transports:ibb:1"));
            },
            10000));
        // Later checks compare the queue with an exact count of 0 or 1, so whatever making the
        // contacts left behind has to go first.
        alice->eventQueue()->clear();
    }

    // The address under which the tests look up alice's events from bob. It reads bob, so it is
    // usable only after startPair() has succeeded.
    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }

    // A session from bob to alice's resource with one file content; senders is who sends
    // the bytes: bob for an offer, alice for a request.
    XMPP::Jingle::Session *newFileSession(bool offer, const QString &path)
    {
        // The session is prepared but not started: the caller calls initiate() itself and can read
        // the sid before that.
        XMPP::Jingle::Manager *jingle = bob->client()->jingleManager();
        XMPP::Jingle::Session *session = jingle->newSession(alice->client()->jid());
        // Bob creates the session, so his role is initiator and alice's is responder. An offer
        // therefore has the initiator as sender, a request the responder.
        const XMPP::Jingle::Origin senders = offer ? session->role() : session->peerRole();
        auto *content = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, senders));
        // The cast gives null for a null content or one of another type; the session is then
        // returned without any content.
        if (!content)
            return session;
        if (offer) {
            // An offer takes its details from a real file on disk. The request below only names a
            // file, so path is ignored there and the caller passes an empty one.
            content->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        } else {
            XMPP::Jingle::FileTransfer::File wanted;
            wanted.setName(QStringLiteral("kivora-notes.txt"));
            content->setFile(wanted);
        }
        session->addContent(content);
        return session;
    }

    // What bob's session was ended with, as alice's terminate carried it.
    QString terminateSeenByBob(const QString &sid)
    {
        // Every poll reads bob's recorded incoming stanzas again from the start, so a terminate
        // that came before the call is found too. The result of the wait is dropped because the
        // text itself tells: it stays empty after ten seconds without a match, and the caller's
        // contains() checks then fail.
        QString text;
        (void)KivoraTest::waitUntil(
            [&] {
                for (const QString &stanza : KivoraTest::ringTexts(bob, true)) {
                    // Matching the sid as well keeps the terminate of another session from being
                    // taken for this one.
                    if (stanza.contains(QStringLiteral("session-terminate")) && stanza.contains(sid))
                        text = stanza;
                }
                return !text.isEmpty();
            },
            10000);
        return text;
    }

    // Alice runs the whole program; the other side is slixmpp, subscribed both ways, with
    // its stream-initiation script.
    std::unique_ptr<KivoraTest::ScriptedPeer> startWithScriptedPeer(const QString &profile, XMPP::Jid *peerJid)
    {
        // QVERIFY cannot be used in a function that returns a value, so each step that fails
        // returns null instead and the tests verify the pointer. The order matters: the profile is
        // made ready before the program starts, and alice is online before the peer logs in and
        // the two subscribe to each other.
        if (!KivoraTest::freshProfile(profile))
            return nullptr;
        // Stored in the member before init() runs, so that cleanup() deletes the controller even
        // if this step or a later one gives up.
        controller = new KivCon;
        if (!controller->init())
            return nullptr;
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("s"))));
        if (!KivoraTest::goOnline(alice))
            return nullptr;
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("slix")));
        // Owned locally until the end, so an early return also destroys the peer.
        auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        // The peer logs in with the fixed resource "peer". offeredMethods() and the expected
        // sender addresses in the tests rely on that name.
        if (!peer->start(
                account.jid() + QStringLiteral("/peer"), account.password, QStringLiteral(FILETRANSFER_PEER_SCRIPT)))
            return nullptr;
        *peerJid = XMPP::Jid(account.jid());
        // Alice asks for the peer's presence here, and the wait below is for the peer's own
        // request to her. Only when that has arrived is there something for dj_auth() to approve,
        // and only both steps together make the subscription mutual.
        alice->dj_add(*peerJid, QString(), {}, true);
        if (!KivoraTest::waitUntil(
                [&] { return !KivoraTest::authEvents(alice, *peerJid, QStringLiteral("subscribe")).isEmpty(); }, 10000))
            return nullptr;
        alice->dj_auth(*peerJid);
        const bool both = KivoraTest::waitUntil(
            [&] {
                // The item is looked up again at each poll and may be missing at first. A
                // subscription of type Both is not enough, since offers need a peer that is also
                // online.
                const UserListItem *item = alice->find(*peerJid);
                return item && item->subscription().type() == XMPP::Subscription::Both && item->isAvailable();
            },
            10000);
        // Drops the subscription request answered above, so that the tests count only file events.
        alice->eventQueue()->clear();
        // If the contact never became mutual and available, the peer is destroyed on return and
        // the caller gets null.
        return both ? std::move(peer) : nullptr;
    }

    // A session-initiate as another client writes it: one file, offered over IBB, with
    // the given children of its "file" element.
    static QString rawFileOffer(const QString &to, const QString &from, const QString &sid, const QString &file)
    {
        // The sid is used three times: as the session's sid, in the iq id and in the transport's
        // sid. With "kivora-baddate-1" the iq id is "kivora-baddate-1-iq", which a test looks for
        // in alice's reply. The file argument is inserted as it stands, so it must already be
        // well-formed XML. Passing the four values in one arg() call keeps a "%" sequence inside
        // one of them from being replaced in turn.
        return QStringLiteral("<iq type='set' id='%3-iq' to='%1'><jingle xmlns='urn:xmpp:jingle:1' "
                              "action='session-initiate' initiator='%2' sid='%3'>"
                              "<content creator='initiator' senders='initiator' name='a-file-offer'>"
                              "<description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file>%4</file>"
                              "</description><transport xmlns='urn:xmpp:jingle:transports:ibb:1' "
                              "sid='ibb-%3' block-size='4096'/></content></jingle></iq>")
            .arg(to, from, sid, file);
    }

    // The first stanza alice sent that contains every one of parts; empty when none comes.
    QString sentByAlice(const QStringList &parts)
    {
        // The scan does not stop at a match, so if several recorded stanzas fit when it polls, the
        // latest one is returned. Stanzas sent before the call count as well. A test that provokes
        // two similar answers therefore has to include something unique, such as the sid, in
        // parts.
        QString found;
        (void)KivoraTest::waitUntil(
            [&] {
                for (const QString &stanza : KivoraTest::ringTexts(alice, false)) {
                    // All parts must occur in the same stanza; parts spread over two stanzas do
                    // not count.
                    if (std::all_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return stanza.contains(p); }))
                        found = stanza;
                }
                return !found.isEmpty();
            },
            10000);
        return found;
    }

    // The contact's row once it alerts with an event's icon; invalid when it never does.
    static QModelIndex alertingRow(KivContactListView *view, const QString &bareJid)
    {
        // The row is searched anew at each poll because the model may change between polls. A
        // contact that is listed but never alerts also gives the invalid index. The returned index
        // is not persistent, so it should be used at once.
        QModelIndex row;
        const bool alerting = KivoraTest::waitUntil(
            [&] {
                row = findContactRow(view->model(), bareJid);
                return row.isValid() && row.data(ContactListModel::AlertingRole).toBool();
            },
            10000);
        return alerting ? row : QModelIndex();
    }

    // Account → "Modify Account..." on the "Misc." page.
    AccountModifyDlg *openDataTransferSettings()
    {
        // The menu is built only to reach its action and is never shown. It is gone when this
        // method returns, whereas the dialog lives on and is found again through AccountDialogs.
        ContactListAccountMenu menu(alice, nullptr);
        QAction *modify = nullptr;
        for (QAction *action : menu.actions()) {
            // Actions are recognised by their exact text, including the "&" of the shortcut, so
            // renaming the menu entry makes this return null.
            if (action->text() == QStringLiteral("&Modify Account..."))
                modify = action;
        }
        if (!modify)
            return nullptr;
        modify->trigger();
        AccountModifyDlg *dialog = nullptr;
        if (!KivoraTest::waitUntil([&] {
                // The assignment inside the condition is intended: it keeps the dialog found by
                // the successful poll for use below.
                return (dialog = qobject_cast<AccountModifyDlg *>(AccountDialogs::find(alice, "AccountModifyDlg")));
            }))
            return nullptr;
        auto *tabs = dialog->findChild<QTabWidget *>();
        // A tab widget shows only its current page. The tests check isVisible() on the settings
        // and click on them, so the right page has to be in front.
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QStringLiteral("Misc."))
                tabs->setCurrentIndex(i);
        }
        return dialog;
    }

    // Save, later reconnection: the dialog goes.
    bool saveSettings(AccountModifyDlg *dialog)
    {
        // The driver must exist before the click, because a modal box opened by Save runs its own
        // event loop and would hold up this method until someone answers it. Choosing to reconnect
        // later keeps alice's present connection, on which the tests go on.
        KivoraTest::ModalDriver boxes;
        boxes.answerBoxes = true;
        boxes.answers = QStringList { QStringLiteral("Reconnect Later") };
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        // Success means that the account no longer has such a dialog.
        return KivoraTest::waitUntil([&] { return !AccountDialogs::find(alice, "AccountModifyDlg"); });
    }

    // The stream methods alice's next offer to the peer lists, in order.
    QStringList offeredMethods(KivoraTest::ScriptedPeer &peer, const XMPP::Jid &peerJid)
    {
        // Only the offer matters here: the size of 10 is just announced, and no file of that name
        // exists in the test. The list is taken from the stanza as the peer received it, not from
        // alice's settings.
        XMPP::FileTransfer *transfer = alice->client()->fileTransferManager()->newTransfer();
        transfer->sendFile(
            XMPP::Jid(peerJid.bare() + QStringLiteral("/peer")), QStringLiteral("decline.txt"), 10, QString());
        const auto offer = peer.waitForEvent(QStringLiteral("offer"), 10000);
        // Deleted before the result is looked at, so that both ways out free the transfer.
        delete transfer;
        // The placeholder makes a failed QCOMPARE in the test say that no offer came, which an
        // empty list would leave open.
        if (!offer)
            return { QStringLiteral("(no offer)") };
        QStringList methods;
        // Takes the text of each value that stands directly inside an option, so values elsewhere
        // in the form do not count. Matches come in document order, and the tests compare that
        // order too.
        const QRegularExpression value(QStringLiteral("<option>\\s*<value>([^<]+)</value>"));
        for (const QRegularExpressionMatch &m : value.globalMatch(offer->value(QStringLiteral("xml")).toString()))
            methods.append(m.captured(1));
        return methods;
    }

    // Started once in initTestCase() and shared by the tests, each of which asks it for fresh
    // users so that contacts from an earlier test do not interfere.
    KivoraTest::ServerFixture fixture;
    KivContactList *bareList = nullptr;
    // Alice is created in the controller's contact list, so her pointer must not be used once the
    // controller has been deleted.
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    // Shared by the whole class and removed with it; the tests therefore use different file names.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        // start() returns a text that is empty on success. Comparing it, rather than testing it
        // for truth, puts the reason into the test log.
        QCOMPARE(fixture.start(), QString());
        QVERIFY(dir.isValid());
    }
    void init() { bareList = fixture.newContactList(); }
    void cleanup()
    {
        // Runs after a failed test too, so the pointers may be null here; deleting a null
        // controller does nothing. The program goes first, while the fixture is still up, and the
        // options are reset only when no controller is left. Clearing the pointers keeps the next
        // test from using objects of this one.
        delete controller;
        controller = nullptr;
        alice = nullptr;
        fixture.endCase();
        bareList = nullptr;
        bob = nullptr;
        KivOptions::reset();
    }

    void offeredFileBecomesAnEventOnTheContactsRow()
    {
        startPair(QStringLiteral("incomingfile"));
        if (QTest::currentTestFailed())
            return;
        MainWin *window = controller->mainWin();
        QVERIFY(window);
        window->resize(320, 480);
        window->show();
        // The spies are set up before the offer is sent, because a signal emitted earlier would
        // not be recorded.
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);

        const QString path = dir.filePath(QStringLiteral("kivora-report.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'k'));
        // Closing writes out QFile's buffer, so the QFileInfo used for the offer sees the full
        // 20000 bytes.
        file.close();
        XMPP::Jingle::Session *offer = newFileSession(true, path);
        QVERIFY(offer);
        offer->initiate();

        // Both accounts run in this process, so the wait has to keep the event loop turning; a
        // plain sleep would stop the offer from being sent at all.
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(bobJid(), false);
        QVERIFY(event);
        QCOMPARE(event->type(), int(KivEvent::File));
        auto *fileEvent = qobject_cast<FileEvent *>(event.data());
        // A Jingle offer is carried as a session. The stream initiation test below finds its offer
        // in fileTransfer() instead.
        QVERIFY(fileEvent && fileEvent->jingleSession());
        // Other sounds may have been requested as well, so this one only has to be among them. The
        // popup check is stricter: the first popup must be the one for the file.
        QVERIFY(sounds.contains(QList<QVariant> { QVariant::fromValue(SoundKind::IncomingFileTransfer) }));
        QVERIFY(!popups.isEmpty());
        QCOMPARE(popups.first().at(0).toInt(), int(KivAccount::PopupType::PopupFile));

        // The contact's row alerts with the file event's icon.
        auto *view = window->findChild<KivContactListView *>();
        QVERIFY(view);
        const QModelIndex row = alertingRow(view, bobJid().bare());
        QVERIFY(row.isValid());
        // Brings the row into the small window before the picture is taken. Saving is a check in
        // itself: if the target directory cannot be written, the test fails.
        view->scrollTo(row);
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/incoming-file-event.png")));

        // Once the event leaves the queue, whoever takes it, the row stops alerting.
        alice->eventQueue()->dequeue(event);
        // The row is searched again because an index kept from before the change may no longer be
        // valid.
        QTRY_VERIFY(!findContactRow(view->model(), bobJid().bare()).data(ContactListModel::AlertingRole).toBool());
    }

    void streamInitiationOfferBecomesAnEventOnTheContactsRow()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startWithScriptedPeer(QStringLiteral("incomingsi"), &peerJid);
        QVERIFY(peer);
        MainWin *window = controller->mainWin();
        QVERIFY(window);
        window->resize(320, 480);
        window->show();
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);

        // Addressed to alice's full JID, since an iq sent to a bare JID is handled by the server
        // and would not reach her client.
        peer->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-minutes.txt") }, { QStringLiteral("size"), 4096 } });
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(peerJid, false);
        QCOMPARE(event->type(), int(KivEvent::File));
        auto *fileEvent = qobject_cast<FileEvent *>(event.data());
        QVERIFY(fileEvent);
        // Over stream initiation the event holds an XMPP::FileTransfer, which gives the name and
        // size that the peer announced.
        auto *transfer = qobject_cast<XMPP::FileTransfer *>(fileEvent->fileTransfer());
        QVERIFY(transfer);
        QCOMPARE(transfer->fileName(), QStringLiteral("kivora-minutes.txt"));
        QCOMPARE(transfer->fileSize(), qint64(4096));
        QVERIFY(sounds.contains(QList<QVariant> { QVariant::fromValue(SoundKind::IncomingFileTransfer) }));
        QVERIFY(!popups.isEmpty());
        QCOMPARE(popups.first().at(0).toInt(), int(KivAccount::PopupType::PopupFile));

        auto *view = window->findChild<KivContactListView *>();
        QVERIFY(view);
        const QModelIndex row = alertingRow(view, peerJid.bare());
        QVERIFY(row.isValid());
        view->scrollTo(row);
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/incoming-si-event.png")));
    }

    // Opening the offer's event shows it in the receive dialog, which declines it when rejected.
    void streamInitiationOfferOpensTheReceiveDialog()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer
            = startWithScriptedPeer(QStringLiteral("incomingsidlg"), &peerJid);
        QVERIFY(peer);
        peer->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-agenda.txt") }, { QStringLiteral("size"), 4096 } });
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(peerJid, false);
        // The QPointer shows two things: that the signal delivered a dialog, and later, by turning
        // null, that the dialog was really deleted and not just hidden.
        QPointer<FileRequestDlg> opened;
        connect(controller->events(), &KivConEvents::fileOfferOpened, this,
            [&opened](FileRequestDlg *dialog) { opened = dialog; });
        controller->events()->openEvent(event, KivAccount::ActivateByUser);
        // There is no waiting here, so the signal has to be emitted inside openEvent() itself.
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QCOMPARE(opened->windowTitle(), QStringLiteral("Receive File"));
        QCOMPARE(
            opened->findChild<QLineEdit *>(QStringLiteral("le_fname"))->text(), QStringLiteral("kivora-agenda.txt"));
        // The offer names its sender with the resource, while peerJid was made from the account's
        // bare address, so "/peer" is added for the comparison.
        QCOMPARE(opened->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), peerJid.full() + "/peer");
        // Opening the event has already taken it off the queue, before the user decides anything.
        QCOMPARE(alice->eventQueue()->count(peerJid, false), 0);
        // Created just before the click, so only stanzas sent from now on can pass as the refusal.
        QSignalSpy outgoing(alice->client(), &XMPP::Client::xmlOutgoing);
        QTest::mouseClick(opened->findChild<QPushButton *>(QStringLiteral("pb_stop")), Qt::LeftButton);
        QTRY_VERIFY(!opened);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(outgoing.cbegin(), outgoing.cend(),
                                     [](const QList<QVariant> &args) {
                                         // Error type and condition must occur in the same stanza.
                                         // The text is the serialised XML, hence the double quotes
                                         // around the attribute value.
                                         const QString text = args.at(0).toString();
                                         return text.contains(QStringLiteral("type=\"error\""))
                                             && text.contains(QStringLiteral("forbidden"));
                                     }),
            10000);
    }

    // A name whose direction controls would make it read "invoiceexe.pdf" shows, and is
    // proposed for saving, without them.
    void streamInitiationOfferLosesDirectionControls()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer
            = startWithScriptedPeer(QStringLiteral("incomingsibidi"), &peerJid);
        QVERIFY(peer);
        // The name holds four invisible characters: a right-to-left isolate in front, a
        // right-to-left override before "fdp.exe", which would draw that part backwards as
        // "exe.pdf", and at the end a pop isolate and a right-to-left mark. With these four taken
        // out, "invoicefdp.exe" remains, which shows the true extension.
        peer->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("\u2067invoice\u202efdp.exe\u2069\u200f") },
                { QStringLiteral("size"), 4096 } });
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);
        QPointer<FileRequestDlg> opened;
        connect(controller->events(), &KivConEvents::fileOfferOpened, this,
            [&opened](FileRequestDlg *dialog) { opened = dialog; });
        controller->events()->openEvent(alice->eventQueue()->peek(peerJid, false), KivAccount::ActivateByUser);
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QCOMPARE(opened->findChild<QLineEdit *>(QStringLiteral("le_fname"))->text(), QStringLiteral("invoicefdp.exe"));
        QStringList proposed;
        // Stands in for the file chooser, so no modal dialog holds up the test. It notes the
        // proposed name and picks no file, which leaves the receive dialog open for the click on
        // pb_stop.
        opened->setSaveFileChooser([&proposed](const QString &name) {
            proposed.append(name);
            return QString();
        });
        QTest::mouseClick(opened->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        // Checked without waiting, so the chooser must be called during the click. Comparing the
        // whole list also shows that it was asked exactly once.
        QCOMPARE(proposed, QStringList { QStringLiteral("invoicefdp.exe") });
        QTest::mouseClick(opened->findChild<QPushButton *>(QStringLiteral("pb_stop")), Qt::LeftButton);
        QTRY_VERIFY(!opened);
    }

    // The chat window's "Send File" offers the chosen file to a contact without Jingle file
    // transfer, and the Transfer Manager follows it to the end.
    void chatSendFileReachesALegacyPeer()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer
            = startWithScriptedPeer(QStringLiteral("chatsendfile"), &peerJid);
        QVERIFY(peer);
        const QString path = dir.filePath(QStringLiteral("kivora-minutes.bin"));
        QByteArray data(64 * 1024, Qt::Uninitialized);
        // Fills the buffer with changing bytes: index 0 gives 0, index 1 gives 131, and index 7
        // gives 917 + 1 = 918, cut to 150. The pattern comes round every 1792 bytes (7 × 256),
        // which does not divide a block of 4096, so a lost or exchanged block of that size changes
        // the hash.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 131 + i / 7) & 0xff);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(peerJid));
        QVERIFY(chat);
        QAction *sendFile = chat->chatAction(QStringLiteral("chat_file"));
        // Triggering a disabled action does nothing, so this check tells a greyed-out entry from
        // one that fails later.
        QVERIFY(sendFile && sendFile->isEnabled());
        KivoraTest::ModalDriver modals;
        // Queued before the trigger, because the chooser may block trigger() in its own event
        // loop. "fileNameEdit" is the name field inside Qt's own file dialog; a native chooser has
        // no such child. The accept is queued so that it runs only after this callback has
        // returned.
        modals.then<QFileDialog>([path](QFileDialog *chooser) {
            chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(chooser, &QDialog::accept, Qt::QueuedConnection);
        });
        sendFile->trigger();
        FileRequestDlg *dialog = nullptr;
        // Nothing hands the send dialog to the test, so it is looked for among the visible
        // top-level windows. The lambda is called inside the macro, which evaluates its expression
        // again on each try and so repeats the search.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (auto *found = qobject_cast<FileRequestDlg *>(top); found && found->isVisible())
                        dialog = found;
                }
                return dialog != nullptr;
            }(),
            10000);
        // The scripted step must have been used up, that is, a file chooser really appeared and
        // was answered.
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 10000);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Send File"));
        // Only the bare addresses are compared, as the dialog may add the resource it sends to.
        QCOMPARE(XMPP::Jid(dialog->findChild<QLineEdit *>(QStringLiteral("le_to"))->text()).bare(), peerJid.bare());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("le_fname"))->text(), QDir::toNativeSeparators(path));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);

        const auto received = peer->waitForEvent(QStringLiteral("received"), 30000);
        QVERIFY(received);
        // The peer computes its hash from the bytes it received, so this compares the content at
        // the far end with the source and not merely the size.
        QCOMPARE(received->value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
        FileTransView *view = controller->fileTransferDialog()->view();
        // The order in the condition matters: the row is read only when there is exactly one.
        QTRY_VERIFY_WITH_TIMEOUT(view->count() == 1 && view->itemAtRow(0)->done, 15000);
        QVERIFY(view->itemAtRow(0)->info.endsWith(QStringLiteral("[Done]")));
    }

    void transferManagerEntryRaisesTheSameWindow()
    {
        controller = KivoraTest::startProgram(QStringLiteral("transfermanager"));
        QVERIFY(controller);
        MainWin *window = controller->mainWin();
        QVERIFY(window);
        window->show();
        // The menu is not opened on screen, so its signal is sent by hand to let whatever is
        // connected to it prepare the entries.
        emit window->optionsMenu()->aboutToShow();
        QAction *entry = nullptr;
        QList<QAction *> entries = window->menuBar()->actions();
        // Walks the menus breadth first: the actions of a submenu go to the end of the list, and
        // the search stops at the first match. The entry is thus found in whichever menu it sits.
        while (!entries.isEmpty() && !entry) {
            QAction *action = entries.takeFirst();
            if (action->text() == QStringLiteral("Trans&fer Manager"))
                entry = action;
            else if (action->menu())
                entries += action->menu()->actions();
        }
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        entry->trigger();
        FileTransDlg *manager = controller->fileTransferDialog();
        QVERIFY(QTest::qWaitForWindowExposed(manager));
        QCOMPARE(manager->windowTitle(), QStringLiteral("Transfer Manager"));
        // Closed and opened again to show that the entry brings back the existing window.
        manager->close();
        QVERIFY(!manager->isVisible());
        entry->trigger();
        QVERIFY(manager->isVisible());
        QCOMPARE(controller->fileTransferDialog(), manager);
        // topLevelWidgets() lists hidden windows too, so a second manager would be counted even if
        // it were not visible.
        int managers = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            managers += qobject_cast<FileTransDlg *>(top) ? 1 : 0;
        QCOMPARE(managers, 1);
    }

    // The account's data-transfer settings, saved in its dialog, reach the next offers.
    void inBandOnlySettingKeepsSocks5OutOfOffers()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startWithScriptedPeer(QStringLiteral("ibbonly"), &peerJid);
        QVERIFY(peer);
        // The starting point with the default settings: SOCKS5 first, then in-band. Without it,
        // the later check could pass although the setting changed nothing.
        QCOMPARE(offeredMethods(*peer, peerJid),
            QStringList({ QStringLiteral("http://jabber.org/protocol/bytestreams"),
                QStringLiteral("http://jabber.org/protocol/ibb") }));

        AccountModifyDlg *dialog = openDataTransferSettings();
        QVERIFY(dialog);
        auto *ibbOnly = dialog->findChild<QCheckBox *>(QStringLiteral("ck_ibbOnly"));
        QVERIFY(ibbOnly && ibbOnly->isVisible());
        QVERIFY(!ibbOnly->isChecked());
        // The click goes near the left edge, onto the box itself. The widget can be wider than its
        // box and label, and a click in the empty space at its centre would not toggle it.
        QTest::mouseClick(ibbOnly, Qt::LeftButton, {}, QPoint(4, ibbOnly->height() / 2));
        QVERIFY(ibbOnly->isChecked());
        // The proxy only matters for SOCKS5.
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("le_dtProxy"))->isEnabled());
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/account-data-transfer.png")));

        QVERIFY(saveSettings(dialog));
        QVERIFY(alice->userAccount().ibbOnly);

        // Asked for on the same connection, so the saved setting has to take effect without
        // logging in again.
        QCOMPARE(offeredMethods(*peer, peerJid), QStringList { QStringLiteral("http://jabber.org/protocol/ibb") });

        // An offer of SOCKS5 alone finds nothing to agree on.
        peer->send(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                QStringLiteral(
                    "<iq type='set' id='kiv-s5b-only' to='%1'><si xmlns='http://jabber.org/protocol/si' id='s5only' "
                    "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
                    "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='kivora.txt' size='3'/>"
                    "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
                    "<field var='stream-method' type='list-single'><option>"
                    "<value>http://jabber.org/protocol/bytestreams</value></option></field></x></feature></si></iq>")
                    .arg(alice->client()->jid().full()) } });
        // A reply to an iq repeats its id, so the id chosen for the offer above finds alice's
        // answer among the stanzas she sent.
        QString answer;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (const QString &stanza : KivoraTest::ringTexts(alice, false)) {
                    if (stanza.contains(QStringLiteral("kiv-s5b-only")))
                        answer = stanza;
                }
                return !answer.isEmpty();
            },
            10000));
        QVERIFY2(answer.contains(QStringLiteral("not-acceptable")), qPrintable(answer));
        QVERIFY(answer.contains(QStringLiteral("No valid stream types")));
        // Checked after the refusal has gone out, so a count of zero means that the user was not
        // bothered with the offer.
        QCOMPARE(alice->eventQueue()->count(peerJid, false), 0);
    }

    void proxySettingReachesTheJingleSocks5Transport()
    {
        startPair(QStringLiteral("s5bproxy"));
        if (QTest::currentTestFailed())
            return;
        AccountModifyDlg *dialog = openDataTransferSettings();
        QVERIFY(dialog);
        auto *proxy = dialog->findChild<QLineEdit *>(QStringLiteral("le_dtProxy"));
        QVERIFY(proxy && proxy->isVisible() && proxy->isEnabled());
        // keyClicks() types into the existing text, so the field is emptied first.
        proxy->clear();
        QTest::keyClicks(proxy, QStringLiteral("proxy.localhost"));
        QVERIFY(saveSettings(dialog));
        QCOMPARE(alice->userAccount().bytestreamsProxy.full(), QStringLiteral("proxy.localhost"));
        auto *socks5 = alice->client()->findChild<XMPP::Jingle::S5B::Manager *>();
        QVERIFY(socks5);
        // Read straight after saving: the running client must already have the new proxy, although
        // the reconnection was put off.
        QCOMPARE(socks5->serverProxy().full(), QStringLiteral("proxy.localhost"));

        // Alice's next Jingle offer names the proxy among its SOCKS5 candidates, once ICE,
        // tried first, cannot carry files (without DTLS).
        auto *ice = alice->client()->findChild<XMPP::Jingle::ICE::Manager *>();
        QVERIFY(ice);
        // Set before the session is created, so that it already holds when the transport is
        // chosen.
        ice->setDtlsSupportedOverride(false);
        const QString path = dir.filePath(QStringLiteral("kivora-proxied.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'p'));
        file.close();
        XMPP::Jingle::Session *session = alice->client()->jingleManager()->newSession(bob->client()->jid());
        auto *content = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, session->role()));
        QVERIFY(content);
        content->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        session->addContent(content);
        session->initiate();
        // The two alternatives cover both orders of the jid and type attributes, with either kind
        // of quote. "[^>]*" keeps a match inside one candidate tag, so the address of one
        // candidate is not combined with the type of another.
        const QRegularExpression proxyCandidate(
            QStringLiteral("<candidate [^>]*jid=[\"']proxy\\.localhost[\"'][^>]*type=[\"']proxy[\"']|"
                           "<candidate [^>]*type=[\"']proxy[\"'][^>]*jid=[\"']proxy\\.localhost[\"']"));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Any stanza of alice's that concerns the SOCKS5 transport may hold the candidate,
                // so the test does not depend on which step of the negotiation carries it.
                for (const QString &stanza : KivoraTest::ringTexts(alice, false)) {
                    if (stanza.contains(QStringLiteral("urn:xmpp:jingle:transports:s5b:1"))
                        && proxyCandidate.match(stanza).hasMatch())
                        return true;
                }
                return false;
            },
            15000));
    }

    // A widely used desktop client writes its dates with both an offset and a "Z": the
    // date is dropped, the offer reaches the user.
    void offerWithMalformedDateReachesTheUser()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startWithScriptedPeer(QStringLiteral("baddate"), &peerJid);
        QVERIFY(peer);
        const QString peerFull = peerJid.bare() + QStringLiteral("/peer");
        const QString sid = QStringLiteral("kivora-baddate-1");
        peer->send(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                rawFileOffer(alice->client()->jid().full(), peerFull, sid,
                    QStringLiteral("<date>2026-12-29T17:22:20.674223+00:00Z</date>"
                                   "<media-type>text/plain</media-type><name>kivora-minutes.txt</name>"
                                   "<size>4096</size><hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>"
                                   "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=</hash>")) } });

        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(peerJid, false);
        QCOMPARE(event->type(), int(KivEvent::File));
        auto *fileEvent = qobject_cast<FileEvent *>(event.data());
        QVERIFY(fileEvent);
        auto *session = qobject_cast<XMPP::Jingle::Session *>(fileEvent->jingleSession());
        QVERIFY(session);
        // The size is checked first because cbegin() of an empty list must not be dereferenced in
        // the next step.
        QCOMPARE(session->contentList().size(), 1);
        auto *content
            = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(session->contentList().cbegin().value());
        QVERIFY(content);
        QCOMPARE(content->file().name(), QStringLiteral("kivora-minutes.txt"));
        // A missing size counts as 0 here and so fails the comparison.
        QCOMPARE(content->file().size().value_or(0), quint64(4096));
        // Name and size above have survived, so the unreadable date costs only the date and not
        // the rest of the file's description.
        QVERIFY(!content->file().date().isValid());
        // The offer was taken in, not turned down.
        QVERIFY(!sentByAlice({ QStringLiteral("type=\"result\""), sid + QStringLiteral("-iq") }).isEmpty());
        // "incompatible-parameters" is the reason alice gives when she turns down an unreadable
        // file, as the next test shows; here it must not occur in anything she has sent.
        const QStringList sent = KivoraTest::ringTexts(alice, false);
        QVERIFY(std::none_of(sent.cbegin(), sent.cend(),
            [](const QString &stanza) { return stanza.contains(QStringLiteral("incompatible-parameters")); }));
    }

    // An offer whose file cannot be taken is turned down with the reason, and the user
    // learns of it and why.
    void refusedOfferIsToldToTheUser()
    {
        XMPP::Jid peerJid;
        std::unique_ptr<KivoraTest::ScriptedPeer> peer = startWithScriptedPeer(QStringLiteral("badsize"), &peerJid);
        QVERIFY(peer);
        const QString sid = QStringLiteral("kivora-badsize-1");
        peer->send(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                rawFileOffer(alice->client()->jid().full(), peerJid.bare() + QStringLiteral("/peer"), sid,
                    QStringLiteral("<name>kivora-minutes.txt</name><size>-5</size>")) } });

        // If no terminate comes, the text is empty and the checks below fail. QVERIFY2 prints the
        // stanza, so the log shows which reason was given instead.
        const QString terminate = sentByAlice({ QStringLiteral("session-terminate"), sid });
        QVERIFY2(terminate.contains(QStringLiteral("incompatible-parameters")), qPrintable(terminate));
        QVERIFY2(terminate.contains(QStringLiteral("unreadable file size")), qPrintable(terminate));

        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(peerJid, false);
        // The user gets an error message in place of a file event, so there is no offer left to
        // accept.
        QCOMPARE(event->type(), int(KivEvent::Message));
        const XMPP::Message notice = qobject_cast<MessageEvent *>(event.data())->message();
        QCOMPARE(notice.type(), XMPP::Message::Error);
        QVERIFY2(notice.body().contains(QStringLiteral("was refused")), qPrintable(notice.body()));
        QVERIFY2(notice.body().contains(QStringLiteral("unreadable file size")), qPrintable(notice.body()));

        // With the chat open, the same news is a line in it.
        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(peerJid));
        QVERIFY(chat);
        // The chat has to be on screen before the second offer arrives, because the notice goes
        // into an open chat instead of the queue.
        QVERIFY(QTest::qWaitForWindowExposed(chat));
        // Removes the first notice. The count of 0 at the end then shows that the second one was
        // not queued as well.
        alice->eventQueue()->clear();
        // This offer has a sid of its own, so its terminate cannot be confused with the first one.
        // The size is valid this time, which leaves the name ".." as the reason for the refusal.
        peer->send(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                rawFileOffer(alice->client()->jid().full(), peerJid.bare() + QStringLiteral("/peer"),
                    QStringLiteral("kivora-badname-1"), QStringLiteral("<name>..</name><size>5</size>")) } });
        QVERIFY(!sentByAlice({ QStringLiteral("session-terminate"), QStringLiteral("kivora-badname-1") }).isEmpty());
        auto *log = chat->findChild<QWidget *>(QStringLiteral("log"));
        auto *text = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
        QVERIFY(text);
        // The line may appear a little after the terminate has gone out, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().contains(QStringLiteral("unusable file name")), 10000);
        QCOMPARE(alice->eventQueue()->count(peerJid, false), 0);
        QVERIFY(chat->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/refused-file-offer.png")));
    }

    // The date of alice's own offer, as the text that reached bob shows it, carries a
    // zone (XEP-0082).
    void ownOfferDateCarriesAZone()
    {
        startPair(QStringLiteral("owndate"));
        if (QTest::currentTestFailed())
            return;
        const QString path = dir.filePath(QStringLiteral("kivora-dated.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300, 'd'));
        // Buffered data must be on disk before the time is set, because writing it on close would
        // move the modification time to now.
        QVERIFY(file.flush());
        // A time in whole seconds, so nothing is lost if the offer writes the date without
        // fractions. It is given in local time to show that the zone is handled on the way.
        const QDateTime modified(QDate(2026, 12, 29), QTime(17, 20, 49), Qt::LocalTime);
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();

        XMPP::Jingle::Session *session = alice->client()->jingleManager()->newSession(bob->client()->jid());
        auto *content = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, session->role()));
        QVERIFY(content);
        content->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        session->addContent(content);
        session->initiate();

        QString offer;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (const QString &stanza : KivoraTest::ringTexts(bob, true)) {
                    // The sid ties the stanza to this session, since bob's record may hold others.
                    if (stanza.contains(QStringLiteral("session-initiate")) && stanza.contains(session->sid()))
                        offer = stanza;
                }
                return !offer.isEmpty();
            },
            15000));
        const QRegularExpressionMatch date = QRegularExpression(QStringLiteral("<date>([^<]*)</date>")).match(offer);
        QVERIFY2(date.hasMatch(), qPrintable(offer));
        const QString text = date.captured(1);
        // Accepts "2026-12-29T17:20:49Z" as well as "2026-12-29T17:20:49+01:00", with or without
        // fractions of a second, but not a date that ends after the seconds.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)$"))
                     .match(text)
                     .hasMatch(),
            qPrintable(text));
        // QDateTime compares points in time, not texts. On a machine one hour ahead of UTC,
        // "2026-12-29T16:20:49Z" equals the file's 17:20:49 local time, while a date with the
        // wrong zone fails.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODate), modified);
    }

    void requestForAFileNotSharedIsTurnedDown()
    {
        startPair(QStringLiteral("filerequest"));
        if (QTest::currentTestFailed())
            return;
        // Bob asks alice to send, so no local file is needed and the path stays empty.
        XMPP::Jingle::Session *request = newFileSession(false, QString());
        const QString sid = request->sid();
        request->initiate();
        const QString terminate = terminateSeenByBob(request->sid());
        QVERIFY2(terminate.contains(QStringLiteral("failed-application")), qPrintable(terminate));
        QVERIFY(terminate.contains(QStringLiteral("file request failed, so expected only file offer")));
        // The request is answered by the program alone; the user gets neither a file event nor a
        // notice.
        QCOMPARE(alice->eventQueue()->count(bobJid(), false), 0);
        Q_UNUSED(sid)
    }

    void fileTogetherWithAnotherApplicationIsTurnedDown()
    {
        startPair(QStringLiteral("filemixed"));
        if (QTest::currentTestFailed())
            return;
        // Alice's program knows a second application, so the session carries two types.
        auto *other = new SecondApplicationManager(alice->client()->jingleManager());
        // Registered before the offer is sent, so that alice can recognise the second content when
        // the session arrives.
        alice->client()->jingleManager()->registerApplication(other);
        const QString sid = QStringLiteral("mixed-kivora-1");
        // A template for both transports. Each content gets its own sid, filled in before the
        // result is placed into the stanza below.
        const QString transport
            = QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='ibb_%1' block-size='4096'/>");
        // Sent as plain text through bob's client, so bob has no session object for it. The sid is
        // therefore chosen by hand and used again to find alice's terminate.
        bob->client()->send(
            QStringLiteral(
                "<iq type='set' to='%1' id='mixed1'><jingle xmlns='urn:xmpp:jingle:1' "
                "action='session-initiate' initiator='%2' sid='%3'>"
                "<content creator='initiator' senders='initiator' name='fileoffer_0001'>"
                "<description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file>"
                "<name>kivora-mixed.txt</name><size>5</size></file></description>%4</content>"
                "<content creator='initiator' senders='initiator' name='c1'><description xmlns='%5'/>%6</content>"
                "</jingle></iq>")
                .arg(alice->client()->jid().full(), bob->client()->jid().full(), sid,
                    transport.arg(QStringLiteral("0123456789abcdef0123456789abcdef")), secondApplicationNS,
                    transport.arg(QStringLiteral("fedcba9876543210fedcba9876543210"))));
        const QString terminate = terminateSeenByBob(sid);
        QVERIFY2(terminate.contains(QStringLiteral("general-error")), qPrintable(terminate));
        QVERIFY(terminate.contains(QStringLiteral("FileTransfer is not compatible with anything else")));
        // No file event: the user only hears that bob's file was refused.
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(bobJid(), false);
        // The queued event must be a message, which rules out that the valid file content was
        // offered to the user on its own.
        QCOMPARE(event->type(), int(KivEvent::Message));
        const QString notice = qobject_cast<MessageEvent *>(event.data())->message().body();
        QVERIFY2(notice.contains(QStringLiteral("was refused")), qPrintable(notice));
        // Deleted while alice's Jingle manager still exists, so the destructor removes the
        // registration before cleanup() takes the program down.
        delete other;
    }
};

// Makes the class known to the test runner. Because the Q_OBJECT class is defined in this source
// file, its generated moc code has to be included after it.
KIVORA_TEST(IncomingFileServerTest)
#include "tst_incomingfile_server.moc"
