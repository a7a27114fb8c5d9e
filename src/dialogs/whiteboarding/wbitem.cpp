/*
 * Shows one element of the session's SVG document as a selectable item on the whiteboard scene and
 * turns mouse drags into changes of that element. A drag alters only the item's own transform and
 * queues the item with the scene; on release the scene is told to commit its queue, and
 * commitTransform writes the result into the element through the session. The element's id ties
 * the parts together, since it selects both what the renderer draws and where the item sits.
 * Stacking and grouping commands from the context menu go straight to the scene.
 */
#include "wbitem.h"

#include "iconaction.h"
#include "sxesession.h"
#include "wbscene.h"
#include "wbsvgtext.h"
#include "wbwidget.h"

#include <QtCore/QDebug>
#include <QtCore/QtMath>
#include <QtGui/QActionGroup>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

WbItem::WbItem(SxeSession *session, const QDomElement &element, WbScene *scene, WbWidget *widget)
    : session(session)
    , scene_(scene)
    , widget(widget)
    , element_(element)
    , ownRenderer(new QSvgRenderer(this))
{
    // A null element leaves the item without flags, renderer of its own or id, and outside the
    // scene; attachToScene also returns at once for it.
    if (element.isNull()) {
        qDebug() << "Trying to create a WbItem from a null QDomNode.";
        return;
    }
    setFlag(QGraphicsItem::ItemIsSelectable);
    setFlag(QGraphicsItem::ItemIsMovable);
    setAcceptDrops(true);
    setCacheMode(QGraphicsItem::NoCache);
    setSharedRenderer(ownRenderer);
    setElementId(idAttribute());
    attachToScene();
}

QString WbItem::idAttribute() const
{
    return element_.attribute(QStringLiteral("id"));
}

void WbItem::attachToScene()
{
    if (element_.isNull())
        return;
    // Already shown under its current id, so nothing is left to do. A changed id falls through and
    // is taken over below.
    if (scene() == scene_ && element_.hasAttribute(QStringLiteral("id")) && idAttribute() == elementId())
        return;
    QString id = idAttribute();
    if (id.isEmpty()) {
        // Without a session a new id could not be written into the element, so the item stays out
        // of the scene.
        if (!session)
            return;
        id = newWbElementId();
        session->setAttribute(element_, QStringLiteral("id"), id);
        session->flush();
    }
    setElementId(id);
    updatePosition();
    if (scene() != scene_)
        scene_->addItem(this);
}

void WbItem::detachFromScene()
{
    // removeItem hands ownership back to the caller, so the item lives on and attachToScene can
    // add it again.
    if (scene())
        scene()->removeItem(this);
    setElementId(QString());
}

void WbItem::updatePosition()
{
    if (!renderer())
        return;
    // The item's local origin thus lies at the top left of the element's bounds, which is why
    // commitTransform has to shift by pos().
    setPos(renderer()->boundsOnElement(idAttribute()).topLeft());
}

void WbItem::render(const QByteArray &svg, bool named)
{
    ownRenderer->load(svg);
    // Setting the id again reads the new bounds.
    if (named)
        setElementId(idAttribute());
    updatePosition();
    update();
}

void WbItem::commitTransform()
{
    const QTransform m = transform();
    if (m.isIdentity() || !session)
        return;
    const QString oldText = element_.attribute(QStringLiteral("transform"));
    const QTransform o = parseSvgTransform(oldText);
    const QPointF p = pos();
    QTransform t;
    t.translate(-p.x(), -p.y());
    // The factors apply from left to right: the old transform, a shift of pos() to the origin, the
    // item's change, the shift back. With no old transform, pos() at (10, 20) and a doubling, (10,
    // 20) stays put while (15, 20) goes to (5, 0), (10, 0) and then (20, 20).
    const QString newText = svgMatrixString(o * t * m * t.inverted());
    if (newText == oldText)
        return;
    // The attribute now takes over the change; left on the item as well, it would apply twice.
    resetTransform();
    session->setAttribute(element_, QStringLiteral("transform"), newText);
}

QMenu *WbItem::buildItemMenu()
{
    auto *menu = new WbItemMenu(nullptr);
    // The menu has no parent and deletes itself only after it was shown and hidden. A caller that
    // never shows it has to delete it.
    connect(menu, &QMenu::aboutToHide, menu, &WbItemMenu::destructSelf);
    if (!scene_ || scene() != scene_)
        return menu;
    struct Entry {
        const char *label;
        const char *icon;
        void (WbScene::*slot)();
    };
    const Entry first[] = {
        { QT_TR_NOOP("Bring forward"), "kiv/bringForwards", qOverload<>(&WbScene::bringForward) },
        { QT_TR_NOOP("Bring to front"), "kiv/bringToFront", &WbScene::bringToFront },
        { QT_TR_NOOP("Send backwards"), "kiv/sendBackwards", qOverload<>(&WbScene::sendBackwards) },
        { QT_TR_NOOP("Send to back"), "kiv/sendToBack", &WbScene::sendToBack },
    };
    const Entry second[] = {
        { QT_TR_NOOP("Group"), "kiv/group", &WbScene::group },
        { QT_TR_NOOP("Ungroup"), "kiv/ungroup", &WbScene::ungroup },
    };
    auto makeGroup = [&](const Entry *entries, int count) {
        auto *group = new QActionGroup(menu);
        for (int i = 0; i < count; ++i) {
            const QString label = tr(entries[i].label);
            auto *action
                = new IconAction(label, QString::fromLatin1(entries[i].icon), label, QKeySequence(), group, QString());
            connect(action, &QAction::triggered, scene_, entries[i].slot);
        }
        return group;
    };
    menu->addGroup(makeGroup(first, 4));
    menu->addSeparator();
    menu->addGroup(makeGroup(second, 2));
    return menu;
}

void WbItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    buildItemMenu()->popup(event->screenPos());
    event->accept();
}

void WbItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // The base handler is not called, so pos() stays fixed during a drag and the movement builds
    // up in the transform alone.
    event->accept();
    if (!isSelected() || !scene_)
        return;
    const QPointF d = event->scenePos() - event->lastScenePos();
    const int mode = widget ? widget->currentMode() : WbWidget::SelectMode;
    const QPointF centre = scene_->selectionCentre();
    const QList<QGraphicsItem *> selected = scene_->selectedItems();
    for (QGraphicsItem *r : selected) {
        // A child moves along with its selected parent; changing it too would move it twice.
        if (r->parentItem() && r->parentItem()->isSelected())
            continue;
        QTransform change;
        if (mode == WbWidget::TranslateMode) {
            // The change is applied before the item's existing transform, so the distance must be
            // in item coordinates. On an item scaled by 2, a drag of 10 scene units gives 5 here,
            // which the scale turns back into 10.
            const QPointF delta = r->mapFromScene(event->scenePos()) - r->mapFromScene(event->lastScenePos());
            change.translate(delta.x(), delta.y());
        } else if (mode == WbWidget::RotateMode) {
            const QPointF at = event->scenePos();
            qreal angle;
            // The signs depend on the quadrant around the centre, so that dragging clockwise gives
            // a positive angle. Right of and below the centre, a move of (-4, 6) turns by (6 + 4)
            // / 2 = 5 degrees.
            if (at.x() >= centre.x() && at.y() >= centre.y())
                angle = (d.y() - d.x()) / 2;
            else if (at.x() < centre.x() && at.y() >= centre.y())
                angle = (-d.x() - d.y()) / 2;
            else if (at.x() < centre.x())
                angle = (d.x() - d.y()) / 2;
            else
                angle = (d.x() + d.y()) / 2;
            const QPointF p = r->mapFromScene(centre);
            QTransform t = QTransform::fromTranslate(-p.x(), -p.y());
            QTransform rotation;
            rotation.rotate(angle);
            change = t * rotation * t.inverted();
        } else if (mode == WbWidget::ScaleMode) {
            const QPointF k = r->transform().map(r->boundingRect().center());
            QTransform t = QTransform::fromTranslate(-k.x(), -k.y());
            // Dragging right widens and dragging up heightens, as scene y grows downwards: 10 to
            // the right gives a factor of 1.2, 5 upwards gives 1.1.
            change = t * QTransform::fromScale(1 + d.x() / 50, 1 - d.y() / 50) * t.inverted();
        } else {
            continue;
        }
        r->setTransform(change, true);
        if (auto *item = dynamic_cast<WbItem *>(r))
            scene_->queueTransformCommit(item);
    }
}

void WbItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsSvgItem::mouseReleaseEvent(event);
    if (scene_)
        scene_->commitQueuedTransforms();
}

WbItemMenu::WbItemMenu(QWidget *parent)
    : QMenu(parent)
{
}

// Covers the groups passed to addGroup and their actions. A group that is also a child of the menu
// goes with it right away, which cancels its pending deletion.
WbItemMenu::~WbItemMenu()
{
    for (QActionGroup *group : std::as_const(groups)) {
        const QList<QAction *> actions = group->actions();
        for (QAction *action : actions)
            action->deleteLater();
        group->deleteLater();
    }
}

void WbItemMenu::addGroup(QActionGroup *group)
{
    groups.append(group);
    addActions(group->actions());
}

void WbItemMenu::destructSelf()
{
    deleteLater();
}
