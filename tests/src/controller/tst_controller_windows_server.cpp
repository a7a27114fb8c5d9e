/*
 * Drives the chat, message, history, registration and add-contact windows of a running program
 * against a private XMPP server, with real key presses, clicks and stanzas. In the tests for two
 * users, one account lives in a whole program session and the other in a plain contact list
 * outside it, so what the first user sees can be checked against what the second one sent or
 * received. Each test function builds its own session and fresh users; cleanup() then tears down
 * the session before the fixture's case and the options. Messages arrive through the server, so
 * tests poll for their effects, and signal spies are set up before the action whose result they
 * record. The free functions read window contents by the object names of the child widgets, so
 * renaming a widget in a form breaks the tests that look for it.
 */
#include "s5bserver.h"
#include "tcpportreserver.h"
#include "testregistry.h"

#include "../../velk/client/memorybobcache.h"
#include "accountenvironment.h"
#include "activecontactsmenu.h"
#include "bobdata.h"
#include "bobmanager.h"
#include "chatedit.h"
#include "client.h"
#include "contactinfowindow.h"
#include "contactlistmodel.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "historydlg.h"
#include "iconaction.h"
#include "iconselectpopup.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivconservices.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "kivtextview.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "networkaccessmanager.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "registrationdlg.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"
#include "url.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace {

// Writes to the one KivOptions instance of the process, so the value outlasts the calling test
// function until cleanup() calls KivOptions::reset().
void setWindowsOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

// Looks up the text in two steps, first the "log" widget and then the text view inside it. If
// either is absent the result is an empty string, so a polling caller just sees its text as not
// there yet. The window itself must not be null.
QString chatText(QWidget *window)
{
    auto *view = window->findChild<QWidget *>(QStringLiteral("log"));
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

// Reads the view of a reading window, where "mle" is a KivTextView. Tests that look into a
// composing window fetch "mle" as a QTextEdit instead.
QString eventText(QWidget *window)
{
    auto *text = window->findChild<KivTextView *>(QStringLiteral("mle"));
    return text ? text->toPlainText() : QString();
}

// Searches depth first, because contact rows can sit below other rows: a row is tested before its
// children, and the children before the next sibling. The first match wins. The index returned is
// not persistent, so use it before the model changes again.
QModelIndex findRow(const QAbstractItemModel *model, const QString &bareJid, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // The row's address is reduced to its bare form but bareJid is compared as given, so a
        // caller that passes an address with a resource finds nothing.
        if (index.data(ContactListModel::AddressRole).value<XMPP::Jid>().bare() == bareJid)
            return index;
        const QModelIndex inner = findRow(model, bareJid, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// The shown composing message windows: they have a recipient field.
QList<QWidget *> composingWindows()
{
    QList<QWidget *> windows;
    // Top-level widgets include hidden ones, so the visibility test keeps a window that was closed
    // but not yet destroyed out of the count.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<EventDlg *>(widget)
            && widget->findChild<QLineEdit *>(QStringLiteral("le_to")))
            windows.append(widget);
    }
    return windows;
}

// A field that is not there yields a marker such as "<no le_subj>" instead of an empty string.
// Without it, a comparison that expects an empty subject would pass on a window that has no
// subject field.
QString fieldText(QWidget *window, const char *name)
{
    auto *field = window->findChild<QLineEdit *>(QLatin1String(name));
    return field ? field->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Looks through everything the spy has recorded and not just the last entry, since the client may
// report other messages before or after the one wanted. The spy must watch a signal whose first
// argument is an XMPP::Message.
bool receivedBody(const QSignalSpy &received, const QString &body)
{
    for (const QList<QVariant> &arguments : received) {
        if (arguments.first().value<XMPP::Message>().body() == body)
            return true;
    }
    return false;
}

// A shown window of the program by its object name.
QWidget *visibleTopLevel(const QString &name)
{
    // Returns the first match or null. Callers use it inside QTRY_VERIFY with an assignment, which
    // repeats the search until the window shows up and keeps the pointer found.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

// A contact that sends forms and tells what comes back in a form: its type, its fields'
// values and the message's thread.
const QString formPeerScript = QStringLiteral(R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import StanzaPath

def answered(message):
    x = message.xml.find("{jabber:x:data}x")
    if x is None:
        return
    fields = {}
    for field in x.findall("{jabber:x:data}field"):
        fields[field.get("var")] = [value.text or "" for value in field.findall("{jabber:x:data}value")]
    thread = message.xml.find("{jabber:client}thread")
    peer.emit("form", {"type": x.get("type"), "fields": fields,
                       "thread": thread.text if thread is not None else ""})

xmpp.register_handler(Callback("answered forms", StanzaPath("message"), answered))
)");

// A survey form in a normal message of thread "survey-1", to the JID given as %1.
const QString surveyMessage = QStringLiteral(
    "<message xmlns='jabber:client' to='%1' type='normal'><thread>survey-1</thread>"
    "<body>Please fill in the survey.</body>"
    "<x xmlns='jabber:x:data' type='form'><title>Kivora survey</title>"
    "<instructions>Tell us your colour &amp; size.</instructions>"
    "<field var='FORM_TYPE' type='hidden'><value>urn:example:kivora:survey</value></field>"
    "<field var='colour' type='text-single' label='Colour'><required/></field>"
    "<field var='size' type='list-single' label='Size'><value>large</value>"
    "<option label='Small'><value>small</value></option><option label='Large'><value>large</value></option>"
    "</field></x></message>");

// Reads the JSON that formPeerScript emits, where each field name maps to an array of texts:
// {"fields": {"colour": ["teal"]}} gives the list "teal" for "colour". A field that was not sent
// gives an empty list, because each missing JSON level converts to an empty value.
QStringList formValues(const QJsonObject &form, const QString &var)
{
    QStringList values;
    for (const QJsonValue &value : form.value(QStringLiteral("fields")).toObject().value(var).toArray())
        values.append(value.toString());
    return values;
}

} // namespace

// The running program's chat and message windows: alice's whole profile session talks to
// bob, a bare account of the same private prosody.
class AccountWindowsServerTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &user) const { return fixture.record(user); }
    // Each call gives another user name, so a test calls it once per account and keeps the result
    // in the record.
    QString freshUser() { return fixture.freshUser(QStringLiteral("w")); }
    static bool online(KivAccount *account) { return KivoraTest::goOnline(account); }

    // Alice in a profile session of her own, bob outside it, each in the other's roster
    // and with nothing queued.
    void startPair(const QString &profile)
    {
        // The QVERIFYs below return from this helper only and not from the test that called it.
        // That is why each caller asks QTest::currentTestFailed() straight afterwards; going on
        // would use account pointers that are still null.
        sessionController = KivoraTest::startProgram(profile);
        session = sessionController;
        QVERIFY(sessionController);
        // Alice is created in the session's own contact list, which makes the program's windows,
        // event queue and options apply to her.
        alice = sessionController->contactList()->createAccount(record(freshUser()));
        // Bob belongs to the plain list made in init(), so no profile session stands behind him.
        bob = new KivAccount(record(freshUser()), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        // Becoming mutual contacts may leave events behind. The tests compare exact queue counts,
        // such as 1 after one message, so they have to start from zero.
        alice->eventQueue()->clear();
    }

    // Alice alone in a profile session of her own.
    void startAlone(const QString &profile)
    {
        // The caller has to check QTest::currentTestFailed() here as well, for the same reason as
        // after startPair().
        sessionController = KivoraTest::startProgram(profile);
        session = sessionController;
        QVERIFY(sessionController);
        alice = sessionController->contactList()->createAccount(record(freshUser()));
        // Nobody else brings alice online here, whereas in startPair() the step that makes the two
        // mutual contacts follows instead. A test that needs her offline at first cannot use this
        // helper.
        QVERIFY(online(alice));
    }

    // Rebuilt from the bare address on each call, so the result carries no resource and full() on
    // it equals bare(). Tests rely on that when they compare a recipient field with
    // bobJid().full().
    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }

    void sendFromBob(const QString &body, XMPP::Message::Type type)
    {
        // The stanza goes straight to bob's XMPP client and not through his account's own send
        // operation, so the test alone decides its type and body. The type matters to the outcome:
        // Chat messages lead to chat windows, Normal ones to the message window.
        XMPP::Message message(alice->jid());
        message.setType(type);
        message.setBody(body);
        bob->client()->sendMessage(message);
    }

    // Gives null while no chat is open, so the same call serves to wait for a chat and to check
    // that none has appeared.
    QWidget *aliceChat() const { return alice->findChatDialogAnyResource(bobJid()); }

    // Must stay declared before server, whose initialiser calls fixture.server(): members are
    // initialised in the order of their declaration.
    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    // Obtained from the fixture before each test function. cleanup() just drops this pointer and
    // never deletes the list itself.
    KivContactList *bareList = nullptr;
    // Owned by this class: made by startProgram() and deleted in cleanup(), also after a failed
    // test.
    KivCon *sessionController = nullptr;
    // A second pointer to the same object as sessionController, not a second owner. Deleting
    // through it as well would be a double delete.
    KivCon *session = nullptr;
    // Lives in the session's contact list, so it dangles once the session or the account is gone
    // and has to be set to null then.
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;

private slots:
    // Runs once before all tests. fixture.start() answers with a text, and comparing it with an
    // empty one puts that text into the report if the start fails; Qt Test then skips the test
    // functions.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // rows never share accounts.
    void init() { bareList = fixture.newContactList(); }

    void cleanup()
    {
        // Qt Test also runs this after a failure, when startProgram() may have given nothing;
        // deleting a null pointer does nothing. The session goes first, so that the program and
        // alice are gone before the fixture ends the case she was connected in.
        delete sessionController;
        sessionController = nullptr;
        session = nullptr;
        alice = nullptr;
        // Ends what the fixture set up for this test function. The pointers to the list and to bob
        // are dropped afterwards, as they are not to be used past this point.
        fixture.endCase();
        bareList = nullptr;
        bob = nullptr;
        // Comes last, when no session is left that could still read an option, and takes back what
        // setWindowsOption() changed.
        KivOptions::reset();
    }

    void rowActivationOpensTheChatAndMessagesGoBothWays()
    {
        startPair(QStringLiteral("windowschat"));
        // A failed QVERIFY inside startPair() does not stop this function. The same check follows
        // the helper in the other tests that use it.
        if (QTest::currentTestFailed())
            return;
        // A roster widget of the test's own, fed with the session's contact list, so the test does
        // not depend on how the main window is laid out. As a local it goes away when the test
        // returns, before cleanup() deletes the session.
        KivRosterWidget roster;
        roster.setContactList(sessionController->contactList());
        roster.resize(300, 400);
        roster.show();
        KivContactListView *view = roster.contactListView();
        QModelIndex row;
        // The row may appear some time after the roster is attached. The index is looked up anew
        // in each round and used right after the wait, so it belongs to the model's present state.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                row = findRow(view->model(), bobJid().bare());
                return row.isValid();
            },
            10000));
        view->scrollTo(row);
        view->setFocus();
        // Return acts on the view's current row, so bob's row has to be current and the view
        // focused before the key is sent.
        view->setCurrentIndex(row);
        QTest::keyClick(view, Qt::Key_Return);

        QTRY_VERIFY(aliceChat());
        auto *window = qobject_cast<TabbableWidget *>(aliceChat());
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        // A chat can be a tab inside a larger window, so activity is asked of window(), the
        // top-level widget that holds it.
        QTRY_VERIFY(window->window()->isActiveWindow());

        // Created before anything is typed: a spy records only what is emitted after its
        // construction.
        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        auto *edit = window->findChild<ChatEdit *>();
        QVERIFY(edit);
        // Opening the chat has to put the cursor into the editor by itself; the test never sets
        // the focus, so a lost focus shows up here.
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 3000);
        QTest::keyClicks(edit, QStringLiteral("hello"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(KivoraTest::waitUntil(
            [&received] {
                // Other messages may reach bob besides the typed line, so each recorded one is
                // checked for the body "hello".
                for (const QList<QVariant> &arguments : std::as_const(received)) {
                    if (arguments.first().value<XMPP::Message>().body() == QLatin1String("hello"))
                        return true;
                }
                return false;
            },
            10000));
        // Sending has to clear the editor, otherwise the next Return would send the line again.
        // The text is expected in the log by now too, without a further wait.
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(chatText(window).contains(QStringLiteral("hello")));

        sendFromBob(QStringLiteral("hi alice"), XMPP::Message::Chat);
        QTRY_VERIFY_WITH_TIMEOUT(chatText(window).contains(QStringLiteral("hi alice")), 10000);
        // Contained once, not twice: a message that was both shown directly and delivered again as
        // an event would give a count of 2.
        QCOMPARE(chatText(window).count(QStringLiteral("hi alice")), 1);
        // Shown in the window she is looking at: nothing waits in the queue.
        QCOMPARE(alice->eventQueue()->count(bobJid(), false), 0);
        // Opening the chat again raises the same window.
        alice->actionDefault(bobJid());
        // findChatDialogs() lists the open chats with bob, so a second window opened by
        // actionDefault() would make this 2.
        QCOMPARE(alice->findChatDialogs(bobJid(), false).size(), 1);

        // The picture is written to the directory named by KIVORA_BUILD_DIR or, if that is not
        // set, to the system's temporary directory. A picture that cannot be saved fails the test.
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/chat-opened.png");
        QVERIFY(window->window()->grab().save(file));
    }

    void queuedChatOpensInANewWindowThroughTheEvent()
    {
        startPair(QStringLiteral("windowsqueued"));
        if (QTest::currentTestFailed())
            return;
        // The sound may be requested the moment the message arrives, so the spy has to be in place
        // before bob sends.
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        sendFromBob(QStringLiteral("are you there?"), XMPP::Message::Chat);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        // Together with the count of 1 above this fixes the default: a chat message without an
        // open chat waits in the queue and opens no window of its own.
        QVERIFY(!aliceChat());
        // Each entry of a spy is the full argument list of one emission, so the value looked for
        // is a list of one QVariant. Other sounds may have been requested as well without harm.
        QVERIFY(sounds.contains(QList<QVariant> { QVariant::fromValue(SoundKind::NewChat) }));

        // What the main window's "receive next event" does.
        sessionController->recvNextEvent();
        // The chat has to exist when recvNextEvent() returns, so this check does not wait; its
        // text may follow a little later, so the next one does.
        QVERIFY(aliceChat());
        QTRY_VERIFY(chatText(aliceChat()).contains(QStringLiteral("are you there?")));
        // count() without an address counts the events of all contacts, so nothing at all may be
        // left over.
        QCOMPARE(alice->eventQueue()->count(), 0);
        QCOMPARE(chatText(aliceChat()).count(QStringLiteral("are you there?")), 1);
    }

    void chatShownInAClosedWindowShowsAgainWhenItsEventOpens()
    {
        startPair(QStringLiteral("windowsclosed"));
        if (QTest::currentTestFailed())
            return;
        // A window left in the background: the message alerts and waits in the queue.
        setWindowsOption("options.ui.chat.alert-for-already-open-chats", true);
        // With raising turned on, the incoming message could bring the chat to the front, and the
        // case of an unread message in a background window would not arise.
        setWindowsOption("options.ui.chat.raise-chat-windows-on-new-messages", false);
        // A QPointer turns null when the window is destroyed, which this test does on purpose
        // before the event is opened.
        QPointer<TabbableWidget> window = alice->openChat(bobJid(), KivAccount::ActivateByUser);
        QVERIFY(window);
        // Activating another window is what makes the chat a background one. The message must not
        // be sent before isActiveTab() is false: in a chat the user is looking at it counts as
        // read and is not queued.
        QWidget *mainWindow = session->mainWin();
        mainWindow->activateWindow();
        QTRY_VERIFY(mainWindow->isActiveWindow());
        QVERIFY(!window->isActiveTab());
        sendFromBob(QStringLiteral("knock knock"), XMPP::Message::Chat);
        // The message is now in two places, in the queue as unread and in the log of the open
        // window. The rest of the test depends on the queued copy surviving the window.
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        QVERIFY(chatText(window).contains(QStringLiteral("knock knock")));

        // The user closes the window unread; the event brings the text back in a new one.
        delete window.data();
        sessionController->recvNextEvent();
        QVERIFY(aliceChat());
        // aliceChat() is asked again in each round and tested before its text is read, as the
        // pointer may change or be null while polling.
        QTRY_VERIFY(aliceChat() && chatText(aliceChat()).contains(QStringLiteral("knock knock")));
        QCOMPARE(alice->eventQueue()->count(), 0);
    }

    void messageWindowReadsQueuedMessagesOneAfterAnother()
    {
        startPair(QStringLiteral("windowsmessages"));
        if (QTest::currentTestFailed())
            return;
        // The order of sending is the order of reading expected below: "first note" opens first
        // and "second note" stays behind for the Next button.
        sendFromBob(QStringLiteral("first note"), XMPP::Message::Normal);
        sendFromBob(QStringLiteral("second note"), XMPP::Message::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 2, 10000);

        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // Normal messages belong to the message window, so no chat may have opened beside it.
        QVERIFY(!aliceChat());
        QVERIFY2(eventText(window).contains(QStringLiteral("first note")), qPrintable(eventText(window)));
        // Opening the window takes the one event it shows out of the queue: of 2 events 1 is left,
        // which is what keeps the Next button enabled.
        QCOMPARE(alice->eventQueue()->count(), 1);
        auto *next = window->findChild<QPushButton *>(QStringLiteral("pb_next"));
        QVERIFY(next);
        QTRY_VERIFY(next->isEnabled());

        QTest::mouseClick(next, Qt::LeftButton);
        // The Next button loads the following message into the same window instead of opening
        // another, and takes that event too, so the count falls from 1 to 0 and the button is
        // disabled.
        QVERIFY2(eventText(window).contains(QStringLiteral("second note")), qPrintable(eventText(window)));
        QCOMPARE(alice->eventQueue()->count(), 0);
        QVERIFY(!next->isEnabled());
        // Opening the contact's events again finds the same window.
        QCOMPARE(KivoraTest::windowOf<EventDlg>(alice, bobJid(), true), window.data());
        delete window.data();
    }

    // The user writes to the contact while the line is dead, then logs out, or the program
    // ends: no session follows to send it again. The open chat says so; with the chat
    // closed, or the program ending (its windows go), the account queues it for the
    // contact as the server's bounce of a message would come.
    void messagePendingAtLogoutIsToldNotDelivered_data()
    {
        // The three rows lead to two outcomes. "chat open" expects a line in the chat window;
        // "chat closed" and "program ends" expect an event in the queue that opens in a message
        // window.
        QTest::addColumn<bool>("chatOpen");
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("chat open") << true << false;
        QTest::newRow("chat closed") << false << false;
        QTest::newRow("program ends") << true << true;
    }

    void messagePendingAtLogoutIsToldNotDelivered()
    {
        QFETCH(bool, chatOpen);
        QFETCH(bool, programEnds);
        KivoraTest::FaultyRelay relay;
        // Alice's connection alone runs through the relay, so her line can be cut while bob stays
        // connected to the server directly and could still receive a message that got through.
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        sessionController = KivoraTest::startProgram(QStringLiteral("windowsundelivered"));
        session = sessionController;
        QVERIFY(sessionController);
        UserAccount aliceRecord = record(freshUser());
        // The port has to be changed before the account is created from the record. startPair()
        // offers no chance for that, so its steps are repeated here.
        aliceRecord.port = relay.port();
        alice = sessionController->contactList()->createAccount(aliceRecord);
        bob = new KivAccount(record(freshUser()), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        alice->eventQueue()->clear();
        // Watches for the whole rest of the test, to show at the end that bob never got the
        // message.
        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        const QString body = QStringLiteral("are you still there?");

        QPointer<TabbableWidget> window;
        // Comes after the two have become mutual contacts, which needs a working line, and before
        // the message is written, so the message cannot get past the relay.
        relay.freeze();
        if (chatOpen) {
            window = alice->openChat(bobJid(), KivAccount::ActivateByUser);
            QVERIFY(window);
            QTRY_VERIFY(window->isVisible());
            QTRY_VERIFY(window->window()->isActiveWindow());
            auto *edit = window->findChild<ChatEdit *>();
            QVERIFY(edit);
            QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 3000);
            QTest::keyClicks(edit, body);
            QTest::keyClick(edit, Qt::Key_Return);
            // The line appears in the chat although nothing reached the server. The log by itself
            // is therefore no proof of delivery, which is why the window has to correct it after
            // the logout.
            QTRY_VERIFY(chatText(window).contains(body));
        } else {
            // Without a window the message goes out through the account itself, so no chat exists
            // that could later show the failure.
            XMPP::Message message(bobJid());
            message.setType(XMPP::Message::Chat);
            message.setBody(body);
            QVERIFY(alice->dj_sendMessage(message, true));
        }
        // Set up before the logout is started, so that the wait below cannot miss the signal.
        QSignalSpy gone(alice, &KivAccount::disconnected);
        // The callback holds a reference to this local, so it has to stay alive until the callback
        // has run; the wait on it further down sees to that.
        bool ended = false;
        if (programEnds)
            sessionController->gracefulDeinit([&ended] { ended = true; });
        else
            alice->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        // The frozen relay lets no answer to the logout through, so the account has to give up by
        // itself. The limit is 15 seconds here, against the 10 used for ordinary round trips.
        QVERIFY(gone.wait(15000));
        // For the two rows that only log out, the first half is true at once and no wait takes
        // place.
        QVERIFY(!programEnds || KivoraTest::waitUntil([&ended] { return ended; }, 15000));

        if (chatOpen && !programEnds) {
            // The sent text is quoted inside the notice in curly quotes: Not delivered: “are you
            // still there?”.
            const QString told = QStringLiteral("Not delivered: \u201c%1\u201d").arg(body);
            QTRY_VERIFY2_WITH_TIMEOUT(chatText(window).contains(told), qPrintable(chatText(window)), 10000);
            const QString file = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())
                + QStringLiteral("/chat-not-delivered.png");
            QVERIFY(window->window()->grab().save(file));
        } else {
            // Also reached after gracefulDeinit() has finished: the session object, alice and her
            // queue still exist then and are read here. They are destroyed in cleanup().
            QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
            sessionController->recvNextEvent();
            QPointer<QWidget> events = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
            QVERIFY(events);
            // The event has to carry both the text that was lost and the reason, so the user can
            // tell which message it was and why it failed.
            QVERIFY2(eventText(events).contains(body), qPrintable(eventText(events)));
            QVERIFY2(eventText(events).contains(QStringLiteral("The connection to the server ended")),
                qPrintable(eventText(events)));
            delete events.data();
            if (chatOpen)
                QVERIFY(!chatText(window).contains(QStringLiteral("Not delivered")));
        }
        // Being told about the failure is right only if the message really did not arrive, so
        // everything bob received since the spy was set up is searched for it.
        QVERIFY(!receivedBody(received, body));
    }

    void readNextTurnsToTheChatForAChatMessage()
    {
        startPair(QStringLiteral("windowsmixed"));
        if (QTest::currentTestFailed())
            return;
        // The two types are mixed on purpose, with the Normal message first so that it opens the
        // message window and leaves the chat line as the next event.
        sendFromBob(QStringLiteral("a note"), XMPP::Message::Normal);
        sendFromBob(QStringLiteral("a chat line"), XMPP::Message::Chat);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 2, 10000);

        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
        QVERIFY(window);
        QVERIFY(eventText(window).contains(QStringLiteral("a note")));
        // The next event is a chat message, which the message window does not show itself: the
        // click has to open the chat and hand the event over, leaving the queue empty.
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_next")), Qt::LeftButton);
        QVERIFY(aliceChat());
        QTRY_VERIFY(chatText(aliceChat()).contains(QStringLiteral("a chat line")));
        QCOMPARE(alice->eventQueue()->count(), 0);
        delete window.data();
    }

    void activeContactEntryOpensTheQueuedEventBeforeTheChat()
    {
        startPair(QStringLiteral("windowsactive"));
        if (QTest::currentTestFailed())
            return;
        QPointer<TabbableWidget> chat = alice->openChat(bobJid(), KivAccount::ActivateByUser);
        QVERIFY(chat);
        // A message, not a chat line: it waits in the queue beside the open chat.
        sendFromBob(QStringLiteral("a note"), XMPP::Message::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);

        // Built after the chat was opened, so it has exactly one entry, the one for bob. It is a
        // local without a parent widget and is never shown; its action is triggered directly.
        ActiveContactsMenu menu(sessionController->contactList(), nullptr);
        QCOMPARE(menu.actions().size(), 1);
        auto *entry = qobject_cast<ActiveContactAction *>(menu.actions().first());
        QVERIFY(entry);
        QCOMPARE(entry->account(), alice);
        // The entry gives the address as a string, possibly with a resource, so both sides are
        // compared in bare form.
        QCOMPARE(XMPP::Jid(entry->jid()).bare(), bobJid().bare());
        // First trigger, with one event queued: it must open the event and not the chat, although
        // the chat is open already.
        entry->trigger();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY2(eventText(window).contains(QStringLiteral("a note")), qPrintable(eventText(window)));
        QCOMPARE(alice->eventQueue()->count(), 0);
        delete window.data();

        // With nothing queued the same entry brings the open chat up; no second one opens.
        QWidget *mainWindow = session->mainWin();
        // The main window has to be the active one before the second trigger. Otherwise the chat
        // could be active already, and the check would pass without the entry doing anything.
        mainWindow->show();
        mainWindow->activateWindow();
        QTRY_VERIFY(mainWindow->isActiveWindow());
        entry->trigger();
        QTRY_VERIFY(chat->window()->isActiveWindow());
        QCOMPARE(alice->findChatDialogs(bobJid(), false).size(), 1);
    }

    void historyWindowOpensOnceForTheContact()
    {
        startPair(QStringLiteral("windowshistory"));
        if (QTest::currentTestFailed())
            return;
        QWidget *chat = alice->openChat(bobJid(), KivAccount::ActivateByUser);
        QVERIFY(chat);
        // The chat window's history button.
        QVERIFY(QMetaObject::invokeMethod(chat, "doHistory"));
        // Registered under the JID the window talks to, resource included.
        const XMPP::Jid talkingTo = qobject_cast<TabbableWidget *>(chat)->jid();
        // A QPointer, because the window is deleted further down and must not be reached through a
        // dangling pointer.
        QPointer<QWidget> history = KivoraTest::windowOf<HistoryDlg>(alice, talkingTo, true);
        QVERIFY(history);
        QVERIFY(history->isVisible());
        // Asks for the history a second time by another way. The window that is already open has
        // to serve this request too.
        alice->actionHistory(talkingTo);
        int open = 0;
        // Counts over all top-level widgets and not through the account's registry, so a second
        // window that was never registered would be found as well.
        for (QWidget *widget : QApplication::topLevelWidgets())
            open += qobject_cast<HistoryDlg *>(widget) && widget->isVisible() ? 1 : 0;
        QCOMPARE(open, 1);
        delete history.data();
        // A deleted window has to leave the account's registry too, or a later request would be
        // given a window that no longer exists.
        QVERIFY(!KivoraTest::windowOf<HistoryDlg>(alice, talkingTo, true));
    }

    void xmppLinksOpenWhatTheirActionNames()
    {
        startPair(QStringLiteral("windowslinks"));
        if (QTest::currentTestFailed())
            return;
        // This local string hides the member bob for the rest of the function; it is the bare
        // address used to build the links.
        const QString bob = bobJid().bare();
        // A chat link puts its body into the chat window's editor, nothing is sent.
        alice->openUri(QUrl(QStringLiteral("xmpp:%1?message;type=chat;body=see%20you%3B%20soon").arg(bob)));
        // In the link, "%20" stands for a space and "%3B" for a semicolon. The semicolon has to be
        // encoded because a plain one separates the parameters, so "see%20you%3B%20soon" must come
        // out as "see you; soon" and not end at "you".
        QTRY_VERIFY(aliceChat());
        auto *edit = aliceChat()->findChild<ChatEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), QStringLiteral("see you; soon"));
        // Closes the chat, so the links that follow start without one.
        delete aliceChat();

        // A message with a subject, and a link without an action, open message windows.
        alice->openUri(QUrl(QStringLiteral("xmpp:%1?message;subject=Plans;body=At%20noon").arg(bob)));
        // Waiting for exactly one also shows that the chat link before opened no composing window.
        QTRY_COMPARE(composingWindows().size(), 1);
        QWidget *message = composingWindows().first();
        QCOMPARE(fieldText(message, "le_to"), bob);
        QCOMPARE(fieldText(message, "le_subj"), QStringLiteral("Plans"));
        QCOMPARE(message->findChild<QTextEdit *>(QStringLiteral("mle"))->toPlainText(), QStringLiteral("At noon"));
        // Deleted before the next link is opened, so that a count of 1 again means a new window.
        delete message;
        alice->openUri(QUrl(QStringLiteral("xmpp:%1").arg(bob)));
        QTRY_COMPARE(composingWindows().size(), 1);
        delete composingWindows().first();

        // A roster link opens the add-contact dialog prefilled.
        const XMPP::Jid carol(record(freshUser()).jid);
        alice->openUri(QUrl(QStringLiteral("xmpp:%1?roster;name=Carol;group=Friends").arg(carol.bare())));
        QPointer<QWidget> dialog;
        // The single equals sign is intended: the search is repeated and assigned in each round
        // until the dialog is visible.
        QTRY_VERIFY(dialog = visibleTopLevel(QStringLiteral("AddUser")));
        QCOMPARE(fieldText(dialog, "le_jid"), carol.bare());
        QCOMPARE(fieldText(dialog, "le_nick"), QStringLiteral("Carol"));
        // The dialog is discarded without pressing Add; opening such a link only fills in the
        // fields.
        delete dialog.data();
    }

    void addContactDialogPutsTheContactIntoTheRoster()
    {
        startPair(QStringLiteral("windowsadd"));
        if (QTest::currentTestFailed())
            return;
        // Carol just needs an account on the server. She never connects in this test, since adding
        // her needs no answer from her.
        const XMPP::Jid carol(record(freshUser()).jid);
        // The account menu runs the operation by name, with the row's address.
        QVERIFY(QMetaObject::invokeMethod(
            alice, "openAddContactDialog", Qt::DirectConnection, Q_ARG(XMPP::Jid, XMPP::Jid())));
        QPointer<QWidget> dialog;
        QTRY_VERIFY(dialog = visibleTopLevel(QStringLiteral("AddUser")));
        auto *address = dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"));
        // The operation was called with an empty JID, so the address field has to start empty; it
        // would be prefilled otherwise, and the typed text would be added to that.
        QVERIFY(address && address->text().isEmpty());
        QTest::keyClicks(address, carol.full());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_nick")), QStringLiteral("Carol"));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("pb_add")), Qt::LeftButton);

        // An item can exist without being part of the roster, so finding it is not enough:
        // inList() has to be true as well.
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(carol) && alice->find(carol)->inList(), 10000);
        QCOMPARE(alice->find(carol)->name(), QStringLiteral("Carol"));
        // Either outcome is accepted, a confirmation box or a dialog that has already closed. The
        // delete that follows does nothing if the dialog is gone.
        QTRY_VERIFY(visibleTopLevel(QStringLiteral("addedBox")) || dialog.isNull());
        delete dialog.data();
    }

    void addAuthForAllAnswersEveryQueuedRequest()
    {
        startPair(QStringLiteral("windowsauth"));
        if (QTest::currentTestFailed())
            return;
        // Both live in the plain list like bob but have no tie to alice, so to her they are
        // strangers.
        auto *carol = new KivAccount(record(freshUser()), bareList);
        auto *dave = new KivAccount(record(freshUser()), bareList);
        QVERIFY(online(carol));
        QVERIFY(online(dave));
        // Two strangers ask to see alice's presence; their requests wait in her queue.
        for (KivAccount *asker : { carol, dave })
            asker->dj_authReq(XMPP::Jid(alice->jid().bare()));
        // Searches the log of raw XML that alice's account keeps, for an incoming stanza that
        // contains "subscribe" and the asker's bare address. This proves arrival on the wire
        // without relying on how the account treats the request.
        const auto askedBy = [this](KivAccount *asker) {
            for (const XmlRing::Entry &entry : alice->xmlRingBuffer()) {
                if (entry.kind == XmlRing::Incoming && entry.text.contains(QStringLiteral("subscribe"))
                    && entry.text.contains(asker->jid().bare()))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedBy(carol) && askedBy(dave), 10000);
        // Whichever way a request gets into the queue, it has to be there once: an event is added
        // by hand only if peek() finds none from that asker. The count of 2 below holds either
        // way.
        for (KivAccount *asker : { carol, dave }) {
            const XMPP::Jid from(asker->jid().bare());
            // Where the account does not queue requests itself yet, they are queued here.
            if (alice->eventQueue()->peek(from, false).isNull())
                alice->routeEvent(KivEvent::Ptr(new AuthEvent(from, QStringLiteral("subscribe"), alice)),
                    KivAccount::ActivateIncoming);
        }
        QCOMPARE(alice->eventQueue()->eventsOfKind(KivEvent::Auth).size(), 2);
        // Carol and dave send over separate connections, so their requests may arrive in either
        // order. The window is therefore looked up under the address of the event that is next in
        // the queue.
        const XMPP::Jid first = alice->eventQueue()->peekNext()->jid();

        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, first, true);
        QVERIFY(window);
        // The checkbox has to be offered because more than one request is waiting.
        auto *forAll = window->findChild<QCheckBox *>(QStringLiteral("ck_forAll"));
        QVERIFY(forAll && forAll->isVisible());
        forAll->setChecked(true);
        // One click in the window of a single request has to answer both of them, as the box for
        // all is ticked.
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_auth")), Qt::LeftButton);

        // Both are granted alice's presence and added to her roster; the requests go.
        const auto granted = [](KivAccount *asker, KivAccount *granter) {
            // Looks from the asker's side: a subscription of To or Both in the asker's own roster
            // means that the server lets the asker see the granter's presence. A missing item
            // counts as not granted yet, which suits polling.
            const UserListItem *item = asker->find(XMPP::Jid(granter->jid().bare()));
            if (!item)
                return false;
            const int sub = item->subscription().type();
            return sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both;
        };
        QTRY_VERIFY_WITH_TIMEOUT(granted(carol, alice) && granted(dave, alice), 10000);
        // The second request was never opened in a window, so its event has to be removed by the
        // answer for all.
        QTRY_VERIFY(alice->eventQueue()->eventsOfKind(KivEvent::Auth).isEmpty());
        // Alice's own roster push may come after the askers have seen their grant.
        const auto inAlicesList = [this](KivAccount *asker) {
            const UserListItem *item = alice->find(XMPP::Jid(asker->jid().bare()));
            return item && item->inList();
        };
        QTRY_VERIFY(inAlicesList(carol) && inAlicesList(dave));
        delete window.data();
    }
    void replyWindowTakesTheSubjectRuleAndTheQuotedBody()
    {
        startPair(QStringLiteral("windowsreply"));
        if (QTest::currentTestFailed())
            return;
        // Pairs a subject as received with the one the reply window has to propose.
        struct Case {
            QString subject;
            QString expected;
        };
        // An empty subject stays empty, a plain one gets "Re: " in front, and one that already
        // starts with "Re: " is left alone. The comparison minds the case: "re: x" does not count
        // as a reply and becomes "Re: re: x".
        const QList<Case> cases {
            { QString(), QString() },
            { QStringLiteral("Hello"), QStringLiteral("Re: Hello") },
            { QStringLiteral("Re: x"), QStringLiteral("Re: x") },
            { QStringLiteral("re: x"), QStringLiteral("Re: re: x") },
        };
        for (const Case &c : cases) {
            QPointer<QWidget> window = alice->dj_replyMessage(bobJid(), QStringLiteral("a line"), c.subject, QString());
            QVERIFY(window);
            QVERIFY(window->isVisible());
            // QVERIFY2 with the pair in its message tells which of the four cases failed, which a
            // plain comparison of the two texts would not.
            QVERIFY2(fieldText(window, "le_subj") == c.expected,
                qPrintable(c.subject + QStringLiteral(" -> ") + fieldText(window, "le_subj")));
            QCOMPARE(fieldText(window, "le_to"), bobJid().full());
            // Each reply window is removed before the next case, so that none is left to be
            // counted further down.
            delete window.data();
        }

        // The reading window's Quote answers the message it shows, in the same thread.
        const QString longLine = QStringLiteral("word ").repeated(30).trimmed();
        // The body has three parts: a short line, an empty line and 30 times "word" on one line,
        // which is 30 * 5 - 1 = 149 characters and so long enough to need wrapping.
        XMPP::Message note(alice->jid());
        note.setType(XMPP::Message::Normal);
        note.setSubject(QStringLiteral("Plans"));
        note.setThread(QStringLiteral("thread-7"), true);
        note.setBody(QStringLiteral("first line\n\n") + longLine);
        bob->client()->sendMessage(note);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        sessionController->recvNextEvent();
        QPointer<QWidget> reading = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
        QVERIFY(reading);
        // The reading window has no recipient field and is not counted, so the one window that
        // follows the click must be the reply.
        QVERIFY(composingWindows().isEmpty());
        QTest::mouseClick(reading->findChild<QPushButton *>(QStringLiteral("pb_quote")), Qt::LeftButton);
        QTRY_COMPARE(composingWindows().size(), 1);
        QPointer<QWidget> reply = composingWindows().first();
        QCOMPARE(fieldText(reply, "le_subj"), QStringLiteral("Re: Plans"));
        const QStringList lines
            = reply->findChild<QTextEdit *>(QStringLiteral("mle"))->toPlainText().split(QLatin1Char('\n'));
        // The least that is expected: "> first line", the empty line and at least two pieces of
        // the wrapped long line.
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines.at(0), QStringLiteral("> first line"));
        // The empty line stays unquoted; the long line is wrapped, each part quoted.
        QCOMPARE(lines.at(1), QString());
        // The loop starts behind the empty line and ends at the first line of two characters or
        // fewer, where the quoted text is over. It counts the pieces and the words in them.
        int wrapped = 0;
        int words = 0;
        for (int i = 2; i < lines.size() && lines.at(i).size() > 2; ++i) {
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("> ")), qPrintable(lines.at(i)));
            words += lines.at(i).count(QStringLiteral("word"));
            ++wrapped;
        }
        // Two pieces or more show that the long line was wrapped, and a total of 30 words shows
        // that no word was lost or split in doing so.
        QVERIFY2(wrapped >= 2, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(words, 30);
        // An empty line must not turn into a lone quote mark, wherever in the text it stands.
        for (const QString &line : lines)
            QVERIFY2(line.trimmed() != QLatin1String(">"), qPrintable(lines.join(QLatin1Char('|'))));
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/message-reply.png");
        QVERIFY(reply->grab().save(file));

        // Sent, the reply carries the thread of the message it answers.
        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        // The spy above was created just before this click, so the first message it records is
        // taken to be the reply.
        QTest::mouseClick(reply->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&received] { return !received.isEmpty(); }, 10000));
        const XMPP::Message got = received.first().first().value<XMPP::Message>();
        QCOMPARE(got.subject(), QStringLiteral("Re: Plans"));
        QCOMPARE(got.thread(), QStringLiteral("thread-7"));
        QVERIFY(got.body().startsWith(QStringLiteral("> first line")));
        // Nothing else to read: the reading window goes with the reply.
        QTRY_VERIFY(!reading || !reading->isVisible());
        // Either window may have closed itself by now; the QPointers are null then and these
        // deletes do nothing.
        delete reply.data();
        delete reading.data();
    }

    void newBlankMessageFromTheMainWindowReachesThePeer()
    {
        startPair(QStringLiteral("windowsblank"));
        if (QTest::currentTestFailed())
            return;
        auto *mainWin = qobject_cast<MainWin *>(session->mainWin());
        QVERIFY(mainWin);
        // Triggers the main window's own action, found by its name in the action list, so the test
        // covers the connection from the menu to the window too.
        IconAction *action = mainWin->actionList()->actionsForType(3).action(QStringLiteral("menu_new_message"));
        QVERIFY(action);
        action->trigger();
        // Not polled: the window has to be visible when trigger() returns.
        QCOMPARE(composingWindows().size(), 1);
        QPointer<QWidget> window = composingWindows().first();
        auto *to = window->findChild<QLineEdit *>(QStringLiteral("le_to"));
        QVERIFY(to->text().isEmpty());
        // The address is typed in as a user would do it, because a message started from the menu
        // has no recipient yet.
        QTest::keyClicks(to, bobJid().full());
        QTest::keyClicks(window->findChild<QTextEdit *>(QStringLiteral("mle")), QStringLiteral("from the menu"));
        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&received] { return receivedBody(received, QStringLiteral("from the menu")); }, 10000));
        // Needed in case the window is still there after sending; the next count of composing
        // windows expects only the new one.
        delete window.data();

        // The account menu's entry runs the operation by name with the row's address.
        QVERIFY(
            QMetaObject::invokeMethod(alice, "actionSendMessage", Qt::DirectConnection, Q_ARG(XMPP::Jid, bobJid())));
        // Called by name with a direct connection, the operation has finished when invokeMethod()
        // returns, so the window can be counted at once.
        QCOMPARE(composingWindows().size(), 1);
        window = composingWindows().first();
        QCOMPARE(fieldText(window, "le_to"), bobJid().full());
        delete window.data();

        // Several recipients share one address line.
        const XMPP::Jid carol(record(freshUser()).jid);
        // This overload takes a list. The recipients end up in one field in the order given,
        // separated by a comma and a space.
        window = alice->actionSendMessage(QList<XMPP::Jid> { bobJid(), carol });
        QVERIFY(window);
        QCOMPARE(fieldText(window, "le_to"), bobJid().full() + QStringLiteral(", ") + carol.full());
        delete window.data();

        // With message windows off nothing opens.
        setWindowsOption("options.ui.message.enabled", false);
        // With the option off, both operations have to return null. actionSendUrl() also has to
        // refuse before it asks for the link: nothing answers the prompt in this test, and its
        // loop would hold the test up.
        QVERIFY(!alice->dj_newMessage(bobJid(), QStringLiteral("x"), QString(), QString()));
        QVERIFY(!alice->actionSendUrl(bobJid()));
        QVERIFY(composingWindows().isEmpty());
    }

    void sendUrlAsksForTheLinkAndSendsIt()
    {
        startPair(QStringLiteral("windowsurl"));
        if (QTest::currentTestFailed())
            return;
        // The prompt runs its own loop: answer it from a timer while it is up.
        QTimer answerer;
        // Fires every 20 ms until the prompt is found. It has to be started before
        // actionSendUrl(), which does not return while the prompt is open.
        answerer.setInterval(20);
        connect(&answerer, &QTimer::timeout, this, [&answerer] {
            QWidget *prompt = visibleTopLevel(QStringLiteral("AddUrl"));
            if (!prompt)
                return;
            // Stopped before the fields are filled in, since the click below may run the event
            // loop and a second round would then act on the same prompt.
            answerer.stop();
            prompt->findChild<QLineEdit *>(QStringLiteral("le_url"))->setText(QStringLiteral("https://example.org/a"));
            prompt->findChild<QLineEdit *>(QStringLiteral("le_desc"))->setText(QStringLiteral("a page"));
            QTest::mouseClick(prompt->findChild<QPushButton *>(QStringLiteral("pb_ok")), Qt::LeftButton);
        });
        answerer.start();
        // Returns after the prompt has been answered, with the composing window that holds the
        // link.
        QPointer<QWidget> window = alice->actionSendUrl(bobJid());
        QVERIFY(window);
        // The timer stops only when it has found the prompt, so an inactive timer proves that the
        // user was really asked.
        QTRY_VERIFY(!answerer.isActive());
        QCOMPARE(fieldText(window, "le_to"), bobJid().full());

        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&received] { return !received.isEmpty(); }, 10000));
        // The link has to travel as URL data of the message, with its description, and not merely
        // as text in the body.
        const XMPP::UrlList urls = received.first().first().value<XMPP::Message>().urlList();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.first().url(), QStringLiteral("https://example.org/a"));
        QCOMPARE(urls.first().desc(), QStringLiteral("a page"));
        delete window.data();
    }

    void rosterExchangeAddsOnlyWhatIsNewAndAsksForPresence()
    {
        startPair(QStringLiteral("windowsexchange"));
        if (QTest::currentTestFailed())
            return;
        // Carol has to be online, because the test later reads from her own XML log that the
        // request for presence arrived.
        auto *carol = new KivAccount(record(freshUser()), bareList);
        QVERIFY(online(carol));
        const XMPP::Jid carolJid(carol->jid().bare());
        // Remembered before the exchange, as the name must be the same at the end.
        const QString bobName = alice->find(bobJid())->name();
        // An addition of a contact already there, a deletion and a new contact.
        const QList<XMPP::RosterExchangeItem> items {
            XMPP::RosterExchangeItem(
                bobJid(), QStringLiteral("Renamed"), { QStringLiteral("Elsewhere") }, XMPP::RosterExchangeItem::Add),
            XMPP::RosterExchangeItem(bobJid(), QString(), QStringList(), XMPP::RosterExchangeItem::Delete),
            XMPP::RosterExchangeItem(
                carolJid, QStringLiteral("Carol"), { QStringLiteral("Friends") }, XMPP::RosterExchangeItem::Add),
        };
        // The items are handed to the account directly, as if bob had sent them. The account
        // queues them as an event, which the next line opens.
        alice->actionRecvRosterExchange(bobJid(), items);
        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, bobJid(), true);
        QVERIFY(window);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_auth")), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(alice->find(carolJid) && alice->find(carolJid)->inList(), 10000);
        QCOMPARE(alice->find(carolJid)->name(), QStringLiteral("Carol"));
        QCOMPARE(alice->find(carolJid)->groups(), QStringList { QStringLiteral("Friends") });
        // Reads carol's log for an incoming stanza with "subscribe" and alice's bare address:
        // adding her to the roster has to come with a request to see her presence.
        const auto askedByAlice = [this, carol] {
            for (const XmlRing::Entry &entry : carol->xmlRingBuffer()) {
                if (entry.kind == XmlRing::Incoming && entry.text.contains(QStringLiteral("subscribe"))
                    && entry.text.contains(alice->jid().bare()))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedByAlice(), 10000);
        delete window.data();

        // The account itself passes over what would change nothing, whatever the window
        // shows. Items act in order: once dave is in, bob's would have shown too.
        const XMPP::Jid dave(record(freshUser()).jid);
        // This call goes past the window. Dave is new and stands last, so his arrival in the
        // roster marks the moment when the two items for bob have been dealt with.
        alice->dj_rosterExchange({ items.at(0), items.at(1),
            XMPP::RosterExchangeItem(dave, QStringLiteral("Dave"), QStringList(), XMPP::RosterExchangeItem::Add) });
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(dave) && alice->find(dave)->inList(), 10000);
        const UserListItem *bobItem = alice->find(bobJid());
        // Still in the roster, so the deletion had no effect; the unchanged name and the absent
        // group below show the same for the addition.
        QVERIFY(bobItem && bobItem->inList());
        QCOMPARE(bobItem->name(), bobName);
        QVERIFY(!bobItem->groups().contains(QStringLiteral("Elsewhere")));
    }

    void bitsOfBinaryComeFromThePeerOrTheCache()
    {
        startPair(QStringLiteral("windowsbob"));
        if (QTest::currentTestFailed())
            return;
        // Each account gets a cache of its own in memory, so alice cannot find bob's item without
        // asking him. The account is made its parent and destroys it.
        auto *bobCache = new MemoryBoBCache;
        bobCache->setParent(bob);
        bob->client()->bobManager()->setCache(bobCache);
        auto *aliceCache = new MemoryBoBCache;
        aliceCache->setParent(alice);
        alice->client()->bobManager()->setCache(aliceCache);
        const QByteArray payload("\x89PNG small picture", 17);
        // append() stores the data with bob and returns the item whose content id alice will ask
        // for; offer() then names alice as somebody it is meant for. Both have to happen before
        // her request.
        const XMPP::BoBData item = bob->client()->bobManager()->append(payload, QStringLiteral("image/png"));
        bob->client()->bobManager()->offer(item.cid(), XMPP::Jid(alice->jid().bare()));
        // The address of bob's connected client, kept in a variable because the last request uses
        // it again after he has logged out.
        const XMPP::Jid owner = bob->client()->jid();

        // Collects what a callback delivered. The counter tells the cases apart that the data
        // cannot: never called, called once, or called more than once.
        struct Answer {
            int calls = 0;
            bool success = false;
            QByteArray data;
            QByteArray type;
        };
        // The callback keeps a bare pointer to the Answer, so that object has to outlive the
        // request. All of them are locals of the test function and none is declared in an inner
        // block.
        const auto recorder = [](Answer *answer) {
            return [answer](bool success, const QByteArray &data, const QByteArray &type) {
                ++answer->calls;
                answer->success = success;
                answer->data = data;
                answer->type = type;
            };
        };

        // A request whose context goes before the answer never calls back.
        Answer dropped;
        // Deleted right after the request, before control returns to the event loop that would
        // handle an answer.
        auto *gone = new QObject;
        alice->loadBitsOfBinary(owner, item.cid(), gone, recorder(&dropped));
        delete gone;

        // Guards the remaining requests. It lives until the end of the function, so their
        // callbacks stay valid.
        QObject context;
        Answer fetched;
        alice->loadBitsOfBinary(owner, item.cid(), &context, recorder(&fetched));
        // Waits for one call. The item was asked for twice by now, but each request reports to its
        // own Answer.
        QTRY_COMPARE_WITH_TIMEOUT(fetched.calls, 1, 10000);
        QVERIFY(fetched.success);
        QCOMPARE(fetched.data, payload);
        QCOMPARE(fetched.type, QByteArray("image/png"));
        // Checked only after the same item has arrived for the second request, so the first one
        // has had its time. A check right after the deletion would prove nothing.
        QCOMPARE(dropped.calls, 0);

        // An item the peer does not have: the callback says so, with nothing in it.
        Answer missing;
        // The id has the form of a valid one, but bob has stored nothing under it. The request
        // must still end in a callback, or the caller would wait forever.
        alice->loadBitsOfBinary(owner, QStringLiteral("sha1+0123456789012345678901234567890123456789@bob.xmpp.org"),
            &context, recorder(&missing));
        QTRY_COMPARE_WITH_TIMEOUT(missing.calls, 1, 10000);
        QVERIFY(!missing.success);
        QVERIFY(missing.data.isEmpty());
        QVERIFY(missing.type.isEmpty());

        // Kept by alice's session: answered without asking, even with bob gone.
        bob->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        // Alice asks again only after bob's account has become inactive, so that he cannot be the
        // one who answers.
        QVERIFY(KivoraTest::waitUntil([this] { return !bob->isActive(); }, 10000));
        Answer cached;
        alice->loadBitsOfBinary(owner, item.cid(), &context, recorder(&cached));
        // No wait here: an item in the cache is answered before loadBitsOfBinary() returns. A
        // caller has to be ready for its callback to run inside the call.
        QCOMPARE(cached.calls, 1);
        QVERIFY(cached.success);
        QCOMPARE(cached.data, payload);
        QCOMPARE(cached.type, QByteArray("image/png"));
    }

    void registerActionOpensOneDialogPerFullJid()
    {
        // Starts the program by hand, because alice has to exist but still be offline for the
        // first part; both helpers would bring her online.
        sessionController = KivoraTest::startProgram(QStringLiteral("windowsregister"));
        session = sessionController;
        QVERIFY(sessionController);
        alice = sessionController->contactList()->createAccount(record(freshUser()));
        const XMPP::Jid service(server->domain());
        // Counts the visible registration dialogs among all top-level widgets, so a duplicate that
        // the account does not know of is found too.
        const auto openDialogs = [] {
            int open = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                open += qobject_cast<RegistrationDlg *>(widget) && widget->isVisible() ? 1 : 0;
            return open;
        };
        {
            // Answers message boxes while this block runs. actionRegister() puts up a box that
            // needs closing, so the driver has to exist before the call; its scope ends before the
            // second driver below is created.
            KivoraTest::ModalDriver boxes;
            boxes.answerBoxes = true;
            alice->actionRegister(service);
            QVERIFY(boxes.saw(QStringLiteral("You must be connected to the server in order to do this.")));
            // An error box, not a piece of information; a busy machine's keyring may have
            // asked something of its own meanwhile.
            const qsizetype at
                = boxes.texts.indexOf(QStringLiteral("You must be connected to the server in order to do this."));
            // The texts and icons of the boxes are recorded side by side, so the position of the
            // text gives the matching icon. The range is checked first because indexOf() gives -1
            // when nothing is found.
            QVERIFY2(at >= 0 && at < boxes.icons.size(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));
            QCOMPARE(boxes.icons.at(at), QMessageBox::Critical);
            // Refused while offline, the operation must not leave a dialog behind.
            QVERIFY(!KivoraTest::windowOf<RegistrationDlg>(alice, service));
        }

        QVERIFY(online(alice));
        // Pictures of the account's forms come through the program's own HTTP client.
        QVERIFY(alice->environment()->networkAccessManager());
        // QCOMPARE needs both sides to have the same type, so the program's own manager class is
        // cast to its Qt base. The pointers have to be equal: a second manager would not do.
        QCOMPARE(alice->environment()->networkAccessManager(),
            static_cast<QNetworkAccessManager *>(sessionController->services()->networkAccessManager()));
        // Bytestreams find their local SOCKS5 servers in the program's "s5b" group.
        XMPP::TcpPortReserver *reserver = sessionController->services()->portReserver();
        // Compares addresses: the client has to use the program's one reserver and not another of
        // its own, so that all accounts share the reserved ports.
        QCOMPARE(alice->client()->tcpPortReserver(), reserver);
        QVERIFY(qobject_cast<XMPP::S5BServersProducer *>(reserver->scope(QStringLiteral("s5b"))));
        // Answers the error box of the resource the server does not serve.
        KivoraTest::ModalDriver boxes;
        boxes.answerBoxes = true;
        alice->actionRegister(service);
        QPointer<RegistrationDlg> first = KivoraTest::windowOf<RegistrationDlg>(alice, service);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        alice->actionRegister(service);
        // The second request for the same address raises no second dialog, and the pointer
        // compared below shows that it is still the first one.
        QCOMPARE(openDialogs(), 1);
        QCOMPARE(KivoraTest::windowOf<RegistrationDlg>(alice, service), first.data());

        // The same host with a resource is another full JID, so it gets a dialog of its own beside
        // the first.
        const XMPP::Jid withResource(server->domain() + QStringLiteral("/desk"));
        alice->actionRegister(withResource);
        QPointer<RegistrationDlg> second = KivoraTest::windowOf<RegistrationDlg>(alice, withResource);
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(second->jid().full(), withResource.full());
        delete second.data();
        // The button shows up once the server has answered with its registration form, so this
        // waits for a round trip and also proves that the first dialog survived the deletion of
        // the second.
        QTRY_VERIFY_WITH_TIMEOUT(first->registerButton()->isVisible(), 10000);
        delete first.data();
        QVERIFY(!KivoraTest::windowOf<RegistrationDlg>(alice, service));
    }

    // A contact's message with a form opens from the queue as that form: Submit with a
    // required field empty only warns, then sends the entries; Cancel sends a cancel. The
    // answer goes to the sender in the message's thread and the window closes.
    void aMessageFormIsAnsweredFromTheEventWindow_data()
    {
        // Both rows share everything up to the buttons; the flag decides which one is pressed and
        // what the contact must receive.
        QTest::addColumn<bool>("submit");
        QTest::newRow("submit") << true;
        QTest::newRow("cancel") << false;
    }

    void aMessageFormIsAnsweredFromTheEventWindow()
    {
        QFETCH(bool, submit);
        startAlone(QStringLiteral("windowsform"));
        if (QTest::currentTestFailed())
            return;
        XMPP::Jid peerJid;
        // A contact that already has a subscription with alice and runs formPeerScript under the
        // resource "desk". Its address is returned through peerJid. The unique object has to stay
        // alive until its answer has been read.
        auto peer = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("former"), QStringLiteral("desk"), formPeerScript, &peerJid);
        QVERIFY(peer);
        // Setting up the subscription may leave events, and the count of 1 below is for the form
        // alone.
        alice->eventQueue()->clear();
        // Sends the stanza as raw XML, with alice's full address put in for %1, so the form
        // reaches exactly this session.
        QVERIFY(peer->call(QStringLiteral("send_raw"), { { "xml", surveyMessage.arg(alice->jid().full()) } }));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(peerJid, false), 1, 10000);

        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, peerJid, false);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        auto *formArea = window->findChild<QWidget *>(QStringLiteral("formArea"));
        QVERIFY(formArea && formArea->isVisible());
        // The form takes the place of the text view, and the buttons of an ordinary message are
        // hidden with it, so the user can leave the form only by submitting or cancelling.
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("mle"))->isVisible());
        for (const char *hidden : { "pb_close", "pb_reply", "pb_quote", "pb_chat" })
            QVERIFY2(!window->findChild<QPushButton *>(QLatin1String(hidden))->isVisible(), hidden);
        auto *submitButton = window->findChild<QPushButton *>(QStringLiteral("pb_formSubmit"));
        auto *cancelButton = window->findChild<QPushButton *>(QStringLiteral("pb_formCancel"));
        QVERIFY(submitButton->isVisible() && submitButton->isEnabled());
        QVERIFY(cancelButton->isVisible() && cancelButton->isEnabled());
        // The window takes its title from the form's title element.
        QCOMPARE(window->windowTitle(), QStringLiteral("Kivora survey"));
        auto *instructions = window->findChild<QLabel *>(QStringLiteral("lb_formInstructions"));
        QVERIFY(instructions && instructions->isVisible());
        // The stanza's "&amp;" is read as a plain "&". The label has to hold it escaped again,
        // since its text is shown as markup; an unescaped instruction could otherwise be read as
        // tags.
        QVERIFY2(instructions->text().contains(QStringLiteral("Tell us your colour &amp; size.")),
            qPrintable(instructions->text()));
        // Of the three fields only "colour" is edited in a line edit: FORM_TYPE is hidden and
        // "size" is a choice from a list. The first line edit found is therefore the right one.
        auto *colour = formArea->findChild<QLineEdit *>();
        QVERIFY(colour && colour->isVisible());
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/message-form.png");
        QVERIFY(window->grab().save(file));

        if (submit) {
            // First attempt with the required colour still empty. It must bring up a warning and
            // leave the button enabled for another try.
            QTest::mouseClick(submitButton, Qt::LeftButton);
            QMessageBox *warning = nullptr;
            QTRY_VERIFY(warning = window->findChild<QMessageBox *>(QStringLiteral("warning")));
            QVERIFY(warning->text().contains(QStringLiteral("required fields")));
            QVERIFY(submitButton->isEnabled());
            // Closed before typing goes on, so that the box does not stand in the way of the
            // second attempt.
            warning->close();
            QTest::keyClicks(colour, QStringLiteral("teal"));
            QTest::mouseClick(submitButton, Qt::LeftButton);
        } else {
            QTest::mouseClick(cancelButton, Qt::LeftButton);
        }
        // The first answer the contact gets is the one sent last: the warning sent nothing.
        const std::optional<QJsonObject> answer = peer->waitForEvent(QStringLiteral("form"), 10000);
        // The result is empty if no answer came within the 10 seconds.
        QVERIFY(answer);
        // The thread of the survey has to come back unchanged, since the sender uses it to match
        // the answer to the question.
        QCOMPARE(answer->value(QStringLiteral("thread")).toString(), QStringLiteral("survey-1"));
        if (submit) {
            QCOMPARE(answer->value(QStringLiteral("type")).toString(), QStringLiteral("submit"));
            QCOMPARE(formValues(*answer, QStringLiteral("colour")), QStringList { QStringLiteral("teal") });
            // Nobody touched this field: "large" was its preset value, and untouched fields are
            // submitted as well.
            QCOMPARE(formValues(*answer, QStringLiteral("size")), QStringList { QStringLiteral("large") });
            // Hidden fields are not shown to the user but have to be returned, because FORM_TYPE
            // tells the receiver which form this answers.
            QCOMPARE(formValues(*answer, QStringLiteral("FORM_TYPE")),
                QStringList { QStringLiteral("urn:example:kivora:survey") });
        } else {
            QCOMPARE(answer->value(QStringLiteral("type")).toString(), QStringLiteral("cancel"));
            // A cancel carries no fields, so nothing the user may have entered is passed on.
            QVERIFY(answer->value(QStringLiteral("fields")).toObject().isEmpty());
        }
        // Nothing else waits from the contact: the window goes with the answer.
        QTRY_VERIFY(window.isNull());
    }

    // A composing window's user-info and history buttons and their keys open the
    // recipient's information and history.
    void composingWindowOpensTheRecipientsInfoAndHistory_data()
    {
        // Both rows expect the same windows; only the way to open them differs.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("buttons") << false;
        QTest::newRow("keys") << true;
    }

    void composingWindowOpensTheRecipientsInfoAndHistory()
    {
        QFETCH(bool, byKey);
        startPair(QStringLiteral("windowscomposetools"));
        if (QTest::currentTestFailed())
            return;
        QPointer<QWidget> window = alice->actionSendMessage(bobJid());
        QVERIFY(window);
        QCOMPARE(composingWindows().size(), 1);
        // Keys reach a shortcut only in the active window, so the composing window is activated
        // before either way is tried.
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        auto *info = window->findChild<QToolButton *>(QStringLiteral("tb_info"));
        auto *history = window->findChild<QToolButton *>(QStringLiteral("tb_history"));
        QVERIFY(info && info->isEnabled());
        QVERIFY(history && history->isEnabled());
        // Shows that no such window exists beforehand, so the ones found later must come from the
        // button or key.
        QVERIFY(KivoraTest::windowsOf<ContactInfoWindow>(alice, bobJid(), false).isEmpty());
        QVERIFY(!KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), false));

        auto *editor = window->findChild<QTextEdit *>(QStringLiteral("mle"));
        if (byKey) {
            // The shortcut is sent to the editor, where the user's cursor is, to show that it
            // works while text is being written.
            QTRY_VERIFY(editor->hasFocus());
            QTest::keyClick(editor, Qt::Key_I, Qt::ControlModifier);
        } else {
            QTest::mouseClick(info, Qt::LeftButton);
        }
        QTRY_COMPARE(KivoraTest::windowsOf<ContactInfoWindow>(alice, bobJid(), false).size(), 1);
        if (byKey) {
            // The information window opened by the first key may have become active, so the
            // composing window is brought back before the second key is sent.
            window->activateWindow();
            QTRY_VERIFY(window->isActiveWindow());
            QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
        } else {
            QTest::mouseClick(history, Qt::LeftButton);
        }
        QTRY_VERIFY(KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), false));
        QVERIFY(KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), false)->isVisible());
        // The keys reached the window, not the text.
        QVERIFY(editor->toPlainText().isEmpty());
        delete KivoraTest::windowOf<HistoryDlg>(alice, bobJid(), false);
        // windowsOf() returns its result once, before the first deletion, so the loop is not
        // disturbed by windows leaving the registry. The widget behind each entry is what has to
        // be deleted.
        for (ContactInfoWindow *open : KivoraTest::windowsOf<ContactInfoWindow>(alice, bobJid(), false))
            delete open->widget();
        delete window.data();
    }

    // The shared emoticon picker writes into the composing window the user works in, and
    // only there.
    void emoticonPickerWritesIntoTheActiveComposingWindow()
    {
        startPair(QStringLiteral("windowsemoticons"));
        if (QTest::currentTestFailed())
            return;
        // Two composing windows for the same contact. The first stays in the background to show
        // that the picker does not write into it.
        QPointer<QWidget> other = alice->actionSendMessage(bobJid());
        QPointer<QWidget> window = alice->actionSendMessage(bobJid());
        QVERIFY(other && window);
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        auto *button = window->findChild<QToolButton *>(QStringLiteral("tb_emoticons"));
        QVERIFY(button && button->isVisible() && button->isEnabled());
        // The button carries the session's single picker as its menu and not a copy. Since all
        // composing windows share it, the picker's signal alone does not tell which window is
        // meant.
        QCOMPARE(button->menu(), static_cast<QMenu *>(session->iconSelectPopup()));

        QMenu *picker = button->menu();
        QSignalSpy chosen(session->iconSelectPopup(), &IconSelectPopup::textSelected);
        // The click further down opens the menu, which runs its own event loop, so the steps
        // inside the menu have to be scheduled before it. A zero timer runs them as soon as that
        // loop turns.
        QTimer::singleShot(0, this, [picker] {
            QTRY_COMPARE(QApplication::activePopupWidget(), picker);
            auto *grid = picker->findChild<QWidget *>(QStringLiteral("emotsSelect"));
            QVERIFY(grid);
            auto *first = grid->findChild<QAbstractButton *>();
            QVERIFY(first);
            first->click();
            // Closing the menu ends its loop and lets the mouse click in the test return.
            picker->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(chosen.size(), 1);
        const QString text = chosen.first().first().toString();
        QVERIFY(!text.isEmpty());
        // Takes the editor of the given window, because the two windows have to be compared.
        const auto editorText = [](QWidget *w) {
            return w->findChild<QTextEdit *>(QStringLiteral("mle"))->toPlainText();
        };
        QTRY_VERIFY2(editorText(window).contains(text), qPrintable(editorText(window)));
        // This window is open and belongs to the same contact, but it is not the active one, so
        // the icon's text must not appear in it.
        QVERIFY2(!editorText(other).contains(text), qPrintable(editorText(other)));
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/message-emoticon.png");
        QVERIFY(window->grab().save(file));

        // A reading window takes no emoticons.
        sendFromBob(QStringLiteral("a note"), XMPP::Message::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        sessionController->recvNextEvent();
        QPointer<QWidget> reading = KivoraTest::windowOf<EventDlg>(alice, bobJid(), false);
        QVERIFY(reading);
        // The button exists in the reading window too, but there is no text to write into, so it
        // has to be disabled.
        QVERIFY(!reading->findChild<QToolButton *>(QStringLiteral("tb_emoticons"))->isEnabled());
        delete reading.data();
        delete other.data();
        delete window.data();
    }

    // With several accounts the reading window names its account, and follows a rename.
    void readingWindowNamesItsAccountWithSeveralAccounts()
    {
        startPair(QStringLiteral("windowsidentity"));
        if (QTest::currentTestFailed())
            return;
        sendFromBob(QStringLiteral("which account?"), XMPP::Message::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        sessionController->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, bobJid(), false);
        QVERIFY(window);
        auto *label = window->findChild<QLabel *>(QStringLiteral("lb_ident"));
        QVERIFY(label);
        // With a single account the name would tell the user nothing, so the label stays hidden.
        QVERIFY(!label->isVisible());

        // Creating the account is enough to make the label appear in the window that is already
        // open; the account is never brought online.
        KivAccount *second = sessionController->contactList()->createAccount(record(freshUser()));
        QVERIFY(second);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), alice->nameWithJid());
        // A copy of alice's settings. The change takes effect only when it is handed back through
        // setUserAccount().
        UserAccount renamed = alice->userAccount();
        renamed.name = QStringLiteral("Kivora work");
        alice->setUserAccount(renamed);
        QTRY_COMPARE(label->text(), alice->nameWithJid());
        // The comparison above would also hold if neither the account nor the label had changed,
        // so the new name is checked separately.
        QVERIFY(label->text().startsWith(QStringLiteral("Kivora work")));
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/message-identity.png");
        QVERIFY(window->grab().save(file));
        delete window.data();
    }

    // The composing window's account chooser follows accounts added, renamed and removed
    // while it is open, and the message goes from the account chosen in it.
    void composingWindowFollowsTheAccounts()
    {
        startPair(QStringLiteral("windowschooser"));
        if (QTest::currentTestFailed())
            return;
        auto *mainWin = qobject_cast<MainWin *>(session->mainWin());
        QVERIFY(mainWin);
        mainWin->actionList()->actionsForType(3).action(QStringLiteral("menu_new_message"))->trigger();
        QCOMPARE(composingWindows().size(), 1);
        QPointer<EventDlg> window = qobject_cast<EventDlg *>(composingWindows().first());
        auto *chooser = window->findChild<QComboBox *>(QStringLiteral("cb_ident"));
        QVERIFY(chooser);
        // Captures the pointer variable by reference, because chooser is pointed at the box of
        // another window further down and this lambda then has to read that one.
        const auto entries = [&chooser] {
            QStringList texts;
            for (int i = 0; i < chooser->count(); ++i)
                texts.append(chooser->itemText(i));
            return texts;
        };
        QCOMPARE(entries(), QStringList { alice->nameWithJid() });
        // A choice between one account is none, so the box is hidden until a second account
        // exists.
        QVERIFY(!chooser->isVisible());

        KivAccount *second = sessionController->contactList()->createAccount(record(freshUser()));
        // The second account goes online here, as the message is to be sent from it later.
        QVERIFY(second && online(second));
        QTRY_COMPARE(entries(), QStringList({ alice->nameWithJid(), second->nameWithJid() }));
        QVERIFY(chooser->isVisible());
        // A new entry must not change the choice made: the window still sends from alice.
        QCOMPARE(chooser->currentIndex(), 0);

        UserAccount renamed = second->userAccount();
        renamed.name = QStringLiteral("Kivora second");
        second->setUserAccount(renamed);
        // Expected without waiting, when setUserAccount() returns, and with the renamed account
        // still in its place in the list.
        QCOMPARE(entries(), QStringList({ alice->nameWithJid(), second->nameWithJid() }));
        QVERIFY(entries().last().startsWith(QStringLiteral("Kivora second (")));
        QCOMPARE(chooser->currentIndex(), 0);
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/message-chooser.png")));

        // The user picks the second account: the message goes from it.
        chooser->setFocus();
        // The arrow key moves the box from entry 0 to entry 1, as a user without a mouse would do,
        // and the window has to take over the account at once.
        QTest::keyClick(chooser, Qt::Key_Down);
        QCOMPARE(chooser->currentIndex(), 1);
        QCOMPARE(window->account(), second);
        QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("le_to")), bobJid().full());
        QTest::keyClicks(window->findChild<QTextEdit *>(QStringLiteral("mle")), QStringLiteral("from the second"));
        QSignalSpy received(bob->client(), &XMPP::Client::messageReceived);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&received] { return receivedBody(received, QStringLiteral("from the second")); }, 10000));
        // The sender's address is what proves the choice: the message has to come from the second
        // account and not from alice.
        for (const QList<QVariant> &arguments : std::as_const(received)) {
            const XMPP::Message message = arguments.first().value<XMPP::Message>();
            if (message.body() == QLatin1String("from the second"))
                QCOMPARE(message.from().bare(), second->jid().bare());
        }
        QTRY_VERIFY(window.isNull());

        // A chosen account that goes away gives the window to the one left; with none left
        // the window closes.
        mainWin->actionList()->actionsForType(3).action(QStringLiteral("menu_new_message"))->trigger();
        // A new window, as sending has closed the first one. The QPointer and the chooser are both
        // pointed at it.
        window = qobject_cast<EventDlg *>(composingWindows().first());
        chooser = window->findChild<QComboBox *>(QStringLiteral("cb_ident"));
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Down);
        QCOMPARE(window->account(), second);
        // From here on the pointer second is not used again, since the account is removed while
        // the window still has it selected. The window has to move to alice, the first and only
        // entry left.
        sessionController->contactList()->removeAccount(second);
        QCOMPARE(entries(), QStringList { alice->nameWithJid() });
        QCOMPARE(chooser->currentIndex(), 0);
        QCOMPARE(window->account(), alice);
        QVERIFY(!chooser->isVisible());
        sessionController->contactList()->removeAccount(alice);
        // The account is gone from the list, so the member must not keep pointing at it.
        alice = nullptr;
        QTRY_VERIFY(window.isNull());
    }

    // An address the server will not put into the roster: the dialog says why and lets
    // the user add again, this time a contact the server takes.
    void addContactRefusedByTheServerCanBeTriedAgain_data()
    {
        // Two kinds of address that the server turns down for different reasons: the user's own,
        // and one with a resource, which a roster item may not have.
        QTest::addColumn<bool>("ownAddress");
        QTest::newRow("the own address") << true;
        QTest::newRow("an address with a resource") << false;
    }

    void addContactRefusedByTheServerCanBeTriedAgain()
    {
        QFETCH(bool, ownAddress);
        startPair(QStringLiteral("windowsrefused"));
        if (QTest::currentTestFailed())
            return;
        const XMPP::Jid carol(record(freshUser()).jid);
        // With carol@host as the second contact, the refused address is either alice's own bare
        // address or "carol@host/desk".
        const QString refused = ownAddress ? alice->jid().bare() : carol.bare() + QStringLiteral("/desk");
        alice->openAddContactDialog();
        QPointer<QWidget> dialog;
        QTRY_VERIFY(dialog = visibleTopLevel(QStringLiteral("AddUser")));
        // The account knows the dialog among its windows.
        QObject *registered = dialog.data();
        QVERIFY(KivoraTest::registryOf(alice)->windowsFor(alice, XMPP::Jid(), true).contains(registered));
        // The request for presence has to be ticked by default. Otherwise the later check that no
        // request was sent would pass for the wrong reason.
        QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("ck_authreq"))->isChecked());
        auto *address = dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"));
        auto *add = dialog->findChild<QAbstractButton *>(QStringLiteral("pb_add"));
        auto *busy = dialog->findChild<QWidget *>(QStringLiteral("busy"));
        QTest::keyClicks(address, refused);
        QTest::mouseClick(add, Qt::LeftButton);
        // While the server's answer is awaited the button is disabled and the busy sign runs, so
        // the same contact cannot be added twice. Checked directly after the click, before the
        // answer can have been handled.
        QVERIFY(!add->isEnabled());
        QVERIFY(busy->property("active").toBool());

        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(box = dialog->findChild<QMessageBox *>(QStringLiteral("refusedBox")), 10000);
        QVERIFY2(box->text().contains(refused), qPrintable(box->text()));
        // The reason shown depends on the server's error: "Not allowed" for the own address, "Bad
        // request" for the one with a resource. Upper and lower case do not matter.
        QVERIFY2(box->text().contains(
                     ownAddress ? QStringLiteral("Not allowed") : QStringLiteral("Bad request"), Qt::CaseInsensitive),
            qPrintable(box->text()));
        // The dialog is ready again and has kept the typed address, so the user can correct it
        // instead of starting over.
        QVERIFY(add->isEnabled());
        QVERIFY(!busy->property("active").toBool());
        QCOMPARE(address->text(), refused);
        // Both are fine: no item at all, or an item that is not part of the roster.
        QVERIFY(!alice->find(XMPP::Jid(refused)) || !alice->find(XMPP::Jid(refused))->inList());
        // Nor does a request for presence put the refused contact into the roster.
        const auto askedFor = [this](const XMPP::Jid &jid) {
            for (const XmlRing::Entry &entry : alice->xmlRingBuffer()) {
                if (entry.kind == XmlRing::Outgoing && entry.text.startsWith(QStringLiteral("<presence"))
                    && entry.text.contains(QStringLiteral("type=\"subscribe\"")) && entry.text.contains(jid.bare()))
                    return true;
            }
            return false;
        };
        // Has to stand before the second attempt. In the row with a resource, the refused address
        // and carol have the same bare form, so the request sent for carol later would be found
        // here too.
        QVERIFY(!askedFor(XMPP::Jid(refused)));
        const QString file
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/add-contact-refused.png");
        QVERIFY(dialog->grab().save(file));
        // chopped(4) takes off ".png", so the second picture is named
        // "add-contact-refused-box.png".
        QVERIFY(box->grab().save(file.chopped(4) + QStringLiteral("-box.png")));
        box->close();

        // Cleared first, because typed keys are added to the refused address that is still in the
        // field.
        address->clear();
        QTest::keyClicks(address, carol.bare());
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(carol) && alice->find(carol)->inList(), 10000);
        // The request may go out some time after the roster entry, so it gets a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(askedFor(carol), 10000);
        // Added, the dialog closes as asked and leaves the account's windows.
        QTRY_VERIFY(dialog.isNull());
        // The dialog is destroyed by now, and the registry must not keep an entry for it.
        QVERIFY(!KivoraTest::registryOf(alice)->windowsFor(alice, XMPP::Jid(), true).contains(registered));
    }
};

KIVORA_TEST(AccountWindowsServerTest)

#include "tst_controller_windows_server.moc"
