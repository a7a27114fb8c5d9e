/*
 * Holds the state of one two-player board game: cells and ships make up a board, and a model joins
 * the local player's board to the opponent's. The other side's moves and answers enter the model
 * through methods that mostly return a bool, so a caller can refuse them, while the local player's
 * actions come in as slots. The model keeps the turn status, the last shot and the draw and resign
 * flags between those calls, and reports outward through signals.
 */
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One cell of a board; positions are row * 10 + column.
struct GameCell {
    enum State { CellFree = 0, CellOccupied = 1, CellUnknown = 2, CellMiss = 3, CellHit = 4, CellMargin = 5 };

    int status = CellFree;
    // Starts at -1, which can't be a list index, so a new cell refers to no ship.
    int ship = -1;
    QString hash;
    QString seed;
};

class GameShip : public QObject {
    Q_OBJECT

public:
    enum Direction { ShipDirUnknown = 0, ShipDirHorizontal = 1, ShipDirVertical = 2 };

    // The length is fixed here, as there is no setter for it; direction, position, hash and the
    // destroyed flag are filled in later.
    GameShip(int length, QObject *parent = nullptr);

    int length() const { return len; }
    int direction() const { return dir; }
    int position() const { return pos; }
    bool isDestroyed() const { return destroyed; }
    QString hash() const { return shipHash; }
    // The positions the ship covers, from its position along its direction.
    QList<int> cells() const;

    void setDirection(int d) { dir = d; }
    void setPosition(int p) { pos = p; }
    void setDestroyed(bool d) { destroyed = d; }
    void setHash(const QString &h) { shipHash = h; }

private:
    int len;
    int dir = ShipDirUnknown;
    // Board positions start at 0, so -1 marks a ship that has no place yet.
    int pos = -1;
    bool destroyed = false;
    QString shipHash;
};

class GameBoard : public QObject {
    Q_OBJECT

public:
    explicit GameBoard(QObject *parent = nullptr);

    // The reference points into the board's own list and at() needs an existing position, so don't
    // keep it across a call that changes the board.
    const GameCell &cell(int pos) const { return cells.at(pos); }
    const QList<GameShip *> &ships() const { return shipList; }
    GameShip *ship(int index) const { return shipList.at(index); }

    void init(int state, bool withSeeds);
    void placeShipsRandomly();
    bool isShipPositionLegal(int index) const;
    void calculateCellsHash();
    QStringList toStringList(bool covered) const;
    bool revealCell(int pos, int state, const QString &seed);
    bool setShipHash(int length, const QString &hash);
    // Indexing doesn't add cells, so the position must already exist in the list.
    void setCellHash(int pos, const QString &hash) { cells[pos].hash = hash; }
    int findAndInitShip(int pos);
    int shipDirection(int pos) const;
    void markAroundShip(int index);
    bool isAllDestroyed() const;
    // The opponent's shot at an own cell; false when that cell was shot before.
    bool shoot(int pos);
    QRect shipRect(int index, bool margin) const;

    static QString sha1(const QString &text);
    static QString newSeed();

signals:
    void shipDestroyed(int snum);

private:
    bool isShipPart(int pos) const;
    QString seedsHash(int pos, int dir, int length) const;

    QList<GameCell> cells;
    QList<GameShip *> shipList;
};

class GameModel : public QObject {
    Q_OBJECT

public:
    enum Status {
        StatusNone = 0,
        StatusError = 1,
        StatusBoardInit = 2,
        StatusMyTurn = 3,
        StatusWaitingTurnAccept = 4,
        StatusWaitingOpponent = 5,
        StatusWin = 6,
        StatusLose = 7,
        StatusDraw = 8
    };

    explicit GameModel(QObject *parent = nullptr);

    void init();
    bool initOpponentBoard(const QStringList &lines);
    bool uncoverOpponentBoard(const QStringList &lines);
    QStringList uncoveredBoard() const;
    void setStatus(int s);
    void setError();
    void setOpponentDraw(bool draw);
    void opponentDrawAnswer(bool accepted);
    // False refuses a shot at a cell that was shot before.
    bool opponentTurn(int pos);
    QString lastShotResult() const;
    QString lastShotSeed() const;
    void opponentResigned();
    bool handleTurnResult(const QString &result, const QString &seed);
    bool handleTurnEnd();
    int status() const { return gameStatus; }
    bool isOpponentDraw() const { return opponentDraw; }

    // Both boards are handed out as const: callers can read them, but changes have to go through
    // the model's methods.
    const GameBoard *myBoard() const { return own; }
    const GameBoard *oppBoard() const { return opponent; }

public slots:
    void localTurn(int pos);
    void setLocalDraw(bool draw);
    void localAccept();
    void localResign();
    void sendCoveredBoard();
    void myShipDestroyed();

signals:
    void statusChanged();
    void myBoardUpdated(int x, int y, int width, int height);
    void oppBoardUpdated(int x, int y, int width, int height);
    void gameEvent(QString data);

private:
    int gameStatus = StatusNone;
    GameBoard *own;
    GameBoard *opponent;
    // Position 0 is a real cell, the top left of row * 10 + column, so -1 stands for no shot.
    int lastShot = -1;
    bool localDraw = false;
    bool opponentDraw = false;
    bool drawAccepted = false;
    bool resigned = false;
    bool shipDestroyedFlag = false;
};
