#pragma once

#include <QtWidgets/QTreeView>

// The affiliation lists as a tree whose entries are dragged between the groups.
class MUCAffiliationsView : public QTreeView {
    Q_OBJECT

public:
    explicit MUCAffiliationsView(QWidget *parent = nullptr);

signals:
    void addEnabled(bool enabled);
    void removeEnabled(bool enabled);

public slots:
    void removeCurrent();

protected slots:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
};
