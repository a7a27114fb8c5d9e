#pragma once

#include <QtWidgets/QTreeWidget>

// The tree of the service-discovery browser: sorted by JID, filtered by text, with a
// rich tool tip per row.
class DiscoListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit DiscoListView(QWidget *parent);

public slots:
    void updateItemsVisibility(const QString &filter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showItemToolTip(const QPoint &globalPosition);
};
