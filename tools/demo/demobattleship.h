#pragma once

#include "task.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

// The contact's own fleet on a 10 by 10 board, positions row * 10 + column: ships of
// 5, 4, 3, 2, 2, 1 and 1 spaces placed at random, none touching another, every space with
// a random seed. The board is shown covered (each space's digest, each ship's) and, at
// the end, uncovered (the seeds), so the opponent can check every answer it was given.
class BattleshipFleet {
public:
    BattleshipFleet();

    static const QList<int> &shipLengths();
    static QString digest(const QString &text);

    QString spaceDigest(int pos) const;
    QString shipDigest(int ship) const;
    QString seed(int pos) const { return seeds.at(pos); }
    bool holdsShip(int pos) const { return shipAt.at(pos) >= 0; }
    // "miss", "hit" or "destroy"; empty for a space outside the board or shot before.
    QString shoot(int pos);
    bool allSunk() const;

private:
    bool fits(const QList<int> &spaces) const;

    QStringList seeds;
    QList<int> shipAt;
    QList<QList<int>> ships;
    QList<bool> shot;
};

// What the contact knows of the opponent's board: the digests it was shown and the
// answers to its shots. It never shoots a space twice, nor one beside a sunk ship, and
// after a hit it tries the spaces next to it first.
class BattleshipChart {
public:
    enum Space : char { Unknown = '?', Miss = 'm', Hit = 'h', Ruled = 'r' };

    void setDigest(int pos, const QString &digest) { digests[pos] = digest; }
    int choose() const;
    // False when the seed does not match the digest shown for the space.
    bool record(int pos, const QString &result, const QString &seed);
    bool allSunk() const;

private:
    QList<int> runThrough(int pos) const;

    QStringList digests = QStringList(100, QString());
    QByteArray spaces = QByteArray(100, Unknown);
};

// Battleship in the words of the game plug-in ("games:board" requests): the contact
// takes every invitation, shows its covered fleet, answers each shot with the space's
// seed, shoots in its turn, and uncovers its fleet once the opponent's comes.
class DemoBattleship : public XMPP::Task {
    Q_OBJECT

public:
    explicit DemoBattleship(XMPP::Task *parent);
    ~DemoBattleship() override;

    bool take(const QDomElement &stanza) override;
    bool takesMessages() const override { return false; }

private:
    struct Game;

    void request(const QDomElement &iq, const QDomElement &payload);
    void answer(Game *game, const QDomElement &iq);
    void coveredBoard(Game *game, const QString &iqId, const QDomElement &board);
    void turn(Game *game, const QString &iqId, const QDomElement &turn);
    void uncoveredBoard(Game *game, const QString &iqId);
    void startWhenReady(Game *game);
    void fire(Game *game);
    void sendSet(Game *game, const QDomElement &payload);
    void sendResult(const QString &to, const QString &iqId, const QDomElement &payload = QDomElement());
    void sendError(const QString &to, const QString &iqId);
    QDomElement gameElement(const Game &game, const QString &name);
    void end(Game *game);

    QHash<QString, Game *> games;
};
