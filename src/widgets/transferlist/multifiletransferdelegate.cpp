/*
 * Lays out, paints and edits transfer rows through the model's roles, without touching the item
 * objects. A size request runs updateMetrics, which caches the font-dependent offsets and the
 * stripe tile that paint and the editor placement then share. Edited descriptions and menu choices
 * travel back through the model's setData, the latter as request roles that the item turns into
 * signals. The add row is recognised by its state and takes its own path in sizing, painting and
 * editing.
 */
#include "multifiletransferdelegate.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivtooltip.h"
#include "multifiletransfermodel.h"
#include "textformat.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Missing state data gives an invalid QVariant whose toInt() is 0, the same number as AddTemplate;
// the isValid() test keeps such an index from passing as the add row.
bool isAddRow(const QModelIndex &index)
{
    const QVariant state = index.data(MultiFileTransferModel::StateRole);
    return state.isValid() && state.toInt() == MultiFileTransferItem::AddTemplate;
}

// A pill made of two circles and a rectangle between their centres. At width 100 and height 10 the
// circles cover x 0 to 10 and 90 to 100, the rectangle 5 to 95. The width must exceed the height,
// which paint checks beforehand.
QPainterPath barPath(int width, int height)
{
    QPainterPath path;
    // The rectangle overlaps both circles; under the default odd-even rule the overlaps would
    // become holes.
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(QRectF(0, 0, height, height));
    path.addRect(QRectF(QPointF(height / 2, 0), QPointF(width - height / 2, height)));
    path.addEllipse(QRectF(width - height, 0, height, height));
    return path;
}

} // namespace

MultiFileTransferDelegate::MultiFileTransferDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// With a font height and line spacing of 16 and no leading, margin is 2, a row is 52 high, the
// thumbnail is 48 square at (2, 2), text starts at x 52, the status line at y 18 and the bar, 10
// high, at y 37.
void MultiFileTransferDelegate::updateMetrics(const QFont &font) const
{
    const QFontMetrics metrics(font);
    if (metrics.height() == fontHeight)
        return;
    fontHeight = metrics.height();
    const int leading = metrics.leading();
    const int lineSpacing = metrics.lineSpacing();
    margin = qMax(leading, 2);
    rowHeight = 2 * (margin + leading) + 3 * fontHeight;
    addRowHeight = 2 * (fontHeight + margin) + leading;
    const int side = rowHeight - 2 * margin;
    thumbnailRect = QRect(margin, margin, side, side);
    // QRect::right() is x plus width minus 1, so the added 1 gives the first column after the
    // thumbnail.
    textLeft = thumbnailRect.right() + 1 + margin;
    nameTop = margin;
    statusTop = margin + lineSpacing;
    barHeight = qMax(fontHeight / 3, 10);
    barTop = margin + 2 * lineSpacing + fontHeight / 2 - barHeight / 2;

    // A square tile that the brush in paint repeats. At a height of 10 the light band covers x 5
    // to 10 at the top and 0 to 5 at the bottom, so neighbouring tiles join into slanted stripes.
    progressTexture = QPixmap(barHeight, barHeight);
    progressTexture.fill(QColor(100, 100, 200));
    QPainter painter(&progressTexture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(160, 160, 255));
    const QPoint stripe[]
        = { QPoint(barHeight / 2, 0), QPoint(barHeight, 0), QPoint(barHeight / 2, barHeight), QPoint(0, barHeight) };
    painter.drawPolygon(stripe, 4, Qt::WindingFill);
}

QSize MultiFileTransferDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    updateMetrics(option.font);
    const int side = isAddRow(index) ? addRowHeight : rowHeight;
    return QSize(side, side);
}

// Takes off days, hours and minutes in turn and leaves out a unit with nothing to show, while
// seconds are always written: 93784 gives "1d2h3m4s" and 86405 gives "1d5s".
QString MultiFileTransferDelegate::timeText(quint32 seconds)
{
    QString text;
    if (seconds > 86400) {
        text += tr("%1d").arg(seconds / 86400);
        seconds %= 86400;
    }
    if (seconds > 3600) {
        text += tr("%1h").arg(seconds / 3600);
        seconds %= 3600;
    }
    if (seconds > 60) {
        text += tr("%1m").arg(seconds / 60);
        seconds %= 60;
    }
    text += tr("%1s").arg(seconds);
    return text;
}

QString MultiFileTransferDelegate::statusText(const QModelIndex &index)
{
    QString text;
    text.reserve(128);
    const qint64 fullSize = qint64(index.data(MultiFileTransferModel::FullSizeRole).toULongLong());
    const qint64 currentSize = qint64(index.data(MultiFileTransferModel::CurrentSizeRole).toULongLong());
    qint64 divisor = 1;
    if (fullSize) {
        // The full size picks the unit and both numbers use its divisor, so they compare directly
        // and the unit is written once.
        const QString unit = TextFormat::sizeUnit(fullSize, &divisor);
        text = TextFormat::formatScaled(currentSize, divisor) + QLatin1Char('/')
            + TextFormat::formatScaled(fullSize, divisor) + unit;
    } else {
        TextFormat::sizeUnit(currentSize, &divisor);
        text = TextFormat::formatScaled(currentSize, divisor) + QLatin1Char('/') + tr("not defined");
    }
    switch (index.data(MultiFileTransferModel::StateRole).toInt()) {
    case MultiFileTransferItem::Pending:
        text += QLatin1Char(' ') + tr("[Pending]");
        break;
    case MultiFileTransferItem::Active: {
        const qint64 speed = qint64(index.data(MultiFileTransferModel::SpeedRole).toUInt());
        // A remaining time appears only beside a non-zero speed; without one, the sizes decide
        // between the two bracketed texts.
        if (speed) {
            qint64 speedDivisor = 1;
            const QString unit = TextFormat::sizeUnit(speed, &speedDivisor);
            text += QStringLiteral(" @ ") + tr("%1%2/s").arg(TextFormat::formatScaled(speed, speedDivisor), unit)
                + QStringLiteral(", ")
                + tr("%1 remaining").arg(timeText(index.data(MultiFileTransferModel::TimeRemainingRole).toUInt()));
        } else if (fullSize && currentSize >= fullSize) {
            // All of it has gone; the contact's answer is still to come.
            text += QLatin1Char(' ') + tr("[Sent]");
        } else {
            text += QLatin1Char(' ') + tr("[Stalled]");
        }
        break;
    }
    case MultiFileTransferItem::Failed: {
        text += QLatin1Char(' ') + tr("[Failed]");
        const QString reason = index.data(MultiFileTransferModel::ErrorStringRole).toString();
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
        break;
    }
    case MultiFileTransferItem::Done:
        text += QLatin1Char(' ') + tr("[Done]");
        break;
    default:
        break;
    }
    return text;
}

// Everything is placed relative to the row's top left corner. Changes of pen, font and hints sit
// between save() and restore(), because the view goes on using the same painter for other rows.
void MultiFileTransferDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Covers a paint that comes before any size request, when the offsets are still unset.
    if (!fontHeight)
        updateMetrics(option.font);
    const QRect row = option.rect;
    if (isAddRow(index)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QRect frame(margin, margin, row.width() - 2 * margin, row.height() - 2 * margin);
        frame.translate(row.topLeft());
        QColor frameColor = option.palette.color(QPalette::WindowText);
        frameColor.setAlpha(128);
        painter->setPen(QPen(frameColor, qMax(margin / 2, 1)));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame, 2 * margin, 2 * margin, Qt::AbsoluteSize);
        // Leaves two margins above and below the icon; a row too low for that gets just the frame.
        const int side = row.height() - 4 * margin;
        if (side > 0) {
            const QRect iconRect(row.center().x() - side / 2, row.center().y() - side / 2, side, side);
            const QPixmap add = IconsetFactory::icon(QStringLiteral("kiv/add")).icon().pixmap(side, side);
            painter->drawPixmap(iconRect, add);
        }
        painter->restore();
        return;
    }

    const int left = row.left() + textLeft;
    const int right = row.right() - margin;

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const QRect target = thumbnailRect.translated(row.topLeft());
        painter->drawPixmap(target, icon.pixmap(target.size(), QIcon::Normal, QIcon::Off));
    }

    painter->save();
    QFont bold = option.font;
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->drawText(QRect(QPoint(left, row.top() + nameTop), QPoint(right, row.top() + nameTop + fontHeight)),
        int(option.displayAlignment), index.data(Qt::DisplayRole).toString());
    painter->restore();

    const QString status = statusText(index);
    painter->save();
    // Read after the restore above, so this is the pen colour the painter came with, made half
    // transparent.
    QColor statusColor = painter->pen().color();
    statusColor.setAlpha(128);
    painter->setPen(statusColor);
    painter->setFont(option.font);
    const QRect statusRect(QPoint(left, row.top() + statusTop), QPoint(right, row.top() + statusTop + fontHeight));
    QRect bounds = QFontMetrics(option.font).boundingRect(status + QLatin1Char(' '));
    // The box is cut to the text and centred on the line, so the status sits in the middle even if
    // displayAlignment says left.
    bounds.moveCenter(statusRect.center());
    painter->drawText(bounds, int(option.displayAlignment), status);
    painter->restore();

    const int width = (barHeight % 2) + right - left - 1;
    // The round ends take up barHeight together, so at this width or less no straight part is left
    // to draw.
    if (width <= barHeight)
        return;
    QImage bar(width, barHeight, QImage::Format_ARGB32_Premultiplied);
    bar.fill(Qt::transparent);
    {
        // The enclosing block destroys this painter before the image is drawn to the row; painting
        // on the image must have ended by then.
        QPainter barPainter(&bar);
        barPainter.setRenderHint(QPainter::Antialiasing);
        barPainter.setPen(QPen(Qt::NoPen));
        const QPainterPath path = barPath(width, barHeight);
        barPainter.fillPath(path, QColor(Qt::lightGray));
        const quint64 fullSize = index.data(MultiFileTransferModel::FullSizeRole).toULongLong();
        const quint64 currentSize = index.data(MultiFileTransferModel::CurrentSizeRole).toULongLong();
        if (fullSize) {
            // Doubles avoid overflow when a 64-bit size is multiplied, the minimum keeps a count
            // beyond the full size inside the bar, and 0.5 rounds to the nearest pixel: width 200
            // at 1 of 3 bytes gives 66.67, so 67.
            const int done = int(double(width) * double(qMin(currentSize, fullSize)) / double(fullSize) + 0.5);
            if (done) {
                // Clipping the full path keeps the left end round and cuts the filled part
                // straight at the progress point.
                barPainter.setClipRect(0, 0, done, barHeight);
                barPainter.fillPath(path, QBrush(progressTexture));
            }
        }
    }
    painter->drawImage(QPoint(left, row.top() + barTop), bar);
}

// The model's flags() marks the add row editable too, so the refusal happens here: with a null
// editor the view opens none. For a file the editor is a container, and the two data methods below
// search it for its QLineEdit, so it should hold just one.
QWidget *MultiFileTransferDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (isAddRow(index))
        return nullptr;
    auto *editor = new QWidget(parent);
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(editor);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(editor);
    label->setTextFormat(Qt::RichText);
    // The label reads markup, so the file name is escaped. The two-argument arg() fills both
    // places in one pass, which leaves a "%2" inside a name alone.
    label->setText(QStringLiteral("<b>%1 %2</b>")
                       .arg(tr("Description for"), index.data(Qt::DisplayRole).toString().toHtmlEscaped()));
    layout->addWidget(label);
    auto *line = new QLineEdit(editor);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(line);
    // Focus given to the container goes on to the line, so typing works at once.
    editor->setFocusProxy(line);
    return editor;
}

void MultiFileTransferDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = editor->findChild<QLineEdit *>())
        line->setText(index.data(MultiFileTransferModel::DescriptionRole).toString());
}

void MultiFileTransferDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *line = editor->findChild<QLineEdit *>())
        model->setData(index, line->text(), MultiFileTransferModel::DescriptionRole);
}

// Moves just the left edge, so the thumbnail stays visible beside the editor.
void MultiFileTransferDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    QRect rect = option.rect;
    rect.setLeft(rect.left() + textLeft);
    editor->setGeometry(rect);
}

bool MultiFileTransferDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &, const QModelIndex &index)
{
    if (!index.isValid() || event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    // popup() returns at once, so the menu has to outlive this call; it deletes itself on closing.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Rows can come and go while the menu is open. The persistent index follows its row and turns
    // invalid when the row is removed, and setData then refuses it.
    const QPersistentModelIndex at(index);
    switch (index.data(MultiFileTransferModel::StateRole).toInt()) {
    case MultiFileTransferItem::Pending:
    case MultiFileTransferItem::Active:
        // With the model as context the connection ends with the model, so the lambda cannot run
        // on a deleted one.
        connect(menu->addAction(tr("Reject")), &QAction::triggered, model,
            [model, at] { model->setData(at, true, MultiFileTransferModel::RejectFileRole); });
        break;
    case MultiFileTransferItem::Done:
        connect(menu->addAction(tr("Open Destination Folder")), &QAction::triggered, model,
            [model, at] { model->setData(at, true, MultiFileTransferModel::OpenDirRole); });
        break;
    default:
        break;
    }
    // A row with nothing to offer gets no empty menu.
    if (menu->isEmpty()) {
        delete menu;
        return true;
    }
    menu->popup(mouse->globalPosition().toPoint());
    return true;
}

bool MultiFileTransferDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &, const QModelIndex &index)
{
    if (!index.isValid() || event->type() != QEvent::ToolTip || !view)
        return false;
    // The event position is relative to the viewport, so the viewport does the mapping to the
    // screen.
    KivToolTip::showText(view->viewport()->mapToGlobal(event->pos()), index.data(Qt::ToolTipRole).toString(), view);
    return true;
}
