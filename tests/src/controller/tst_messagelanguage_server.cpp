/*
 * Checks that a message carrying its text in several languages is shown and queued in the one the
 * user interface uses. One program, account and scripted contact are set up in initTestCase() and
 * shared by all cases, so chat text and queued events pile up from case to case. Each case
 * therefore sets the interface language first, notes what is already there, has the contact send
 * raw XML, and judges only what came after.
 */
#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "languagemanager.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testwait.h"

#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

const QString english = QStringLiteral("Good morning");
const QString german = QStringLiteral("Guten Morgen");

// What a chat window's conversation shows, as plain text.
QString conversationText(QWidget *window)
{
    // Each step allows for null, so a window whose log isn't built yet reads as empty text and can
    // be polled.
    QWidget *log = window ? window->findChild<QWidget *>(QStringLiteral("log")) : nullptr;
    auto *text = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

} // namespace

// A contact's messages that carry their text in several languages, received by a running
// program whose account is online on the private prosody: the user reads the text in the
// language of the user interface.
class MessageLanguageServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> contact;
    XMPP::Jid contactJid;

    void sendFromContact(const QString &xml)
    {
        // The template's single %1 becomes the account's full address, so the stanza goes to this
        // very session.
        contact->send(QStringLiteral("send_raw"), { { "xml", xml.arg(me->client()->jid().full()) } });
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        session = KivoraTest::startProgram(QStringLiteral("messagelanguage"));
        QVERIFY(session);
        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("lang"));
        QVERIFY(me);
        const QString user = fixture.freshUser(QStringLiteral("polyglot"));
        contactJid = XMPP::Jid(user + QLatin1Char('@') + fixture.server()->domain() + QStringLiteral("/peer"));
        contact = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        QVERIFY(contact->start(contactJid.full(), QStringLiteral("pw-") + user));
    }

    void cleanupTestCase()
    {
        // The interface language is global to the process, so it is put back for tests that run
        // later.
        LanguageManager::setUiLanguages({});
        contact.reset();
        delete session;
        fixture.endCase();
    }

    void chatShowsTheBodyOfTheUiLanguage_data()
    {
        QTest::addColumn<QString>("uiLanguage");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notShown");
        QTest::newRow("another body's language") << "de" << german << english;
        QTest::newRow("the message's own language") << "en" << english << german;
        // No body is French, so the expected one is the body without a language of its own, which
        // takes the message's en.
        QTest::newRow("no language matches") << "fr" << english << german;
    }

    void chatShowsTheBodyOfTheUiLanguage()
    {
        QFETCH(QString, uiLanguage);
        QFETCH(QString, shown);
        QFETCH(QString, notShown);
        LanguageManager::setUiLanguages({ uiLanguage });
        QWidget *chat = me->openChat(contactJid.withResource(QString()), KivAccount::ActivateByUser);
        QVERIFY(chat);
        // The rows share one chat window, so only text after this length is judged. In the second
        // row the German text of the first is still on show and would otherwise fail the check for
        // notShown.
        const QString before = conversationText(chat);
        // The first body has no xml:lang and inherits en from the message; only the second names
        // its own.
        sendFromContact(QStringLiteral("<message type='chat' to='%1' xml:lang='en'><body>Good morning</body>"
                                       "<body xml:lang='de'>Guten Morgen</body></message>"));
        QVERIFY(KivoraTest::waitUntil([&] { return conversationText(chat).size() > before.size(); }, 10000));
        // Whatever else the window shows by now, the message came in one language.
        QTRY_VERIFY(conversationText(chat).mid(before.size()).contains(shown));
        QVERIFY(!conversationText(chat).mid(before.size()).contains(notShown));
        // The window stays open: closing it right after a message asks the user first.
    }

    void queuedMessageKeepsTheSubjectAndBodyOfTheUiLanguage()
    {
        LanguageManager::setUiLanguages({ QStringLiteral("de") });
        // Only a rise above this count shows the new message, as earlier events may still be
        // waiting.
        const int queued = me->eventQueue()->count();
        sendFromContact(QStringLiteral("<message type='normal' to='%1'><subject xml:lang='en'>Hello</subject>"
                                       "<subject xml:lang='de'>Hallo</subject><body xml:lang='en'>Good morning</body>"
                                       "<body xml:lang='de'>Guten Morgen</body></message>"));
        QVERIFY(KivoraTest::waitUntil([&] { return me->eventQueue()->count() > queued; }, 10000));
        const auto events = me->eventQueue()->eventsFor(contactJid, false);
        QVERIFY(!events.isEmpty());
        // The newest event is the one just sent. The cast gives null for an event of another kind,
        // which the next check catches.
        auto *message = qobject_cast<MessageEvent *>(events.last().second.data());
        QVERIFY(message);
        QCOMPARE(message->message().subject(), QStringLiteral("Hallo"));
        QCOMPARE(message->message().body(), german);
    }
};

KIVORA_TEST(MessageLanguageServerTest)

#include "tst_messagelanguage_server.moc"
