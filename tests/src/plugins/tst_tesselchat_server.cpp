/*
 * Drives the program's chat and room windows with clicks and typed text against a Prosody test
 * server, and checks what its OMEMO plug-in does on screen, on the wire and on disk. One KivCon,
 * started once, serves all the test functions, so options and the plug-in's on or off state carry
 * from one to the next, while each function makes accounts with fresh user names. Many tests share
 * a path: wait until the toolbar button reports encryption as available, enable it from the menu,
 * send, answer the trust question, then compare the chat's text with the recorded stanzas. The
 * free helpers return null or an empty value when a thing is not there yet, which lets the QTRY
 * macros poll them. Scripted peers play the foreign devices.
 */
#include "testregistry.h"

#include "carbonsmanager.h"
#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "conferencebookmark.h"
#include "conversation.h"
#include "conversations.h"
#include "eventqueue.h"
#include "gcmaindlg.h"
#include "interfaces/pluginfilters.h"
#include "interfaces/pluginmenus.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "openurl.h"
#include "playencrypted.h"
#include "pluginaccountinfo.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginprograminfo.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QAction>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

#include <sys/stat.h>

#include <memory>

using namespace PluginTest;

namespace {

// One name serves three purposes: it finds the plug-in's host, completes the "plugins.auto-load."
// option and, with "-plugin" appended, names the toolbar action. setPluginOption() spells the same
// name inside its literal prefix, so the two have to change together.
const QString omemoShortName = QStringLiteral("omemo");

// Reads the chat log as plain text through the object names "log" and "chatTextView". A null
// window, a window without a log and an empty log all give an empty string, so callers can poll it
// while the window is still being built.
QString omemoChatText(QWidget *chatWindow)
{
    auto *view = chatWindow ? chatWindow->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

// Whether the last message the user sent in the chat shows its delivery tick.
bool lastSentIsDelivered(QWidget *chatWindow)
{
    // Follows the same two object names as omemoChatText(), but needs the text widget itself,
    // because a tick is an image in the document and plain text would lose its name.
    auto *view = chatWindow ? chatWindow->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    if (!text)
        return false;
    // The log is one document in message order, so a walk over its blocks and their fragments
    // meets the ticks from oldest to newest. Overwriting the name at each match leaves the tick of
    // the last message sent.
    QTextDocument *document = text->document();
    QString last;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().name().startsWith(QLatin1String("icon:delivery")))
                last = format.toImageFormat().name();
        }
    }
    // No tick in the log means that no sent message is shown yet; that counts as not delivered,
    // and a polling caller simply tries again.
    if (last.isEmpty())
        return false;
    // The name found above says only that the image is a tick, not which state it is in. The state
    // is read by fetching the picture behind the name from the document's resources and comparing
    // its pixels with those of the log's own icons.
    const auto picture = [document](const QString &name) {
        return document->resource(QTextDocument::ImageResource, QUrl(name)).value<QPixmap>().toImage();
    };
    const QImage shown = picture(last);
    // The pictures for "sent" are ruled out before those for "delivered" are accepted. The order
    // matters if icons fail to load: null images compare equal to each other, so this test then
    // returns false, where the reverse order would report a delivery that nobody saw.
    if (shown == picture(QStringLiteral("icon:log_icon_send"))
        || shown == picture(QStringLiteral("icon:log_icon_send_encrypted")))
        return false;
    return shown == picture(QStringLiteral("icon:log_icon_delivered"))
        || shown == picture(QStringLiteral("icon:log_icon_delivered_encrypted"));
}

// The plug-in's button on a window's toolbar.
QToolButton *omemoButton(QWidget *window)
{
    // The text is matched by its beginning because it changes with the state: "OMEMO encryption"
    // when the contact can be encrypted for, "OMEMO encryption is not available for this contact"
    // or "for this group" otherwise. Tests that need the available state compare the whole text
    // themselves. The search covers toolbars at any depth below the window.
    for (auto *toolbar : window->findChildren<QToolBar *>()) {
        for (QAction *action : toolbar->actions()) {
            if (action->text().startsWith(QLatin1String("OMEMO encryption")))
                return qobject_cast<QToolButton *>(toolbar->widgetForAction(action));
        }
    }
    // Null also reaches the caller when the toolbar shows the action with something other than a
    // QToolButton, since the cast above fails then. Tests therefore check the result before they
    // use its default action.
    return nullptr;
}

// Takes whatever popup is active and accepts it if it is a visible menu. It does not check whose
// menu it is, so it belongs right after a click on the plug-in's button or a trigger of its
// action.
QMenu *openOmemoMenu()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

// Returns the texts in menu order, raw, with the "&" that marks a keyboard shortcut still in them.
// That is why the tests expect "Show own &fingerprint" and not the text as it looks on screen.
QStringList visibleEntries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

// Clicks the menu entry with that text, as the user does.
bool chooseEntry(QMenu *menu, const QString &text)
{
    // The text must match completely, "&" included. The click goes to the middle of the entry's
    // rectangle in the menu, so the menu has to be open and laid out; triggering the action
    // directly would skip the mouse handling and leave the menu standing. False means that no
    // visible entry has the text, which callers turn into a failure.
    for (QAction *action : menu->actions()) {
        if (action->text() == text && action->isVisible()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// The question is recognised by its window title alone. Callers poll until the result is not null,
// because the box opens some time after the message was sent, and they answer it through
// boxButton().
QMessageBox *trustQuestion()
{
    return shownMessageBox(QStringLiteral("Manage OMEMO keys"));
}

// Compares whole texts, which keeps "Trust" apart from "Do not trust"; a search for a part of the
// text could hit the wrong answer if their spelling came closer. The result is null when no button
// fits or the one that fits is not a QPushButton.
QPushButton *boxButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Types into the chat's editor and sends with Return. A failing QVERIFY in here marks the test as
// failed but returns from this helper alone, so the calling test still runs its next line. The
// macro's bare return is also why the helper gives back nothing.
void typeAndSend(QWidget *chat, const QString &text)
{
    QWidget *box = chat->findChild<QWidget *>(QStringLiteral("mle"));
    auto *edit = box ? box->findChild<ChatEdit *>() : nullptr;
    QVERIFY(edit);
    // The window must be active before the focus is set: a widget in an inactive window does not
    // get the keyboard focus, and the Return below would not behave as a user's key press does.
    chat->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(chat->window()));
    edit->setFocus();
    // Typed through the input method, as "é" and "✓" reach the edit.
    QInputMethodEvent typed;
    // The whole text arrives as one committed string, inserted at the cursor. Text already in the
    // editor stays there and is sent along with it, so a test that types again after a refused
    // message has to clear the editor first.
    typed.setCommitString(text);
    QApplication::sendEvent(edit, &typed);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The payload of the last item the stanzas published on each node, as XML text.
QHash<QString, QString> publishedItems(const QStringList &sent)
{
    // The hash is keyed by node name, so a later publication on a node replaces an earlier one: if
    // a device list goes out twice, the second remains. Two entries therefore mean two different
    // nodes, which is what the callers wait for, one for the device list and one for the bundle.
    QHash<QString, QString> items;
    for (const QString &text : sent) {
        QDomDocument doc;
        // The text search comes first because it is cheap and spares the XML parser the bulk of
        // the traffic. Text that does not parse as a document by itself, such as a stream header,
        // is passed over and not treated as an error.
        if (!text.contains(QStringLiteral("<publish")) || !doc.setContent(text))
            continue;
        // A missing element yields a null element, and asking that for a child yields null again.
        // A stanza of another shape thus runs through the chain without special cases and is
        // dropped by the null check on the payload.
        const QDomElement publish = doc.documentElement()
                                        .firstChildElement(QStringLiteral("pubsub"))
                                        .firstChildElement(QStringLiteral("publish"));
        const QDomElement payload = publish.firstChildElement(QStringLiteral("item")).firstChildElement();
        if (payload.isNull())
            continue;
        // The payload is kept as text and not as an element, so that it can be handed to a
        // scripted peer as a plain JSON string and parsed there or here again.
        QString xml;
        QTextStream stream(&xml);
        payload.save(stream, 0);
        items.insert(publish.attribute(QStringLiteral("node")), xml);
    }
    return items;
}

// The stanzas among sent that ask jid for its OMEMO device list or bundles.
QStringList keyRequestsTo(const QStringList &sent, const QString &jid)
{
    // Works on the raw text of the stanzas and not on parsed XML, hence both kinds of quotes.
    QStringList requests;
    for (const QString &text : sent) {
        // The closing quote is part of the search, so the address has to match completely: a
        // longer address that begins with the same characters does not count, nor does one with a
        // resource behind it. Device lists and bundles are requested from the bare JID.
        const bool toJid = text.contains(QStringLiteral("to='") + jid + QLatin1Char('\''))
            || text.contains(QStringLiteral("to=\"") + jid + QLatin1Char('"'));
        // "<items" marks a request for a node's content; a publication carries "<publish" and
        // "<item" instead and stays out. The bundle node is matched up to its colon because the
        // device's number follows there.
        if (toJid && text.contains(QStringLiteral("<items"))
            && (text.contains(QStringLiteral("eu.siacs.conversations.axolotl.devicelist"))
                || text.contains(QStringLiteral("eu.siacs.conversations.axolotl.bundles:"))))
            requests.append(text);
    }
    return requests;
}

// The stanzas among sent addressed to the bare JID or one of its resources.
QStringList stanzasTo(const QStringList &sent, const QString &bareJid)
{
    // Wider than keyRequestsTo(): it collects every kind of stanza, so an empty result proves that
    // nothing at all was sent to the address.
    QStringList addressed;
    for (const QString &text : sent) {
        for (const QString &quote : { QStringLiteral("'"), QStringLiteral("\"") }) {
            const QString start = QStringLiteral("to=") + quote + bareJid;
            const qsizetype at = text.indexOf(start);
            if (at < 0)
                continue;
            // The character behind the address decides. A closing quote means the bare JID, a
            // slash means one of its resources, and anything else means a longer address that
            // merely starts the same way. At the end of the text the null character stands in and
            // matches neither.
            const QChar after = at + start.size() < text.size() ? text.at(at + start.size()) : QChar();
            if (after == quote.at(0) || after == QLatin1Char('/')) {
                addressed.append(text);
                // A stanza is added once, even if both kinds of quotes would match in it.
                break;
            }
        }
    }
    return addressed;
}

// A client of the account that reads the item ids of a device list.
const char deviceListReader[]
    = "@peer.command(\"list_items\")\n"
      "async def list_items(args):\n"
      "    iq = xmpp.make_iq_get(ito=args[\"jid\"])\n"
      "    iq.xml.append(ET.fromstring(\"<pubsub xmlns='http://jabber.org/protocol/pubsub'>\"\n"
      "                                \"<items node='eu.siacs.conversations.axolotl.devicelist'/></pubsub>\"))\n"
      "    reply = await iq.send(timeout=10)\n"
      "    return [item.get(\"id\") for item in reply.xml.iter(\"{http://jabber.org/protocol/pubsub}item\")]\n";

// A room occupant without OMEMO: makes a room that shows real addresses and tells what
// comes to it in private.
const char plainOccupant[]
    = "MUC = \"http://jabber.org/protocol/muc\"\n"
      "joined = {}\n"
      "\n"
      "@peer.command(\"create\")\n"
      "async def create(args):\n"
      "    room = args[\"room\"]\n"
      "    joined[room] = asyncio.get_event_loop().create_future()\n"
      "    xmpp.send_raw(\"<presence to='%s/%s'><x xmlns='%s'/></presence>\" % (room, args[\"nick\"], MUC))\n"
      "    await asyncio.wait_for(joined[room], 10)\n"
      "    iq = xmpp.make_iq_set(ito=room)\n"
      "    iq.xml.append(ET.fromstring(\n"
      "        \"<query xmlns='%s#owner'><x xmlns='jabber:x:data' type='submit'>\"\n"
      "        \"<field var='FORM_TYPE'><value>%s#roomconfig</value></field>\"\n"
      "        \"<field var='muc#roomconfig_whois'><value>anyone</value></field></x></query>\" % (MUC, MUC)))\n"
      "    await iq.send(timeout=10)\n"
      "    return {}\n"
      "\n"
      "def on_presence(pres):\n"
      "    x = pres.xml.find(\"{%s#user}x\" % MUC)\n"
      "    room = pres[\"from\"].bare\n"
      "    own = x is not None and any(s.get(\"code\") == \"110\" for s in x.findall(\"{%s#user}status\" % MUC))\n"
      "    if own and room in joined and not joined[room].done():\n"
      "        joined[room].set_result(True)\n"
      "\n"
      "def on_message(msg):\n"
      "    if msg[\"type\"] == \"chat\":\n"
      "        peer.emit(\"private\", {\"from\": str(msg[\"from\"]), \"body\": msg[\"body\"], \"xml\": str(msg)})\n"
      "\n"
      "xmpp.add_event_handler(\"presence\", on_presence)\n"
      "xmpp.add_event_handler(\"message\", on_message)\n";

} // namespace

// The OMEMO plug-in in a running program with two accounts: the chat window's
// "OMEMO encryption" button and its menu, trust questions that leave the program running,
// and the plain history of encrypted group chats.
class TesselChatServerTest : public QObject {
    Q_OBJECT

private:
    // The server all accounts live on. It is started in initTestCase() and ended after the session
    // has been deleted, so the accounts do not lose their server while they are still in use.
    KivoraTest::ServerFixture fixture;
    // Owned by the class, though held as a raw pointer: initTestCase() creates it and
    // cleanupTestCase() deletes it. It is null until then, and deleting null is harmless if the
    // setup stopped before creating it.
    KivCon *session = nullptr;
    // Borrowed from the session and not deleted here; it must not be used once the session is
    // gone.
    PluginManager *manager = nullptr;

    // Looks the plug-in up at each call and does not keep the pointer, because tests switch the
    // plug-in off and on again. The result is null without a host; callers pass it through
    // qobject_cast, which takes null and gives null back, and then check the interface they got.
    QObject *plugin() const
    {
        PluginHost *host = hostOf(manager, omemoShortName);
        return host ? host->instance() : nullptr;
    }

    // Takes the name without its prefix: "always-enabled" becomes
    // "plugins.options.omemo.always-enabled". The options belong to the whole process, so a value
    // set here stays for the tests that follow until somebody sets it again.
    void setPluginOption(const char *name, const QVariant &value)
    {
        KivOptions::instance()->setOption(QStringLiteral("plugins.options.omemo.") + QLatin1String(name), value);
    }

    // Sets the auto-load option and then waits for the manager to follow, up to ten seconds,
    // because the change need not be complete when setOption() returns. A timeout fails the test,
    // but as in typeAndSend() the caller's next line still runs.
    void switchPlugin(bool on)
    {
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + omemoShortName, on);
        QTRY_COMPARE_WITH_TIMEOUT(manager->isPluginEnabled(omemoShortName), on, 10000);
    }

    // Registers a fresh user built from the prefix, adds the account to the running session and
    // brings it online. Null means that it did not come online, although the account was already
    // created in the contact list. Tests that must see the first stanzas after login do these
    // steps themselves, since the account is online before a caller could start recording.
    KivAccount *account(const QString &prefix)
    {
        KivAccount *a = session->contactList()->createAccount(fixture.record(fixture.freshUser(prefix)));
        return KivoraTest::goOnline(a) ? a : nullptr;
    }

private slots:
    void initTestCase()
    {
        // start() returns an error text that is empty on success. Comparing with an empty string,
        // instead of testing for emptiness, puts the text into the failure message.
        QCOMPARE(fixture.start(), QString());
        // The profile, the plug-ins and the options are all in place before the session is created
        // further down, so the program starts up on them as it would on a user's existing
        // settings.
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("tesselchat")));
        QVERIFY(!installDeliveredPlugin(QStringLiteral("tessel")).isEmpty());
        QVERIFY(!installDeliveredPlugin(QStringLiteral("trigrid")).isEmpty());
        // Encryption is off until the user turns it on, and every new device is asked about.
        for (const char *name :
            { "always-enabled", "enabled-by-default", "trust-new-own-devices", "trust-new-contact-devices" })
            setPluginOption(name, false);
        // Created after the four options above have been set, so that the plug-in does not load
        // with other values and switch encryption on or trust a device without asking.
        session = new KivCon;
        manager = session->pluginManager();
        // Plug-in load questions are answered with yes in code, so no dialog waits for a user. The
        // answer is set before init(), so that a question raised while the program starts up
        // already finds it.
        manager->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        QVERIFY(session->init());
        // The user has put the plug-in's button on the chat toolbar.
        const QString toolbarActions = QStringLiteral("options.ui.contactlist.toolbars.m0.actions");
        // The list is extended, not replaced, so the toolbar keeps its other buttons, and the
        // check before the append avoids a second "omemo-plugin" entry. The m0 list serves the
        // chat windows and the m1 list, treated in the same way below, the rooms.
        QStringList actions = KivOptions::instance()->getOption(toolbarActions).toStringList();
        if (!actions.contains(omemoShortName + QStringLiteral("-plugin")))
            actions.append(omemoShortName + QStringLiteral("-plugin"));
        KivOptions::instance()->setOption(toolbarActions, actions);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.toolbars.m0.visible"), true);
        const QString roomToolbarActions = QStringLiteral("options.ui.contactlist.toolbars.m1.actions");
        QStringList roomActions = KivOptions::instance()->getOption(roomToolbarActions).toStringList();
        if (!roomActions.contains(omemoShortName + QStringLiteral("-plugin")))
            roomActions.append(omemoShortName + QStringLiteral("-plugin"));
        KivOptions::instance()->setOption(roomToolbarActions, roomActions);
        // The host has to be known to the manager before the plug-in can be switched on; the wait
        // separates a plug-in that was not found from one that was found but did not start.
        QTRY_VERIFY_WITH_TIMEOUT(hostOf(manager, omemoShortName), 10000);
        switchPlugin(true);
    }

    void cleanupTestCase()
    {
        // The plug-in is switched off and the session deleted while the server still runs.
        // endCase() comes last, because the accounts would otherwise lose their connections in the
        // middle of the shutdown.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + omemoShortName, false);
        delete session;
        session = nullptr;
        fixture.endCase();
    }

    // Alice turns encryption on from the chat window, answers the trust question while the
    // program runs on, and bob's open chat shows her text under the untrusted-device notice.
    void chatWindowSwitchesEncryptionOn()
    {
        KivAccount *alice = account(QStringLiteral("omemochata"));
        KivAccount *bob = account(QStringLiteral("omemochatb"));
        QVERIFY(alice && bob);
        // Subscribed both ways, each account may read what the other publishes on PEP. The plug-in
        // needs the contact's device list from there before it can offer encryption.
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QStringList aliceOut;
        // The context object of the connection. When it is destroyed at the end of the test, the
        // connection goes with it; as it is declared after aliceOut, it is destroyed first, so the
        // lambda cannot write into a list that no longer exists while the account lives on in the
        // shared session.
        QObject watching;
        connect(
            alice->client(), &XMPP::Client::xmlOutgoing, &watching, [&aliceOut](const QString &t) { aliceOut += t; });

        // Both accounts live in one process, so their chats can sit in the same tabbed window.
        // Alice's is opened second, as the clicks and the typing that follow are meant for hers.
        QWidget *bobChat = bob->openChat(XMPP::Jid(alice->jid().bare()), KivAccount::ActivateByUser);
        QWidget *chat = alice->openChat(XMPP::Jid(bob->jid().bare()), KivAccount::ActivateByUser);
        QVERIFY(chat && bobChat);
        QVERIFY(QTest::qWaitForWindowExposed(chat->window()));
        QToolButton *button = omemoButton(chat);
        QVERIFY(button && button->defaultAction());
        QAction *action = button->defaultAction();
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        QVERIFY(!action->icon().isNull());
        // Bob's device list reaches alice once the window asked for it.
        QTRY_COMPARE_WITH_TIMEOUT(action->text(), QStringLiteral("OMEMO encryption"), 20000);

        QTest::mouseClick(button, Qt::LeftButton);
        // The menu is polled for because it need not be open yet when the click returns. If the
        // wait fails, the test ends here and does not go on with a null menu.
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QMenu *menu = openOmemoMenu();
        QCOMPARE(visibleEntries(menu),
            QStringList({ QStringLiteral("Enable OMEMO encryption"), QStringLiteral("Manage contact fingerprints"),
                QStringLiteral("Show own &fingerprint") }));
        // The picture documents the look of the menu, but saving it is checked too:
        // KIVORA_BUILD_DIR has to name an existing directory that can be written to, or the test
        // fails at this point.
        QVERIFY(menu->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-menu.png"));
        // The click alone changes nothing.
        QVERIFY(!action->isChecked());
        QVERIFY(chooseEntry(menu, QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(action->isChecked(), 10000);

        typeAndSend(chat, QStringLiteral("héllo ✓"));
        // The question about bob's device is open while this test goes on: nothing waits on it.
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        QMessageBox *question = trustQuestion();
        // A modal box would block the other windows until it is answered. The plug-in has to hold
        // the message back and let the program go on, so this property is tested and not just the
        // presence of the question.
        QVERIFY(!question->isModal());
        QVERIFY(question->text().contains(bob->jid().bare()));
        // While the question is open, nothing encrypted may have left. This check has to come
        // before the click on "Trust", after which the same text is expected in the stanzas.
        QVERIFY(!anyTextHasAll(aliceOut, { QStringLiteral("<encrypted") }));
        QVERIFY(question->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-trust.png"));
        QPushButton *trust = boxButton(question, QStringLiteral("Trust"));
        QVERIFY(trust && boxButton(question, QStringLiteral("Do not trust")));
        QTest::mouseClick(trust, Qt::LeftButton);

        // Answering releases the held message. The encrypted element is looked for together with
        // the storage hint, which asks servers to archive a message that would otherwise look as
        // if it had no text worth keeping.
        QTRY_VERIFY_WITH_TIMEOUT(anyTextHasAll(aliceOut,
                                     { QStringLiteral("<encrypted xmlns=\"eu.siacs.conversations.axolotl\""),
                                         QStringLiteral("<store xmlns=\"urn:xmpp:hints\"") }),
            20000);
        // Part of the typed word is enough here: if it showed up in an outgoing stanza, the text
        // would have been sent in the clear beside the encrypted copy.
        QVERIFY(!anyTextHasAll(aliceOut, { QStringLiteral("héllo") }));
        QTRY_VERIFY2_WITH_TIMEOUT(
            omemoChatText(bobChat).contains(QStringLiteral("héllo ✓")), qPrintable(omemoChatText(bobChat)), 20000);
        const QString shown = omemoChatText(bobChat);
        QVERIFY2(shown.contains(QStringLiteral("[OMEMO] The following message is from an untrusted device:")),
            qPrintable(shown));
        // Bob has not decided on alice's device, so the chat carries a readable notice. A bare
        // "[UNTRUSTED]" in the log would mean that a marker reached the user in place of it.
        QVERIFY(!shown.contains(QStringLiteral("[UNTRUSTED]")));
        // Bob's receipt for the encrypted message ticks it at alice's.
        QTRY_VERIFY_WITH_TIMEOUT(lastSentIsDelivered(chat), 10000);
        // Bob writes encrypted from now on too.
        QToolButton *bobButton = omemoButton(bobChat);
        QVERIFY(bobButton);
        // Receiving an encrypted message switches encryption on for the chat at bob's side; he has
        // clicked nothing.
        QTRY_VERIFY_WITH_TIMEOUT(bobButton->defaultAction()->isChecked(), 10000);

        chat->window()->resize(980, 460);
        QTRY_VERIFY_WITH_TIMEOUT(omemoChatText(chat).contains(QStringLiteral("héllo ✓")), 10000);
        QVERIFY(chat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-chat.png"));

        // The own fingerprint goes into the chat as a system line.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        // The menu is fetched again and the earlier pointer is not reused, since that menu was
        // closed by the choice made in it. Its first entry now offers the opposite action, which
        // shows that the menu is built from the current state.
        menu = openOmemoMenu();
        QCOMPARE(visibleEntries(menu).first(), QStringLiteral("Disable OMEMO encryption"));
        QVERIFY(chooseEntry(menu, QStringLiteral("Show own &fingerprint")));
        QTRY_VERIFY_WITH_TIMEOUT(omemoChatText(chat).contains(QStringLiteral("Fingerprint for account \"")), 10000);
        QVERIFY(action->isChecked());

        // The contact's keys open in a window of their own, showing only that contact.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Manage contact fingerprints")));
        QWidget *keys = nullptr;
        // The lambda is called within the macro's expression, so each attempt searches the
        // top-level windows again. It leaves its find in keys for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&keys] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && w->windowTitle() == QLatin1String("Manage contact fingerprints"))
                        keys = w;
                }
                return keys != nullptr;
            }(),
            10000);
        QCOMPARE(keys->size(), QSize(1000, 500));
        auto *table = keys->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        QVERIFY(table && table->model());
        // At least one row is demanded before the loop, because a loop over an empty table would
        // pass without having compared anything. Column 0 holds the contact, and a row for anybody
        // else would mean that the filter by contact did not apply.
        QVERIFY(table->model()->rowCount() >= 1);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString contact = table->model()->index(row, 0).data().toString();
            QCOMPARE(contact, bob->jid().bare());
        }
        keys->close();

        delete chat;
        delete bobChat;
    }

    // The demo contact's OMEMO device answers an encrypted message and confirms it, and
    // the message gets its tick.
    void demoContactsDeviceConfirmsEncryptedMessages()
    {
        KivAccount *alice = account(QStringLiteral("omemodemo"));
        QVERIFY(alice);
        XMPP::Jid echoJid;
        // Starts the demo script as a contact that is already subscribed, under the resource
        // "omemo", and writes its address to echoJid. The returned handle has to stay alive as
        // long as the contact is needed, so it is kept in a local variable up to the end of the
        // test.
        const auto echo
            = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("omemoecho"), QStringLiteral("omemo"),
                qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tools/demo/demoomemo.py"), &echoJid);
        QVERIFY(echo);
        QWidget *chat = alice->openChat(echoJid, KivAccount::ActivateByUser);
        QVERIFY(chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat->window()));
        QToolButton *button = omemoButton(chat);
        QVERIFY(button && button->defaultAction());
        // The text changes to this form once the contact's device list is known. Enabling
        // encryption earlier would test the case without devices instead.
        QTRY_COMPARE_WITH_TIMEOUT(button->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 10000);

        typeAndSend(chat, QStringLiteral("a secret for echo"));
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        QPushButton *trust = boxButton(trustQuestion(), QStringLiteral("Trust"));
        QVERIFY(trust);
        QTest::mouseClick(trust, Qt::LeftButton);
        // The reply quotes the typed text, so it proves the round trip: the script could decrypt
        // the message, and the program could decrypt the answer. The chat's text is printed if the
        // wait fails.
        QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(chat).contains(QStringLiteral("You said: a secret for echo")),
            qPrintable(omemoChatText(chat)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(lastSentIsDelivered(chat), 10000);
        QVERIFY(chat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-delivered.png"));
        delete chat;
    }

    // Noughts and crosses in a chat with OMEMO on, against the demo's contact: its device
    // decrypts the moves for its game and encrypts the answers. The start request, the
    // moves and the notices of the user's game leave encrypted as the chat's messages do,
    // and the contact's come back encrypted and reach the game; none shows in the chat.
    void noughtsAndCrossesInAnEncryptedChat()
    {
        KivAccount *alice = account(QStringLiteral("omemonac"));
        QVERIFY(alice);
        XMPP::Jid echoJid;
        const auto device
            = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("nacecho"), QStringLiteral("omemo"),
                qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tools/demo/demoomemo.py"), &echoJid);
        QVERIFY(device);
        // The contact's own session plays the game; its device talks for it where the chat is encrypted.
        DemoPeer echo(fixture.server()->host(), fixture.server()->c2sPort(), fixture.server()->caCertificatePem());
        echo.setAnswering(true);
        // Ties the two ends of one contact together: echo decides on the moves, and the scripted
        // device carries them through the encryption. The echo object is declared after device and
        // therefore destroyed before it.
        playEncryptedGames(&echo, device.get());
        // Logs in to the same account as the device but under the resource "chat", so both are
        // online side by side and the resource tells them apart.
        echo.login(echoJid.withResource(QStringLiteral("chat")), fixture.server()->account(echoJid.node()).password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline(); }, 20000));

        const QString nac = QStringLiteral("noughtsandcrosses");
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + nac, true);
        // Switches the game's plug-in off again however the test ends, including the early return
        // of a failed check, because the option would otherwise stay on for the tests that follow.
        const auto off = qScopeGuard(
            [&] { KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + nac, false); });
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPluginEnabled(nac), 10000);
        QStringList out;
        QStringList in;
        QObject watching;
        // Both directions are recorded from before the chat is opened. The search for game text
        // further down is meant to cover the start request and the answers as well as the moves.
        connect(alice->client(), &XMPP::Client::xmlOutgoing, &watching, [&out](const QString &t) { out += t; });
        connect(alice->client(), &XMPP::Client::xmlIncoming, &watching, [&in](const QString &t) { in += t; });

        QWidget *chat = alice->openChat(echoJid, KivAccount::ActivateByUser);
        QVERIFY(chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat->window()));
        QToolButton *button = omemoButton(chat);
        QVERIFY(button && button->defaultAction());
        QTRY_COMPARE_WITH_TIMEOUT(button->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 10000);

        // The typed command is the first thing this chat has to encrypt, so the question about the
        // contact's device comes up for it, just as it would for ordinary text.
        typeAndSend(chat, QStringLiteral("noughtsandcrosses start"));
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        QPushButton *trust = boxButton(trustQuestion(), QStringLiteral("Trust"));
        QVERIFY(trust);
        QTest::mouseClick(trust, Qt::LeftButton);

        // The contact's acknowledgement came from its device and opened the game, the user first.
        const QString opponent = echoJid.withResource(QStringLiteral("omemo")).full();
        QWidget *game = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && w->windowTitle() == QLatin1String("Noughts and Crosses with ") + opponent)
                        game = w;
                }
                return game != nullptr;
            }(),
            20000);
        QList<QPushButton *> spaces;
        // The squares are recognised by their class name through the meta-object. The name has to
        // equal "TicTacButton" exactly, which leaves out other buttons such as "Quit". Nine hits
        // are required before any index is used.
        for (QPushButton *b : game->findChildren<QPushButton *>()) {
            if (b->metaObject()->className() == QByteArrayLiteral("TicTacButton"))
                spaces.append(b);
        }
        QCOMPARE(spaces.size(), 9);
        // Writes the board as nine characters, with a dot for each empty square, in the order of
        // the list. "O...X...." has the user's mark at index 0, a corner, and the contact's at
        // index 4, the centre of a board of three by three.
        const auto marks = [&spaces] {
            QString shown;
            for (QPushButton *space : std::as_const(spaces))
                shown += space->text().isEmpty() ? QStringLiteral(".") : space->text();
            return shown;
        };
        // The user takes a corner, the contact the centre.
        QTRY_VERIFY_WITH_TIMEOUT(spaces.at(0)->isEnabled(), 10000);
        // Remembers where the record stands just before the click. out.mid(sentBefore) then holds
        // what was sent from the move on, so the encrypted start request cannot pass for the
        // encrypted move.
        const qsizetype sentBefore = out.size();
        QTest::mouseClick(spaces.at(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(marks(), QStringLiteral("O...X...."), 20000);
        game->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/trigrid-omemo-game.png"));

        // The move went out encrypted to the contact's device; nothing of the game in the clear.
        const QStringList afterMove = out.mid(sentBefore);
        QVERIFY2(anyTextHasAll(afterMove,
                     { QStringLiteral("to=\"") + opponent + QLatin1Char('"'),
                         QStringLiteral("<encrypted xmlns=\"eu.siacs.conversations.axolotl\"") }),
            qPrintable(afterMove.join(QLatin1Char('\n'))));
        // Here the whole record is searched, in both directions and not just after the move. The
        // name is compared without regard to case, and "noughts and" covers wording meant for
        // people, so neither the command nor a notice can have gone through readable.
        for (const QStringList *wire : { &out, &in }) {
            for (const QString &text : *wire) {
                QVERIFY2(!text.contains(nac, Qt::CaseInsensitive) && !text.contains(QLatin1String("noughts and")),
                    qPrintable(text));
            }
        }
        // The chat shows what the user typed, and no move, and no "You said" for the game.
        const QString shown = omemoChatText(chat);
        QVERIFY2(
            !shown.contains(QLatin1String("move")) && !shown.contains(QLatin1String("You said")), qPrintable(shown));
        for (QPushButton *b : game->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Quit"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
        delete chat;
        echo.logout();
    }

    // Two actions of one contact share its state; a deleted one leaves the registry, a room
    // that cannot be reached says so and is still switched on without any trust question.
    void actionsOfOneContactMoveTogether()
    {
        KivAccount *carol = account(QStringLiteral("omemochatc"));
        QVERIFY(carol);
        auto *toolbar = qobject_cast<ToolbarIconAccessor *>(plugin());
        auto *roomToolbar = qobject_cast<GCToolbarIconAccessor *>(plugin());
        QVERIFY(toolbar && roomToolbar);
        // The plug-in interfaces address an account by its index in the manager, not by the
        // object.
        const int id = manager->accountIndexOf(carol);
        const QString dave = QStringLiteral("dave@example.org");
        QWidget first;
        // Held by a unique_ptr so that this window can be destroyed in the middle of the test,
        // while the other one lives to its end.
        auto second = std::make_unique<QWidget>();
        // One action is created with a resource and the other without. Both have to end up with
        // the bare address in their "jid" property, because the state belongs to the contact and
        // not to one of its devices.
        QAction *one = toolbar->createChatAction(&first, id, dave + QStringLiteral("/desk"));
        QAction *two = toolbar->createChatAction(second.get(), id, dave);
        QVERIFY(one && two);
        QCOMPARE(one->property("jid").toString(), dave);
        QCOMPARE(one->property("account").toInt(), id);
        QCOMPARE(one->text(), QStringLiteral("OMEMO encryption is not available for this contact"));

        // There is no toolbar in this test, so the action is triggered directly; that has to open
        // the same menu as a click on its button.
        one->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        // The choice was made through one action and both have to show it. An action that kept a
        // state of its own would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(one->isChecked() && two->isChecked(), 10000);

        // Destroys the second window, after which two is not used any more. The switch that
        // follows has to update the remaining action without touching the one that is gone.
        second.reset();
        one->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Disable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(!one->isChecked(), 10000);
        // A menu closed without a choice leaves the state alone.
        one->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        openOmemoMenu()->close();
        QVERIFY(!one->isChecked());

        // A room takes another way into the plug-in and another wording, but the same menu. The
        // action is marked with "isGroup", and enabling works even though no member's devices are
        // known.
        QWidget roomWindow;
        QAction *room
            = roomToolbar->createRoomAction(&roomWindow, id, QStringLiteral("nowhere@conference.example.org"));
        QVERIFY(room);
        QVERIFY(room->property("isGroup").toBool());
        QCOMPARE(room->text(), QStringLiteral("OMEMO encryption is not available for this group"));
        room->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(room->isChecked(), 10000);
        // With nobody known to encrypt for, there is no device to ask about, so switching on must
        // not raise a question.
        QVERIFY(!trustQuestion());
    }

    // A room window gets its own action, which says when the room cannot be encrypted for.
    void roomWindowCarriesTheAction()
    {
        KivAccount *hank = account(QStringLiteral("omemochath"));
        QVERIFY(hank);
        // The room window is built directly, without joining, because the test concerns the
        // toolbar and not the room. The address carries the nick as its resource, while the
        // action's "jid" property has to hold the room alone.
        auto window = std::make_unique<GCMainDlg>(
            hank, XMPP::Jid(QStringLiteral("hideout@conference.example.org/Hank")), nullptr, nullptr, manager);
        QToolButton *button = omemoButton(window.get());
        QVERIFY(button && button->defaultAction());
        QAction *action = button->defaultAction();
        QVERIFY(action->property("isGroup").toBool());
        QCOMPARE(action->property("jid").toString(), QStringLiteral("hideout@conference.example.org"));
        QCOMPARE(action->text(), QStringLiteral("OMEMO encryption is not available for this group"));
        // The guarded pointer turns null when the action is deleted, which makes the replacement
        // visible. A plain pointer could not tell a deleted action from a living one.
        const QPointer<QAction> first(action);
        // Rebuilding the tool bar replaces the plug-in's action instead of piling them up.
        window->optionsUpdate();
        // Polled, as the old action may be deleted later through the event loop. The check after
        // it shows that the rebuilt toolbar has a button again, so the action was replaced and not
        // merely removed.
        QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
        QVERIFY(omemoButton(window.get()));
    }

    // Switching the plug-in off under an open trust question takes the question away and
    // tells the user the held message did not go out; the program keeps running.
    void switchedOffUnderAnOpenQuestion()
    {
        KivAccount *erin = account(QStringLiteral("omemochate"));
        KivAccount *frank = account(QStringLiteral("omemochatf"));
        QVERIFY(erin && frank);
        QVERIFY(KivoraTest::subscribeBothWays(erin, frank));
        QWidget *frankChat = frank->openChat(XMPP::Jid(erin->jid().bare()), KivAccount::ActivateByUser);
        QWidget *chat = erin->openChat(XMPP::Jid(frank->jid().bare()), KivAccount::ActivateByUser);
        QVERIFY(chat && frankChat);
        QVERIFY(QTest::qWaitForWindowExposed(chat->window()));
        QToolButton *button = omemoButton(chat);
        QVERIFY(button);
        QTRY_COMPARE_WITH_TIMEOUT(button->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 10000);
        typeAndSend(chat, QStringLiteral("not yet"));
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        // Guarded, because the box is expected to be deleted while the test still refers to it.
        const QPointer<QMessageBox> question = trustQuestion();

        // The message is still held at this point. Switching off has to close the question and
        // also settle that message: the chat says it was not sent, and frank's chat must not
        // contain it, neither encrypted nor in the clear.
        switchPlugin(false);
        QTRY_VERIFY_WITH_TIMEOUT(!question, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(chat).contains(QStringLiteral("The message was not sent")),
            qPrintable(omemoChatText(chat)), 10000);
        QVERIFY(!omemoChatText(frankChat).contains(QStringLiteral("not yet")));
        // The tests that follow rely on the plug-in being on, since the session is shared.
        switchPlugin(true);
        delete chat;
        delete frankChat;
    }

    // "path" chooses how the message arrives or how its chat gets opened; the test branches on
    // these words, so a new one needs its own branch there. The last row is the counterpart: with
    // the sender in the roster, a request for keys is expected at once, and the test ends after
    // having seen it.
    void aStrangersMessageAsksNothingOfItsServer_data()
    {
        QTest::addColumn<bool>("inRoster");
        QTest::addColumn<QString>("path");
        QTest::newRow("stranger") << false << QStringLiteral("chat");
        QTest::newRow("stranger, the chat pops up") << false << QStringLiteral("popup");
        QTest::newRow("stranger, a copy of what went to another own device") << false << QStringLiteral("carbon");
        QTest::newRow("stranger, opened from the queue") << false << QStringLiteral("queue");
        QTest::newRow("stranger, a second device on a used pre-key") << false << QStringLiteral("retry");
        QTest::newRow("roster contact without a subscription") << true << QStringLiteral("chat");
    }

    // An encrypted message from someone outside the roster makes the program send the
    // sender nothing at all (a request for their keys would tell their server the account
    // is online), whether the chat stays queued, pops up by itself, the message came as
    // a copy of one to another of the user's devices or could only be read after a look
    // at the sender's keys (a second device on a pre-key already used), until the user
    // opens the chat: from the contact list or the event queue. For a roster contact it
    // asks for the device list at once. The sender is python-omemo over slixmpp, which gets the account's keys handed
    // over: as a stranger it may not read them on PEP.
    void aStrangersMessageAsksNothingOfItsServer()
    {
        QFETCH(bool, inRoster);
        QFETCH(QString, path);
        const QString user = fixture.freshUser(inRoster ? QStringLiteral("omemoknowna") : QStringLiteral("omemostra"));
        KivAccount *alice = session->contactList()->createAccount(fixture.record(user));
        // The recorder is attached between creating the account and going online, so that it
        // catches the keys published after login. The account() helper would return too late for
        // that.
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QVERIFY(KivoraTest::goOnline(alice));
        const QString own = alice->jid().bare();
        QHash<QString, QString> published;
        // Two different nodes are awaited, the device list and the bundle with the device's public
        // keys. Both are needed by the stranger, who has to be given what it cannot fetch itself.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                published = publishedItems(spiedTexts(aliceOut));
                return published.size() >= 2;
            },
            20000));
        const QString listNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");
        QVERIFY(published.contains(listNode));
        QJsonObject bundles;
        for (auto it = published.cbegin(); it != published.cend(); ++it) {
            // Cuts the device's number out of the node name: everything behind the first colon, so
            // "…bundles:1234" gives "1234". The bundles are handed over keyed by that number.
            // Exactly one is expected below, because the fresh account has a single device with
            // keys.
            if (it.key().startsWith(QStringLiteral("eu.siacs.conversations.axolotl.bundles:")))
                bundles.insert(it.key().section(QLatin1Char(':'), 1), it.value());
        }
        QCOMPARE(bundles.size(), 1);
        if (path == QLatin1String("retry")) {
            // One pre-key only: the stranger's second device can only take the one the first used.
            const QString id = bundles.keys().first();
            QDomDocument bundle;
            QVERIFY(bundle.setContent(bundles.value(id).toString()));
            QDomElement preKeys = bundle.documentElement().firstChildElement(QStringLiteral("prekeys"));
            QVERIFY(!preKeys.firstChildElement().isNull());
            // Removes the second pre-key again and again until the first has no sibling left. The
            // check before the loop makes sure that there is one to keep; without it the loop
            // would ask a null element and end with an empty list.
            while (!preKeys.firstChildElement().nextSiblingElement().isNull())
                preKeys.removeChild(preKeys.firstChildElement().nextSiblingElement());
            // Written back without added whitespace under the same number, so the peer sees an
            // ordinary bundle that happens to offer a single pre-key.
            bundles.insert(id, bundle.toString(-1));
        }

        const KivoraTest::ProsodyServer::Account other
            = fixture.server()->account(fixture.freshUser(QStringLiteral("omemostrp")));
        KivoraTest::ScriptedPeer peer(*fixture.server());
        QVERIFY(peer.start(other.jid() + QStringLiteral("/peer"), other.password,
            QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py")));
        const XMPP::Jid peerJid(other.jid());
        if (inRoster) {
            // In the roster, though neither sees the other's presence or PEP.
            alice->dj_add(peerJid, QString(), {}, false);
            // The roster entry is confirmed by the server, so the test waits until it counts as
            // being in the list. Sent earlier, the message would still come from a stranger and
            // the last row would test the wrong case.
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    const UserListItem *item = alice->find(peerJid);
                    return item && item->inList();
                },
                10000));
        }
        QVERIFY(peer.call(QStringLiteral("hand_keys"),
            { { "jid", own }, { "list", published.value(listNode) }, { "bundles", bundles } }));
        // The user's phone, where the copy's message goes.
        KivoraTest::ScriptedPeer phone(*fixture.server());
        if (path == QLatin1String("carbon")) {
            QVERIFY(phone.start(own + QStringLiteral("/phone"), fixture.server()->account(user).password));
            // Copies of messages to other devices arrive only after the account has enabled them
            // at the server. Without this wait the message could go to the phone before that, and
            // no copy would ever come.
            QTRY_VERIFY_WITH_TIMEOUT(alice->client()->carbonsManager()->isEnabled(), 10000);
        }
        const QString popups = QStringLiteral("options.ui.chat.auto-popup");
        const QVariant popupsBefore = KivOptions::instance()->getOption(popups);
        // Puts the user's popup setting back at the end of the test, however it ends. The option
        // is then set for each row, to off as well, so that a chat opening by itself cannot blur
        // the other cases.
        const auto restorePopups = qScopeGuard([&] { KivOptions::instance()->setOption(popups, popupsBefore); });
        KivOptions::instance()->setOption(popups, path == QLatin1String("popup"));

        // Forgets the login traffic, so that whatever is recorded from here on can only be a
        // reaction to the message or to the user opening the chat.
        aliceOut.clear();
        QSignalSpy received(alice->client(), &XMPP::Client::messageReceived);
        const QString text = QStringLiteral("bonjour de loin");
        // For the copy, the message is addressed to the phone's full address but still encrypted
        // for the devices of the own account, "for", so the program can read the copy even though
        // the message was not sent to it.
        const QString to = path == QLatin1String("carbon") ? own + QStringLiteral("/phone") : own;
        const auto sent = peer.call(
            QStringLiteral("send"), { { "to", to }, { "for", QJsonArray { own } }, { "text", text } }, 20000);
        QVERIFY(sent);
        // The call succeeds even if the script had trouble encrypting for a device, so its list of
        // errors has to be checked separately.
        QCOMPARE(sent->toObject().value("errors").toArray().size(), 0);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Goes through everything received so far, because other messages may have arrived
                // first. The sender is compared by bare address, and the body by its end, which
                // leaves room for a notice put in front of the text.
                for (const QList<QVariant> &args : std::as_const(received)) {
                    const auto shown = args.first().value<XMPP::Message>().displayMessage();
                    if (shown.from().bare() == peerJid.bare() && shown.body().endsWith(text))
                        return true;
                }
                return false;
            },
            20000));
        // The contrast case ends here. Everything below holds for strangers alone, where the same
        // request would be a failure.
        if (inRoster) {
            QVERIFY(
                KivoraTest::waitUntil([&] { return !keyRequestsTo(spiedTexts(aliceOut), peerJid.bare()).isEmpty(); }));
            return;
        }
        if (path == QLatin1String("retry")) {
            // The pre-key is gone: reading it would need the sender's bundle, which the
            // program does not ask a stranger for.
            KivoraTest::ScriptedPeer second(*fixture.server());
            QVERIFY(second.start(other.jid() + QStringLiteral("/second"), other.password,
                QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py")));
            QVERIFY(second.call(QStringLiteral("hand_keys"),
                { { "jid", own }, { "list", published.value(listNode) }, { "bundles", bundles } }));
            // The raw stream is watched here and not the shown messages: this message cannot be
            // decrypted, so its arrival shows in the XML alone. The recorder is in place before
            // the message is sent.
            QSignalSpy incoming(alice->client(), &XMPP::Client::xmlIncoming);
            const QString again = QStringLiteral("encore une fois");
            const auto resent = second.call(
                QStringLiteral("send"), { { "to", own }, { "for", QJsonArray { own } }, { "text", again } }, 20000);
            QVERIFY(resent);
            QCOMPARE(resent->toObject().value("errors").toArray().size(), 0);
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    return anyTextHasAll(spiedTexts(incoming),
                        { QStringLiteral("<message"), other.jid() + QStringLiteral("/second"),
                            QStringLiteral("<encrypted") });
                },
                20000));
        }
        // The chat opened by itself and shows the decrypted text, and its toolbar has been built
        // with the plug-in's button. Even so, the check below expects no stanza to the sender,
        // because it was not the user who opened it.
        if (path == QLatin1String("popup")) {
            QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(peerJid, true), 10000);
            QWidget *popped = alice->findChatDialogAnyResource(peerJid, true);
            QTRY_VERIFY_WITH_TIMEOUT(omemoChatText(popped).contains(text), 10000);
            QVERIFY(omemoButton(popped));
        }
        // Silence cannot be awaited, only observed for a while, so the test gives the program 300
        // ms to send something before it looks. Comparing with an empty list, instead of asking
        // whether it is empty, gives a more telling failure.
        KivoraTest::expectNothingFor(300);
        QCOMPARE(stanzasTo(spiedTexts(aliceOut), peerJid.bare()), QStringList());

        // The user opens the chat: now the sender may learn of the account.
        QWidget *chat = nullptr;
        // The two ways a user gets to the chat: by opening the waiting event, or from the contact
        // list. Both pass ActivateByUser, in contrast to the popup.
        if (path == QLatin1String("queue")) {
            const QList<QPair<int, KivEvent::Ptr>> queued = alice->eventQueue()->eventsFor(peerJid, false);
            QVERIFY(!queued.isEmpty());
            session->openEvent(queued.first().second, KivAccount::ActivateByUser);
            QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(peerJid, true), 10000);
            chat = alice->findChatDialogAnyResource(peerJid, true);
        } else {
            chat = alice->openChat(peerJid, KivAccount::ActivateByUser);
        }
        QVERIFY(chat);
        // The same search that had to be empty before now has to find something. The first request
        // must be for the device list, since the bundles can be asked for only once the devices
        // are known.
        QVERIFY(KivoraTest::waitUntil([&] { return !keyRequestsTo(spiedTexts(aliceOut), peerJid.bare()).isEmpty(); }));
        QVERIFY2(keyRequestsTo(spiedTexts(aliceOut), peerJid.bare()).first().contains(listNode),
            qPrintable(keyRequestsTo(spiedTexts(aliceOut), peerJid.bare()).first()));
        delete chat;
    }

    // The user's phone, an independent OMEMO device of the same account, writes bob
    // encrypted. The program reads the copy its server hands over and shows it as the
    // user's own in the chat with bob, which stays encrypted from then on; no chat with the
    // user's own address is switched on. Other clients read the program's device list
    // under the item id "current".
    void aCopyOfWhatAnotherOwnDeviceEncryptedIsTheUsers()
    {
        const QString user = fixture.freshUser(QStringLiteral("omemocarbona"));
        KivAccount *alice = session->contactList()->createAccount(fixture.record(user));
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QVERIFY(KivoraTest::goOnline(alice));
        const QString own = alice->jid().bare();
        const QString password = fixture.server()->account(user).password;
        const QString listNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");
        QHash<QString, QString> published;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                published = publishedItems(spiedTexts(aliceOut));
                return published.size() >= 2;
            },
            20000));
        QVERIFY(published.contains(listNode));

        // Logs in to the user's own account under another resource, which may read the account's
        // own PEP node without a subscription. It carries no OMEMO device, only the small script
        // that lists item ids.
        KivoraTest::ScriptedPeer reader(*fixture.server());
        QVERIFY(reader.start(own + QStringLiteral("/reader"), password, QString::fromLatin1(deviceListReader)));
        const auto items = reader.call(QStringLiteral("list_items"), { { "jid", own } }, 10000);
        QVERIFY(items);
        // The whole list is compared, so a second item beside "current" would fail too. A fixed id
        // makes each new publication replace the one before, and clients that ask for that id find
        // the list.
        QCOMPARE(items->toArray(), QJsonArray { QStringLiteral("current") });

        // No client ever logs in for bob here. The account merely has to exist, so that the phone
        // has somebody to write to.
        const KivoraTest::ProsodyServer::Account bob
            = fixture.server()->account(fixture.freshUser(QStringLiteral("omemocarbonb")));
        const XMPP::Jid bobJid(bob.jid());
        // Both chats are opened before the message is sent, so that the test can tell which of
        // them it changes: bob's must switch, and the one with the own address must not.
        QWidget *bobChat = alice->openChat(bobJid, KivAccount::ActivateByUser);
        QWidget *ownChat = alice->openChat(XMPP::Jid(own), KivAccount::ActivateByUser);
        QVERIFY(bobChat && ownChat);
        QToolButton *bobButton = omemoButton(bobChat);
        QToolButton *ownButton = omemoButton(ownChat);
        QVERIFY(bobButton && ownButton);
        QVERIFY(!bobButton->defaultAction()->isChecked());

        KivoraTest::ScriptedPeer phone(*fixture.server());
        QVERIFY(
            phone.start(own + QStringLiteral("/phone"), password, QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py")));
        const QString text = QStringLiteral("sent from the phone, encrypted");
        // Addressed to bob but encrypted for the own account's devices alone, which is enough for
        // the program to read the copy that the server hands it.
        const auto sent = phone.call(QStringLiteral("send"),
            { { "to", bobJid.bare() }, { "for", QJsonArray { own } }, { "text", text } }, 20000);
        QVERIFY(sent);
        QCOMPARE(sent->toObject().value("errors").toArray().size(), 0);

        QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(bobChat).contains(text), qPrintable(omemoChatText(bobChat)), 20000);
        // Picks the log line with the text. value(0) gives an empty string if there is none, so
        // the next check fails with a message and does not read past the end of a list.
        const QString line = omemoChatText(bobChat).split(QLatin1Char('\n')).filter(text).value(0);
        // The own nick in the line shows that the text counts as written by the user; a copy taken
        // for an incoming message would carry another name.
        QVERIFY2(line.contains(alice->nick()), qPrintable(line));
        QTRY_VERIFY_WITH_TIMEOUT(bobButton->defaultAction()->isChecked(), 10000);
        QVERIFY(!ownButton->defaultAction()->isChecked());
        QVERIFY(!omemoChatText(ownChat).contains(text));
        QVERIFY(bobChat->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-carbon.png"));
        delete ownChat;
        delete bobChat;
    }

    // Bob, an independent OMEMO device, writes the user's phone encrypted: the copy the
    // server hands over shows bob's text in the chat with bob and switches encryption on
    // for him, not for the user's own address.
    void aCopyOfWhatAContactEncryptedForAnotherDeviceIsBobs()
    {
        const QString user = fixture.freshUser(QStringLiteral("omemocarbonc"));
        KivAccount *alice = session->contactList()->createAccount(fixture.record(user));
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QVERIFY(KivoraTest::goOnline(alice));
        const QString own = alice->jid().bare();
        const QString listNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");
        QHash<QString, QString> published;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                published = publishedItems(spiedTexts(aliceOut));
                return published.size() >= 2;
            },
            20000));
        QJsonObject bundles;
        // Bob has no subscription to the account either and cannot read its keys on PEP, so he
        // gets them handed over in the same form as the stranger above: device number and bundle
        // text.
        for (auto it = published.cbegin(); it != published.cend(); ++it) {
            if (it.key().startsWith(QStringLiteral("eu.siacs.conversations.axolotl.bundles:")))
                bundles.insert(it.key().section(QLatin1Char(':'), 1), it.value());
        }

        KivoraTest::ScriptedPeer phone(*fixture.server());
        // Started without an OMEMO script. The phone merely has to be online as the receiver;
        // nobody checks whether it can read the message.
        QVERIFY(phone.start(own + QStringLiteral("/phone"), fixture.server()->account(user).password));
        const KivoraTest::ProsodyServer::Account other
            = fixture.server()->account(fixture.freshUser(QStringLiteral("omemocarbond")));
        const XMPP::Jid bobJid(other.jid());
        KivoraTest::ScriptedPeer bob(*fixture.server());
        QVERIFY(bob.start(other.jid() + QStringLiteral("/desk"), other.password,
            QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py")));
        QVERIFY(bob.call(QStringLiteral("hand_keys"),
            { { "jid", own }, { "list", published.value(listNode) }, { "bundles", bundles } }));
        // In the roster, so that the chat names him.
        alice->dj_add(bobJid, QString(), {}, false);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = alice->find(bobJid);
                return item && item->inList();
            },
            10000));

        QWidget *bobChat = alice->openChat(bobJid, KivAccount::ActivateByUser);
        QWidget *ownChat = alice->openChat(XMPP::Jid(own), KivAccount::ActivateByUser);
        QVERIFY(bobChat && ownChat);
        QToolButton *bobButton = omemoButton(bobChat);
        QToolButton *ownButton = omemoButton(ownChat);
        QVERIFY(bobButton && ownButton);
        QVERIFY(!bobButton->defaultAction()->isChecked());

        const QString text = QStringLiteral("for your phone, encrypted");
        // The stanza names the phone's resource, while "for" lists the whole account, so the
        // program's device is among those that can decrypt.
        const auto sent = bob.call(QStringLiteral("send"),
            { { "to", QString(own + QStringLiteral("/phone")) }, { "for", QJsonArray { own } }, { "text", text } },
            20000);
        QVERIFY(sent);
        QCOMPARE(sent->toObject().value("errors").toArray().size(), 0);

        QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(bobChat).contains(text), qPrintable(omemoChatText(bobChat)), 20000);
        const QString line = omemoChatText(bobChat).split(QLatin1Char('\n')).filter(text).value(0);
        // The mirror of the previous test: the line must carry bob's name and not the user's. A
        // copy whose direction was mistaken would show bob's words as the user's own.
        QVERIFY2(line.contains(bobJid.node()) && !line.contains(alice->nick()), qPrintable(line));
        QTRY_VERIFY_WITH_TIMEOUT(bobButton->defaultAction()->isChecked(), 10000);
        QVERIFY(!ownButton->defaultAction()->isChecked());
        delete ownChat;
        delete bobChat;
    }

    // Both rows go the same way up to the question; the flag then chooses the answer and what is
    // expected after it.
    void heldMessageShowsHowItWent_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the new device trusted") << true;
        QTest::newRow("the new device refused") << false;
    }

    // A message that waits for the answer about the contact's new device shows at once,
    // under the encryption it waits for and without the lock; trusted, it goes out
    // encrypted and its line takes the lock; refused, nothing goes out and the line never
    // shows one.
    void heldMessageShowsHowItWent()
    {
        QFETCH(bool, trusted);
        // The letter goes into the user names, so that the accounts of the two rows can be told
        // apart.
        const QString tag = trusted ? QStringLiteral("t") : QStringLiteral("r");
        KivAccount *alice = account(QStringLiteral("omemoheld") + tag);
        KivAccount *bob = account(QStringLiteral("omemoheldb") + tag);
        QVERIFY(alice && bob);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QWidget *chat = alice->openChat(XMPP::Jid(bob->jid().bare()), KivAccount::ActivateByUser);
        QVERIFY(chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat->window()));
        QToolButton *button = omemoButton(chat);
        QVERIFY(button);
        QTRY_COMPARE_WITH_TIMEOUT(button->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 10000);
        QStringList aliceOut;
        QObject watching;
        connect(
            alice->client(), &XMPP::Client::xmlOutgoing, &watching, [&aliceOut](const QString &t) { aliceOut += t; });

        const QString text = trusted ? QStringLiteral("scellé plus tard") : QStringLiteral("jamais parti");
        typeAndSend(chat, text);
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        Conversation *conversation = alice->conversations()->find(XMPP::Jid(bob->jid().bare()));
        QVERIFY(conversation);
        // Looks the message up in the conversation's timeline at each call and returns a copy, so
        // every use sees the current state and not the one from when it was sent. If there is no
        // such message, an empty one comes back and the comparisons below fail.
        const auto entry = [&] {
            for (const ConversationMessage &m : conversation->timeline()) {
                if (m.local && m.message.body() == text)
                    return m;
            }
            return ConversationMessage();
        };
        // Checked while the question is still open. The message already stands in the timeline,
        // but neither as encrypted nor as plain, which lets the chat show it at once without
        // promising anything.
        QCOMPARE(entry().encryptionState, ConversationMessage::HeldForEncryption);
        QTRY_VERIFY_WITH_TIMEOUT(omemoChatText(chat).contains(text), 10000);
        QVERIFY2(
            !omemoChatText(chat).contains(QStringLiteral("Encryption is disabled")), qPrintable(omemoChatText(chat)));
        QVERIFY2(
            omemoChatText(chat).contains(QStringLiteral("Encryption is enabled")), qPrintable(omemoChatText(chat)));
        // lineLocked() gives an optional, so the comparison demands a definite false. An empty
        // result does not equal it and would fail, whereas a plain test for "not true" would let
        // it pass.
        QCOMPARE(lineLocked(chat, text), std::optional<bool>(false));
        chat->window()->resize(820, 300);
        if (trusted)
            QVERIFY(chat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-held.png"));

        QPushButton *answer
            = boxButton(trustQuestion(), trusted ? QStringLiteral("Trust") : QStringLiteral("Do not trust"));
        QVERIFY(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        if (trusted) {
            QTRY_VERIFY_WITH_TIMEOUT(
                anyTextHasAll(aliceOut, { QStringLiteral("<encrypted xmlns=\"eu.siacs.conversations.axolotl\"") }),
                20000);
            // The line that is already in the log has to change when the message goes out. The
            // chat's line and the timeline's state are checked separately, because the display
            // could lag behind the record.
            QTRY_COMPARE_WITH_TIMEOUT(lineLocked(chat, text), std::optional<bool>(true), 10000);
            QCOMPARE(entry().encryptionState, ConversationMessage::Encrypted);
            QCOMPARE(entry().encryptionProtocol, QStringLiteral("OMEMO"));
            QVERIFY(chat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-held-sent.png"));
        } else {
            // Refusing bob's device leaves none to encrypt for. The chat has to say that the
            // message failed, and the state falls back to unencrypted and failed, so nobody can
            // take the line for a message that was sent.
            QTRY_VERIFY2_WITH_TIMEOUT(
                omemoChatText(chat).contains(QStringLiteral("Unable to build any sessions, the message was not sent")),
                qPrintable(omemoChatText(chat)), 10000);
            QCOMPARE(entry().encryptionState, ConversationMessage::Unencrypted);
            QCOMPARE(entry().sendState, ConversationMessage::Failed);
            QCOMPARE(lineLocked(chat, text), std::optional<bool>(false));
            QVERIFY(!anyTextHasAll(aliceOut, { QStringLiteral("<encrypted") }));
        }
        // Holds for both answers: neither trusting nor refusing may send the text in the clear.
        QVERIFY(!anyTextHasAll(aliceOut, { text }));
        delete chat;
    }

    // An encrypted file link and the local copy the user opens show locked in the chat, as
    // they came.
    void receivedFileLinksShowLocked()
    {
        // Long runs of text are shown with break opportunities in them.
        const auto shownText = [](QWidget *window) {
            // Takes out the zero-width spaces that the log inserts. Without this, a search for a
            // long link would miss it although it is on screen.
            return omemoChatText(window).remove(QChar(0x200B));
        };
        QTemporaryDir certs;
        QTemporaryDir served;
        // The server gets the two directories, and ca.pem is read from the first one below, so it
        // has to be constructed before the certificate is installed. The directories are declared
        // earlier and thus outlive it.
        EncryptedFileServer files(certs.path(), served.path());
        QVERIFY(files.port() > 0);
        const QString ca = QStringLiteral("tesselchat-files-ca.pem");
        QVERIFY(KivoraTest::installCaFile(certs.filePath(QStringLiteral("ca.pem")), ca));
        const auto removeCa = qScopeGuard([&] { KivoraTest::removeTestCa(ca); });
        KivAccount *alice = account(QStringLiteral("omemofilea"));
        KivAccount *bob = account(QStringLiteral("omemofileb"));
        QVERIFY(alice && bob);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QWidget *bobChat = bob->openChat(XMPP::Jid(alice->jid().bare()), KivAccount::ActivateByUser);
        QWidget *chat = alice->openChat(XMPP::Jid(bob->jid().bare()), KivAccount::ActivateByUser);
        QVERIFY(chat && bobChat);
        QToolButton *button = omemoButton(chat);
        QVERIFY(button);
        QTRY_COMPARE_WITH_TIMEOUT(button->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(button->defaultAction()->isChecked(), 10000);

        const QByteArray plain = QByteArray("Kivora chat file\n").repeated(50);
        QVariantHash sealed;
        auto *commands = qobject_cast<CommandExecutor *>(plugin());
        QVERIFY(commands);
        // The plug-in itself encrypts the file through its command interface and returns the
        // sealed "data" and the "anchor" that belongs to it. The test does not need to know the
        // format, and what it serves is sure to fit the plug-in's own decryption.
        QVERIFY(commands->runCommand(
            manager->accountIndexOf(alice), { { QStringLiteral("encrypt_data"), plain } }, &sealed));
        QFile blob(served.filePath(QStringLiteral("note.txt")));
        QVERIFY(blob.open(QIODevice::WriteOnly));
        blob.write(sealed.value(QStringLiteral("data")).toByteArray());
        blob.close();
        // The anchor goes behind the "#" in hexadecimal. A URL's fragment is not sent to the
        // server, so the file server sees just the path and the sealed bytes, while the reader of
        // the message has what is needed to open them.
        const QString link
            = QStringLiteral("aesgcm://127.0.0.1:%1/share/note.txt#%2")
                  .arg(files.port())
                  .arg(QString::fromLatin1(sealed.value(QStringLiteral("anchor")).toByteArray().toHex()));
        typeAndSend(chat, link);
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        QTest::mouseClick(boxButton(trustQuestion(), QStringLiteral("Trust")), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(bobChat).contains(link), qPrintable(omemoChatText(bobChat)), 20000);
        // The whole link is encrypted with the message, so its line has to carry the lock. The
        // link is searched for with the full anchor, the same string that was typed.
        QCOMPARE(lineLocked(bobChat, link), std::optional<bool>(true));

        // Bob has not decided on alice's device: the file waits for his click.
        QVERIFY(openUrl(link));
        const QString folder
            = hostOf(manager, omemoShortName)->programInfo()->dataDirectory(1) + QStringLiteral("/aesgcm_files");
        // The name on disk has something put in front of "_note.txt", so a pattern is used. The
        // file appears after the download and the decryption, hence the long wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(folder).entryList({ QStringLiteral("*_note.txt") }, QDir::Files).isEmpty(), 30000);
        const QString local
            = folder + QLatin1Char('/') + QDir(folder).entryList({ QStringLiteral("*_note.txt") }, QDir::Files).first();
        // The decrypted copy lies in the program's data folder and is removed at the end, even if
        // a later check fails.
        const auto removeLocal = qScopeGuard([&] { QFile::remove(local); });
        const QString fileLink = QUrl::fromLocalFile(local).toString();
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(bobChat).contains(fileLink), qPrintable(omemoChatText(bobChat)), 20000);
        // The program adds this second line to the chat itself, with a link to the local copy. It
        // has to look as protected as the message it came from, and the check after it makes sure
        // that no line about disabled encryption slipped in between.
        QCOMPARE(lineLocked(bobChat, fileLink), std::optional<bool>(true));
        QVERIFY2(!omemoChatText(bobChat).contains(QStringLiteral("Encryption is disabled")),
            qPrintable(omemoChatText(bobChat)));
        // Alice's chat shares the tabbed window: without it, bob's shows.
        delete chat;
        bobChat->window()->resize(900, 320);
        QVERIFY(bobChat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-file-lock.png"));
        delete bobChat;
    }

    // The flag goes to the script that creates the room and decides whether real addresses are
    // visible in it. The private chat can find the occupant's devices only if they are.
    void privateChatHasItsOwnEncryption_data()
    {
        QTest::addColumn<bool>("anonymous");
        QTest::newRow("the room shows real addresses") << false;
        QTest::newRow("the room hides them") << true;
    }

    // The chat with the python OMEMO device is encrypted; a private chat with the same
    // person in a room starts in the clear all the same, and the person's client there reads
    // the answer. Turned on by the user, it encrypts for the devices of the real address the
    // room shows; where the room hides who it is, nothing goes out and the chat says why.
    void privateChatHasItsOwnEncryption()
    {
        QFETCH(bool, anonymous);
        const QString tag = anonymous ? QStringLiteral("h") : QStringLiteral("s");
        KivAccount *alice = account(QStringLiteral("omemopma") + tag);
        QVERIFY(alice);
        XMPP::Jid peerJid;
        const auto peer = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("omemopmp") + tag,
            QStringLiteral("peer"), QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py"), &peerJid);
        QVERIFY(peer);

        // Encrypted with the person, from the user's first message on.
        QWidget *direct = alice->openChat(XMPP::Jid(peerJid.bare()), KivAccount::ActivateByUser);
        QVERIFY(direct);
        QToolButton *directButton = omemoButton(direct);
        QVERIFY(directButton);
        QTRY_COMPARE_WITH_TIMEOUT(directButton->defaultAction()->text(), QStringLiteral("OMEMO encryption"), 20000);
        QTest::mouseClick(directButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(directButton->defaultAction()->isChecked(), 10000);
        typeAndSend(direct, QStringLiteral("bonjour"));
        QTRY_VERIFY_WITH_TIMEOUT(trustQuestion(), 20000);
        QTest::mouseClick(boxButton(trustQuestion(), QStringLiteral("Trust")), Qt::LeftButton);
        // The peer reports what it decrypted, so this checks the message at the far end and not
        // merely that something encrypted was sent. It also makes sure that the direct chat really
        // is encrypted before the private one opens.
        const auto first = peer->waitForEvent(QStringLiteral("decrypted"), 20000);
        QVERIFY(first);
        QCOMPARE(first->value("text").toString(), QStringLiteral("bonjour"));

        const QString room = QStringLiteral("omemopm%1@%2").arg(tag, fixture.server()->mucDomain());
        QVERIFY(peer->call(
            QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" }, { "anonymous", anonymous } }, 15000));
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Alice")), true,
            true);
        QPointer<GCMainDlg> roomWindow;
        // Joining takes a while, and the private chat needs an occupant who is known, so the test
        // waits for the nick and not just for the window. The window is looked up again at each
        // attempt.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                roomWindow = KivoraTest::windowOf<GCMainDlg>(alice, XMPP::Jid(room), false);
                return roomWindow && roomWindow->occupantNicks().contains(QStringLiteral("Pyo"));
            }(),
            15000);
        const XMPP::Jid occupant = XMPP::Jid(room).withResource(QStringLiteral("Pyo"));
        alice->invokeGCChat(occupant);
        QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(occupant), 10000);
        QWidget *pm = alice->findChatDialogAnyResource(occupant);
        QToolButton *pmButton = omemoButton(pm);
        QVERIFY(pmButton && pmButton->defaultAction());
        QAction *pmAction = pmButton->defaultAction();
        // For an ordinary contact the action keeps the bare address; here it has to keep the nick
        // as well. The bare address would be the room itself, and the private chats with all its
        // occupants would share one state.
        QCOMPARE(pmAction->property("jid").toString(), occupant.full());
        QVERIFY(!pmAction->isChecked());
        // The person is the same and the direct chat is encrypted, yet the private chat starts
        // without encryption: the two states are kept apart even where the room shows the real
        // address.
        QVERIFY(directButton->defaultAction()->isChecked());
        QCOMPARE(pmAction->text(),
            anonymous ? QStringLiteral("OMEMO encryption is not available for this contact")
                      : QStringLiteral("OMEMO encryption"));

        QStringList aliceOut;
        QObject watching;
        connect(
            alice->client(), &XMPP::Client::xmlOutgoing, &watching, [&aliceOut](const QString &t) { aliceOut += t; });
        const QString clear = QStringLiteral("en clair d'abord");
        typeAndSend(pm, clear);
        const auto plainAtPeer = peer->waitForEvent(QStringLiteral("plain"), 20000);
        QVERIFY(plainAtPeer);
        // The peer gets the text as plain, from the room and the nick and not from alice's own
        // address, which shows that the message took the way through the room.
        QCOMPARE(plainAtPeer->value("body").toString(), clear);
        QCOMPARE(plainAtPeer->value("from").toString(), room + QStringLiteral("/Alice"));
        QTRY_COMPARE_WITH_TIMEOUT(lineLocked(pm, clear), std::optional<bool>(false), 10000);
        QVERIFY(!anyTextHasAll(aliceOut, { QStringLiteral("<encrypted") }));

        // The user turns it on in the private chat.
        QTest::mouseClick(pmButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(pmAction->isChecked(), 10000);
        // Emptied so that the plain message sent before cannot be mistaken for a leak in the
        // checks on the secret.
        aliceOut.clear();
        const QString secret = QStringLiteral("rien que pour toi");
        typeAndSend(pm, secret);
        if (!anonymous) {
            const auto atPeer = peer->waitForEvent(QStringLiteral("decrypted"), 20000);
            QVERIFY(atPeer);
            // Comparing the error first gives the script's reason if the decryption failed, where
            // the comparison of the texts would only show that they differ.
            QCOMPARE(atPeer->value("error").toString(), QString());
            QCOMPARE(atPeer->value("text").toString(), secret);
            QCOMPARE(atPeer->value("from").toString(), room + QStringLiteral("/Alice"));
            QTRY_COMPARE_WITH_TIMEOUT(lineLocked(pm, secret), std::optional<bool>(true), 10000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(pm).contains(QStringLiteral(
                                          "[OMEMO] The message was not sent: the room does not show who Pyo is")),
                qPrintable(omemoChatText(pm)), 10000);
            // Nothing went to the occupant, and the text waits in the editor.
            for (const QString &xml : std::as_const(aliceOut))
                QVERIFY2(!xml.startsWith(QStringLiteral("<message")) || !xml.contains(QStringLiteral("<body")),
                    qPrintable(xml));
            // The refused text has to stay in the editor, so the user can switch encryption off or
            // copy the text without typing it again.
            auto *edit = pm->findChild<QWidget *>(QStringLiteral("mle"))->findChild<ChatEdit *>();
            QVERIFY(edit);
            QCOMPARE(edit->toPlainText(), secret);
        }
        QVERIFY(!anyTextHasAll(aliceOut, { secret }));
        pm->window()->resize(900, 320);
        QVERIFY(pm->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR")
            + (anonymous ? QStringLiteral("/omemo-private-hidden.png") : QStringLiteral("/omemo-private.png"))));

        // Closed and opened again, the private chat starts in the clear once more.
        delete pm;
        alice->invokeGCChat(occupant);
        QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(occupant), 10000);
        pm = alice->findChatDialogAnyResource(occupant);
        QVERIFY(omemoButton(pm));
        QVERIFY(!omemoButton(pm)->defaultAction()->isChecked());
        delete pm;
        delete direct;
        // The window may already be gone; the guarded pointer then gives null, and deleting null
        // does nothing.
        delete roomWindow.data();
    }

    // The room shows who the occupant is, but no OMEMO device of theirs is known: with the
    // private chat's encryption turned on, nothing goes to them, the chat says why and the
    // text stays in the editor. Turned off again, the text reaches their plain client.
    void privateChatWithNoDeviceIsNotSent()
    {
        KivAccount *alice = account(QStringLiteral("omemopmna"));
        QVERIFY(alice);
        const KivoraTest::ProsodyServer::Account other
            = fixture.server()->account(fixture.freshUser(QStringLiteral("omemopmnp")));
        KivoraTest::ScriptedPeer peer(*fixture.server());
        // This occupant runs the plain script and has no OMEMO device, while its room shows real
        // addresses. The person is thus known and just the devices are missing, unlike in the
        // hidden room of the previous test.
        QVERIFY(peer.start(other.jid() + QStringLiteral("/plain"), other.password, QString::fromLatin1(plainOccupant)));
        const QString room = QStringLiteral("omemopmn@%1").arg(fixture.server()->mucDomain());
        QVERIFY(peer.call(QStringLiteral("create"), { { "room", room }, { "nick", "Plain" } }, 15000));
        alice->actionJoin(
            ConferenceBookmark(QString(), XMPP::Jid(room), ConferenceBookmark::Never, QStringLiteral("Alice")), true,
            true);
        QPointer<GCMainDlg> roomWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                roomWindow = KivoraTest::windowOf<GCMainDlg>(alice, XMPP::Jid(room), false);
                return roomWindow && roomWindow->occupantNicks().contains(QStringLiteral("Plain"));
            }(),
            15000);
        const XMPP::Jid occupant = XMPP::Jid(room).withResource(QStringLiteral("Plain"));
        alice->invokeGCChat(occupant);
        QTRY_VERIFY_WITH_TIMEOUT(alice->findChatDialogAnyResource(occupant), 10000);
        QWidget *pm = alice->findChatDialogAnyResource(occupant);
        QToolButton *pmButton = omemoButton(pm);
        QVERIFY(pmButton && pmButton->defaultAction());
        QAction *pmAction = pmButton->defaultAction();
        QVERIFY(!pmAction->isChecked());

        QTest::mouseClick(pmButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Enable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(pmAction->isChecked(), 10000);
        QStringList aliceOut;
        QObject watching;
        connect(
            alice->client(), &XMPP::Client::xmlOutgoing, &watching, [&aliceOut](const QString &t) { aliceOut += t; });
        const QString secret = QStringLiteral("personne ne peut lire");
        typeAndSend(pm, secret);
        // The notice names the real address and not the nick, so the wording also shows that the
        // occupant was identified through the room.
        const QString why = QStringLiteral("[OMEMO] The message was not sent: no device of %1").arg(other.jid());
        QTRY_VERIFY2_WITH_TIMEOUT(omemoChatText(pm).contains(why), qPrintable(omemoChatText(pm)), 20000);
        auto *edit = pm->findChild<QWidget *>(QStringLiteral("mle"))->findChild<ChatEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), secret);
        // Stricter than the test above: no message stanza at all may name the occupant, not even
        // one without a body.
        for (const QString &xml : std::as_const(aliceOut))
            QVERIFY2(!xml.startsWith(QStringLiteral("<message")) || !xml.contains(occupant.full()), qPrintable(xml));
        QVERIFY(!omemoChatText(pm).contains(QStringLiteral("> ") + secret));
        pm->window()->resize(900, 320);
        QVERIFY(pm->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/omemo-private-nodevice.png"));

        // Switched off, the same text goes in the clear and arrives.
        QTest::mouseClick(pmButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOmemoMenu(), 10000);
        QVERIFY(chooseEntry(openOmemoMenu(), QStringLiteral("Disable OMEMO encryption")));
        QTRY_VERIFY_WITH_TIMEOUT(!pmAction->isChecked(), 10000);
        // The refused text is still in the editor, and typeAndSend() inserts at the cursor.
        // Without clearing, the peer would get the text twice in one message and the comparison
        // would fail.
        edit->clear();
        typeAndSend(pm, secret);
        // The same text that was refused now arrives in the clear, because the user switched
        // encryption off. The earlier refusal therefore came from the encryption and not from a
        // private chat that did not work.
        const auto atPeer = peer.waitForEvent(QStringLiteral("private"), 20000);
        QVERIFY(atPeer);
        QCOMPARE(atPeer->value("body").toString(), secret);
        QCOMPARE(atPeer->value("from").toString(), room + QStringLiteral("/Alice"));
        delete pm;
        delete roomWindow.data();
    }

    // The second row shows the rule for file names: slash, backslash, colon and each control
    // character become one underscore, "@" becomes "_at_", and dots stay. So "../a/b" turns into
    // ".._a_b", which is a plain name and no longer a way up.
    void roomHistoryFile_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("fileRoom");
        QTest::newRow("plain") << QStringLiteral("lounge@conference.example.org")
                               << QStringLiteral("_in_lounge_at_conference.example.org");
        QTest::newRow("separators and controls") << QStringLiteral("../a/b\\c:d\x01\ne@conference.example.org")
                                                 << QStringLiteral("_in_.._a_b_c_d__e_at_conference.example.org");
    }

    // Encrypted room talk is written to a plain file only once the user turned it on; the
    // name cannot leave the history folder and only the user can read the file.
    void roomHistoryFile()
    {
        QFETCH(QString, room);
        QFETCH(QString, fileRoom);
        KivAccount *gina = account(QStringLiteral("omemochatg"));
        QVERIFY(gina);
        // The hook that encrypts outgoing elements is called directly, so no room has to be joined
        // and the room's address can contain characters that no server would accept.
        auto *hooks = qobject_cast<EncryptionSupport *>(plugin());
        QVERIFY(hooks);
        const int id = manager->accountIndexOf(gina);
        const QString history = hostOf(manager, omemoShortName)->programInfo()->historyDirectory();
        QVERIFY(!history.isEmpty());
        // The folder may not exist yet in a fresh profile, so it is created here before anything
        // is looked for in it.
        QDir().mkpath(history);
        // Without a room window the own name is the account JID as the host gives it.
        const QString ownJid = hostOf(manager, omemoShortName)->accountInfo()->accountJid(id);
        QString own = ownJid;
        // Builds the first half of the expected name by the same rule as the room's half: "@"
        // becomes "_at_" and "/" an underscore. The file is then removed in case an earlier run
        // left one, since the first check depends on its absence.
        own.replace(QLatin1Char('@'), QStringLiteral("_at_")).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString file = history + QLatin1Char('/') + own + fileRoom + QStringLiteral(".conferencehistory");
        QFile::remove(file);
        // Lets the room count as encrypted without any action having been switched on for it, so
        // the messages below go through the plug-in's group chat handling.
        setPluginOption("always-enabled", true);

        QDomDocument doc;
        // Builds a group message around a body and a time stamp. Each call gives the shared
        // document new content, so an element from an earlier call should not be used afterwards.
        // The values are set through the DOM and not pasted into the text, so no character in them
        // can break the parsing.
        const auto groupMessage = [&](const QString &body, const QString &stamp) {
            doc.setContent(QStringLiteral("<message type='groupchat'><body/><x/></message>"));
            QDomElement message = doc.documentElement();
            message.setAttribute(QStringLiteral("to"), room);
            message.firstChildElement(QStringLiteral("body")).appendChild(doc.createTextNode(body));
            message.firstChildElement(QStringLiteral("x")).setAttribute(QStringLiteral("stamp"), stamp);
            return message;
        };
        // Run before the option is turned on: the message is handled as any other, yet no file may
        // appear. The order of the two halves matters, as the file exists after the second.
        QDomElement off = groupMessage(QStringLiteral("kept quiet"), QString());
        hooks->encryptElement(id, off);
        QVERIFY(!QFile::exists(file));

        setPluginOption("group-chat-history", true);
        QDomElement on = groupMessage(QStringLiteral("first\nsecond"), QStringLiteral("20240102T03:04:05"));
        hooks->encryptElement(id, on);
        // Both options go back to off before the file is examined, so a failure in those checks
        // does not leave encryption and history on for other tests.
        setPluginOption("group-chat-history", false);
        setPluginOption("always-enabled", false);
        QFile written(file);
        QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(QDir(history).entryList().join(QLatin1Char(','))));
        // The stamp "20240102T03:04:05" turns into "2024-01-02 03:04:05", followed by two spaces,
        // the own address, a colon and the body. The line break inside the body stays as it is,
        // and one more ends the entry.
        QCOMPARE(QString::fromUtf8(written.readAll()),
            QStringLiteral("2024-01-02 03:04:05  ") + ownJid + QStringLiteral(": first\nsecond\n"));
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask keeps the nine permission bits and drops the file type. 0600 means that the
        // owner may read and write and that group and others may do nothing; a file made with
        // common default permissions would fail here.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // One file in total, directly in the history folder: the slashes in the room's name led
        // neither into a subfolder nor to a second file.
        QCOMPARE(QDir(history).entryList({ QStringLiteral("*.conferencehistory") }, QDir::Files).size(), 1);
        QFile::remove(file);
    }
};

// Registers the class with the test program. The include after it is needed because a class with
// Q_OBJECT is defined in a .cpp file: its generated code has to be compiled here, where the class
// is visible.
KIVORA_TEST(TesselChatServerTest)
#include "tst_tesselchat_server.moc"
