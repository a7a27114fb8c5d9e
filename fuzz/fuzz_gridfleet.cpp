// Battleship "games:board" IQs as a peer sends them: the input is split into stanzas at
// "\n--\n" and each goes to the session list as arriving from bob@example.org/board
// (unless it names another sender). "$ID" in a stanza stands for the id of the last
// request the local side sent, so a peer can answer it. After each stanza the local
// player acts as a user would: accepts an invitation, freezes the ships, shoots at the
// first unknown cell. Every stanza sent must be well-formed and go to a sender.
#include "fuzzsupport.h"

#include "gamemodel.h"
#include "gamesessions.h"
#include "options.h"
#include "pluginwindow.h"

#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <cstdio>
#include <cstdlib>

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_gridfleet: invariant at line %d broken\n", line);
        std::abort();
    }
}

const QString peer = QStringLiteral("bob@example.org/board");

void actAsUser(GameSession *session)
{
    if (session->stage() == GameSession::StageInvitation && session->status() == GameSession::SessionWaitInvitation
        && !session->window()) {
        session->acceptInvitation();
        return;
    }
    PluginWindow *window = session->window();
    if (!window || !window->gameModel())
        return;
    GameModel *model = window->gameModel();
    auto *freeze = window->findChild<QPushButton *>(QStringLiteral("btnFreeze"));
    if (model->status() == GameModel::StatusBoardInit && freeze && freeze->isEnabled()) {
        freeze->click();
    } else if (model->status() == GameModel::StatusMyTurn) {
        for (int pos = 0; pos < 100; ++pos) {
            if (model->oppBoard()->cell(pos).status == GameCell::CellUnknown) {
                model->localTurn(pos);
                break;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_gridfleet";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    KivoraFuzz::initialise();
    const QList<QByteArray> pieces = KivoraFuzz::split(KivoraFuzz::bytes(data, size), "\n--\n");
    if (pieces.size() > 300)
        return 0;

    GameSessionList *list = GameSessionList::instance();
    QObject guard;
    QSet<QString> senders;
    QObject::connect(list, &GameSessionList::sendStanza, &guard, [&senders](int account, const QString &xml) {
        check(account == 0);
        qDebug("fuzz_gridfleet: sent %s", qPrintable(xml.left(120)));
        QDomDocument doc;
        check(bool(doc.setContent(xml)));
        check(doc.documentElement().tagName() == QLatin1String("iq"));
        // Only someone who wrote to us is answered.
        check(senders.contains(doc.documentElement().attribute(QStringLiteral("to"))));
    });
    for (const QByteArray &piece : pieces) {
        const QList<GameSession *> sessions = list->sessions();
        QString text = QString::fromUtf8(piece);
        text.replace(QLatin1String("$ID"), sessions.isEmpty() ? QString() : sessions.first()->lastIqId());
        QDomDocument doc;
        if (!doc.setContent(text, true))
            continue;
        QDomElement iq = doc.documentElement();
        if (!iq.hasAttribute(QStringLiteral("from")))
            iq.setAttribute(QStringLiteral("from"), peer);
        senders.insert(iq.attribute(QStringLiteral("from")));
        list->processIncomingIqStanza(0, iq, QStringLiteral("online"), false);
        // Accepting an invitation shows the board; freezing it is the next step.
        for (int step = 0; step < 2; ++step) {
            for (GameSession *session : list->sessions())
                actAsUser(session);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    GameSessionList::reset();
    Options::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
