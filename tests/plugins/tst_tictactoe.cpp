/*
 * Plays scripted games on a real TicTacToe window and compares how they end. A data row says who
 * starts, lists the moves and gives the expected state, board and number of sent moves. The user's
 * moves go in as mouse clicks on the board's buttons, the opponent's through theirMove(), and the
 * signal spies are in place before the first move.
 */
#include "testregistry.h"

#include "tictactoe.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The noughts-and-crosses rules on the board alone: moves are "m<space>" for the local
// user's click and "t<space>" for the opponent's.
class TicTacToeTest : public QObject {
    Q_OBJECT
private slots:
    void playsByTheRules_data()
    {
        QTest::addColumn<bool>("meFirst");
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("movesSent");

        const auto m = [](const char *list) {
            return QString::fromLatin1(list).split(QLatin1Char(' '));
        };
        // Spaces are numbered down the columns: 0 1 2 is the left column, 0 3 6 the top row. The
        // board string lists spaces 0 to 8 in that order, with a dot for an empty one.
        QTest::newRow("anti-diagonal 6 4 2")
            << true << m("m6 t0 m4 t1 m2") << int(TicTacGameBoard::IWon) << "XXO.O.O.." << 3;
        QTest::newRow("left column 0 1 2")
            << true << m("m0 t3 m1 t4 m2") << int(TicTacGameBoard::IWon) << "OOOXX...." << 3;
        QTest::newRow("their top row 0 3 6")
            << false << m("t0 m1 t3 m2 t6") << int(TicTacGameBoard::TheyWon) << "XOOX..X.." << 2;
        QTest::newRow("full board, no line")
            << true << m("m0 t4 m6 t3 m5 t2 m1 t7 m8") << int(TicTacGameBoard::NobodyWon) << "OOXXXOOXO" << 5;
        // A peer must not overwrite a mark to win; off-board moves change nothing.
        QTest::newRow("their move onto a mark")
            << true << m("m4 t4 t9 t-1 t0") << int(TicTacGameBoard::MyTurn) << "X...O...." << 1;
        // The first m4 comes before the opponent has opened and t5 while the user is to move, so
        // both are ignored; the second m4 hits the X already there. Only t4 and m0 count, hence
        // one sent move.
        QTest::newRow("out of turn") << false << m("m4 t4 t5 m4 m0") << int(TicTacGameBoard::TheirTurn) << "O...X...."
                                     << 1;
        QTest::newRow("after the end") << true << m("m6 t0 m4 t1 m2 t8 m8") << int(TicTacGameBoard::IWon) << "XXO.O.O.."
                                       << 3;
    }

    void playsByTheRules()
    {
        QFETCH(bool, meFirst);
        QFETCH(QStringList, moves);
        QFETCH(int, state);
        QFETCH(QString, board);
        QFETCH(int, movesSent);

        TicTacToe window(meFirst, 3, nullptr, nullptr);
        QSignalSpy sent(&window, &TicTacToe::myMove);
        QSignalSpy over(&window, &TicTacToe::gameOverSignal);
        window.show();
        for (const QString &move : moves) {
            const int space = move.mid(1).toInt();
            if (move.startsWith(QLatin1Char('m')))
                QTest::mouseClick(window.board()->button(space), Qt::LeftButton);
            else
                window.theirMove(space);
        }
        QCOMPARE(int(window.board()->state()), state);
        // What the spaces show: the user's noughts are the letter O.
        QString cells;
        for (int k = 0; k < 9; ++k) {
            const QString shown = window.board()->button(k)->text();
            cells += shown.isEmpty() ? QStringLiteral(".") : shown;
        }
        QCOMPARE(cells, board);
        QCOMPARE(int(sent.size()), movesSent);
        // Relies on the finished states standing at or after IWon in the enum and both turn states
        // before it. The end is reported once, even when moves follow it.
        const bool ended = state >= TicTacGameBoard::IWon;
        QCOMPARE(int(over.size()), ended ? 1 : 0);
        if (ended)
            QCOMPARE(int(over.first().first().value<TicTacGameBoard::State>()), state);
    }
};

KIVORA_TEST(TicTacToeTest)
#include "tst_tictactoe.moc"
