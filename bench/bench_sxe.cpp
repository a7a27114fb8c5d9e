// Shared XML editing: how long a joining peer takes to rebuild a document of 2,000 paths
// from its history, how long 5,000 local edits take to be flushed and applied by the
// peer's session, and, through the private prosody on loopback, how long a stroke drawn
// on one account's whiteboard takes to show on the other's canvas, and how long the GUI
// thread's turns get while a picture of 400 KB crosses in 1,024-character pieces. Prints
// the figures; asserts nothing.
#include "sxemanager.h"
#include "sxesession.h"
#include "turnwatch.h"

#ifdef BENCH_WHITEBOARD
#include "client.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "wbdlg.h"
#include "wbitem.h"
#include "wbmanager.h"
#include "wbwidget.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QApplication>

#include <algorithm>
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <cstdio>

namespace {

const QString svg = QStringLiteral("http://www.w3.org/2000/svg");

// The element belongs to templates and hangs in no tree, so the caller imports a copy into its own
// document. The number makes each path distinct, and arg() fills both places marked %1: i = 3
// gives the id "e3" and the data "M 3 0 L 10 3".
QDomElement pathTemplate(QDomDocument &templates, int i)
{
    QDomElement path = templates.createElementNS(svg, QStringLiteral("path"));
    path.setAttribute(QStringLiteral("id"), QStringLiteral("e%1").arg(i));
    path.setAttribute(QStringLiteral("d"), QStringLiteral("M %1 0 L 10 %1").arg(i));
    path.setAttribute(QStringLiteral("stroke"), QStringLiteral("black"));
    return path;
}

// Plays both ends of a join without a network. The order matters: the holder stays between
// beginHistory() and endHistory() while its edits are read, and the joiner takes edits between
// prepareForHistory() and finishHistory().
void copyHistory(SxeSession *from, SxeSession *to)
{
    const QList<const SxeEdit *> history = from->beginHistory();
    // The joiner is handed an empty document, so the holder's content reaches it only through the
    // edits below.
    to->prepareForHistory(QDomDocument());
    QDomDocument wire;
    QDomDocument document = from->document();
    QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    // importNode() with true copies an edit with its whole subtree, so the message shares no nodes
    // with the holder's document.
    for (const SxeEdit *edit : history)
        sxe.appendChild(wire.importNode(edit->xml(document), true));
    // The history travels in one message; the joiner takes each element in turn.
    for (QDomElement edit = sxe.firstChildElement(); !edit.isNull(); edit = edit.nextSiblingElement()) {
        // A node has one parent, so appending the edit itself would move it out of the message;
        // nextSiblingElement() would then find nothing and the loop would end after the first
        // edit. The clone keeps the list intact.
        QDomElement one = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
        one.appendChild(edit.cloneNode(true));
        to->receiveSxe(one, QString());
    }
    to->finishHistory();
    from->endHistory();
}

#ifdef BENCH_WHITEBOARD
// sendEvent() runs the widget's handlers before it returns, so timing around this call includes
// their work. The button is the one that changed and held is the state after the event: a press
// passes left and left, a move none and left, a release left and none.
void mouse(QWidget *viewport, QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Two accounts of the program through prosody, each with a board open on the other.
struct Boards {
    // Held by value, so the server and the accounts last as long as this object. The two canvases
    // are borrowed from the dialogs and are not deleted here.
    KivoraTest::ServerFixture fixture;
    WbWidget *canvasA = nullptr;
    WbWidget *canvasB = nullptr;

    // Returns false at the first step that fails. The canvases are set only at the very end, so
    // they are still null then and the callers give up without touching them.
    bool open(const QString &first, const QString &second)
    {
        fixture.server()->logInfoOnly();
        const QString error = fixture.start();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
            return false;
        }
        fixture.newContactList();
        const auto [a, b] = fixture.freshPair(first, second);
        // The chain stops at the first failure, so a missing account is never passed to
        // subscribePresence(). Presence is subscribed in both directions.
        if (!a || !b || !KivoraTest::subscribePresence(a, b) || !KivoraTest::subscribePresence(b, a))
            return false;
        // B says yes at once, before its whiteboard would ask.
        QObject::connect(b->sxeManager(), &SxeManager::invitationCallback, b->sxeManager(),
            [](const XMPP::Jid &, const QStringList &, bool *result) { *result = true; });
        // The managers are created after the connection above. Slots of one signal run in the
        // order they were connected, so the ready-made yes comes before the slot of a manager
        // created here.
        for (KivAccount *account : { a, b })
            account->setWhiteboard(new WbManager(account->client(), account, account->sxeManager()));
        // The cast is right because the loop above has just given both accounts a WbManager.
        auto *boardsA = static_cast<WbManager *>(a->whiteboard());
        auto *boardsB = static_cast<WbManager *>(b->whiteboard());
        const XMPP::Jid peer = b->client()->jid();
        // A must have learned that B's client supports the SVG namespace before it opens the
        // board. The wait ends as soon as that is true, or after 15 seconds with a failure.
        if (!KivoraTest::waitUntil([&] { return a->sxeManager()->peerSupports(peer, { svg }); }, 15000))
            return false;
        boardsA->openWhiteboard(peer, a->client()->jid(), false, false);
        // B's dialog appears only once the invitation has crossed, so both sides are awaited. This
        // also guarantees that first() below is not called on an empty list.
        if (!KivoraTest::waitUntil(
                [&] { return boardsA->dialogs().size() == 1 && boardsB->dialogs().size() == 1; }, 15000))
            return false;
        canvasA = boardsA->dialogs().first()->canvas();
        canvasB = boardsB->dialogs().first()->canvas();
        return true;
    }
};

// A picture of about 400 KB put on A's board: the press that sends it, then the longest
// turn of the GUI thread until B shows it whole, and how long that took.
bool pictureArrival()
{
    Boards boards;
    if (!boards.open(QStringLiteral("pa"), QStringLiteral("pb")))
        return false;
    QTemporaryDir dir;
    // Noise does not compress: 320 x 320 pixels are about 300 KB of PNG, 400 K of base64.
    QImage noise(320, 320, QImage::Format_RGB32);
    // A fixed start value gives the same pixels on every run. It must not be zero, since shifting
    // and xoring zero yields zero for ever and the picture would be one flat colour that
    // compresses to almost nothing.
    quint32 state = 2463534242u;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The format ignores the top byte of each pixel, so 24 of the 32 bits count: 320 x 320
            // x 3 = 307,200 bytes of pixel data.
            line[x] = state;
        }
    }
    const QString file = dir.filePath(QStringLiteral("Kivora-noise.png"));
    if (!noise.save(file, "PNG", 0))
        return false;
    // Base64 writes 4 characters for each started group of 3 bytes, and adding 2 before the
    // integer division rounds up. A file of 300,001 bytes gives 300,003 / 3 = 100,001 groups, so
    // 400,004 characters, and 400,026 with the constant added.
    const qint64 expected = (QFileInfo(file).size() + 2) / 3 * 4 + 22;
    WbWidget *canvasA = boards.canvasA;
    WbWidget *canvasB = boards.canvasB;
    // The chooser answers with the saved file at once, so no dialog waits for a user. It holds its
    // own copy of the path, and both it and the mode must be set before the press.
    canvasA->setImageChooser([file] { return file; });
    canvasA->applyMode(WbWidget::ImageMode);
    QWidget *viewport = canvasA->viewport();
    QElapsedTimer press;
    press.start();
    mouse(viewport, QEvent::MouseButtonPress, QPoint(40, 30), Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    const double pressMs = press.nsecsElapsed() / 1e6;
    // Watching starts after the release has been handled, so A's own work on the press is reported
    // separately and counts neither as a long turn nor towards the arrival time.
    TurnWatch turns;
    turns.restart();
    QElapsedTimer clock;
    clock.start();
    // Before the picture's element exists, the lookup yields null elements and an empty attribute,
    // so the test is simply false. Comparing the length tells a whole picture from one whose
    // pieces are still coming in.
    const auto arrived = [&] {
        const QDomElement image = canvasB->sharedSession()->document().documentElement().firstChildElement();
        return image.attribute(QStringLiteral("xlink:href")).size() >= expected;
    };
    const bool whole = KivoraTest::waitUntil(arrived, 120000);
    const double arrivalMs = clock.nsecsElapsed() / 1e6;
    // What B left for the next turn (its drawing) runs before the figure is read.
    QEventLoop settle;
    QTimer::singleShot(0, &settle, &QEventLoop::quit);
    settle.exec();
    // The size test comes first because first() needs a non-empty list. An item alone is not
    // enough: it must have an area, and its renderer must know the element by its id.
    const bool shown = canvasB->wbItems().size() == 1 && !canvasB->wbItems().first()->boundingRect().isEmpty()
        && canvasB->wbItems().first()->renderer()->elementExists(canvasB->wbItems().first()->idAttribute());
    const double longest = turns.longestMs();
    if (!whole || !shown) {
        std::printf("a picture of %lld characters on B's board: failed (%s)\n", static_cast<long long>(expected),
            whole ? "not drawn" : "not arrived");
        return false;
    }
    std::printf("a picture of %lld characters in 1,024-character edits: A's press %.0f ms; on B whole after "
                "%.0f ms, the longest GUI turn meanwhile %.1f ms (target < 50 ms)\n",
        static_cast<long long>(expected), pressMs, arrivalMs, longest);
    return true;
}

// Median milliseconds from the release of a stroke on A to its item on B's canvas, or -1.
double strokeLatency(int rounds)
{
    Boards boards;
    if (!boards.open(QStringLiteral("ba"), QStringLiteral("bb")))
        return -1;
    WbWidget *canvasA = boards.canvasA;
    WbWidget *canvasB = boards.canvasB;
    QWidget *viewport = canvasA->viewport();
    QList<double> latencies;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        // Strokes start at different heights within 300 pixels: round 42 gives 20 + 294 = 314, and
        // round 43 wraps to 20 + 1 = 21.
        const int y = 20 + (i * 7) % 300;
        mouse(viewport, QEvent::MouseButtonPress, QPoint(20, y), Qt::LeftButton, Qt::LeftButton);
        // Nine moves draw a zigzag, since x % 40 alternates between 0 and 20.
        for (int x = 40; x <= 200; x += 20)
            mouse(viewport, QEvent::MouseMove, QPoint(x, y + (x % 40)), Qt::NoButton, Qt::LeftButton);
        // The count is taken before the release, so that an item which appears during the release
        // already counts as new. The clock leaves out the press and the moves.
        const qsizetype before = canvasB->wbItems().size();
        clock.start();
        mouse(viewport, QEvent::MouseButtonRelease, QPoint(200, y), Qt::LeftButton, Qt::NoButton);
        QEventLoop loop;
        // An update of the document need not mean a new item, so the count is tested again on
        // every signal.
        const QMetaObject::Connection seen
            = QObject::connect(canvasB->sharedSession(), &SxeSession::documentUpdated, &loop, [&] {
                  if (canvasB->wbItems().size() > before)
                      loop.quit();
              });
        // The timer is tied to this round's loop. When the loop is destroyed, a shot still pending
        // is dropped and cannot disturb a later round.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // quit() has no effect on a loop that is not running. Were the item already there, exec()
        // could wait the full 10 seconds for the timer, so the count is tested first.
        if (canvasB->wbItems().size() <= before)
            loop.exec();
        QObject::disconnect(seen);
        if (canvasB->wbItems().size() <= before)
            return -1;
        latencies.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    // With an even number of rounds this takes the upper of the two middle values: for 50 it is
    // index 25, the 26th smallest. At least one round is needed, as an empty list has no element
    // 0.
    return latencies.at(latencies.size() / 2);
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef BENCH_WHITEBOARD
    // Qt reads the variable while QApplication is constructed, so it must be set before that. The
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    qSetMessagePattern(QString());
    // Debug messages are dropped and the others go to stderr, so stdout carries only the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const XMPP::Jid a(QStringLiteral("a@example.org/desk"));
    const XMPP::Jid b(QStringLiteral("b@example.org/desk"));

    // Neither manager gets a client, so main() itself carries the edits from one session to the
    // other.
    SxeManager holderManager(nullptr, nullptr);
    SxeManager joinerManager(nullptr, nullptr);
    SxeSession *holder = holderManager.openSession(b, QStringLiteral("s"), a, false, {});
    QDomDocument initial;
    QDomElement root = initial.createElementNS(svg, QStringLiteral("svg"));
    initial.appendChild(root);
    QDomDocument templates;
    for (int i = 0; i < 2000; ++i)
        root.appendChild(initial.importNode(pathTemplate(templates, i), true));
    holder->setIdPrefix(QStringLiteral("0"));
    holder->loadDocument(initial);

    SxeSession *joiner = joinerManager.openSession(a, QStringLiteral("s"), b, false, {});
    QElapsedTimer timer;
    // The time covers the holder's side too: collecting the history, building the message and
    // cutting it up, as well as applying it.
    timer.start();
    copyHistory(holder, joiner);
    std::printf("history of 2000 paths rebuilt by a joiner: %lld ms (target < 1000 ms)\n",
        static_cast<long long>(timer.elapsed()));

    QList<QDomElement> payloads;
    // Connected only after the history has been copied, so payloads holds the local edits made
    // below and nothing older.
    QObject::connect(holder, &SxeSession::newSxeElement, holder,
        [&payloads](const QDomElement &sxe, const XMPP::Jid &, bool) { payloads.append(sxe); });
    timer.restart();
    const QDomElement shared = holder->document().documentElement();
    // The 5,000 edits go round the 2,000 paths: the first 1,000 paths are changed three times, the
    // others twice. Each edit has a new value, so none repeats what is already there: path 0 gets
    // 0, then 2000, then 4000.
    for (int i = 0; i < 5000; ++i) {
        QDomNode path = shared.childNodes().at(i % 2000);
        holder->setAttribute(path, QStringLiteral("transform"), QStringLiteral("matrix(1 0 0 1 %1 0)").arg(i));
    }
    // Edits still queued in the session would be missing from payloads, so the flush must come
    // before the loop that delivers them.
    holder->flush();
    for (const QDomElement &sxe : std::as_const(payloads))
        joiner->receiveSxe(sxe, sxe.attribute(QStringLiteral("id")));
    std::printf("5000 local edits flushed and applied by the peer: %lld ms (target < 500 ms)\n",
        static_cast<long long>(timer.elapsed()));
    // The comparison runs after the second figure has been read, so its cost is not in it.
    const bool same = holder->document().toString() == joiner->document().toString();
    std::printf("documents equal afterwards: %s\n", same ? "yes" : "no");
#ifdef BENCH_WHITEBOARD
    const double median = strokeLatency(50);
    if (median < 0)
        std::printf("a stroke drawn on A reaches B's canvas: failed\n");
    else
        std::printf(
            "a stroke drawn on A reaches B's canvas through prosody: median of 50 %.1f ms (target < 150 ms)\n", median);
    pictureArrival();
#endif
    // Only the comparison of the documents decides the exit code. A whiteboard figure that fails
    // is printed as failed and leaves the code unchanged.
    return same ? 0 : 1;
}
