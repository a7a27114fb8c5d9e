#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "iconset.h"
#include "kivicon.h"

// A push button that shows an animated icon, either instead of its text or, when forced,
// beside it.
class IconButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString kivIconName READ kivIconName WRITE setKivIcon)
    Q_PROPERTY(bool textVisible READ textVisible WRITE setTextVisible)

public:
    explicit IconButton(QWidget *parent = nullptr);
    ~IconButton() override;

public slots:
    void setKivIcon(const KivIcon *icon, bool activate);
    void setKivIcon(const KivIcon *icon);
    void forceSetKivIcon(const KivIcon *icon, bool activate);
    void forceSetKivIcon(const KivIcon *icon);
    void setKivIcon(const QString &name);
    QString kivIconName() const;
    void setText(const QString &text);
    bool textVisible() const;
    void setTextVisible(bool visible);

public:
    class Private;

private:
    Private *d;
};

// A tool button that shows an animated icon, or its text while it has none.
class IconToolButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString kivIconName READ kivIconName WRITE setKivIcon)

public:
    explicit IconToolButton(QWidget *parent = nullptr);
    ~IconToolButton() override;

    // The copy it shows; null without icon.
    const KivIcon *kivIcon() const;

public slots:
    void setKivIcon(const KivIcon *icon, bool activate);
    void setKivIcon(const KivIcon *icon);
    void setKivIcon(const QString &name);
    QString kivIconName() const;

protected:
    void paintEvent(QPaintEvent *event) override;

public:
    class Private;

private:
    Private *d;
};

// A list item that is also an object, so the icons it shows can tell it to repaint.
class IconWidgetItem : public QObject, public QListWidgetItem {
    Q_OBJECT

public:
    explicit IconWidgetItem(QListWidget *parent = nullptr, int type = 0);

    virtual Iconset iconset() const;
};

// An item that paints itself into its decoration; the delegate shows that picture.
class RealIconWidgetItem : public IconWidgetItem {
    Q_OBJECT

public:
    using IconWidgetItem::IconWidgetItem;

    virtual void paint(QPainter *painter) const = 0;
    virtual int height() const = 0;
    virtual int width() const = 0;
    virtual QPoint textPosition(QPainter *painter) const = 0;

    QVariant data(int role) const override;

public slots:
    void update();
};

// One iconset in a chooser: its name above a row of up to ten of its icons.
class IconsetSelectItem : public RealIconWidgetItem {
    Q_OBJECT

public:
    IconsetSelectItem(QListWidget *parent, const Iconset &iconset);
    ~IconsetSelectItem() override;

    Iconset iconset() const override;
    void paint(QPainter *painter) const override;
    int height() const override;
    int width() const override;
    QPoint textPosition(QPainter *painter) const override;

private:
    QSize measuredSize() const;

    Iconset set;
    QMap<KivIcon *, QRect> icons;
    int w = 16;
    int h = 16;
    mutable QSize measured;
    mutable QFont measuredFont;
    mutable QString measuredText;
};

// One icon of an iconset with all its texts.
class IconsetDisplayItem : public RealIconWidgetItem {
    Q_OBJECT

public:
    IconsetDisplayItem(QListWidget *parent, const KivIcon *icon, int maxWidth);
    ~IconsetDisplayItem() override;

    void paint(QPainter *painter) const override;
    int height() const override;
    int width() const override;
    QPoint textPosition(QPainter *painter) const override;

private:
    KivIcon icon;
    int w = 16;
    int h = 16;
};

class IconWidgetDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The installed iconsets, each previewed in one row.
class IconsetSelect : public QListWidget {
    Q_OBJECT

public:
    explicit IconsetSelect(QWidget *parent = nullptr);

    void insertItem(const Iconset &iconset);
    QListWidgetItem *lastItem() const;
    Iconset iconset() const;

public slots:
    void moveItemUp();
    void moveItemDown();

protected:
    void initViewItemOption(QStyleOptionViewItem *option) const override;
};

// Every icon of one iconset with its texts.
class IconsetDisplay : public QListWidget {
    Q_OBJECT

public:
    explicit IconsetDisplay(QWidget *parent = nullptr);

    void setIconset(const Iconset &iconset);
};
