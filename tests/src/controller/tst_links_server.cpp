/*
 * Runs the program with two accounts online and follows links from a contact's messages to the
 * windows they open. initTestCase builds the controller, the accounts and the scripted contact,
 * which the later tests share. chatShowing has the contact write and waits for the text, linkPoint
 * turns the link into a mouse position, and after the click the tests look for the window and
 * mostly also for its account. The last two tests check how WindowRegistry keeps windows apart by
 * account and JID. cleanup removes what the links opened, so a row cannot pass on an earlier row's
 * window.
 */
#include "testregistry.h"

#include "accountlabel.h"
#include "chatdlg.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "historydlg.h"
#include "infodlg.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "openurl.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"
#include "windowregistry.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// Takes a null chat and gives null for a missing part, so callers have one pointer to check.
QTextEdit *chatTextOf(QWidget *chat)
{
    auto *log = chat ? chat->findChild<QWidget *>(QStringLiteral("log")) : nullptr;
    return log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
}

// Where the link of that address shows in the chat view, in its viewport; scrolled into view.
QPoint linkPoint(QTextEdit *text, const QString &href)
{
    // The address has to match in full. If several messages carry the same link, as the xmpp:erin
    // rows do, the first one in the document is taken.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(text->document());
            // The middle of the link keeps the click off its edges: a fragment of 30 characters at
            // position 20 puts the cursor at 35.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            // ensureCursorVisible scrolls to the view's own cursor, so that is set first. The
            // rectangle is asked for last, since scrolling changes its viewport coordinates.
            text->setTextCursor(cursor);
            text->ensureCursorVisible();
            return text->cursorRect(cursor).center();
        }
    }
    // No such link: the callers test for x() >= 0 before they click.
    return QPoint(-1, -1);
}

// A shown window of the program by its object name.
QWidget *visibleTopLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

// The account the join dialog joins with.
KivAccount *joiningAccount(QWidget *join)
{
    // The window must not be null here. A missing box gives a null account, which then fails the
    // comparison with the expected one.
    auto *identity = join->findChild<AccountsComboBox *>(QStringLiteral("cb_ident"));
    return identity ? identity->account() : nullptr;
}

QString fieldText(QWidget *window, const char *name)
{
    // A missing window or field gives a text such as "<no le_room>", so a failed compare names the
    // field that was not found.
    auto *field = window ? window->findChild<QLineEdit *>(QLatin1String(name)) : nullptr;
    return field ? field->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The shown message window composing to that address.
EventDlg *composingTo(const XMPP::Jid &jid)
{
    // Goes by the bare address, so a resource in the JID makes no difference. A window without the
    // field yields the "<no le_to>" text and does not match.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<EventDlg *>(widget);
        if (window && window->isVisible() && fieldText(window, "le_to") == jid.bare())
            return window;
    }
    return nullptr;
}

} // namespace

// Links in what a contact writes, followed in the running program: a slixmpp contact of the
// second account sends them through the private prosody, and the user clicks them in the
// chat window, or picks an entry of their menu there. The first account is the default one,
// so what opens on the second shows that the link went through the window's account.
class LinksServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Deleted in cleanupTestCase, whereas the two accounts made through its contact list are never
    // deleted here.
    KivCon *controller = nullptr;
    KivAccount *first = nullptr;
    KivAccount *second = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    // Filled in by subscribedScriptedPeer in initTestCase.
    XMPP::Jid palJid;
    // Numbers the messages, so that waiting for a text cannot be satisfied by an earlier one with
    // the same body.
    int sent = 0;

    QString domain() const { return fixture.server()->domain(); }
    XMPP::Jid address(const QString &node) const { return XMPP::Jid(node + QLatin1Char('@') + domain()); }

    // The chat window with the contact, active, showing what the contact just wrote.
    QTextEdit *chatShowing(const QString &body)
    {
        // The window is opened before the message is sent. Null from this method means that a step
        // failed: no chat, no sending, no text within 20 seconds, or no active window within 10.
        QWidget *chat = second->openChat(palJid, KivAccount::ActivateByUser);
        if (!chat)
            return nullptr;
        // The blank before the number keeps it out of a link that ends the body, as in "Kivora
        // knows xmpp:erin@host #3".
        const QString text = body + QStringLiteral(" #") + QString::number(++sent);
        if (!pal->call(QStringLiteral("send_message"),
                { { "to", second->jid().bare() }, { "body", text }, { "type", "chat" } }, 10000))
            return nullptr;
        QTextEdit *view = chatTextOf(chat);
        if (!view || !KivoraTest::waitUntil([&] { return view->toPlainText().contains(text); }, 20000))
            return nullptr;
        chat->window()->activateWindow();
        if (!KivoraTest::waitUntil([chat] { return chat->window()->isActiveWindow(); }, 10000))
            return nullptr;
        return view;
    }

private slots:
    void initTestCase()
    {
        // Compared rather than just verified, so that a failure prints the returned text.
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("links"));
        QVERIFY(controller);
        first = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("one"))));
        second = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("two"))));
        QVERIFY(KivoraTest::goOnline(first));
        QVERIFY(KivoraTest::goOnline(second));
        QCOMPARE(controller->contactList()->defaultAccount(), first);
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, second, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
        // Drops the events that subscribing may have left, so the tests do not start with them
        // waiting.
        second->eventQueue()->clear();
    }

    void cleanupTestCase()
    {
        pal.reset();
        // The contact and the program go before the server's case is ended. If initTestCase
        // stopped early the pointer may still be null, and deleting null does nothing.
        delete controller;
        controller = nullptr;
        // Links no longer reach a program that has ended.
        QVERIFY(!isUrlSchemeRegistered(QStringLiteral("xmpp")));
        QVERIFY(!isUrlSchemeRegistered(QStringLiteral("x-kiv-atstyle")));
        fixture.endCase();
        KivOptions::reset();
    }

    void cleanup()
    {
        static const QStringList kinds { QStringLiteral("MUCJoin"), QStringLiteral("AddUser"),
            QStringLiteral("InfoDlg") };
        // Guarded pointers, because deleting one window may take another of the list with it; that
        // entry then turns null and its delete does nothing.
        QList<QPointer<QWidget>> opened;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (kinds.contains(widget->objectName()) || qobject_cast<EventDlg *>(widget))
                opened.append(widget);
        }
        for (const QPointer<QWidget> &widget : opened)
            delete widget.data();
        for (KivAccount *account : { first, second }) {
            for (const QString &node : { QStringLiteral("dave"), QStringLiteral("erin") }) {
                // Repeated until nothing is found, as there may be chats with several resources of
                // the address. This relies on a deleted window no longer being found. The
                // contact's own chat is not among these names and stays open for the next row.
                while (QWidget *chat = account->findChatDialogAnyResource(address(node), true))
                    delete chat;
            }
        }
    }

    void clickedLinkOpensWhatItNames_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opens");
        // The place marker is filled with the server's domain in the test function.
        QTest::newRow("chat") << "xmpp:dave@%1?message;type=chat"
                              << "chat";
        QTest::newRow("room") << "xmpp:lounge@conference.%1?join"
                              << "join";
        // The private server's domain has no dot, which an at-style address needs.
        QTest::newRow("at-style address") << "erin@kivora.example.org"
                                          << "message";
    }

    // A left click on the link, as the user does, opens its window in this program.
    void clickedLinkOpensWhatItNames()
    {
        QFETCH(QString, link);
        QFETCH(QString, opens);
        // The at-style row has no place marker, and QString::arg would warn about that, so it is
        // used as it stands.
        const QString written = link.contains(QLatin1String("%1")) ? link.arg(domain()) : link;
        QTextEdit *view = chatShowing(QStringLiteral("Kivora says see ") + written + QStringLiteral(" today"));
        QVERIFY(view);
        const QString href
            = written.startsWith(QLatin1String("xmpp:")) ? written : QStringLiteral("x-kiv-atstyle:") + written;
        const QPoint where = linkPoint(view, href);
        // On failure the view's HTML is printed, which shows what addresses its links really have.
        QVERIFY2(where.x() >= 0, qPrintable(view->toHtml()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, where);

        if (opens == QLatin1String("chat")) {
            QTRY_VERIFY_WITH_TIMEOUT(second->findChatDialogAnyResource(address(QStringLiteral("dave")), true), 10000);
            // Asked only after the wait above: earlier, a missing window on the first account
            // would prove nothing.
            QVERIFY(!first->findChatDialogAnyResource(address(QStringLiteral("dave")), true));
        } else if (opens == QLatin1String("join")) {
            QWidget *join = nullptr;
            // The assignment inside the polled condition keeps the window that ended the wait.
            QTRY_VERIFY_WITH_TIMEOUT((join = visibleTopLevel(QStringLiteral("MUCJoin"))) != nullptr, 10000);
            // The JID is split at the @: lounge goes into the room field, and conference. with the
            // domain into the host field.
            QCOMPARE(fieldText(join, "le_room"), QStringLiteral("lounge"));
            QCOMPARE(fieldText(join, "le_host"), QStringLiteral("conference.") + domain());
            QCOMPARE(joiningAccount(join), second);
        } else {
            EventDlg *message = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((message = composingTo(XMPP::Jid(written))) != nullptr, 10000);
            QCOMPARE(message->account(), second);
        }
    }

    void linkMenuEntriesDoWhatTheySay_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("entry");
        // These links carry no query such as ?join, so what opens is decided by the chosen entry
        // and not by the link.
        QTest::newRow("Chat with") << "xmpp:erin@%1"
                                   << "Chat with";
        QTest::newRow("Send message to") << "xmpp:erin@%1"
                                         << "Send message to";
        QTest::newRow("Join groupchat") << "xmpp:lounge@conference.%1"
                                        << "Join groupchat";
        QTest::newRow("Add to Roster") << "xmpp:erin@%1"
                                       << "Add to Roster";
        QTest::newRow("User Info") << "xmpp:erin@%1"
                                   << "User Info";
    }

    // The menu of the link in the chat view, opened by a right click on it.
    void linkMenuEntriesDoWhatTheySay()
    {
        QFETCH(QString, link);
        QFETCH(QString, entry);
        const QString written = link.arg(domain());
        QTextEdit *view = chatShowing(QStringLiteral("Kivora knows ") + written);
        QVERIFY(view);
        // The links of these rows have the xmpp scheme already, so the written text is also the
        // address to look for.
        const QPoint where = linkPoint(view, written);
        QVERIFY2(where.x() >= 0, qPrintable(view->toHtml()));

        // The menu runs its own loop: the entry is clicked from inside it.
        bool clicked = false;
        QTimer picker;
        // Fires every 10 ms and does nothing until a popup menu is up.
        connect(&picker, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before the click, since the chosen entry may run an event loop of its own in
            // which the timer would fire again.
            picker.stop();
            for (QAction *action : menu->actions()) {
                if (action->text() == entry) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    clicked = true;
                }
            }
            // Without the entry nothing would end the menu's loop, and the test would hang in
            // sendEvent instead of failing.
            if (!clicked)
                menu->close();
        });
        picker.start(10);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, where, view->viewport()->mapToGlobal(where));
        // sendEvent returns when the event has been handled, menu loop included, so clicked has
        // its final value in the next line. If no menu came up it is still false.
        QApplication::sendEvent(view->viewport(), &rightClick);
        QVERIFY2(clicked, qPrintable(entry));

        const XMPP::Jid erin = address(QStringLiteral("erin"));
        if (entry == QLatin1String("Chat with")) {
            QTRY_VERIFY_WITH_TIMEOUT(second->findChatDialogAnyResource(erin, true), 10000);
            QVERIFY(!first->findChatDialogAnyResource(erin, true));
        } else if (entry == QLatin1String("Send message to")) {
            EventDlg *message = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((message = composingTo(erin)) != nullptr, 10000);
            QCOMPARE(message->account(), second);
        } else if (entry == QLatin1String("Join groupchat")) {
            QWidget *join = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((join = visibleTopLevel(QStringLiteral("MUCJoin"))) != nullptr, 10000);
            QCOMPARE(fieldText(join, "le_room"), QStringLiteral("lounge"));
            QCOMPARE(fieldText(join, "le_host"), QStringLiteral("conference.") + domain());
            QCOMPARE(joiningAccount(join), second);
        } else if (entry == QLatin1String("Add to Roster")) {
            QWidget *add = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((add = visibleTopLevel(QStringLiteral("AddUser"))) != nullptr, 10000);
            QCOMPARE(fieldText(add, "le_jid"), erin.bare());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(KivoraTest::windowOf<InfoDlg>(second, erin, false), 10000);
            QVERIFY(!KivoraTest::windowOf<InfoDlg>(first, erin, false));
        }
    }

    // A chat message opens its chat on its own: the account asks for it, the controller's
    // registry finds that one window under the account and the contact's JID, and the
    // other account keeps its own window for the same JID.
    void incomingChatIsAskedForAndFoundByAccountAndJid()
    {
        WindowRegistry *registry = controller->windowRegistry();
        QVERIFY(registry);
        // With a window already open the message would just land in it, and nothing would show
        // that one is opened for it.
        while (QWidget *chat = second->findChatDialogAnyResource(palJid, true))
            delete chat;
        QVERIFY(!registry->chatWindow(second, palJid));
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), true);
        // The guard turns the option off again on an early return too, as a failing QVERIFY makes
        // one; otherwise later tests would get chats popping up.
        const auto autoOpenOff = qScopeGuard(
            [] { KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), false); });

        // Attached before the message is sent, so the request cannot slip by unseen.
        QSignalSpy wanted(second, &KivAccount::chatWanted);
        const QString hello = QStringLiteral("Kivora hello #") + QString::number(++sent);
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", second->jid().bare() }, { "body", hello }, { "type", "chat" } }, 10000));
        QVERIFY(KivoraTest::waitUntil([&wanted] { return !wanted.isEmpty(); }, 20000));
        // Compared without the resource, since the request may name the contact with or without
        // one.
        QVERIFY(wanted.first().at(0).value<XMPP::Jid>().compare(palJid, false));
        // No user asked for this window, so the request must not claim so.
        QVERIFY(wanted.first().at(1).value<KivAccount::ActivationType>() != KivAccount::ActivateByUser);

        QPointer<ChatDlg> window = registry->chatWindow(second, palJid);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
        // The full list is compared, so a second window for the same contact would fail here.
        QCOMPARE(registry->chatWindows(second, palJid, false), QList<ChatDlg *>({ window.data() }));
        QCOMPARE(window->account(), second);

        // The next message goes to the same window, which the registry finds again.
        const QString again = QStringLiteral("Kivora again #") + QString::number(++sent);
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", second->jid().bare() }, { "body", again }, { "type", "chat" } }, 10000));
        // The pointer is tested first because events run while waiting, and the window could close
        // meanwhile.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return window && chatTextOf(window) && chatTextOf(window)->toPlainText().contains(again); }, 10000));
        QCOMPARE(registry->chatWindow(second, palJid), window.data());
        // The bare JID has to lead to the same window as the contact's own JID.
        QCOMPARE(registry->chatWindow(second, XMPP::Jid(palJid.bare())), window.data());
        const QString picture
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/registry-chat.png");
        QVERIFY(window->window()->grab().save(picture));

        // The other account has no chat with that JID until its user opens one, and then
        // its own.
        while (QWidget *chat = first->findChatDialogAnyResource(palJid, true))
            delete chat;
        // The second account's window for this JID is still open, so a registry that went by the
        // JID alone would fail here.
        QVERIFY(!registry->chatWindow(first, palJid));
        QSignalSpy firstWanted(first, &KivAccount::chatWanted);
        first->openChat(palJid, KivAccount::ActivateByUser);
        // Checked without a wait: openChat has to send its request before it returns.
        QVERIFY(!firstWanted.isEmpty());
        QCOMPARE(firstWanted.first().at(1).value<KivAccount::ActivationType>(), KivAccount::ActivateByUser);
        QPointer<ChatDlg> other = registry->chatWindow(first, palJid);
        QVERIFY(other);
        QVERIFY(other != window);
        QCOMPARE(other->account(), first);
        QTRY_VERIFY_WITH_TIMEOUT(other->isVisible(), 10000);
        // Both lookups are repeated with the two windows open, to see that the newer one has not
        // taken the older one's place.
        QCOMPARE(registry->chatWindow(second, palJid), window.data());
        QCOMPARE(registry->chatWindow(first, palJid), other.data());

        delete other;
        // No events run between the delete and this check, so the registry has to forget the
        // window at once, while the other account's entry stays.
        QVERIFY(!registry->chatWindow(first, palJid));
        QCOMPARE(registry->chatWindow(second, palJid), window.data());
        delete window;
        QVERIFY(!registry->chatWindow(second, palJid));
    }

    // Asking again for a window the account has open brings it to the front: the account
    // asks, the registry finds it under that account alone and raises it.
    void openWindowAskedForAgainComesToTheFront()
    {
        WindowRegistry *registry = controller->windowRegistry();
        // The first request opens the window; the second one further down has to find it again.
        second->actionHistory(palJid);
        QPointer<HistoryDlg> history = registry->historyWindow(second, palJid);
        QVERIFY(history);
        QVERIFY(!registry->historyWindow(first, palJid));
        QTRY_VERIFY_WITH_TIMEOUT(history->isVisible(), 10000);

        // Another window takes the front first, or the history window could still be active from
        // its opening and the last check would prove nothing.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 10000);
        QSignalSpy wanted(second, &KivAccount::historyWanted);
        second->actionHistory(palJid);
        // Exactly one request, and already there when actionHistory returns, as nothing waits in
        // between.
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted.first().first().value<XMPP::Jid>(), palJid);
        QCOMPARE(registry->historyWindow(second, palJid), history.data());
        // Still a single window for this JID: the second request raised the old one and did not
        // open another.
        QCOMPARE(registry->windows<HistoryDlg>(second, palJid).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(history->isActiveWindow(), 10000);
        delete history;
    }
};

KIVORA_TEST(LinksServerTest)
#include "tst_links_server.moc"
