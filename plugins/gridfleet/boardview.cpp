/*
 * Paints two 10 x 10 boards side by side in one table and turns a mouse release on the opponent's
 * board into a shot. The model hands out no data of its own: the delegate asks the position
 * functions which board a table cell belongs to and reads the cell's status from the GameModel.
 * Changes come back as signals carrying board rectangles, which the model shifts into table
 * indexes so that the view repaints them. The view keeps the cells square and puts leftover space
 * into spacer rows and columns.
 */
#include "boardview.h"

#include "gamemodel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>

namespace {

const int tableRows = 14;
const int tableColumns = 27;
const QString columnLetters = QStringLiteral("ABCDEFGHJK");

QPen gridPen()
{
    QPen pen(Qt::blue);
    pen.setWidthF(0.5);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

bool onBoardRows(int r)
{
    return r >= 2 && r <= 11;
}

} // namespace

BoardModel::BoardModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int BoardModel::rowCount(const QModelIndex &) const
{
    return tableRows;
}

int BoardModel::columnCount(const QModelIndex &) const
{
    return tableColumns;
}

QVariant BoardModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

QVariant BoardModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags BoardModel::flags(const QModelIndex &index) const
{
    const int c = index.column();
    // Cells outside both boards stay enabled but cannot be selected.
    if (onBoardRows(index.row()) && ((c >= 2 && c <= 11) || (c >= 15 && c <= 24)))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled;
}

void BoardModel::init(GameModel *model)
{
    beginResetModel();
    game = model;
    endResetModel();
    connect(game, &GameModel::myBoardUpdated, this, &BoardModel::updateMyBoard);
    connect(game, &GameModel::oppBoardUpdated, this, &BoardModel::updateOppBoard);
}

int BoardModel::myBoardPosition(const QPoint &p)
{
    // x is the table column and y the table row. Cells count row by row from 0 to 99: column 4,
    // row 3 gives (3 - 2) * 10 + (4 - 2) = 12.
    if (p.x() >= 2 && p.x() <= 11 && onBoardRows(p.y()))
        return (p.y() - 2) * 10 + (p.x() - 2);
    return -1;
}

int BoardModel::oppBoardPosition(const QPoint &p)
{
    if (p.x() >= 15 && p.x() <= 24 && onBoardRows(p.y()))
        return (p.y() - 2) * 10 + (p.x() - 15);
    return -1;
}

void BoardModel::updateMyBoard(int x, int y, int width, int height)
{
    // The second index is inclusive, hence the - 1: x 0 with width 10 covers columns 2 to 11. The
    // empty role list means that any role may have changed.
    emit dataChanged(index(y + 2, x + 2), index(y + height - 1 + 2, x + width - 1 + 2), {});
}

void BoardModel::updateOppBoard(int x, int y, int width, int height)
{
    emit dataChanged(index(y + 2, x + 15), index(y + height - 1 + 2, x + width - 1 + 15), {});
}

BoardDelegate::BoardDelegate(BoardModel *model, QObject *parent)
    : QItemDelegate(parent)
    , boardModel(model)
{
}

void BoardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF rect(option.rect);
    const int r = index.row();
    const int c = index.column();
    const QPoint at(c, r);
    const GameModel *game = boardModel->gameModel();
    const GameBoard *board = nullptr;
    // Without a game, board stays null for cells of either board, and they are left blank because
    // the label branches below leave out board positions.
    int pos = BoardModel::oppBoardPosition(at);
    if (pos != -1 && game) {
        board = game->oppBoard();
    } else if ((pos = BoardModel::myBoardPosition(at)) != -1 && game) {
        board = game->myBoard();
    }
    const int lastColumn = tableColumns - 1;
    const int lastRow = tableRows - 1;
    if (board) {
        const int state = board->cell(pos).status;
        if (state == GameCell::CellOccupied || state == GameCell::CellHit) {
            QPen pen(Qt::black);
            pen.setWidthF(2.0);
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            QRectF frame = rect.adjusted(1.0, 1.0, -1.0, -1.0);
            painter->drawRect(frame);
            if (state == GameCell::CellHit) {
                frame = frame.adjusted(1.0, 1.0, -1.0, -1.0);
                painter->drawLine(frame.topLeft(), frame.bottomRight());
                painter->drawLine(frame.topRight(), frame.bottomLeft());
            }
        } else {
            painter->setPen(gridPen());
            painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
            if (state == GameCell::CellMiss || state == GameCell::CellMargin) {
                QPen dot(Qt::black);
                dot.setCapStyle(Qt::RoundCap);
                dot.setWidthF(rect.width() * 0.2);
                // A point drawn with a wide round-capped pen comes out as a filled dot, here a
                // fifth of the cell's width.
                painter->setPen(dot);
                painter->drawPoint(rect.center());
            }
        }
    } else if ((c == 1 || c == lastColumn - 1) && onBoardRows(r)) {
        // Rows 2 to 11 are labelled 1 to 10. The line is drawn on the side facing the board,
        // closing its outer grid edge.
        painter->drawText(rect, Qt::AlignCenter, QString::number(r - 1));
        painter->setPen(gridPen());
        const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        if (c == 1)
            painter->drawLine(edge.topRight(), edge.bottomRight());
        else
            painter->drawLine(edge.topLeft(), edge.bottomLeft());
    } else if ((r == 1 || r == lastRow - 1) && c >= 2 && c <= 24 && c != 12 && c != 13 && c != 14) {
        // Both boards start again at A: columns 2 and 15 each give offset 0, columns 11 and 24
        // offset 9.
        painter->drawText(rect, Qt::AlignCenter, columnLetters.mid(c <= 11 ? c - 2 : c - 15, 1));
        painter->setPen(gridPen());
        const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        if (r == 1)
            painter->drawLine(edge.bottomLeft(), edge.bottomRight());
        else
            painter->drawLine(edge.topLeft(), edge.topRight());
    }
    painter->restore();
}

BoardView::BoardView(QWidget *parent)
    : QTableView(parent)
{
}

void BoardView::setModel(BoardModel *model)
{
    QTableView::setModel(model);
    // Must be set before fitCells(), which does nothing while it is null.
    boardModel = model;
    fitCells();
}

void BoardView::mouseReleaseEvent(QMouseEvent *)
{
    // The shot goes to the table's current cell, not to the event's position. Whether it is
    // allowed now is decided in localTurn().
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !boardModel || !boardModel->gameModel())
        return;
    const int pos = BoardModel::oppBoardPosition(QPoint(index.column(), index.row()));
    if (pos != -1)
        boardModel->gameModel()->localTurn(pos);
}

void BoardView::resizeEvent(QResizeEvent *)
{
    fitCells();
}

void BoardView::fitCells()
{
    if (!boardModel)
        return;
    // Counts without the spacers: 12 rows and 24 columns hold cells or labels, while rows 0 and 13
    // and columns 0, 13 and 26 only take up slack.
    const int rows = boardModel->rowCount() - 2;
    const int cols = boardModel->columnCount() - 3;
    const int frame = 2 * (lineWidth() + midLineWidth()) + 4;
    const int vHeader = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    const int hHeader = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    const int w = width() - vHeader - frame;
    const int h = height() - hHeader - frame;
    // The tighter direction decides, and the lower limit of 1 keeps a tiny widget from giving zero
    // or less. With w 500 and h 300: min(20, 25) - 1 = 19, leaving column spacers of (500 - 456) /
    // 3 = 14 and row spacers of (300 - 228) / 2 = 36.
    const int size = qMax(qMin(w / cols, h / rows) - 1, 1);
    // A minimum of 0 lets the spacers shrink away entirely.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(size);
    verticalHeader()->setDefaultSectionSize(size);
    const int hSpacer = qMax(w - cols * size, 0) / 3;
    const int vSpacer = qMax(h - rows * size, 0) / 2;
    // Spacers are set after the default size, which resizes these sections as well.
    for (int c : { 0, cols / 2 + 1, cols + 2 })
        setColumnWidth(c, hSpacer);
    for (int r : { 0, rows + 1 })
        setRowHeight(r, vSpacer);
}
