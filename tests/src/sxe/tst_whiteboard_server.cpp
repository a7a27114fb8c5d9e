/*
 * Runs whiteboard sessions end to end: a board is opened on the first account, the invitation is
 * answered on the second, and edits made on one canvas are awaited in the other's document. Free
 * helpers find menu entries, feed mouse events to a canvas and read back document and stacking
 * order; the class's own helpers bring up the account pair and take the invitation. Everything
 * runs in one process and one event loop, so whatever crosses the server is polled with a time
 * limit, while local effects are checked at once. Each test makes its own accounts, so the counts
 * of dialogs start from zero.
 */
#include "canonicalxml.h"
#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "serverfixture.h"
#include "serversession.h"
#include "shownmessagebox.h"
#include "sxemanager.h"
#include "testwait.h"
#include "wbdlg.h"
#include "wbitem.h"
#include "wbmanager.h"
#include "wbwidget.h"
#include "windowhelpers.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <algorithm>

// Whiteboards between two real accounts through the private prosody, opened from the
// contact menu. No Debian package speaks shared editing, so the peer is a second account
// of this program.
namespace {

// Walks the menu tree one path step at a time, so "Advanced/Open a Whiteboard" looks for
// "Advanced" in the menu and then for the entry in its submenu. Gives null when a step is missing
// or a step before the last has no submenu; if two actions share a text, the later one wins. An
// entry whose text holds a slash cannot be reached.
QAction *entry(QMenu *menu, const QString &path)
{
    QMenu *current = menu;
    const QStringList steps = path.split(QLatin1Char('/'));
    for (int i = 0; i < steps.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : current->actions()) {
            // remove() changes the string in place, so it works on a copy. Ampersands are dropped
            // because they mark the keyboard mnemonic: "&Advanced" matches the step "Advanced".
            if (QString(action->text()).remove(QLatin1Char('&')) == steps.at(i))
                found = action;
        }
        if (!found)
            return nullptr;
        if (i == steps.size() - 1)
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

// The cast is unchecked and holds because the tests here install a WbManager on both accounts
// before they ask for boards. It must not be dereferenced once an account's whiteboard was set to
// null.
WbManager *boardsOf(KivAccount *account)
{
    return static_cast<WbManager *>(account->whiteboard());
}

// A square of noise, which PNG cannot compress: some four characters of data address a pixel.
QImage noisePicture(int side)
{
    QImage noise(side, side, QImage::Format_RGB32);
    // A xorshift generator with a fixed start, so each run draws the same picture. The start must
    // not be zero, since shifts and exclusive-ors of zero would stay zero and give a plain black
    // image.
    quint32 state = 2463534242u;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Format_RGB32 ignores the top byte, so a pixel carries three bytes of noise. That is
            // where the four characters come from: base64 turns three bytes into four.
            noise.setPixel(x, y, state);
        }
    }
    return noise;
}

// Presses at the first scene point, drags through the others and releases, as a user draws.
void drawOn(WbWidget *canvas, const QList<QPointF> &scenePoints)
{
    QWidget *viewport = canvas->viewport();
    // The list must not be empty, as first() and last() are taken unconditionally. Points are
    // mapped from the scene, so a stroke lands in the same place of the drawing whatever the
    // scroll position.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, canvas->mapFromScene(scenePoints.first()));
    for (const QPointF &scenePoint : scenePoints) {
        const QPoint p = canvas->mapFromScene(scenePoint);
        // Built by hand so that the event carries the left button as held, which makes it a drag,
        // and sent with sendEvent so that the canvas has handled it before the next point. The
        // loop includes the first point, so the drag begins with a move on the spot.
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, canvas->mapFromScene(scenePoints.last()));
}

// The ids of the top-level elements as the document orders them.
QStringList documentOrder(WbWidget *canvas)
{
    QStringList ids;
    // Walking by element skips text and comment nodes. An element without an id still adds an
    // empty entry, so the list keeps one entry for each top-level element.
    const QDomElement root = canvas->sharedSession()->document().documentElement();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ids.append(e.attribute(QStringLiteral("id")));
    return ids;
}

// The ids of the canvas's objects from the bottom up.
QStringList stackingOrder(WbWidget *canvas)
{
    QList<WbItem *> items = canvas->wbItems();
    // Ascending z value puts the lowest object first, which is also how SVG paints: later elements
    // cover earlier ones. That makes this list directly comparable with documentOrder().
    std::sort(items.begin(), items.end(), [](WbItem *x, WbItem *y) { return x->zValue() < y->zValue(); });
    QStringList ids;
    for (WbItem *item : std::as_const(items))
        ids.append(item->idAttribute());
    return ids;
}

// Gives null when no object has the id, which is normal while an edit is still on its way; callers
// check for it or pass it to showsWhole().
WbItem *itemWithId(WbWidget *canvas, const QString &id)
{
    for (WbItem *item : canvas->wbItems()) {
        if (item->idAttribute() == id)
            return item;
    }
    return nullptr;
}

// Tells whether the item's own renderer has loaded the element and the item has exactly the given
// size. A null item gives false instead of a crash, so this can be polled together with
// itemWithId() before the object has arrived.
bool showsWhole(WbItem *item, const QSizeF &size)
{
    return item && item->renderer()->elementExists(item->idAttribute()) && item->boundingRect().size() == size;
}

} // namespace

// Holds one account pair for the test that is running. Only the private slots are run by Qt Test;
// pair(), openFromTheMenu() and acceptOnB() are plain helpers that report failure as false, so
// that each test can wrap them in QVERIFY and stop there.
class WhiteboardServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // The side that opens the boards, and the one that is invited. Both are plain pointers that
    // each test sets anew before use; this class never deletes them.
    KivAccount *a = nullptr;
    KivAccount *b = nullptr;

    bool pair()
    {
        // Either account can be null on failure. The members are set only when both exist and are
        // subscribed to each other, so a test that got true here can use them without further
        // checks.
        const auto [first, second] = fixture.freshPair(QStringLiteral("wc"), QStringLiteral("wd"));
        if (!first || !second)
            return false;
        if (!KivoraTest::subscribeBothWays(first, second))
            return false;
        a = first;
        b = second;
        // Each account gets a manager of its own, built on that account's client and SXE manager,
        // so nothing is shared between the two sides but what goes through the server.
        for (KivAccount *account : { a, b })
            account->setWhiteboard(new WbManager(account->client(), account, account->sxeManager()));
        // Waits only for A to learn that B supports whiteboards, since A is the side that invites.
        // Without the wait, A could be asked to open a board before the feature is known. The full
        // JID is used because support belongs to a connected resource.
        return KivoraTest::waitUntil(
            [&] { return a->sxeManager()->peerSupports(b->client()->jid(), { WbManager::whiteboardFeature() }); },
            15000);
    }

    // Opens a board from A's contact menu and accepts it on B, as the users would.
    bool openFromTheMenu()
    {
        UserListItem item;
        // The contact is listed by its bare JID, as in a contact list, so the resource has to be
        // found on the way from the menu entry to the invitation.
        item.setJid(b->client()->jid().withResource(QString()));
        KivContact peer(item, a);
        KivContactMenu menu(&peer, nullptr);
        // The menu is never popped up, so the signal it would get just before showing is sent by
        // hand; entry() then reads the menu in the state a user would see.
        emit menu.aboutToShow();
        QAction *open = entry(&menu, QStringLiteral("Advanced/Open a Whiteboard"));
        // A disabled entry counts as a failure here, because trigger() on a disabled action does
        // nothing and the test would only time out later, in acceptOnB().
        if (!open || !open->isEnabled())
            return false;
        // The menu and the contact are locals, and they stay alive until acceptOnB() has returned,
        // so the action's handlers can still use them while the event loop turns.
        open->trigger();
        return acceptOnB();
    }

    // B takes the invitation from A the way its user does, and both show the board.
    bool acceptOnB()
    {
        // B's contact row carries the invitation until it is opened.
        if (!KivoraTest::waitUntil([&] { return !b->eventQueue()->eventsOfKind(KivEvent::Sxe).isEmpty(); }, 10000))
            return false;
        // This copy of the pointer is kept because the event is read once more, for its id, after
        // it has left the queue.
        const KivEvent::Ptr event = b->eventQueue()->eventsOfKind(KivEvent::Sxe).first();
        if (!event->from().compare(a->client()->jid(), true))
            return false;
        // This cast and the one to SxeEvent below are unchecked; both rest on the event having
        // been picked by the kind KivEvent::Sxe.
        if (static_cast<MessageEvent *>(event.data())->message().subject() != QStringLiteral("Whiteboard invitation"))
            return false;
        // What the controller does when the user opens the event.
        b->eventQueue()->dequeue(event);
        // Returns while the question is still open, which is why the box is looked for afterwards
        // and answered in a separate step.
        b->whiteboard()->requestActivated(static_cast<SxeEvent *>(event.data())->id());
        QMessageBox *question = KivoraTest::waitForMessageBoxNamed(QStringLiteral("whiteboardInvitationQuestion"));
        if (!question || question->windowTitle() != QStringLiteral("Whiteboarding Invitation?"))
            return false;
        if (!KivoraTest::answerMessageBoxNamed(QStringLiteral("whiteboardInvitationQuestion"), QMessageBox::Yes))
            return false;
        // Exactly one dialog on each side is expected, so this helper suits the first board of a
        // fresh pair and not a second one opened beside it.
        return KivoraTest::waitUntil(
            [&] { return boardsOf(a)->dialogs().size() == 1 && boardsOf(b)->dialogs().size() == 1; }, 15000);
    }

private slots:
    // Runs once before all tests; if it fails, Qt Test runs none of them. init() and cleanup() go
    // around each single test, and cleanup() also runs after a test that failed.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // Follows one board through its whole life: opened from the menu, drawn on, asked for again,
    // and closed by the invited side. The later steps build on the session of the earlier ones, so
    // their order matters.
    void boardOpenedFromTheMenuCarriesDrawings()
    {
        QVERIFY(pair());
        QVERIFY(openFromTheMenu());
        WbDlg *onA = boardsOf(a)->dialogs().first();
        WbDlg *onB = boardsOf(b)->dialogs().first();
        QCOMPARE(onA->windowTitle(), appCaption(QStringLiteral("Whiteboard (%1)").arg(a->jid().full())));
        QCOMPARE(onB->windowTitle(), appCaption(QStringLiteral("Whiteboard (%1)").arg(b->jid().full())));
        QVERIFY(onA->isVisible() && onB->isVisible());
        SxeSession *sessionA = onA->canvas()->sharedSession();
        SxeSession *sessionB = onB->canvas()->sharedSession();
        // Read from B's copy, so it shows that the root element with the size of a new board has
        // crossed, not just that a window opened.
        QCOMPARE(sessionB->document().documentElement().attribute("viewBox"), QStringLiteral("0 0 600 400"));

        // A stroke drawn with the mouse on A.
        onA->resize(560, 430);
        // Mouse events go to the viewport, not to the view itself, and the points are viewport
        // pixels. The resize before it gives them room: the largest point is 160 by 100.
        QWidget *viewport = onA->canvas()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        for (const QPoint &p : { QPoint(90, 40), QPoint(120, 100), QPoint(160, 80) }) {
            QMouseEvent move(
                QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(160, 80));
        // The object's appearance is awaited first and the equality of the documents after it,
        // because an object can show up on B before all of its edits have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(onB->canvas()->wbItems().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(sessionB->document()), canonicalXml(sessionA->document()), 10000);
        QCOMPARE(sessionB->document().documentElement().firstChildElement().tagName(), QStringLiteral("path"));

        // Opening again to the same full JID only raises the window.
        a->actionOpenWhiteboardSpecific(b->client()->jid());
        QCOMPARE(boardsOf(a)->dialogs().size(), 1);

        // Closing on B asks, then A hears that B left.
        onB->close();
        QVERIFY(KivoraTest::answerMessageBoxNamed(QStringLiteral("endSessionQuestion"), QMessageBox::Yes));
        // Polls for a part of the text and then compares the whole, so that a wrong name or
        // session id is reported with both texts instead of as a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(onA->sessionText().contains(QStringLiteral("left (session:")), 10000);
        QCOMPARE(onA->sessionText(),
            QStringLiteral("%1 left (session: %2).").arg(b->client()->jid().full(), sessionA->sessionId()));
        // B's dialog goes some time after the answer, so it is polled for. A's dialog stays open
        // after the peer has left, which is why its text and sessionA can still be read above.
        QTRY_COMPARE_WITH_TIMEOUT(boardsOf(b)->dialogs().size(), 0, 10000);
    }

    // Started from a file, a board asks for the file and nothing else, and both sides begin
    // with its drawing; a cancelled choice starts nothing.
    void boardFromAFileStartsWithItsDrawing()
    {
        QVERIFY(pair());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-sketch.svg"));
        QFile svg(path);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        // The viewBox of 300 by 200 differs from the 600 by 400 of a new board, so finding it on B
        // later proves that the file was used and not the default.
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 200\" version=\"1.2\" "
                  "baseProfile=\"tiny\"><path id=\"e0.kivora\" d=\"M 10 10 L 120 80\" stroke=\"#000000\" "
                  "fill=\"none\"/></svg>");
        // Closing writes out what is still buffered; the program reads the file by its path later
        // in this test.
        svg.close();
        UserListItem item;
        item.setJid(b->client()->jid().withResource(QString()));
        KivContact peer(item, a);
        KivContactMenu menu(&peer, nullptr);
        emit menu.aboutToShow();
        QAction *fromFile = entry(&menu, QStringLiteral("Advanced/Open a Whiteboard from an SVG File..."));
        QVERIFY(fromFile && fromFile->isEnabled());
        // Polls the top-level windows for the file dialog, giving null when none appears in time.
        // Only a visible one counts, so that the dialog rejected in the first round is not
        // mistaken for the second one if it still exists hidden.
        const auto chooser = [] {
            QFileDialog *found = nullptr;
            const bool shown = KivoraTest::waitUntil([&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->objectName() == QLatin1String("initialSvgFile"))
                        found = qobject_cast<QFileDialog *>(widget);
                }
                return found != nullptr;
            });
            return shown ? found : nullptr;
        };

        fromFile->trigger();
        QFileDialog *files = chooser();
        QVERIFY(files);
        QCOMPARE(files->windowTitle(), QStringLiteral("Initial SVG Document for the Whiteboard"));
        const QWidgetList shown = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(shown.cbegin(), shown.cend(),
            [](QWidget *widget) { return widget->isVisible() && qobject_cast<QMessageBox *>(widget); }));
        files->reject();
        // A cancelled choice must leave no negotiation behind. The count of one further down would
        // otherwise not tell the second attempt from a leftover of the first.
        QCOMPARE(a->sxeManager()->pendingNegotiationCount(), 0);

        fromFile->trigger();
        files = chooser();
        QVERIFY(files);
        // This is the object name Qt gives the name field inside its own widget file dialog, so
        // the lookup depends on that dialog being used.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // QFileDialog's accept() is protected, so it cannot be called directly. Going through the
        // public virtual of QDialog still reaches the override, which takes the typed name as the
        // chosen file. In the same thread the call is direct, so its effect can be checked on the
        // next line.
        QMetaObject::invokeMethod(files, &QDialog::accept);
        QCOMPARE(a->sxeManager()->pendingNegotiationCount(), 1);
        QVERIFY(acceptOnB());
        const QDomElement root
            = boardsOf(b)->dialogs().first()->canvas()->sharedSession()->document().documentElement();
        QCOMPARE(root.attribute(QStringLiteral("viewBox")), QStringLiteral("0 0 300 200"));
        QCOMPARE(root.firstChildElement(QStringLiteral("path")).attribute(QStringLiteral("d")),
            QStringLiteral("M 10 10 L 120 80"));
    }

    // The same exchange through a group chat. pair() is not used because it also subscribes the
    // accounts and waits for direct feature support, and room occupants need neither to share a
    // board.
    void roomOccupantsDrawOnOneBoard()
    {
        const auto [first, second] = fixture.freshPair(QStringLiteral("wr"), QStringLiteral("ws"));
        QVERIFY(first && second);
        a = first;
        b = second;
        for (KivAccount *account : { a, b })
            account->setWhiteboard(new WbManager(account->client(), account, account->sxeManager()));
        const XMPP::Jid room(
            QStringLiteral("drawing%1@%2").arg(fixture.freshUser("room"), fixture.server()->mucDomain()));
        // A has to come first: whoever enters a room that does not exist yet creates and owns it,
        // and only an owner may send the configuration form. B starts to join only after A has
        // seen its own join.
        for (KivAccount *account : { a, b }) {
            QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
            QVERIFY(account->groupChatJoin(room.domain(), room.node(), account->client()->jid().node(), QString()));
            // The first occupant makes the new room an instant one, which opens it.
            if (account == a)
                account->client()->send(QStringLiteral("<iq type='set' id='instant' to='%1'><query "
                                                       "xmlns='http://jabber.org/protocol/muc#owner'><x "
                                                       "xmlns='jabber:x:data' type='submit'/></query></iq>")
                                            .arg(room.full()));
            // The count is looked at first because wait() only reacts to a new signal; a join that
            // was already reported would otherwise run into the timeout.
            QVERIFY(joined.count() || joined.wait(10000));
        }
        const XMPP::Jid ownA = room.withResource(a->client()->jid().node());
        // B has to know its own address in the room before the invitation is sent there, so this
        // wait must stay ahead of the opening.
        QTRY_VERIFY_WITH_TIMEOUT(
            b->sxeManager()->ownJids().contains(room.withResource(b->client()->jid().node()).full()), 10000);

        // Here A acts under its occupant JID instead of its account's JID. For that reason
        // acceptOnB(), which insists on the account's JID as the sender, cannot be used for the
        // steps that follow.
        a->actionOpenWhiteboardSpecific(room, ownA, true);
        QTRY_VERIFY_WITH_TIMEOUT(!b->eventQueue()->eventsOfKind(KivEvent::Sxe).isEmpty(), 10000);
        const KivEvent::Ptr event = b->eventQueue()->eventsOfKind(KivEvent::Sxe).first();
        b->eventQueue()->dequeue(event);
        b->whiteboard()->requestActivated(static_cast<SxeEvent *>(event.data())->id());
        QVERIFY(KivoraTest::answerMessageBoxNamed(QStringLiteral("whiteboardInvitationQuestion"), QMessageBox::Yes));
        QTRY_VERIFY_WITH_TIMEOUT(boardsOf(a)->dialogs().size() == 1 && boardsOf(b)->dialogs().size() == 1, 15000);
        WbDlg *onA = boardsOf(a)->dialogs().first();
        WbDlg *onB = boardsOf(b)->dialogs().first();
        QVERIFY(onB->canvas()->sharedSession()->groupChat());

        onA->resize(560, 430);
        QWidget *viewport = onA->canvas()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        for (const QPoint &p : { QPoint(70, 20), QPoint(110, 90) }) {
            QMouseEvent move(
                QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(110, 90));
        QTRY_COMPARE_WITH_TIMEOUT(onB->canvas()->wbItems().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(onB->canvas()->sharedSession()->document()),
            canonicalXml(onA->canvas()->sharedSession()->document()), 10000);

        // Leaving the room ends B's session, and its board goes with it.
        QPointer<WbDlg> boardOfB = onB;
        // The QPointer turns null when the dialog is destroyed, so the wait below sees the real
        // end of the window and not just its hiding. onB must not be used from here on.
        b->client()->groupChatLeave(room.domain(), room.node());
        QTRY_VERIFY_WITH_TIMEOUT(boardOfB.isNull(), 10000);
        QCOMPARE(boardsOf(b)->dialogs().size(), 0);
    }

    // An object moved more often than its record holds takes no more moves: the user is
    // told, the object stays where both copies have it, and nothing half-made goes out.
    void objectMovedTooOftenIsRefusedOnBothSidesAlike()
    {
        QVERIFY(pair());
        QVERIFY(openFromTheMenu());
        WbDlg *onA = boardsOf(a)->dialogs().first();
        WbDlg *onB = boardsOf(b)->dialogs().first();
        onA->resize(560, 430);
        QWidget *viewport = onA->canvas()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        for (const QPoint &p : { QPoint(70, 20), QPoint(110, 90) }) {
            QMouseEvent move(
                QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(110, 90));
        QTRY_COMPARE_WITH_TIMEOUT(onB->canvas()->wbItems().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(onA->canvas()->wbItems().size(), 1, 10000);

        // The moves before the last one, as the canvas makes them, a few hundred a message.
        SxeSession *session = onA->canvas()->sharedSession();
        // A QDomElement is a handle on the node in the session's document, not a copy, so reading
        // an attribute from it later shows the current state.
        const QDomElement stroke = session->document().documentElement().firstChildElement();
        QSignalSpy refused(session, &SxeSession::changeRefused);
        // Fills the record exactly to its limit, which must still be accepted. Each round writes a
        // different offset, so every call is a real change. Flushing at each 400th keeps the
        // messages moderate: 1,000 edits would go as 400, 400 and, by the flush after the loop,
        // 200.
        for (int i = 1; i <= SxeRecord::maxOwnEdits; ++i) {
            session->setAttribute(stroke, QStringLiteral("transform"), QStringLiteral("matrix(1 0 0 1 %1 0)").arg(i));
            if (i % 400 == 0)
                session->flush();
        }
        session->flush();
        QCOMPARE(refused.count(), 0);
        QVERIFY(onA->noticeText().isEmpty());
        const QString last = stroke.attribute(QStringLiteral("transform"));
        // B has to catch up before the next move, so that the state both sides should keep is
        // known to be the same.
        QTRY_COMPARE_WITH_TIMEOUT(
            onB->canvas()->sharedSession()->document().documentElement().firstChildElement().attribute(
                QStringLiteral("transform")),
            last, 20000);

        // One more move with the mouse.
        onA->canvas()->applyMode(WbWidget::TranslateMode);
        WbItem *item = onA->canvas()->wbItems().first();
        item->setSelected(true);
        // The drag starts at the middle of the object and goes five pixels to the right, enough to
        // produce one further change of its transform.
        const QPoint start = onA->canvas()->mapFromScene(item->sceneBoundingRect().center());
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, start + QPoint(5, 0), viewport->mapToGlobal(start + QPoint(5, 0)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start + QPoint(5, 0));
        // One whole drag must give one refusal, not one for each mouse event, and it must come
        // without waiting, as the limit is found on A itself.
        QCOMPARE(refused.count(), 1);
        QVERIFY(onA->noticeText().contains(QStringLiteral("can take no more")));
        QCOMPARE(stroke.attribute(QStringLiteral("transform")), last);
        // The item's own transform is separate from the element's attribute: the attribute still
        // holds the last matrix, while the item must be back at identity, without an offset left
        // over from the drag.
        QVERIFY(item->transform().isIdentity());
        onA->grab().save(QStringLiteral("%1/whiteboard-full-record.png").arg(qEnvironmentVariable("KIVORA_BUILD_DIR")));

        // A later change elsewhere still goes, and both copies stay alike.
        session->setAttribute(stroke, QStringLiteral("stroke"), QStringLiteral("blue"));
        session->flush();
        QTRY_COMPARE_WITH_TIMEOUT(
            canonicalXml(onB->canvas()->sharedSession()->document()), canonicalXml(session->document()), 10000);
    }

    // A picture crosses in many pieces: neither board draws its other objects again for
    // it, both end showing it whole, and the objects stack on both sides as the document
    // orders them, also after one is brought to the front from its menu.
    void pictureCrossesWithoutRedrawingTheRestOfTheBoard()
    {
        QVERIFY(pair());
        QVERIFY(openFromTheMenu());
        WbDlg *onA = boardsOf(a)->dialogs().first();
        WbDlg *onB = boardsOf(b)->dialogs().first();
        onA->resize(560, 430);
        onB->resize(560, 430);
        WbWidget *canvasA = onA->canvas();
        WbWidget *canvasB = onB->canvas();
        drawOn(canvasA, { { 60, 60 }, { 90, 40 }, { 120, 100 }, { 160, 80 } });
        QTRY_COMPARE_WITH_TIMEOUT(canvasB->wbItems().size(), 1, 10000);
        const QString strokeId = documentOrder(canvasA).first();
        WbItem *strokeOnA = itemWithId(canvasA, strokeId);
        WbItem *strokeOnB = itemWithId(canvasB, strokeId);
        QVERIFY(strokeOnA && strokeOnB);
        // A renderer emits repaintNeeded when it loads its content again. The counts start here,
        // with the stroke already drawn, so any signal caused by the picture shows up as a
        // needless redraw.
        QSignalSpy strokeDrawnOnA(strokeOnA->renderer(), &QSvgRenderer::repaintNeeded);
        QSignalSpy strokeDrawnOnB(strokeOnB->renderer(), &QSvgRenderer::repaintNeeded);

        // Noise does not compress: some 40 pieces of 1,024 characters.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Kivora-noise.png"));
        // Quality 0 asks Qt for the smallest PNG, and the noise still keeps its size: 100 by 100
        // pixels of three bytes are 30,000 bytes, or 40,000 characters in base64. The check for
        // more than 20 * 1024 below therefore passes with a wide margin.
        QVERIFY(noisePicture(100).save(file, "PNG", 0));
        // Stands in for the file dialog, so the click in image mode gets its path at once. The
        // path is captured by value and does not depend on the local variable.
        canvasA->setImageChooser([file] { return file; });
        canvasA->applyMode(WbWidget::ImageMode);
        QTest::mouseClick(canvasA->viewport(), Qt::LeftButton, Qt::NoModifier, canvasA->mapFromScene(40, 30));
        // The picture's object appears on B while pieces are still coming in; only the equality of
        // the documents after it says that the last one has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(canvasB->wbItems().size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(canvasB->sharedSession()->document()),
            canonicalXml(canvasA->sharedSession()->document()), 20000);
        const QString pictureId = documentOrder(canvasA).last();
        QVERIFY(canvasA->sharedSession()
                    ->document()
                    .documentElement()
                    .lastChildElement()
                    .attribute(QStringLiteral("xlink:href"))
                    .size()
            > 20 * 1024);
        // Polled although the documents already agree, because an item may load its element later
        // than the document changes. The expected size is the picture's side in pixels.
        QTRY_VERIFY_WITH_TIMEOUT(showsWhole(itemWithId(canvasA, pictureId), QSizeF(100, 100)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(showsWhole(itemWithId(canvasB, pictureId), QSizeF(100, 100)), 10000);
        QCOMPARE(strokeDrawnOnA.count(), 0);
        QCOMPARE(strokeDrawnOnB.count(), 0);
        QVERIFY(showsWhole(strokeOnB, strokeOnA->boundingRect().size()));
        QCOMPARE(stackingOrder(canvasA), documentOrder(canvasA));
        QCOMPARE(stackingOrder(canvasB), documentOrder(canvasB));
        QCOMPARE(documentOrder(canvasB), QStringList({ strokeId, pictureId }));

        // The stroke to the front on B, from its menu.
        canvasB->applyMode(WbWidget::SelectMode);
        // This change starts on B, so it also covers the way back, from the invited side to the
        // one that opened the board.
        strokeOnB->setSelected(true);
        QMenu *menu = strokeOnB->buildItemMenu();
        QAction *toFront = entry(menu, QStringLiteral("Bring to front"));
        QVERIFY(toFront);
        toFront->trigger();
        // The menu was built for this caller, who has to delete it, and only after the action in
        // it was triggered.
        delete menu;
        // Once A has the new order B must have it too, since the change was made there; so B's
        // document is compared without waiting. The stacking of the items is polled, as it may
        // follow the document a little later.
        QTRY_COMPARE_WITH_TIMEOUT(documentOrder(canvasA), QStringList({ pictureId, strokeId }), 10000);
        QCOMPARE(documentOrder(canvasB), QStringList({ pictureId, strokeId }));
        QTRY_COMPARE_WITH_TIMEOUT(stackingOrder(canvasA), documentOrder(canvasA), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stackingOrder(canvasB), documentOrder(canvasB), 10000);
        QDir().mkpath(qEnvironmentVariable("KIVORA_BUILD_DIR"));
        onA->grab().save(QStringLiteral("%1/whiteboard-picture-a.png").arg(qEnvironmentVariable("KIVORA_BUILD_DIR")));
        onB->grab().save(QStringLiteral("%1/whiteboard-picture-b.png").arg(qEnvironmentVariable("KIVORA_BUILD_DIR")));
    }

    // A large picture is on the own board with the click, and its hundreds of edits
    // leave after it, a slice of each turn, in the order they were made.
    void largePictureLeavesAfterTheClickInOrder()
    {
        QVERIFY(pair());
        QVERIFY(openFromTheMenu());
        WbWidget *canvasA = boardsOf(a)->dialogs().first()->canvas();
        WbWidget *canvasB = boardsOf(b)->dialogs().first()->canvas();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Kivora-large-noise.png"));
        // 240 by 240 pixels of three bytes are 172,800 bytes, or 230,400 characters in base64:
        // some 225 pieces of 1,024, too many to leave with the click.
        QVERIFY(noisePicture(240).save(file, "PNG", 0));
        // Declared before the tap, so it is destroyed after it: the connection ends with the tap,
        // and no later stanza can be appended to a list that is gone.
        QStringList said;
        QObject tap;
        connect(a->client(), &XMPP::Client::xmlOutgoing, &tap, [&said](const QString &text) {
            if (text.contains(QLatin1String("http://jabber.org/protocol/sxe")))
                said.append(text);
        });
        canvasA->setImageChooser([file] { return file; });
        canvasA->applyMode(WbWidget::ImageMode);
        QTest::mouseClick(canvasA->viewport(), Qt::LeftButton, Qt::NoModifier, canvasA->mapFromScene(40, 30));

        // Read straight after the click, with no wait between, to show that A's own document has
        // the whole picture at once. A wait here would also let pieces go out and spoil the check
        // below that the last one has not been sent.
        const QString href = canvasA->sharedSession()->document().documentElement().lastChildElement().attribute(
            QStringLiteral("xlink:href"));
        QVERIFY(href.startsWith(QLatin1String("data:image/png;base64,")));
        QVERIFY(href.size() > 100 * 1024);
        // The offset of the last piece, by integer division. Taking one off first keeps a full
        // last piece from being missed: a length of 2,048 gives 1,024, and 2,049 gives 2,048.
        const qsizetype lastStart = (href.size() - 1) / 1024 * 1024;
        const QString lastPiece = href.mid(lastStart);
        QVERIFY(!said.join(QString()).contains(lastPiece));

        QTRY_COMPARE_WITH_TIMEOUT(canonicalXml(canvasB->sharedSession()->document()),
            canonicalXml(canvasA->sharedSession()->document()), 30000);
        // The pieces went out one after the other, the last one last.
        static const QRegularExpression from(QStringLiteral("replacefrom=\"(\\d+)\""));
        // Starts below zero so that a first offset of 0 passes. Each offset must be larger than
        // the one before, within a stanza and across stanzas, so a repeated or swapped piece fails
        // and is named with its predecessor.
        qsizetype previous = -1;
        for (const QString &text : std::as_const(said)) {
            for (auto it = from.globalMatch(text); it.hasNext();) {
                const qsizetype at = it.next().captured(1).toLongLong();
                QVERIFY2(at > previous, qPrintable(QStringLiteral("%1 after %2").arg(at).arg(previous)));
                previous = at;
            }
        }
        QCOMPARE(previous, lastStart);
        QVERIFY(said.join(QString()).contains(lastPiece));
    }

    // Checks a refusal from both ends: the user gets the message, and of everything the client
    // sends from here on nothing carries the SXE namespace. Other traffic is allowed, so the list
    // is filtered and not expected to be empty.
    void contactWithoutTheFeatureIsToldAndNothingGoes()
    {
        QVERIFY(pair());
        QStringList said;
        QObject tap; // the client outlives this function and what the tap writes to
        connect(a->client(), &XMPP::Client::xmlOutgoing, &tap, [&said](const QString &text) { said.append(text); });
        a->actionOpenWhiteboardSpecific(XMPP::Jid(QStringLiteral("nobody@example.org/desk")));
        QMessageBox *box = KivoraTest::waitForMessageBoxNamed(QStringLiteral("whiteboardUnsupported"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Unsupported"));
        QCOMPARE(box->text(), QStringLiteral("The contact does not support whiteboarding."));
        QVERIFY(KivoraTest::answerMessageBoxNamed(QStringLiteral("whiteboardUnsupported"), QMessageBox::Ok));
        QVERIFY(said.filter(QStringLiteral("http://jabber.org/protocol/sxe")).isEmpty());
        QCOMPARE(a->sxeManager()->pendingNegotiationCount(), 0);
    }

    // The colours are chosen without waiting: a chosen one draws the next stroke, and a
    // board whose session ends while a choice is open takes the choice with it.
    void colourChoiceAppliesAndGoesWithTheBoard()
    {
        QVERIFY(pair());
        QVERIFY(openFromTheMenu());
        // Held by a QPointer because the dialog is destroyed within this test, and its end is what
        // the last checks wait for.
        QPointer<WbDlg> onA = boardsOf(a)->dialogs().first();
        WbDlg *onB = boardsOf(b)->dialogs().first();
        QAction *stroke = nullptr;
        QAction *fill = nullptr;
        // The actions are found by their visible texts, so changing a label in the dialog breaks
        // this lookup.
        for (QAction *action : onA->findChildren<QAction *>()) {
            if (action->text() == QStringLiteral("Stroke color"))
                stroke = action;
            else if (action->text() == QStringLiteral("Fill color"))
                fill = action;
        }
        QVERIFY(stroke && fill);

        stroke->trigger();
        // The dialog is already visible when trigger() has returned, which shows that the choice
        // is open without a nested loop holding up the caller.
        auto *strokeChoice = onA->findChild<QColorDialog *>(QStringLiteral("strokeColorChoice"));
        QVERIFY(strokeChoice && strokeChoice->isVisible());
        // The three channels differ, so a swapped one would show: the stroke must come out as
        // "#123456" in the document.
        strokeChoice->setCurrentColor(QColor(0x12, 0x34, 0x56));
        strokeChoice->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())
            + QStringLiteral("/whiteboard-stroke-colour.png"));
        strokeChoice->accept();

        onA->resize(560, 430);
        QWidget *viewport = onA->canvas()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        for (const QPoint &p : { QPoint(90, 40), QPoint(120, 100) }) {
            QMouseEvent move(
                QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
        QTRY_COMPARE_WITH_TIMEOUT(onB->canvas()->wbItems().size(), 1, 10000);
        const QDomElement path = onA->canvas()->sharedSession()->document().documentElement().firstChildElement();
        QCOMPARE(path.attribute(QStringLiteral("stroke")), QStringLiteral("#123456"));

        fill->trigger();
        // findChild() shows that the choice is a child of the board's dialog, and Qt destroys
        // children with their parent. So once onA is null the choice must be gone too, and needs
        // no wait of its own.
        QPointer<QColorDialog> fillChoice = onA->findChild<QColorDialog *>(QStringLiteral("fillColorChoice"));
        QVERIFY(fillChoice && fillChoice->isVisible());
        onA->endSession();
        QMessageBox *question = KivoraTest::waitForMessageBoxNamed(QStringLiteral("endSessionQuestion"));
        QVERIFY(question);
        question->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(onA.isNull(), 10000);
        QVERIFY(fillChoice.isNull());
    }

    // Takes B's manager away while its question is still open. The invitation is sent directly,
    // without the menu, and the manager's id for it is used to bring the question up, so the test
    // can stop just before the answer.
    void managerGoneWhileAskingAnswersNothingFreed()
    {
        QVERIFY(pair());
        // The spy has to exist before the invitation is sent, or the signal could come before
        // anyone listens.
        QSignalSpy pending(b->sxeManager(), &SxeManager::invitationPending);
        a->whiteboard()->openWhiteboard(b->client()->jid(), a->client()->jid(), false, false);
        QVERIFY(pending.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(boardsOf(b)->pendingInvitations().size(), 1, 10000);
        const int id = boardsOf(b)->pendingInvitations().first().id;
        b->whiteboard()->requestActivated(id);
        QPointer<QMessageBox> question
            = KivoraTest::waitForMessageBoxNamed(QStringLiteral("whiteboardInvitationQuestion"));
        QVERIFY(question);
        // The box must be gone when this call returns, so it is checked without waiting: an answer
        // given later would have no manager to go to. From here on boardsOf(b) has nothing to
        // give.
        b->setWhiteboard(nullptr);
        QVERIFY(question.isNull());
    }
};

// The .moc file has to be included after the class, because a Q_OBJECT class defined in a source
// file needs its meta-object code compiled in the same file, with the full class in view.
KIVORA_TEST(WhiteboardServerTest)

#include "tst_whiteboard_server.moc"
