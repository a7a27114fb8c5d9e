/*
 * Paints a room's occupant tree and turns mouse gestures on it into signals. Rows without a parent
 * are role group headings, rows with one are occupants, and both the delegate and the view branch
 * on that. The delegate keeps copies of colors, flags and sizes, which paint and sizeHint read, so
 * a changed option shows after updateSettings has run. What a row displays comes from the model
 * through its data roles. The view hands a double click, an insert gesture or a menu request on as
 * a signal carrying the nick.
 */
#include "gcuserview.h"

#include "avatarfactory.h"
#include "coloropt.h"
#include "gcusermodel.h"
#include "gcuserviewdelegate.h"
#include "iconset.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "occupantlistsettings.h"
#include "screenhelpers.h"
#include "statustype.h"

#include <QtCore/QSet>
#include <QtGui/QAccessible>
#include <QtGui/QHelpEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

// An index without status data gives a default-constructed status, since the variant conversion
// falls back to that.
XMPP::Status statusOf(const QModelIndex &index)
{
    return index.data(GCUserModel::StatusRole).value<XMPP::Status>();
}

// The model has two levels, so having a parent is enough to mark an occupant. The invalid index of
// a click below the last row gives false.
bool isOccupantRow(const QModelIndex &index)
{
    return index.isValid() && index.parent().isValid();
}

} // namespace

// The settings have to be usable already, because the constructor reads them at once. The view is
// the parent and so deletes the delegate.
GCUserViewDelegate::GCUserViewDelegate(const OccupantListSettings *settings, QTreeView *view)
    : QItemDelegate(view)
    , view(view)
    , settings(settings)
{
    updateSettings();
    // Other icons can have other heights, so the count is dropped and taken again when
    // statusChangesHeight next needs it.
    connect(KivIconset::instance(), &KivIconset::statusIconsetsChanged, this, [this] { statusHeights = 0; });
}

void GCUserViewDelegate::updateSettings()
{
    ColorOpt *colors = ColorOpt::instance();
    headerText = colors->color(
        QStringLiteral("options.ui.look.colors.contactlist.grouping.header-foreground"), QColor(0x5a, 0x5a, 0x5a));
    headerBackground = colors->color(
        QStringLiteral("options.ui.look.colors.contactlist.grouping.header-background"), QColor(0xf0, 0xf0, 0xf0));
    moderatorColor = settings->moderatorColor();
    participantColor = settings->participantColor();
    visitorColor = settings->visitorColor();
    noRoleColor = settings->noRoleColor();
    showGroups = settings->showsGroups();
    slimGroups = settings->slimGroupHeadings();
    nickColoring = settings->colorsNicks();
    showClients = settings->showsClientIcons();
    showAffiliations = settings->showsAffiliationIcons();
    showStatusIcons = settings->showsStatusIcons();
    showAvatars = settings->showsAvatars();
    avatarSize = pointsToPixels(settings->avatarSize());
    avatarsAtLeft = settings->avatarsAtLeft();
    avatarRadius = pointsToPixels(settings->avatarRadius());
    QFont font;
    const QString fontText = settings->font();
    // An empty or unreadable font text falls back to the view's font, so fontHeight comes from a
    // usable font either way.
    if (fontText.isEmpty() || !font.fromString(fontText))
        font = view->font();
    fontHeight = QFontMetrics(font).height();
    KivIconset *iconsets = KivIconset::instance();
    // One size serves all the icon kinds: the largest of the three sets, but at least 16, times
    // the scale of the view. Sets of 16, 20 and 18 at a scale of 1.5 give 30.
    const int largest = qMax(qMax(iconsets->clients().iconSize(), iconsets->system().iconSize()),
        qMax(iconsets->affiliations().iconSize(), 16));
    iconSize = largest * uiScaleFactor(view);
    // The icon heights are derived from fontHeight, so a count made with the old font no longer
    // holds.
    statusHeights = 0;
}

// Asks for a square of 0.93 of the text height, rounded, but the icon may come back in another
// size. With a text height of 20 the square is 19; an icon 22 high counts as 22, while one 30 high
// exceeds the limit of 24 and counts as 19.
int GCUserViewDelegate::statusIconHeight(int type) const
{
    const int square = int(fontHeight * 0.93 + 0.5);
    const int height = KivIconset::instance()->status(type).pixmap(QSize(square, square)).height();
    return height > fontHeight * 1.2 ? square : height;
}

// Tells whether a status change can alter a row's height, which decides if GCUserView::dataChanged
// may merely repaint. A statusHeights of 0 means not counted yet; a finished count is at least 1,
// so the measuring is done once until something resets it.
bool GCUserViewDelegate::statusChangesHeight() const
{
    if (!showStatusIcons)
        return false;
    if (statusHeights == 0) {
        QSet<int> heights;
        // Walks the types as consecutive integers, so a type placed outside these two bounds would
        // not be measured.
        for (int type = XMPP::Status::Offline; type <= XMPP::Status::FreeForChat; ++type)
            heights.insert(statusIconHeight(type));
        statusHeights = int(heights.size());
    }
    return statusHeights > 1;
}

void GCUserViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    if (!index.parent().isValid())
        paintGroup(painter, option, index);
    else
        paintContact(painter, option, index);
}

QSize GCUserViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return QSize(0, 0);
    // The base class supplies the width; the height is replaced in both branches below.
    QSize size = QItemDelegate::sizeHint(option, index);
    if (!index.parent().isValid()) {
        // With groups switched off the heading stays in the tree at height 0, so its occupants
        // remain reachable while paintGroup draws nothing.
        size.setHeight(showGroups ? fontHeight : 0);
        return size;
    }
    const int iconHeight = showStatusIcons ? statusIconHeight(statusTypeOf(statusOf(index))) : 0;
    const QRect textRect = option.fontMetrics.boundingRect(index.data(Qt::DisplayRole).toString());
    // The 2 extra pixels leave one above and one below the icon or avatar. Text of 17 and an icon
    // of 19 give 21; an avatar of 32 raises that to 34.
    int height = qMax(textRect.height(), iconHeight + 2);
    if (showAvatars && avatarSize + 2 > height)
        height = avatarSize + 2;
    size.setHeight(height);
    return size;
}

bool GCUserViewDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *itemView, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Q_UNUSED(option)
    if (!event || !index.isValid())
        return false;
    // The text comes from the model. Without one, false reports the event as not handled.
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty())
        return false;
    KivToolTip::showText(event->globalPos(), tip, itemView);
    return true;
}

// Adds the number of occupants to the heading, as in "Visitors  (3)"; an empty group shows its
// name alone.
QString GCUserViewDelegate::groupText(const QModelIndex &index)
{
    QString text = index.data(Qt::DisplayRole).toString();
    const int count = index.model()->rowCount(index);
    if (count > 0)
        text += QStringLiteral("  (%1)").arg(count);
    return text;
}

void GCUserViewDelegate::paintGroup(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!showGroups)
        return;
    painter->save();
    QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->setFont(option.font);
    if (!slimGroups || selected)
        painter->fillRect(rect, headerBackground);
    painter->setPen(QPen(headerText));
    // Centers the text by shifting the rectangle: a row of 20 with a font height of 16 moves it
    // down by 2.
    rect.translate(2, (rect.height() - option.fontMetrics.height()) / 2);
    const QString text = groupText(index);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
    if (slimGroups && !selected) {
        // The slim style draws a two-tone line from behind the text to near the right edge. In a
        // row 200 wide, text of 80 gives a line from 88 to 192; text of 190 would start it at 198,
        // so none is drawn.
        const int x1 = option.fontMetrics.horizontalAdvance(text) + 8;
        const int x2 = rect.width() - 8;
        if (x1 < x2) {
            const int y = rect.top() + rect.height() / 2 - 1;
            painter->setPen(QPen(headerBackground));
            painter->drawLine(x1, y, x2, y);
            painter->setPen(QPen(headerText));
            painter->drawLine(x1, y + 1, x2, y + 1);
        }
    }
    painter->restore();
}

// Works from the left and right edges inwards: avatar and status icon each cut their share off
// rect, and the nick gets what is left. The background and the icons at the right go by the whole
// row in opt.rect instead.
void GCUserViewDelegate::paintContact(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    QStyleOptionViewItem opt = option;
    QPalette palette = opt.palette;
    const XMPP::Status status = statusOf(index);
    const int spacing = qMax(1, fontHeight / 3);
    if (nickColoring) {
        QColor color;
        switch (status.mucItem().role()) {
        case XMPP::MUCItem::Moderator:
            color = moderatorColor;
            break;
        case XMPP::MUCItem::Participant:
            color = participantColor;
            break;
        case XMPP::MUCItem::Visitor:
            color = visitorColor;
            break;
        default:
            color = noRoleColor;
        }
        // The role color replaces only the normal text color. A selected row is drawn with
        // HighlightedText and so doesn't show it.
        palette.setBrush(QPalette::All, QPalette::Text, color);
    }
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor background = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    painter->fillRect(opt.rect, background);
    QRect rect = opt.rect;

    if (showAvatars) {
        QPixmap avatar = index.data(GCUserModel::AvatarRole).value<QPixmap>();
        if (avatar.isNull())
            avatar = IconsetFactory::iconPixmap(QStringLiteral("kiv/default_avatar"), QSize(avatarSize, avatarSize));
        avatar = AvatarFactory::roundedPixmap(avatar, avatarRadius, avatarSize);
        // A pixmap for a dense screen has more pixels than it covers: 64 pixels at a ratio of 2
        // take up 32 here.
        QRect avatarRect(QPoint(), avatar.size() / avatar.devicePixelRatio());
        if (avatarsAtLeft) {
            avatarRect.moveTopLeft(rect.topLeft() + QPoint(1, 1));
            rect.setLeft(avatarRect.right() + spacing);
        } else {
            avatarRect.moveTopRight(rect.topRight() + QPoint(-1, 1));
            rect.setRight(avatarRect.left() - spacing);
        }
        painter->drawPixmap(avatarRect, avatar);
    }

    if (showStatusIcons) {
        QImage image = KivIconset::instance()->status(status).pixmap(QSize(iconSize, iconSize)).toImage();
        // Only an icon that is too high is scaled, in proportion; a smaller one keeps its size and
        // is centered in the row.
        if (image.height() > iconSize)
            image = image.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QRect iconRect(QPoint(), image.size());
        iconRect.moveTop(rect.top() + (rect.height() - iconRect.height()) / 2);
        iconRect.moveLeft(rect.left() + 2);
        painter->drawImage(iconRect, image);
        rect.setLeft(iconRect.right() + spacing);
    }

    painter->setPen(QPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text)));
    painter->setFont(opt.font);
    // Keeps a long nick from running over an avatar at the right.
    painter->setClipRect(rect);
    const QString nick = index.data(Qt::DisplayRole).toString();
    const QRect textRect
        = opt.fontMetrics.boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, nick);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, nick);

    QList<QPixmap> icons;
    // Collects an icon only if the model names one and the icon set has it, so a missing icon
    // takes no space.
    auto addIcon = [&](int role) {
        const QString name = index.data(role).toString();
        if (name.isEmpty())
            return;
        const QPixmap pixmap = IconsetFactory::iconPixmap(name, QSize(iconSize, iconSize));
        if (!pixmap.isNull())
            icons.append(pixmap);
    };
    // The first icon collected is drawn furthest right, so the affiliation stands at the edge and
    // the client to its left.
    if (showAffiliations)
        addIcon(GCUserModel::AffiliationIconRole);
    if (showClients)
        addIcon(GCUserModel::ClientIconRole);
    // Ends the clip to rect, since the icons are placed against the edge of the whole row.
    painter->restore();

    if (icons.isEmpty())
        return;
    // Starting at the number of icons reserves one pixel of gap for each. Two icons 16 wide need
    // 34, so with a right edge of 199 the fade runs from 145 to 165 and the icons start at 184 and
    // 167.
    int total = icons.size();
    for (const QPixmap &icon : icons)
        total += icon.width() / icon.devicePixelRatio();
    const QRect row = opt.rect;
    const int fadeStart = row.right() - total - 20;
    QLinearGradient fade(fadeStart, 0, row.right() - total, 0);
    QColor transparent = background;
    transparent.setAlpha(0);
    // The nick fades out into the row's own background, which is solid from where the icons begin.
    fade.setColorAt(0, transparent);
    fade.setColorAt(1, background);
    painter->fillRect(QRect(QPoint(fadeStart, row.top()), QPoint(row.right(), row.bottom())), fade);
    int right = row.right();
    for (const QPixmap &icon : icons) {
        const QSize size = icon.size() / icon.devicePixelRatio();
        painter->drawPixmap(
            QRect(QPoint(right - size.width() + 1, row.top() + (row.height() - size.height()) / 2), size), icon);
        right -= size.width() + 1;
    }
}

// The settings are created before the delegate, whose constructor reads them; the member order in
// the class ensures this.
GCUserView::GCUserView(QWidget *parent, OptionsTree *options)
    : QTreeView(parent)
    , settings_(new OccupantListSettings(options ? options : KivOptions::instance(), this))
    , delegate_(new GCUserViewDelegate(settings_, this))
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // Occupants start at the same left edge as their headings. The line in paintGroup counts from
    // x 0 and relies on rows starting there.
    setIndentation(0);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragDropMode(QAbstractItemView::DragOnly);
    setItemDelegate(delegate_);
    connect(this, &QAbstractItemView::doubleClicked, this, &GCUserView::qlv_doubleClicked);
}

// Ranges, headings and rows whose height may change take the full path of the tree view. So does
// everything while accessibility is active, since the base class is what reports the change to a
// screen reader.
void GCUserView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // One occupant's row changed, as at each presence: the tree view would walk the rows
    // above it to find where it sits, which for every presence of a large room adds up to
    // a freeze. Its height stays, so repainting is all it needs; a repaint is done once
    // for all changes before the next paint.
    if (topLeft == bottomRight && isOccupantRow(topLeft) && !delegate_->statusChangesHeight()
        && !QAccessible::isActive()) {
        viewport()->update();
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

// A repaint alone would still use the delegate's old copies.
void GCUserView::updateSettings()
{
    delegate_->updateSettings();
    viewport()->update();
}

void GCUserView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // The middle button counts with any modifier, the left one only with Shift alone. A press
    // taken here doesn't reach the base class, so selection and current row stay as they are.
    if (isOccupantRow(index)
        && (event->button() == Qt::MiddleButton
            || (event->button() == Qt::LeftButton && event->modifiers() == Qt::ShiftModifier))) {
        emit insertNick(index.data(Qt::DisplayRole).toString());
        return;
    }
    QTreeView::mousePressEvent(event);
}

void GCUserView::contextMenuEvent(QContextMenuEvent *event)
{
    // Going by the current row rather than the pointer lets the menu key work too. A right press
    // has already gone through the base class, which makes the row under it current.
    const QModelIndex index = currentIndex();
    if (isOccupantRow(index)) {
        emit contextMenuRequested(index.data(Qt::DisplayRole).toString());
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void GCUserView::qlv_doubleClicked(const QModelIndex &index)
{
    if (!isOccupantRow(index))
        return;
    // Only the exact value "message" asks for a message; anything else opens a chat.
    const bool message = settings_->defaultOutgoingType() == QLatin1String("message");
    emit action(index.data(Qt::DisplayRole).toString(), statusOf(index), message ? SendMessage : OpenChat);
}
