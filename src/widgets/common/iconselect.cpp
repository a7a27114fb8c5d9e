#include "iconselect.h"

#include "iconselectpopup.h"
#include "kivicon.h"

#include <QtCore/QMap>
#include <QtCore/QtMath>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPointingDevice>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyleOptionMenuItem>

IconSelectButton::IconSelectButton(QWidget *parent)
    : QAbstractButton(parent)
{
}

IconSelectButton::~IconSelectButton()
{
    if (icon) {
        icon->disconnect(this);
        if (animating)
            icon->stop();
        delete icon;
    }
}

void IconSelectButton::setIcon(const KivIcon *source)
{
    delete icon;
    icon = source ? new KivIcon(*source) : nullptr;
}

void IconSelectButton::setEmoji(const EmojiTable::Entry *emoji)
{
    emojiEntry = emoji;
    if (emoji) {
        setText(emoji->code);
        setToolTip(emoji->name);
    }
}

const KivIcon *IconSelectButton::kivIcon() const
{
    return icon;
}

const EmojiTable::Entry *IconSelectButton::emoji() const
{
    return emojiEntry;
}

void IconSelectButton::setSizeHint(const QSize &size)
{
    hint = size;
}

void IconSelectButton::setIconSize(const QSize &size)
{
    iconSize = size;
}

bool IconSelectButton::isAnimating() const
{
    return animating;
}

QSize IconSelectButton::sizeHint() const
{
    return hint;
}

void IconSelectButton::iconUpdated()
{
    update();
}

void IconSelectButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionMenuItem option;
    option.palette = palette();
    option.font = font();
    option.rect = rect();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (hasFocus())
        option.state |= QStyle::State_Selected;
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
    if (icon) {
        QPixmap pixmap = icon->pixmap(iconSize);
        if (pixmap.width() > iconSize.width() || pixmap.height() > iconSize.height())
            pixmap = pixmap.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
    } else {
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

void IconSelectButton::enterEvent(QEnterEvent *)
{
    if (icon) {
        connect(icon, &KivIcon::pixmapChanged, this, &IconSelectButton::iconUpdated);
        if (!animating) {
            icon->activated(false);
            animating = true;
        }
        QStringList texts;
        for (const IconText &text : icon->texts())
            texts << text.text;
        if (!texts.isEmpty()) {
            QString tip = texts.join(QLatin1String(", "));
            if (tip.length() > 30)
                tip = tip.left(30) + QLatin1String("...");
            setToolTip(tip);
        }
    }
    setFocus(Qt::OtherFocusReason);
    update();
}

void IconSelectButton::leaveEvent(QEvent *)
{
    if (icon) {
        icon->disconnect(this);
        if (animating) {
            icon->stop();
            animating = false;
        }
    }
    clearFocus();
    update();
}

IconSelect::IconSelect(QWidget *menuWidget, const char *name)
    : QWidget(menuWidget)
    , menu(menuWidget)
{
    setObjectName(QString::fromLatin1(name));
    connect(menu, SIGNAL(textSelected(QString)), this, SLOT(closeMenu()));
    createLayout();
    layout->addWidget(new QLabel(tr("No icons available"), this), 0, 0);
    emit updatedGeometry();
}

QFont IconSelect::emojiFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setFamilies(
        { QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji") });
    font.setPixelSize(qMax(1, pixelSize));
    return font;
}

void IconSelect::createLayout()
{
    layout = new QGridLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(1);
    // A filtered grid keeps its cells together at the top rather than spread over the area.
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

QPair<QSizeF, QSize> IconSelect::averageIconSize() const
{
    const int f = QFontMetrics(QApplication::font()).height();
    const QSize maxSize(3 * f, 3 * f);
    QSizeF sum;
    int count = 0;
    auto add = [&](const KivIcon *icon) {
        const QPixmap pixmap = icon->pixmap(maxSize);
        QSize size = pixmap.size();
        if (pixmap.width() > maxSize.width() || pixmap.height() > maxSize.height())
            size.scale(maxSize, Qt::KeepAspectRatio);
        sum += QSizeF(size);
        ++count;
    };
    if (iconset.count() > 0) {
        for (const KivIcon *icon : iconset)
            add(icon);
    } else if (items) {
        for (const Item &item : *items) {
            if (item.icon)
                add(item.icon);
        }
    }
    QSizeF average = count ? sum / count : QSizeF();
    if (average.isEmpty())
        average = averageSize;
    if (average.isEmpty())
        average = QSizeF(2 * f, 2 * f);
    return { average, maxSize };
}

QList<KivIcon *> IconSelect::sortedIcons() const
{
    QMap<QString, KivIcon *> byEmoji;
    QList<KivIcon *> plain;
    for (KivIcon *icon : iconset) {
        bool hasEmoji = false;
        for (const IconText &text : icon->texts()) {
            if (EmojiTable::isEmoji(text.text)) {
                byEmoji.insert(text.text, icon);
                hasEmoji = true;
                break;
            }
        }
        if (!hasEmoji)
            plain.append(icon);
    }
    QList<KivIcon *> result;
    const EmojiTable &table = EmojiTable::instance();
    for (const EmojiTable::Group &group : table.groups) {
        for (const EmojiTable::SubGroup &subGroup : group.subGroups) {
            for (const EmojiTable::Entry &entry : subGroup.entries) {
                if (KivIcon *icon = byEmoji.take(entry.code))
                    result.append(icon);
            }
        }
    }
    result += plain;
    for (KivIcon *icon : std::as_const(byEmoji)) {
        if (!result.contains(icon))
            result.append(icon);
    }
    return result;
}

void IconSelect::rebuild()
{
    blockSignals(true);
    if (layout) {
        delete layout;
        layout = nullptr;
        // The button that was clicked may be among them, still inside its click signal.
        const QList<QWidget *> old = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : old) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
    auto [average, maxSize] = averageIconSize();
    averageSize = average;
    QFont font = emojiFont(qRound(average.height()));

    ItemList content;
    if (items) {
        content = *items;
    } else if (iconset.count() == 0) {
        const QFontMetrics metrics(font);
        QSizeF sum;
        int kept = 0;
        const EmojiTable &table = EmojiTable::instance();
        for (const EmojiTable::Group &group : table.groups) {
            for (const EmojiTable::SubGroup &subGroup : group.subGroups) {
                if (subGroup.name == QLatin1String("country-flag"))
                    continue;
                for (const EmojiTable::Entry &entry : subGroup.entries) {
                    if (!titleFilter.isEmpty() && !entry.name.contains(titleFilter, Qt::CaseSensitive))
                        continue;
                    const QRect bounds = metrics.boundingRect(entry.code);
                    if (bounds.isEmpty() || bounds.width() >= 1.4 * bounds.height()
                        || bounds.height() >= 1.4 * bounds.width())
                        continue;
                    content.push_back({ nullptr, &entry });
                    sum += QSizeF(bounds.size());
                    ++kept;
                    if (!titleFilter.isEmpty() && kept == 40)
                        break;
                }
                if (!titleFilter.isEmpty() && kept == 40)
                    break;
            }
            if (!titleFilter.isEmpty() && kept == 40)
                break;
        }
        if (kept > 0)
            average = sum / kept;
    } else {
        for (KivIcon *icon : sortedIcons())
            content.push_back({ icon, nullptr });
    }

    const int side = int(qMax(average.width(), average.height())) + 4;
    if (!columns) {
        const QScreen *screen = menu && menu->screen() ? menu->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        const int byCount = int(std::ceil(std::sqrt(double(content.size()))));
        columns = qMin(byCount, (qMin(available.width(), available.height()) / 3) / side);
    }
    createLayout();
    int row = 0;
    int column = 0;
    for (const Item &item : content) {
        auto *button = new IconSelectButton(this);
        button->setFont(font);
        button->setIconSize(maxSize);
        if (item.icon)
            button->setIcon(item.icon);
        else
            button->setEmoji(item.emoji);
        button->setFixedSize(side, side);
        connect(button, &QAbstractButton::clicked, this, [this, button]() { emit selected(button); });
        layout->addWidget(button, row, column);
        if (++column >= *columns) {
            column = 0;
            ++row;
        }
    }
    blockSignals(false);
    if (!geometryAnnounced) {
        geometryAnnounced = true;
        emit updatedGeometry();
    }
}

void IconSelect::setItems(const ItemList &list)
{
    items = list;
    geometryAnnounced = false;
    rebuild();
}

void IconSelect::closeMenu()
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(menu->pos() - QPoint(5, 5)), QPointF(QCursor::pos()),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    if (auto *popup = qobject_cast<IconSelectPopup *>(menu))
        popup->mousePressEvent(&press);
    menu->close();
}

void IconSelect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionMenuItem option;
    option.palette = palette();
    option.rect = rect();
    style()->drawControl(QStyle::CE_MenuEmptyArea, &option, &painter, this);
}
