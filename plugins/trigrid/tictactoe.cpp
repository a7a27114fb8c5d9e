/*
 * Plays a two-player board game between the local user and a remote opponent. The board keeps the
 * marks and whose turn it is; the widget around it shows the status text and passes signals on to
 * its owner. A local click places a mark and goes out as myMove, while the opponent's moves come
 * in through theirMove. Both paths end in settleIfOver, which looks for a full line or a full
 * board and reports the end once. Moves out of turn are dropped, so the turn state must be right
 * before any move arrives.
 */
#include "tictactoe.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

TicTacButton::TicTacButton(QWidget *parent)
    : QPushButton(parent)
{
    QFont mark = font();
    mark.setBold(true);
    setFont(mark);
}

void TicTacButton::resizeEvent(QResizeEvent *event)
{
    // The marks fill their spaces, however large the window is made.
    QFont mark = font();
    // Three fifths of the shorter side: a 32 by 32 button gets 19 pixels. The floor of 8 keeps the
    // size legible and above zero, which setPixelSize requires.
    mark.setPixelSize(qMax(8, qMin(width(), height()) * 3 / 5));
    setFont(mark);
    QPushButton::resizeEvent(event);
}

// Fixed rather than taken from the font: resizeEvent enlarges the font with the button, and a hint
// that followed it would push the layout to grow further.
QSize TicTacButton::sizeHint() const
{
    return QSize(32, 32);
}

QSize TicTacButton::minimumSizeHint() const
{
    return QSize(10, 10);
}

TicTacGameBoard::TicTacGameBoard(bool meFirst, int boardSize, QWidget *parent, const char *name)
    : QWidget(parent)
    , m_boardSize(boardSize)
    , m_opponentStarts(!meFirst)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    const int spaces = boardSize * boardSize;
    m_cells.fill(Blank, spaces);
    auto *grid = new QGridLayout(this);
    const QPalette palette { QColor(Qt::blue) };
    for (int k = 0; k < spaces; ++k) {
        auto *button = new TicTacButton(this);
        button->setPalette(palette);
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, &TicTacGameBoard::buttonClicked);
        // Spaces are numbered down the columns: on a board of 3, space 5 sits in row 2, column 1,
        // counting from 0.
        grid->addWidget(button, k % boardSize, k / boardSize);
        m_buttons.append(button);
    }
    qDebug("trigrid: board of %d spaces", spaces);
}

void TicTacGameBoard::startGame()
{
    // Set before updateButtons, whose stateChanged signal makes the status text read this state.
    m_state = m_opponentStarts ? TheirTurn : MyTurn;
    m_cells.fill(Blank);
    updateButtons();
}

void TicTacGameBoard::updateButtons()
{
    // The local user's noughts are the letter O, not the digit.
    static const char *const texts[] = { "", "O", "X" };
    for (int k = 0; k < m_buttons.size(); ++k) {
        TicTacButton *button = m_buttons.at(k);
        if (button->type != m_cells.at(k)) {
            button->type = m_cells.at(k);
            button->setText(QString::fromLatin1(texts[button->type]));
            button->repaint();
        }
        // Depends on the mark alone, not on the turn; buttonClicked itself turns away clicks made
        // while waiting or after the end.
        button->setEnabled(button->type == Blank);
    }
    emit stateChanged();
}

void TicTacGameBoard::buttonClicked()
{
    if (m_state != MyTurn)
        return;
    const int space = int(m_buttons.indexOf(static_cast<TicTacButton *>(sender())));
    if (space < 0 || m_cells.at(space) != Blank)
        return;
    m_cells[space] = Mine;
    // Goes out before settleIfOver, so a winning move is announced ahead of the result. The turn
    // has not passed yet: a reply made from within this signal would be refused by theirMove.
    emit myMove(space);
    m_state = TheirTurn;
    updateButtons();
    settleIfOver();
}

void TicTacGameBoard::theirMove(int space)
{
    if (m_state != TheirTurn)
        return;
    // An occupied space is refused: a peer must not overwrite a mark to win.
    if (space < 0 || space >= m_cells.size() || m_cells.at(space) != Blank) {
        qDebug("trigrid: refused their move to %d", space);
        return;
    }
    qDebug("trigrid: their move to %d", space);
    m_cells[space] = Theirs;
    m_state = MyTurn;
    updateButtons();
    settleIfOver();
}

void TicTacGameBoard::settleIfOver()
{
    // Lines are checked before the full board, so a last mark that completes a line wins instead
    // of drawing.
    const int line = checkBoard();
    State result = m_state;
    if (line == Mine)
        result = IWon;
    else if (line == Theirs)
        result = TheyWon;
    else if (!m_cells.contains(Blank))
        result = NobodyWon;
    if (result == m_state)
        return;
    m_state = result;
    emit finished();
}

// Returns the owner of a full line, or Blank if there is none. The tests below rely on Blank being
// zero.
int TicTacGameBoard::checkBoard() const
{
    const int n = m_boardSize;
    const auto sameAlong = [&](int first, int step) {
        const int value = m_cells.at(first);
        if (value == Blank)
            return int(Blank);
        for (int i = 1; i < n; ++i) {
            if (m_cells.at(first + i * step) != value)
                return int(Blank);
        }
        return value;
    };
    // With n = 3 and i = 1 this looks at spaces 3, 4 and 5; the next loop with j = 1 looks at 1, 4
    // and 7.
    for (int i = 0; i < n; ++i) {
        if (const int v = sameAlong(i * n, 1))
            return v;
    }
    for (int j = 0; j < n; ++j) {
        if (const int v = sameAlong(j, n))
            return v;
    }
    if (const int v = sameAlong(0, n + 1))
        return v;
    // The other diagonal, walked backwards: for n = 3 it starts at 6 and steps by -2 through 4 to
    // 2.
    return sameAlong((n - 1) * n, 1 - n);
}

TicTacToe::TicTacToe(bool meFirst, int boardSize, QWidget *parent, const char *name)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_message->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_message);

    m_board = new TicTacGameBoard(meFirst, boardSize, this);
    connect(m_board, &TicTacGameBoard::finished, this, &TicTacToe::gameOver);
    connect(m_board, &TicTacGameBoard::myMove, this, &TicTacToe::myMove);
    connect(m_board, &TicTacGameBoard::stateChanged, this, &TicTacToe::newState);
    layout->addWidget(m_board);

    auto *line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    layout->addWidget(line);

    m_whoStarts = new QComboBox(this);
    m_whoStarts->addItem(tr("Opponent starts"));
    m_whoStarts->addItem(tr("You start"));
    m_whoStarts->setCurrentIndex(meFirst ? 1 : 0);
    m_whoStarts->setEnabled(false);
    layout->addWidget(m_whoStarts);

    auto *buttons = new QHBoxLayout;
    m_newGame = new QPushButton(tr("Play!"), this);
    m_newGame->setEnabled(false);
    connect(m_newGame, &QPushButton::clicked, this, &TicTacToe::newGameClicked);
    m_quit = new QPushButton(tr("Quit"), this);
    connect(m_quit, &QPushButton::clicked, this, &TicTacToe::closing);
    buttons->addWidget(m_newGame);
    buttons->addWidget(m_quit);
    layout->addLayout(buttons);

    newState();
    // The first game starts without a click. The starting side is read back from the combo box, so
    // its index must be set by now.
    newGameClicked();
}

QString TicTacToe::statusText() const
{
    switch (m_board->state()) {
    case TicTacGameBoard::Init:
        return tr("Click Play to start");
    case TicTacGameBoard::MyTurn:
        return tr("Make your move");
    case TicTacGameBoard::TheirTurn:
        return tr("Waiting for other player");
    case TicTacGameBoard::IWon:
        return tr("You won!");
    case TicTacGameBoard::TheyWon:
        return tr("Opponent won!");
    case TicTacGameBoard::NobodyWon:
        return tr("It's a draw");
    }
    return QString();
}

void TicTacToe::theirMove(int space)
{
    m_board->theirMove(space);
}

void TicTacToe::newGameClicked()
{
    m_board->setOpponentStarts(m_whoStarts->currentIndex() == 0);
    m_board->startGame();
    newState();
}

void TicTacToe::gameOver()
{
    // settleIfOver changes the state without emitting stateChanged, so the result text is set
    // here, before the owner hears of the end.
    newState();
    emit gameOverSignal(m_board->state());
}

void TicTacToe::newState()
{
    m_message->setText(statusText());
}

// The window does not close itself: the event is refused and the owner is told through the same
// signal as the Quit button.
void TicTacToe::closeEvent(QCloseEvent *event)
{
    event->ignore();
    emit closing();
}
