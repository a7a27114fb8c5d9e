/*
 * Changes the order and nesting of the selected drawings by editing the session's document rather
 * than the items' z values. Restacking, grouping and ungrouping each turn the selection into node
 * moves that end in one flush. Grouping and ungrouping read the nodes from the items before the
 * first move, because a moved element can lose its item. Finished transforms take a separate path:
 * they are queued during a drag and committed together, through guarded pointers, as an item may
 * die in between.
 */
#include "wbscene.h"

#include "sxesession.h"
#include "wbitem.h"
#include "wbsvgtext.h"

#include <algorithm>

WbScene::WbScene(SxeSession *session, QObject *parent)
    : QGraphicsScene(parent)
    , session(session)
{
}

void WbScene::bringForward(int n)
{
    restack(n, false);
}

void WbScene::sendBackwards(int n)
{
    restack(-n, false);
}

// The sign of n gives the direction and its size the number of overlapping items to pass; toEnd
// makes the size irrelevant.
void WbScene::restack(int n, bool toEnd)
{
    if (n == 0 || !session)
        return;
    const QList<QGraphicsItem *> selected = selectedItems();
    for (QGraphicsItem *item : selected) {
        // A child of a selected item already moves along with its parent.
        if (item->parentItem() && item->parentItem()->isSelected())
            continue;
        auto *s = dynamic_cast<WbItem *>(item);
        if (!s)
            continue;
        // The list runs from the topmost item down. After the loop, i counts the unselected items
        // at or above this one, and the entry at i, if there is one, is below it.
        QList<QGraphicsItem *> colliding = s->collidingItems(Qt::IntersectsItemShape);
        int i = 0;
        while (i < colliding.size()) {
            if (colliding.at(i)->isSelected())
                colliding.removeAt(i);
            else if (colliding.at(i)->zValue() < s->zValue())
                break;
            else
                ++i;
        }
        const int k = i;
        if (colliding.isEmpty())
            continue;
        QGraphicsItem *reference;
        if (n > 0) {
            // With k = 3, n = 1 picks index 2, the nearest item above, and n = 2 picks index 1;
            // stepping past the top picks the topmost.
            const int j = k - n;
            reference = (j < 1 || toEnd) ? colliding.first() : colliding.at(j);
        } else {
            // n is negative here: -1 picks index k, the nearest item below, and -2 picks k + 1;
            // stepping past the end picks the lowest.
            const int j = k - 1 - n;
            reference = (j >= colliding.size() || toEnd) ? colliding.last() : colliding.at(j);
        }
        auto *target = dynamic_cast<WbItem *>(reference);
        if (!target || target->element().isNull())
            continue;
        const QDomNode element = s->element();
        if (n > 0)
            session->insertNodeAfter(element, element.parentNode(), target->element());
        else
            session->insertNodeBefore(element, element.parentNode(), target->element());
    }
    session->flush();
}

void WbScene::queueTransformCommit(WbItem *item)
{
    if (!item)
        return;
    for (const QPointer<WbItem> &queued : std::as_const(pendingTransforms)) {
        if (queued == item)
            return;
    }
    pendingTransforms.append(item);
}

void WbScene::commitQueuedTransforms()
{
    // The queue is emptied before the commits run, so an item queued meanwhile waits for the next
    // batch.
    const QList<QPointer<WbItem>> queued = pendingTransforms;
    pendingTransforms.clear();
    for (const QPointer<WbItem> &item : queued) {
        if (item)
            item->commitTransform();
    }
    if (session)
        session->flush();
}

QPointF WbScene::selectionCentre() const
{
    const QList<QGraphicsItem *> selected = selectedItems();
    if (selected.isEmpty())
        return QPointF(0, 0);
    QRectF united;
    for (QGraphicsItem *item : selected)
        united = united.united(item->sceneBoundingRect());
    return united.center();
}

void WbScene::group()
{
    QList<QGraphicsItem *> selected = selectedItems();
    if (selected.size() < 2 || !session)
        return;
    const QDomElement root = session->document().documentElement();
    QDomDocument scratch;
    QDomElement g = scratch.createElement(QStringLiteral("g"));
    g.setAttribute(QStringLiteral("id"), newWbElementId());
    const QDomNode group = session->insertNodeAfter(g, root);
    // Lowest first, so that the elements enter the group in their stacking order.
    std::sort(selected.begin(), selected.end(),
        [](const QGraphicsItem *a, const QGraphicsItem *b) { return a->zValue() < b->zValue(); });
    QList<QDomNode> elements;
    for (QGraphicsItem *item : std::as_const(selected)) {
        if (auto *wbItem = dynamic_cast<WbItem *>(item))
            elements.append(wbItem->element());
    }
    clearSelection();
    // Moving an element into the group deletes its item, so the elements are read first.
    for (const QDomNode &element : std::as_const(elements))
        session->insertNodeAfter(element, group);
    session->flush();
}

void WbScene::ungroup()
{
    if (!session)
        return;
    QList<QDomElement> groups;
    const QList<QGraphicsItem *> selected = selectedItems();
    for (QGraphicsItem *item : selected) {
        auto *wbItem = dynamic_cast<WbItem *>(item);
        if (wbItem && wbItem->element().nodeName() == QLatin1String("g"))
            groups.append(wbItem->element().toElement());
    }
    clearSelection();
    const QDomElement root = session->document().documentElement();
    for (const QDomElement &g : std::as_const(groups)) {
        const QTransform groupTransform = parseSvgTransform(g.attribute(QStringLiteral("transform")));
        QList<QDomElement> children;
        // Read last to first because each child is put directly after g: for a, b, c the inserts
        // give "g c", "g b c", "g a b c".
        for (QDomNode n = g.lastChild(); !n.isNull(); n = n.previousSibling()) {
            if (n.isElement())
                children.append(n.toElement());
        }
        for (const QDomElement &child : std::as_const(children)) {
            if (!groupTransform.isIdentity()) {
                // Qt multiplies row vectors, so the left factor acts first: the child's own
                // transform, then the group's.
                const QTransform own = parseSvgTransform(child.attribute(QStringLiteral("transform")));
                session->setAttribute(child, QStringLiteral("transform"), svgMatrixString(own * groupTransform));
            }
            session->insertNodeAfter(child, root, g);
        }
        session->removeNode(g);
    }
    session->flush();
}
