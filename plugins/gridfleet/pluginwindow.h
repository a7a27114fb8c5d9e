#pragma once

#include <QtWidgets/QMainWindow>

class BoardView;
class GameModel;
class QAction;
class QLabel;
class QListView;
class QPushButton;

// One battleship game: both boards, the status line and the game's buttons. It hands the
// model's lines to the session and the session's commands to the model.
class PluginWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit PluginWindow(const QString &jid, QWidget *parent = nullptr);

    void initBoards();
    QStringList dataExchange(const QStringList &command);
    void setError();
    QString statusText(bool keyword) const;
    GameModel *gameModel() const { return model; }
    BoardView *boardView() const { return tvBoard; }

signals:
    void gameEvent(QString data);

public slots:
    void updateStatus();
    void freezeShips();
    void newGame();

private:
    GameModel *model = nullptr;
    QAction *actionNewGame;
    QAction *actionExit;
    QAction *actionResign;
    QLabel *lbOpponent;
    QLabel *lbStatus;
    BoardView *tvBoard;
    QListView *listView_2;
    QPushButton *btnFreeze;
    QPushButton *btnDraw;
    QPushButton *btnAccept;
    QPushButton *btnResign;
};
