#pragma once

#include "sxesession.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtSvgWidgets/QGraphicsSvgItem>
#include <QtWidgets/QMenu>
#include <QtXml/QDomElement>

class QActionGroup;
class QSvgRenderer;
class WbScene;
class WbWidget;

// One drawing object, an element directly under the root, drawn by its id from a renderer
// of its own that holds only what the object needs; the canvas stacks it.
class WbItem : public QGraphicsSvgItem {
    Q_OBJECT

public:
    WbItem(SxeSession *session, const QDomElement &element, WbScene *scene, WbWidget *widget);

    QDomNode element() const { return element_; }
    QString idAttribute() const;

    void attachToScene();
    void detachFromScene();
    void updatePosition();
    // Draws the object from this SVG text from now on; named while it has its id.
    void render(const QByteArray &svg, bool named);
    // Folds the item's own transform into the element's "transform".
    void commitTransform();
    QMenu *buildItemMenu();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    QPointer<SxeSession> session;
    WbScene *scene_;
    WbWidget *widget;
    QDomElement element_;
    QSvgRenderer *ownRenderer;
};

class WbItemMenu : public QMenu {
    Q_OBJECT

public:
    explicit WbItemMenu(QWidget *parent);
    ~WbItemMenu() override;

    void addGroup(QActionGroup *group);

public slots:
    void destructSelf();

private:
    QList<QActionGroup *> groups;
};
