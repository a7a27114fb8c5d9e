/*
 * Drives the battleship session list from both sides: the tests feed parsed iq stanzas to
 * processIncomingIqStanza or start an invitation with invite, click through the dialogs that
 * appear, and compare the emitted signals with literal text. QSignalSpy objects are attached
 * before each action, so stanzas, invitation events and failures can be counted as well as read.
 * The list and the options are shared instances that cleanup() resets between runs, while the
 * static timings of GameSession are put back by the tests that change them. Sessions and windows
 * may vanish only after events have run, hence the QTRY_VERIFY waits at the ends of many tests.
 */
#include "testregistry.h"
#include "testwait.h"

#include "gamesessions.h"
#include "invitedialog.h"
#include "options.h"
#include "pluginwindow.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

namespace {

// Several expected stanzas and payload rows spell this address out as a literal, so changing it
// here means changing them too.
const QString peer = QStringLiteral("bob@example.org/board");

// The caller owns the document and keeps it alive for as long as it uses the returned element.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    // The second argument turns on namespace processing. Without it xmlns would be read as a plain
    // attribute, and elements would carry no namespace to tell games:board from games:chess.
    doc.setContent(xml, true);
    return doc.documentElement();
}

// Values go in as raw XML, so the caller escapes them first: the id in&amp;1 is read back by the
// parser as in&1. The placeholders do not follow the parameter order, since %3 takes the game id
// and %4 takes first.
QString createIq(const QString &id, const QString &first, const QString &gameId = QStringLiteral("battleship_1f"))
{
    return QStringLiteral("<iq type='set' from='%1' id='%2'><create xmlns='games:board' type='battleship' "
                          "id='%3' first='%4'/></iq>")
        .arg(peer, id, gameId, first);
}

// Finds the first visible top-level window of the given type, or null if there is none. Hidden
// windows are skipped, so the same call serves to fetch a dialog just opened and to wait until one
// has closed.
template<typename T> T *visibleTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

} // namespace

// The session list's decisions on what arrives, against the exact stanzas it answers with.
class BattleshipSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and after each data row. The rows of one test
    // reuse the game battleship_1f from the same peer, so a session left behind would make the
    // next row's invitation a duplicate and get it refused.
    void cleanup()
    {
        GameSessionList::reset();
        Options::reset();
    }

    // The columns dndOff and roomsOff switch on the refusal of invitations while in dnd and from
    // room occupants; refused is the expected outcome. Each of the two conditions appears with its
    // option on and off, so a row shows that the status or the occupancy alone does not refuse.
    void invitationIsTakenOrRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("accountStatus");
        QTest::addColumn<bool>("occupant");
        QTest::addColumn<bool>("dndOff");
        QTest::addColumn<bool>("roomsOff");
        QTest::addColumn<bool>("refused");

        QTest::newRow("plain") << "true"
                               << "online" << false << false << false << false;
        // The value of first is matched without regard to case, so TRUE counts as true.
        QTest::newRow("capital first") << "TRUE"
                                       << "online" << false << false << false << false;
        // A value that is neither true nor false is refused, not replaced by a default.
        QTest::newRow("first neither true nor false") << "maybe"
                                                      << "online" << false << false << false << true;
        QTest::newRow("dnd with dnd refusal") << "false"
                                              << "dnd" << false << true << false << true;
        QTest::newRow("dnd without dnd refusal") << "false"
                                                 << "dnd" << false << false << false << false;
        // Unlike first, the status is matched exactly: DND is not dnd, so the invitation is taken
        // although the refusal option is on.
        QTest::newRow("status name in capitals") << "false"
                                                 << "DND" << false << true << false << false;
        QTest::newRow("occupant with room refusal") << "true"
                                                    << "online" << true << false << true << true;
        QTest::newRow("occupant without room refusal") << "true"
                                                       << "online" << true << false << false << false;
    }

    void invitationIsTakenOrRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, accountStatus);
        QFETCH(bool, occupant);
        QFETCH(bool, dndOff);
        QFETCH(bool, roomsOff);
        QFETCH(bool, refused);
        Options::instance()->setOption(QStringLiteral("dnddsbl"), dndOff);
        Options::instance()->setOption(QStringLiteral("confdsbl"), roomsOff);
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        QSignalSpy events(list, &GameSessionList::doInviteEvent);
        QDomDocument doc;
        // The call returns true for a refused invitation as well as for an accepted one, because
        // either way the stanza was meant for the game. The id arrives as in&1 after parsing and
        // has to be escaped again in the answer. Account 3 instead of 0 shows that the number is
        // carried through to the signal.
        QVERIFY(list->processIncomingIqStanza(
            3, parse(doc, createIq(QStringLiteral("in&amp;1"), first)), accountStatus, occupant));
        // A refusal leaves nothing behind: one error stanza goes out, no event is raised and no
        // session is kept.
        if (refused) {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().at(0).toInt(), 3);
            QCOMPARE(sent.first().at(1).toString(),
                QStringLiteral(
                    "<iq type=\"error\" to=\"bob@example.org/board\" id=\"in&amp;1\">\n<error type=\"cancel\" "
                    "code=\"407\">\n<error-message>Not Acceptable</error-message>\n</error></iq>\n"));
            QVERIFY(events.isEmpty());
            QVERIFY(list->sessions().isEmpty());
            return;
        }
        // An accepted invitation is not answered yet. The result stanza goes out once the user
        // accepts in the dialog, as closedWindowEndsTheGame() shows.
        QVERIFY(sent.isEmpty());
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().at(1).toString(), peer);
        QCOMPARE(events.first().at(2).toString(), QStringLiteral("Battleship: Invitation from ") + peer);
        // The same game again is refused; another resource is another game.
        QVERIFY(list->processIncomingIqStanza(
            3, parse(doc, createIq(QStringLiteral("in2"), first)), accountStatus, occupant));
        // Nothing had been sent before, so the single entry is the answer to in2. The first
        // session stays in place beside the refusal.
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().at(1).toString().contains(QLatin1String("code=\"407\"")));
        QCOMPARE(list->sessions().size(), 1);
    }

    // The consumed column is the expected return value: false means that the stanza is not for
    // this game and remains available to other handlers.
    void foreignOrEmptyPayloads_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("consumed");
        // An empty game id is still a battleship stanza, so it is consumed, but it brings neither
        // an answer nor a session.
        QTest::newRow("empty game id")
            << "<iq type='set' from='bob@example.org/board' id='a1'><create xmlns='games:board' "
               "type='battleship' id='' first='true'/></iq>"
            << true;
        QTest::newRow("other namespace")
            << "<iq type='set' from='bob@example.org/board' id='a2'><create xmlns='games:chess' "
               "type='battleship' id='g' first='true'/></iq>"
            << false;
        QTest::newRow("other game")
            << "<iq type='set' from='bob@example.org/board' id='a3'><create xmlns='games:board' "
               "type='chess' id='g' first='true'/></iq>"
            << false;
        // The id has the bsg_ form of the list's own requests, yet no session is waiting for it,
        // so the form alone does not claim the stanza.
        QTest::newRow("result nobody asked for")
            << "<iq type='result' from='bob@example.org/board' id='bsg_1'/>" << false;
    }

    void foreignOrEmptyPayloads()
    {
        QFETCH(QString, xml);
        QFETCH(bool, consumed);
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        QDomDocument doc;
        QCOMPARE(list->processIncomingIqStanza(0, parse(doc, xml), QStringLiteral("online"), false), consumed);
        QVERIFY(sent.isEmpty());
        QVERIFY(list->sessions().isEmpty());
    }

    // The own invitation: the dialog's choice goes out with escaped values, and a refusal
    // tells the peer's reason as it was written.
    void ownInvitationAndItsRefusal()
    {
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        QSignalSpy failed(list, &GameSessionList::invitationFailed);
        // Two resources are offered and the test picks neither, so the invitation is expected to
        // go to the first one, board.
        list->invite(0, QStringLiteral("bob@example.org"), { QStringLiteral("board"), QStringLiteral("phone") });
        InviteDialog *dialog = visibleTopLevel<InviteDialog>();
        QVERIFY(dialog);
        // Keeps a picture of the dialog in the build directory. The result of save() is not
        // checked, so it has no influence on the outcome.
        dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gridfleet-invite.png"));
        // The button decides the first attribute: btnSecond gives first="false" in the stanza
        // matched below.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSecond")), Qt::LeftButton);
        QCOMPARE(sent.size(), 1);
        // The game id and the request number differ between runs, so a pattern is used in place of
        // fixed text. Group 1 is the whole request id, which the refusal must repeat to reach this
        // session; group 2 is its number.
        const QRegularExpression invitation(QStringLiteral(
            "^<iq type=\"set\" to=\"bob@example.org/board\" id=\"(bsg_(\\d+))\"><create xmlns=\"games:board\" "
            "id=\"battleship_[0-9a-f]+\" type=\"battleship\" first=\"false\" /></iq>\n$"));
        const QRegularExpressionMatch m = invitation.match(sent.first().at(1).toString());
        QVERIFY2(m.hasMatch(), qPrintable(sent.first().at(1).toString()));
        // Both bounds are inclusive. A number too long for int makes toInt() return 0, which fails
        // the lower bound.
        QVERIFY(m.captured(2).toInt() >= 5 && m.captured(2).toInt() <= 10053);
        QTRY_VERIFY(!visibleTopLevel<InviteDialog>());

        QDomDocument doc;
        // The reason is escaped twice over in appearance only: parsing turns it into <b>busy</b> &
        // away, and that decoded text is what the user must be told.
        const QString refusal
            = QStringLiteral("<iq type='error' from='bob@example.org/board' id='%1'><error type='cancel' "
                             "code='407'><error-message>&lt;b&gt;busy&lt;/b&gt; &amp; away</error-message>"
                             "</error></iq>")
                  .arg(m.captured(1));
        QVERIFY(list->processIncomingIqStanza(0, parse(doc, refusal), QString(), false));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("bob@example.org/board"));
        QCOMPARE(failed.first().at(2).toString(),
            QStringLiteral("bob@example.org/board declined the invitation to Battleship (<b>busy</b> & away)."));
        QTRY_VERIFY(list->sessions().isEmpty());
    }

    // An invitation that comes to nothing ends with a word to the user: refused by the
    // game, answered by a client without it, or not answered at all.
    void ownInvitationThatComesToNothingIsTold_data()
    {
        // The answer column holds the content of the error stanza, and told is the exact sentence
        // the user should get for it.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("told");
        // The stock text Not Acceptable is not repeated to the user, whereas a reason of the
        // peer's own is added in brackets, as the test above expects.
        QTest::newRow("refused by the game")
            << "<error type='cancel' code='407'><error-message>Not Acceptable</error-message></error>"
            << "bob@example.org/board declined the invitation to Battleship.";
        QTest::newRow("a client without the game")
            << "<error type='cancel'><feature-not-implemented xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
            << "bob@example.org/board cannot take the invitation to Battleship: it does not play the game or is not "
               "online.";
        // A null answer makes the test send nothing, so the sentence has to come from the
        // time-out.
        QTest::newRow("no answer") << QString()
                                   << "bob@example.org/board did not answer the invitation to Battleship; it may not "
                                      "play the game.";
    }

    void ownInvitationThatComesToNothingIsTold()
    {
        QFETCH(QString, answer);
        QFETCH(QString, told);
        // The time-out is static and so applies to every session. It is shortened before the
        // invitation is made, and the old value is kept to be put back at the end.
        const int timeout = GameSession::invitationTimeout();
        GameSession::setInvitationTimeout(50);
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        QSignalSpy failed(list, &GameSessionList::invitationFailed);
        list->invite(0, QStringLiteral("bob@example.org"), { QStringLiteral("board") });
        InviteDialog *dialog = visibleTopLevel<InviteDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnFirst")), Qt::LeftButton);
        QCOMPARE(sent.size(), 1);
        const QString id
            = QRegularExpression(QStringLiteral("id=\"(bsg_\\d+)\"")).match(sent.first().at(1).toString()).captured(1);
        if (!answer.isEmpty()) {
            QDomDocument doc;
            const QString error
                = QStringLiteral("<iq type='error' from='bob@example.org/board' id='%1'>%2</iq>").arg(id, answer);
            QVERIFY(list->processIncomingIqStanza(0, parse(doc, error), QString(), false));
        }
        // The size is checked first because wait() reacts only to a new emission. With an answer
        // the signal has already come during the call above, and waiting for another would fail
        // after five seconds.
        QVERIFY(failed.size() == 1 || failed.wait(5000));
        QCOMPARE(failed.first().at(0).toInt(), 0);
        QCOMPARE(failed.first().at(2).toString(), told);
        QTRY_VERIFY(list->sessions().isEmpty());
        // Said once: the time-out of an invitation already answered says nothing.
        KivoraTest::expectNothingFor(150);
        GameSession::setInvitationTimeout(timeout);
        QCOMPARE(failed.size(), 1);
    }

    // Cancelling stays local: the peer has not been told anything yet, so no stanza is sent and
    // the session simply goes. The empty resource list also shows that the dialog opens without
    // any resource known.
    void inviteDialogCancelEndsTheInvitation()
    {
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        list->invite(0, QStringLiteral("bob@example.org"), {});
        InviteDialog *dialog = visibleTopLevel<InviteDialog>();
        QVERIFY(dialog);
        QSignalSpy rejected(dialog, &QDialog::rejected);
        QSignalSpy chosen(dialog, &InviteDialog::acceptGame);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(chosen.isEmpty());
        QVERIFY(sent.isEmpty());
        QTRY_VERIFY(list->sessions().isEmpty());
    }

    // An invitation nobody opens goes once the idle time has passed.
    void unopenedInvitationExpires()
    {
        // Set before the stanza arrives, so that the new session is due to expire as soon as
        // events are processed.
        GameSession::setIdleInterval(0);
        GameSessionList *list = GameSessionList::instance();
        QDomDocument doc;
        QVERIFY(list->processIncomingIqStanza(
            0, parse(doc, createIq(QStringLiteral("i1"), QStringLiteral("true"))), QStringLiteral("online"), false));
        // No events have run since the stanza was handled, so the session is still listed even
        // with an interval of 0. The wait below lets it expire.
        QCOMPARE(list->sessions().size(), 1);
        QTRY_VERIFY(list->sessions().isEmpty());
        GameSession::setIdleInterval(3600000);
    }

    // Closing the window mid-game ends the session: the peer's next turn is refused.
    void closedWindowEndsTheGame()
    {
        GameSessionList *list = GameSessionList::instance();
        QSignalSpy sent(list, &GameSessionList::sendStanza);
        QDomDocument doc;
        QVERIFY(list->processIncomingIqStanza(
            0, parse(doc, createIq(QStringLiteral("i2"), QStringLiteral("false"))), QStringLiteral("online"), false));
        // value(0) gives null for an empty list, which the next check reports, where an index
        // access would stop the program.
        GameSession *session = list->sessions().value(0);
        QVERIFY(session);
        session->showInvitationDialog();
        QDialog *dialog = visibleTopLevel<InvitationDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_accept")), Qt::LeftButton);
        QCOMPARE(sent.last().at(1).toString(), QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"i2\"/>\n").arg(peer));
        // QPointer turns null when the window is destroyed, so the test can wait for its deletion
        // without touching a dangling pointer.
        QPointer<PluginWindow> window = session->window();
        QVERIFY(window && window->isVisible());
        window->close();
        QTRY_VERIFY(!window);
        QTRY_VERIFY(list->sessions().isEmpty());
        // The turn names the same peer and game id as the accepted invitation. It is refused only
        // because the session has gone, and it is still consumed.
        QVERIFY(list->processIncomingIqStanza(0,
            parse(doc,
                QStringLiteral("<iq type='set' from='%1' id='t9'><turn xmlns='games:board' type='battleship' "
                               "id='battleship_1f'><shot row='1' col='2'/></turn></iq>")
                    .arg(peer)),
            QStringLiteral("online"), false));
        QVERIFY(sent.last().at(1).toString().startsWith(
            QStringLiteral("<iq type=\"error\" to=\"%1\" id=\"t9\">\n<error type=\"cancel\" code=\"407\">").arg(peer)));
    }

    // The inviter's address is shown as it is, never as markup.
    void invitationDialogShowsTheInviterAsText()
    {
        // The second argument goes with the sentence ending in "wants to play second"; the address
        // carries tags on purpose.
        InvitationDialog dialog(QStringLiteral("<b>eve</b>@example.org/x"), true);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("lbl_text"));
        QVERIFY(label);
        // The text alone would compare equal in a label that renders markup, so the format is what
        // proves that the tags are shown as characters.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(),
            QStringLiteral(
                "Player <b>eve</b>@example.org/x invites you \nto play battleship. He wants to play second."));
    }
};

KIVORA_TEST(BattleshipSessionTest)
#include "tst_battleshipsession.moc"
