/*
 * Runs the whole program against a local server and drives its chat windows with keys, clicks and
 * raw stanzas, then reads the result back from the text view, the conversation and the event
 * queue. initTestCase() starts the server, the program, alice's account and the scripted contact
 * bob, which the cases share. cleanup() deletes bob's windows after a case, but the history with
 * him stays, so cases use texts of their own or a separate contact. Stanzas arrive asynchronously:
 * cases wait with a time limit, and several prove an absence by first waiting for something sent
 * later. Options reach across cases, too.
 */
#include "testregistry.h"

#include "chatedit.h"
#include "conferencebookmark.h"
#include "conversations.h"
#include "edb.h"
#include "edbsqlite.h"
#include "eventqueue.h"
#include "historyevent.h"
#include "historystore.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "rooms.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testdatadir.h"
#include "testwait.h"
#include "texticonhandler.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <memory>
#include <optional>

namespace KivoraChatWindowTest {

// A contact who tells the test about every subscription request it gets.
const char subscribeWatcher[] = R"(
xmpp.add_event_handler("presence_subscribe", lambda p: peer.emit("subscribe", {"from": p["from"].bare}))
)";

// Pictures in the document appear in the plain text as U+FFFC. Removing them lets a line begin
// with its time and end with its body, which lineWith() and its callers rely on. The view has to
// exist, since neither lookup is checked.
QString viewText(QWidget *chat)
{
    QString text = chat->findChild<QWidget *>(QStringLiteral("log"))
                       ->findChild<QTextEdit *>(QStringLiteral("chatTextView"))
                       ->toPlainText();
    text.remove(QChar(0xFFFC));
    return text.trimmed();
}

// Separators turn into "-", so one comparison covers the entries, their order and their grouping.
QStringList entriesOf(QMenu *menu)
{
    QStringList shown;
    for (QAction *action : menu->actions())
        shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return shown;
}

// The first visible message box below the chat, or null. A box that is closed but not yet deleted
// does not count as open.
QMessageBox *openQuestion(QWidget *chat)
{
    for (QMessageBox *box : chat->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QTextEdit *textViewOf(QWidget *chat)
{
    return chat->findChild<QWidget *>(QStringLiteral("log"))->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
}

// The line of the view that holds the text.
QString lineWith(QWidget *chat, const QString &part)
{
    // The first matching line wins, and an empty string means there is none. Line breaks are those
    // of viewText(), so pictures are already gone.
    const QStringList lines = viewText(chat).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(part))
            return line;
    }
    return QString();
}

// How many pictures of that name the view shows.
int picturesNamed(QWidget *chat, const QString &name)
{
    int count = 0;
    for (QTextBlock block = textViewOf(chat)->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            // Equal pictures side by side share one fragment, so its length is added: two of them
            // in a row form a single fragment of length 2.
            if (format.isImageFormat() && format.toImageFormat().name() == name)
                count += int(fragment.fragment().length());
        }
    }
    return count;
}

// The texts of the inline pictures that stand for emoji or emoticons in the view.
QStringList iconTexts(QWidget *chat)
{
    // Gives one entry per fragment with the text that its picture replaces. This is the way to see
    // emoji, because viewText() drops the pictures.
    QStringList texts;
    for (QTextBlock block = textViewOf(chat)->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.objectType() == TextIconHandler::IconObject)
                texts.append(format.stringProperty(TextIconHandler::IconText));
        }
    }
    return texts;
}

// Saves into KIVORA_BUILD_DIR, or into the temporary folder when that is not set. The result of
// save() is not looked at, so a failed picture does not fail a case.
void saveShot(QWidget *widget, const QString &name)
{
    widget->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())).filePath(name));
}

} // namespace KivoraChatWindowTest

using namespace KivoraChatWindowTest;

// The chat window the running program opens, with alice online on the private prosody
// and bob a slixmpp contact: the clear question, the actions menu, the account label,
// the send button, the editor's style, the commands and the tool bar.
class ChatWindowServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Owned by this class: created in initTestCase() and deleted in cleanupTestCase().
    KivCon *controller = nullptr;
    // Obtained through the controller's contact list and not deleted here.
    KivAccount *alice = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> bob;
    XMPP::Jid bobJid;
    // The bodies bob got, in order of arrival. messageAtBob() takes out what it finds and
    // cleanup() empties the list.
    QStringList bobReceived;

    static void setOption(const char *name, const QVariant &value)
    {
        KivOptions::instance()->setOption(QString::fromLatin1(name), value);
    }

    // Opens the window as the user would and waits until it is active, because typing and reading
    // messages depend on that. Returns null if no chat window comes, if it does not become active
    // or if its history stays pending, so callers check the result first.
    KivChatDlg *openChat(const XMPP::Jid &with)
    {
        auto *chat = qobject_cast<KivChatDlg *>(alice->openChat(with, KivAccount::ActivateByUser));
        if (!chat)
            return nullptr;
        // Answers the question on closing in advance, so closing the window cannot hold up a case.
        chat->setCloseConfirmation([] { return true; });
        chat->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(chat->window()))
            return nullptr;
        // What the history adds comes before the case's own lines.
        return QTest::qWaitFor([chat] { return !chat->historyBufferPending(); }) ? chat : nullptr;
    }

    // Waits up to ten seconds and then removes one copy of the body, so a later call with the same
    // text waits for a new message.
    bool messageAtBob(const QString &body)
    {
        return KivoraTest::waitUntil([&] { return bobReceived.contains(body); }, 10000) && bobReceived.removeOne(body);
    }

    // True means that the peer carried out the command. The message still has to reach alice, so
    // callers wait for it in the view.
    bool bobSays(const QString &body)
    {
        return bool(bob->call(QStringLiteral("send_message"),
            { { "to", alice->jid().bare() }, { "body", body }, { "type", "chat" } }, 10000));
    }

    // Types the line into the window's command prompt and sends it.
    static void runCommand(KivChatDlg *chat, const QString &line)
    {
        // The same editor takes the command: Ctrl+Space turns it into the prompt, Return sends the
        // line and closes the prompt. A failed check leaves only this helper, although the case is
        // marked as failed.
        ChatEdit *edit = chat->findChild<ChatEdit *>();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(chat->isCommandModeOpen());
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!chat->isCommandModeOpen());
    }

    // Goes through key events, so the editor's own handling of Return does the sending. It returns
    // before the message has arrived anywhere.
    static void typeAndSend(KivChatDlg *chat, const QString &text)
    {
        ChatEdit *edit = chat->findChild<ChatEdit *>();
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // start() returns its error as text, so comparing with an empty string prints the reason
        // if the server does not come up.
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("chatwindow"));
        QVERIFY(controller);
        alice = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("cw"));
        QVERIFY(alice);
        // The last argument receives the address under which the peer was registered.
        bob = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwbob"), QStringLiteral("desk"), QString(), &bobJid);
        QVERIFY(bob);
        // Connected before the peer is told to watch, so no message event can slip by in between.
        connect(bob.get(), &KivoraTest::ScriptedPeer::eventReceived, this,
            [this](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("message"))
                    bobReceived.append(data.value(QStringLiteral("body")).toString());
            });
        QVERIFY(bob->call(QStringLiteral("watch_messages")));
    }

    // The account keeps the chat with bob in its conversation, window or not: what bob
    // writes before any window waits there and in the event queue; the window that opens
    // shows it, and the conversation and the window follow a new message, its receipt, a
    // correction and bob's typing alike. First of the cases, before any chat with bob.
    void conversationHoldsWhatTheWindowShows()
    {
        // A contact of its own: the history of the other cases stays as they expect it.
        XMPP::Jid carolJid;
        const std::unique_ptr<KivoraTest::ScriptedPeer> carol = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwcarol"), QStringLiteral("desk"), QString(), &carolJid);
        QVERIFY(carol);
        QVERIFY(carol->call(QStringLiteral("watch_messages")));
        Conversations *conversations = alice->conversations();
        QVERIFY(!conversations->find(carolJid));
        // A time in milliseconds that keeps ids and bodies of this run apart from others.
        const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
        // Sends raw XML because the case has to choose the stanza id, to which the run is
        // appended. send() is not followed by a wait here, so callers wait for the effect.
        const auto say = [&](const QString &id, const QString &content) {
            carol->send(QStringLiteral("send_raw"),
                { { "xml",
                    QStringLiteral("<message to='%1' type='chat' id='%2'>%3</message>")
                        .arg(alice->jid().bare(), id + run, content) } });
        };
        // Works through the message events up to the body sought and discards the others on the
        // way. It gives up when ten seconds pass without another one.
        const auto arrivedAtCarol = [&](const QString &body) {
            while (const auto message = carol->waitForEvent(QStringLiteral("message"), 10000)) {
                if (message->value(QStringLiteral("body")).toString() == body)
                    return true;
            }
            return false;
        };
        // Looks the conversation up afresh at each call and returns a copy. The result is empty
        // both when there is no conversation and when it does not hold the id, so it can be polled
        // before the message arrives.
        const auto entryOf = [&](const QString &id) -> std::optional<ConversationMessage> {
            const Conversation *conversation = conversations->find(carolJid);
            const int index = conversation ? conversation->indexOf(id + run) : -1;
            if (index < 0)
                return std::nullopt;
            return conversation->timeline().at(index);
        };

        // Created before the message is sent, since the conversation comes into being with it.
        QSignalSpy added(conversations, &Conversations::conversationAdded);
        say(QStringLiteral("waiting"), QStringLiteral("<body>Before any window</body>"));
        QTRY_VERIFY_WITH_TIMEOUT(entryOf(QStringLiteral("waiting")), 10000);
        Conversation *conversation = conversations->find(carolJid);
        QCOMPARE(added.value(0).value(0).value<Conversation *>(), conversation);
        QVERIFY(entryOf(QStringLiteral("waiting"))->queued);
        QVERIFY(!conversation->view());
        QVERIFY(alice->eventQueue()->hasChats(carolJid, false));

        // The waiting message arrived before this spy existed, yet it is the first one reported:
        // messageAdded comes for it when the window opens and takes it from the queue.
        QSignalSpy shown(conversation, &Conversation::messageAdded);
        KivChatDlg *chat = openChat(carolJid);
        QVERIFY(chat);
        QCOMPARE(conversation->view(), static_cast<ConversationView *>(chat));
        QCOMPARE(chat->conversation(), conversation);
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Before any window")), 10000);
        QVERIFY(!entryOf(QStringLiteral("waiting"))->queued);
        QCOMPARE(shown.value(0).value(0).toInt(), conversation->indexOf(QStringLiteral("waiting") + run));
        // Once only, although the line could come from the history as well as from the queue.
        QCOMPARE(viewText(chat).count(QStringLiteral("Before any window")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!alice->eventQueue()->hasChats(carolJid, false), 10000);

        say(QStringLiteral("live"), QStringLiteral("<body>A live line</body>"));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("A live line")), 10000);
        QVERIFY(entryOf(QStringLiteral("live")));
        QVERIFY(!entryOf(QStringLiteral("live"))->local);
        QCOMPARE(shown.last().value(0).toInt(), conversation->indexOf(QStringLiteral("live") + run));

        // Our line waits for its receipt, in the conversation and in the view.
        const QString ours = QStringLiteral("Our line ") + run;
        typeAndSend(chat, ours);
        QVERIFY(arrivedAtCarol(ours));
        // A copy of the state before the receipt. The entry is fetched again later to see what has
        // changed.
        const ConversationMessage sent = conversation->timeline().last();
        QVERIFY(sent.local);
        QCOMPARE(sent.message.body(), ours);
        QVERIFY(sent.awaitingReceipt);
        const QString sentId = sent.message.id();
        QVERIFY(!sentId.isEmpty());
        QTextDocument *document = textViewOf(chat)->document();
        // The view registers a line's delivery picture as a document resource named after the
        // message id. Comparing images shows which state it displays at the moment of the call.
        const auto picture = [document](const QString &name) {
            return document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("icon:") + name))
                .value<QPixmap>()
                .toImage();
        };
        QVERIFY(picture(QStringLiteral("delivery") + sentId) != picture(QStringLiteral("log_icon_delivered")));
        QSignalSpy receipts(conversation, &Conversation::receiptReceived);
        // The receipt has no body; the id inside it names the message that was received, not the
        // stanza that carries it.
        say(QStringLiteral("receipt"), QStringLiteral("<received xmlns='urn:xmpp:receipts' id='%1'/>").arg(sentId));
        QVERIFY(receipts.wait(10000));
        QCOMPARE(receipts.first().value(0).toString(), sentId);
        const ConversationMessage delivered = conversation->timeline().at(conversation->indexOf(sentId));
        QVERIFY(delivered.delivered);
        QVERIFY(!delivered.awaitingReceipt);
        QCOMPARE(picture(QStringLiteral("delivery") + sentId), picture(QStringLiteral("log_icon_delivered")));

        QSignalSpy corrected(conversation, &Conversation::messageCorrected);
        say(QStringLiteral("fix"),
            QStringLiteral("<body>A live line, fixed</body><replace xmlns='urn:xmpp:message-correct:0' id='%1'/>")
                .arg(QStringLiteral("live") + run));
        QVERIFY(corrected.wait(10000));
        QCOMPARE(corrected.first().value(0).toString(), QStringLiteral("live") + run);
        // The signal gives the id of the corrected message first, then the position of the
        // correction in the timeline. Both entries stay in the conversation, while the view shows
        // a single line.
        QCOMPARE(corrected.first().value(1).toInt(), conversation->indexOf(QStringLiteral("fix") + run));
        QCOMPARE(entryOf(QStringLiteral("live"))->correctedBy, QStringLiteral("fix") + run);
        QTRY_VERIFY_WITH_TIMEOUT(
            lineWith(chat, QStringLiteral("A live line")).endsWith(QStringLiteral("fixed")), 10000);
        QCOMPARE(viewText(chat).count(QStringLiteral("A live line")), 1);

        QSignalSpy states(conversation, &Conversation::chatStateChanged);
        // A chat state without a body adds no line, but has to reach the conversation, the window
        // and its caption.
        say(QStringLiteral("typing"), QStringLiteral("<composing xmlns='http://jabber.org/protocol/chatstates'/>"));
        QVERIFY(states.wait(10000));
        QCOMPARE(states.last().value(0).value<XMPP::ChatState>(), XMPP::StateComposing);
        QCOMPARE(conversation->contactChatState(), XMPP::StateComposing);
        QCOMPARE(chat->contactChatStateValue(), XMPP::StateComposing);
        QVERIFY2(chat->desiredCaption().contains(QStringLiteral("Composing")), qPrintable(chat->desiredCaption()));
        saveShot(chat->window(), QStringLiteral("chatwindow-conversation.png"));

        // Out of sight, a line waits in the queue too until the user reads it in the window.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        // Created while the chat window is inactive, so it records the reading that activating the
        // window brings about.
        QSignalSpy read(conversation, &Conversation::messagesRead);
        say(QStringLiteral("unseen"), QStringLiteral("<body>While you were away</body>"));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("While you were away")), 10000);
        QVERIFY(chat->unreadMessageCount() > 0);
        QVERIFY(alice->eventQueue()->hasChats(carolJid, false));
        chat->window()->activateWindow();
        QVERIFY(read.wait(10000));
        QVERIFY(!alice->eventQueue()->hasChats(carolJid, false));

        // The conversation stays with the account when its window goes, and follows a
        // receipt that comes later.
        const QString last = QStringLiteral("Last line ") + run;
        typeAndSend(chat, last);
        QVERIFY(arrivedAtCarol(last));
        const QString lastId = conversation->timeline().last().message.id();
        // The outstanding receipt is the reason the conversation may not go together with its
        // window below.
        QVERIFY(conversation->timeline().last().awaitingReceipt);
        delete chat;
        QCOMPARE(conversations->find(carolJid), conversation);
        QVERIFY(!conversation->view());
        QVERIFY(entryOf(QStringLiteral("live")));
        say(QStringLiteral("late"), QStringLiteral("<received xmlns='urn:xmpp:receipts' id='%1'/>").arg(lastId));
        // The spy still watches the same conversation, so this wait also shows that the object
        // survived the window.
        QVERIFY(receipts.wait(10000));
        QCOMPARE(receipts.last().value(0).toString(), lastId);
        QVERIFY(conversation->timeline().at(conversation->indexOf(lastId)).delivered);
        // With that receipt in and no window, nothing of it is needed in memory any more.
        const QPointer<Conversation> done(conversation);
        QTRY_VERIFY_WITH_TIMEOUT(done.isNull(), 10000);
        QVERIFY(!conversations->find(carolJid));
    }

    void cleanupTestCase()
    {
        // The peer and the program end before the server they are connected to, and the options
        // are reset once the program that uses them is gone.
        bob.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void cleanup()
    {
        // Covers the windows with bob. Cases that open a chat with somebody else have to delete
        // that window themselves.
        for (QWidget *window : alice->findChatDialogs(bobJid, false))
            delete window;
        bobReceived.clear();
    }

    // The button is stored as int for the data table. NoButton marks the row in which no question
    // appears.
    void clearingAsksFirst_data()
    {
        QTest::addColumn<bool>("warn");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("yes to all") << true << int(QMessageBox::YesToAll) << true;
        QTest::newRow("no") << true << int(QMessageBox::No) << false;
        QTest::newRow("warning switched off") << false << int(QMessageBox::NoButton) << true;
    }

    void clearingAsksFirst()
    {
        QFETCH(bool, warn);
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        setOption("options.ui.chat.warn-before-clear", warn);
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        // The row's name makes the text unique: a new window shows lines of earlier rows from the
        // history, and one of those must not pass for this message.
        const QString said = QStringLiteral("to be cleared (%1)").arg(QTest::currentDataTag());
        QVERIFY(bobSays(said));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(said), 10000);

        // The clear button of the chat tool bar, as the user clicks it.
        auto *toolbar = chat->findChild<QToolBar *>(QStringLiteral("toolbar"));
        QWidget *clear = toolbar->widgetForAction(chat->chatAction(QStringLiteral("chat_clear")));
        QVERIFY(clear && clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        if (warn) {
            // The click returns while the question is open, so the case can inspect the box
            // directly and needs no timer.
            QTRY_VERIFY(openQuestion(chat));
            QMessageBox *box = openQuestion(chat);
            QCOMPARE(box->windowTitle(), QStringLiteral("Warning"));
            QCOMPARE(box->text(),
                QStringLiteral(
                    "Are you sure you want to clear the chat window?\n(note: does not affect saved history)"));
            // Nothing is gone while the question is open.
            QVERIFY(viewText(chat).contains(said));
            if (answer == QMessageBox::Yes)
                saveShot(box, QStringLiteral("chatwindow-clear-question.png"));
            QTest::mouseClick(box->button(QMessageBox::StandardButton(answer)), Qt::LeftButton);
            QTRY_VERIFY(!openQuestion(chat));
        }
        if (cleared)
            QTRY_VERIFY(!viewText(chat).contains(said));
        else
            QVERIFY(viewText(chat).contains(said));
        // Only "yes to all" switches the warning off. For "yes" and "no" it stays on; in the last
        // row it was off from the start.
        const bool asksNext = warn && answer != QMessageBox::YesToAll;
        QCOMPARE(
            KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.warn-before-clear")).toBool(), asksNext);

        // Once told not to ask, the next clear goes at once.
        if (!asksNext) {
            QVERIFY(bobSays(said + QStringLiteral(" again")));
            QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(said + QStringLiteral(" again")), 10000);
            // No waiting this time: without a question, the view is already empty when the click
            // returns.
            QTest::mouseClick(clear, Qt::LeftButton);
            QVERIFY(!openQuestion(chat));
            QVERIFY(!viewText(chat).contains(said));
        }
        setOption("options.ui.chat.warn-before-clear", true);
    }

    void rightClickOpensTheActionsMenu()
    {
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        QMenu *actions = chat->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
        QVERIFY(actions);
        // Right on the status icon of the upper row, which has no menu of its own.
        auto *status = chat->findChild<QWidget *>(QStringLiteral("lb_status"));
        QVERIFY(status->isVisible());
        // The middle of the icon in its own coordinates; the event needs the same point in global
        // ones too.
        const QPoint at(status->width() / 2, status->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, status->mapToGlobal(at));
        // The icon does not take the event, so Qt passes it up the parents until the chat window
        // answers with its menu.
        QApplication::sendEvent(status, &click);
        QTRY_COMPARE(QApplication::activePopupWidget(), actions);
        // Calls need a media plug-in, which this program runs without.
        QCOMPARE(entriesOf(actions),
            (QStringList { QStringLiteral("Toggle Compact/Full Size"), QStringLiteral("Clear Chat Window"),
                QStringLiteral("-"), QStringLiteral("OpenPGP"), QStringLiteral("-"), QStringLiteral("User Info"),
                QStringLiteral("Message History") }));
        saveShot(chat->window(), QStringLiteral("chatwindow-actions-menu.png"));
        saveShot(actions, QStringLiteral("chatwindow-actions-menu-popup.png"));

        // An entry of the menu does what it says.
        QAction *compact = chat->chatAction(QStringLiteral("chat_compact"));
        // Clicks inside the popup at the place of the entry, so the menu triggers the action and
        // closes itself.
        QTest::mouseClick(actions, Qt::LeftButton, {}, actions->actionGeometry(compact).center());
        QTRY_VERIFY(chat->isSmallChat());
        QVERIFY(!QApplication::activePopupWidget());
    }

    void accountLabelShowsWithSeveralAccounts()
    {
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        auto *label = chat->findChild<QLabel *>(QStringLiteral("lb_ident"));
        QVERIFY(label);
        // One account only, so there is nothing to tell apart yet.
        QVERIFY(!label->isVisible());

        KivAccount *second
            = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("cwtwo"))));
        QVERIFY(second);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), alice->name());
        saveShot(chat->window(), QStringLiteral("chatwindow-account-label.png"));

        // It follows the account's name.
        UserAccount renamed = alice->userAccount();
        const QString oldName = renamed.name;
        renamed.name = QStringLiteral("Kivora desk");
        alice->setUserAccount(renamed);
        QCOMPARE(label->text(), QStringLiteral("Kivora desk"));
        renamed.name = oldName;
        alice->setUserAccount(renamed);

        // The compact form hides the label even with two accounts, and the full form brings it
        // back.
        chat->setSmallChat(true);
        QVERIFY(!label->isVisible());
        chat->setSmallChat(false);
        QVERIFY(label->isVisible());

        // A disabled account does not count, so one enabled account is left and the label goes.
        second->setEnabled(false);
        QTRY_VERIFY(!label->isVisible());
        second->setEnabled(true);
        QTRY_VERIFY(label->isVisible());
        // Removing the account leaves the later cases with one account again.
        controller->contactList()->removeAccount(second);
        QTRY_VERIFY(!label->isVisible());
    }

    void sendButtonShowsItsIconAndSends()
    {
        // The option is phrased negatively: false shows the button. The program takes it over in
        // slotApplyOptions().
        setOption("options.ui.disable-send-button", false);
        controller->slotApplyOptions();
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        auto *send = chat->findChild<QPushButton *>(QStringLiteral("pb_send"));
        QVERIFY(send->isVisible());
        QVERIFY(!send->icon().isNull());
        const QSize size(16, 16);
        // QIcon has no comparison of its own, so both icons are rendered at one size and compared
        // as images.
        QCOMPARE(send->icon().pixmap(size).toImage(),
            IconsetFactory::icon(QStringLiteral("kiv/action_button_send")).icon().pixmap(size).toImage());
        saveShot(chat->window(), QStringLiteral("chatwindow-send-button.png"));

        ChatEdit *edit = chat->findChild<ChatEdit *>();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("sent by the button"));
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(messageAtBob(QStringLiteral("sent by the button")));

        setOption("options.ui.disable-send-button", true);
        // This time the window is already open and has to hide the button at once.
        controller->slotApplyOptions();
        QVERIFY(!send->isVisible());
    }

    // A receipt marks its line only while the option lets incoming receipts through.
    void receiptsMarkTheLineOnlyWhileTaken()
    {
        // Has to be on before the line is sent, so that the entry starts out waiting for a
        // receipt.
        setOption("options.ui.notifications.request-receipts", true);
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        Conversation *conversation = chat->conversation();
        QVERIFY(conversation);
        const QString line = QStringLiteral("Waiting for a receipt");
        typeAndSend(chat, line);
        QVERIFY(messageAtBob(line));
        const QString id = conversation->timeline().last().message.id();
        QVERIFY(conversation->timeline().last().awaitingReceipt);
        QTextDocument *document = textViewOf(chat)->document();
        // The picture under a name as the view holds it now; the case reads it once after the
        // ignored receipt and once after the accepted one.
        const auto picture = [document](const QString &name) {
            return document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("icon:") + name))
                .value<QPixmap>()
                .toImage();
        };
        // Can be called twice with the same content, so the two answers differ only through the
        // option.
        const auto sendReceipt = [&] {
            bob->send(QStringLiteral("send_raw"),
                { { "xml",
                    QStringLiteral("<message to='%1' type='chat'><received xmlns='urn:xmpp:receipts' id='%2'/>"
                                   "</message>")
                        .arg(alice->jid().bare(), id) } });
        };

        setOption("options.ui.notifications.request-receipts", false);
        QSignalSpy receipts(conversation, &Conversation::receiptReceived);
        sendReceipt();
        // What bob sends next arrives after the receipt.
        QVERIFY(bobSays(QStringLiteral("after the receipt")));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("after the receipt")), 10000);
        // Bob's later message is already in the view, so a count of 0 means the receipt was
        // ignored and not that it is late.
        QCOMPARE(receipts.count(), 0);
        const ConversationMessage waiting = conversation->timeline().at(conversation->indexOf(id));
        QVERIFY(!waiting.delivered);
        QVERIFY(picture(QStringLiteral("delivery") + id) != picture(QStringLiteral("log_icon_delivered")));

        setOption("options.ui.notifications.request-receipts", true);
        // The very same receipt is accepted now: ignoring the first one has left the line waiting.
        sendReceipt();
        QVERIFY(receipts.wait(10000));
        QCOMPARE(receipts.first().value(0).toString(), id);
        QVERIFY(conversation->timeline().at(conversation->indexOf(id)).delivered);
        QCOMPARE(picture(QStringLiteral("delivery") + id), picture(QStringLiteral("log_icon_delivered")));
        saveShot(chat->window(), QStringLiteral("chatwindow-receipt.png"));
    }

    // Dave sends a line of his own under the id of alice's line, then corrects and takes
    // back "that" id: only his own line changes, alice's keeps its text and its place.
    void aReusedIdReachesOnlyTheContactsOwnLine()
    {
        // A contact of its own: the history of the other cases stays as they expect it.
        XMPP::Jid daveJid;
        const std::unique_ptr<KivoraTest::ScriptedPeer> dave = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwdave"), QStringLiteral("desk"), QString(), &daveJid);
        QVERIFY(dave);
        KivChatDlg *chat = openChat(daveJid);
        QVERIFY(chat);
        // Deletes the window at the end of the case, even after a failed check; cleanup() looks
        // only for bob's windows.
        const std::unique_ptr<KivChatDlg> owner(chat);
        Conversation *conversation = chat->conversation();
        const QString mine = QStringLiteral("Alice's own words");
        // typeAndSend() does not wait, so the growth of the timeline tells when the new entry is
        // there to be read.
        const qsizetype before = conversation->timeline().size();
        typeAndSend(chat, mine);
        QTRY_VERIFY_WITH_TIMEOUT(conversation->timeline().size() > before, 10000);
        const QString id = conversation->timeline().last().message.id();
        QVERIFY(!id.isEmpty());
        // The id is used exactly as given, which lets dave send under an id that alice's message
        // already has.
        const auto sendAs = [&](const QString &stanzaId, const QString &content) {
            dave->send(QStringLiteral("send_raw"),
                { { "xml",
                    QStringLiteral("<message to='%1' type='chat' id='%2'>%3</message>")
                        .arg(alice->jid().bare(), stanzaId, content) } });
        };
        sendAs(id, QStringLiteral("<body>Dave's copy</body>"));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Dave's copy")), 10000);
        QSignalSpy retracted(conversation, &Conversation::messageRetracted);
        sendAs(QStringLiteral("kiv-c2"),
            QStringLiteral("<body>Dave's copy, changed</body><replace xmlns='urn:xmpp:message-correct:0' id='%1'/>")
                .arg(id));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Dave's copy, changed")), 10000);
        sendAs(
            QStringLiteral("kiv-c3"), QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='%1'/>").arg(id));
        QVERIFY(retracted.wait(10000));
        // The conversation keeps the second line with the same id under a key with "#1" appended.
        // The plain id goes on naming alice's entry, as the lookup further down shows.
        QCOMPARE(retracted.first().first().toString(), id + QStringLiteral("#1"));

        const QString text = viewText(chat);
        QCOMPARE(text.count(mine), 1);
        // Alice's line was written first and has to stay above dave's, even after his correction
        // and retraction.
        QVERIFY2(text.indexOf(mine) < text.indexOf(QStringLiteral("Dave's copy, changed")), qPrintable(text));
        const ConversationMessage &own = conversation->timeline().at(conversation->indexOf(id));
        QCOMPARE(own.message.body(), mine);
        QVERIFY(!own.retracted);
        QVERIFY(own.correctedBy.isEmpty());
        saveShot(chat->window(), QStringLiteral("chatwindow-reused-id.png"));
    }

    // A conversation whose window closed with nothing left to wait for is let go; what the
    // contact writes then waits unread in a new one, which stays, and the window that opens
    // again shows the earlier lines from the history and the new one.
    void anIdleConversationIsLetGoAndItsChatComesBack()
    {
        XMPP::Jid frankJid;
        const std::unique_ptr<KivoraTest::ScriptedPeer> frank = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwfrank"), QStringLiteral("desk"), QString(), &frankJid);
        QVERIFY(frank);
        const auto says = [&](const QString &body) {
            return bool(frank->call(QStringLiteral("send_message"),
                { { "to", alice->jid().bare() }, { "body", body }, { "type", "chat" } }, 10000));
        };
        Conversations *conversations = alice->conversations();
        KivChatDlg *chat = openChat(frankJid);
        QVERIFY(chat);
        QVERIFY(says(QStringLiteral("Said while the window was open")));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Said while the window was open")), 10000);
        // Taken before the window is deleted, so that the end of the conversation can be observed
        // without touching a dead object.
        QPointer<Conversation> first = chat->conversation();
        delete chat;
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        QVERIFY(!conversations->find(frankJid));

        QVERIFY(says(QStringLiteral("Said with no window")));
        QTRY_VERIFY_WITH_TIMEOUT(alice->eventQueue()->hasChats(frankJid, false), 10000);
        QPointer<Conversation> waiting = conversations->find(frankJid);
        QVERIFY(waiting);
        // Unread, it stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deletions that were already scheduled have been carried out at this point, so a
        // conversation given up by mistake would be gone.
        QVERIFY(waiting);
        QCOMPARE(conversations->find(frankJid), waiting.data());

        chat = openChat(frankJid);
        QVERIFY(chat);
        const std::unique_ptr<KivChatDlg> owner(chat);
        // The window takes over the conversation that was waiting and does not make another.
        QCOMPARE(chat->conversation(), waiting.data());
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Said with no window")), 10000);
        const QString text = viewText(chat);
        QVERIFY2(text.contains(QStringLiteral("Said while the window was open")), qPrintable(text));
        // The line must not be added twice, once from the history and once from the unread
        // messages.
        QCOMPARE(text.count(QStringLiteral("Said with no window")), 1);
        QVERIFY(text.indexOf(QStringLiteral("Said while the window was open"))
            < text.indexOf(QStringLiteral("Said with no window")));
        saveShot(chat->window(), QStringLiteral("chatwindow-let-go.png"));
    }

    // Beside the window of a contact's bare JID, one locked to another of its resources
    // keeps a conversation of its own: each resource's lines reach their own window, and
    // what each window sends goes to its own resource.
    void aLockedWindowKeepsItsOwnConversation()
    {
        XMPP::Jid erinJid;
        const std::unique_ptr<KivoraTest::ScriptedPeer> desk = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwerin"), QStringLiteral("desk"), QString(), &erinJid);
        QVERIFY(desk);
        // A second client of the same account, signed in with the same password under another
        // resource.
        KivoraTest::ScriptedPeer phone(*fixture.server());
        const KivoraTest::ProsodyServer::Account erin = fixture.server()->account(erinJid.node());
        QVERIFY(phone.start(erinJid.bare() + QStringLiteral("/phone"), erin.password));
        QVERIFY(desk->call(QStringLiteral("watch_messages")));
        QVERIFY(phone.call(QStringLiteral("watch_messages")));
        // Both resources have to be known to alice's roster entry before windows are opened for
        // them.
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(erinJid)->userResourceList().size() == 2, 10000);
        const XMPP::Jid deskJid = erinJid.withResource(QStringLiteral("desk"));
        const XMPP::Jid phoneJid = erinJid.withResource(QStringLiteral("phone"));

        // Windows that keep the JID they were opened for, not ones that pick a resource.
        setOption("options.ui.chat.default-jid-mode", QStringLiteral("barejid"));
        // Puts the option back on every way out of the case, including a failed check.
        const auto restore = qScopeGuard(
            [] { KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.default-jid-mode")); });
        KivChatDlg *bare = openChat(erinJid);
        QVERIFY(bare);
        const std::unique_ptr<KivChatDlg> bareOwner(bare);
        QCOMPARE(bare->jid().full(), erinJid.bare());
        // Created directly for the full address, which gives a locked window, whereas openChat()
        // gave one for the bare address.
        const std::unique_ptr<KivChatDlg> locked(KivChatDlg::create(phoneJid, alice, nullptr));
        locked->setCloseConfirmation([] { return true; });
        locked->show();
        QVERIFY(QTest::qWaitForWindowExposed(locked.get()));
        QVERIFY(!locked->followsContactResource());
        QVERIFY(locked->conversation() != bare->conversation());
        QCOMPARE(locked->conversation()->jid().full(), phoneJid.full());
        QCOMPARE(bare->conversation()->jid().full(), erinJid.bare());
        // The phone's full address finds the conversation of its own; the desk has none and falls
        // back to the one of the bare address.
        QCOMPARE(alice->conversations()->find(phoneJid), locked->conversation());
        QCOMPARE(alice->conversations()->find(deskJid), bare->conversation());

        // Both clients write to alice's bare address, so the sender's resource alone decides which
        // window gets the line.
        const auto says = [&](KivoraTest::ScriptedPeer &from, const QString &body) {
            return bool(from.call(QStringLiteral("send_message"),
                { { "to", alice->jid().bare() }, { "body", body }, { "type", "chat" } }, 10000));
        };
        QVERIFY(says(phone, QStringLiteral("Written on the phone")));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(locked.get()).contains(QStringLiteral("Written on the phone")), 10000);
        QVERIFY(says(*desk, QStringLiteral("Written at the desk")));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(bare).contains(QStringLiteral("Written at the desk")), 10000);
        QVERIFY(!viewText(bare).contains(QStringLiteral("Written on the phone")));
        QVERIFY(!viewText(locked.get()).contains(QStringLiteral("Written at the desk")));
        // The bare JID's window follows the resource that wrote; the locked one stays.
        QCOMPARE(bare->jid().full(), deskJid.full());
        QCOMPARE(locked->jid().full(), phoneJid.full());
        QCOMPARE(locked->conversation()->jid().full(), phoneJid.full());

        // The bodies the peer got up to that one; empty when it never came.
        const auto bodiesUntil = [](KivoraTest::ScriptedPeer &peer, const QString &body) {
            // Returns the whole list up to the body, so a caller can also check that something
            // else did not arrive before it.
            QStringList bodies;
            while (const auto message = peer.waitForEvent(QStringLiteral("message"), 10000)) {
                bodies.append(message->value(QStringLiteral("body")).toString());
                if (bodies.last() == body)
                    return bodies;
            }
            return QStringList();
        };
        // With two windows open, the right one has to be active before keys are sent to its
        // editor.
        const auto typeIn = [](KivChatDlg *chat, const QString &text) {
            chat->window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(chat->window()));
            typeAndSend(chat, text);
        };
        typeIn(locked.get(), QStringLiteral("Back to the phone"));
        QVERIFY(!bodiesUntil(phone, QStringLiteral("Back to the phone")).isEmpty());
        typeIn(bare, QStringLiteral("Back to the desk"));
        const QStringList atDesk = bodiesUntil(*desk, QStringLiteral("Back to the desk"));
        QVERIFY(!atDesk.isEmpty());
        // The line for the phone was sent earlier, so a stray copy at the desk would stand in this
        // list ahead of the desk's own line.
        QVERIFY2(!atDesk.contains(QStringLiteral("Back to the phone")), qPrintable(atDesk.join(u'|')));
        QCOMPARE(locked->conversation()->timeline().last().message.body(), QStringLiteral("Back to the phone"));
        // The addresses in the sent messages are full ones, with the resource that each window
        // belongs to.
        QCOMPARE(locked->conversation()->timeline().last().message.to().full(), phoneJid.full());
        QCOMPARE(bare->conversation()->timeline().last().message.to().full(), deskJid.full());
        saveShot(locked->window(), QStringLiteral("chatwindow-locked.png"));
        saveShot(bare->window(), QStringLiteral("chatwindow-bare.png"));
    }

    // The text view loads nothing a contact names: links to this machine by a name of it
    // or by its address, in the text or attached, are shown and never asked for.
    void linksIntoThisMachineAreNeverFetched()
    {
        QTcpServer local;
        QVERIFY(local.listen(QHostAddress::LocalHost));
        int connections = 0;
        // Counts connections and drops them unanswered. The port is one the system picked, so it
        // has to be read from the server when the links are built.
        connect(&local, &QTcpServer::newConnection, &local, [&] {
            while (QTcpSocket *socket = local.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        const QString named = QStringLiteral("http://localhost:%1/").arg(local.serverPort());
        const QString literal = QStringLiteral("http://127.0.0.1:%1/").arg(local.serverPort());
        // The %2 links use the host name and the %3 links the numeric address. Each form appears
        // in the body and once more in another place: the attachment and the inline picture.
        bob->send(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message to='%1' type='chat' id='kiv-l1'><body>See %2cat.png and %3dog.png</body>"
                               "<x xmlns='jabber:x:oob'><url>%2attached.png</url></x>"
                               "<html xmlns='http://jabber.org/protocol/xhtml-im'><body "
                               "xmlns='http://www.w3.org/1999/xhtml'><p>See <img src='%3inline.png'/></p></body>"
                               "</html></message>")
                    .arg(alice->jid().bare(), named, literal) } });
        // The attachment's name being in the view shows that the message was processed and
        // displayed.
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("attached.png")), 10000);
        // A connection would come in through the event loop, so some time has to pass before a
        // count of 0 means anything.
        KivoraTest::expectNothingFor(300);
        QCOMPARE(connections, 0);
    }

    // The tool bar and the contact's status icon take the size of the system iconset.
    void toolbarAndStatusIconFollowTheSystemIconset_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("24 px") << 24;
        QTest::newRow("32 px") << 32;
    }

    void toolbarAndStatusIconFollowTheSystemIconset()
    {
        QFETCH(int, size);
        const QString name = QStringLiteral("kivora%1").arg(size);
        // The iconset is made by the case itself in the test's data folder, with the size in its
        // name, such as "kivora24".
        const QDir folder(testDataDir() + QStringLiteral("/iconsets/system/") + name);
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QList<std::pair<QString, QColor>> icons
            = { { QStringLiteral("kiv/clearChat"), Qt::darkRed }, { QStringLiteral("kiv/vCard"), Qt::darkGreen },
                  { QStringLiteral("kiv/history"), Qt::darkBlue }, { QStringLiteral("kiv/smile"), Qt::darkYellow } };
        QString body = QStringLiteral("<meta><name>Kivora %1</name><size>%1</size></meta>").arg(size);
        // Writes one plain coloured square per icon and lists it in the same step, so the file
        // names i0.png to i3.png match those in the definition.
        for (int i = 0; i < icons.size(); ++i) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(icons.at(i).second);
            QVERIFY(image.save(folder.filePath(QStringLiteral("i%1.png").arg(i))));
            body += QStringLiteral("<icon><x xmlns='name'>%1</x><object mime='image/png'>i%2.png</object></icon>")
                        .arg(icons.at(i).first)
                        .arg(i);
        }
        QFile icondef(folder.filePath(QStringLiteral("icondef.xml")));
        QVERIFY(icondef.open(QIODevice::WriteOnly | QIODevice::Truncate));
        icondef.write(QStringLiteral("<icondef>%1</icondef>").arg(body).toUtf8());
        icondef.close();
        setOption("options.iconsets.system", name);
        // Returns to the default set at the end of the row, so the windows of later cases do not
        // take this size.
        const auto restore = qScopeGuard([] { setOption("options.iconsets.system", QStringLiteral("default")); });
        // Setting the option alone has already loaded the new set; this is checked before a window
        // is built from it.
        QCOMPARE(KivIconset::instance()->system().iconSize(), size);

        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        auto *toolbar = chat->findChild<QToolBar *>(QStringLiteral("toolbar"));
        auto *status = chat->findChild<QWidget *>(QStringLiteral("lb_status"));
        QVERIFY(toolbar && status);
        QVERIFY(toolbar->isVisible() && status->isVisible());
        QCOMPARE(toolbar->iconSize(), QSize(size, size));
        QCOMPARE(status->size(), QSize(size, size));
        // Minimum and maximum equal to the size keep the layout from stretching or squeezing the
        // icon.
        QCOMPARE(status->minimumSize(), QSize(size, size));
        QCOMPARE(status->maximumSize(), QSize(size, size));
        QWidget *clear = toolbar->widgetForAction(chat->chatAction(QStringLiteral("chat_clear")));
        QTRY_VERIFY(clear && clear->isVisible());
        // A tool button may add a border around its icon, so its height is only bounded from
        // below.
        QVERIFY(clear->height() >= size);
        saveShot(chat->window(), QStringLiteral("chatwindow-iconset-%1.png").arg(size));
        saveShot(toolbar, QStringLiteral("chatwindow-iconset-%1-toolbar.png").arg(size));

        // The status icon keeps the size when the window takes the options again.
        controller->slotApplyOptions();
        QCOMPARE(status->size(), QSize(size, size));
    }

    // An encrypted send that gpg refuses shows the error box; its "Diagnostics" shows what
    // gpg said, as often as asked, and the line stays in the editor.
    void failedEncryptedSendOffersGpgsText()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        // An empty folder as gpg's home gives a keyring without keys and keeps the case away from
        // the user's own.
        QTemporaryDir gnupgHome;
        const QByteArray savedHome = qgetenv("GNUPGHOME");
        qputenv("GNUPGHOME", QFile::encodeName(gnupgHome.path()));
        const UserAccount before = alice->userAccount();
        UserListItem *bobItem = alice->find(XMPP::Jid(bobJid.bare()));
        QVERIFY(bobItem);
        // Runs before the folder is removed, because it was declared later. A null value means
        // that the variable was not set at all, and then it has to be unset and not left empty.
        const auto restore = qScopeGuard([&] {
            bobItem->setPublicKeyID(QString());
            alice->setUserAccount(before);
            setOption("options.pgp.always-enabled", false);
            setOption("plugins.auto-load.openpgp", false);
            controller->slotApplyOptions();
            if (savedHome.isNull())
                qunsetenv("GNUPGHOME");
            else
                qputenv("GNUPGHOME", savedHome);
        });
        // The account has a key, the contact one this keyring does not hold.
        UserAccount withKey = before;
        withKey.pgpSecretKeyId = QStringLiteral("00000000DEADBEEF");
        alice->setUserAccount(withKey);
        bobItem->setPublicKeyID(QStringLiteral("0123456789ABCDEF"));
        setOption("plugins.auto-load.openpgp", true);
        setOption("options.pgp.always-enabled", true);
        // The options are applied before the window opens, so the new chat starts with encryption
        // switched on.
        controller->slotApplyOptions();

        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        QVERIFY(chat->chatAction(QStringLiteral("chat_pgp"))->isChecked());
        QString diagnostics;
        QString diagnosticsTitle;
        KivoraTest::ModalDriver modals;
        // The steps are prepared before the line is sent. They run in this order: error box,
        // diagnostics, the error box again, diagnostics a second time, then Ok.
        modals
            .then<QMessageBox>([](QMessageBox *box) {
                saveShot(box, QStringLiteral("chatwindow-encryption-error.png"));
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == QLatin1String("Diagnostics"))
                        button->click();
                }
            })
            .then<QDialog>([&](QDialog *window) {
                // A QMessageBox is a QDialog too, so this makes sure that the step met the
                // diagnostics window and not the error box.
                QVERIFY(!qobject_cast<QMessageBox *>(window));
                diagnosticsTitle = window->windowTitle();
                diagnostics = window->findChild<QPlainTextEdit *>()->toPlainText();
                saveShot(window, QStringLiteral("chatwindow-encryption-diagnostics.png"));
                window->reject();
            })
            .thenClick(QStringLiteral("Diagnostics"))
            .then<QDialog>([](QDialog *window) { window->reject(); })
            .thenClick(QMessageBox::Ok);
        const QString line = QStringLiteral("Kivora secret for bob");
        typeAndSend(chat, line);
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 30000);
        ChatEdit *edit = chat->findChild<ChatEdit *>();
        // The editor is blocked while the encryption is being tried; its text is compared after it
        // is usable again.
        QTRY_VERIFY(edit->isEnabled());

        // Three of the five steps meet the error box: two for "Diagnostics" and one for Ok. It has
        // to show the same text each time.
        QCOMPARE(modals.texts.size(), 3);
        QCOMPARE(modals.titles.first(), QStringLiteral("Error"));
        for (const QString &text : std::as_const(modals.texts))
            QCOMPARE(text,
                QStringLiteral("There was an error trying to send the message encrypted.\n"
                               "Reason: GnuPG ended with exit code 2."));
        QCOMPARE(diagnosticsTitle, QStringLiteral("OpenPGP Diagnostic Text"));
        // gpg's own words on the key it could not use.
        QVERIFY2(diagnostics.contains(QStringLiteral("0123456789ABCDEF"))
                && diagnostics.contains(QStringLiteral("No public key")),
            qPrintable(diagnostics));
        QCOMPARE(edit->toPlainText(), line);
        // A line that was not sent must not appear as though it had been.
        QVERIFY(!viewText(chat).contains(line));
    }

    void editorMenusTakeTheChatStyle_data()
    {
        QTest::addColumn<bool>("otherEditor");
        QTest::newRow("editor of the window") << false;
        QTest::newRow("editor made later") << true;
    }

    void editorMenusTakeTheChatStyle()
    {
        // In the second row, the style has to reach an editor that did not exist when the window
        // took its options.
        QFETCH(bool, otherEditor);
        const QString css = QStringLiteral("QMenu { background-color: rgb(250, 240, 200); }");
        setOption("options.ui.chat.css", css);
        setOption("options.ui.chat.use-expanding-line-edit", false);
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        // The holder makes a new editor when the editor's kind changes.
        if (otherEditor)
            setOption("options.ui.chat.use-expanding-line-edit", true);

        QString menuStyle;
        // Set up before the trigger, since trigger() does not return while the menu is open. The
        // timer fires inside the menu's own event loop.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            QWidget *menu = QApplication::activePopupWidget();
            menuStyle = menu->styleSheet();
            saveShot(menu, QStringLiteral("chatwindow-format-menu.png"));
            // Closing the menu lets trigger() below return.
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        chat->chatAction(QStringLiteral("chat_html_text"))->trigger();
        // Compared after trigger() has returned, when the timer's function has already filled in
        // the style.
        QCOMPARE(menuStyle, css);
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.css"));
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.use-expanding-line-edit"));
    }

    // The command and its argument are matched without regard to case, and "request" has to be the
    // one argument. Other forms ask nobody.
    void authRequestAsksTheContact_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("asked");
        QTest::newRow("auth request") << QStringLiteral("auth request") << true;
        QTest::newRow("in capitals") << QStringLiteral("AUTH Request") << true;
        QTest::newRow("no argument") << QStringLiteral("auth") << false;
        QTest::newRow("other argument") << QStringLiteral("auth please") << false;
        QTest::newRow("two arguments") << QStringLiteral("auth request now") << false;
    }

    void authRequestAsksTheContact()
    {
        QFETCH(QString, line);
        QFETCH(bool, asked);
        // Someone not in the roster yet.
        const KivoraTest::ProsodyServer::Account carol
            = fixture.server()->account(fixture.freshUser(QStringLiteral("cwcarol")));
        KivoraTest::ScriptedPeer peer(*fixture.server());
        // The start script adds the handler that reports subscription requests, so none can arrive
        // before the peer listens for them.
        QVERIFY(
            peer.start(carol.jid() + QStringLiteral("/desk"), carol.password, QString::fromLatin1(subscribeWatcher)));
        QStringList received;
        connect(&peer, &KivoraTest::ScriptedPeer::eventReceived, this,
            [&received](const QString &name, const QJsonObject &data) {
                if (name == QLatin1String("message"))
                    received.append(data.value(QStringLiteral("body")).toString());
            });
        QVERIFY(peer.call(QStringLiteral("watch_messages")));
        const XMPP::Jid carolJid(carol.jid());

        KivChatDlg *chat = openChat(carolJid);
        QVERIFY(chat);
        runCommand(chat, line);
        // A wrong argument is not answered with an error either; the rows differ only in what
        // reaches the contact.
        QVERIFY2(!viewText(chat).contains(QStringLiteral("Error")), qPrintable(viewText(chat)));
        // What the command sent reaches her before a message sent after it.
        typeAndSend(chat, QStringLiteral("after the command"));
        QVERIFY(KivoraTest::waitUntil([&] { return received.contains(QStringLiteral("after the command")); }, 10000));
        // Messages from one sender arrive in order, so by now a request would be among the peer's
        // pending events.
        QStringList askedBy;
        for (const KivoraTest::ScriptedProcess::Event &event : peer.pendingEvents()) {
            if (event.name == QLatin1String("subscribe"))
                askedBy.append(event.data.value(QStringLiteral("from")).toString());
        }
        // Comparing lists also catches a request that was sent twice.
        QCOMPARE(askedBy, asked ? QStringList { alice->jid().bare() } : QStringList());
        // The contact is not bob, so cleanup() would leave this window open.
        delete chat;
    }

    // A private chat's address is the room's: asking it would subscribe to the room.
    void authRequestInARoomChatAsksNobody()
    {
        const QString room = QStringLiteral("authroom@") + fixture.server()->mucDomain();
        const KivoraTest::ProsodyServer::Account dana
            = fixture.server()->account(fixture.freshUser(QStringLiteral("cwdana")));
        KivoraTest::ScriptedPeer owner(*fixture.server());
        QVERIFY(owner.start(
            dana.jid() + QStringLiteral("/desk"), dana.password, QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")));
        // The room has to exist, with dana in it, before alice joins and opens a private chat with
        // her.
        QVERIFY(owner.call(QStringLiteral("create"), { { "room", room }, { "nick", "dana" } }, 15000));
        setOption("options.muc.accept-defaults", true);
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Kiv")), true,
            true);
        const XMPP::Jid occupant(room + QStringLiteral("/dana"));
        // The address is a private one only once alice's side knows it as an occupant of a joined
        // room.
        QVERIFY(KivoraTest::waitUntil([&] { return alice->rooms()->isOccupant(occupant); }, 15000));

        KivChatDlg *chat = openChat(occupant);
        QVERIFY(chat);
        runCommand(chat, QStringLiteral("auth request"));
        QTRY_VERIFY(viewText(chat).contains(QStringLiteral("Authorization is not asked through a room")));
        // Whatever the command sent went out before this message.
        typeAndSend(chat, QStringLiteral("after the command"));
        // The stanzas alice sends are logged, so the message showing up there proves that an
        // earlier request would be in the log as well.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !KivoraTest::ringTexts(alice, false).filter(QStringLiteral("after the command")).isEmpty(); },
            10000));
        // The address is matched without its closing quote, so a request to the room and one to an
        // occupant of it are both found.
        QCOMPARE(KivoraTest::ringTexts(alice, false)
                     .filter(QStringLiteral("type=\"subscribe\""))
                     .filter(QStringLiteral("to=\"%1").arg(room)),
            QStringList());
        delete chat;
    }

    void pgpButtonFollowsThePlugin()
    {
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        auto *toolbar = chat->findChild<QToolBar *>(QStringLiteral("toolbar"));
        QAction *pgp = chat->chatAction(QStringLiteral("chat_pgp"));
        QVERIFY(pgp);
        QVERIFY(toolbar->actions().contains(chat->chatAction(QStringLiteral("chat_clear"))));
        // A tool bar has a widget for an action only while it contains that action, so null means
        // that the button is absent.
        const auto onToolbar = [&] {
            return bool(toolbar->widgetForAction(pgp));
        };

        const bool pluginOn = KivOptions::instance()->getOption(QStringLiteral("plugins.auto-load.openpgp")).toBool();
        QVERIFY(!pluginOn);
        QVERIFY(!onToolbar());
        // The rebuilt tool bar lays its buttons out on the next pass of the event loop.
        const auto laidOut = [&] {
            // The button is looked up again on each try, because rebuilding the tool bar may
            // replace the earlier one.
            QWidget *clear = toolbar->widgetForAction(chat->chatAction(QStringLiteral("chat_clear")));
            return clear && clear->isVisible();
        };
        setOption("plugins.auto-load.openpgp", true);
        controller->slotApplyOptions();
        // Whether the button is on the bar is settled as soon as the options are applied; only its
        // layout needs the retry.
        QVERIFY(onToolbar());
        QTRY_VERIFY(laidOut() && toolbar->widgetForAction(pgp)->isVisible());
        saveShot(chat->window(), QStringLiteral("chatwindow-pgp-on.png"));
        setOption("plugins.auto-load.openpgp", false);
        controller->slotApplyOptions();
        QVERIFY(!onToolbar());
        QTRY_VERIFY(laidOut());
        saveShot(chat->window(), QStringLiteral("chatwindow-pgp-off.png"));
    }

    // The chat settles on the contact's resource without telling of a switch.
    void openingAChatTellsOfNoSwitch()
    {
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        // The chat opens on the contact and takes on a resource shortly after. Waiting for that
        // makes sure the silent switch has taken place before the view is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!chat->jid().resource().isEmpty(), 10000);
        QVERIFY(bobSays(QStringLiteral("hello from the desk")));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("hello from the desk")), 10000);
        // The message has come from the resource that was chosen, so neither the choice nor the
        // message may leave a notice.
        QVERIFY2(!viewText(chat).contains(QStringLiteral("Contact has been switched")), qPrintable(viewText(chat)));
    }

    // An emoji with a skin tone, a joined emoji, a flag and a keycap are one picture each,
    // even where the emoticons have a picture for the first emoji alone.
    void emojiSequencesAreOnePicture_data()
    {
        // Each value is a sequence of several code points that has to stay together, for instance
        // a thumb followed by a skin tone, or two emoji tied by U+200D.
        QTest::addColumn<QString>("emoji");
        QTest::newRow("skin tone") << QStringLiteral("\U0001F44D\U0001F3FD");
        QTest::newRow("joined") << QStringLiteral("\U0001F44D\u200D\U0001F525");
        QTest::newRow("country flag") << QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("subdivision flag")
            << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
        QTest::newRow("keycap") << QStringLiteral("#\uFE0F\u20E3");
    }

    void emojiSequencesAreOnePicture()
    {
        QFETCH(QString, emoji);
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        // Lines of earlier rows come back from the history with their pictures, so they are noted
        // before the new message arrives.
        const QStringList before = iconTexts(chat);
        const QString said = QStringLiteral("Kivora says (%1)").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(bobSays(said + QLatin1Char(' ') + emoji));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(said), 10000);
        QStringList added = iconTexts(chat);
        // Takes out one entry for each earlier picture, so an equal emoji in the new message would
        // still be left over.
        for (const QString &text : before)
            added.removeOne(text);
        // Exactly one picture with the complete sequence. A split would give several entries or
        // one with a shorter text.
        QCOMPARE(added, QStringList { emoji });
        if (QByteArray(QTest::currentDataTag()) == "skin tone")
            saveShot(chat->window(), QStringLiteral("chatwindow-emoji.png"));
    }

    // A correction takes the place and the time of the message it corrects, whether it
    // names the first message or the last correction, and shows that it was edited.
    void correctionKeepsPlaceAndTime()
    {
        // The message corrected is older than the last few lines the chat shows on opening.
        setOption("options.ui.chat.history.preload-history-size", 50);
        // The concrete SQLite store is needed because the case calls its commit() before it reads
        // back.
        auto *store = qobject_cast<EDBSqLite *>(controller->historyStore()->database());
        QVERIFY(store);
        const XMPP::Jid bobBare(bobJid.bare());
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
        // The extra part goes in as raw XML after the body: a delay stamp for the first message, a
        // replace element for the corrections.
        const auto say = [&](const QString &id, const QString &body, const QString &extra) {
            bob->send(QStringLiteral("send_raw"),
                { { "xml",
                    QStringLiteral("<message to='%1' type='chat' id='%2'><body>%3</body>%4</message>")
                        .arg(alice->jid().bare(), id + run, body, extra) } });
        };
        const auto replacing = [&](const QString &id) {
            return QStringLiteral("<replace xmlns='urn:xmpp:message-correct:0' id='%1'/>").arg(id + run);
        };
        // Written an hour ago, read now.
        const QString stamp = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
        say(QStringLiteral("first"), QStringLiteral("Ortho tpyo"),
            QStringLiteral("<delay xmlns='urn:xmpp:delay' stamp='%1'/>").arg(stamp));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Ortho tpyo")), 10000);
        const QString original = lineWith(chat, QStringLiteral("Ortho tpyo"));
        // The time is the text up to and including the first "]". If there is none, indexOf()
        // gives -1, the length becomes 0 and the next check fails on the empty string.
        const QString time = original.left(original.indexOf(QLatin1Char(']')) + 1);
        QVERIFY2(time.startsWith(QLatin1Char('[')), qPrintable(original));
        say(QStringLiteral("later"), QStringLiteral("a later line"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("a later line")), 10000);

        struct Correction {
            const char *id;
            const char *replaces;
            const char *body;
        };
        // After the first correction, the second names a message that was already corrected, and
        // the third names a correction. In both cases the same line has to change.
        const Correction corrections[] = {
            { "fix1", "first", "Ortho typo" },
            // Another client names the first message in each correction of it.
            { "fix2", "first", "Ortho typo fixed" },
            // Ours names the last correction.
            { "fix3", "fix2", "Ortho typo fixed twice" },
        };
        for (const Correction &correction : corrections) {
            const QString body = QString::fromLatin1(correction.body);
            say(QString::fromLatin1(correction.id), body, replacing(QString::fromLatin1(correction.replaces)));
            // Each body begins with the one before it, so endsWith() tells "Ortho typo" from
            // "Ortho typo fixed" where a plain search would not.
            QTRY_VERIFY_WITH_TIMEOUT(lineWith(chat, QStringLiteral("Ortho")).endsWith(body), 10000);
            const QString text = viewText(chat);
            QCOMPARE(text.count(QStringLiteral("Ortho")), 1);
            QVERIFY2(text.indexOf(body) < text.indexOf(QStringLiteral("a later line")), qPrintable(text));
            QVERIFY2(
                lineWith(chat, body).startsWith(time), qPrintable(lineWith(chat, body) + QLatin1String(" / ") + time));
            // One mark stays however often the line is corrected.
            QCOMPARE(picturesNamed(chat, QStringLiteral("icon:log_icon_corrected")), 1);
        }
        saveShot(chat->window(), QStringLiteral("chatwindow-corrected.png"));

        // Opened again, the chat fills from the history the same way.
        // Once the last correction is in the store.
        const auto lastStored = [&] {
            store->commit();
            EDBHandle handle(store);
            handle.get(alice->userAccount().id, bobBare, QDateTime(), EDB::Backward, 0, 1);
            if (!KivoraTest::waitUntil([&] { return !handle.busy(); }, 5000) || handle.result().isEmpty())
                return QString();
            const XMPP::Message *message = HistoryEvent::messageOf(*handle.result().first()->event);
            return message ? message->body() : QString();
        };
        // Without this wait, the window could be opened again before the store has the last
        // correction.
        QVERIFY(KivoraTest::waitUntil([&] { return lastStored() == QLatin1String("Ortho typo fixed twice"); }, 10000));
        delete chat;
        chat = openChat(bobJid);
        QVERIFY(chat);
        // The history, then what was still unread, in place too.
        QTRY_VERIFY2_WITH_TIMEOUT(
            viewText(chat).contains(QStringLiteral("Ortho typo fixed twice")), qPrintable(viewText(chat)), 10000);
        const QString replayed = viewText(chat);
        QVERIFY2(replayed.count(QStringLiteral("Ortho")) == 1, qPrintable(replayed));
        QVERIFY2(replayed.indexOf(QStringLiteral("Ortho typo fixed twice"))
                < replayed.indexOf(QStringLiteral("a later line")),
            qPrintable(replayed));
        // The time is compared with the one taken before the window was closed, so the history has
        // to give back the original's time too.
        QVERIFY2(lineWith(chat, QStringLiteral("Ortho")).startsWith(time), qPrintable(replayed));
        QCOMPARE(picturesNamed(chat, QStringLiteral("icon:log_icon_corrected")), 1);
        saveShot(chat->window(), QStringLiteral("chatwindow-corrected-history.png"));
        // Restores the default amount of history for the cases that come after.
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.history.preload-history-size"));
    }

    // The line about a contact going offline carries what it said when it left, and the
    // contact keeps when it was last seen.
    void offlineLineCarriesTheContactsLastWords()
    {
        KivChatDlg *chat = openChat(bobJid);
        QVERIFY(chat);
        // One second earlier, because the time stored for the contact may be coarser than the
        // clock read here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        bob->send(QStringLiteral("send_raw"),
            { { "xml", QStringLiteral("<presence type='unavailable'><status>Gone fishing</status></presence>") } });
        QTRY_VERIFY_WITH_TIMEOUT(viewText(chat).contains(QStringLiteral("Gone fishing")), 10000);
        // The roster entry belongs to the bare address, so the resource is taken off before the
        // lookup.
        const UserListItem *item = alice->find(bobJid.withResource(QString()));
        QVERIFY(item);
        QCOMPARE(item->lastUnavailableStatus().status(), QStringLiteral("Gone fishing"));
        QVERIFY(item->lastAvailable() >= before);
        // Brings bob back online, since the cases share him; the wait makes sure alice has seen it
        // before the case ends.
        bob->send(QStringLiteral("send_raw"), { { "xml", QStringLiteral("<presence/>") } });
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(bobJid.withResource(QString()))->isAvailable(), 10000);
    }

    // A message the chat window did not write, such as a forward, is kept in the history
    // with the time it was sent, after what came before it.
    void aForwardedMessageIsKeptWithItsSendTime()
    {
        auto *store = qobject_cast<EDBSqLite *>(controller->historyStore()->database());
        QVERIFY(store);
        // A contact of its own: the history of the other cases stays as they expect it.
        XMPP::Jid daveJid;
        const std::unique_ptr<KivoraTest::ScriptedPeer> dave = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("cwdave"), QStringLiteral("desk"), QString(), &daveJid);
        QVERIFY(dave);
        // An earlier stored line gives the history an end, so the forward has to come after
        // something and be found as the newest.
        QVERIFY(dave->call(QStringLiteral("send_message"),
            { { "to", alice->jid().bare() }, { "body", "Dave's earlier line" }, { "type", "chat" } }, 10000));
        const XMPP::Jid daveBare(daveJid.bare());
        // Returns the body together with its time, so both come from the same event. On failure
        // both parts are empty and the polling goes on.
        const auto latestStored = [&] {
            store->commit();
            EDBHandle handle(store);
            handle.get(alice->userAccount().id, daveBare, QDateTime(), EDB::Backward, 0, 1);
            if (!KivoraTest::waitUntil([&] { return !handle.busy(); }, 5000) || handle.result().isEmpty())
                return std::make_pair(QString(), QDateTime());
            const KivEvent &event = *handle.result().first()->event;
            const XMPP::Message *message = HistoryEvent::messageOf(event);
            return std::make_pair(message ? message->body() : QString(), HistoryEvent::timeStamp(event));
        };
        QVERIFY(
            KivoraTest::waitUntil([&] { return latestStored().first == QLatin1String("Dave's earlier line"); }, 10000));

        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // The forwarded message sits inside another: the inner one keeps bob as its sender, and
        // the outer one carries the type and a readable body.
        XMPP::Message inner;
        inner.setFrom(bobJid);
        inner.setBody(QStringLiteral("Kivora at noon"));
        XMPP::Forwarding forwarding;
        forwarding.setType(XMPP::Forwarding::Forwarded);
        forwarding.setMessage(inner);
        XMPP::Message outer;
        outer.setType(XMPP::Message::Chat);
        outer.setBody(QStringLiteral("Forwarded: Kivora at noon"));
        outer.setForwarded(forwarding);
        KivContact *contact = alice->findContact(daveBare);
        QVERIFY(contact);
        // The contact list names the receivers, so the message has no address of its own here. No
        // chat window with dave is open that could have stored it.
        controller->forwardMessage({ contact }, outer);
        QVERIFY(KivoraTest::waitUntil(
            [&] { return latestStored().first == QLatin1String("Forwarded: Kivora at noon"); }, 10000));
        const QDateTime stored = latestStored().second;
        QVERIFY(stored.isValid());
        // The stored time has to lie between the moment before sending and now, with a second of
        // slack at either end.
        QVERIFY2(stored >= before && stored <= QDateTime::currentDateTime().addSecs(1),
            qPrintable(stored.toString(Qt::ISODate)));
    }
};

KIVORA_TEST(ChatWindowServerTest)
#include "tst_chatwindow_server.moc"
