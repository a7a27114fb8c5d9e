#pragma once

#include <QtCore/QList>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;

// One space of the board; shows "O" for the local user's mark and "X" for the opponent's.
class TicTacButton : public QPushButton {
    Q_OBJECT
public:
    explicit TicTacButton(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int type = 0;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The board and its rules. Space k lies in row k mod n and column k div n, so the
// numbers run down the columns: 0 3 6 / 1 4 7 / 2 5 8.
class TicTacGameBoard : public QWidget {
    Q_OBJECT
public:
    enum State { Init, MyTurn, TheirTurn, IWon, TheyWon, NobodyWon };
    Q_ENUM(State)
    enum Cell { Blank = 0, Mine = 1, Theirs = 2 };

    TicTacGameBoard(bool meFirst, int boardSize, QWidget *parent = nullptr, const char *name = nullptr);

    State state() const { return m_state; }
    bool opponentStarts() const { return m_opponentStarts; }
    void setOpponentStarts(bool opponentStarts) { m_opponentStarts = opponentStarts; }
    int cell(int space) const { return m_cells.value(space, Blank); }
    TicTacButton *button(int space) const { return m_buttons.value(space); }
    void startGame();

signals:
    void finished();
    void myMove(int space);
    void stateChanged();

public slots:
    void theirMove(int space);
    void buttonClicked();

private:
    void updateButtons();
    int checkBoard() const;
    void settleIfOver();

    State m_state = Init;
    int m_boardSize;
    bool m_opponentStarts;
    QList<int> m_cells;
    QList<TicTacButton *> m_buttons;
};

// The window of one game: status line, board, who starts, "Play!" and "Quit".
class TicTacToe : public QWidget {
    Q_OBJECT
public:
    TicTacToe(bool meFirst, int boardSize, QWidget *parent = nullptr, const char *name = nullptr);

    TicTacGameBoard *board() const { return m_board; }
    QString statusText() const;

signals:
    void closing();
    void myMove(int space);
    void gameOverSignal(TicTacGameBoard::State state);

public slots:
    void theirMove(int space);
    void newGameClicked();
    void gameOver();
    void newState();

protected:
    // Closing by the frame ends the game as "Quit" does; a hidden game would keep
    // every later invitation busy.
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_message;
    TicTacGameBoard *m_board;
    QComboBox *m_whoStarts;
    QPushButton *m_newGame;
    QPushButton *m_quit;
};
