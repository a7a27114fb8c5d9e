/*
 * Lays out the game window and links its buttons, the game model and the session. The model exists
 * only after initBoards(), which also makes the connections; until then the buttons do nothing.
 * From there the model's status changes run updateStatus(), which decides what the user may press,
 * while its gameEvent lines are passed on through the window's own signal. In the other direction
 * dataExchange() turns the session's commands into model calls and returns the reply lines.
 */
#include "pluginwindow.h"

#include "boardview.h"
#include "gamemodel.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

namespace {

QLabel *boldLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setWeight(QFont::Bold);
    label->setFont(f);
    // Peer addresses are remote text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *captionLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Maximum keeps the caption no wider than its text, leaving the rest of the row to the value
    // beside it.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return label;
}

QPushButton *windowButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

PluginWindow::PluginWindow(const QString &jid, QWidget *parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PluginWindow"));
    resize(667, 634);
    setWindowTitle(tr("Battleship game"));

    actionNewGame = new QAction(tr("New game"), this);
    actionNewGame->setObjectName(QStringLiteral("actionNewGame"));
    // Starts disabled like the draw, accept and resign controls; updateStatus() enables them when
    // the game's status allows.
    actionNewGame->setEnabled(false);
    actionExit = new QAction(tr("Exit"), this);
    actionExit->setObjectName(QStringLiteral("actionExit"));
    actionResign = new QAction(tr("Resign"), this);
    actionResign->setObjectName(QStringLiteral("actionResign"));
    actionResign->setEnabled(false);
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menubar"));
    QMenu *file = bar->addMenu(tr("File"));
    file->setObjectName(QStringLiteral("menuGame"));
    file->addAction(actionNewGame);
    file->addSeparator();
    file->addAction(actionExit);
    QMenu *game = bar->addMenu(tr("Game"));
    game->setObjectName(QStringLiteral("menuGame_2"));
    game->addAction(actionResign);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto *rows = new QVBoxLayout(central);
    rows->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *opponentRow = new QHBoxLayout;
    opponentRow->setObjectName(QStringLiteral("horizontalLayout"));
    opponentRow->addWidget(captionLabel(QStringLiteral("label"), tr("Opponent:"), central));
    lbOpponent = boldLabel(QStringLiteral("lbOpponent"), central);
    lbOpponent->setText(jid);
    opponentRow->addWidget(lbOpponent);
    rows->addLayout(opponentRow);
    auto *statusRow = new QHBoxLayout;
    statusRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    statusRow->addWidget(captionLabel(QStringLiteral("label_2"), tr("Status:"), central));
    lbStatus = boldLabel(QStringLiteral("lbStatus"), central);
    statusRow->addWidget(lbStatus);
    rows->addLayout(statusRow);

    auto *boardRow = new QHBoxLayout;
    boardRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    tvBoard = new BoardView(central);
    tvBoard->setObjectName(QStringLiteral("tvBoard"));
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHorizontalStretch(1);
    tvBoard->setSizePolicy(policy);
    // Without tracking, the view would get mouse moves only while a button is held down.
    tvBoard->setMouseTracking(true);
    tvBoard->setSelectionMode(QAbstractItemView::SingleSelection);
    tvBoard->setShowGrid(false);
    tvBoard->horizontalHeader()->hide();
    tvBoard->verticalHeader()->hide();
    boardRow->addWidget(tvBoard);
    auto *side = new QVBoxLayout;
    side->setObjectName(QStringLiteral("verticalLayout"));
    listView_2 = new QListView(central);
    listView_2->setObjectName(QStringLiteral("listView_2"));
    listView_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listView_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listView_2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->addWidget(listView_2);
    btnFreeze = windowButton(QStringLiteral("btnFreeze"), tr("Freeze ships position"), central);
    btnDraw = windowButton(QStringLiteral("btnDraw"), tr("Propose a draw"), central);
    // Checkable because a proposal is not sent by the click: the pressed state is passed to the
    // model through toggled and goes along with the next move.
    btnDraw->setCheckable(true);
    btnDraw->setEnabled(false);
    btnDraw->setToolTip(tr("Press button and make move if you want to propose draw"));
    btnAccept = windowButton(QStringLiteral("btnAccept"), tr("Accept the draw proposal"), central);
    btnAccept->setEnabled(false);
    btnAccept->setToolTip(tr("Press button if you want to accept the draw proposal"));
    btnResign = windowButton(QStringLiteral("btnResign"), tr("Resign the game"), central);
    btnResign->setEnabled(false);
    btnResign->setToolTip(tr("Press button if you want to resign"));
    for (QPushButton *b : { btnFreeze, btnDraw, btnAccept, btnResign })
        side->addWidget(b);
    boardRow->addLayout(side);
    rows->addLayout(boardRow);
    setCentralWidget(central);
    // Each call places the second widget right after the first, so the pairs must follow the chain
    // from the board down to the last button.
    setTabOrder(tvBoard, listView_2);
    setTabOrder(listView_2, btnFreeze);
    setTabOrder(btnFreeze, btnDraw);
    setTabOrder(btnDraw, btnAccept);
    setTabOrder(btnAccept, btnResign);
}

// Starts a game, and may be called again for another one in the same window. Model, connections
// and board model are made only the first time; making the connections again would run each
// handler twice per click.
void PluginWindow::initBoards()
{
    if (!model) {
        model = new GameModel(this);
        // Signal to signal: what the model emits leaves the window unchanged, by the same signal
        // that newGame() uses.
        connect(model, &GameModel::gameEvent, this, &PluginWindow::gameEvent);
        connect(model, &GameModel::statusChanged, this, &PluginWindow::updateStatus);
        connect(actionNewGame, &QAction::triggered, this, &PluginWindow::newGame);
        connect(actionExit, &QAction::triggered, this, &QWidget::close);
        connect(btnFreeze, &QPushButton::clicked, this, &PluginWindow::freezeShips);
        connect(btnDraw, &QPushButton::toggled, model, &GameModel::setLocalDraw);
        connect(btnAccept, &QPushButton::clicked, model, &GameModel::localAccept);
        connect(btnResign, &QPushButton::clicked, model, &GameModel::localResign);
        connect(actionResign, &QAction::triggered, model, &GameModel::localResign);
        auto *boardModel = new BoardModel(this);
        boardModel->init(model);
        tvBoard->setItemDelegate(new BoardDelegate(boardModel, this));
        tvBoard->setModel(boardModel);
    }
    // Runs after the connections are made, so status changes signalled during init() already reach
    // updateStatus().
    model->init();
    tvBoard->reset();
    tvBoard->viewport()->update();
}

void PluginWindow::setError()
{
    if (model)
        model->setError();
}

// With keyword true it gives the fixed words that dataExchange() puts into its status line; these
// must stay untranslated and unchanged, as the other side reads them. They are coarser than the
// display texts: both waiting states give "waiting", and win, loss and draw all give "end".
// Without a model the result is an empty string.
QString PluginWindow::statusText(bool keyword) const
{
    switch (model ? model->status() : GameModel::StatusNone) {
    case GameModel::StatusError:
        return keyword ? QStringLiteral("err") : tr("Error");
    case GameModel::StatusBoardInit:
        return keyword ? QStringLiteral("init") : tr("Setting ships position");
    case GameModel::StatusMyTurn:
        return keyword ? QStringLiteral("turn") : tr("Your turn");
    case GameModel::StatusWaitingTurnAccept:
        return keyword ? QStringLiteral("waiting") : tr("Waiting for accept");
    case GameModel::StatusWaitingOpponent:
        return keyword ? QStringLiteral("waiting") : tr("Waiting for opponent");
    case GameModel::StatusWin:
        return keyword ? QStringLiteral("end") : tr("You Win!");
    case GameModel::StatusLose:
        return keyword ? QStringLiteral("end") : tr("You Lose.");
    case GameModel::StatusDraw:
        return keyword ? QStringLiteral("end") : tr("Draw");
    default:
        return QString();
    }
}

// Recomputes the controls from the model's status and so needs the model to exist. Proposing and
// accepting a draw exclude each other: on the user's turn, an open proposal from the opponent
// enables btnAccept, otherwise btnDraw is enabled.
void PluginWindow::updateStatus()
{
    const int s = model->status();
    const bool myTurn = s == GameModel::StatusMyTurn;
    btnFreeze->setEnabled(s == GameModel::StatusBoardInit);
    btnDraw->setEnabled(myTurn && !model->isOpponentDraw());
    // Releasing the button emits toggled if it was down, which also clears the local proposal in
    // the model, so a proposal does not carry over into the next turn.
    if (myTurn)
        btnDraw->setChecked(false);
    btnAccept->setEnabled(myTurn && model->isOpponentDraw());
    btnResign->setEnabled(myTurn);
    actionResign->setEnabled(myTurn);
    actionNewGame->setEnabled(s == GameModel::StatusError || s == GameModel::StatusWin || s == GameModel::StatusLose
        || s == GameModel::StatusDraw);
    lbStatus->setText(statusText(false));
}

void PluginWindow::freezeShips()
{
    // Disabled before the board is sent, so that a second click cannot send it again.
    btnFreeze->setEnabled(false);
    model->sendCoveredBoard();
}

// Only announces the wish for a new game; the boards stay as they are until initBoards() is
// called.
void PluginWindow::newGame()
{
    emit gameEvent(QStringLiteral("new-game"));
}

// The first item of the command names the action and the others are its data lines. A call before
// initBoards(), an empty command or an unknown action gets the single line "error".
QStringList PluginWindow::dataExchange(const QStringList &command)
{
    const QStringList error { QStringLiteral("error") };
    if (!model || command.isEmpty())
        return error;
    const QString kind = command.first();
    const QStringList rest = command.mid(1);
    const QString statusLine = QStringLiteral("status;%1");
    if (kind == QLatin1String("init-opp-board"))
        return model->initOpponentBoard(rest) ? QStringList { QStringLiteral("ok") } : error;
    if (kind == QLatin1String("check-opp-board"))
        return model->uncoverOpponentBoard(rest) ? QStringList { QStringLiteral("ok") } : error;
    if (kind == QLatin1String("start")) {
        const bool first = command.size() == 2 && command.at(1) == QLatin1String("first");
        model->setStatus(first ? GameModel::StatusMyTurn : GameModel::StatusWaitingOpponent);
        return error;
    }
    if (kind == QLatin1String("turn")) {
        // -1 stands for a turn without a shot, for instance one that only accepts a draw. The
        // lines may come in any order: {"turn", "draw", "shot;37"} leaves pos at 37 and draw true.
        // Lines with other words are skipped.
        int pos = -1;
        bool draw = false;
        bool accept = false;
        bool resign = false;
        for (const QString &line : rest) {
            const QString word = line.section(QLatin1Char(';'), 0, 0);
            if (word == QLatin1String("shot"))
                pos = line.section(QLatin1Char(';'), 1, 1).toInt();
            else if (word == QLatin1String("draw"))
                draw = true;
            else if (word == QLatin1String("accept"))
                accept = true;
            else if (word == QLatin1String("resign"))
                resign = true;
        }
        // The draw flags go in before the shot, so the model knows them while it handles
        // opponentTurn().
        model->setOpponentDraw(draw);
        model->opponentDrawAnswer(accept);
        if (!model->opponentTurn(pos))
            return error;
        QStringList reply { QStringLiteral("ok") };
        if (pos != -1)
            reply.append(QStringLiteral("result;%1;%2").arg(model->lastShotResult(), model->lastShotSeed()));
        // Applied after the result line is built but before the status line, so the reported
        // status already takes the resignation into account.
        if (resign)
            model->opponentResigned();
        reply.append(statusLine.arg(statusText(true)));
        return reply;
    }
    if (kind == QLatin1String("turn-result")) {
        bool ok;
        // Exactly one data line means the answer to a shot; any other number is handled as the end
        // of a turn without a shot result.
        if (command.size() == 2) {
            const QString line = command.at(1);
            // The last section() call has no end index and takes everything from the third field
            // on: "shot-result;x;a;b" passes "x" and "a;b". A line with another first word fails
            // before the model is called.
            ok = line.section(QLatin1Char(';'), 0, 0) == QLatin1String("shot-result")
                && model->handleTurnResult(line.section(QLatin1Char(';'), 1, 1), line.section(QLatin1Char(';'), 2));
        } else {
            ok = model->handleTurnEnd();
        }
        if (!ok)
            return error;
        return { QStringLiteral("ok"), statusLine.arg(statusText(true)) };
    }
    // The model's lines are returned as they are, with no "ok" in front.
    if (kind == QLatin1String("get-uncovered-board"))
        return model->uncoveredBoard();
    return error;
}
