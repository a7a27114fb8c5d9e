/*
 * Declares the table model, painter and widget that show a GameModel as two boards. The model
 * translates between table cells and board positions, the delegate draws from the game it reaches
 * through the model, and the view passes shots to that same game.
 */
#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QItemDelegate>
#include <QtWidgets/QTableView>

class GameModel;

// Maps the 14 x 27 table onto the two boards: own at columns 2..11, the opponent's at
// 15..24, rows 2..11, with labels around them and spacer rows and columns.
class BoardModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit BoardModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void init(GameModel *model);
    GameModel *gameModel() const { return game; }
    // Both position functions take a point of (column, row) and return 0 to 99, or -1 outside
    // their board.
    static int myBoardPosition(const QPoint &p);
    static int oppBoardPosition(const QPoint &p);

public slots:
    // Arguments are in board cells counted from 0, not in table cells.
    void updateMyBoard(int x, int y, int width, int height);
    void updateOppBoard(int x, int y, int width, int height);

private:
    // Null until init(); the delegate and the view both check for that.
    GameModel *game = nullptr;
};

class BoardDelegate : public QItemDelegate {
    Q_OBJECT

public:
    BoardDelegate(BoardModel *model, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    BoardModel *boardModel;
};

class BoardView : public QTableView {
    Q_OBJECT

public:
    explicit BoardView(QWidget *parent = nullptr);
    // The board's own model; the table's other overload stays reachable.
    using QTableView::setModel;
    void setModel(BoardModel *model);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCells();

    // Set only by the BoardModel overload of setModel(); while null, clicks and resizing do
    // nothing.
    BoardModel *boardModel = nullptr;
};
