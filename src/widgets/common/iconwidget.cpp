#include "iconwidget.h"

#include "iconsetfactory.h"

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

// A button's own copy of an icon, whose frames it shows.
class ButtonIconCopy : public QObject {
    Q_OBJECT

public:
    explicit ButtonIconCopy(QAbstractButton *owner)
        : button(owner)
    {
    }
    ~ButtonIconCopy() override { releaseIcon(); }

    // The copy shares its animation with the source icon, so an activation left
    // unstopped would keep that animation running for good.
    void releaseIcon()
    {
        if (!icon)
            return;
        icon->disconnect(this);
        if (activate)
            icon->stop();
        delete icon;
        icon = nullptr;
    }

    // Shows the copy in place of the one before; the flag it is started with decides the stop.
    void take(KivIcon *copy, bool activate)
    {
        releaseIcon();
        this->activate = activate;
        icon = copy;
        if (icon) {
            connect(icon, &KivIcon::pixmapChanged, this, &ButtonIconCopy::iconUpdated);
            if (activate)
                icon->activated(true);
        }
        iconUpdated();
    }

    KivIcon *icon = nullptr;
    QAbstractButton *button;
    bool activate = false;

public slots:
    void iconUpdated()
    {
        button->setUpdatesEnabled(false);
        const QPixmap pixmap = icon ? icon->pixmap(QSize()) : QPixmap();
        button->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
        button->setUpdatesEnabled(true);
        button->update();
    }
};

class IconButton::Private : public ButtonIconCopy {
public:
    using ButtonIconCopy::ButtonIconCopy;

    bool textVisible = true;
    bool forced = false;
};

IconButton::IconButton(QWidget *parent)
    : QPushButton(parent)
    , d(new Private(this))
{
}

IconButton::~IconButton()
{
    delete d;
}

void IconButton::setKivIcon(const KivIcon *icon, bool activate)
{
    if (!text().isEmpty())
        return;
    forceSetKivIcon(icon, activate);
    d->forced = false;
}

void IconButton::setKivIcon(const KivIcon *icon)
{
    setKivIcon(icon, true);
}

void IconButton::forceSetKivIcon(const KivIcon *icon, bool activate)
{
    d->take(icon ? icon->copy() : nullptr, activate);
    d->forced = true;
}

void IconButton::forceSetKivIcon(const KivIcon *icon)
{
    forceSetKivIcon(icon, true);
}

void IconButton::setKivIcon(const QString &name)
{
    setKivIcon(IconsetFactory::iconPtr(name), true);
}

QString IconButton::kivIconName() const
{
    return d->icon ? d->icon->name() : QString();
}

void IconButton::setText(const QString &text)
{
    if (!d->forced)
        setKivIcon(nullptr, true);
    QPushButton::setText(text);
    d->iconUpdated();
}

bool IconButton::textVisible() const
{
    return d->textVisible;
}

void IconButton::setTextVisible(bool visible)
{
    d->textVisible = visible;
    d->iconUpdated();
}

class IconToolButton::Private : public ButtonIconCopy {
public:
    using ButtonIconCopy::ButtonIconCopy;
};

IconToolButton::IconToolButton(QWidget *parent)
    : QToolButton(parent)
    , d(new Private(this))
{
}

IconToolButton::~IconToolButton()
{
    delete d;
}

const KivIcon *IconToolButton::kivIcon() const
{
    return d->icon;
}

void IconToolButton::setKivIcon(const KivIcon *icon, bool activate)
{
    d->take(icon ? new KivIcon(*icon) : nullptr, activate);
}

void IconToolButton::setKivIcon(const KivIcon *icon)
{
    setKivIcon(icon, true);
}

void IconToolButton::setKivIcon(const QString &name)
{
    setKivIcon(IconsetFactory::iconPtr(name), true);
}

QString IconToolButton::kivIconName() const
{
    return d->icon ? d->icon->name() : QString();
}

void IconToolButton::paintEvent(QPaintEvent *event)
{
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    QToolButton::paintEvent(event);
}

IconWidgetItem::IconWidgetItem(QListWidget *parent, int type)
    : QListWidgetItem(parent, type)
{
}

Iconset IconWidgetItem::iconset() const
{
    return Iconset();
}

QVariant RealIconWidgetItem::data(int role) const
{
    if (role == Qt::SizeHintRole)
        return QSize(width(), height());
    if (role == Qt::DecorationRole) {
        QPixmap pixmap(width(), height());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter);
        return pixmap;
    }
    if (role == Qt::UserRole + 1) {
        QPixmap scratch(width(), height());
        QPainter painter(&scratch);
        return textPosition(&painter);
    }
    return QListWidgetItem::data(role);
}

void RealIconWidgetItem::update()
{
    setData(Qt::UserRole, data(Qt::UserRole).toInt() + 1);
}

IconsetSelectItem::IconsetSelectItem(QListWidget *parent, const Iconset &iconset)
    : RealIconWidgetItem(parent, 0)
    , set(iconset)
{
    setText(iconset.name());
    w = 3;
    h = 6;
    const int pixelSize = QFontInfo(parent ? parent->font() : QApplication::font()).pixelSize();
    const int limit = 32 * ((pixelSize + 8) / 16);
    int shown = 0;
    for (KivIcon *icon : iconset) {
        if (shown++ == 10)
            break;
        const QPixmap pixmap = icon->pixmap(QSize());
        QSize size = pixmap.size();
        if (pixmap.height() > limit || pixmap.width() > limit)
            size.scale(limit, limit, Qt::KeepAspectRatio);
        icons.insert(icon, QRect(w, 3, size.width(), size.height()));
        w += size.width() + 3;
        h = qMax(h, size.height() + 6);
        connect(icon, &KivIcon::pixmapChanged, this, &RealIconWidgetItem::update);
        icon->activated(false);
    }
    for (QRect &rect : icons)
        rect.moveTop((h - rect.height()) / 2);
}

IconsetSelectItem::~IconsetSelectItem()
{
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->stop();
    }
}

Iconset IconsetSelectItem::iconset() const
{
    return set;
}

QSize IconsetSelectItem::measuredSize() const
{
    // The view asks every item for its size at each layout; a list of hundreds of sets
    // would shape every name again each time.
    const QFont font = listWidget() ? listWidget()->font() : QApplication::font();
    if (!measured.isValid() || font != measuredFont || text() != measuredText) {
        const QFontMetrics metrics(font);
        measuredFont = font;
        measuredText = text();
        measured = QSize(
            qMax(16, qMax(metrics.horizontalAdvance(measuredText) + 21, w + 10)), qMax(16, h + metrics.lineSpacing()));
    }
    return measured;
}

int IconsetSelectItem::height() const
{
    return measuredSize().height();
}

int IconsetSelectItem::width() const
{
    return measuredSize().width();
}

QPoint IconsetSelectItem::textPosition(QPainter *painter) const
{
    const QFontMetrics metrics = painter->fontMetrics();
    return QPoint(3, metrics.ascent() + (metrics.leading() + 1) / 2 + 1);
}

void IconsetSelectItem::paint(QPainter *painter) const
{
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int lineSpacing = painter->fontMetrics().lineSpacing();
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        painter->drawPixmap(it.value().translated(10, lineSpacing + 2), it.key()->pixmap(QSize()));
}

namespace {

QSize displayIconSize()
{
    const int f = QFontMetrics(QApplication::font()).height();
    return QSize(3 * f, 3 * f);
}

} // namespace

IconsetDisplayItem::IconsetDisplayItem(QListWidget *parent, const KivIcon *source, int maxWidth)
    : RealIconWidgetItem(parent, 0)
    , icon(*source)
{
    w = maxWidth;
    connect(&icon, &KivIcon::pixmapChanged, this, &RealIconWidgetItem::update);
    icon.activated(false);
    h = icon.pixmap(displayIconSize()).height();
    QStringList texts;
    for (const IconText &text : icon.texts())
        texts << text.text;
    setText(texts.isEmpty() ? tr("Name: '%1'").arg(icon.name()) : texts.join(QLatin1String(", ")));
}

IconsetDisplayItem::~IconsetDisplayItem()
{
    icon.stop();
}

int IconsetDisplayItem::height() const
{
    const QFontMetrics metrics(listWidget() ? listWidget()->font() : QApplication::font());
    return qMax(qMax(16, h + 6), metrics.lineSpacing() + 2);
}

int IconsetDisplayItem::width() const
{
    const QFontMetrics metrics(listWidget() ? listWidget()->font() : QApplication::font());
    return qMax(16, w + metrics.horizontalAdvance(text()) + 24);
}

QPoint IconsetDisplayItem::textPosition(QPainter *painter) const
{
    const QFontMetrics metrics = painter->fontMetrics();
    return QPoint(w + 6, metrics.ascent() + (metrics.leading() + 1) / 2 + 1);
}

void IconsetDisplayItem::paint(QPainter *painter) const
{
    const QPixmap pixmap = icon.pixmap(displayIconSize());
    painter->drawPixmap((w - pixmap.width() + 6) / 2, 3, pixmap);
}

void IconWidgetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette::ColorGroup group
        = option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (option.showDecorationSelected && selected) {
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        painter->setPen(option.palette.color(group, QPalette::HighlightedText));
    } else {
        painter->setPen(option.palette.color(group, QPalette::Text));
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QColor>() && background.value<QColor>().isValid())
            painter->fillRect(option.rect, background.value<QColor>());
    }
    painter->drawPixmap(option.rect.topLeft(), index.data(Qt::DecorationRole).value<QPixmap>());
    const QVariant textPoint = index.data(Qt::UserRole + 1);
    if (textPoint.isValid() && textPoint.toPoint() != QPoint(0, 0))
        painter->drawText(option.rect.topLeft() + textPoint.toPoint(), index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = QRect(option.rect.topLeft() + QPoint(1, 1), option.rect.bottomRight() - QPoint(1, 1));
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
}

QSize IconWidgetDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return index.data(Qt::SizeHintRole).toSize();
}

IconsetSelect::IconsetSelect(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new IconWidgetDelegate(this));
}

void IconsetSelect::insertItem(const Iconset &iconset)
{
    new IconsetSelectItem(this, iconset);
}

QListWidgetItem *IconsetSelect::lastItem() const
{
    return item(count() - 1);
}

Iconset IconsetSelect::iconset() const
{
    QListWidgetItem *chosen = currentItem();
    if (!chosen) {
        const QList<QListWidgetItem *> selected = selectedItems();
        if (!selected.isEmpty())
            chosen = selected.first();
    }
    if (auto *item = dynamic_cast<IconWidgetItem *>(chosen))
        return item->iconset();
    return Iconset();
}

void IconsetSelect::moveItemUp()
{
    const int row = currentRow();
    if (row < 1 || !currentItem())
        return;
    QListWidgetItem *moved = takeItem(row);
    QListWidget::insertItem(row - 1, moved);
    moved->setSelected(true);
    setCurrentItem(moved);
}

void IconsetSelect::moveItemDown()
{
    const int row = currentRow();
    if (!currentItem() || row > count() - 2)
        return;
    QListWidgetItem *moved = takeItem(row);
    QListWidget::insertItem(row + 1, moved);
    setCurrentItem(moved);
}

void IconsetSelect::initViewItemOption(QStyleOptionViewItem *option) const
{
    QListWidget::initViewItemOption(option);
    option->showDecorationSelected = true;
}

IconsetDisplay::IconsetDisplay(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new IconWidgetDelegate(this));
}

void IconsetDisplay::setIconset(const Iconset &iconset)
{
    const QSize target = displayIconSize();
    int maxWidth = 0;
    for (const KivIcon *icon : iconset)
        maxWidth = qMax(maxWidth, icon->pixmap(target).width());
    for (const KivIcon *icon : iconset)
        new IconsetDisplayItem(this, icon, maxWidth);
}

#include "iconwidget.moc"
