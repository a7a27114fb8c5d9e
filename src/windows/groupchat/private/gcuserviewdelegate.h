#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QItemDelegate>

class OccupantListSettings;
class QTreeView;

// Paints the occupant list's rows as the look options say: group headers with their
// counts, occupants with avatar, status icon, role colour and the icons on the right.
class GCUserViewDelegate : public QItemDelegate {
    Q_OBJECT

public:
    GCUserViewDelegate(const OccupantListSettings *settings, QTreeView *view);

    void updateSettings();
    // A group row's heading: its name, and its count when it has occupants.
    static QString groupText(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Whether an occupant's row may change height when only its status changes: so only
    // with status icons of different heights.
    bool statusChangesHeight() const;

    void paintGroup(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintContact(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    int statusIconHeight(int type) const;

    QTreeView *view;
    const OccupantListSettings *settings;
    QColor headerText;
    QColor headerBackground;
    QColor moderatorColor;
    QColor participantColor;
    QColor visitorColor;
    QColor noRoleColor;
    bool showGroups = true;
    bool slimGroups = false;
    bool nickColoring = true;
    bool showClients = true;
    bool showAffiliations = false;
    bool showStatusIcons = false;
    bool showAvatars = true;
    int avatarSize = 20;
    bool avatarsAtLeft = true;
    int avatarRadius = 3;
    int fontHeight = 12;
    int iconSize = 16;
    // How many heights the status icons have at the row's size; 0 until counted.
    mutable int statusHeights = 0;
};
