/*
 * Paints and measures the rows of a contact list, and handles their inline editing. Options and
 * colours are read into fields of Private, and recomputeGeometry() turns them into rectangles
 * relative to a row's top left corner. paint() first stores the style option of the row in
 * Private, then the drawing method for the row's kind shifts and widens those rectangles to fit
 * it, so the layout must exist before the first paint. Alerting and animated rows are held in two
 * sets, each with a timer that keeps repainting them while the set has entries.
 */
#include "contactlistviewdelegate.h"

#include "activity.h"
#include "avatarfactory.h"
#include "coloropt.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "iconset.h"
#include "iconsetfactory.h"
#include "jid.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "mood.h"
#include "screenhelpers.h"
#include "statustype.h"

#include <QtCore/QCache>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <optional>

namespace {

// readOption() cuts this prefix off before it looks a name up:
// "options.ui.contactlist.avatars.size" is matched as "avatars.size".
const QString listPrefix = QStringLiteral("options.ui.contactlist.");
const QString colorPrefix = QStringLiteral("options.ui.look.colors.contactlist.");
const QString fontOption = QStringLiteral("options.ui.look.font.contactlist");
// Begins with colorPrefix, yet readColor() has no entry for it: readOption() puts this colour into
// the view's palette instead of a field.
const QString backgroundOption = QStringLiteral("options.ui.look.colors.contactlist.background");
const QString slimOption = QStringLiteral("options.ui.look.contactlist.use-slim-group-headings");
const QString outlinedOption = QStringLiteral("options.ui.look.contactlist.use-outlined-group-headings");

QVariant option(const QString &name, const QVariant &fallback)
{
    return KivOptions::instance()->getOption(name, fallback);
}

// Turns an unscaled icon size into device size: 16x16 at scale 2 becomes 32x32.
QSize scaled(const QSize &size, int scale)
{
    return QSize(size.width() * scale, size.height() * scale);
}

// A rounded picture of the avatar cache, as a row paints it.
struct RoundedKey {
    // The picture's QPixmap::cacheKey(). Altering a pixmap gives it a new key, so a changed avatar
    // misses the cache instead of showing its old rounding.
    qint64 source;
    // Radius and edge belong to the key, so a change of either option needs no clearing of the
    // cache; the old entries just age out.
    int radius;
    int edge;

    bool operator==(const RoundedKey &other) const
    {
        return source == other.source && radius == other.radius && edge == other.edge;
    }
};

// Must cover no field that operator== ignores, as equal keys have to hash alike. QCache finds it
// by argument-dependent lookup, so it stays in the namespace of RoundedKey.
size_t qHash(const RoundedKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.source, key.radius, key.edge);
}

// Moves the rectangle vertically and keeps its size and its left edge. A line at top 10 with
// height 20 puts a rectangle 16 high at top 12; one taller than the line sticks out above and
// below.
void centreVertically(QRect &rect, const QRect &line)
{
    rect.moveTop(line.top() + (line.height() - rect.height()) / 2);
}

} // namespace

// Holds the settings, layout and repaint timers behind the delegate. It is a QObject child of the
// delegate and dies with it. As Q_OBJECT is used in a source file, the .moc include at the end is
// needed for its signals and slots to link.
class ContactListViewDelegate::Private : public QObject {
    Q_OBJECT
public:
    Private(ContactListViewDelegate *delegate, QAbstractItemView *view);

    ContactListViewDelegate *delegate;
    QAbstractItemView *view;
    // Style option of the row being painted. The delegate's paint() fills it before it calls
    // Private::paint(), and the drawing methods read the row rectangle, state and palette from
    // here; outside a paint it describes whichever row came last.
    QStyleOptionViewItem opt;
    // Pixels left free to the right of the editor of a group name.
    const int groupEditorMargin = 5;
    // Edge before scaling; recomputeGeometry() and sizeHint() multiply it by scale().
    int statusIconSize = 16;
    // Already in pixels: readOption() converts the option from points.
    int avatarRadius = 5;
    QTimer *alertTimer;
    QTimer *animTimer;
    QFont contactFont;
    QFont statusFont;
    // QFontMetrics has no default constructor, hence the placeholder fonts; reading the font
    // option replaces both.
    QFontMetrics contactMetrics { QFont() };
    QFontMetrics statusMetrics { QFont() };
    bool showStatusMessages = true;
    bool twoLineStatus = true;
    bool showClientIcons = true;
    bool showAllClientIcons = false;
    bool showMoodIcons = true;
    bool showActivityIcons = true;
    bool showTuneIcons = true;
    bool showGeolocationIcons = true;
    bool showAvatars = true;
    bool useDefaultAvatar = true;
    bool avatarAtLeft = true;
    bool showStatusIcons = true;
    bool statusIconOverAvatar = true;
    bool slimGroup = false;
    bool outlinedGroup = false;
    // Shared by all animated rows, so that they change colour in step.
    bool animPhase = false;
    // Rounding a picture for every row painted would make scrolling slow: the rounded
    // ones are kept by the picture they came from, as long as that one is not changed.
    mutable QCache<RoundedKey, QPixmap> roundedAvatars { 8192 };
    // Loaded on first need from the const avatarPixmap(), hence mutable.
    mutable QPixmap defaultAvatar;
    // Edge that defaultAvatar was loaded for. No real edge is -1, so that value forces a reload.
    mutable int defaultAvatarEdge = -1;
    // Persistent indexes follow their rows when the model moves them and turn invalid when the
    // rows are removed; repaintRows() weeds those out.
    QSet<QPersistentModelIndex> alertingIndexes;
    QSet<QPersistentModelIndex> animatingIndexes;
    // A colour may be invalid. For the name and the status message drawContact() then keeps the
    // colour of the palette.
    QColor awayColor, dndColor, offlineColor, onlineColor, animationColor1, animationColor2, statusMessageColor,
        headerBackgroundColor, headerForegroundColor, groupBackgroundColor, groupForegroundColor;
    // Layout of a contact row relative to the row's top left corner and for the smallest width.
    // contactRect encloses the avatar slot and the text block, and the block holds the two lines.
    // recomputeGeometry() is the place that changes them; drawContact() works on shifted copies.
    QRect contactRect, avatarSlotRect, textBlockRect, firstLineRect, secondLineRect, avatarRect, statusIconRect,
        statusTextRect, iconStripRect, nameRect;

    // Never below 1, so multiplying by it can't collapse a size to zero.
    int scale() const { return qMax(1, uiScaleFactor(view)); }

    // Not const because asking for the icon also enters the row in the set of alerting rows or
    // takes it out.
    virtual QPixmap statusPixmap(const QModelIndex &index, const QSize &size);
    virtual QList<QPixmap> clientPixmaps(const QModelIndex &index) const;
    virtual QPixmap avatarPixmap(const QModelIndex &index) const;
    virtual void recomputeGeometry();
    virtual void setAlertEnabled(const QModelIndex &index, bool on);
    virtual void setAnimEnabled(const QModelIndex &index, bool on);

    // Returns whether the option changes the layout; unknown keys give nullopt.
    std::optional<bool> readOption(const QString &key);
    void readColor(const QString &key);
    // Repaints the rows of a set, after dropping those whose role no longer holds.
    void repaintRows(QSet<QPersistentModelIndex> &set, int role);

    void paint(QPainter *painter, const QModelIndex &index);
    void drawAccount(QPainter *painter, const QModelIndex &index);
    void drawGroup(QPainter *painter, const QModelIndex &index);
    void drawContact(QPainter *painter, const QModelIndex &index);
    void drawBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    QColor backgroundColor(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void drawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QString &text) const;
    QRect relativeRect(const QStyleOptionViewItem &option, const QSize &size, const QRect &previous, int spacing) const;
    QPixmap iconPixmap(const QString &name) const;
    QSize fittedIconSize(const QPixmap &pixmap, const QRect &row) const;

public slots:
    // The key "*" stands for all options, here and in colorOptionChanged().
    void optionChanged(const QString &option);
    void colorOptionChanged(const QString &option);
    void updateAlerts();
    void updateAnim();
    void rosterIconsSizeChanged(int size);

signals:
    void geometryUpdated();
};

ContactListViewDelegate::Private::Private(ContactListViewDelegate *delegate, QAbstractItemView *view)
    : QObject(delegate)
    , delegate(delegate)
    , view(view)
    , alertTimer(new QTimer(this))
    , animTimer(new QTimer(this))
{
    // Both timers stay stopped until a row enters their set. Alerting rows are repainted ten times
    // a second, while animated ones swap colour every 300 ms.
    alertTimer->setInterval(100);
    animTimer->setInterval(300);
    connect(alertTimer, &QTimer::timeout, this, &Private::updateAlerts);
    connect(animTimer, &QTimer::timeout, this, &Private::updateAnim);
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &Private::optionChanged);
    connect(ColorOpt::instance(), &ColorOpt::changed, this, &Private::colorOptionChanged);
    connect(KivIconset::instance(), &KivIconset::rosterIconsSizeChanged, this, &Private::rosterIconsSizeChanged);
    // A new iconset needs just a repaint here, as a change of size arrives by its own signal.
    // update() is overloaded, so the variant without arguments must be named.
    connect(
        KivIconset::instance(), &KivIconset::statusIconsetsChanged, view->viewport(), qOverload<>(&QWidget::update));

    // The size has to be known before the first layout. If the named set isn't in the roster map,
    // the size of a default-constructed Iconset is used.
    const QString statusSet = option(QStringLiteral("options.iconsets.status"), QStringLiteral("default")).toString();
    const auto &roster = KivIconset::instance()->roster;
    statusIconSize = roster.contains(statusSet) ? roster.value(statusSet).iconSize() : Iconset().iconSize();

    // Order matters: "*" loads the values but returns without a layout, and recomputeGeometry()
    // needs the font metrics, the flags and the avatar size loaded here.
    optionChanged(QStringLiteral("*"));
    colorOptionChanged(QStringLiteral("*"));
    recomputeGeometry();
    view->viewport()->update();
}

// Reads one option into its field and reports true if the row layout depends on it, false if a
// repaint is enough. Whole keys are compared first, then the name after listPrefix is looked up in
// the table, then the options that need converting are tried.
std::optional<bool> ContactListViewDelegate::Private::readOption(const QString &key)
{
    auto flag = [&key](bool &target, const QString &name, bool fallback) {
        target = option(name, fallback).toBool();
        Q_UNUSED(key)
    };
    // The status line uses the application's font family, two points smaller than the contact font
    // but at least 7: 11 gives 9, and 8 gives 7. A contact font sized in pixels reports -1 points
    // and so also ends at 7.
    if (key == fontOption) {
        contactFont.fromString(option(fontOption, QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0")).toString());
        contactMetrics = QFontMetrics(contactFont);
        statusFont = QApplication::font();
        statusFont.setPointSize(qMax(contactFont.pointSize() - 2, 7));
        statusMetrics = QFontMetrics(statusFont);
        return true;
    }
    // The colour goes into the view's palette as Base, from where it comes back to the drawing
    // methods through the style option. An invalid colour restores the application's own base, so
    // unsetting the option works.
    if (key == backgroundOption) {
        const QColor color = ColorOpt::instance()->color(backgroundOption);
        QPalette palette = view->palette();
        palette.setBrush(
            QPalette::All, QPalette::Base, color.isValid() ? QBrush(color) : QApplication::palette().base());
        view->setPalette(palette);
        return false;
    }
    // Slim and outlined headings differ in drawing alone; sizeHint() looks at neither flag, so no
    // new layout is asked for.
    if (key == slimOption) {
        flag(slimGroup, key, false);
        return false;
    }
    if (key == outlinedOption) {
        flag(outlinedGroup, key, false);
        return false;
    }
    if (!key.startsWith(listPrefix))
        return std::nullopt;
    const QString name = key.mid(listPrefix.size());
    // The pointer to member lets one loop set every plain flag. The fallback applies while the
    // option is unset, and relayout becomes the return value.
    struct Flag {
        const char *name;
        bool Private::*member;
        bool fallback;
        bool relayout;
    };
    // Two entries need no layout: the height of the icon strip depends on whether client icons are
    // shown, not on how many, and a default avatar fills the same slot as a real one.
    static const Flag flags[] = {
        { "status-messages.show", &Private::showStatusMessages, true, true },
        { "show-client-icons", &Private::showClientIcons, true, true },
        { "show-all-client-icons", &Private::showAllClientIcons, false, false },
        { "show-mood-icons", &Private::showMoodIcons, true, true },
        { "show-activity-icons", &Private::showActivityIcons, true, true },
        { "show-tune-icons", &Private::showTuneIcons, true, true },
        { "show-geolocation-icons", &Private::showGeolocationIcons, true, true },
        { "avatars.show", &Private::showAvatars, true, true },
        { "avatars.use-default-avatar", &Private::useDefaultAvatar, true, false },
        { "avatars.avatars-at-left", &Private::avatarAtLeft, true, true },
        { "show-status-icons", &Private::showStatusIcons, true, true },
        { "status-icon-over-avatar", &Private::statusIconOverAvatar, true, true },
    };
    for (const Flag &entry : flags) {
        if (name == QLatin1String(entry.name)) {
            this->*entry.member = option(key, entry.fallback).toBool();
            return entry.relayout;
        }
    }
    // Stored inverted: the option asks for a single line, the field says whether there are two.
    if (name == QLatin1String("status-messages.single-line")) {
        twoLineStatus = !option(key, false).toBool();
        return true;
    }
    // Sets the size alone and resets the position to 0,0; recomputeGeometry() has to run
    // afterwards to put the avatar back in its place.
    if (name == QLatin1String("avatars.size")) {
        const int edge = pointsToPixels(option(key, 26).toInt());
        avatarRect = QRect(0, 0, edge, edge);
        return true;
    }
    if (name == QLatin1String("avatars.radius")) {
        avatarRadius = pointsToPixels(option(key, 5).toInt());
        return false;
    }
    return std::nullopt;
}

// Reloads one option and does as much as its change calls for: nothing for an unknown key, a
// repaint for looks, and a new layout plus new row heights where readOption() returns true.
void ContactListViewDelegate::Private::optionChanged(const QString &key)
{
    // The default picture may come from another iconset now.
    defaultAvatarEdge = -1;
    // Loading everything neither lays out nor repaints; the constructor does both once afterwards.
    if (key == QLatin1String("*")) {
        // Names that readOption() knows below listPrefix. An option added there must be listed
        // here too, or it keeps its initial value until it is changed.
        static const char *const all[] = { "status-messages.show", "status-messages.single-line", "show-client-icons",
            "show-all-client-icons", "show-mood-icons", "show-activity-icons", "show-tune-icons",
            "show-geolocation-icons", "avatars.show", "avatars.use-default-avatar", "avatars.avatars-at-left",
            "avatars.size", "avatars.radius", "show-status-icons", "status-icon-over-avatar" };
        readOption(fontOption);
        readOption(backgroundOption);
        readOption(slimOption);
        readOption(outlinedOption);
        for (const char *name : all)
            readOption(listPrefix + QLatin1String(name));
        return;
    }
    // Three outcomes: an empty optional means the key isn't ours, while a contained false still
    // leads to the repaint below. Testing relayout and testing *relayout are therefore different
    // questions.
    const std::optional<bool> relayout = readOption(key);
    if (!relayout)
        return;
    if (*relayout) {
        recomputeGeometry();
        // The view keeps the row heights it measured until told they changed.
        emit delegate->sizeHintChanged(QModelIndex());
    }
    view->viewport()->update();
}

// Reads the colour with this key, or with "*" every colour in the table. A key that isn't in the
// table changes nothing.
void ContactListViewDelegate::Private::readColor(const QString &key)
{
    struct Entry {
        const char *name;
        QColor Private::*member;
    };
    static const Entry entries[] = {
        { "status.away", &Private::awayColor },
        { "status.do-not-disturb", &Private::dndColor },
        { "status.offline", &Private::offlineColor },
        { "status.online", &Private::onlineColor },
        { "status-change-animation1", &Private::animationColor1 },
        { "status-change-animation2", &Private::animationColor2 },
        { "status-messages", &Private::statusMessageColor },
        { "profile.header-background", &Private::headerBackgroundColor },
        { "profile.header-foreground", &Private::headerForegroundColor },
        { "grouping.header-background", &Private::groupBackgroundColor },
        { "grouping.header-foreground", &Private::groupForegroundColor },
    };
    for (const Entry &entry : entries) {
        const QString name = colorPrefix + QLatin1String(entry.name);
        if (key == QLatin1String("*") || key == name)
            this->*entry.member = ColorOpt::instance()->color(name);
    }
}

// Colours never alter sizes, so a repaint is enough.
void ContactListViewDelegate::Private::colorOptionChanged(const QString &key)
{
    if (!key.startsWith(colorPrefix) && key != QLatin1String("*"))
        return;
    readColor(key);
    // The constructor, which passes "*", does its own repaint.
    if (key == QLatin1String("*"))
        return;
    // This colour is used for the second line only. In single-line mode the message is part of the
    // name and takes the name's colour, so nothing visible changes.
    if (key == colorPrefix + QLatin1String("status-messages") && !(showStatusMessages && twoLineStatus))
        return;
    view->viewport()->update();
}

// Takes the unscaled size; the layout applies the scale.
void ContactListViewDelegate::Private::rosterIconsSizeChanged(int size)
{
    statusIconSize = size;
    recomputeGeometry();
    view->viewport()->update();
}

// Computes sizes from the inside out (icons, lines, text block, whole row) and then positions from
// the outside in. Later steps read what earlier ones set, so their order can't be changed freely.
// Widths are minimal ones, which drawContact() stretches to the real row.
void ContactListViewDelegate::Private::recomputeGeometry()
{
    const int s = scale();
    const bool twoLines = showStatusMessages && twoLineStatus;
    nameRect.setSize(QSize(16, contactMetrics.height()));

    // The strip is as high as the tallest icon kind that is switched on: moods of 16 and clients
    // of 20 give 20. Its width stays 0 because it depends on the icons of the single contact.
    int strip = 0;
    KivIconset *iconsets = KivIconset::instance();
    if (showMoodIcons)
        strip = qMax(strip, iconsets->moods().iconSize());
    if (showActivityIcons)
        strip = qMax(strip, iconsets->activities().iconSize());
    if (showClientIcons)
        strip = qMax(strip, iconsets->clients().iconSize());
    // Tune and geolocation icons are both measured by the system iconset, so either flag brings
    // its size in.
    if (showGeolocationIcons || showTuneIcons)
        strip = qMax(strip, iconsets->system().iconSize());
    iconStripRect.setSize(QSize(0, strip * s));

    statusIconRect.setSize(scaled(QSize(statusIconSize, statusIconSize), s));
    // An icon lying over the avatar takes no room in the first line. Otherwise it needs its own
    // width and a gap of 3 units, the same gap drawContact() leaves before the name.
    const int iconHeight = statusIconOverAvatar ? 0 : statusIconRect.height();
    const int iconWidth = statusIconOverAvatar ? 0 : statusIconRect.width() + 3 * s;
    firstLineRect.setSize(
        QSize(iconWidth + iconStripRect.width() + nameRect.width(), qMax(qMax(nameRect.height(), strip), iconHeight)));
    // Two lines are stacked with 2 units between them: lines of 18 and 14 at scale 1 make a block
    // of 34. With one line the second is empty and the block equals the first.
    if (twoLines) {
        statusTextRect.setSize(QSize(16, statusMetrics.height()));
        secondLineRect.setSize(QSize(firstLineRect.width(), statusTextRect.height()));
        textBlockRect.setSize(QSize(firstLineRect.width(), firstLineRect.height() + secondLineRect.height() + 2 * s));
    } else {
        secondLineRect.setSize(QSize(0, 0));
        textBlockRect.setSize(firstLineRect.size());
    }

    QSize contactSize;
    if (showAvatars) {
        // Over an avatar the icon shrinks to 12 units, whatever the iconset's size. This replaces
        // the size set above, so it must come before the icon is placed.
        if (statusIconOverAvatar)
            statusIconRect.setSize(scaled(QSize(12, 12), s));
        avatarSlotRect.setSize(avatarRect.size());
        contactSize = QSize(textBlockRect.width() + avatarSlotRect.width() + 6 * s,
            qMax(textBlockRect.height(), avatarSlotRect.height()));
    } else {
        avatarSlotRect.setSize(QSize(0, 0));
        contactSize = textBlockRect.size();
    }
    contactRect.setSize(contactSize);
    // A margin of 2 units at the top and left; sizeHint() adds 4 units in each direction, which
    // leaves the same margin at the bottom and right.
    contactRect.setTopLeft(QPoint(2 * s, 2 * s));

    int gap = 2 * s;
    int textOffset = 0;
    int avatarOffset = 0;
    // Text lower than the avatar is centred beside it. With two lines the spare height is split
    // into three equal parts, above, between and below, if a part exceeds the normal gap. At scale
    // 1, a 34 high block by a 44 high avatar gives parts of 3, so offset and gap become 3; by a 40
    // high avatar the part is 2, so the gap stays 2 and the offset is 3.
    if (showAvatars && textBlockRect.height() < avatarSlotRect.height()) {
        textOffset = (avatarSlotRect.height() - textBlockRect.height()) / 2;
        if (twoLines) {
            const int third = (avatarSlotRect.height() - textBlockRect.height()) / 3;
            if (third > 2 * s) {
                gap = third;
                textOffset = third;
                textBlockRect.setHeight(third + secondLineRect.height() + firstLineRect.height());
            }
        }
    } else if (showAvatars && avatarSlotRect.height() < textBlockRect.height()) {
        // The reverse case: the text is higher, so the avatar is centred beside it.
        avatarOffset = (textBlockRect.height() - avatarSlotRect.height()) / 2;
    }
    if (showAvatars)
        avatarSlotRect.moveTop(contactRect.top() + avatarOffset);
    // The block has to be placed before the lines, which take their top from it and from each
    // other.
    textBlockRect.moveTop(contactRect.top() + textOffset);
    firstLineRect.moveTop(textBlockRect.top());
    secondLineRect.moveTop(firstLineRect.bottom() + gap);

    // Avatar and text go to opposite edges of the row. An icon over the avatar sits in the lower
    // corner that faces the text.
    if (showAvatars) {
        if (avatarAtLeft) {
            textBlockRect.moveRight(contactRect.right());
            avatarSlotRect.moveLeft(contactRect.left());
            if (statusIconOverAvatar)
                statusIconRect.moveBottomRight(avatarSlotRect.bottomRight());
        } else {
            textBlockRect.moveLeft(contactRect.left());
            avatarSlotRect.moveRight(contactRect.right());
            if (statusIconOverAvatar)
                statusIconRect.moveBottomLeft(avatarSlotRect.bottomLeft());
        }
        // avatarRect is the rectangle the picture is drawn into, so it must follow the slot.
        avatarRect.moveTopLeft(avatarSlotRect.topLeft());
    } else {
        textBlockRect.moveLeft(contactRect.left());
    }
    firstLineRect.moveLeft(textBlockRect.left());
    secondLineRect.moveLeft(textBlockRect.left());

    // An icon over the avatar already has its place. Otherwise it is centred on the first line,
    // and drawContact() decides its horizontal position, which depends on the text direction.
    if (!(statusIconOverAvatar && showAvatars))
        centreVertically(statusIconRect, firstLineRect);
    centreVertically(iconStripRect, firstLineRect);
    centreVertically(nameRect, firstLineRect);
    centreVertically(statusTextRect, secondLineRect);
    emit geometryUpdated();
}

// Rows enter and leave a set as they are painted; its timer runs exactly while it holds rows.
static void markRow(QSet<QPersistentModelIndex> &set, QTimer *timer, const QModelIndex &index, bool on)
{
    // Painting calls this again and again for the same row, so a row already in the set must
    // change nothing; restarting the timer each time would keep pushing its tick back.
    const QPersistentModelIndex row(index);
    if (on && !set.contains(row)) {
        set.insert(row);
        if (!timer->isActive())
            timer->start();
    } else if (!on && set.remove(row) && set.isEmpty()) {
        // Reached only when this very call removed the last row, since remove() returns false for
        // a row that wasn't there.
        timer->stop();
    }
}

// Called by statusPixmap() whenever an account or contact is painted.
void ContactListViewDelegate::Private::setAlertEnabled(const QModelIndex &index, bool on)
{
    markRow(alertingIndexes, alertTimer, index, on);
}

// Called by drawContact() on each paint, with the current value of the animation role.
void ContactListViewDelegate::Private::setAnimEnabled(const QModelIndex &index, bool on)
{
    markRow(animatingIndexes, animTimer, index, on);
}

// Runs on each tick of the timer that belongs to the set. Rows are grouped by parent and each
// group is repainted as one area from its first to its last row: rows 3, 7 and 5 under one parent
// become the span 3 to 7, rows between included.
void ContactListViewDelegate::Private::repaintRows(QSet<QPersistentModelIndex> &set, int role)
{
    // A copy to walk over, as the loop removes entries from the set itself. It is cheap: Qt
    // containers share their data until one of them is changed.
    const QSet<QPersistentModelIndex> rows = set;
    struct Span {
        int first;
        int last;
    };
    // Keyed by parent, because row numbers can only be compared among siblings. Top-level rows
    // share the invalid index as their key.
    QHash<QPersistentModelIndex, Span> spans;
    for (const QPersistentModelIndex &row : rows) {
        // Painting drops a row that stopped, but a row out of sight is never painted.
        if (!row.isValid() || !row.data(role).toBool()) {
            set.remove(row);
            continue;
        }
        auto it = spans.find(row.parent());
        if (it == spans.end()) {
            spans.insert(row.parent(), { row.row(), row.row() });
        } else {
            it->first = qMin(it->first, row.row());
            it->last = qMax(it->last, row.row());
        }
    }
    // A set that lost its last row stops its timer here too, so nothing ticks for nothing.
    if (set.isEmpty())
        (&set == &alertingIndexes ? alertTimer : animTimer)->stop();
    // Comes after the clean-up on purpose: rows that ended are dropped and the timer can stop even
    // while the view is hidden.
    QAbstractItemModel *model = view->model();
    if (!model || !view->isVisible())
        return;
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        const QModelIndex parent = it.key();
        const QRect first = view->visualRect(model->index(it->first, 0, parent));
        const QRect last = view->visualRect(model->index(it->last, 0, parent));
        view->viewport()->update(first.united(last));
    }
}

// Changes no state: the repaint makes statusPixmap() fetch the alert icon anew.
void ContactListViewDelegate::Private::updateAlerts()
{
    repaintRows(alertingIndexes, ContactListModel::AlertingRole);
}

// The phase flips before the repaint, so the rows are painted in the new colour.
void ContactListViewDelegate::Private::updateAnim()
{
    animPhase = !animPhase;
    repaintRows(animatingIndexes, ContactListModel::StatusAnimationRole);
}

// ---------------------------------------------------------------------------------------
// Painting

QColor ContactListViewDelegate::Private::backgroundColor(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (option.state & QStyle::State_Active)                                ? QPalette::Active
                                                                               : QPalette::Inactive;
    // Precedence: the selection wins over the model's background, which wins over Base of the
    // palette. Account and group rows rely on the last step, as they put their own colour into
    // Base.
    if (option.showDecorationSelected && (option.state & QStyle::State_Selected))
        return option.palette.color(group, QPalette::Highlight);
    const QVariant brush = index.data(Qt::BackgroundRole);
    if (brush.canConvert<QBrush>() && brush.isValid())
        return brush.value<QBrush>().color();
    return option.palette.color(group, QPalette::Base);
}

void ContactListViewDelegate::Private::drawBackground(QPainter *painter, const QStyleOptionViewItem &option) const
{
    // The row may be indented; the fill starts at the left edge of the viewport, so the
    // indentation gets the same colour.
    QRect rect = option.rect;
    rect.setLeft(0);
    const QColor color = backgroundColor(option, option.index);
    const bool selected = option.showDecorationSelected && (option.state & QStyle::State_Selected);
    if (selected) {
        painter->fillRect(rect, color);
        return;
    }
    // The brush origin is put back so that later painting with this painter is unaffected.
    const QPointF origin = painter->brushOrigin();
    painter->setBrushOrigin(rect.topLeft());
    painter->fillRect(rect, color);
    painter->setBrushOrigin(origin);
}

// Draws one line of text, centred vertically by the height of the font in the option. It leaves
// its pen and font set on the painter, so a caller that needs the former ones has to save them.
void ContactListViewDelegate::Private::drawText(
    QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QString &text) const
{
    if (text.isEmpty())
        return;
    const int fontHeight = option.fontMetrics.height();
    QRect target = rect;
    // A rectangle 30 high and a font 18 high move the text down by 6. Only the top moves; the size
    // stays.
    target.moveTop(rect.top() + (rect.height() - fontHeight) / 2);
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (option.state & QStyle::State_Active)                                ? QPalette::Active
                                                                               : QPalette::Inactive;
    // Callers set the text colour through Text in the palette. A selected row uses HighlightedText
    // instead, so status colours give way to the selection.
    painter->setPen(option.palette.color(
        group, (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    if (option.direction == Qt::RightToLeft)
        textOption.setAlignment(Qt::AlignRight);
    // Names and status messages come from other people: plain text, never markup.
    painter->drawText(target, text, textOption);
}

// Places an item in the row next to the previous one, mirrored for right-to-left. With a valid
// size the result has that size and is shifted by one pixel; with QSize() it takes the rest of the
// row. An invalid previous rectangle, such as QRect() or one of zero width, means starting at the
// row's edge. After an item whose right is 19, spacing 3 gives 22, and the shift makes it 23.
QRect ContactListViewDelegate::Private::relativeRect(
    const QStyleOptionViewItem &option, const QSize &size, const QRect &previous, int spacing) const
{
    QRect rect = option.rect;
    if (option.direction != Qt::RightToLeft) {
        if (previous.isValid())
            rect.setLeft(previous.right() + spacing);
        if (size.isValid()) {
            rect.setSize(size);
            rect.translate(1, 1);
        }
    } else {
        if (previous.isValid())
            rect.setRight(previous.left() - spacing);
        if (size.isValid()) {
            // right() is the last pixel inside a QRect, hence the + 1 here and the - 1 below.
            rect.setLeft(rect.right() - size.width() + 1);
            rect.setBottom(rect.top() + size.height() - 1);
            rect.translate(-1, 1);
        }
    }
    return rect;
}

// Fetches an icon for the strip. One more than twice as high as the strip is scaled down to it:
// with a strip of 16, a height of 40 becomes 16 but 32 stays. An unknown icon may give a null
// pixmap, so the callers test for that.
QPixmap ContactListViewDelegate::Private::iconPixmap(const QString &name) const
{
    const int h = iconStripRect.height();
    QPixmap pixmap = IconsetFactory::iconPixmap(name, QSize(h, h));
    if (pixmap.height() > 2 * h && h > 0)
        pixmap = pixmap.scaledToHeight(h, Qt::SmoothTransformation);
    return pixmap;
}

// Picks the picture for the state of a row, and keeps the set of alerting rows up to date on the
// way. A null pixmap means that there is nothing to draw.
QPixmap ContactListViewDelegate::Private::statusPixmap(const QModelIndex &index, const QSize &size)
{
    const int kind = index.data(ContactListModel::ItemKindRole).toInt();
    const bool isContact = kind == ContactListItem::ContactType;
    // This comes before the test of showStatusIcons: an alert is shown even when status icons are
    // switched off. Groups never enter the set from here.
    if (kind == ContactListItem::AccountType || isContact) {
        const bool alerting = index.data(ContactListModel::AlertingRole).toBool();
        setAlertEnabled(index, alerting);
        if (alerting)
            return index.data(ContactListModel::AlertIconRole).value<QIcon>().pixmap(size, QIcon::Normal, QIcon::Off);
    }
    if (!showStatusIcons)
        return QPixmap();
    // Starts from the plain status and swaps in a special icon for some contacts. A presence error
    // (102) wins over everything. For contacts that are not transports, waiting for authorization
    // (100) comes before not seeing the presence (101), and both apply only while the status is 0.
    int type = index.data(ContactListModel::StatusKindRole).toInt();
    if (isContact) {
        if (!index.data(ContactListModel::PresenceErrorTextRole).toString().isEmpty()) {
            type = 102;
        } else if (!index.data(ContactListModel::TransportRole).toBool()) {
            if (index.data(ContactListModel::AwaitingAuthorizationRole).toBool() && type == 0)
                type = 100;
            else if (!index.data(ContactListModel::SeesPresenceRole).toBool() && type == 0)
                type = 101;
        }
    }
    // The address goes along with the type, so the icon can depend on the contact as well as on
    // its state.
    const KivIcon *icon
        = KivIconset::instance()->statusIcon(index.data(ContactListModel::AddressRole).value<XMPP::Jid>(), type);
    return icon ? icon->pixmap(size) : QPixmap();
}

// Icons that can't be loaded are left out, so first() in drawContact() is the first client that
// has a picture, not necessarily the first client.
QList<QPixmap> ContactListViewDelegate::Private::clientPixmaps(const QModelIndex &index) const
{
    QList<QPixmap> result;
    if (index.data(ContactListModel::ItemKindRole).toInt() != ContactListItem::ContactType)
        return result;
    for (const QString &name : index.data(ContactListModel::ClientNamesRole).toStringList()) {
        const QPixmap pixmap = iconPixmap(QStringLiteral("clients/") + name);
        if (!pixmap.isNull())
            result.append(pixmap);
    }
    return result;
}

QPixmap ContactListViewDelegate::Private::avatarPixmap(const QModelIndex &index) const
{
    // Zero while avatars are hidden, which leads to a null result below.
    const int edge = showAvatars ? avatarRect.height() : 0;
    QPixmap picture = index.data(ContactListModel::AvatarRole).value<QPixmap>();
    // The default picture is loaded once per edge and shared by the contacts without an avatar.
    // They share its cacheKey() too, and so one rounded entry in the cache.
    if (picture.isNull() && useDefaultAvatar) {
        if (defaultAvatarEdge != edge) {
            defaultAvatar = IconsetFactory::iconPixmap(QStringLiteral("kiv/default_avatar"), QSize(edge, edge));
            defaultAvatarEdge = edge;
        }
        picture = defaultAvatar;
    }
    if (picture.isNull() || edge == 0)
        return QPixmap();
    const RoundedKey key { picture.cacheKey(), avatarRadius, edge };
    // Returned by value: the cache owns the object and may delete it on a later insert.
    if (const QPixmap *rounded = roundedAvatars.object(key))
        return *rounded;
    // The insert below counts 4 bytes per pixel: 52x52 costs 10 KiB, so about 800 such pictures
    // fit in the limit of 8192.
    const QPixmap rounded = AvatarFactory::roundedPixmap(picture, avatarRadius, edge);
    // Costs in KiB, so that the cache holds some megabytes of pictures.
    roundedAvatars.insert(key, new QPixmap(rounded), qMax(1, rounded.width() * rounded.height() * 4 / 1024));
    // The local copy is returned rather than the inserted object, since QCache deletes an object
    // at once if it costs more than the whole cache may hold.
    return rounded;
}

// An icon no taller than the row keeps its scaled size. A taller one is fitted, with its
// proportions, into 70% of the row: 32x32 at scale 1 in a row of 200x24 gets a box of 140x16 and
// becomes 16x16.
QSize ContactListViewDelegate::Private::fittedIconSize(const QPixmap &pixmap, const QRect &row) const
{
    QSize target = scaled(pixmap.size(), scale());
    if (row.height() < target.height())
        target.scale(QSize(int(row.width() * 0.7), int(row.height() * 0.7)), Qt::KeepAspectRatio);
    return target;
}

void ContactListViewDelegate::Private::paint(QPainter *painter, const QModelIndex &index)
{
    // A missing item yields type 0 and so the red row, rather than a null access.
    auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
    const int type = item ? int(item->type()) : 0;
    switch (type) {
    case ContactListItem::AccountType:
        drawAccount(painter, index);
        break;
    case ContactListItem::GroupType:
        drawGroup(painter, index);
        break;
    case ContactListItem::ContactType:
        drawContact(painter, index);
        break;
    case 0:
        // An item without type: make it stand out.
        painter->fillRect(opt.rect, Qt::red);
        break;
    default:
        // The qualified name calls the base class directly; a plain paint() would come back to
        // this method without end.
        delegate->QItemDelegate::paint(painter, opt, index);
    }
}

void ContactListViewDelegate::Private::drawAccount(QPainter *painter, const QModelIndex &index)
{
    // A copy, so that the colours of the header don't leak into opt.
    QStyleOptionViewItem o = opt;
    o.font = contactFont;
    o.fontMetrics = contactMetrics;
    o.palette.setColor(QPalette::All, QPalette::Base, headerBackgroundColor);
    o.palette.setColor(QPalette::All, QPalette::Text, headerForegroundColor);
    drawBackground(painter, o);
    const QRect row = o.rect;
    if (outlinedGroup) {
        painter->setPen(QPen(headerForegroundColor));
        // QPainter::drawRect() covers one pen width more than the rectangle's size, so it is
        // shrunk to keep the outline inside the row.
        painter->drawRect(row.adjusted(0, 0, -painter->pen().width(), -painter->pen().width()));
    }
    const int n = nameRect.height();
    QPixmap statusIcon = statusPixmap(index, QSize(n, n));
    QRect iconRect;
    if (!statusIcon.isNull()) {
        const QSize target = fittedIconSize(statusIcon, row);
        // Scaled smoothly only if fittedIconSize() had to shrink it.
        if (target != scaled(statusIcon.size(), scale()))
            statusIcon = statusIcon.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        iconRect = relativeRect(o, target, QRect(), 0);
        centreVertically(iconRect, row);
        painter->drawPixmap(iconRect, statusIcon);
    } else {
        // Zero width makes this rectangle invalid, so relativeRect() ignores it and the name
        // starts at the edge of the row.
        iconRect = relativeRect(o, QSize(0, n), QRect(), 0);
    }
    const QString name = index.data(Qt::DisplayRole).toString();
    const QRect nameArea = relativeRect(o, QSize(contactMetrics.horizontalAdvance(name), row.height()), iconRect, 3);
    drawText(painter, o, nameArea, name);

    // Preset to the name, so that the counters follow the name directly when there is no icon.
    QRect securityRect = nameArea;
    const bool secure = index.data(ContactListModel::SecureStreamRole).toBool();
    if (const KivIcon *icon
        = IconsetFactory::iconPtr(secure ? QStringLiteral("kiv/cryptoYes") : QStringLiteral("kiv/cryptoNo"))) {
        QPixmap pixmap = icon->pixmap(QSize(n, n));
        const QSize target = fittedIconSize(pixmap, row);
        securityRect = relativeRect(o, target, nameArea, 3);
        centreVertically(securityRect, row);
        painter->drawPixmap(securityRect, pixmap);
    }
    const QString counters = QStringLiteral("(%1/%2)")
                                 .arg(index.data(ContactListModel::OnlineCountRole).toInt())
                                 .arg(index.data(ContactListModel::TotalCountRole).toLongLong());
    // An empty QSize() is invalid, which gives the counters the rest of the row.
    drawText(painter, o, relativeRect(o, QSize(), securityRect, 3), counters);
}

void ContactListViewDelegate::Private::drawGroup(QPainter *painter, const QModelIndex &index)
{
    QStyleOptionViewItem o = opt;
    o.font = contactFont;
    o.fontMetrics = contactMetrics;
    // A slim heading keeps the background of the view and uses the group colour for its line
    // instead.
    if (!slimGroup)
        o.palette.setColor(QPalette::All, QPalette::Base, groupBackgroundColor);
    o.palette.setColor(QPalette::All, QPalette::Text, groupForegroundColor);
    drawBackground(painter, o);
    const QRect row = o.rect;
    if (outlinedGroup && !slimGroup) {
        painter->setPen(QPen(groupForegroundColor));
        painter->drawRect(row.adjusted(0, 0, -painter->pen().width(), -painter->pen().width()));
    }
    const bool expanded = index.data(ContactListModel::ExpandedStateRole).toBool();
    QRect iconRect = relativeRect(o, QSize(0, row.height()), QRect(), 0);
    if (const KivIcon *icon
        = IconsetFactory::iconPtr(expanded ? QStringLiteral("kiv/groupOpen") : QStringLiteral("kiv/groupClosed"))) {
        // 93% of the row height, rounded: 20 gives 19.
        const int d = int(row.height() * 0.93 + 0.5);
        const QPixmap pixmap = icon->pixmap(QSize(d, d));
        iconRect = relativeRect(o, scaled(pixmap.size(), scale()), QRect(), 0);
        centreVertically(iconRect, row);
        painter->drawPixmap(iconRect, pixmap);
    }
    const QString text = index.data(ContactListModel::NameWithCountersRole).toString();
    const QRect textRect = relativeRect(o, QSize(), iconRect, 3);
    drawText(painter, o, textRect, text);
    // A slim heading is continued by a line from 8 pixels after the text to the end of the row. A
    // selected row has its highlight and goes without.
    if (slimGroup && !(o.state & QStyle::State_Selected)) {
        const int x = textRect.left() + contactMetrics.horizontalAdvance(text) + 8;
        const int y = textRect.top() + textRect.height() / 2;
        painter->save();
        painter->setPen(QPen(groupBackgroundColor, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawLine(x, y, textRect.right(), y);
        painter->restore();
    }
}

// Draws a contact from the precomputed layout. The order counts: the status icon narrows the name
// and the second line, so it comes before both texts, and the icon strip comes last because its
// fade is painted over the end of the name.
void ContactListViewDelegate::Private::drawContact(QPainter *painter, const QModelIndex &index)
{
    drawBackground(painter, opt);
    const int s = scale();
    const QRect row = opt.rect;
    const bool rtl = opt.direction == Qt::RightToLeft;
    const QPoint offset = row.topLeft();
    QRect avatarSlot = avatarSlotRect.translated(offset);
    QRect avatar = avatarRect.translated(offset);
    QRect textBlock = textBlockRect.translated(offset);
    QRect firstLine = firstLineRect.translated(offset);
    QRect secondLine = secondLineRect.translated(offset);
    QRect iconRect = statusIconRect.translated(offset);
    QRect statusText = statusTextRect.translated(offset);
    QRect strip = iconStripRect.translated(offset);
    QRect name = nameRect.translated(offset);

    // The layout has the minimal width, so the spare width goes to the text. With contactRect 60
    // wide, scale 1 and a row of 200, x is 136: the right edge of the text moves by that much, and
    // an avatar at the right moves along with an icon lying over it.
    if (contactRect.width() + 4 * s < row.width()) {
        const int x = row.width() - (4 * s + contactRect.width());
        if (!avatarAtLeft) {
            avatarSlot.translate(x, 0);
            avatar.translate(x, 0);
            if (statusIconOverAvatar)
                iconRect.translate(x, 0);
        }
        textBlock.setRight(textBlock.right() + x);
        firstLine.setRight(textBlock.right());
        secondLine.setRight(textBlock.right());
    }
    name.setLeft(firstLine.left());
    name.setRight(firstLine.right());

    if (showAvatars && avatar.intersects(row)) {
        const QPixmap picture = avatarPixmap(index);
        if (!picture.isNull())
            painter->drawPixmap(avatar, picture);
    }

    // Called even if the icon ends up outside the row, since it also registers the alert.
    QPixmap statusIcon = statusPixmap(index, iconRect.size());
    if (!statusIcon.isNull()) {
        if (!statusIconOverAvatar || !showAvatars) {
            // QFontInfo gives pixels even for a font that was set in points.
            const int pixelSize = QFontInfo(contactFont).pixelSize();
            if (statusIcon.height() > 2 * pixelSize)
                statusIcon = statusIcon.scaledToHeight(int(pixelSize * 0.93 + 0.5), Qt::SmoothTransformation);
            // An icon in the line pushes the name aside, and the second line is aligned with the
            // name. Without an icon both keep the full line.
            if (!rtl) {
                iconRect.moveLeft(firstLine.left());
                name.setLeft(iconRect.right() + 3 * s);
                secondLine.setLeft(name.left());
            } else {
                iconRect.moveRight(firstLine.right());
                name.setRight(iconRect.left() - 3 * s);
                secondLine.setRight(name.right());
            }
        } else {
            statusIcon = statusIcon.scaled(iconRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (iconRect.intersects(row))
            painter->drawPixmap(iconRect, statusIcon);
    }
    // Taken only now, after the icon may have narrowed the second line.
    statusText.setLeft(secondLine.left());
    statusText.setRight(secondLine.right());

    const bool animated = index.data(ContactListModel::StatusAnimationRole).toBool();
    const int status = index.data(ContactListModel::StatusKindRole).toInt();
    QColor nameColor;
    // A running animation overrides the status. Any status other than 0, 2, 3 and 4 gets the
    // online colour.
    if (animated)
        nameColor = animPhase ? animationColor2 : animationColor1;
    else if (status == 2 || status == 3)
        nameColor = awayColor;
    else if (status == 4)
        nameColor = dndColor;
    else if (status == 0)
        nameColor = offlineColor;
    else
        nameColor = onlineColor;
    // Also takes the row out of the set once its animation is over.
    setAnimEnabled(index, animated);

    QStyleOptionViewItem o = opt;
    o.font = contactFont;
    o.font.setItalic(index.data(ContactListModel::BlockedRole).toBool());
    // Built anew instead of using contactMetrics, because a blocked contact is set in italics.
    o.fontMetrics = QFontMetrics(o.font);
    if (nameColor.isValid())
        o.palette.setColor(QPalette::Text, nameColor);
    const QString message = index.data(ContactListModel::StatusMessageRole).toString();
    QString text = index.data(Qt::DisplayRole).toString();
    const bool twoLines = showStatusMessages && twoLineStatus;
    // In single-line mode the message follows the name in brackets: "Team" with "busy" reads "Team
    // (busy)". An empty message adds nothing.
    if (showStatusMessages && !twoLineStatus && !message.isEmpty())
        text = QStringLiteral("%1 (%2)").arg(text, message);
    drawText(painter, o, name, text);

    if (twoLines) {
        // drawText() changes pen and font; they are restored for what is painted next.
        painter->save();
        QStyleOptionViewItem second = opt;
        if (statusMessageColor.isValid())
            second.palette.setColor(QPalette::Text, statusMessageColor);
        second.font = statusFont;
        second.fontMetrics = statusMetrics;
        // Without a message the second line shows the name of the status, so it is never left out.
        drawText(painter, second, statusText, message.isEmpty() ? statusName(status) : message);
        painter->restore();
    }

    QString counterText;
    QList<QPixmap> pixmaps;
    // A conference shows its counters in place of the icons, never both.
    if (index.data(ContactListModel::ConferenceRole).toBool()) {
        counterText = index.data(ContactListModel::RoomCountersRole).toString();
    } else {
        // The order of appending is the order from the right edge inwards, so the client icons are
        // the outermost.
        if (showClientIcons) {
            const QList<QPixmap> clients = clientPixmaps(index);
            if (showAllClientIcons)
                pixmaps += clients;
            else if (!clients.isEmpty())
                pixmaps.append(clients.first());
        }
        const QVariant mood = index.data(ContactListModel::MoodValueRole);
        if (showMoodIcons && mood.canConvert<Mood>() && mood.value<Mood>().type() != 0) {
            const QPixmap pixmap = iconPixmap(QStringLiteral("mood/%1").arg(mood.value<Mood>().typeValue()));
            if (!pixmap.isNull())
                pixmaps.append(pixmap);
        }
        auto addIcon = [this, &pixmaps](const QString &name) {
            const QPixmap pixmap = iconPixmap(name);
            if (!pixmap.isNull())
                pixmaps.append(pixmap);
        };
        const QVariant activity = index.data(ContactListModel::ActivityValueRole);
        if (showActivityIcons && activity.canConvert<Activity>()) {
            const QString name = activityIconName(activity.value<Activity>());
            if (!name.isEmpty())
                addIcon(name);
        }
        if (showTuneIcons && index.data(ContactListModel::HasTuneRole).toBool())
            addIcon(QStringLiteral("pep/tune"));
        if (showGeolocationIcons && index.data(ContactListModel::HasGeolocationRole).toBool())
            addIcon(QStringLiteral("pep/geolocation"));
        // Unlike the icons before it, this one has no option to hide it.
        if (index.data(ContactListModel::EncryptedRole).toBool())
            addIcon(QStringLiteral("kiv/pgp"));
    }
    if (counterText.isEmpty() && pixmaps.isEmpty())
        return;

    // Each icon takes one extra pixel as a gap: two icons of 16 at scale 1 need 34.
    int stripWidth = 0;
    if (!counterText.isEmpty()) {
        stripWidth = contactMetrics.horizontalAdvance(counterText);
    } else {
        for (const QPixmap &pixmap : pixmaps)
            stripWidth += pixmap.width() * s;
        stripWidth += int(pixmaps.size());
    }
    strip.setWidth(stripWidth);
    // The faded area is 10 units wider than the strip on the side of the name, so a long name
    // dissolves into the background instead of running under the icons.
    QRect fade = firstLine;
    if (!rtl) {
        strip.moveRight(firstLine.right());
        fade.setLeft(strip.left() - 10 * s);
    } else {
        strip.moveLeft(firstLine.left());
        fade.setRight(strip.right() + 10 * s);
    }
    const QColor background = (opt.state & QStyle::State_Selected) ? opt.palette.color(QPalette::Highlight)
                                                                   : opt.palette.color(QPalette::Base);
    // The same colour with alpha 0, so that the gradient changes in opacity and not in hue.
    QColor transparent = background;
    transparent.setAlpha(0);
    QLinearGradient gradient(fade.topLeft(), fade.topRight());
    // Share of the width taken by the 10 units of fading: 10 of 44 is about 0.23, and the rest is
    // solid. The limit of 1 and the test for zero width keep the position valid for QGradient.
    const qreal stop = fade.width() > 0 ? qMin<qreal>(1.0, 10.0 * s / fade.width()) : 1.0;
    if (!rtl) {
        gradient.setColorAt(0, transparent);
        gradient.setColorAt(stop, background);
    } else {
        gradient.setColorAt(1, transparent);
        gradient.setColorAt(1 - stop, background);
    }
    // Clipped only after the gradient is built, so a strip wider than the line doesn't squeeze the
    // fading.
    strip &= firstLine;
    fade &= firstLine;
    if (fade.intersects(row))
        painter->fillRect(fade, gradient);
    if (!strip.intersects(row))
        return;
    if (!counterText.isEmpty()) {
        // Takes top and height from the name, so that the counters stand level with it.
        QRect counterRect = strip;
        counterRect.setTop(name.top());
        counterRect.setHeight(name.height());
        painter->setFont(contactFont);
        painter->drawText(counterRect, counterText, QTextOption());
        return;
    }
    // Goes from right to left in either text direction. With right at 100 and icons of 16 at scale
    // 1, the first starts at 83 and the next at 66.
    int right = strip.right();
    for (const QPixmap &pixmap : pixmaps) {
        right -= pixmap.width() * s + 1;
        painter->drawPixmap(QRect(QPoint(right, strip.top()), scaled(pixmap.size(), s)), pixmap);
    }
}

// ---------------------------------------------------------------------------------------

ContactListViewDelegate::ContactListViewDelegate(QAbstractItemView *view)
    : QItemDelegate(view)
    , d(new Private(this, view))
{
    // Connected after Private has done its first layout, so that one isn't announced; later ones
    // are.
    connect(d, &Private::geometryUpdated, this, &ContactListViewDelegate::geometryUpdated);
}

// Private is deleted by QObject as a child of the delegate.
ContactListViewDelegate::~ContactListViewDelegate() = default;

void ContactListViewDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // setOptions() applies the font, alignment and colours that the model gives for the index. The
    // option must be complete before d->paint(), which gets nothing but the painter and the index.
    d->opt = setOptions(index, option);
    d->opt.features = option.features;
    d->opt.index = index;
    d->opt.state = option.state;
    d->opt.showDecorationSelected = option.showDecorationSelected;
    d->paint(painter, index);
}

// Contact rows share one height, taken from the last layout, so it is cheap for long lists. When
// that layout changes, the view has to be told by sizeHintChanged().
QSize ContactListViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    if (!index.isValid())
        return QSize(0, 0);
    const int s = d->scale();
    const int kind = index.data(ContactListModel::ItemKindRole).toInt();
    if (kind == ContactListItem::ContactType)
        return d->contactRect.size() + QSize(4 * s, 4 * s);
    if (kind == ContactListItem::GroupType) {
        int h = d->nameRect.height();
        // Only an icon of fixed size can force a higher row; a scalable one is fitted to the row
        // by drawGroup().
        const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/groupOpen"));
        if (icon && !icon->isScalable())
            h = qMax(h, icon->pixmap().height() * s);
        return QSize(16, h + 4 * s);
    }
    // Accounts and the remaining kinds need room for the name and, if shown, the status icon.
    const int iconHeight = d->showStatusIcons ? d->statusIconSize * s : 0;
    return QSize(16, qMax(d->nameRect.height(), iconHeight) + 4 * s);
}

void ContactListViewDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    // A reopened editor keeps what the user typed.
    if (lineEdit->text().isEmpty()) {
        lineEdit->setText(index.data(Qt::EditRole).toString());
        lineEdit->selectAll();
    }
}

void ContactListViewDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit) {
        QItemDelegate::setModelData(editor, model, index);
        return;
    }
    // An unchanged text isn't written back, so closing the editor without an edit triggers no
    // rename.
    if (lineEdit->text() != index.data(Qt::EditRole).toString())
        model->setData(index, lineEdit->text(), Qt::EditRole);
}

void ContactListViewDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int kind = index.data(ContactListModel::ItemKindRole).toInt();
    // Stays empty for kinds other than group and contact, and the editor then keeps its geometry.
    QRect rect;
    if (kind == ContactListItem::GroupType) {
        rect = option.rect.adjusted(-1, -3, 0, 2);
        // Ends before the row does: with the row's right edge at 199 the editor ends at 193.
        rect.setRight(option.rect.right() - d->groupEditorMargin - 1);
    } else if (kind == ContactListItem::ContactType) {
        rect = option.rect.adjusted(-1, 0, 0, 1);
    }
    if (!rect.isEmpty())
        editor->setGeometry(rect);
}

// Returning true swallows a key. Up and Down jump to the start and end of the text, Tab doesn't
// move on to the next row's editor as QItemDelegate would have it, and the paging keys do nothing.
// Other keys, such as Enter and Escape, reach the base class, which commits or cancels.
bool ContactListViewDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *lineEdit = qobject_cast<QLineEdit *>(object);
        switch (key->key()) {
        case Qt::Key_Up:
            if (lineEdit)
                lineEdit->home(false);
            return true;
        case Qt::Key_Down:
            if (lineEdit)
                lineEdit->end(false);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            break;
        }
    }
    return QItemDelegate::eventFilter(object, event);
}

// Reads the alerting role at the moment of the call, so the model must have been updated before.
// This reaches rows that are out of sight and so wouldn't be registered by painting.
void ContactListViewDelegate::alertContact(const QModelIndex &index)
{
    const QPersistentModelIndex row(index);
    if (index.data(ContactListModel::AlertingRole).toBool())
        d->alertingIndexes.insert(row);
    else
        d->alertingIndexes.remove(row);
    // Keeps the same rule as markRow(): the timer runs exactly while the set has rows, and a
    // running one isn't restarted.
    if (d->alertingIndexes.isEmpty())
        d->alertTimer->stop();
    else if (!d->alertTimer->isActive())
        d->alertTimer->start();
}

// Takes the caller's word for the state; a row whose role says otherwise is dropped on the next
// tick by repaintRows(). The timer is settled once, after the whole list.
void ContactListViewDelegate::animateContacts(const QModelIndexList &indexes, bool started)
{
    for (const QModelIndex &index : indexes) {
        if (started)
            d->animatingIndexes.insert(QPersistentModelIndex(index));
        else
            d->animatingIndexes.remove(QPersistentModelIndex(index));
    }
    if (d->animatingIndexes.isEmpty())
        d->animTimer->stop();
    else if (!d->animTimer->isActive())
        d->animTimer->start();
}

void ContactListViewDelegate::recomputeGeometry()
{
    d->recomputeGeometry();
}

bool ContactListViewDelegate::alertTimerActive() const
{
    return d->alertTimer->isActive();
}

bool ContactListViewDelegate::animationTimerActive() const
{
    return d->animTimer->isActive();
}

// May still count rows that were removed from the model or stopped alerting while out of sight,
// until the next tick drops them.
int ContactListViewDelegate::alertingRowCount() const
{
    return int(d->alertingIndexes.size());
}

#include "contactlistviewdelegate.moc"
