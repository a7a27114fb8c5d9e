#pragma once

#include "sxesession.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsScene>

class WbItem;

// The whiteboard's scene: restacks, groups and ungroups the selection and commits the
// transforms of a drag in one batch.
class WbScene : public QGraphicsScene {
    Q_OBJECT

public:
    WbScene(SxeSession *session, QObject *parent);

    void restack(int n, bool toEnd);
    void queueTransformCommit(WbItem *item);
    void commitQueuedTransforms();
    QPointF selectionCentre() const;

public slots:
    void bringForward(int n);
    void bringForward() { bringForward(1); }
    void bringToFront() { restack(1, true); }
    void sendBackwards(int n);
    void sendBackwards() { sendBackwards(1); }
    void sendToBack() { restack(-1, true); }
    void group();
    void ungroup();

private:
    QPointer<SxeSession> session;
    QList<QPointer<WbItem>> pendingTransforms;
};
