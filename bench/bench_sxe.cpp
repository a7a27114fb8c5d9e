// Shared XML editing: how long a joining peer takes to rebuild a document of 2,000 paths
// from its history, how long 5,000 local edits take to be flushed and applied by the
// peer's session, and, through the private prosody on loopback, how long a stroke drawn
// on one account's whiteboard takes to show on the other's canvas. Prints the figures;
// asserts nothing.
#include "sxemanager.h"
#include "sxesession.h"

#ifdef BENCH_WHITEBOARD
#include "client.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "wbdlg.h"
#include "wbmanager.h"
#include "wbwidget.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdio>

namespace {

const QString svg = QStringLiteral("http://www.w3.org/2000/svg");

QDomElement pathTemplate(QDomDocument &templates, int i)
{
    QDomElement path = templates.createElementNS(svg, QStringLiteral("path"));
    path.setAttribute(QStringLiteral("id"), QStringLiteral("e%1").arg(i));
    path.setAttribute(QStringLiteral("d"), QStringLiteral("M %1 0 L 10 %1").arg(i));
    path.setAttribute(QStringLiteral("stroke"), QStringLiteral("black"));
    return path;
}

void copyHistory(SxeSession *from, SxeSession *to)
{
    const QList<const SxeEdit *> history = from->beginHistory();
    to->prepareForHistory(QDomDocument());
    QDomDocument wire;
    QDomDocument document = from->document();
    QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    for (const SxeEdit *edit : history)
        sxe.appendChild(wire.importNode(edit->xml(document), true));
    // The history travels in one message; the joiner takes each element in turn.
    for (QDomElement edit = sxe.firstChildElement(); !edit.isNull(); edit = edit.nextSiblingElement()) {
        QDomElement one = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
        one.appendChild(edit.cloneNode(true));
        to->receiveSxe(one, QString());
    }
    to->finishHistory();
    from->endHistory();
}

#ifdef BENCH_WHITEBOARD
void mouse(QWidget *viewport, QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Median milliseconds from the release of a stroke on A to its item on B's canvas, or -1.
double strokeLatency(int rounds)
{
    KivoraTest::ServerFixture fixture;
    fixture.server()->logInfoOnly();
    const QString error = fixture.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return -1;
    }
    fixture.newContactList();
    const auto [a, b] = fixture.freshPair(QStringLiteral("ba"), QStringLiteral("bb"));
    if (!a || !b || !KivoraTest::subscribePresence(a, b) || !KivoraTest::subscribePresence(b, a))
        return -1;
    // B says yes at once, before its whiteboard would ask.
    QObject::connect(b->sxeManager(), &SxeManager::invitationCallback, b->sxeManager(),
        [](const XMPP::Jid &, const QStringList &, bool *result) { *result = true; });
    for (KivAccount *account : { a, b })
        account->setWhiteboard(new WbManager(account->client(), account, account->sxeManager()));
    auto *boardsA = static_cast<WbManager *>(a->whiteboard());
    auto *boardsB = static_cast<WbManager *>(b->whiteboard());
    const XMPP::Jid peer = b->client()->jid();
    if (!KivoraTest::waitUntil([&] { return a->sxeManager()->peerSupports(peer, { svg }); }, 15000))
        return -1;
    boardsA->openWhiteboard(peer, a->client()->jid(), false, false);
    if (!KivoraTest::waitUntil([&] { return boardsA->dialogs().size() == 1 && boardsB->dialogs().size() == 1; }, 15000))
        return -1;
    WbWidget *canvasA = boardsA->dialogs().first()->canvas();
    WbWidget *canvasB = boardsB->dialogs().first()->canvas();
    QWidget *viewport = canvasA->viewport();
    QList<double> latencies;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        const int y = 20 + (i * 7) % 300;
        mouse(viewport, QEvent::MouseButtonPress, QPoint(20, y), Qt::LeftButton, Qt::LeftButton);
        for (int x = 40; x <= 200; x += 20)
            mouse(viewport, QEvent::MouseMove, QPoint(x, y + (x % 40)), Qt::NoButton, Qt::LeftButton);
        const qsizetype before = canvasB->wbItems().size();
        clock.start();
        mouse(viewport, QEvent::MouseButtonRelease, QPoint(200, y), Qt::LeftButton, Qt::NoButton);
        QEventLoop loop;
        const QMetaObject::Connection seen
            = QObject::connect(canvasB->sharedSession(), &SxeSession::documentUpdated, &loop, [&] {
                  if (canvasB->wbItems().size() > before)
                      loop.quit();
              });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (canvasB->wbItems().size() <= before)
            loop.exec();
        QObject::disconnect(seen);
        if (canvasB->wbItems().size() <= before)
            return -1;
        latencies.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies.at(latencies.size() / 2);
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef BENCH_WHITEBOARD
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const XMPP::Jid a(QStringLiteral("a@example.org/desk"));
    const XMPP::Jid b(QStringLiteral("b@example.org/desk"));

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
    timer.start();
    copyHistory(holder, joiner);
    std::printf("history of 2000 paths rebuilt by a joiner: %lld ms (target < 1000 ms)\n",
        static_cast<long long>(timer.elapsed()));

    QList<QDomElement> payloads;
    QObject::connect(holder, &SxeSession::newSxeElement, holder,
        [&payloads](const QDomElement &sxe, const XMPP::Jid &, bool) { payloads.append(sxe); });
    timer.restart();
    const QDomElement shared = holder->document().documentElement();
    for (int i = 0; i < 5000; ++i) {
        QDomNode path = shared.childNodes().at(i % 2000);
        holder->setAttribute(path, QStringLiteral("transform"), QStringLiteral("matrix(1 0 0 1 %1 0)").arg(i));
    }
    holder->flush();
    for (const QDomElement &sxe : std::as_const(payloads))
        joiner->receiveSxe(sxe, sxe.attribute(QStringLiteral("id")));
    std::printf("5000 local edits flushed and applied by the peer: %lld ms (target < 500 ms)\n",
        static_cast<long long>(timer.elapsed()));
    const bool same = holder->document().toString() == joiner->document().toString();
    std::printf("documents equal afterwards: %s\n", same ? "yes" : "no");
#ifdef BENCH_WHITEBOARD
    const double median = strokeLatency(50);
    if (median < 0)
        std::printf("a stroke drawn on A reaches B's canvas: failed\n");
    else
        std::printf(
            "a stroke drawn on A reaches B's canvas through prosody: median of 50 %.1f ms (target < 150 ms)\n", median);
#endif
    return same ? 0 : 1;
}
