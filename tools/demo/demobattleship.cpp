/*
 * Plays battleship over XMPP iq stanzas as the side that gets invited, which the code calls the
 * contact. take() sends requests to request() and replies to answer(), and both look up a Game
 * that holds the own fleet, a chart of the opponent's board and the state of the exchange. A game
 * moves from Ships to Play once both covered boards are accepted, and to Final when one side has
 * lost or resigned. Boards are exchanged as digests first, and the seeds shown later prove what
 * each space held. end() deletes the game, so no caller may touch it afterwards.
 */
#include "demobattleship.h"

#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtXml/QDomDocument>

namespace {

const QString boardNs = QStringLiteral("games:board");
const QString gameType = QStringLiteral("battleship");
const int boardSide = 10;
// A position is row * boardSide + col, so row 3, col 7 is 37 and the range is 0 to 99. Dividing by
// boardSide gives the row back, the remainder the column.
const int boardSize = boardSide * boardSide;
// Games left unfinished stay until the contact goes: a bound keeps them few.
const int maxGames = 32;

// Gives 0 to bound - 1; bound itself never comes out.
int randomBelow(int bound)
{
    return int(QRandomGenerator::global()->bounded(quint32(bound)));
}

// Sixteen random bytes written as 32 hex digits, so a seed can travel as an attribute and be
// joined to other text before hashing.
QString newSeed()
{
    QByteArray bytes(16, '\0');
    for (char &byte : bytes)
        byte = char(randomBelow(256));
    return QString::fromLatin1(bytes.toHex());
}

// The spaces around pos, the diagonal ones too, inside the board.
QList<int> around(int pos)
{
    QList<int> out;
    const int row = pos / boardSide;
    const int col = pos % boardSide;
    // Clamping both ranges keeps edges from wrapping: position 9 yields 8, 18 and 19, and not 10,
    // which is the start of the next row.
    for (int r = qMax(row - 1, 0); r <= qMin(row + 1, boardSide - 1); ++r) {
        for (int c = qMax(col - 1, 0); c <= qMin(col + 1, boardSide - 1); ++c) {
            if (r != row || c != col)
                out += r * boardSide + c;
        }
    }
    return out;
}

// The spaces above, below, left and right of pos, inside the board.
QList<int> beside(int pos)
{
    QList<int> out;
    const int row = pos / boardSide;
    const int col = pos % boardSide;
    if (row > 0)
        out += pos - boardSide;
    if (row < boardSide - 1)
        out += pos + boardSide;
    if (col > 0)
        out += pos - 1;
    if (col < boardSide - 1)
        out += pos + 1;
    return out;
}

// The position a "row" and "col" pair names, or -1.
int positionOf(const QDomElement &e)
{
    bool rowOk = false;
    bool colOk = false;
    const int row = e.attribute(QStringLiteral("row")).toInt(&rowOk);
    const int col = e.attribute(QStringLiteral("col")).toInt(&colOk);
    // A missing or non-numeric attribute fails toInt(), so it gives -1 as an outside position
    // does. Each coordinate is checked by itself, since row 0, col 12 would otherwise pass as
    // position 12.
    if (!rowOk || !colOk || row < 0 || row >= boardSide || col < 0 || col >= boardSide)
        return -1;
    return row * boardSide + col;
}

} // namespace

// Draws a seed for each space, then places the ships one by one at random, drawing again until
// fits() accepts the spot.
BattleshipFleet::BattleshipFleet()
    : shipAt(boardSize, -1)
    , shot(boardSize, false)
{
    for (int i = 0; i < boardSize; ++i)
        seeds += newSeed();
    for (const int length : shipLengths()) {
        QList<int> spaces;
        do {
            spaces.clear();
            const bool down = length > 1 && randomBelow(2) == 1;
            // The start is limited so that the ship ends inside the board: a ship of length 5
            // pointing down starts in rows 0 to 5 and reaches row 9 at most.
            const int row = randomBelow(down ? boardSide - length + 1 : boardSide);
            const int col = randomBelow(down ? boardSide : boardSide - length + 1);
            for (int i = 0; i < length; ++i)
                spaces += (row + (down ? i : 0)) * boardSide + col + (down ? 0 : i);
        } while (!fits(spaces));
        // ships.size() is the index this ship is about to get, so shipAt must be filled before the
        // ship is appended.
        for (const int pos : std::as_const(spaces))
            shipAt[pos] = int(ships.size());
        ships += spaces;
    }
}

// Both sides must have exactly these ships. The constructor places them in this order, so index i
// here and ship i of a fleet belong together, which request() needs when it pairs length and
// digest.
const QList<int> &BattleshipFleet::shipLengths()
{
    static const QList<int> lengths { 5, 4, 3, 2, 2, 1, 1 };
    return lengths;
}

QString BattleshipFleet::digest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Looks at the neighbours as well as the spaces themselves, so ships never touch, not even at a
// corner. BattleshipChart::record() relies on the same rule to exclude spaces.
bool BattleshipFleet::fits(const QList<int> &spaces) const
{
    for (const int pos : spaces) {
        if (shipAt.at(pos) >= 0)
            return false;
        for (const int next : around(pos)) {
            if (shipAt.at(next) >= 0)
                return false;
        }
    }
    return true;
}

// Commits to what a space holds without telling it: the text is the seed plus '1' for a ship or
// '0' for water. Without a seed there would be only two possible digests, and anyone could tell
// them apart.
QString BattleshipFleet::spaceDigest(int pos) const
{
    return digest(seeds.at(pos) + (holdsShip(pos) ? QLatin1Char('1') : QLatin1Char('0')));
}

// Joins the seeds in the order the spaces were placed, left to right or top to bottom. Another
// order would give another digest.
QString BattleshipFleet::shipDigest(int ship) const
{
    QString all;
    for (const int pos : ships.at(ship))
        all += seeds.at(pos);
    return digest(all);
}

// Returns an empty string for a position outside the board or one already shot at, which turn()
// treats as an illegal move.
QString BattleshipFleet::shoot(int pos)
{
    if (pos < 0 || pos >= boardSize || shot.at(pos))
        return QString();
    // Marked before the ship is examined, so the last missing part counts: for a ship on 0 and 1,
    // shooting 0 gives "hit" and then 1 gives "destroy".
    shot[pos] = true;
    if (!holdsShip(pos))
        return QStringLiteral("miss");
    for (const int part : ships.at(shipAt.at(pos))) {
        if (!shot.at(part))
            return QStringLiteral("hit");
    }
    return QStringLiteral("destroy");
}

bool BattleshipFleet::allSunk() const
{
    for (int pos = 0; pos < boardSize; ++pos) {
        if (holdsShip(pos) && !shot.at(pos))
            return false;
    }
    return true;
}

// Prefers unknown spaces next to a hit, and falls back to any unknown space. Sunk ships attract no
// more shots because record() has ruled out their surroundings. After hits on 44 and 45 the ruled
// corners leave just 43 and 46 as candidates, if those are still unknown. Gives -1 when nothing
// unknown is left.
int BattleshipChart::choose() const
{
    QList<int> next;
    for (int pos = 0; pos < boardSize; ++pos) {
        if (spaces.at(pos) != Hit)
            continue;
        for (const int space : beside(pos)) {
            // The contains() check keeps a space that lies beside two hits from being listed twice
            // and so drawn more often.
            if (spaces.at(space) == Unknown && !next.contains(space))
                next += space;
        }
    }
    if (next.isEmpty()) {
        for (int pos = 0; pos < boardSize; ++pos) {
            if (spaces.at(pos) == Unknown)
                next += pos;
        }
    }
    return next.isEmpty() ? -1 : next.at(randomBelow(int(next.size())));
}

// Collects the hits connected to pos side by side. As ships never touch, these are the parts of a
// single ship.
QList<int> BattleshipChart::runThrough(int pos) const
{
    QList<int> run { pos };
    // The list grows while it is walked, so this goes by index and reads size() anew each time;
    // iterators could be invalidated by the appends.
    for (int i = 0; i < run.size(); ++i) {
        for (const int space : beside(run.at(i))) {
            if (spaces.at(space) == Hit && !run.contains(space))
                run += space;
        }
    }
    return run;
}

// Enters the opponent's answer to a shot, and returns false with the chart unchanged if the answer
// can't be accepted. The seed must reproduce the digest received for that space before the game;
// "hit" and "destroy" both stand for a ship and use the same '1'.
bool BattleshipChart::record(int pos, const QString &result, const QString &seed)
{
    const bool miss = result == QLatin1String("miss");
    if (pos < 0 || pos >= boardSize || spaces.at(pos) == Miss || spaces.at(pos) == Hit
        || (!miss && result != QLatin1String("hit") && result != QLatin1String("destroy"))
        || BattleshipFleet::digest(seed + (miss ? QLatin1Char('0') : QLatin1Char('1'))) != digests.at(pos))
        return false;
    spaces[pos] = miss ? Miss : Hit;
    if (miss)
        return true;
    // Ships never touch: the spaces at a hit's corners hold none.
    const QList<int> ruledOut = result == QLatin1String("destroy") ? runThrough(pos) : QList<int> { pos };
    // A plain hit rules out the diagonal neighbours alone, as the ship may go on in a straight
    // line: a hit on 44 excludes 33, 35, 53 and 55. A destroyed ship excludes everything around
    // all its parts. Spaces already hit or missed keep their state.
    for (const int part : ruledOut) {
        for (const int space : around(part)) {
            const bool corner = space / boardSide != part / boardSide && space % boardSide != part % boardSide;
            if (spaces.at(space) == Unknown && (corner || result == QLatin1String("destroy")))
                spaces[space] = Ruled;
        }
    }
    return true;
}

// The lengths add up to 18, and a space can be recorded as hit just once, so 18 hits mean that the
// whole fleet is sunk.
bool BattleshipChart::allSunk() const
{
    int shipSpaces = 0;
    for (const int length : BattleshipFleet::shipLengths())
        shipSpaces += length;
    return spaces.count(Hit) == shipSpaces;
}

// State of one game. waiting, pendingId and pendingShot describe a single outstanding request, so
// sending another one replaces what answer() will match.
struct DemoBattleship::Game {
    enum Stage { Ships, Play, Final };
    enum Waiting { Nothing, CoveredAnswer, ShotAnswer, UncoveredAnswer };

    QString peer;
    QString id;
    bool contactFirst = false;
    BattleshipFleet fleet;
    BattleshipChart chart;
    Stage stage = Ships;
    bool fleetShown = false;
    bool boardTaken = false;
    // True while this side is the one to shoot; an incoming turn is accepted only while it is
    // false.
    bool contactsTurn = false;
    Waiting waiting = Nothing;
    QString pendingId;
    int pendingShot = -1;
};

DemoBattleship::DemoBattleship(XMPP::Task *parent)
    : XMPP::Task(parent)
{
}

// The map owns its games; those that finished earlier were removed and deleted by end().
DemoBattleship::~DemoBattleship()
{
    qDeleteAll(games);
}

// Returns true when the stanza belonged to a game and has been handled, false to leave it to
// others. A reply must match both the sender and the id of the request a game is waiting on.
bool DemoBattleship::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString type = stanza.attribute(QStringLiteral("type"));
    if (type == QLatin1String("set")) {
        const QDomElement payload = stanza.firstChildElement();
        if (payload.namespaceURI() != boardNs || payload.attribute(QStringLiteral("type")) != gameType)
            return false;
        request(stanza, payload);
        return true;
    }
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    const QString id = stanza.attribute(QStringLiteral("id"));
    for (Game *game : std::as_const(games)) {
        if (game->waiting != Game::Nothing && game->peer == from && game->pendingId == id) {
            // answer() may remove the game from the map being iterated, so the loop has to be left
            // right after it.
            answer(game, stanza);
            return true;
        }
    }
    return false;
}

void DemoBattleship::request(const QDomElement &iq, const QDomElement &payload)
{
    const QString from = iq.attribute(QStringLiteral("from"));
    const QString iqId = iq.attribute(QStringLiteral("id"));
    const QString gameId = payload.attribute(QStringLiteral("id"));
    // The key joins sender and game id, so different contacts may use the same id. end() builds
    // the same key again, and both must change together.
    const QString key = from + QLatin1Char('\n') + gameId;
    if (gameId.isEmpty() || from.isEmpty()) {
        sendError(from, iqId);
        return;
    }
    if (payload.tagName() == QLatin1String("create")) {
        const QString first = payload.attribute(QStringLiteral("first"));
        // A repeated invitation is refused without disturbing the running game of that id.
        if (games.contains(key) || games.size() >= maxGames
            || (first != QLatin1String("true") && first != QLatin1String("false"))) {
            sendError(from, iqId);
            return;
        }
        auto *game = new Game;
        game->peer = from;
        game->id = gameId;
        // "first" says whether the one who invites moves first.
        game->contactFirst = first == QLatin1String("false");
        games.insert(key, game);
        // The invitation is accepted first, then the own covered board follows as a separate
        // request, whose answer sets fleetShown.
        sendResult(from, iqId);
        QDomElement board = gameElement(*game, QStringLiteral("board"));
        for (int pos = 0; pos < boardSize; ++pos) {
            QDomElement cell = doc()->createElementNS(boardNs, QStringLiteral("cell"));
            cell.setAttribute(QStringLiteral("row"), pos / boardSide);
            cell.setAttribute(QStringLiteral("col"), pos % boardSide);
            cell.setAttribute(QStringLiteral("hash"), game->fleet.spaceDigest(pos));
            board.appendChild(cell);
        }
        for (int ship = 0; ship < BattleshipFleet::shipLengths().size(); ++ship) {
            QDomElement e = doc()->createElementNS(boardNs, QStringLiteral("ship"));
            e.setAttribute(QStringLiteral("length"), BattleshipFleet::shipLengths().at(ship));
            e.setAttribute(QStringLiteral("hash"), game->fleet.shipDigest(ship));
            board.appendChild(e);
        }
        game->waiting = Game::CoveredAnswer;
        sendSet(game, board);
        return;
    }
    Game *game = games.value(key);
    const bool awaitingShot = game && game->stage == Game::Play && !game->contactsTurn;
    // "board" has two meanings: the covered board during Ships, taken once, and the uncovered one
    // during Final.
    if (game && payload.tagName() == QLatin1String("board") && game->stage == Game::Ships && !game->boardTaken) {
        coveredBoard(game, iqId, payload);
    } else if (game && payload.tagName() == QLatin1String("board") && game->stage == Game::Final) {
        uncoveredBoard(game, iqId);
    } else if (awaitingShot && payload.tagName() == QLatin1String("turn")) {
        turn(game, iqId, payload);
    } else {
        // Out of turn or out of the game's order: the game is over for the contact.
        sendError(from, iqId);
        if (game)
            end(game);
    }
}

// Checks the opponent's covered board completely before any digest goes into the chart. It must
// name all 100 spaces once each and carry exactly the agreed ships. Otherwise the request is
// refused and the game ends.
void DemoBattleship::coveredBoard(Game *game, const QString &iqId, const QDomElement &board)
{
    QList<int> lengths = BattleshipFleet::shipLengths();
    QStringList digests(boardSize, QString());
    int spaces = 0;
    bool valid = true;
    for (QDomElement e = board.firstChildElement(); valid && !e.isNull(); e = e.nextSiblingElement()) {
        const QString digest = e.attribute(QStringLiteral("hash"));
        if (e.tagName() == QLatin1String("cell")) {
            const int pos = positionOf(e);
            // 40 is the length of a SHA-1 digest in hex. A digest already stored here means the
            // space was named twice.
            valid = pos >= 0 && digest.size() == 40 && digests.at(pos).isEmpty();
            if (valid) {
                digests[pos] = digest;
                ++spaces;
            }
        } else if (e.tagName() == QLatin1String("ship")) {
            // Each ship strikes its length off the list, so a third ship of length 2 fails, and a
            // missing ship leaves the list non-empty. An unreadable length becomes 0, which is not
            // in the list.
            valid = lengths.removeOne(e.attribute(QStringLiteral("length")).toInt()) && digest.size() == 40;
        }
    }
    if (!valid || spaces != boardSize || !lengths.isEmpty()) {
        sendError(game->peer, iqId);
        end(game);
        return;
    }
    for (int pos = 0; pos < boardSize; ++pos)
        game->chart.setDigest(pos, digests.at(pos));
    game->boardTaken = true;
    sendResult(game->peer, iqId);
    startWhenReady(game);
}

// Called from both coveredBoard() and answer(), since the opponent's board and its reply to ours
// may come in either order; the later one starts the game. fire() can end the game, so callers
// return straight after this.
void DemoBattleship::startWhenReady(Game *game)
{
    if (game->stage != Game::Ships || !game->fleetShown || !game->boardTaken)
        return;
    game->stage = Game::Play;
    game->contactsTurn = game->contactFirst;
    if (game->contactsTurn)
        fire(game);
}

void DemoBattleship::turn(Game *game, const QString &iqId, const QDomElement &turn)
{
    int pos = -1;
    int shots = 0;
    bool draw = false;
    bool resign = false;
    bool accept = false;
    for (QDomElement e = turn.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("shot")) {
            pos = positionOf(e);
            ++shots;
        } else if (e.tagName() == QLatin1String("draw")) {
            draw = true;
        } else if (e.tagName() == QLatin1String("resign")) {
            resign = true;
        } else if (e.tagName() == QLatin1String("accept")) {
            accept = true;
        }
    }
    // The game is kept in Final after a resignation, because the exchange of uncovered boards
    // still needs its fleet.
    if (resign && shots == 0 && !accept) {
        sendResult(game->peer, iqId);
        game->stage = Game::Final;
        return;
    }
    // No draw was offered to accept; a shot counts once and inside the board.
    const QString result = shots == 1 && !accept && !resign ? game->fleet.shoot(pos) : QString();
    if (result.isEmpty()) {
        sendError(game->peer, iqId);
        end(game);
        return;
    }
    QDomElement answer = gameElement(*game, QStringLiteral("turn"));
    QDomElement shot = doc()->createElementNS(boardNs, QStringLiteral("shot"));
    shot.setAttribute(QStringLiteral("result"), result);
    // With the seed the opponent can recompute the digest of this space and check the result.
    shot.setAttribute(QStringLiteral("seed"), game->fleet.seed(pos));
    answer.appendChild(shot);
    sendResult(game->peer, iqId, answer);
    // Tested before the turn passes, so a beaten fleet doesn't fire back. After any other hit
    // without a draw offer contactsTurn stays false and the opponent shoots again.
    if (game->fleet.allSunk()) {
        game->stage = Game::Final;
        return;
    }
    // A miss passes the turn; so does an offer of a draw, which the contact declines by
    // shooting.
    if (result == QLatin1String("miss") || draw) {
        game->contactsTurn = true;
        fire(game);
    }
}

// Sends the next shot and leaves the result to answer(). Deletes the game when the chart has no
// space left to try, so it must be the caller's last use of game.
void DemoBattleship::fire(Game *game)
{
    const int pos = game->chart.choose();
    if (pos < 0) {
        end(game);
        return;
    }
    QDomElement turn = gameElement(*game, QStringLiteral("turn"));
    QDomElement shot = doc()->createElementNS(boardNs, QStringLiteral("shot"));
    shot.setAttribute(QStringLiteral("row"), pos / boardSide);
    shot.setAttribute(QStringLiteral("col"), pos % boardSide);
    turn.appendChild(shot);
    // Stored before sending, because the answer carries a result and a seed but its position is
    // taken from here.
    game->pendingShot = pos;
    game->waiting = Game::ShotAnswer;
    sendSet(game, turn);
}

void DemoBattleship::answer(Game *game, const QDomElement &iq)
{
    const Game::Waiting waited = game->waiting;
    // Cleared before anything else, as fire() below may set it again for the next shot.
    game->waiting = Game::Nothing;
    // The reply to the uncovered board is the last step, so the game ends whether it is a result
    // or an error.
    if (iq.attribute(QStringLiteral("type")) != QLatin1String("result") || waited == Game::UncoveredAnswer) {
        end(game);
        return;
    }
    if (waited == Game::CoveredAnswer) {
        game->fleetShown = true;
        startWhenReady(game);
        return;
    }
    const QDomElement turn = iq.firstChildElement(QStringLiteral("turn"));
    const QDomElement shot = turn.firstChildElement(QStringLiteral("shot"));
    const QString result = shot.attribute(QStringLiteral("result"));
    if (turn.namespaceURI() != boardNs || turn.attribute(QStringLiteral("id")) != game->id
        || !game->chart.record(game->pendingShot, result, shot.attribute(QStringLiteral("seed")))) {
        end(game);
        return;
    }
    // A miss hands the turn over; a hit that doesn't finish the fleet lets this side shoot again
    // at once.
    if (result == QLatin1String("miss")) {
        game->contactsTurn = false;
    } else if (game->chart.allSunk()) {
        // The opponent lost: its uncovered board comes next.
        game->contactsTurn = false;
        game->stage = Game::Final;
    } else {
        fire(game);
    }
}

// Shows the seed and content of every space, including those never shot at, so that the digests of
// the covered board can all be checked.
void DemoBattleship::uncoveredBoard(Game *game, const QString &iqId)
{
    sendResult(game->peer, iqId);
    QDomElement board = gameElement(*game, QStringLiteral("board"));
    for (int pos = 0; pos < boardSize; ++pos) {
        QDomElement cell = doc()->createElementNS(boardNs, QStringLiteral("cell"));
        cell.setAttribute(QStringLiteral("row"), pos / boardSide);
        cell.setAttribute(QStringLiteral("col"), pos % boardSide);
        cell.setAttribute(
            QStringLiteral("ship"), game->fleet.holdsShip(pos) ? QStringLiteral("true") : QStringLiteral("false"));
        cell.setAttribute(QStringLiteral("seed"), game->fleet.seed(pos));
        board.appendChild(cell);
    }
    game->waiting = Game::UncoveredAnswer;
    sendSet(game, board);
}

QDomElement DemoBattleship::gameElement(const Game &game, const QString &name)
{
    QDomElement e = doc()->createElementNS(boardNs, name);
    e.setAttribute(QStringLiteral("type"), gameType);
    e.setAttribute(QStringLiteral("id"), game.id);
    return e;
}

void DemoBattleship::sendSet(Game *game, const QDomElement &payload)
{
    // The fresh id is kept in the game, as take() matches the reply by it. Callers set waiting
    // before this call, since a reply is ignored while waiting is Nothing.
    game->pendingId = client()->newId();
    QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("set"), XMPP::Jid(game->peer), game->pendingId);
    iq.appendChild(payload);
    send(iq);
}

void DemoBattleship::sendResult(const QString &to, const QString &iqId, const QDomElement &payload)
{
    QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("result"), XMPP::Jid(to), iqId);
    if (!payload.isNull())
        iq.appendChild(payload);
    send(iq);
}

// Refuses a request but leaves any game as it is; callers that want the game over call end() too.
void DemoBattleship::sendError(const QString &to, const QString &iqId)
{
    QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("error"), XMPP::Jid(to), iqId);
    QDomElement error = doc()->createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error.appendChild(doc()->createElementNS(
        QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("not-acceptable")));
    iq.appendChild(error);
    send(iq);
}

void DemoBattleship::end(Game *game)
{
    // Removed from the map before it is deleted, so no dangling pointer stays behind for take() or
    // the destructor.
    games.remove(game->peer + QLatin1Char('\n') + game->id);
    delete game;
}
