#pragma once

#include <QtCore/QSizeF>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "emojitable.h"
#include "iconset.h"

#include <deque>
#include <optional>

class KivIcon;
class QGridLayout;

// One cell of the picker: an emoticon icon, animated while hovered, or an emoji.
class IconSelectButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit IconSelectButton(QWidget *parent);
    ~IconSelectButton() override;

    // The button keeps its own copy of the icon.
    void setIcon(const KivIcon *icon);
    void setEmoji(const EmojiTable::Entry *emoji);
    const KivIcon *kivIcon() const;
    const EmojiTable::Entry *emoji() const;
    void setSizeHint(const QSize &size);
    void setIconSize(const QSize &size);
    bool isAnimating() const;

    QSize sizeHint() const override;

signals:
    void iconSelected(const KivIcon *icon);
    void textSelected(const QString &text);

public slots:
    void iconUpdated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    KivIcon *icon = nullptr;
    const EmojiTable::Entry *emojiEntry = nullptr;
    QSize hint;
    QSize iconSize;
    bool animating = false;
};

Q_DECLARE_METATYPE(IconSelectButton *)

// The grid of the picker: the icons of an emoticon iconset, the emoji of the built-in
// table (optionally narrowed by a search text), or an explicit list of items.
class IconSelect : public QWidget {
    Q_OBJECT

public:
    struct Item {
        KivIcon *icon = nullptr;
        const EmojiTable::Entry *emoji = nullptr;
    };
    using ItemList = std::deque<Item>;

    IconSelect(QWidget *menu, const char *name);

    void rebuild();
    void setItems(const ItemList &items);

    // Set directly by the picker.
    Iconset iconset;
    std::optional<ItemList> items;
    std::optional<int> columns;
    QSizeF averageSize;
    QString titleFilter;
    bool geometryAnnounced = false;

    // The font of emoji cells: colour emoji fonts first.
    static QFont emojiFont(int pixelSize);

signals:
    void updatedGeometry();
    void selected(IconSelectButton *button);

protected slots:
    void closeMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void createLayout();
    QPair<QSizeF, QSize> averageIconSize() const;
    QList<KivIcon *> sortedIcons() const;

    QWidget *menu;
    QGridLayout *layout = nullptr;
};
