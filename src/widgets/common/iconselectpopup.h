#pragma once

#include <QtWidgets/QMenu>

class Iconset;
class KivIcon;

// The emoticon and emoji picker: a search field, the recently chosen items and a grid of
// all emoticons or, without an emoticon iconset, the built-in emoji.
class IconSelectPopup : public QMenu {
    Q_OBJECT

public:
    explicit IconSelectPopup(QWidget *parent = nullptr);
    ~IconSelectPopup() override;

    void setIconset(const Iconset &iconset);
    QStringList recentItems() const;
    void setRecentItems(const QStringList &texts);

    // Public so that the grids can close the menu with a press outside it.
    void mousePressEvent(QMouseEvent *event) override;

signals:
    void iconSelected(const KivIcon *icon);
    void textSelected(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

public:
    class Private;

private:
    Private *d;
};
