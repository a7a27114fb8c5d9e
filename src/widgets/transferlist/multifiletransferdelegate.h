#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QStyledItemDelegate>

// Draws the rows of a MultiFileTransferModel: thumbnail, bold name, a status line and a
// rounded progress bar; the add row as a framed "add" button. Also edits a row's
// description and offers the row's menu.
class MultiFileTransferDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit MultiFileTransferDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The status line of a row: sizes, then speed and time left or the bracketed state.
    static QString statusText(const QModelIndex &index);
    // Seconds as "1d2h3m4s".
    static QString timeText(quint32 seconds);

private:
    void updateMetrics(const QFont &font) const;

    // Computed from the font on size requests; paint uses the last ones.
    mutable int fontHeight = 0;
    mutable int margin = 2;
    mutable int rowHeight = 0;
    mutable int addRowHeight = 0;
    mutable QRect thumbnailRect;
    mutable int textLeft = 0;
    mutable int nameTop = 0;
    mutable int statusTop = 0;
    mutable int barHeight = 10;
    mutable int barTop = 0;
    mutable QPixmap progressTexture;
};
