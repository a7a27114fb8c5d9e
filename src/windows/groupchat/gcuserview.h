#pragma once

#include "status.h"

#include <QtWidgets/QTreeView>

class GCUserViewDelegate;
class OccupantListSettings;
class OptionsTree;

// The occupant list of a room window: role group headers and occupants, with gestures
// for inserting a nick, the occupant menu and a chat or message with the occupant.
class GCUserView : public QTreeView {
    Q_OBJECT

public:
    // What a double click asks for.
    enum ActionType { SendMessage = 0, OpenChat = 1 };

    // The options default to the process-wide ones.
    explicit GCUserView(QWidget *parent, OptionsTree *options = nullptr);

    void updateSettings();
    GCUserViewDelegate *delegate() const { return delegate_; }

signals:
    void action(const QString &nick, const XMPP::Status &status, int actionType);
    void insertNick(const QString &nick);
    void contextMenuRequested(const QString &nick);

public slots:
    void qlv_doubleClicked(const QModelIndex &index);

protected:
    void dataChanged(
        const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    OccupantListSettings *settings_;
    GCUserViewDelegate *delegate_;
};
