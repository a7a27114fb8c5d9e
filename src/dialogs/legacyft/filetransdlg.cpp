/*
 * Shows running and ended transfers in one window, with legacy transfers and Jingle files side by
 * side. A legacy transfer comes in through adoptTransfer(), which takes over its handler, while a
 * Jingle file is followed through the signals of its account's Transfers object. While either
 * runs, a TransferRecord holds its counters and a one-second timer samples them for the speed; the
 * FileTransItem holds what is painted and outlives the record. Progress goes from a signal or the
 * timer through updateProgress() and setProgress() to the row, and all rows share one
 * FileTransColumns. A row's id ties it to its record and its jingleRows_ entry, so removing a row
 * means clearing all three.
 */
#include "filetransdlg.h"

#include "filehelpers.h"
#include "filetransferhandler.h"
#include "filetransferhost.h"
#include "iconsetfactory.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivtooltip.h"
#include "textformat.h"
#include "transfers.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

const int itemIdRole = Qt::UserRole + 1;
// Ten samples taken a second apart span nine seconds, the longest stretch over which the speed is
// averaged.
const int sampleCount = 10;

QString shownAmount(qlonglong n, qlonglong divisor)
{
    return TextFormat::formatScaled(n, divisor);
}

// The parts aren't padded: 3725 seconds give "1h2m5s".
QString hms(int seconds)
{
    return QStringLiteral("%1h%2m%3s").arg(seconds / 3600).arg((seconds / 60) % 60).arg(seconds % 60);
}

QFont boldOf(const QFont &font)
{
    QFont bold(font);
    bold.setWeight(QFont::Bold);
    return bold;
}

// The length is passed along because the two-character array has no terminator.
QString pairOf(QChar first, QChar second)
{
    const QChar both[] = { first, second };
    return QString(both, 2);
}

// Programs and scripts are shown in their folder, never started by a double-click.
bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    // Qt judges by permission or, on some platforms, by file suffix. The MIME type check further
    // down also catches a script that was saved without the execute permission.
    if (info.isExecutable())
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    static const char *const kinds[] = { "application/x-executable", "application/x-sharedlib",
        "application/x-shellscript", "application/x-msdownload", "application/x-ms-dos-executable",
        "application/x-desktop", "application/vnd.microsoft.portable-executable", "text/x-python" };
    for (const char *kind : kinds) {
        // inherits() is true for the type itself and for types derived from it, so the list needs
        // only the general ones.
        if (type.inherits(QLatin1String(kind)))
            return true;
    }
    return false;
}

// A Jingle file's progress in the steps of the bar: the whole of a file of unknown size is one step.
void jingleSteps(qint64 size, qint64 bytes, bool complete, int *step, int *total)
{
    // A size of 0 is treated like the unknown -1, which also avoids dividing by it. For a known
    // size the bytes are clamped and scaled: 300 of 400 bytes give step 6144 of 8192. The
    // multiplication is done in double, as a large file's byte count times 8192 might not fit an
    // integer.
    if (size <= 0) {
        *total = 1;
        *step = complete ? 1 : 0;
        return;
    }
    *total = 8192;
    *step = complete ? 8192 : int(double(qBound<qint64>(0, bytes, size)) * 8192 / double(size));
}

// A null pixmap for a missing file is a valid result: FileTransItem::paint() then draws the
// direction icon alone.
QPixmap fileIconOf(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QPixmap();
    return QFileIconProvider().icon(info).pixmap(32, 32);
}

} // namespace

// What is known of a transfer while it runs. The record is deleted when the transfer completes,
// fails or is removed, and its row can stay behind. A set handler marks a legacy transfer;
// otherwise transfers and transferId tell which Jingle file it is.
struct FileTransDlg::TransferRecord {
    // A legacy transfer's handler; null for a Jingle file.
    FileTransferHandler *handler = nullptr;
    // Where a Jingle file is followed, and its size (-1 unknown).
    QPointer<Transfers> transfers;
    // Counted within one Transfers object, so it identifies a file only together with that object.
    // It is unrelated to id, which names the row in the view.
    int transferId = -1;
    qint64 size = -1;
    int id = 0;
    int step = 0;
    qlonglong sent = 0;
    // How many entries of sample are filled. They run from the oldest at index 0 to the newest.
    int samples = 0;
    qlonglong sample[sampleCount] = {};
};

// Divides the available width. The icon column gets what it needs, and the rest goes one third to
// the names and two thirds to the status, unless the needs say otherwise. With 400 left and needs
// of 300 and 200, both can't fit: the status takes min(267, 200) = 200 and the names get the other
// 200. With needs of 200 and 150 both fit, so the names get their 200 and the status the rest.
void FileTransColumns::layout()
{
    width[0] = needed[0];
    const int rest = available - width[0];
    // Too narrow for more than the icons: the other columns get zero, never a negative width.
    if (rest <= 0) {
        width[1] = width[2] = 0;
        return;
    }
    width[2] = rest - rest / 3;
    if (needed[1] + needed[2] > rest)
        width[2] = qMin(width[2], needed[2]);
    else if (needed[1] > rest / 3)
        width[2] = rest - needed[1];
    width[1] = rest - width[2];
}

// Prepares the measurements that depend on the font, and does nothing if the font is the one
// measured last. A negative label width stands for "not measured yet".
void FileTransColumns::useFont(const QFont &font)
{
    if (labelWidth_ >= 0 && labelFont_ == font)
        return;
    labelFont_ = font;
    labelWidth_ = QFontMetrics(boldOf(font)).horizontalAdvance(QObject::tr("Status") + QStringLiteral(": "));
    // These widths belong to the previous font and would be wrong for the new one.
    digitNeighbours_.clear();
    shapeWidths_.clear();
    const QFontMetrics metrics(font);
    // Compares all hundred digit pairs with "00". If they are equally wide, one digit can stand
    // for another in a number without changing its width, which statusTextWidth() relies on. The
    // first difference ends the search.
    const int pair = metrics.horizontalAdvance(QStringLiteral("00"));
    uniformDigits_ = true;
    for (char16_t first = u'0'; uniformDigits_ && first <= u'9'; ++first) {
        for (char16_t second = u'0'; uniformDigits_ && second <= u'9'; ++second)
            uniformDigits_ = metrics.horizontalAdvance(pairOf(QChar(first), QChar(second))) == pair;
    }
}

// Tells whether a character takes up the same width beside any digit as beside zero, on either
// side. Kerning can break this, for instance if a font moves "1/" closer together than "0/". The
// answer is kept for each character until the font changes.
bool FileTransColumns::digitNeighbourSafe(QChar c, const QFontMetrics &metrics)
{
    const auto known = digitNeighbours_.constFind(c.unicode());
    if (known != digitNeighbours_.cend())
        return known.value();
    const QChar zero(u'0');
    const int before = metrics.horizontalAdvance(pairOf(zero, c));
    const int after = metrics.horizontalAdvance(pairOf(c, zero));
    bool safe = true;
    // Starts at 1, as the pairs with zero are the measure for the others.
    for (char16_t digit = u'1'; safe && digit <= u'9'; ++digit) {
        safe = metrics.horizontalAdvance(pairOf(QChar(digit), c)) == before
            && metrics.horizontalAdvance(pairOf(c, QChar(digit))) == after;
    }
    digitNeighbours_.insert(c.unicode(), safe);
    return safe;
}

int FileTransColumns::statusLabelWidth(const QFont &font)
{
    useFont(font);
    return labelWidth_;
}

// Measures a status text by its shape, with every digit replaced by 0. Both "12/40" and "37/40"
// become "00/00", so a text whose numbers keep changing is measured once and then looked up. If
// the font or a neighbouring character makes this inexact, the text itself is measured.
int FileTransColumns::statusTextWidth(const QString &text, const QFont &font)
{
    useFont(font);
    if (!uniformDigits_)
        return QFontMetrics(font).horizontalAdvance(text);
    // Tests for ASCII digits alone; digits of other scripts are treated as ordinary characters.
    const auto isDigit = [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    };
    QString shape = text;
    for (QChar &c : shape) {
        if (isDigit(c))
            c = QLatin1Char('0');
    }
    // A shape is kept only once its digits' neighbours were found safe.
    const auto known = shapeWidths_.constFind(shape);
    if (known != shapeWidths_.cend())
        return known.value();
    const QFontMetrics metrics(font);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isDigit(text.at(i)))
            continue;
        // Only characters touching a digit matter here. Between the others nothing differs from
        // the text, so their spacing is the same in the shape.
        const bool nextToDigit = (i > 0 && isDigit(text.at(i - 1))) || (i + 1 < text.size() && isDigit(text.at(i + 1)));
        if (nextToDigit && !digitNeighbourSafe(text.at(i), metrics))
            return metrics.horizontalAdvance(text);
    }
    // Bounded: long-running transfers make new shapes now and then.
    if (shapeWidths_.size() >= 4096)
        shapeWidths_.clear();
    const int width = metrics.horizontalAdvance(shape);
    shapeWidths_.insert(shape, width);
    return width;
}

// The base constructor puts the row into the list at once. addItem() supplies its id and height
// afterwards, so until then itemById() can't find it. The columns are shared with the other rows
// and not owned.
FileTransItem::FileTransItem(QListWidget *parent, FileTransColumns *columns_, const QString &name_,
    const QString &path_, const QPixmap &fileIcon_, qlonglong size_, const QString &peer_, bool upload_)
    : QListWidgetItem(parent)
    , fileIcon(fileIcon_)
    , upload(upload_)
    , name(name_)
    , path(path_)
    , size(size_)
    , peer(peer_)
    , info(QObject::tr("N/A"))
    , columns(columns_)
{
    directionIcon = IconsetFactory::iconPixmap(upload ? QStringLiteral("kiv/upload") : QStringLiteral("kiv/download"));
}

// Shortens from the end, one character at a time, until the text and its dots fit. If not even the
// dots fit, or the room is negative in a very narrow column, the dots come back alone.
QString FileTransItem::elide(const QString &text, const QFontMetrics &metrics, int room)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    const QString dots = QStringLiteral("...");
    QString shown = text;
    while (!shown.isEmpty()) {
        shown.chop(1);
        if (metrics.horizontalAdvance(shown + dots) <= room)
            return shown + dots;
    }
    return dots;
}

// Takes the row out of the view's id table, so that a plain delete is enough to remove it and no
// stale pointer stays behind.
FileTransItem::~FileTransItem()
{
    // A view being destroyed has let go of its rows already.
    if (auto *view = static_cast<FileTransView *>(listWidget()))
        view->forgetItem(this);
}

// The width at which a column shows this row in full. It has to mirror the layout of paint(): a
// label or gap changed there must be changed here too, or texts are cut short although there is
// room.
int FileTransItem::neededWidth(int column, const QFont &font) const
{
    switch (column) {
    case 0:
        return directionIcon.width() / 2 + height - margin + 3;
    case 1: {
        const QFontMetrics normal(font);
        const QFontMetrics bold(boldOf(font));
        const QString second = upload ? QObject::tr("To") : QObject::tr("From");
        // The wider of the two labels counts for both lines, because paint() starts the file name
        // and the peer at the same position.
        const int labels = qMax(bold.horizontalAdvance(QObject::tr("File") + QStringLiteral(": ")),
            bold.horizontalAdvance(second + QStringLiteral(": ")));
        return labels + qMax(normal.horizontalAdvance(name), normal.horizontalAdvance(peer));
    }
    default:
        return columns->statusLabelWidth(font) + columns->statusTextWidth(info, font);
    }
}

// Composes the status line. Both amounts use the unit chosen for the full size, so that they can
// be compared and the unit is written once. The speed gets a unit of its own.
void FileTransItem::updateInfo()
{
    qlonglong divisor = 1;
    const QString unit = TextFormat::sizeUnit(size, &divisor);
    QString text = shownAmount(sent, divisor) + QLatin1Char('/') + shownAmount(size, divisor) + unit;
    // A special ending such as "[Cancelled]" comes first, then an error, then "[Done]".
    if (done && !ending.isEmpty()) {
        text += QLatin1Char(' ') + ending;
    } else if (done) {
        text += QLatin1Char(' ') + (error.isEmpty() ? QObject::tr("[Done]") : QObject::tr("[Error: %1]").arg(error));
    } else if (bytesPerSecond == 0) {
        // A speed of 0 means measured and not moving. A negative one means not known yet, and then
        // neither a speed nor a remaining time is added.
        text += QLatin1Char(' ') + QObject::tr("[Stalled]");
    } else if (bytesPerSecond > 0) {
        qlonglong speedDivisor = 1;
        const QString speedUnit = TextFormat::sizeUnit(bytesPerSecond, &speedDivisor);
        text += QStringLiteral(" @ ") + QObject::tr("%1%2/s").arg(shownAmount(bytesPerSecond, speedDivisor), speedUnit)
            + QStringLiteral(", ")
            + QObject::tr("%1h%2m%3s remaining")
                  .arg(timeRemaining / 3600)
                  .arg((timeRemaining / 60) % 60)
                  .arg(timeRemaining % 60);
    }
    info = text;
}

QString FileTransItem::makeTip() const
{
    QStringList lines;
    lines << QObject::tr("Filename") + QStringLiteral(": ") + name;
    lines << QObject::tr("Type") + QStringLiteral(": ") + (upload ? QObject::tr("Upload") : QObject::tr("Download"));
    lines << QObject::tr("Peer") + QStringLiteral(": ") + peer;
    lines << QObject::tr("Size") + QStringLiteral(": ") + QString::number(size);
    if (done) {
        lines << (ending.isEmpty() ? QObject::tr("[Done]") : ending);
    } else {
        lines << QObject::tr("Transferred") + QStringLiteral(": ") + QString::number(sent);
        // The remaining time is computed only from a positive speed, so without one there is no
        // current value to show.
        if (bytesPerSecond > 0)
            lines << QObject::tr("Time remaining") + QStringLiteral(": ") + hms(timeRemaining);
    }
    return lines.join(QLatin1Char('\n'));
}

// Draws the frame, the filled part and the percentage. The progress runs from 0 to 8192, so 4096
// reads "50%".
void FileTransItem::paintProgressBar(
    QPainter *painter, const QStyleOptionViewItem &option, int x, int y, int w, int bh) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawRect(x, y, w, bh);
    // Goes from one pixel at the start to the whole inside of the frame at 8192: a width of 102
    // fills 1, then 51 at half, then 101.
    const int fill = (w - 2) * progress / 8192 + 1;
    painter->fillRect(x + 1, y + 1, fill, bh - 1, option.palette.brush(group, QPalette::Highlight));
    if (fill < w - 1)
        painter->fillRect(x + 1 + fill, y + 1, w - 1 - fill, bh - 1, option.palette.brush(group, QPalette::Base));

    const QString label = QStringLiteral("%1%").arg(progress * 100 / 8192);
    const QFontMetrics metrics(painter->font());
    const int left = x + 1 + (w - 1) / 2 - metrics.horizontalAdvance(label) / 2;
    const int baseline = y + (bh - metrics.height()) / 2 + metrics.ascent();
    // The label is drawn twice at the same place, first clipped to the filled part and then to the
    // rest. A character lying across the edge thereby changes colour exactly there. The restore()
    // removes the clipping for whatever is painted next.
    painter->save();
    painter->setClipRect(x + 1, y + 1, fill, bh - 1);
    painter->setPen(option.palette.color(group, QPalette::HighlightedText));
    painter->drawText(left, baseline, label);
    painter->setClipRect(x + 1 + fill, y + 1, qMax(0, w - fill - 2), bh - 1);
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->drawText(left, baseline, label);
    painter->restore();
}

// Lays out the shared columns for the width of this very row and draws it, which is how a resized
// window gets its new column widths.
void FileTransItem::paint(QPainter *target, const QStyleOptionViewItem &option) const
{
    const QRect row = option.rect;
    if (row.isEmpty())
        return;
    // The three margins are the one left of the icons and the two that separate the columns.
    columns->available = row.width() - 3 * margin;
    columns->layout();

    // Painting goes to a canvas of the row's size, so a text too long for its place can't run into
    // another row. A new pixmap has undefined content, hence the fill of the entire area before
    // anything else.
    QPixmap canvas(row.size());
    QPainter painter(&canvas);
    const QFont font = option.font;
    const QFont bold = boldOf(font);
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    const int a = metrics.ascent();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter.fillRect(canvas.rect(), option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    const QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    painter.setPen(textColor);
    painter.setFont(font);

    const int w0 = columns->width[0];
    if (fileIcon.isNull()) {
        painter.drawPixmap(margin, margin + 3, directionIcon);
    } else {
        // At least one pixel, since scaling to nothing would give a null pixmap.
        const int side = qMax(1, w0 - 4);
        painter.drawPixmap(
            margin, margin + 3, fileIcon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // With a file icon present the direction icon moves to the right end of the column, drawn
        // over the file icon where they meet.
        painter.drawPixmap(w0 + margin - directionIcon.width() - 3, margin + 3, directionIcon);
    }

    const int x1 = w0 + margin;
    const QString fileLabel = QObject::tr("File") + QStringLiteral(": ");
    const QString peerLabel = (upload ? QObject::tr("To") : QObject::tr("From")) + QStringLiteral(": ");
    const QFontMetrics boldMetrics(bold);
    const int labelWidth = qMax(boldMetrics.horizontalAdvance(fileLabel), boldMetrics.horizontalAdvance(peerLabel));
    const int firstBase = margin + a + 3;
    const int secondBase = 2 * margin + a + h + 9;
    painter.setFont(bold);
    painter.drawText(x1, firstBase, fileLabel);
    painter.drawText(x1, secondBase, peerLabel);
    painter.setFont(font);
    // Can be negative in a narrow window; elide() then returns just the dots.
    const int room1 = columns->width[1] - labelWidth;
    painter.drawText(x1 + labelWidth, firstBase, elide(name, metrics, room1));
    painter.drawText(x1 + labelWidth, secondBase, elide(peer, metrics, room1));

    const int x2 = w0 + columns->width[1] + 2 * margin;
    paintProgressBar(&painter, option, x2, margin, columns->width[2], h + 6);
    painter.setPen(textColor);
    const QString statusLabel = QObject::tr("Status") + QStringLiteral(": ");
    painter.setFont(bold);
    painter.drawText(x2, secondBase, statusLabel);
    const int statusWidth = boldMetrics.horizontalAdvance(statusLabel);
    painter.setFont(font);
    painter.drawText(x2 + statusWidth, secondBase, elide(info, metrics, columns->width[2] - statusWidth));
    // Painting on the canvas has to be finished before it is used as the source of another paint.
    painter.end();
    target->drawPixmap(row.topLeft(), canvas);
}

// Leaves the whole row to its item and doesn't call the base class, which would draw its own text
// and selection over it.
void FileTransDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *view = qobject_cast<FileTransView *>(parent());
    if (FileTransItem *item = view ? view->itemAtRow(index.row()) : nullptr)
        item->paint(painter, option);
}

// The base class supplies the width and the item the height, so rows stay as tall as paint() needs
// them.
QSize FileTransDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize hint = QItemDelegate::sizeHint(option, index);
    auto *view = qobject_cast<FileTransView *>(parent());
    if (FileTransItem *item = view ? view->itemAtRow(index.row()) : nullptr)
        hint.setHeight(item->height);
    return hint;
}

FileTransView::FileTransView(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("transferView"));
    setResizeMode(QListView::Adjust);
    setSortingEnabled(false);
    // The delegate reaches the rows through its parent, so it must be created with the view as
    // parent; with another one it would paint nothing.
    setItemDelegate(new FileTransDelegate(this));
}

FileTransItem *FileTransView::itemById(int id) const
{
    return byId_.value(id);
}

// The id has to be set beforehand, as it is the key of the table.
void FileTransView::registerItem(FileTransItem *item)
{
    byId_.insert(item->id, item);
}

// Compares the pointer too: an item that was never registered may carry the id of another one,
// whose entry has to stay.
void FileTransView::forgetItem(FileTransItem *item)
{
    const auto found = byId_.constFind(item->id);
    if (found != byId_.cend() && found.value() == item)
        byId_.erase(found);
}

// The cast relies on every row being a FileTransItem, which holds as long as rows are added
// through addItem(). A row out of range gives null.
FileTransItem *FileTransView::itemAtRow(int row) const
{
    return static_cast<FileTransItem *>(item(row));
}

// Two lines of text plus fixed room for margins and the bar. A font 16 pixels high gives 58.
int FileTransView::rowHeight() const
{
    return 2 * fontMetrics().height() + 26;
}

bool FileTransView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The position is converted to the viewport's coordinates, which indexAt() expects; those
        // of the view itself are offset by its frame.
        const QModelIndex index = indexAt(viewport()->mapFromGlobal(help->globalPos()));
        if (FileTransItem *item = index.isValid() ? itemAtRow(index.row()) : nullptr) {
            // Escaping comes before the line breaks are put in, or the breaks would be escaped as
            // well. A file name containing markup is thus shown literally.
            KivToolTip::showText(help->globalPos(),
                item->makeTip().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")), this);
            event->accept();
        } else {
            event->ignore();
        }
        return true;
    }
    return QListWidget::event(event);
}

void FileTransView::mousePressEvent(QMouseEvent *event)
{
    // The right button doesn't reach the base class, so opening the menu leaves the selection as
    // it is.
    if (event->button() != Qt::RightButton) {
        QListWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    FileTransItem *item = index.isValid() ? itemAtRow(index.row()) : nullptr;
    if (!item)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("transferMenu"));
    QAction *cancel = menu.addAction(tr("&Cancel"));
    menu.addSeparator();
    QAction *openDest = menu.addAction(tr("&Open Containing Folder"));
    QAction *clear = menu.addAction(tr("Cl&ear"));
    cancel->setEnabled(!item->done);
    clear->setEnabled(item->done);
    // The menu runs an event loop in which the row may be removed. The actions therefore carry the
    // id and not the pointer, and the receiving slots accept an id that is no longer there.
    const int id = item->id;
    connect(cancel, &QAction::triggered, this, [this, id] { emit itemCancel(id); });
    connect(openDest, &QAction::triggered, this, [this, id] { emit itemOpenDest(id); });
    connect(clear, &QAction::triggered, this, [this, id] { emit itemClear(id); });
    menu.exec(event->globalPosition().toPoint());
}

// Merges repaint requests: after the first, further ones are ignored until paintEvent() clears the
// flag, however many transfers report in between.
void FileTransView::updateRows()
{
    if (updateRequested_)
        return;
    updateRequested_ = true;
    viewport()->update();
}

void FileTransView::paintEvent(QPaintEvent *event)
{
    // Cleared before the painting, so that a request made during it leads to another repaint.
    updateRequested_ = false;
    QListWidget::paintEvent(event);
}

void FileTransView::resizeEvent(QResizeEvent *event)
{
    const int oldWidth = viewport()->width();
    QListWidget::resizeEvent(event);
    if (viewport()->width() == oldWidth)
        return;
    for (int row = 0; row < count(); ++row) {
        itemAtRow(row)->height = rowHeight();
        itemAtRow(row)->setSizeHint(QSize(0, rowHeight()));
    }
    viewport()->update();
}

// Sets up the window and starts following the accounts. The openers begin with the desktop's own
// actions and can be replaced through the setters.
FileTransDlg::FileTransDlg(FileTransferHost *host, QWidget *parent)
    : AdvancedWidget<QDialog>(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)
    , host_(host)
    , view_(new FileTransView(this))
    , timer_(new QTimer(this))
    , fileOpener_([](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
    , folderOpener_([](const QString &path) { FileUtil::openFolder(path); })
{
    setObjectName(QStringLiteral("FileTransDlg"));
    setWindowTitle(tr("Transfer Manager"));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/filemanager")).icon());
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addWidget(view_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *clear = new QPushButton(tr("Clear &Finished"), this);
    clear->setObjectName(QStringLiteral("pb_clearFinished"));
    auto *hide = new QPushButton(tr("&Hide"), this);
    hide->setObjectName(QStringLiteral("pb_hide"));
    hide->setDefault(true);
    buttons->addWidget(clear);
    buttons->addWidget(hide);
    layout->addLayout(buttons);
    connect(clear, &QPushButton::clicked, this, &FileTransDlg::clearFinished);
    connect(hide, &QPushButton::clicked, this, &QWidget::close);
    connect(view_, &FileTransView::itemCancel, this, &FileTransDlg::itemCancel);
    connect(view_, &FileTransView::itemOpenDest, this, &FileTransDlg::itemOpenDest);
    connect(view_, &FileTransView::itemClear, this, &FileTransDlg::itemClear);
    connect(view_, &QListWidget::doubleClicked, this, &FileTransDlg::openFile);
    // Left stopped here; addItem() starts it, so a window without rows yet doesn't tick.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &FileTransDlg::updateItems);
    hide->setFocus();
    resize(560, 240);
    // The Jingle files the accounts follow, those that went before the window was made too.
    if (KivContactList *list = host_ ? host_->contactList() : nullptr) {
        for (KivAccount *account : list->accounts())
            watchAccount(account);
        connect(list, &KivContactList::accountAdded, this, &FileTransDlg::watchAccount);
    }
}

FileTransDlg::~FileTransDlg()
{
    // The handlers were left without a parent by adoptTransfer(), so they must be deleted here.
    // For a Jingle record the pointer is null and the delete does nothing.
    for (TransferRecord *record : std::as_const(records_)) {
        delete record->handler;
        delete record;
    }
}

FileTransView *FileTransDlg::view() const
{
    return view_;
}

void FileTransDlg::setFileOpener(const std::function<void(const QString &)> &opener)
{
    fileOpener_ = opener;
}

void FileTransDlg::setFolderOpener(const std::function<void(const QString &)> &opener)
{
    folderOpener_ = opener;
}

void FileTransDlg::setErrorReporter(const std::function<void(const QString &, const QString &)> &reporter)
{
    errorReporter_ = reporter;
}

// Takes over a handler whose data channel is open, starting at the given step and byte count. From
// now on the window decides when it is deleted.
void FileTransDlg::adoptTransfer(FileTransferHandler *handler, int step, qlonglong sent)
{
    if (!handler)
        return;
    // A remaining parent could delete the handler while its record still points to it.
    handler->setParent(nullptr);
    auto *record = new TransferRecord;
    record->handler = handler;
    record->id = addItem(handler->fileName(), handler->localPath(), handler->fileIcon(), handler->fileSize(),
        peerName(handler->account(), handler->peer()), handler->isSending());
    record->step = step;
    record->sent = sent;
    records_.append(record);
    if (FileTransItem *item = view_->itemById(record->id))
        view_->scrollToItem(item);
    // Complete already, unless a digest is still to be checked.
    if (step == handler->totalSteps() && !handler->checksDigest()) {
        // Finishes the transfer and deletes both the record and, later, the handler, which is why
        // the signals are connected only after this case.
        updateProgress(record, true);
        return;
    }
    connect(handler, &FileTransferHandler::progress, this, &FileTransDlg::ft_progress);
    connect(handler, &FileTransferHandler::error, this, &FileTransDlg::ft_error);
}

// Prefers the name from the contact list and falls back to the full address when there is no
// account or no matching contact.
QString FileTransDlg::peerName(KivAccount *account, const XMPP::Jid &peer) const
{
    if (account) {
        if (UserListItem *contact = account->firstContactMatching(peer))
            return nickOrJid(contact->name(), contact->jid().full());
    }
    return peer.full();
}

// Removes everything that belongs to an account, without asking and without an error message.
void FileTransDlg::killTransfers(KivAccount *account)
{
    // Walks backwards, because removing an entry moves the later ones down and a forward walk
    // would skip some.
    for (int i = records_.size() - 1; i >= 0; --i) {
        TransferRecord *record = records_.at(i);
        if (!record->handler || record->handler->account() != account)
            continue;
        records_.removeAt(i);
        delete view_->itemById(record->id);
        record->handler->deleteLater();
        delete record;
    }
    // The account's Jingle rows go with it, ended ones too: there is nothing left to follow.
    for (auto it = jingleRows_.begin(); it != jingleRows_.end();) {
        // An entry whose account pointer is null doesn't pass this test and is removed along with
        // the account's own.
        if (it->account && it->account != account) {
            ++it;
            continue;
        }
        if (TransferRecord *record = takeRecord(it.key()))
            delete record;
        delete view_->itemById(it.key());
        it = jingleRows_.erase(it);
    }
    if (Transfers *transfers = account ? account->transfers() : nullptr) {
        // The disconnect also cuts the connection that would tidy this list when the object is
        // destroyed, so the entry is taken out by hand. watchAccount() can then follow the object
        // again.
        watched_.removeAll(transfers);
        disconnect(transfers, nullptr, this, nullptr);
    }
}

// Follows one account's Jingle files, those known already and those to come. Calling it twice for
// an account has no effect the second time.
void FileTransDlg::watchAccount(KivAccount *account)
{
    Transfers *transfers = account ? account->transfers() : nullptr;
    if (!transfers || watched_.contains(transfers))
        return;
    watched_.append(transfers);
    // The pointer is used as a mere key here. Left in the list, it could make a later object at
    // the same address look as if it were watched already.
    connect(transfers, &QObject::destroyed, this, [this, transfers] { watched_.removeAll(transfers); });
    // The connection lasts as long as the Transfers object, so the account is held by a guarded
    // pointer; once it is null, peerName() shows the address.
    const QPointer<KivAccount> guarded(account);
    connect(transfers, &Transfers::transferStarted, this,
        [this, guarded, transfers](const TransferInfo &transfer) { addJingleRow(guarded, transfers, transfer); });
    connect(transfers, &Transfers::transferProgressed, this,
        [this, transfers](int transferId, qint64 bytes) { jingleProgressed(transfers, transferId, bytes); });
    connect(transfers, &Transfers::transferEnded, this,
        [this, transfers](const TransferInfo &transfer) { jingleEnded(transfers, transfer); });
    // Comes after the connections, so no start is missed between the two. A file reported by both
    // ways is caught by the check in addJingleRow().
    for (const TransferInfo &transfer : transfers->followedTransfers())
        addJingleRow(account, transfers, transfer);
}

void FileTransDlg::addJingleRow(KivAccount *account, Transfers *transfers, const TransferInfo &transfer)
{
    if (jingleItemOf(transfers, transfer.id) >= 0)
        return;
    const bool upload = transfer.direction == TransferInfo::Direction::Sending;
    // A file being sent is there to take an icon from; one being received gets its icon in
    // showEnded(), when it is complete. The row takes an unknown size of -1 as 0, while the record
    // keeps -1.
    const int id = addItem(transfer.fileName, transfer.path, upload ? fileIconOf(transfer.path) : QPixmap(),
        qMax<qint64>(0, transfer.size), peerName(account, transfer.peer), upload);
    jingleRows_.insert(id, { account, transfers, transfer.id });
    // A file that ended before the window was made gets a row but no record, so the timer has
    // nothing to sample for it.
    if (transfer.isRunning()) {
        auto *record = new TransferRecord;
        record->transfers = transfers;
        record->transferId = transfer.id;
        record->size = transfer.size;
        record->id = id;
        record->sent = transfer.bytes;
        records_.append(record);
        // Without a text refresh the row goes on reading "N/A" until the timer's next tick.
        updateProgress(record, false);
    } else {
        showEnded(id, transfer);
    }
    if (FileTransItem *item = view_->itemById(id))
        view_->scrollToItem(item);
}

// Finds the row of a Jingle file by its Transfers object and number together. Row ids start at 0,
// so -1 is free to mean none.
int FileTransDlg::jingleItemOf(const Transfers *transfers, int transferId) const
{
    for (auto it = jingleRows_.cbegin(); it != jingleRows_.cend(); ++it) {
        if (it->transfers == transfers && it->transferId == transferId)
            return it.key();
    }
    return -1;
}

// Progress for a file without a record, because it ended or its row was removed, is ignored.
void FileTransDlg::jingleProgressed(const Transfers *transfers, int transferId, qint64 bytes)
{
    for (TransferRecord *record : std::as_const(records_)) {
        if (!record->handler && record->transfers == transfers && record->transferId == transferId) {
            record->sent = bytes;
            updateProgress(record, false);
            return;
        }
    }
}

void FileTransDlg::jingleEnded(const Transfers *transfers, const TransferInfo &transfer)
{
    // There is no row when the user has just removed it: itemCancel() takes the entry out before
    // it cancels, and the resulting signal ends here.
    const int id = jingleItemOf(transfers, transfer.id);
    if (id < 0)
        return;
    if (TransferRecord *record = takeRecord(id))
        delete record;
    showEnded(id, transfer);
}

// An ended Jingle row says how it ended; its transfer's own window has told the user of a
// failure already, so no box here.
void FileTransDlg::showEnded(int id, const TransferInfo &transfer)
{
    FileTransItem *item = view_->itemById(id);
    if (!item)
        return;
    item->done = true;
    item->error.clear();
    item->ending.clear();
    // The place where a file ends up may differ from the one known at the start, and opening the
    // row uses this path.
    if (!transfer.path.isEmpty())
        item->path = transfer.path;
    switch (transfer.state) {
    case TransferInfo::State::Done:
        // Possible only now that the received file exists under its final path.
        if (!item->upload)
            item->fileIcon = fileIconOf(item->path);
        break;
    case TransferInfo::State::Failed:
        item->error = transfer.error.isEmpty() ? tr("The transfer failed") : transfer.error;
        break;
    case TransferInfo::State::Cancelled:
        item->ending = tr("[Cancelled]");
        break;
    case TransferInfo::State::Declined:
        item->ending = tr("[Declined]");
        break;
    case TransferInfo::State::Running:
        break;
    }
    int step = 0;
    int total = 0;
    // Only Done counts as complete; a failed or cancelled file keeps its bar where it stopped.
    jingleSteps(transfer.size, transfer.bytes, transfer.state == TransferInfo::State::Done, &step, &total);
    setProgress(id, step, total, transfer.bytes, -1, true);
    growColumns(item);
}

// Creates a row, makes it known under a new id and returns that id, which the caller stores in its
// record or in jingleRows_.
int FileTransDlg::addItem(
    const QString &name, const QString &path, const QPixmap &fileIcon, qlonglong size, const QString &peer, bool upload)
{
    int id = 0;
    // Takes the lowest free number: with rows 0, 1 and 3 present the new one gets 2.
    while (view_->itemById(id))
        ++id;
    auto *item = new FileTransItem(view_, view_->columns(), name, path, fileIcon, size, peer, upload);
    item->id = id;
    view_->registerItem(item);
    item->setData(itemIdRole, id);
    item->height = view_->rowHeight();
    // The zero width asks for no room of its own; paint() goes by the rectangle the list gives the
    // row.
    item->setSizeHint(QSize(0, item->height));
    growColumns(item);
    timer_->start(1000);
    return id;
}

// Raises the shared needs to those of this row, from firstColumn on. They never shrink here, so
// the columns don't jump back and forth as the status text changes length; reset() is called once
// a clear has emptied the list.
void FileTransDlg::growColumns(FileTransItem *item, int firstColumn)
{
    FileTransColumns *columns = view_->columns();
    bool grown = false;
    for (int column = firstColumn; column < 3; ++column) {
        const int needed = item->neededWidth(column, view_->font());
        if (needed > columns->needed[column]) {
            columns->needed[column] = needed;
            grown = true;
        }
    }
    if (grown)
        columns->layout();
}

// Stores the numbers in the row and repaints only if it pays off. Without refreshText, a step too
// small to move the bar by a pixel changes nothing on screen, but the stored values are used at
// the next tick.
void FileTransDlg::setProgress(int id, int step, int total, qlonglong sent, int bytesPerSecond, bool refreshText)
{
    FileTransItem *item = view_->itemById(id);
    if (!item)
        return;
    // Computed in 64 bits, as a large step times 8192 would overflow an int. Step 3 of 4 gives
    // 6144, and a transfer without steps shows a full bar.
    item->progress = total > 0 ? int(qlonglong(step) * 8192 / total) : 8192;
    item->sent = sent;
    item->bytesPerSecond = bytesPerSecond;
    // Capped at 86399 seconds, which reads "23h59m59s". With 10000000 bytes left at 1000 per
    // second it is 10000 seconds, or "2h46m40s".
    if (bytesPerSecond > 0)
        item->timeRemaining = int(qMin<qlonglong>((item->size - sent) / bytesPerSecond, 86399));
    const int oldFill = item->barFill;
    item->barFill = (view_->columns()->width[2] - 2) * item->progress / 8192;
    if (refreshText)
        item->updateInfo();
    else if (item->barFill == oldFill)
        return;
    // Progress changes only the status text; the names and icons were measured when added.
    growColumns(item, 2);
    view_->updateRows();
}

// Ends a row with an error and brings up the window. The caller must have removed the record
// before, as the box shown last runs an event loop in which the timer goes on ticking.
void FileTransDlg::setError(int id, const QString &reason)
{
    FileTransItem *item = view_->itemById(id);
    if (!item)
        return;
    item->done = true;
    item->error = reason;
    item->updateInfo();
    growColumns(item);
    view_->viewport()->update();
    show();
    view_->scrollToItem(item);
    // Built before the box opens, since the row can be removed while it is shown; the item isn't
    // used afterwards.
    const QString text = tr("Transfer of %1 with %2 failed.\nReason: %3").arg(item->name, item->peer, reason);
    if (errorReporter_)
        errorReporter_(tr("Transfer Error"), text);
    else
        QMessageBox::information(this, tr("Transfer Error"), text);
}

// Expects a real pointer: null would match the first Jingle record, whose handler is null. The
// callers pass the sender of a handler's signal.
FileTransDlg::TransferRecord *FileTransDlg::findRecord(const QObject *handler) const
{
    for (TransferRecord *record : records_) {
        if (record->handler == handler)
            return record;
    }
    return nullptr;
}

// Hands the record to the caller, who has to delete it and, for a legacy transfer, its handler.
// Null means that the transfer is over or the id unknown.
FileTransDlg::TransferRecord *FileTransDlg::takeRecord(int id)
{
    for (int i = 0; i < records_.size(); ++i) {
        if (records_.at(i)->id == id)
            return records_.takeAt(i);
    }
    return nullptr;
}

void FileTransDlg::ft_progress(int p, qlonglong sent)
{
    TransferRecord *record = findRecord(sender());
    if (!record)
        return;
    record->step = p;
    record->sent = sent;
    // The text is refreshed here only at the end. In between that is left to the timer, so the
    // numbers change once a second however often the handler reports.
    updateProgress(record, p == record->handler->totalSteps());
}

void FileTransDlg::updateItems()
{
    // Copied: a completed transfer leaves the list while it is walked.
    const QList<TransferRecord *> records = records_;
    for (TransferRecord *record : records) {
        if (record->samples == sampleCount) {
            // Drops the oldest sample by moving the other nine forward. The ranges overlap, which
            // std::copy allows because the target begins before the source.
            std::copy(record->sample + 1, record->sample + sampleCount, record->sample);
            --record->samples;
        }
        record->sample[record->samples++] = record->sent;
        // May delete the record, so it comes last in the loop and nothing reads the record after
        // it.
        updateProgress(record, true);
    }
}

// Works out the speed and updates the row. A legacy transfer that has reached its last step is
// also finished here: its record is deleted, and the caller must not touch it again.
void FileTransDlg::updateProgress(TransferRecord *record, bool refreshText)
{
    FileTransferHandler *handler = record->handler;
    // A Jingle file ends when its transfers say so, not at its last byte.
    if (!handler) {
        int step = 0;
        int total = 0;
        jingleSteps(record->size, record->sent, false, &step, &total);
        // The newest sample minus the oldest, divided by the seconds between them: 1000, 3000 and
        // 7000 give 3000 bytes per second. Fewer than two samples give -1, for unknown.
        const int bytesPerSecond = record->samples >= 2
            ? int((record->sample[record->samples - 1] - record->sample[0]) / (record->samples - 1))
            : -1;
        setProgress(record->id, step, total, record->sent, bytesPerSecond, refreshText);
        return;
    }
    const int total = handler->totalSteps();
    int bytesPerSecond = -1;
    const bool complete = record->step == total;
    QString renameError;
    if (complete) {
        // Marked before setProgress() below, so that the refreshed text reads "[Done]" and not a
        // speed.
        if (FileTransItem *item = view_->itemById(record->id))
            item->done = true;
        // A received file still has to be settled from its partial file to the chosen name. A sent
        // one stays where it is.
        if (!handler->isSending()) {
            Transfers *transfers = handler->account() ? handler->account()->transfers() : nullptr;
            const QString landed = transfers
                ? transfers->settleStreamFile(handler->peer(), handler->localPath(), &renameError)
                : QString();
            if (FileTransItem *item = view_->itemById(record->id)) {
                // A file that took the chosen name meanwhile kept it; the row shows where this one went.
                if (!landed.isEmpty())
                    item->path = landed;
                item->fileIcon = handler->fileIcon();
            }
        }
        if (KivAccount *account = handler->account())
            account->playSound(SoundKind::CompletedFileTransfer);
    } else if (record->samples >= 2) {
        bytesPerSecond = int((record->sample[record->samples - 1] - record->sample[0]) / (record->samples - 1));
    }
    setProgress(record->id, record->step, total, record->sent, bytesPerSecond, refreshText);
    if (!complete)
        return;
    // Record and handler are let go before an error is shown. setError() may open a box whose
    // event loop lets the timer run, and a record still in the list would be completed a second
    // time. The id is copied first, as it is needed after the delete.
    records_.removeAll(record);
    const int id = record->id;
    handler->deleteLater();
    delete record;
    // All data has arrived, but the file couldn't be put in its place, so the finished row becomes
    // a failed one.
    if (!renameError.isEmpty())
        setError(id, renameError);
}

void FileTransDlg::ft_error(int kind, int code, const QString &s)
{
    Q_UNUSED(code)
    TransferRecord *record = findRecord(sender());
    if (!record)
        return;
    // The same order as on completion: copy the id, remove the record, then show the error. The
    // handler is deleted through the event loop because it is the one emitting this signal.
    const int id = record->id;
    records_.removeAll(record);
    record->handler->deleteLater();
    delete record;
    // For these two kinds the handler's text is shown as the reason by itself; for the others it
    // is put into the wording of a file error.
    const bool ownText = kind == FileTransferHandler::TransferFailed || kind == FileTransferHandler::ChecksumMismatch;
    setError(id, ownText ? s : tr("File I/O error (%1)").arg(s));
}

// Removes a row whatever its state, ending the transfer if it still runs. The clear actions use it
// too, and an id that no longer exists does no harm.
void FileTransDlg::itemCancel(int id)
{
    if (TransferRecord *record = takeRecord(id)) {
        if (record->handler)
            record->handler->deleteLater();
        delete record;
    }
    // A Jingle row's transfer is forgotten once over, and ended now when it runs.
    const JingleRow jingle = jingleRows_.take(id);
    if (jingle.transfers) {
        jingle.transfers->dismissTransfer(jingle.transferId);
        jingle.transfers->cancelTransfer(jingle.transferId);
    }
    delete view_->itemById(id);
}

// Removes the row and, if it was the last, forgets the measured widths, so that a long name from
// before doesn't shape the columns of later transfers.
void FileTransDlg::itemClear(int id)
{
    itemCancel(id);
    if (view_->count() == 0)
        view_->columns()->reset();
}

void FileTransDlg::clearFinished()
{
    // The ids are collected first, because deleting a row shifts the numbers of those after it.
    QList<int> done;
    for (int row = 0; row < view_->count(); ++row) {
        if (view_->itemAtRow(row)->done)
            done << view_->itemAtRow(row)->id;
    }
    for (int id : std::as_const(done))
        itemCancel(id);
    if (view_->count() == 0)
        view_->columns()->reset();
}

// The opener is given the path of the file itself, not that of its folder.
void FileTransDlg::itemOpenDest(int id)
{
    if (FileTransItem *item = view_->itemById(id))
        folderOpener_(item->path);
}

// Reacts to ended transfers alone, so a file still being written isn't opened, and does nothing if
// the file has been moved or deleted since.
void FileTransDlg::openFile(const QModelIndex &index)
{
    FileTransItem *item = index.isValid() ? view_->itemAtRow(index.row()) : nullptr;
    if (!item || !item->done || !QFileInfo::exists(item->path))
        return;
    if (isExecutable(item->path))
        folderOpener_(item->path);
    else
        fileOpener_(item->path);
}
