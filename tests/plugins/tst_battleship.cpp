/*
 * Drives the game through its text commands, its mouse input and its option store, with no
 * network. A window publishes what its player does as one event of newline-separated lines; the
 * tests split it, swap the heading for the one the peer expects, pass it to the other window and
 * bring the answer back. For a duel the order is fixed: boards are set up, both sides exchange
 * hashed boards, both are started, and then shots can be fired. The board tests click real table
 * cells and check the same events, while the option test works on a shared instance that is reset
 * afterwards.
 */
#include "testregistry.h"

#include "boardview.h"
#include "gamemodel.h"
#include "options.h"
#include "pluginwindow.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// Hashes the UTF-8 bytes and gives 40 lowercase hex digits, the form in which the published lines
// are compared.
QString sha1(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Two game windows wired to each other the way two sessions carry the lines between
// them, without the XML: enough to test the commands and the commitment checks.
struct Duel {
    std::unique_ptr<PluginWindow> a { new PluginWindow(QStringLiteral("bob@example.org/board")) };
    std::unique_ptr<PluginWindow> b { new PluginWindow(QStringLiteral("alice@example.org/board")) };
    // One entry per event, its lines joined by newlines. Steps that look for an event clear the
    // list first, so the last entry belongs to the action just made.
    QStringList aEvents;
    QStringList bEvents;
    // Rewrites the next answer to a's shot, as a cheating peer would.
    QString forgedResult;

    // The handlers hold this object's address, so a Duel has to stay where it was built. They are
    // connected before the boards are set up, so events from that step would be caught too.
    Duel()
    {
        QObject::connect(a.get(), &PluginWindow::gameEvent, a.get(), [this](const QString &d) { aEvents += d; });
        QObject::connect(b.get(), &PluginWindow::gameEvent, b.get(), [this](const QString &d) { bEvents += d; });
        a->initBoards();
        b->initBoards();
    }

    static QStringList covered(PluginWindow *w, QStringList &events)
    {
        events.clear();
        // The slot is called by name and, within one thread, runs before the call returns, so its
        // event is already in the list on the next line. Without an event the result is an empty
        // list.
        QMetaObject::invokeMethod(w, "freezeShips");
        return events.isEmpty() ? QStringList() : events.takeLast().split(QLatin1Char('\n'));
    }

    bool exchangeBoards()
    {
        // Both boards are collected first, then delivered. Just the heading line is replaced; the
        // cell and ship lines go over unchanged.
        const QStringList aBoard = covered(a.get(), aEvents);
        const QStringList bBoard = covered(b.get(), bEvents);
        QStringList toB = aBoard.mid(1);
        toB.prepend(QStringLiteral("init-opp-board"));
        QStringList toA = bBoard.mid(1);
        toA.prepend(QStringLiteral("init-opp-board"));
        if (b->dataExchange(toB) != QStringList { QStringLiteral("ok") }
            || a->dataExchange(toA) != QStringList { QStringLiteral("ok") })
            return false;
        // The "first" argument gives a the opening turn and leaves b waiting. This runs only when
        // both sides accepted the other's board.
        a->dataExchange({ QStringLiteral("start"), QStringLiteral("first") });
        b->dataExchange({ QStringLiteral("start") });
        return true;
    }

    // a shoots at pos; b answers; a takes the answer. The reply a's model gave.
    QStringList shoot(int pos)
    {
        // Old events are cleared so that an empty list after the turn means the model refused the
        // shot. The caller then gets "(no shot)", a text made here and not by the model.
        aEvents.clear();
        a->gameModel()->localTurn(pos);
        if (aEvents.isEmpty())
            return { QStringLiteral("(no shot)") };
        const QStringList turn = aEvents.takeLast().split(QLatin1Char('\n'));
        QStringList command { QStringLiteral("turn") };
        for (const QString &line : turn.mid(1)) {
            // The shooter's line and the peer's command use different words: "pos;42" goes out as
            // "shot;42". Other lines, such as a draw offer, pass unchanged and in place.
            if (line.startsWith(QLatin1String("pos;")))
                command.append(QStringLiteral("shot;") + line.mid(4));
            else
                command.append(line);
        }
        const QStringList answer = b->dataExchange(command);
        // A refusal by b goes straight back to the caller; a gets no answer and its shot stays
        // open.
        if (answer.value(0) != QLatin1String("ok") || !answer.value(1).startsWith(QLatin1String("result;")))
            return answer;
        // For "result;hit;SEED" the second field is the word and all that follows is the seed.
        QString result = answer.at(1).section(QLatin1Char(';'), 1, 1);
        const QString seed = answer.at(1).section(QLatin1Char(';'), 2);
        // The forged word is used up by one shot. The seed stays the real one, and b has already
        // booked the true result, so the two sides disagree from here on.
        if (!forgedResult.isEmpty())
            result = std::exchange(forgedResult, QString());
        // Both values go into one arg() call, so a percent sign and digit inside a seed are not
        // taken for a place marker.
        return a->dataExchange(
            { QStringLiteral("turn-result"), QStringLiteral("shot-result;%1;%2").arg(result, seed) });
    }

    // b shoots at a position of a's board that is water, so the turn comes back to a.
    void bMisses()
    {
        for (int pos = 0; pos < 100; ++pos) {
            if (a->gameModel()->myBoard()->cell(pos).status == GameCell::CellFree) {
                bEvents.clear();
                b->gameModel()->localTurn(pos);
                const QStringList answer
                    = a->dataExchange({ QStringLiteral("turn"), QStringLiteral("shot;%1").arg(pos) });
                b->dataExchange({ QStringLiteral("turn-result"),
                    QStringLiteral("shot-result;%1;%2")
                        .arg(answer.value(1).section(QLatin1Char(';'), 1, 1),
                            answer.value(1).section(QLatin1Char(';'), 2)) });
                return;
            }
        }
    }

    // Index 0 is the ship that commands() uses as the five-cell one.
    QList<int> bShip(int index) const { return b->gameModel()->myBoard()->ship(index)->cells(); }

    // Looks at both boards: b's own for a cell without a ship, and a's view of it for one still
    // unknown. That skips water already shot or already revealed around a sunk ship. The result is
    // -1 when no such cell is left.
    int bWater() const
    {
        for (int pos = 0; pos < 100; ++pos) {
            if (b->gameModel()->myBoard()->cell(pos).ship == -1
                && a->gameModel()->oppBoard()->cell(pos).status == GameCell::CellUnknown)
                return pos;
        }
        return -1;
    }
};

} // namespace

// Covers the rules and the hashed-board protocol: how a fleet is placed and published, how two
// windows react to honest and forged answers, and how revealed or surplus data is judged.
class BattleshipModelTest : public QObject {
    Q_OBJECT

private slots:
    // Many random fleets: each is placed legally and published as 108 lines whose
    // hashes check against the seeds revealed later.
    void placedFleetIsLegalAndCommitted()
    {
        PluginWindow window(QStringLiteral("bob@example.org/board"));
        QStringList events;
        connect(&window, &PluginWindow::gameEvent, this, [&](const QString &d) { events += d; });
        // The allowed characters include neither the semicolon nor the newline, which separate
        // fields and lines, so a seed survives the splitting below.
        const QRegularExpression seedForm(QStringLiteral("^[0-9a-zA-Z!#$%&()*+,\\-./:=]{32}$"));
        QSet<QString> seenSeeds;
        // One window is reused for all games, so each initBoards() has to replace the fleet and
        // seeds of the game before.
        for (int game = 0; game < 40; ++game) {
            window.initBoards();
            const GameBoard *board = window.gameModel()->myBoard();
            // With true, statusText() gives the keyword used by the protocol; with false, the text
            // for the player.
            QCOMPARE(window.statusText(true), QStringLiteral("init"));
            int shipCells = 0;
            for (int pos = 0; pos < 100; ++pos) {
                const GameCell &c = board->cell(pos);
                QVERIFY2(seedForm.match(c.seed).hasMatch(), qPrintable(c.seed));
                if (c.ship != -1) {
                    ++shipCells;
                    QCOMPARE(c.status, int(GameCell::CellOccupied));
                    // No other ship in the eight neighbours.
                    for (int dr = -1; dr <= 1; ++dr) {
                        for (int dc = -1; dc <= 1; ++dc) {
                            // Row and column are stepped separately so that the edge is noticed.
                            // Position 19 is row 1, column 9: its right neighbour would be column
                            // 10 and is skipped, although 20 is a valid position in the next row.
                            const int r = pos / 10 + dr;
                            const int col = pos % 10 + dc;
                            if (r < 0 || r > 9 || col < 0 || col > 9)
                                continue;
                            // The ship's own cells, the middle one included, are allowed; water is
                            // -1.
                            const int other = board->cell(r * 10 + col).ship;
                            QVERIFY(other == -1 || other == c.ship);
                        }
                    }
                }
            }
            // 5 + 4 + 3 + 2 + 2 + 1 + 1 = 18; overlapping ships would give less.
            QCOMPARE(shipCells, 18);
            for (GameShip *s : board->ships()) {
                // A horizontal ship over 8 to 11 would have rows 0 and 1 at its ends and fail. A
                // one-cell ship has both ends in one row whatever its direction, hence the
                // exception for length 1.
                const QList<int> cells = s->cells();
                // A horizontal ship stays in its row.
                QCOMPARE(cells.first() / 10 == cells.last() / 10,
                    s->direction() == GameShip::ShipDirHorizontal || s->length() == 1);
                // Catches a vertical ship that runs out at the bottom.
                QVERIFY(cells.last() < 100);
            }
            seenSeeds.insert(board->cell(0).seed);

            events.clear();
            window.freezeShips();
            QCOMPARE(events.size(), 1);
            const QStringList lines = events.first().split(QLatin1Char('\n'));
            // One heading, 100 cells and 7 ships make 108.
            QCOMPARE(lines.size(), 108);
            QCOMPARE(lines.first(), QStringLiteral("covered-board"));
            QStringList lengths;
            for (int i = 0; i < 7; ++i)
                lengths += lines.at(101 + i).section(QLatin1Char(';'), 1, 1);
            QCOMPARE(lengths.join(QLatin1Char(',')), QStringLiteral("5,4,3,2,2,1,1"));
            // This answer has no heading, so cell n is entry n here but line n + 1 in the
            // published board.
            const QStringList uncovered = window.dataExchange({ QStringLiteral("get-uncovered-board") });
            QCOMPARE(uncovered.size(), 100);
            for (int pos = 0; pos < 100; ++pos) {
                QCOMPARE(lines.at(pos + 1).section(QLatin1Char(';'), 1, 1).toInt(), pos);
                const QString flag = uncovered.at(pos).section(QLatin1Char(';'), 1, 1);
                const QString seed = uncovered.at(pos).section(QLatin1Char(';'), 2);
                // The hash covers the seed followed by the flag, in that order; the peer can
                // repeat it only once both are revealed.
                QCOMPARE(lines.at(pos + 1).section(QLatin1Char(';'), 2), sha1(seed + flag));
            }
        }
        // A set drops duplicates, so 40 entries mean that cell 0 got a new seed in each game.
        QCOMPARE(seenSeeds.size(), 40);
    }

    // The session's commands, one scripted exchange per row.
    void commands_data()
    {
        // The script name selects a branch in commands(). The keywords are the final states of
        // both windows, and the last reply is its lines joined with "|".
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("aKeyword");
        QTest::addColumn<QString>("bKeyword");
        QTest::addColumn<QString>("lastReply");

        QTest::newRow("honest hit keeps the turn") << "hit"
                                                   << "turn"
                                                   << "waiting"
                                                   << "ok|status;turn";
        QTest::newRow("honest miss passes the turn") << "miss"
                                                     << "waiting"
                                                     << "turn"
                                                     << "ok|status;waiting";
        // The shot really hits the ship, so b goes on waiting as after an honest hit; a alone
        // notices that the word does not fit the hash and ends in the error state.
        QTest::newRow("false miss on a ship part") << "forge-miss"
                                                   << "err"
                                                   << "waiting"
                                                   << "error";
        // The mirror case: b has booked a miss and believes it is its turn, while a rejects the
        // claimed hit.
        QTest::newRow("false hit on water") << "forge-hit"
                                            << "err"
                                            << "turn"
                                            << "error";
        // One of five cells has been shot. The cell does hold a ship, so the claim is wrong about
        // the other four, not about this one.
        QTest::newRow("destroy with a part unshot") << "forge-destroy"
                                                    << "err"
                                                    << "waiting"
                                                    << "error";
        QTest::newRow("unknown result word") << "forge-sunk"
                                             << "err"
                                             << "waiting"
                                             << "error";
        QTest::newRow("whole ship destroyed") << "sink"
                                              << "turn"
                                              << "waiting"
                                              << "ok|status;turn";
        QTest::newRow("resign") << "resign"
                                << "end"
                                << "end"
                                << "ok|status;end";
        // The reply comes from shoot() itself: the model sent nothing, and a still has the turn
        // from its first hit.
        QTest::newRow("re-shot of a hit cell refused") << "reshoot"
                                                       << "turn"
                                                       << "waiting"
                                                       << "(no shot)";
        // The refused second shot changes no state: b's first shot was a hit, so a stays waiting
        // and b keeps the turn.
        QTest::newRow("peer re-shooting a hit cell refused") << "peer-reshoot"
                                                             << "waiting"
                                                             << "turn"
                                                             << "error";
        QTest::newRow("draw offered and accepted") << "draw"
                                                   << "end"
                                                   << "end"
                                                   << "ok|status;end";
        // The expected error is the proof that nothing is left over from the first game; the
        // states are those of a freshly started one.
        QTest::newRow("second game starts clean") << "second-game"
                                                  << "turn"
                                                  << "waiting"
                                                  << "error";
    }

    void commands()
    {
        QFETCH(QString, script);
        QFETCH(QString, aKeyword);
        QFETCH(QString, bKeyword);
        QFETCH(QString, lastReply);

        Duel duel;
        QVERIFY(duel.exchangeBoards());
        // The opening state that all scripts build on: a shoots first.
        QCOMPARE(duel.a->statusText(true), QStringLiteral("turn"));
        QCOMPARE(duel.b->statusText(true), QStringLiteral("waiting"));
        // Positions are read from b's own board, which a's model cannot see, so a script can
        // choose a hit or a miss at will.
        const QList<int> carrier = duel.bShip(0);
        QStringList reply;
        if (script == QLatin1String("hit")) {
            reply = duel.shoot(carrier.at(0));
        } else if (script == QLatin1String("miss")) {
            reply = duel.shoot(duel.bWater());
        } else if (script.startsWith(QLatin1String("forge-"))) {
            // What follows "forge-" is the false word itself: "forge-miss" makes b's answer say
            // "miss".
            duel.forgedResult = script.mid(6);
            // A claimed hit is a lie only on water; the other words are tried on a ship cell.
            reply = duel.shoot(script == QLatin1String("forge-hit") ? duel.bWater() : carrier.at(0));
        } else if (script == QLatin1String("sink")) {
            // A hit keeps the turn, so a can fire all five shots in a row; the last reply is the
            // one compared.
            for (int pos : carrier)
                reply = duel.shoot(pos);
            const GameShip *ship = duel.a->gameModel()->oppBoard()->ship(0);
            QVERIFY(ship->isDestroyed());
            // Every hidden neighbour is now known to be water, never across the edge.
            const GameBoard *seen = duel.a->gameModel()->oppBoard();
            for (int pos : carrier) {
                // These are the steps to the eight neighbours in a ten-column grid. Stepping 1
                // from 19 gives 20, whose column 0 is 9 away from column 9, so the column test
                // drops it.
                for (int d : { -11, -10, -9, -1, 1, 9, 10, 11 }) {
                    const int n = pos + d;
                    if (n < 0 || n > 99 || qAbs(n % 10 - pos % 10) > 1)
                        continue;
                    // The neighbours include the ship's own cells, which are hit; the rest have
                    // become margin although they were not shot at.
                    QVERIFY(seen->cell(n).status == GameCell::CellHit || seen->cell(n).status == GameCell::CellMargin);
                }
            }
        } else if (script == QLatin1String("resign")) {
            duel.aEvents.clear();
            duel.a->gameModel()->localResign();
            QCOMPARE(duel.aEvents, QStringList { QStringLiteral("turn\nresign") });
            QCOMPARE(duel.b->dataExchange({ QStringLiteral("turn"), QStringLiteral("resign") }),
                (QStringList { QStringLiteral("ok"), QStringLiteral("status;end") }));
            QCOMPARE(duel.b->statusText(false), QStringLiteral("You Win!"));
            // A turn result without a shot is valid here because a's resignation is still waiting
            // for its confirmation.
            reply = duel.a->dataExchange({ QStringLiteral("turn-result") });
            QCOMPARE(duel.a->statusText(false), QStringLiteral("You Lose."));
        } else if (script == QLatin1String("reshoot")) {
            duel.shoot(carrier.at(0));
            reply = duel.shoot(carrier.at(0));
        } else if (script == QLatin1String("peer-reshoot")) {
            // The miss hands the turn to b. The shots below go straight to a, past b's model, so
            // b's own rules cannot stop the repeated one.
            duel.shoot(duel.bWater());
            // b's turn now: a's model is asked twice about the same own cell.
            // A part of the five-cell ship: hit, never destroyed by one shot.
            const int target = duel.a->gameModel()->myBoard()->ship(0)->cells().first();
            QCOMPARE(duel.a->dataExchange({ QStringLiteral("turn"), QStringLiteral("shot;%1").arg(target) })
                         .value(1)
                         .section(QLatin1Char(';'), 1, 1),
                QStringLiteral("hit"));
            reply = duel.a->dataExchange({ QStringLiteral("turn"), QStringLiteral("shot;%1").arg(target) });
        } else if (script == QLatin1String("draw")) {
            // The offer must be set before the turn, since it travels as an extra line of the
            // shot's event.
            duel.a->gameModel()->setLocalDraw(true);
            const int water = duel.bWater();
            duel.aEvents.clear();
            duel.a->gameModel()->localTurn(water);
            QCOMPARE(duel.aEvents.last(), QStringLiteral("turn\npos;%1\ndraw").arg(water));
            // The draw line comes first in this command, although the event lists it after the
            // position. The answer has three lines: "ok", the result and the new status.
            const QStringList answer = duel.b->dataExchange(
                { QStringLiteral("turn"), QStringLiteral("draw"), QStringLiteral("shot;%1").arg(water) });
            QCOMPARE(answer.value(2), QStringLiteral("status;turn"));
            // The offer must be answered: b may accept, not offer one of its own.
            QVERIFY(!duel.b->findChild<QPushButton *>(QStringLiteral("btnDraw"))->isEnabled());
            QVERIFY(duel.b->findChild<QPushButton *>(QStringLiteral("btnAccept"))->isEnabled());
            // Cutting off the first field of "result;miss;SEED" leaves "miss;SEED", which fits
            // behind the new heading. With this a's shot is settled before b accepts.
            duel.a->dataExchange({ QStringLiteral("turn-result"),
                QStringLiteral("shot-result;") + answer.value(1).section(QLatin1Char(';'), 1) });
            duel.bEvents.clear();
            duel.b->gameModel()->localAccept();
            QCOMPARE(duel.bEvents, QStringList { QStringLiteral("turn\naccept") });
            // The acceptance travels as a turn of its own, without a shot.
            reply = duel.a->dataExchange({ QStringLiteral("turn"), QStringLiteral("accept") });
            QCOMPARE(duel.a->statusText(false), QStringLiteral("Draw"));
            QCOMPARE(duel.b->dataExchange({ QStringLiteral("turn-result") }).value(1), QStringLiteral("status;end"));
        } else if (script == QLatin1String("second-game")) {
            // The first game is ended on a's side alone; b is never told and depends on
            // initBoards() to leave its old state.
            duel.a->gameModel()->localResign();
            duel.a->dataExchange({ QStringLiteral("turn-result") });
            QCOMPARE(duel.a->statusText(true), QStringLiteral("end"));
            duel.a->initBoards();
            duel.b->initBoards();
            // New boards carry new hashes, so they have to be exchanged again before a turn is
            // possible.
            QVERIFY(duel.exchangeBoards());
            // The old game's resignation is gone: a turn end without a shot has nothing to end.
            reply = duel.a->dataExchange({ QStringLiteral("turn-result") });
        }
        // The lines "ok" and "status;turn" are compared as "ok|status;turn".
        QCOMPARE(reply.join(QLatin1Char('|')), lastReply);
        QCOMPARE(duel.a->statusText(true), aKeyword);
        QCOMPARE(duel.b->statusText(true), bKeyword);
    }

    // The final check: every revealed cell must match its commitment.
    void uncoveredBoardIsChecked_data()
    {
        QTest::addColumn<bool>("tamper");
        QTest::newRow("honest") << false;
        QTest::newRow("tampered seed") << true;
    }

    void uncoveredBoardIsChecked()
    {
        QFETCH(bool, tamper);
        Duel duel;
        QVERIFY(duel.exchangeBoards());
        const int shot = duel.bShip(0).at(0);
        // One real hit, so that the final check also meets a cell whose state a already knows.
        duel.shoot(shot);
        QStringList board = duel.b->dataExchange({ QStringLiteral("get-uncovered-board") });
        // A cell not shot yet: its seed is checked only now.
        const int forged = (shot + 50) % 100;
        // The position and the flag are kept and only the seed is replaced, by one of the usual 32
        // characters. The line keeps its form, so the hash is what gives it away.
        if (tamper)
            board[forged] = board.at(forged).section(QLatin1Char(';'), 0, 1)
                + QStringLiteral(";forged0123456789forged0123456789");
        // Created after the shot, so it counts just the updates made by the final check.
        QSignalSpy updated(duel.a->gameModel(), &GameModel::oppBoardUpdated);
        board.prepend(QStringLiteral("check-opp-board"));
        QCOMPARE(duel.a->dataExchange(board).value(0), tamper ? QStringLiteral("error") : QStringLiteral("ok"));
        // One signal with the same arguments is expected whether the board passes or fails.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first(), (QVariantList { 0, 0, 10, 10 }));
        if (!tamper) {
            for (int pos = 0; pos < 100; ++pos) {
                // The shot cell belongs to a ship, so a hit is acceptable only where b has one;
                // all water must end up as free.
                const int mine = duel.b->gameModel()->myBoard()->cell(pos).ship != -1;
                const int seen = duel.a->gameModel()->oppBoard()->cell(pos).status;
                QVERIFY(
                    mine ? (seen == GameCell::CellOccupied || seen == GameCell::CellHit) : seen == GameCell::CellFree);
            }
        }
    }

    // A board with an extra ship of a length already committed is refused.
    void extraShipLineIsRefused()
    {
        Duel duel;
        const QStringList board = Duel::covered(duel.b.get(), duel.bEvents);
        QStringList command = board.mid(1);
        command.prepend(QStringLiteral("init-opp-board"));
        // The added line has the right form, a length and 40 hex digits, so it is the number of
        // ships that is wrong and not the syntax.
        command.append(QStringLiteral("ship;1;") + QString(40, QLatin1Char('a')));
        QCOMPARE(duel.a->dataExchange(command), QStringList { QStringLiteral("error") });
    }
};

// The board view's table: which cells are board positions, where a click shoots, and
// how the cells fit the view.
class BattleshipBoardTest : public QObject {
    Q_OBJECT

private slots:
    void tableCellsMapToPositions_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("opponent");
        // The opponent's board fills rows 2 to 11 and columns 15 to 24, so a position is (row - 2)
        // * 10 + column - 15: row 11, column 24 gives 90 + 9 = 99. The own board has the same rows
        // and columns 2 to 11.
        QTest::newRow("opponent's first cell") << 2 << 15 << -1 << 0;
        QTest::newRow("opponent's last cell") << 11 << 24 << -1 << 99;
        QTest::newRow("own first cell") << 2 << 2 << 0 << -1;
        QTest::newRow("own last cell") << 11 << 11 << 99 << -1;
        // Column 5 lies inside the own board, so the row alone makes these cells invalid; the
        // columns below are tried with the valid row 5.
        for (int r : { 0, 1, 12, 13 })
            QTest::addRow("label or spacer row %d", r) << r << 5 << -1 << -1;
        for (int c : { 0, 1, 12, 13, 14, 25, 26 })
            QTest::addRow("label or spacer column %d", c) << 5 << c << -1 << -1;
    }

    void tableCellsMapToPositions()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, own);
        QFETCH(int, opponent);
        // QPoint takes x first, so the column comes before the row.
        QCOMPARE(BoardModel::myBoardPosition(QPoint(column, row)), own);
        QCOMPARE(BoardModel::oppBoardPosition(QPoint(column, row)), opponent);
    }

    // Only a click on the opponent's board shoots; the model takes it in its turn.
    void onlyOpponentCellsShoot()
    {
        PluginWindow window(QStringLiteral("bob@example.org/board"));
        window.initBoards();
        window.resize(667, 634);
        window.show();
        // The clicks below are aimed by the view's real geometry, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.dataExchange({ QStringLiteral("start"), QStringLiteral("first") });
        // Created after the start command, so only events caused by clicks are counted.
        QSignalSpy shots(&window, &PluginWindow::gameEvent);
        QTableView *view = window.boardView();
        // Item views receive mouse events on their viewport, and visualRect() gives coordinates
        // within it, so the click is sent there.
        auto click = [view](int row, int column) {
            QTest::mouseClick(
                view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, column)).center());
        };
        // An own cell, a label above the opponent's board and the spacer between the boards: none
        // may fire.
        click(5, 5);
        click(1, 17);
        click(6, 13);
        QVERIFY(shots.isEmpty());
        click(11, 24);
        QCOMPARE(shots.size(), 1);
        QCOMPARE(shots.first().at(0).toString(), QStringLiteral("turn\npos;99"));
        // The shot is out but unanswered, so the window waits for the peer's result.
        QCOMPARE(window.statusText(false), QStringLiteral("Waiting for accept"));
    }

    void cellsStaySquareAndSpacersNeverNegative_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(900, 500);
        QTest::newRow("tall") << QSize(400, 900);
        // Twenty pixels for at least 27 columns leave less than one pixel each, the case in which
        // leftover space could turn negative.
        QTest::newRow("too small") << QSize(20, 20);
    }

    void cellsStaySquareAndSpacersNeverNegative()
    {
        QFETCH(QSize, size);
        PluginWindow window(QStringLiteral("bob@example.org/board"));
        window.initBoards();
        QTableView *view = window.boardView();
        // Without a parent the view is a window of its own, so the window's layout cannot override
        // the size set next.
        view->setParent(nullptr);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->columnWidth(5), view->rowHeight(5));
        // Columns 0 and 26 are the outer spacers and 13 is the one between the boards.
        for (int c : { 0, 13, 26 })
            QVERIFY(view->columnWidth(c) >= 0);
        for (int r : { 0, 13 })
            QVERIFY(view->rowHeight(r) >= 0);
        // Equal outer spacers keep the two boards centred.
        QCOMPARE(view->columnWidth(0), view->columnWidth(26));
        // Given back so that the window owns and deletes the view again.
        view->setParent(&window);
    }
};

// The store's values, its gates on the window keys and its exact key names.
class BattleshipOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // The store is one shared instance, so values set in a test would otherwise reach the next
    // one. Qt Test runs this after each test function.
    void cleanup() { Options::reset(); }

    void defaultsAndGates()
    {
        Options *o = Options::instance();
        QCOMPARE(o->getOption(QStringLiteral("dnddsbl")), QVariant(false));
        QCOMPARE(o->getOption(QStringLiteral("wndtop")), QVariant(-1));
        QCOMPARE(o->getOption(QStringLiteral("soundmove")), QVariant(QStringLiteral("sound/chess_move.wav")));
        // Key names are case-sensitive, and an unknown one gives an invalid QVariant, not a
        // default.
        QVERIFY(!o->getOption(QStringLiteral("DNDdsbl")).isValid());
        QVERIFY(!o->getOption(QStringLiteral("nosuchkey")).isValid());
        // With "savewndwh" still off the width has no effect and reads as -1. It is set again once
        // the gate is open, so the test does not depend on what became of the first value.
        o->setOption(QStringLiteral("wndwidth"), 500);
        QCOMPARE(o->getOption(QStringLiteral("wndwidth")), QVariant(-1));
        o->setOption(QStringLiteral("savewndwh"), true);
        o->setOption(QStringLiteral("wndwidth"), 500);
        QCOMPARE(o->getOption(QStringLiteral("wndwidth")), QVariant(500));
        // The open width gate does not cover the window position, which still reads as -1.
        o->setOption(QStringLiteral("wndtop"), 20);
        QCOMPARE(o->getOption(QStringLiteral("wndtop")), QVariant(-1));
    }
};

KIVORA_TEST(BattleshipModelTest)
KIVORA_TEST(BattleshipBoardTest)
KIVORA_TEST(BattleshipOptionsTest)
#include "tst_battleship.moc"
