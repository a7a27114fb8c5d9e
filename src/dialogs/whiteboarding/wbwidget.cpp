/*
 * Shows the session's document as graphics items, one for each top-level element, and turns mouse
 * input into edits of that document. The session's signals drive the display: nodes are queued and
 * inspectNodes creates or deletes items to match the tree, while markStale collects the items to
 * draw again in one queued renderStale. Item pointers are shared by several containers, the index,
 * the stacking map and the stale, style, referencing and id-less collections, so an item must be
 * deleted through forgetItem while the widget is in use. Drawing tools keep a preview in newItem
 * until its node is committed.
 */
#include "wbwidget.h"

#include "sxesession.h"
#include "wbitem.h"
#include "wbnewitem.h"
#include "wbscene.h"
#include "wbsvgtext.h"

#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGraphicsRectItem>

namespace {

// Pictures travel inside the document; a reference to anything else (a local file, a
// web address) is a peer's way to make this client read or fetch it, so it is dropped.
void keepOnlyInlinePictures(QDomElement element)
{
    // The loop covers the siblings and the recursion their children, so one call with the root
    // element reaches the whole tree.
    for (; !element.isNull(); element = element.nextSiblingElement()) {
        if (element.localName() == QLatin1String("image") || element.tagName().endsWith(QLatin1String("image"))) {
            const QDomNamedNodeMap attributes = element.attributes();
            // Names are gathered first, since the attribute map is live and a removal would shift
            // the indexes still to be visited.
            QStringList references;
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                const QString name = attribute.name();
                const bool isReference = name == QLatin1String("href") || name.endsWith(QLatin1String(":href"));
                if (isReference && !attribute.value().trimmed().startsWith(QLatin1String("data:image/")))
                    references.append(name);
            }
            for (const QString &name : std::as_const(references))
                element.removeAttribute(name);
        }
        keepOnlyInlinePictures(element.firstChildElement());
    }
}

// Two handles to one DOM node share its private part; its address names the node.
struct NodeKey : QDomNode {
    static const void *of(const QDomNode &node)
    {
        // The member is protected in QDomNode; naming it through the derived struct gives access,
        // and the resulting pointer to member works on a plain QDomNode.
        constexpr auto impl = &NodeKey::impl;
        return node.*impl;
    }
};

bool isStyleSheet(const QDomNode &node)
{
    const QDomElement element = node.toElement();
    // localName is empty for elements made without a namespace, so the tag name stands in.
    const QString name = element.localName().isEmpty() ? element.tagName() : element.localName();
    return name == QLatin1String("style");
}

// The ids an element and what it holds name with "url(#id)" or a "#id" link.
QStringList namedIds(const QDomElement &element)
{
    QStringList ids;
    QList<QDomElement> pending { element };
    while (!pending.isEmpty()) {
        const QDomElement next = pending.takeLast();
        const QDomNamedNodeMap attributes = next.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            const QString name = attribute.name();
            const QString value = attribute.value();
            if ((name == QLatin1String("href") || name.endsWith(QLatin1String(":href")))
                && value.startsWith(QLatin1Char('#')))
                ids.append(value.mid(1).trimmed());
            for (qsizetype at = value.indexOf(QLatin1String("url(#")); at >= 0;
                 at = value.indexOf(QLatin1String("url(#"), at + 1)) {
                // For "url(#clip1)" at is 0 and close is 10, so five characters from index 5 give
                // "clip1". The search then goes on, as one value can hold several references.
                const qsizetype close = value.indexOf(QLatin1Char(')'), at);
                if (close < 0)
                    break;
                ids.append(value.mid(at + 5, close - at - 5).trimmed());
            }
        }
        for (QDomElement child = next.lastChildElement(); !child.isNull(); child = child.previousSiblingElement())
            pending.append(child);
    }
    return ids;
}

// Each id in the document with the top-level element that holds it.
QHash<QString, QDomElement> topLevelIds(const QDomElement &root)
{
    QHash<QString, QDomElement> ids;
    for (QDomElement top = root.firstChildElement(); !top.isNull(); top = top.nextSiblingElement()) {
        QList<QDomElement> pending { top };
        while (!pending.isEmpty()) {
            const QDomElement next = pending.takeLast();
            const QString id = next.attribute(QStringLiteral("id"));
            // With duplicate ids the first top-level element in document order wins. The value is
            // that whole element, not the nested one that carries the id.
            if (!id.isEmpty() && !ids.contains(id))
                ids.insert(id, top);
            for (QDomElement child = next.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
                pending.append(child);
        }
    }
    return ids;
}

} // namespace

WbWidget::WbWidget(SxeSession *session, QWidget *parent)
    : QGraphicsView(parent)
    , session(session)
{
    setRenderHint(QPainter::Antialiasing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scene_ = new WbScene(session, this);
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setScene(scene_);

    connect(session, &SxeSession::documentUpdated, this, &WbWidget::handleDocumentUpdated);
    const QDomElement root = session->document().documentElement();
    // Elements already in the document came before the signals were connected, so they are queued
    // by hand and get their items here.
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling())
        queueNodeInspection(n);
    inspectNodes();
    connect(session, &SxeSession::nodeAdded, this, &WbWidget::queueNodeInspection);
    connect(session, &SxeSession::nodeMoved, this, &WbWidget::queueNodeInspection);
    // What an edit touches is drawn again: where a node leaves and where it arrives.
    const auto touched = [this](const QDomNode &node) {
        markStale(node);
    };
    connect(session, &SxeSession::nodeAdded, this, touched);
    connect(session, &SxeSession::nodeToBeMoved, this, touched);
    connect(session, &SxeSession::nodeMoved, this, touched);
    connect(session, &SxeSession::nodeToBeRemoved, this, touched);
    connect(session, &SxeSession::chdataChanged, this, touched);
    // A top-level element in a new place changes the stacking.
    const auto restacked = [this](const QDomNode &node) {
        if (this->session && node.isElement() && node.parentNode() == this->session->document().documentElement()) {
            restackPending = true;
            scheduleRender();
        }
    };
    connect(session, &SxeSession::nodeMoved, this, restacked);
    connect(session, &SxeSession::nodeToBeRemoved, this, qOverload<const QDomNode &>(&WbWidget::removeWbItem));
    connect(session, &SxeSession::nodeToBeRemoved, this, &WbWidget::checkForRemovalOfId);
    connect(session, &SxeSession::nodeAdded, this, &WbWidget::checkForViewBoxChange);
    connect(session, &SxeSession::nodeMoved, this, &WbWidget::checkForViewBoxChange);
    connect(session, &SxeSession::chdataChanged, this, &WbWidget::checkForViewBoxChange);
    // What could not be taken is drawn back as the document has it.
    connect(session, &SxeSession::changeRefused, this, [this](const QDomNode &node) {
        if (!markStale(node))
            markAllStale();
    });
    connect(session, &QObject::destroyed, this, &WbWidget::sessionGone);

    applyMode(SelectMode);

    QDomElement rootElement = session->document().documentElement();
    if (rootElement.hasAttribute(QStringLiteral("viewBox"))) {
        checkForViewBoxChange(rootElement.attributeNode(QStringLiteral("viewBox")));
    } else {
        // The box written by applySize starts at 0 0, so it must reach to the right and bottom
        // edges: drawings in (50, 20) with size 100 by 80 need 150 by 100.
        const QRectF rect = scene_->sceneRect();
        QSize size(int(rect.left() + rect.width()), int(rect.top() + rect.height()));
        // A board without drawings takes the size of a fresh one.
        if (size.width() <= 0 || size.height() <= 0)
            size = QSize(600, 400);
        applySize(size);
    }
}

WbWidget::~WbWidget()
{
    // The preview goes first, while the scene still lives; the scene is a child of this widget and
    // is destroyed later. The containers are emptied before the items are deleted, so none of them
    // holds a dangling pointer meanwhile.
    newItem.reset();
    const QList<WbItem *> all = items;
    items.clear();
    itemIndex.clear();
    stackOrder.clear();
    staleItems.clear();
    referencingItems.clear();
    styleItems.clear();
    idLessItems.clear();
    qDeleteAll(all);
}

// The chooser replaces the file dialog in mousePressEvent; an empty name means that no picture is
// inserted.
void WbWidget::setImageChooser(std::function<QString()> chooser)
{
    imageChooser = std::move(chooser);
}

QSize WbWidget::sizeHint() const
{
    if (!scene_)
        return QSize();
    return scene_->sceneRect().size().toSize();
}

// Works with any handle to the node, since the lookup uses the address of the shared private part.
// Nodes without an item, such as nested elements, give null.
WbItem *WbWidget::itemForNode(const QDomNode &node) const
{
    if (node.isNull())
        return nullptr;
    return itemIndex.value(NodeKey::of(node));
}

// Only notes the element; whether it needs an item is decided in inspectNodes from where it stands
// then. Queuing a node twice is therefore harmless.
void WbWidget::queueNodeInspection(const QDomNode &node)
{
    if (node.isElement())
        inspectionQueue.append(node);
}

// Brings items in line with the tree: an element directly under the root gets an item, and one
// that has left that level loses it. An element moved within the top level keeps its item.
void WbWidget::inspectNodes()
{
    if (!session)
        return;
    const QDomElement root = session->document().documentElement();
    // Shared by the whole batch, so the id table is built at most once, and only if a drawing
    // refers to an id.
    QHash<QString, QDomElement> ids;
    bool changed = false;
    while (!inspectionQueue.isEmpty()) {
        const QDomNode node = inspectionQueue.takeFirst();
        if (!node.isElement())
            continue;
        WbItem *item = itemForNode(node);
        const bool topLevel = node.parentNode() == root;
        if (item && !topLevel) {
            qDebug() << "delete WbItem";
            forgetItem(item);
            changed = true;
        } else if (!item && topLevel) {
            auto *created = new WbItem(session, node.toElement(), scene_, this);
            items.append(created);
            itemIndex.insert(NodeKey::of(node), created);
            placeInStack(created);
            // A new object is drawn at once: the scene asks for its shape right away.
            renderItem(created, &ids);
            if (isStyleSheet(node)) {
                styleItems.insert(created);
                // A new style sheet can change the look of every other item.
                markAllStale();
            }
            changed = true;
        }
    }
    // An element that came or went may be one that other items name by id, so those are drawn
    // again.
    if (changed && !referencingItems.isEmpty()) {
        staleItems.unite(referencingItems);
        scheduleRender();
    }
}

void WbWidget::handleDocumentUpdated(bool remote)
{
    Q_UNUSED(remote)
    inspectNodes();
}

// Draws everything at once instead of queuing it, so what was marked stale before is covered and
// can be dropped.
void WbWidget::rerender()
{
    if (!session)
        return;
    staleItems.clear();
    QHash<QString, QDomElement> ids;
    const QList<WbItem *> all = items;
    for (WbItem *item : all)
        renderItem(item, &ids);
    scene_->update();
}

// Climbs from any node, such as an attribute of a shape inside a group, to the top-level element
// whose item shows it. Returns true if a redraw was scheduled for it; false lets the caller fall
// back to marking everything.
bool WbWidget::markStale(const QDomNode &node)
{
    if (!session || node.isNull())
        return false;
    const QDomElement root = session->document().documentElement();
    QDomNode top = node;
    while (!top.isNull() && top.parentNode() != root)
        top = top.parentNode();
    // Reached for a node outside the root's tree, and for the root element itself.
    if (top.isNull())
        return false;
    if (!top.isElement()) {
        // The root's own attributes go into every item's drawing.
        if (top.isAttr()) {
            markAllStale();
            return true;
        }
        return false;
    }
    WbItem *item = itemForNode(top);
    if (!item)
        return false;
    if (styleItems.contains(item))
        markAllStale();
    staleItems.insert(item);
    scheduleRender();
    return true;
}

void WbWidget::markAllStale()
{
    for (WbItem *item : std::as_const(items))
        staleItems.insert(item);
    scheduleRender();
}

void WbWidget::scheduleRender()
{
    if (renderPending)
        return;
    renderPending = true;
    // A run of edits in one turn of the event loop draws each touched item once.
    QMetaObject::invokeMethod(this, &WbWidget::renderStale, Qt::QueuedConnection);
}

void WbWidget::renderStale()
{
    // Cleared before the work starts, so a change made while drawing can schedule another pass.
    renderPending = false;
    if (!session) {
        staleItems.clear();
        return;
    }
    // Must come before the stale set is copied: it can delete items, and forgetItem takes them out
    // of the set but could not reach the copy below.
    inspectNodes();
    if (restackPending)
        restackAll();
    if (staleItems.isEmpty())
        return;
    // The changed element may be shown inside these items too, by reference.
    staleItems.unite(referencingItems);
    const QList<WbItem *> stale = staleItems.values();
    staleItems.clear();
    QHash<QString, QDomElement> ids;
    for (WbItem *item : stale)
        renderItem(item, &ids);
}

// The item's own drawing: the root with its attributes, the style sheets, the top-level
// elements the item names, and the item's element. The document's own text goes to the
// renderer as UTF-8, so no character is lost.
void WbWidget::renderItem(WbItem *item, QHash<QString, QDomElement> *ids)
{
    const QDomElement root = session->document().documentElement();
    const QDomElement element = item->element().toElement();
    QDomDocument shown;
    QDomNode shownRoot = shown.importNode(root, false);
    shown.appendChild(shownRoot);
    for (WbItem *style : std::as_const(styleItems)) {
        // An item that is itself a style sheet gets its element at the end, so it is not put in
        // twice.
        if (style != item)
            shownRoot.appendChild(shown.importNode(style->element(), true));
    }
    QStringList wanted = namedIds(element);
    const bool referencing = !wanted.isEmpty();
    // Holds the top-level elements already in this drawing. It keeps each from being added twice
    // and ends circles, as when a names b and b names a.
    QSet<const void *> taken { NodeKey::of(element) };
    for (WbItem *style : std::as_const(styleItems))
        taken.insert(NodeKey::of(style->element()));
    while (!wanted.isEmpty()) {
        // The table is built at the first reference and handed back through ids, so later items in
        // the same pass reuse it.
        if (ids->isEmpty())
            *ids = topLevelIds(root);
        const QDomElement named = ids->value(wanted.takeLast());
        if (named.isNull() || taken.contains(NodeKey::of(named)))
            continue;
        taken.insert(NodeKey::of(named));
        shownRoot.appendChild(shown.importNode(named, true));
        // A fetched element can name others in turn, for instance a shape with a gradient that
        // links to another gradient.
        wanted += namedIds(named);
    }
    shownRoot.appendChild(shown.importNode(element, true));
    // Works on the copy just assembled; the shared document keeps its attributes.
    keepOnlyInlinePictures(shown.documentElement());
    // Kept current at every drawing, because this set decides who is drawn again when another
    // element changes.
    if (referencing)
        referencingItems.insert(item);
    else
        referencingItems.remove(item);
    QString text;
    QTextStream stream(&text);
    shown.save(stream, 1, QDomNode::EncodingFromDocument);
    stream.flush();
    // The second argument is false while the item waits for an id and is out of the scene.
    item->render(text.toUtf8(), !idLessItems.contains(item));
}

void WbWidget::setStackValue(WbItem *item, qreal z)
{
    // A new item has z value 0 without being in the map, and that place may belong to another
    // item, so the entry is erased only if it is this item's.
    const auto old = stackOrder.find(item->zValue());
    if (old != stackOrder.end() && old->second == item)
        stackOrder.erase(old);
    item->setZValue(z);
    stackOrder[z] = item;
}

// Stacks a new item between the items of the elements before and after it.
void WbWidget::placeInStack(WbItem *item)
{
    // The coming restackAll gives every item its place anyway.
    if (restackPending)
        return;
    WbItem *below = nullptr;
    int steps = 0;
    for (QDomNode n = item->element().previousSibling(); !n.isNull() && !below; n = n.previousSibling()) {
        // Elements without items yet come in a batch, which is stacked whole once.
        if (++steps > 64) {
            restackPending = true;
            scheduleRender();
            return;
        }
        below = itemForNode(n);
    }
    // The item belongs just over the nearest earlier sibling that has an item. upper_bound finds
    // the next one up; without an earlier sibling the new item goes under the lowest.
    auto above = below ? stackOrder.upper_bound(below->zValue()) : stackOrder.begin();
    qreal z = 0;
    if (!below) {
        z = above == stackOrder.end() ? 0 : above->first - 1;
    } else if (above == stackOrder.end()) {
        z = below->zValue() + 1;
    } else {
        // Between 2 and 3 the new item gets 2.5, and the next one put right above 2 gets 2.25, so
        // no other item has to move.
        z = (below->zValue() + above->first) / 2;
        // No number left between the two: every item gets its place anew.
        if (!(z > below->zValue() && z < above->first)) {
            restackPending = true;
            scheduleRender();
            return;
        }
    }
    setStackValue(item, z);
}

// Numbers the items 0, 1, 2 and so on in document order, which restores whole steps between
// neighbours. The map is cleared first, so the values can be set directly without setStackValue.
void WbWidget::restackAll()
{
    restackPending = false;
    stackOrder.clear();
    if (!session)
        return;
    qreal z = 0;
    const QDomElement root = session->document().documentElement();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (WbItem *item = itemForNode(e)) {
            item->setZValue(z);
            stackOrder[z] = item;
            z += 1;
        }
    }
}

// Takes the item out of every container before deleting it. The z value and the element are the
// keys to two of them, so they are read while the item still exists.
void WbWidget::forgetItem(WbItem *item)
{
    const auto entry = stackOrder.find(item->zValue());
    if (entry != stackOrder.end() && entry->second == item)
        stackOrder.erase(entry);
    itemIndex.remove(NodeKey::of(item->element()));
    items.removeAll(item);
    idLessItems.removeAll(item);
    staleItems.remove(item);
    referencingItems.remove(item);
    const bool style = styleItems.remove(item);
    delete item;
    // What the item contributed to other drawings has gone: a style sheet affected all of them,
    // any other element only those that refer to ids.
    if (style)
        markAllStale();
    else if (!referencingItems.isEmpty()) {
        staleItems.unite(referencingItems);
        scheduleRender();
    }
}

void WbWidget::removeWbItem(const QDomNode &node)
{
    removeWbItem(itemForNode(node));
}

void WbWidget::removeWbItem(WbItem *wbitem)
{
    if (!wbitem)
        return;
    qDebug() << "delete WbItem";
    forgetItem(wbitem);
}

void WbWidget::waitForId(WbItem *item)
{
    // An item already waiting is not detached again and starts no second timer.
    if (!item || idLessItems.contains(item))
        return;
    item->detachFromScene();
    idLessItems.append(item);
    // A random delay lets one participant name the element before the others try.
    QTimer::singleShot(int(QRandomGenerator::global()->bounded(2000)), this, &WbWidget::addIds);
}

void WbWidget::checkForRemovalOfId(const QDomNode &node)
{
    if (!node.isAttr() || node.nodeName() != QLatin1String("id"))
        return;
    // Climbs to the owning element; only a top-level one has an item that can wait for a new id.
    QDomNode element = node.parentNode();
    while (!element.isNull() && !element.isElement())
        element = element.parentNode();
    if (!session || element.isNull() || element.parentNode() != session->document().documentElement())
        return;
    waitForId(itemForNode(element));
}

void WbWidget::addToIdLess(const QDomElement &element)
{
    if (!session || element.parentNode() != session->document().documentElement())
        return;
    waitForId(itemForNode(element));
}

// Serves all waiting items, whichever timer fires first; a later timer then finds the list empty.
// Each item leaves the list before it is attached, so renderItem no longer counts it as waiting.
void WbWidget::addIds()
{
    if (!session)
        return;
    while (!idLessItems.isEmpty()) {
        WbItem *item = idLessItems.takeFirst();
        item->attachToScene();
    }
    session->flush();
}

void WbWidget::sessionGone()
{
    // Nothing waits to be named or drawn any more; the window goes soon after.
    idLessItems.clear();
    newItem.reset();
    setEnabled(false);
}

void WbWidget::checkForViewBoxChange(const QDomNode &node)
{
    // The name is compared in lower case, so "viewbox" is accepted as well as "viewBox".
    if (!node.isAttr() || node.nodeName().toLower() != QLatin1String("viewbox"))
        return;
    // An attribute's parent is its element; one being taken out may have none.
    if (!session || node.parentNode() != session->document().documentElement())
        return;
    const QRect box = parseViewBox(node.nodeValue());
    // A text such as "0 0 600" has height 0 and leaves the scene's size as it was.
    if (box.width() > 0 && box.height() > 0)
        scene_->setSceneRect(box);
}

// Writes only the document. The scene's rectangle is set in checkForViewBoxChange, from the
// attribute itself.
void WbWidget::applySize(const QSize &size)
{
    if (!session)
        return;
    session->setAttribute(session->document().documentElement(), QStringLiteral("viewBox"),
        QStringLiteral("0 0 %1 %2").arg(size.width()).arg(size.height()));
    session->flush();
}

void WbWidget::clear()
{
    if (!session)
        return;
    // Elements are collected before any is removed, because removing a node deletes its item and
    // would leave dangling pointers in this list.
    const QList<QGraphicsItem *> all = scene_->items();
    QList<QDomNode> elements;
    for (QGraphicsItem *item : all) {
        if (auto *wbItem = dynamic_cast<WbItem *>(item))
            elements.append(wbItem->element());
    }
    for (const QDomNode &element : std::as_const(elements))
        session->removeNode(element);
    session->flush();
}

// Relies on the order of the mode constants: those below EraseMode leave the mouse to the view and
// its items, while EraseMode and above handle it here. A drawing in progress survives only a
// change to PathMode or above.
void WbWidget::applyMode(int newMode)
{
    mode = newMode;
    if (mode < PathMode)
        discardNewItem();
    if (mode < EraseMode) {
        setInteractive(true);
    } else {
        setDragMode(QGraphicsView::NoDrag);
        // Keeps the items from taking clicks that are meant for drawing or erasing.
        setInteractive(false);
        setCursor(Qt::CrossCursor);
    }
    switch (mode) {
    case SelectMode:
        setDragMode(QGraphicsView::RubberBandDrag);
        setCursor(Qt::ArrowCursor);
        break;
    case TranslateMode:
        setDragMode(QGraphicsView::RubberBandDrag);
        setCursor(Qt::SizeAllCursor);
        break;
    case RotateMode:
        setDragMode(QGraphicsView::RubberBandDrag);
        unsetCursor();
        break;
    case ScaleMode:
        setDragMode(QGraphicsView::RubberBandDrag);
        setCursor(Qt::SizeBDiagCursor);
        break;
    case ScrollMode:
        setDragMode(QGraphicsView::ScrollHandDrag);
        break;
    default:
        break;
    }
}

QPointF WbWidget::scenePosition(QMouseEvent *event) const
{
    return mapToScene(event->position().toPoint());
}

void WbWidget::discardNewItem()
{
    newItem.reset();
}

// A null node, from a drawing that came to nothing, inserts nothing but still flushes.
void WbWidget::commitNode(const QDomNode &node)
{
    if (!session)
        return;
    if (!node.isNull())
        session->insertNodeAfter(node, session->document().documentElement());
    session->flush();
}

void WbWidget::mousePressEvent(QMouseEvent *event)
{
    // Other buttons reach the view only in SelectMode.
    if (event->button() != Qt::LeftButton && mode != SelectMode)
        return;
    discardNewItem();
    const QPointF at = scenePosition(event);
    if (mode == PathMode) {
        newItem = std::make_unique<WbNewPath>(scene_, at, strokeWidth, strokeColor, fillColor);
        return;
    }
    if (mode == ImageMode) {
        const QString fileName = imageChooser
            ? imageChooser()
            : QFileDialog::getOpenFileName(this, tr("Choose an image"), QString(), tr("Images (*.png *.jpg)"));
        if (!fileName.isEmpty()) {
            newItem = std::make_unique<WbNewImage>(scene_, at, fileName);
            QDomDocument scratch;
            // A picture has no drag phase: it is committed on the press, and its preview is
            // discarded right after the node has been made.
            commitNode(newItem->toSvgNode(scratch));
            discardNewItem();
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void WbWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (mode < EraseMode) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    // The left button must be the only one held; releasing it unseen or pressing another drops the
    // drawing.
    if (event->buttons() != Qt::LeftButton) {
        discardNewItem();
        return;
    }
    const QPointF at = scenePosition(event);
    if (mode == EraseMode) {
        // A temporary square around the pointer does the hit test: with stroke width 4 at (10, 10)
        // it spans 6 to 14 on both axes.
        auto *eraser
            = scene_->addRect(QRectF(at.x() - strokeWidth, at.y() - strokeWidth, 2.0 * strokeWidth, 2.0 * strokeWidth));
        const QList<QGraphicsItem *> hit = eraser->collidingItems(Qt::IntersectsItemShape);
        QList<QDomNode> elements;
        for (QGraphicsItem *item : hit) {
            if (auto *wbItem = dynamic_cast<WbItem *>(item))
                elements.append(wbItem->element());
        }
        // The square leaves the scene before the nodes go. The hit list is not used after this,
        // since the removals delete the items in it.
        delete eraser;
        for (const QDomNode &element : std::as_const(elements)) {
            if (session)
                session->removeNode(element);
        }
    } else if (newItem) {
        newItem->extendTo(at);
    }
}

void WbWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && mode >= EraseMode)
        return;
    if (newItem && mode > EraseMode && mode != ImageMode) {
        QDomDocument scratch;
        // The node is made while the drawing still exists; the preview then goes before the
        // commit, so it does not lie over the inserted element.
        const QDomNode node = newItem->toSvgNode(scratch);
        discardNewItem();
        commitNode(node);
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

// Enlarges a scene smaller than the viewport but never shrinks one. The larger ratio serves both
// axes, so shapes keep their proportions: a 600 by 400 scene in a 900 by 400 viewport is scaled by
// 1.5, and the height beyond the viewport is scrolled.
void WbWidget::resizeEvent(QResizeEvent *event)
{
    const QRectF rect = scene_->sceneRect();
    // An empty scene rectangle counts as ratio 1, which avoids a division by zero.
    const qreal rx = rect.width() > 0 ? viewport()->width() / rect.width() : 1;
    const qreal ry = rect.height() > 0 ? viewport()->height() / rect.height() : 1;
    if (rx > 1 || ry > 1)
        setTransform(QTransform::fromScale(qMax(rx, ry), qMax(rx, ry)));
    else
        resetTransform();
    QGraphicsView::resizeEvent(event);
}
