#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

using namespace PluginTest;

namespace {

// The other player: nothing on Debian plays this game, so slixmpp sends the raw chat
// bodies and reports every message it gets.
const char playerScript[] = R"(
def message(msg):
    if msg["type"] in ("chat", "normal") and msg["body"]:
        peer.emit("message", {"from": str(msg["from"]), "to": str(msg["to"]), "body": msg["body"]})
xmpp.add_event_handler("message", message)
)";

const QString shortName = QStringLiteral("noughtsandcrosses");

QWidget *gameWindow(const QString &opponent)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QLatin1String("Noughts and Crosses with ") + opponent && w->isVisible())
            return w;
    }
    return nullptr;
}

QMessageBox *visibleQuestion()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QString statusOf(QWidget *window)
{
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// The board's space buttons in space order: the grid runs down the columns.
QList<QPushButton *> spacesOf(QWidget *window)
{
    QList<QPushButton *> spaces;
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->metaObject()->className() == QByteArrayLiteral("TicTacButton"))
            spaces.append(b);
    }
    return spaces;
}

} // namespace

// Noughts and crosses between a kivora account and a scripted player through the
// private prosody: what kivora sends is checked as written, byte for byte.
class TrigridServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    PluginManager *manager = nullptr;
    KivAccount *alice = nullptr;
    QStringList written;
    // The bodies the account wrote to its history.
    QStringList history;

    // The bodies the peer got, waiting for the next one.
    static QString nextBody(KivoraTest::ScriptedPeer &peer)
    {
        const auto event = peer.waitForEvent(QStringLiteral("message"), 10000);
        return event ? event->value(QStringLiteral("body")).toString() : QStringLiteral("(none)");
    }

    void say(KivoraTest::ScriptedPeer &peer, const QString &body)
    {
        QVERIFY(peer.call(QStringLiteral("send_message"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("body"), body } }));
    }

    bool wasWritten(const QString &stanza) const { return written.contains(stanza); }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        manager = new PluginManager;
        QCOMPARE(startDeliveredPlugin(manager, fixture, QStringLiteral("trigrid"), shortName), QString());
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        connect(alice->client(), &XMPP::Client::xmlOutgoing, this, [this](const QString &text) { written += text; });
        fixture.environment()->historyWriter
            = [this](KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &event, HistoryContactType) {
                  if (auto *message = qobject_cast<MessageEvent *>(event.data()))
                      history.append(message->message().body());
              };
    }

    void cleanupTestCase()
    {
        delete alice;
        manager->unloadEverything();
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    // The contact starts, both play by the column-major numbering, the contact wins
    // along the grid row 1 4 7, and a move onto a taken space is refused.
    void contactStartsAndWins()
    {
        XMPP::Jid bobJid;
        auto bob = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("nacbob"), QStringLiteral("board"),
            QString::fromLatin1(playerScript), &bobJid);
        QVERIFY(bob);
        const QString bobFull = bob->jid();

        say(*bob, QStringLiteral("NoughtsAndCrosses start"));
        QCOMPARE(nextBody(*bob), QStringLiteral("noughtsandcrosses starting"));
        QVERIFY(wasWritten(
            QStringLiteral("<message to=\"%1\" type=\"chat\"><body>noughtsandcrosses starting</body></message>")
                .arg(bobFull)));
        QWidget *window = nullptr;
        QTRY_VERIFY((window = gameWindow(bobFull)));
        QCOMPARE(statusOf(window), QStringLiteral("Waiting for other player"));
        const QList<QPushButton *> spaces = spacesOf(window);
        QCOMPARE(spaces.size(), 9);
        // Space 6 is the top right corner: the numbers run down the columns.
        QVERIFY(spaces.at(6)->geometry().top() < spaces.at(2)->geometry().top());
        QVERIFY(spaces.at(6)->geometry().left() > spaces.at(2)->geometry().left());

        say(*bob, QStringLiteral("noughtsandcrosses move 4"));
        QTRY_COMPARE(spaces.at(4)->text(), QStringLiteral("X"));
        QCOMPARE(statusOf(window), QStringLiteral("Make your move"));
        QTest::mouseClick(spaces.at(0), Qt::LeftButton);
        QCOMPARE(nextBody(*bob), QStringLiteral("noughtsandcrosses move 0"));
        QCOMPARE(spaces.at(0)->text(), QStringLiteral("O"));
        QCOMPARE(statusOf(window), QStringLiteral("Waiting for other player"));

        // Onto alice's mark: refused, it stays hers and it is still bob's turn.
        say(*bob, QStringLiteral("noughtsandcrosses move 0"));
        say(*bob, QStringLiteral("noughtsandcrosses move 1"));
        QTRY_COMPARE(spaces.at(1)->text(), QStringLiteral("X"));
        QCOMPARE(spaces.at(0)->text(), QStringLiteral("O"));
        QTest::mouseClick(spaces.at(2), Qt::LeftButton);
        QCOMPARE(nextBody(*bob), QStringLiteral("noughtsandcrosses move 2"));
        say(*bob, QStringLiteral("noughtsandcrosses move 7"));
        QTRY_COMPARE(statusOf(window), QStringLiteral("Opponent won!"));
        QCOMPARE(nextBody(*bob), QStringLiteral("You won. Good game."));
        // The moves stay out of the history as they stay out of the chat; what the game says
        // to its opponent in words goes into both.
        say(*bob, QStringLiteral("I won. Good game."));
        QTRY_VERIFY(history.contains(QStringLiteral("I won. Good game.")));
        QVERIFY2(history.filter(QStringLiteral("noughtsandcrosses"), Qt::CaseInsensitive).isEmpty(),
            qPrintable(history.join(QLatin1Char('|'))));
        window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/trigrid-game.png"));

        // Somebody else, while the game runs: told off without naming the opponent.
        XMPP::Jid carolJid;
        auto carol = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("naccarol"),
            QStringLiteral("board"), QString::fromLatin1(playerScript), &carolJid);
        QVERIFY(carol);
        say(*carol, QStringLiteral("noughtsandcrosses start"));
        QCOMPARE(nextBody(*carol), QStringLiteral("already playing with someone, sorry"));
        QVERIFY(!gameWindow(carol->jid()));

        // Closing by the frame ends the game, so the next invitation is free.
        window->close();
        QTRY_VERIFY(!gameWindow(bobFull));
        say(*carol, QStringLiteral("noughtsandcrosses start"));
        QCOMPARE(nextBody(*carol), QStringLiteral("noughtsandcrosses starting"));
        QTRY_VERIFY((window = gameWindow(carol->jid())));
        for (QPushButton *b : window->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Quit"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QTRY_VERIFY(!gameWindow(carol->jid()));
    }

    // The user types the start request; the contact's acknowledgement opens a game
    // in which the user moves first, and the contact is told so in plain chat.
    void userStartsAndItIsADraw()
    {
        XMPP::Jid bobJid;
        auto bob = KivoraTest::subscribedScriptedPeer(fixture, alice, QStringLiteral("nacdraw"),
            QStringLiteral("board"), QString::fromLatin1(playerScript), &bobJid);
        QVERIFY(bob);
        const QString bobFull = bob->jid();
        say(*bob, QStringLiteral("noughtsandcrosses starting"));
        QCOMPARE(nextBody(*bob), QStringLiteral("starting noughts and crosses, I go first :)"));
        QWidget *window = nullptr;
        QTRY_VERIFY((window = gameWindow(bobFull)));
        QCOMPARE(statusOf(window), QStringLiteral("Make your move"));
        const QList<QPushButton *> spaces = spacesOf(window);
        // Spaces, alice first: 0, 4, 6, 3, 5, 2, 1, 7, 8 fill the board with no line.
        const int mine[] = { 0, 6, 5, 1, 8 };
        const int theirs[] = { 4, 3, 2, 7 };
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(spaces.at(mine[i]), Qt::LeftButton);
            QCOMPARE(nextBody(*bob), QStringLiteral("noughtsandcrosses move %1").arg(mine[i]));
            if (i < 4) {
                say(*bob, QStringLiteral("noughtsandcrosses move %1").arg(theirs[i]));
                QTRY_COMPARE(spaces.at(theirs[i])->text(), QStringLiteral("X"));
            }
        }
        QTRY_COMPARE(statusOf(window), QStringLiteral("It's a draw"));
        QCOMPARE(nextBody(*bob), QStringLiteral("It was a draw, no-one won. Good game."));
        window->close();
        QTRY_VERIFY(!gameWindow(bobFull));
    }

    // Someone outside the roster is asked about before any window opens.
    void strangerIsAskedAboutFirst()
    {
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("nacstranger")));
        KivoraTest::ScriptedPeer stranger(*fixture.server());
        QVERIFY(stranger.start(
            account.jid() + QStringLiteral("/board"), account.password, QString::fromLatin1(playerScript)));
        say(stranger, QStringLiteral("noughtsandcrosses start"));
        QPointer<QMessageBox> question;
        QTRY_VERIFY_WITH_TIMEOUT((question = visibleQuestion()), 10000);
        QVERIFY(question->text().contains(account.jid()));
        QVERIFY(!gameWindow(stranger.jid()));
        question->button(QMessageBox::No)->click();
        QTRY_VERIFY(!question || !question->isVisible());
        QVERIFY(!gameWindow(stranger.jid()));
        for (const QString &text : std::as_const(written))
            QVERIFY2(!text.contains(account.jid()), qPrintable(text));
    }
};

KIVORA_TEST(TrigridServerTest)
#include "tst_trigrid_server.moc"
