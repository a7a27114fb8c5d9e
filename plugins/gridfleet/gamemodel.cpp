/*
 * Runs a two-player ship game in which neither side has to take the other's word for a shot. Each
 * side first sends SHA-1 hashes of its cells and ships, and a seed shown later must reproduce the
 * hash sent earlier. GameBoard keeps the cells and ships of one side, while GameModel keeps the
 * turn status and emits outgoing messages through gameEvent. init() comes first, then the boards
 * are exchanged with sendCoveredBoard() and initOpponentBoard(). A local shot runs from
 * localTurn() to handleTurnResult(); an incoming one goes through opponentTurn(), after which
 * lastShotResult() and lastShotSeed() supply the answer.
 */
#include "gamemodel.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>

namespace {

// No ";", angle brackets, quotes or white space: a seed stands in a line unchanged.
const char seedAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:=";
// Leaves out the terminating zero, which must never be picked as a seed character.
const int alphabetSize = sizeof(seedAlphabet) - 1;
static_assert(sizeof(seedAlphabet) - 1 == 77, "the seed alphabet has 77 characters");

// Ship lengths, 18 cells in all. Both boards create their ships in this order, and a cell's ship
// number is an index into that list.
const int fleet[] = { 5, 4, 3, 2, 2, 1, 1 };

quint32 random32()
{
    return QRandomGenerator::global()->generate();
}

bool isShipState(int state)
{
    return state == GameCell::CellOccupied || state == GameCell::CellHit;
}

} // namespace

GameShip::GameShip(int length, QObject *parent)
    : QObject(parent)
    , len(length)
{
}

// Lists the cells from the lowest position up, or none while the ship has no position. A vertical
// ship of length 3 at 24 gives 24, 34, 44.
QList<int> GameShip::cells() const
{
    QList<int> out;
    if (pos < 0)
        return out;
    const int step = dir == ShipDirVertical ? 10 : 1;
    for (int i = 0; i < len; ++i)
        out.append(pos + i * step);
    return out;
}

GameBoard::GameBoard(QObject *parent)
    : QObject(parent)
{
}

// Gives 40 lower-case hex digits, the length initOpponentBoard() insists on.
QString GameBoard::sha1(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString GameBoard::newSeed()
{
    QString seed;
    quint32 v = 0;
    for (int i = 0; i < 32; ++i) {
        // One random number serves several characters as base-77 digits, at most five, and a new
        // one is drawn once the remainder falls below 77. Starting at 0 forces a draw on the first
        // pass.
        if (v < quint32(alphabetSize))
            v = random32();
        seed.append(QLatin1Char(seedAlphabet[v % alphabetSize]));
        v /= alphabetSize;
    }
    return seed;
}

// Sets up a fresh board of 100 cells and unplaced ships. Without seeds, an empty seed marks a cell
// as not yet revealed, which revealCell() relies on.
void GameBoard::init(int state, bool withSeeds)
{
    cells.clear();
    qDeleteAll(shipList);
    shipList.clear();
    for (int i = 0; i < 100; ++i) {
        GameCell c;
        c.status = state;
        if (withSeeds)
            c.seed = newSeed();
        cells.append(c);
    }
    for (int length : fleet)
        shipList.append(new GameShip(length, this));
}

bool GameBoard::isShipPart(int pos) const
{
    return pos >= 0 && pos < cells.size() && isShipState(cells.at(pos).status);
}

// Joins the seeds from the lowest position up. findAndInitShip() rebuilds the same text from
// revealed cells, so the order must stay the same in both.
QString GameBoard::seedsHash(int pos, int dir, int length) const
{
    QString all;
    const int step = dir == GameShip::ShipDirVertical ? 10 : 1;
    for (int i = 0; i < length; ++i)
        all += cells.at(pos + i * step).seed;
    return sha1(all);
}

void GameBoard::placeShipsRandomly()
{
    for (int index = 0; index < shipList.size(); ++index) {
        GameShip *s = shipList.at(index);
        const int len = s->length();
        for (;;) {
            // For length 5 this allows starts 0 to 95; those that would run over the end of a row
            // are turned down by isShipPositionLegal(). A vertical ship gets (11 - 5) * 10 = 60
            // starts, 0 to 59, so it cannot leave the bottom.
            int starts = 101 - len;
            int dir = GameShip::ShipDirHorizontal;
            if (len > 1 && (random32() & 1)) {
                dir = GameShip::ShipDirVertical;
                starts = (11 - len) * 10;
            }
            s->setDirection(dir);
            s->setPosition(int(random32() % quint32(starts)));
            if (isShipPositionLegal(index))
                break;
        }
        // Cells are marked only once the place is accepted, so the check for later ships sees this
        // one and rejected tries leave no trace.
        for (int p : s->cells()) {
            cells[p].ship = index;
            cells[p].status = GameCell::CellOccupied;
        }
        s->setHash(seedsHash(s->position(), s->direction(), len));
    }
}

bool GameBoard::isShipPositionLegal(int index) const
{
    const GameShip *s = shipList.at(index);
    const int pos = s->position();
    const int len = s->length();
    if (pos < 0)
        return false;
    const int row = pos / 10;
    const int col = pos % 10;
    int lastRow = row;
    int lastCol = col;
    if (s->direction() == GameShip::ShipDirVertical) {
        lastRow = row + len - 1;
        if (lastRow > 9)
            return false;
    } else {
        lastCol = col + len - 1;
        if (lastCol > 9)
            return false;
    }
    // Looks at the ship's rectangle grown by one cell and clipped to the board, so ships may not
    // touch even at a corner. Cells carrying the ship's own index do not count against it.
    for (int r = qMax(row - 1, 0); r <= qMin(lastRow + 1, 9); ++r) {
        for (int c = qMax(col - 1, 0); c <= qMin(lastCol + 1, 9); ++c) {
            const GameCell &cell = cells.at(r * 10 + c);
            if (isShipState(cell.status) && cell.ship != index)
                return false;
        }
    }
    return true;
}

// Hashes the seed followed by 1 for a ship cell or 0 for an empty one. It goes by the ship index
// rather than the status, so shots do not alter the result; revealCell() must build the same text.
void GameBoard::calculateCellsHash()
{
    for (GameCell &c : cells)
        c.hash = sha1(c.seed + (c.ship != -1 ? QLatin1String("1") : QLatin1String("0")));
}

// Covered, a board gives its hashes, with each ship's length and hash but not its place.
// Uncovered, it gives position, 1 or 0, and seed, which lets the other side check every hash.
QStringList GameBoard::toStringList(bool covered) const
{
    QStringList out;
    for (int i = 0; i < cells.size(); ++i) {
        const GameCell &c = cells.at(i);
        if (covered)
            out.append(QStringLiteral("cell;%1;%2").arg(i).arg(c.hash));
        else
            out.append(QStringLiteral("%1;%2;%3").arg(i).arg(c.ship != -1 ? 1 : 0).arg(c.seed));
    }
    if (covered) {
        for (const GameShip *s : shipList)
            out.append(QStringLiteral("ship;%1;%2").arg(s->length()).arg(s->hash()));
    }
    return out;
}

bool GameBoard::revealCell(int pos, int state, const QString &seed)
{
    if (pos < 0 || pos >= cells.size())
        return false;
    GameCell &c = cells[pos];
    // A cell revealed by an earlier shot keeps its seed and status when the whole board is
    // uncovered later.
    if (!c.seed.isEmpty())
        return true;
    // Occupied and hit both count as 1, everything else as 0. If the hash differs, the cell is
    // left untouched.
    const QString h = sha1(seed + (isShipState(state) ? QLatin1String("1") : QLatin1String("0")));
    if (h != c.hash)
        return false;
    c.seed = seed;
    // A cell already marked as margin gets its seed but keeps its margin status.
    if (c.status == GameCell::CellUnknown)
        c.status = state;
    return true;
}

bool GameBoard::setShipHash(int length, const QString &hash)
{
    for (GameShip *s : std::as_const(shipList)) {
        // Ships of equal length are filled in list order. The fleet has two of length 2, so a
        // third hash for that length finds no free ship and fails.
        if (s->length() == length && s->hash().isEmpty()) {
            s->setHash(hash);
            return true;
        }
    }
    return false;
}

int GameBoard::shipDirection(int pos) const
{
    // The row and column limits keep neighbours from wrapping: 19 and 20 follow each other but lie
    // in different rows.
    if ((pos >= 10 && isShipPart(pos - 10)) || (pos + 10 < 100 && isShipPart(pos + 10)))
        return GameShip::ShipDirVertical;
    if ((pos % 10 > 0 && isShipPart(pos - 1)) || (pos % 10 < 9 && isShipPart(pos + 1)))
        return GameShip::ShipDirHorizontal;
    return GameShip::ShipDirUnknown;
}

// Works out which ship was sunk from the hit cells around pos. It walks back to the first cell of
// the run, gathers the seeds to its end and looks for a ship with that length and hash. Every cell
// of the run must have been revealed before, or the hash cannot match and the result is -1.
int GameBoard::findAndInitShip(int pos)
{
    if (pos < 0 || pos >= cells.size())
        return -1;
    int dir = shipDirection(pos);
    // A lone cell has no direction; treating it as horizontal gives a run of length 1.
    if (dir == GameShip::ShipDirUnknown)
        dir = GameShip::ShipDirHorizontal;
    const bool vertical = dir == GameShip::ShipDirVertical;
    int first = pos;
    if (vertical) {
        while (first >= 10 && isShipPart(first - 10))
            first -= 10;
    } else {
        while (first % 10 > 0 && isShipPart(first - 1))
            first -= 1;
    }
    QString all;
    int count = 0;
    QList<int> run;
    for (int p = first;;) {
        all += cells.at(p).seed;
        run.append(p);
        ++count;
        if (vertical) {
            if (p + 10 < 100 && isShipPart(p + 10))
                p += 10;
            else
                break;
        } else {
            if (p % 10 < 9 && isShipPart(p + 1))
                p += 1;
            else
                break;
        }
    }
    const QString h = sha1(all);
    for (int i = 0; i < shipList.size(); ++i) {
        GameShip *s = shipList.at(i);
        if (s->length() == count && s->hash() == h) {
            s->setDirection(dir);
            s->setPosition(first);
            for (int p : std::as_const(run))
                cells[p].ship = i;
            return i;
        }
    }
    return -1;
}

// Ships never touch, so unknown cells around a sunk one must be empty. Marking them also makes
// localTurn() refuse them. The ship needs its position first, as cells() is empty without one.
void GameBoard::markAroundShip(int index)
{
    for (int p : shipList.at(index)->cells()) {
        const int row = p / 10;
        const int col = p % 10;
        for (int r = qMax(row - 1, 0); r <= qMin(row + 1, 9); ++r) {
            for (int c = qMax(col - 1, 0); c <= qMin(col + 1, 9); ++c) {
                GameCell &cell = cells[r * 10 + c];
                if (cell.status == GameCell::CellUnknown)
                    cell.status = GameCell::CellMargin;
            }
        }
    }
}

QRect GameBoard::shipRect(int index, bool margin) const
{
    const GameShip *s = shipList.at(index);
    const int row = s->position() / 10;
    const int col = s->position() % 10;
    QRect r(col, row, 1, 1);
    if (s->direction() == GameShip::ShipDirVertical)
        r.setHeight(s->length());
    else
        r.setWidth(s->length());
    // Clipping keeps the margin on the board: a horizontal ship of length 3 at position 7 covers x
    // 7, y 0, 3 x 1, and with its margin x 6, y 0, 4 x 2.
    if (margin)
        r = r.adjusted(-1, -1, 1, 1).intersected(QRect(0, 0, 10, 10));
    return r;
}

bool GameBoard::isAllDestroyed() const
{
    for (const GameShip *s : shipList) {
        if (!s->isDestroyed())
            return false;
    }
    return true;
}

// Needs pos within 0 to 99, which opponentTurn() ensures. False means that the cell had been shot
// before.
bool GameBoard::shoot(int pos)
{
    GameCell &c = cells[pos];
    if (c.status == GameCell::CellFree) {
        c.status = GameCell::CellMiss;
        return true;
    }
    if (c.status != GameCell::CellOccupied)
        return false;
    c.status = GameCell::CellHit;
    GameShip *s = shipList.at(c.ship);
    for (int p : s->cells()) {
        if (cells.at(p).status != GameCell::CellHit)
            return true;
    }
    s->setDestroyed(true);
    // Reaches GameModel::myShipDestroyed() before shoot() returns, so lastShotResult() can already
    // tell a sunk ship from a hit.
    emit shipDestroyed(c.ship);
    return true;
}

GameModel::GameModel(QObject *parent)
    : QObject(parent)
    , own(new GameBoard(this))
    , opponent(new GameBoard(this))
{
    // Only the own board is connected; handleTurnResult() deals with the opponent's sunk ships
    // itself.
    connect(own, &GameBoard::shipDestroyed, this, &GameModel::myShipDestroyed);
}

void GameModel::init()
{
    // Every game starts clean: flags left over from the last one would leak into it.
    lastShot = -1;
    localDraw = false;
    opponentDraw = false;
    drawAccepted = false;
    resigned = false;
    shipDestroyedFlag = false;
    setStatus(StatusBoardInit);
    opponent->init(GameCell::CellUnknown, false);
    own->init(GameCell::CellFree, true);
    // Needs the seeds that init() has just made, since each placed ship is hashed from them.
    own->placeShipsRandomly();
}

// Takes in the opponent's hashes; lines of any other kind are skipped. On failure, the lines
// before the bad one remain applied.
bool GameModel::initOpponentBoard(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString kind = line.section(QLatin1Char(';'), 0, 0);
        const int number = line.section(QLatin1Char(';'), 1, 1).toInt();
        const QString value = line.section(QLatin1Char(';'), 2);
        if (kind == QLatin1String("cell")) {
            if (number < 0 || number > 99 || value.size() != 40)
                return false;
            opponent->setCellHash(number, value);
        } else if (kind == QLatin1String("ship")) {
            if (!opponent->setShipHash(number, value))
                return false;
        }
    }
    return true;
}

bool GameModel::uncoverOpponentBoard(const QStringList &lines)
{
    bool ok = true;
    for (const QString &line : lines) {
        const int pos = line.section(QLatin1Char(';'), 0, 0).toInt();
        const int state
            = line.section(QLatin1Char(';'), 1, 1) == QLatin1String("1") ? GameCell::CellOccupied : GameCell::CellFree;
        if (!opponent->revealCell(pos, state, line.section(QLatin1Char(';'), 2))) {
            ok = false;
            break;
        }
    }
    // Sent on failure too, because cells before the failing line may have changed.
    emit oppBoardUpdated(0, 0, 10, 10);
    return ok;
}

QStringList GameModel::uncoveredBoard() const
{
    return own->toStringList(false);
}

void GameModel::setStatus(int s)
{
    gameStatus = s;
    emit statusChanged();
}

void GameModel::setError()
{
    setStatus(StatusError);
}

void GameModel::setOpponentDraw(bool draw)
{
    opponentDraw = draw;
}

// An acceptance counts only while a local offer stands; a refusal withdraws that offer.
void GameModel::opponentDrawAnswer(bool accepted)
{
    if (accepted && localDraw) {
        setStatus(StatusDraw);
        return;
    }
    if (!accepted)
        localDraw = false;
}

bool GameModel::opponentTurn(int pos)
{
    // A shot out of turn is refused; a turn without one (accept, resign) is not.
    if (gameStatus != StatusWaitingOpponent)
        return pos < 0;
    if (pos >= 100)
        return false;
    lastShot = pos;
    // Cleared before the shot, so that it is set afterwards only if this very shot sinks a ship.
    shipDestroyedFlag = false;
    localDraw = false;
    if (pos < 0)
        return true;
    if (!own->shoot(pos)) {
        // A cell shot before: answering it again would keep the shooter's turn for ever.
        lastShot = -1;
        return false;
    }
    emit myBoardUpdated(pos % 10, pos / 10, 1, 1);
    int next;
    if (lastShotResult() == QLatin1String("miss"))
        next = StatusMyTurn;
    else if (own->isAllDestroyed())
        next = StatusLose;
    else
        next = opponentDraw ? StatusMyTurn : StatusWaitingOpponent;
    setStatus(next);
    return true;
}

// Reads the own board, so the answer has meaning only after opponentTurn(); localTurn() stores a
// position on the other board in the same lastShot.
QString GameModel::lastShotResult() const
{
    if (lastShot < 0)
        return QString();
    const GameCell &c = own->cell(lastShot);
    if (c.status == GameCell::CellHit)
        return shipDestroyedFlag ? QStringLiteral("destroy") : QStringLiteral("hit");
    return QStringLiteral("miss");
}

QString GameModel::lastShotSeed() const
{
    return lastShot < 0 ? QString() : own->cell(lastShot).seed;
}

void GameModel::opponentResigned()
{
    setStatus(StatusWin);
}

bool GameModel::handleTurnResult(const QString &result, const QString &seed)
{
    int state;
    if (result == QLatin1String("miss"))
        state = GameCell::CellMiss;
    else if (result == QLatin1String("hit") || result == QLatin1String("destroy"))
        state = GameCell::CellHit;
    else {
        setError();
        return false;
    }
    // The claimed result has to match the hash sent before the game; the seed it stores is also
    // needed by findAndInitShip() below.
    if (lastShot < 0 || !opponent->revealCell(lastShot, state, seed)) {
        setError();
        return false;
    }
    QRect changed(lastShot % 10, lastShot / 10, 1, 1);
    if (result == QLatin1String("destroy")) {
        const int index = opponent->findAndInitShip(lastShot);
        // The claim to have sunk a ship fails if the hit cells do not add up to a whole ship.
        if (index < 0) {
            setError();
            return false;
        }
        GameShip *s = opponent->ship(index);
        if (!s->isDestroyed()) {
            s->setDestroyed(true);
            opponent->markAroundShip(index);
            emit opponent->shipDestroyed(index);
        }
        // Covers the margin as well, since markAroundShip() may have changed cells there.
        changed = opponent->shipRect(index, true);
    }
    int next;
    if (state == GameCell::CellMiss)
        next = StatusWaitingOpponent;
    else if (result == QLatin1String("destroy") && opponent->isAllDestroyed())
        next = StatusWin;
    else
        next = localDraw ? StatusWaitingOpponent : StatusMyTurn;
    setStatus(next);
    emit oppBoardUpdated(changed.x(), changed.y(), changed.width(), changed.height());
    return true;
}

// Settles a game ended by a local acceptance or resignation; false means that neither happened and
// the status is unchanged.
bool GameModel::handleTurnEnd()
{
    if (drawAccepted) {
        setStatus(StatusDraw);
        return true;
    }
    if (resigned) {
        setStatus(StatusLose);
        return true;
    }
    return false;
}

void GameModel::localTurn(int pos)
{
    if (gameStatus != StatusMyTurn || pos < 0 || pos >= 100)
        return;
    // A cell already shot is not shot again: the player picks another one.
    if (opponent->cell(pos).status != GameCell::CellUnknown)
        return;
    // Kept for handleTurnResult(), which is given a result and a seed but no position.
    lastShot = pos;
    // Set before the message goes out, so further clicks are ignored until the shot is answered.
    setStatus(StatusWaitingTurnAccept);
    QString data = QStringLiteral("turn\npos;%1").arg(pos);
    if (localDraw)
        data += QLatin1String("\ndraw");
    emit gameEvent(data);
}

// The offer travels with the next shot and lapses when the opponent takes a turn or refuses.
void GameModel::setLocalDraw(bool draw)
{
    localDraw = draw;
}

void GameModel::localAccept()
{
    if (gameStatus != StatusMyTurn || !opponentDraw)
        return;
    drawAccepted = true;
    setStatus(StatusDraw);
    emit gameEvent(QStringLiteral("turn\naccept"));
}

void GameModel::localResign()
{
    if (gameStatus != StatusMyTurn)
        return;
    resigned = true;
    setStatus(StatusLose);
    emit gameEvent(QStringLiteral("turn\nresign"));
}

void GameModel::sendCoveredBoard()
{
    // Cell hashes are filled in only here, so this must come before the covered list is built. The
    // message has 108 lines: its name, 100 cells and 7 ships.
    own->calculateCellsHash();
    emit gameEvent((QStringList { QStringLiteral("covered-board") } + own->toStringList(true)).join(QLatin1Char('\n')));
}

void GameModel::myShipDestroyed()
{
    shipDestroyedFlag = true;
}
