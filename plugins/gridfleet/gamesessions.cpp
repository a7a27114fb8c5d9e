/*
 * Plays Battleship between two XMPP clients by exchanging iq stanzas. The list routes an incoming
 * request to its session by account, peer and game id, and an answer by the id of the session's
 * last request. A session translates stanzas into line-based commands for the game window, and the
 * window's events back into stanzas. Its progress is a stage (stg) plus a status (st): handlers
 * set the status, then executeNextAction() moves both on until nothing changes. A session with an
 * open window stays alive after the game is over, so that a new game can start in it.
 */
#include "gamesessions.h"

#include "invitedialog.h"
#include "options.h"
#include "pluginwindow.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace {

const QString boardNs = QStringLiteral("games:board");
const QString gameType = QStringLiteral("battleship");
// Milliseconds, so 3600000 is one hour; the value is shared by all sessions.
int idleInterval = 3600000;
// Long enough for a person to open the invitation and decide; a client without the game
// answers at once with an error, or never.
int answerTimeout = 3 * 60 * 1000;

quint32 sessionRandom()
{
    return QRandomGenerator::global()->generate();
}

// For "cell;37;abc" this gives "cell"; a line without a semicolon comes back whole.
QString firstField(const QString &line)
{
    return line.section(QLatin1Char(';'), 0, 0);
}

// The text after the first ";" of the first line whose kind is "status".
QString statusOf(const QStringList &reply)
{
    for (const QString &line : reply.mid(1)) {
        if (firstField(line) == QLatin1String("status"))
            return line.section(QLatin1Char(';'), 1);
    }
    // An empty word is neither "turn" nor "end", so executeNextAction() reads it as the opponent's
    // turn.
    return QString();
}

} // namespace

GameSessionList *GameSessionList::self = nullptr;

// The list is created on first use, so a call after reset() builds a new, empty one; pointers
// obtained before the reset are dead by then.
GameSessionList *GameSessionList::instance()
{
    if (!self)
        self = new GameSessionList;
    return self;
}

void GameSessionList::reset()
{
    delete self;
    self = nullptr;
}

// The request counter starts at a random value below 10000, which makes it unlikely that ids
// repeat those of an earlier run.
GameSessionList::GameSessionList()
    : idCounter(sessionRandom() % 10000)
{
}

GameSessionList::~GameSessionList()
{
    // The sessions are copied out and the container is emptied before any of them is deleted, so a
    // remove() reached during deletion would walk an empty container and not one in use.
    const QList<GameSession *> all = list.values();
    list.clear();
    qDeleteAll(all);
}

QString GameSessionList::keyOf(int account, const QString &jid, const QString &id)
{
    // The arg() overload with several strings fills all markers in one pass, so a "%1" inside the
    // address or the game id stays as it is. Account 0, peer "p" and game "g" give "0:p:g".
    return QStringLiteral("%1:%2:%3").arg(QString::number(account), jid, id);
}

QString GameSessionList::escape(const QString &text)
{
    QString out = text;
    // The ampersand has to go first: if it came after "<", the "&lt;" just written would become
    // "&amp;lt;". Attributes are written in double quotes here, so the single quote needs no
    // replacement.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

QString GameSessionList::errorStanza(const QString &to, const QString &iqId)
{
    return QStringLiteral("<iq type=\"error\" to=\"%1\" id=\"%2\">\n<error type=\"cancel\" code=\"407\">\n"
                          "<error-message>Not Acceptable</error-message>\n</error></iq>\n")
        .arg(escape(to), escape(iqId));
}

// The step lies between minStep and minStep + spread - 1: for 5 and 50 that is 5 to 54, for 2 and
// 5 it is 2 to 6. The spread must not be 0, as it is a divisor. All sessions draw from this one
// counter, which keeps their pending request ids apart.
QString GameSessionList::nextRequestId(int minStep, int spread)
{
    idCounter += quint32(minStep) + sessionRandom() % quint32(spread);
    return QStringLiteral("bsg_%1").arg(idCounter);
}

// Returns null when the key is already taken, leaving the existing session untouched. The session
// gets no QObject parent: the list deletes it while it is still entered, and after remove() the
// session has to delete itself. Its signals are passed on through the list, so a receiver connects
// once for all sessions.
GameSession *GameSessionList::createSession(int account, const QString &jid, bool first, const QString &id)
{
    const QString key = keyOf(account, jid, id);
    if (list.contains(key))
        return nullptr;
    auto *session = new GameSession(this, account, jid, first, id);
    connect(session, &GameSession::sendStanza, this, &GameSessionList::sendStanza);
    connect(session, &GameSession::doPopup, this, &GameSessionList::doPopup);
    connect(session, &GameSession::playSound, this, &GameSessionList::playSound);
    connect(session, &GameSession::doInviteEvent, this, &GameSessionList::doInviteEvent);
    connect(session, &GameSession::invitationFailed, this, &GameSessionList::invitationFailed);
    list.insert(key, session);
    return session;
}

// Gives null when no session has this key.
GameSession *GameSessionList::findSession(int account, const QString &jid, const QString &id) const
{
    return list.value(keyOf(account, jid, id));
}

// The request id is not part of the key and changes with each request, hence the search through
// all sessions. The full address must match too, so an answer from another resource of the same
// contact finds nothing.
GameSession *GameSessionList::findSessionByIqId(int account, const QString &jid, const QString &iqId) const
{
    for (GameSession *s : list) {
        if (s->account() == account && s->jid() == jid && s->lastIqId() == iqId)
            return s;
    }
    return nullptr;
}

// Needed after the peer or game id of a session has changed. The old key can no longer be computed
// from the session then, which is why remove() looks for the pointer.
void GameSessionList::rekey(GameSession *session)
{
    remove(session);
    list.insert(keyOf(session->account(), session->jid(), session->gameId()), session);
}

// Only takes the entry out; the session itself lives on. A session that isn't in the list is
// ignored.
void GameSessionList::remove(GameSession *session)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it.value() == session) {
            list.erase(it);
            return;
        }
    }
}

void GameSessionList::invite(int account, const QString &jid, const QStringList &resources, const InviteHints &hints)
{
    // Until sendInvite() picks a game id, the session is filed under an empty one. A second
    // invitation to the same address while the first dialog is still open therefore gets null and
    // does nothing.
    if (GameSession *session = createSession(account, jid, true, QString()))
        session->showInviteDialog(resources, hints);
}

// True means the stanza belonged to the game and is dealt with, even if it was refused; false
// leaves it to other handlers. Everything but a "set" is taken as an answer to a request sent
// earlier.
bool GameSessionList::processIncomingIqStanza(
    int account, const QDomElement &iq, const QString &accountStatus, bool fromRoomOccupant)
{
    const QString from = iq.attribute(QStringLiteral("from"));
    const QString type = iq.attribute(QStringLiteral("type"));
    const QString iqId = iq.attribute(QStringLiteral("id"));
    if (type != QLatin1String("set")) {
        GameSession *session = findSessionByIqId(account, from, iqId);
        if (!session)
            return false;
        session->handleAnswer(iq);
        return true;
    }
    const QDomElement payload = iq.firstChildElement();
    if (payload.isNull() || payload.namespaceURI() != boardNs || payload.attribute(QStringLiteral("type")) != gameType)
        return false;
    const QString gameId = payload.attribute(QStringLiteral("id"));
    if (gameId.isEmpty())
        return true;
    if (payload.tagName() == QLatin1String("create")) {
        Options *options = Options::instance();
        // Two options can refuse an invitation before a session exists: one while the account's
        // status is "dnd", the other when the sender is a room occupant.
        bool refuse = (options->getOption(QStringLiteral("dnddsbl")).toBool() && accountStatus == QLatin1String("dnd"))
            || (fromRoomOccupant && options->getOption(QStringLiteral("confdsbl")).toBool());
        GameSession *session = nullptr;
        if (!refuse) {
            // The attribute is seen from the sender's side, so it is turned round: first="false"
            // from the peer makes the local player first. Any other text than true or false
            // creates no session and is refused below.
            const QString first = payload.attribute(QStringLiteral("first")).toLower();
            if (first == QLatin1String("true") || first == QLatin1String("false"))
                session = createSession(account, from, first == QLatin1String("false"), gameId);
        }
        // Also reached when createSession() finds the same peer and game id in use, so a repeated
        // invitation gets an error and the running game goes on undisturbed.
        if (!session) {
            emit sendStanza(account, errorStanza(from, iqId));
            return true;
        }
        session->handleRequest(iq, payload);
        return true;
    }
    // Anything but "create" needs a session that already exists for exactly this sender and game
    // id.
    GameSession *session = findSession(account, from, gameId);
    if (!session) {
        emit sendStanza(account, errorStanza(from, iqId));
        return true;
    }
    session->handleRequest(iq, payload);
    return true;
}

// Applies to idle timers created from now on; a running timer keeps its interval, but timeout()
// compares against the new value.
void GameSession::setIdleInterval(int ms)
{
    idleInterval = ms;
}

// Counts for the next invitation sent; one already waiting keeps the time it was started with.
void GameSession::setInvitationTimeout(int ms)
{
    answerTimeout = ms;
}

int GameSession::invitationTimeout()
{
    return answerTimeout;
}

GameSession::GameSession(GameSessionList *list, int account, const QString &jid, bool first, const QString &gameId)
    : list(list)
    , acc(account)
    , peer(jid)
    , first(first)
    , id(gameId)
    , lastActivity(QDateTime::currentDateTimeUtc())
{
}

// Without the disconnect, deleting the window would run the handler set in showGameWindow(), which
// calls endSession() on a session that is already being destroyed.
GameSession::~GameSession()
{
    if (dlg)
        delete dlg.data();
    if (wnd) {
        // The window's end is not this session's end any more.
        disconnect(wnd, nullptr, this, nullptr);
        delete wnd.data();
    }
}

QString GameSession::esc(const QString &text) const
{
    return GameSessionList::escape(text);
}

QString GameSession::errorStanza(const QString &iqId) const
{
    return GameSessionList::errorStanza(peer, iqId);
}

// Serves the first invitation as well as a new game from an open window, which then becomes the
// dialog's parent. The dialog gets the address without its resource and offers the resources
// separately. Cancelling goes to endSession(), which keeps the session if a window is open.
void GameSession::showInviteDialog(const QStringList &resources, const InviteHints &hints)
{
    auto *dialog = new InviteDialog(peer.section(QLatin1Char('/'), 0, 0), resources, wnd);
    dialog->setHints(hints);
    connect(dialog, &InviteDialog::acceptGame, this, &GameSession::sendInvite);
    connect(dialog, &QDialog::rejected, this, &GameSession::endSession);
    dlg = dialog;
    dialog->show();
}

// Starts a game from scratch, in a new session or in one whose window is still open from the last
// game. Peer, id, stage and request id are all set before the stanza is emitted, so the answer can
// be matched to this session.
void GameSession::sendInvite(const QString &jid, bool first)
{
    this->first = first;
    peer = jid;
    lastActivity = QDateTime::currentDateTimeUtc();
    statusWord.clear();
    // A fresh random id for each game means that requests carrying the previous game's id no
    // longer find this session.
    id = QStringLiteral("battleship_%1%2%3")
             .arg(QString::number(sessionRandom(), 16), QString::number(sessionRandom(), 16),
                 QString::number(sessionRandom(), 16));
    // Has to follow the new peer and id, as the key is built from both.
    list->rekey(this);
    stg = StageInvitation;
    st = SessionWaitInvitation;
    lastId = list->nextRequestId(5, 50);
    // An earlier invitation of this session may have left its timer running; it would end the new
    // invitation too soon.
    delete answerTimer.data();
    answerTimer = new QTimer(this);
    answerTimer->setSingleShot(true);
    connect(answerTimer, &QTimer::timeout, this, &GameSession::invitationUnanswered);
    answerTimer->start(answerTimeout);
    emit sendStanza(acc,
        QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\"><create xmlns=\"games:board\" id=\"%3\" "
                       "type=\"battleship\" first=\"%4\" /></iq>\n")
            .arg(esc(peer), esc(lastId), esc(id), first ? QStringLiteral("true") : QStringLiteral("false")));
}

void GameSession::invitationUnanswered()
{
    // Only an invitation that is still waiting may fail this way; once the stage or status has
    // moved on, the timer has no say.
    if (stg != StageInvitation || st != SessionWaitInvitation)
        return;
    emit invitationFailed(
        acc, peer, tr("%1 did not answer the invitation to Battleship; it may not play the game.").arg(peer));
    endSession();
}

QString GameSession::refusalText(const QDomElement &iq) const
{
    // A lookup on a missing element gives a null element again, so an answer without any "error"
    // child ends in the same branch as one without a message.
    const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
    const QDomElement message = error.firstChildElement(QStringLiteral("error-message"));
    // The game's own refusal carries a message; anything else comes from a client or
    // server that does not know the game, or from a resource that has gone.
    if (message.isNull())
        return tr("%1 cannot take the invitation to Battleship: it does not play the game or is not online.").arg(peer);
    // Every refusal of the game says "Not Acceptable"; only another reason tells more.
    const QString reason = message.text();
    if (reason.isEmpty() || reason == QLatin1String("Not Acceptable"))
        return tr("%1 declined the invitation to Battleship.").arg(peer);
    return tr("%1 declined the invitation to Battleship (%2).").arg(peer, reason);
}

// Wraps a body in a request and remembers its id. Only the latest id is kept, so an answer to an
// older request no longer finds the session. The body is appended after arg() has run, so percent
// signs in it are not taken for markers.
void GameSession::sendSet(const QString &body, int minStep, int spread)
{
    lastId = list->nextRequestId(minStep, spread);
    emit sendStanza(acc,
        QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\">\n").arg(esc(peer), esc(lastId)) + body
            + QStringLiteral("</iq>\n"));
}

void GameSession::sendResult(const QString &iqId, const QString &payload)
{
    if (payload.isEmpty()) {
        emit sendStanza(acc, QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\"/>\n").arg(esc(peer), esc(iqId)));
        return;
    }
    emit sendStanza(acc,
        QStringLiteral("<iq type=\"result\" to=\"%1\" id=\"%2\">\n").arg(esc(peer), esc(iqId)) + payload
            + QStringLiteral("</iq>\n"));
}

// Checks a request against the current stage, answers it, then lets the state machine go on. A
// request that doesn't fit sets SessionStopped, which gives an error answer here and ends the game
// in executeNextAction(). The answer goes out first because the next action may send a request of
// its own.
void GameSession::handleRequest(const QDomElement &iq, const QDomElement &payload)
{
    const QString tag = payload.tagName();
    bool answerWithShot = false;
    if (tag == QLatin1String("board")) {
        // The flag is cleared at the start of each board exchange, so if it is set, the peer has
        // already delivered its board for this stage or the game has moved past it.
        if (opponentBoardChecked) {
            st = SessionStopped;
        } else {
            if (stg == StageShips)
                processCoveredBoard(payload);
            else if (stg == StageFinalCheck)
                processUncoveredBoard(payload);
            // Covers a board that failed its check and one that came at a stage where none is
            // expected, since the flag stays false in both cases.
            if (!opponentBoardChecked)
                st = SessionStopped;
        }
    } else if (tag == QLatin1String("turn")) {
        // The opponent may only move while the session waits for it; a turn out of order stops the
        // game.
        if (stg == StageGame && st == SessionWaitOpponentTurn) {
            processTurn(payload);
            answerWithShot = turnHadShot;
        } else {
            st = SessionStopped;
        }
    }
    const QString iqId = iq.attribute(QStringLiteral("id"));
    // An invitation isn't answered yet. Its id is kept for acceptInvitation() or
    // rejectInvitation(), which reply once the user has decided.
    if (stg == StageNew) {
        lastId = iqId;
    } else if (st == SessionStopped) {
        emit sendStanza(acc, errorStanza(iqId));
    } else if (answerWithShot) {
        sendResult(iqId,
            QStringLiteral("<turn xmlns=\"games:board\" type=\"battleship\" id=\"%1\">\n<shot result=\"%2\" "
                           "seed=\"%3\"/>\n</turn>\n")
                .arg(esc(id), esc(shotResult), esc(shotSeed)));
    } else {
        sendResult(iqId);
    }
    executeNextAction();
}

// Matches an answer to what the session is waiting for. A failed invitation is reported and ends
// the session at once, while an error at a later stage, or a result nobody waits for, stops the
// game. After the game is over, late results leave the status alone.
void GameSession::handleAnswer(const QDomElement &iq)
{
    // Any answer, good or bad, ends the wait for the invitation.
    if (stg == StageInvitation)
        delete answerTimer.data();
    if (iq.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        if (stg == StageInvitation) {
            emit invitationFailed(acc, peer, refusalText(iq));
            endSession();
            return;
        }
        st = SessionStopped;
    } else if (stg == StageInvitation && st == SessionWaitInvitation) {
        st = SessionReady;
    } else if ((stg == StageShips || stg == StageFinalCheck) && st == SessionWaitBoardAccept) {
        // Only the own board is settled by this. The stage goes on when the opponent's board has
        // been checked too, and the two can come in either order.
        myBoardAccepted = true;
        st = SessionReady;
    } else if (stg == StageGame && st == SessionWaitTurnResult) {
        // Set before the result is processed, so that only a failure has to overwrite it.
        st = SessionReady;
        if (!processTurnResult(iq))
            st = SessionStopped;
    } else if (stg != StageOver) {
        st = SessionStopped;
    }
    executeNextAction();
}

// Repeats single steps until neither stage nor status changes, so one event can pass through
// several stages. An accepted invitation, for example, goes from StageInvitation with SessionReady
// to StageShips, then to SessionWaitBoardAccept with the game window shown, and the next pass
// changes nothing and ends the loop.
void GameSession::executeNextAction()
{
    if (stg == StageOver)
        return;
    bool changed = false;
    for (;;) {
        const int oldStage = stg;
        const int oldStatus = st;
        // The stage check makes this happen once per game: the next pass finds StageOver and
        // doesn't report the error again.
        if (st == SessionStopped && stg != StageOver) {
            if (wnd)
                wnd->setError();
            stg = StageOver;
            emit playSound(QStringLiteral("sounderror"));
        } else {
            switch (stg) {
            case StageNew:
                stg = StageInvitation;
                st = SessionWaitInvitation;
                // The leading "1" is what Qt's SLOT() macro puts before a slot name, so the
                // receiver can connect or invoke the slot by this string. Stage and status are set
                // first because showInvitationDialog() only acts on a pending invitation.
                emit doInviteEvent(acc, peer, tr("%1: Invitation from %2").arg(tr("Battleship"), peer), this,
                    "1showInvitationDialog()");
                break;
            case StageInvitation:
                if (st == SessionReady) {
                    // Both flags start afresh here, because a new game in the same session would
                    // otherwise find those of the last one.
                    myBoardAccepted = false;
                    opponentBoardChecked = false;
                    stg = StageShips;
                }
                break;
            case StageShips:
                if (st == SessionReady) {
                    if (!myBoardAccepted) {
                        // The status has to be set before the window is shown, as the wait covers
                        // the board that the window hands over through boardEvent().
                        st = SessionWaitBoardAccept;
                        showGameWindow();
                    } else if (opponentBoardChecked) {
                        // If the own board is accepted but the opponent's hasn't arrived, nothing
                        // changes and the session stays ready; handleRequest() calls again when it
                        // comes. After startGame() the next pass reads the status word just
                        // received.
                        stg = StageGame;
                        emit playSound(QStringLiteral("soundstart"));
                        startGame();
                    }
                }
                break;
            case StageGame:
                if (st == SessionReady) {
                    // The window's status word decides: "end" leads to the final check, "turn"
                    // leaves the session ready for the local player's move, and anything else
                    // means waiting for the opponent.
                    if (statusWord == QLatin1String("end")) {
                        stg = StageFinalCheck;
                        // The same two flags now track the exchange of uncovered boards.
                        myBoardAccepted = false;
                        opponentBoardChecked = false;
                        emit playSound(QStringLiteral("soundfinish"));
                    } else if (statusWord != QLatin1String("turn")) {
                        st = SessionWaitOpponentTurn;
                    }
                }
                break;
            case StageFinalCheck:
                if (st == SessionReady) {
                    // Works like the exchange of covered boards: send the own board once, then
                    // finish when it is accepted and the opponent's has passed its check.
                    if (!myBoardAccepted) {
                        st = SessionWaitBoardAccept;
                        sendUncoveredBoard();
                    } else if (opponentBoardChecked) {
                        stg = StageOver;
                    }
                }
                break;
            case StageOver:
                // A regular end arrives here as ready and is turned into stopped, so
                // handleRequest() answers later requests with an error.
                if (st == SessionReady)
                    st = SessionStopped;
                break;
            }
        }
        if (stg == oldStage && st == oldStatus)
            break;
        changed = true;
    }
    if (changed)
        lastActivity = QDateTime::currentDateTimeUtc();
    // An open dialog or window keeps the session alive; its closing decides what happens next.
    // Only a session without either is ended here or watched by the idle timer.
    if (dlg || wnd)
        return;
    if (stg == StageOver) {
        endSession();
        return;
    }
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &GameSession::timeout);
        timer->setInterval(idleInterval);
        timer->start();
    }
}

// The window is created once and reused for later games of the session, but its boards are set up
// anew each time.
void GameSession::showGameWindow()
{
    if (!wnd) {
        wnd = new PluginWindow(peer);
        connect(wnd, &PluginWindow::gameEvent, this, &GameSession::boardEvent);
        // The guard may still point at a widget being destroyed; the window is gone now.
        connect(wnd, &QObject::destroyed, this, [this] {
            // Must come before endSession(), which keeps the session for as long as the pointer is
            // set.
            wnd = nullptr;
            endSession();
        });
    }
    wnd->initBoards();
    wnd->show();
}

// The command is "start", with "first" added when the local player begins. A reply such as "ok"
// and "status;turn" sets the status word to "turn"; a reply not starting with "ok" leaves it
// empty.
void GameSession::startGame()
{
    if (!wnd)
        return;
    QStringList command { QStringLiteral("start") };
    if (first)
        command.append(QStringLiteral("first"));
    const QStringList reply = wnd->dataExchange(command);
    statusWord = reply.value(0) == QLatin1String("ok") ? statusOf(reply) : QString();
}

// Turns an event of the window into a stanza. The first line names the kind and the others carry
// the data; unknown kinds and unknown lines are skipped.
void GameSession::boardEvent(const QString &data)
{
    const QStringList lines = data.split(QLatin1Char('\n'));
    const QString kind = lines.value(0);
    if (kind == QLatin1String("covered-board")) {
        QString body = QStringLiteral("<board xmlns=\"games:board\" type=\"battleship\" id=\"%1\">\n").arg(esc(id));
        for (const QString &line : lines.mid(1)) {
            const QString lineKind = firstField(line);
            // Takes everything from the third field on, so "ship;4;abc" and "cell;37;abc" both
            // give "abc".
            const QString hash = esc(line.section(QLatin1Char(';'), 2));
            if (lineKind == QLatin1String("cell")) {
                // Position 37 is split into row 3 and column 7; the receiving side puts it
                // together again as row * 10 + col.
                const int pos = line.section(QLatin1Char(';'), 1, 1).toInt();
                body += QStringLiteral("<cell row=\"%1\" col=\"%2\" hash=\"%3\"/>\n")
                            .arg(QString::number(pos / 10), QString::number(pos % 10), hash);
            } else if (lineKind == QLatin1String("ship")) {
                body += QStringLiteral("<ship length=\"%1\" hash=\"%2\"/>\n")
                            .arg(QString::number(line.section(QLatin1Char(';'), 1, 1).toInt()), hash);
            }
        }
        body += QStringLiteral("</board>\n");
        sendSet(body, 2, 5);
    } else if (kind == QLatin1String("turn")) {
        // Position 0 is a valid shot, so -1 means that the turn has none. The lines "pos;42" and
        // "draw" become a shot at row 4, column 2, followed by a draw offer.
        int pos = -1;
        bool draw = false;
        bool accept = false;
        bool resign = false;
        for (const QString &line : lines.mid(1)) {
            const QString lineKind = firstField(line);
            if (lineKind == QLatin1String("pos"))
                pos = line.section(QLatin1Char(';'), 1).toInt();
            else if (lineKind == QLatin1String("draw"))
                draw = true;
            else if (lineKind == QLatin1String("accept"))
                accept = true;
            else if (lineKind == QLatin1String("resign"))
                resign = true;
        }
        QString body = QStringLiteral("<turn xmlns=\"games:board\" type=\"battleship\" id=\"%1\">\n").arg(esc(id));
        if (pos != -1)
            body += QStringLiteral("<shot row=\"%1\" col=\"%2\"/>\n")
                        .arg(QString::number(pos / 10), QString::number(pos % 10));
        if (draw)
            body += QStringLiteral("<draw/>\n");
        if (accept)
            body += QStringLiteral("<accept/>\n");
        if (resign)
            body += QStringLiteral("<resign/>\n");
        body += QStringLiteral("</turn>\n");
        sendSet(body, 2, 5);
        st = SessionWaitTurnResult;
        if (accept || resign)
            statusWord = QStringLiteral("end");
    } else if (kind == QLatin1String("new-game")) {
        // A new game is offered to the peer's current resource only.
        showInviteDialog({ peer.section(QLatin1Char('/'), 1) });
    }
}

// These lines have no kind in front and no "ok" line before them: "37;1;abc" becomes row 3, column
// 7, ship "1" and seed "abc".
void GameSession::sendUncoveredBoard()
{
    if (!wnd)
        return;
    QString body = QStringLiteral("<board xmlns=\"games:board\" type=\"battleship\" id=\"%1\">\n").arg(esc(id));
    for (const QString &line : wnd->dataExchange({ QStringLiteral("get-uncovered-board") })) {
        const int pos = firstField(line).toInt();
        body += QStringLiteral("<cell row=\"%1\" col=\"%2\" ship=\"%3\" seed=\"%4\"/>\n")
                    .arg(QString::number(pos / 10), QString::number(pos % 10),
                        esc(line.section(QLatin1Char(';'), 1, 1)), esc(line.section(QLatin1Char(';'), 2)));
    }
    body += QStringLiteral("</board>\n");
    // The uncovered board's end closes the iq too.
    lastId = list->nextRequestId(2, 5);
    emit sendStanza(acc,
        QStringLiteral("<iq type=\"set\" to=\"%1\" id=\"%2\">\n").arg(esc(peer), esc(lastId)) + body
            + QStringLiteral("</iq>\n"));
}

// Reports only through opponentBoardChecked: each early return leaves it false, and
// handleRequest() then stops the game. The window sees the board only once its form is complete.
void GameSession::processCoveredBoard(const QDomElement &board)
{
    opponentBoardChecked = false;
    // The fleet the opponent must declare, in any order. Each ship is struck off as it is read, so
    // a third one of length 2 or one of length 6 finds no entry and rejects the board.
    QList<int> expected { 5, 4, 3, 2, 2, 1, 1 };
    QStringList command { QStringLiteral("init-opp-board") };
    QSet<int> seen;
    for (QDomElement e = board.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("cell")) {
            const int row = e.attribute(QStringLiteral("row")).toInt();
            const int col = e.attribute(QStringLiteral("col")).toInt();
            const QString hash = e.attribute(QStringLiteral("hash"));
            const int pos = row * 10 + col;
            // The hashes must have 40 characters, the length of a SHA-1 digest in hexadecimal. Row
            // and column are limited separately, because row 0 with column 15 would otherwise pass
            // as position 15.
            if (row < 0 || row > 9 || col < 0 || col > 9 || hash.size() != 40 || seen.contains(pos))
                return;
            seen.insert(pos);
            command.append(QStringLiteral("cell;%1;%2").arg(QString::number(pos), hash));
        } else if (e.tagName() == QLatin1String("ship")) {
            const int length = e.attribute(QStringLiteral("length")).toInt();
            const QString hash = e.attribute(QStringLiteral("hash"));
            if (!expected.removeOne(length) || hash.size() != 40)
                return;
            command.append(QStringLiteral("ship;%1;%2").arg(QString::number(length), hash));
        }
    }
    // A hundred different positions from 0 to 99 mean that each cell was given exactly once, and
    // an empty list means that the whole fleet is there. The window has the last word.
    if (seen.size() == 100 && expected.isEmpty() && wnd)
        opponentBoardChecked = wnd->dataExchange(command).value(0) == QLatin1String("ok");
}

// Only checks that each cell comes once and has a seed; whether the board is accepted is up to the
// window's reply. As with the covered board, an early return leaves the flag false and so stops
// the game.
void GameSession::processUncoveredBoard(const QDomElement &board)
{
    opponentBoardChecked = false;
    QStringList command { QStringLiteral("check-opp-board") };
    QSet<int> seen;
    for (QDomElement e = board.firstChildElement(QStringLiteral("cell")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("cell"))) {
        const int row = e.attribute(QStringLiteral("row")).toInt();
        const int col = e.attribute(QStringLiteral("col")).toInt();
        const QString seed = e.attribute(QStringLiteral("seed"));
        const int pos = row * 10 + col;
        if (row < 0 || row > 9 || col < 0 || col > 9 || seed.isEmpty() || seen.contains(pos))
            return;
        seen.insert(pos);
        const QString ship = e.attribute(QStringLiteral("ship")).toLower();
        // XML may spell a boolean as "true" or "1"; both become "1" for the window, and everything
        // else, including a missing attribute, becomes "0".
        const bool part = ship == QLatin1String("true") || ship == QLatin1String("1");
        command.append(QStringLiteral("%1;%2;%3")
                           .arg(QString::number(pos), part ? QStringLiteral("1") : QStringLiteral("0"), seed));
    }
    if (seen.size() == 100 && wnd)
        opponentBoardChecked = wnd->dataExchange(command).value(0) == QLatin1String("ok");
}

// Reads the opponent's move, passes it to the window and keeps the outcome for handleRequest(),
// which answers with shotResult and shotSeed if turnHadShot is set. Each failure ends in
// SessionStopped.
void GameSession::processTurn(const QDomElement &turn)
{
    turnHadShot = false;
    int pos = -1;
    int draw = 0;
    int accept = 0;
    int resign = 0;
    for (QDomElement e = turn.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("shot")) {
            const QString rowText = e.attribute(QStringLiteral("row"));
            const QString colText = e.attribute(QStringLiteral("col"));
            // A missing attribute has to be caught as text, because toInt() would turn it into 0,
            // a valid row or column. A second shot in the same turn is rejected as well.
            if (rowText.isEmpty() || colText.isEmpty() || pos != -1) {
                st = SessionStopped;
                return;
            }
            const int row = rowText.toInt();
            const int col = colText.toInt();
            if (row < 0 || row > 9 || col < 0 || col > 9) {
                st = SessionStopped;
                return;
            }
            pos = row * 10 + col;
        } else if (tag == QLatin1String("draw")) {
            ++draw;
        } else if (tag == QLatin1String("accept")) {
            ++accept;
        } else if (tag == QLatin1String("resign")) {
            ++resign;
        }
    }
    // A turn carries at most one of draw, accept and resign. A shot may stand alone, and so may
    // accept or resign, but a draw offer needs a shot with it; an empty turn is refused.
    if (draw + accept + resign > 1 || (pos == -1 && accept == 0 && resign == 0) || (draw && pos == -1) || !wnd) {
        st = SessionStopped;
        return;
    }
    QStringList command { QStringLiteral("turn") };
    if (draw)
        command.append(QStringLiteral("draw"));
    if (accept)
        command.append(QStringLiteral("accept"));
    if (resign)
        command.append(QStringLiteral("resign"));
    if (pos != -1)
        command.append(QStringLiteral("shot;%1").arg(pos));
    const QStringList reply = wnd->dataExchange(command);
    if (reply.value(0) != QLatin1String("ok")) {
        st = SessionStopped;
        return;
    }
    for (const QString &line : reply.mid(1)) {
        const QString kind = firstField(line);
        if (kind == QLatin1String("result")) {
            shotResult = line.section(QLatin1Char(';'), 1, 1);
            // The seed is everything after the second semicolon, so "result;hit;a;b" gives "hit"
            // and the seed "a;b".
            shotSeed = line.section(QLatin1Char(';'), 2);
        } else if (kind == QLatin1String("status")) {
            statusWord = line.section(QLatin1Char(';'), 1);
        }
    }
    // Set only after the window has accepted the turn, so a result is never sent for a refused
    // shot.
    turnHadShot = pos != -1;
    st = SessionReady;
    if (statusWord == QLatin1String("turn"))
        emit playSound(QStringLiteral("soundmove"));
}

// False makes handleAnswer() stop the game. An answer without a "turn" element is valid, as a turn
// without a shot is answered by an empty result; the window then gets the bare command.
bool GameSession::processTurnResult(const QDomElement &iq)
{
    if (!wnd)
        return false;
    QStringList command { QStringLiteral("turn-result") };
    const QDomElement turn = iq.firstChildElement(QStringLiteral("turn"));
    if (!turn.isNull()) {
        const QDomElement shot = turn.firstChildElement(QStringLiteral("shot"));
        const QString result = shot.attribute(QStringLiteral("result"));
        // A shot result has to name this very game and one of the three known outcomes before the
        // window sees it.
        if (turn.namespaceURI() != boardNs || turn.attribute(QStringLiteral("type")) != gameType
            || turn.attribute(QStringLiteral("id")) != id || shot.isNull()
            || (result != QLatin1String("miss") && result != QLatin1String("hit")
                && result != QLatin1String("destroy")))
            return false;
        command.append(QStringLiteral("shot-result;%1;%2").arg(result, shot.attribute(QStringLiteral("seed"))));
    }
    const QStringList reply = wnd->dataExchange(command);
    if (reply.value(0) != QLatin1String("ok"))
        return false;
    statusWord = statusOf(reply);
    return true;
}

// Called when the user opens the invitation event; a dialog already open is only brought to the
// front.
void GameSession::showInvitationDialog()
{
    if (dlg) {
        dlg->raise();
        dlg->activateWindow();
        return;
    }
    // Only a pending invitation is answered; a stale event does nothing.
    if (stg != StageInvitation || st != SessionWaitInvitation)
        return;
    auto *dialog = new InvitationDialog(peer, first, wnd);
    connect(dialog, &QDialog::accepted, this, &GameSession::acceptInvitation);
    connect(dialog, &QDialog::rejected, this, &GameSession::rejectInvitation);
    dlg = dialog;
    dialog->show();
}

void GameSession::acceptInvitation()
{
    st = SessionReady;
    // lastId still holds the id of the peer's invitation. It has to be answered before
    // executeNextAction(), where the window opens and sending the board replaces that id.
    sendResult(lastId);
    executeNextAction();
}

void GameSession::rejectInvitation()
{
    // Answers the invitation's own id, as accepting does; the error must be built while the
    // session still has its peer and id.
    emit sendStanza(acc, errorStanza(lastId));
    endSession();
}

// With a window open, a running game is only marked as over and the session stays until the window
// is destroyed, which calls this again with the pointer cleared. Without a window the session
// leaves the list and is deleted later, not at once, because the call may come from one of its own
// slots or signals.
void GameSession::endSession()
{
    if (wnd && stg != StageOver) {
        stg = StageOver;
        st = SessionStopped;
        return;
    }
    if (wnd)
        return;
    list->remove(this);
    deleteLater();
}

void GameSession::timeout()
{
    // A session the user has on screen doesn't time out. Deleting the timer lets
    // executeNextAction() create a new one when neither dialog nor window is left.
    if (dlg || wnd) {
        delete timer.data();
        return;
    }
    // secsTo() counts whole seconds while the interval is in milliseconds, so 3600000 is compared
    // as 3600.
    if (lastActivity.secsTo(QDateTime::currentDateTimeUtc()) >= idleInterval / 1000)
        endSession();
}
