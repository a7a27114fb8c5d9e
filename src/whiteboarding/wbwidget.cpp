/*
 * Shows a shared SVG whiteboard and turns mouse input into changes of its document. The session's
 * DOM document leads: its signals queue nodes, inspectNodes() matches them with one WbItem per
 * element directly under the root, and rerender() loads a filtered copy into the shared renderer.
 * Drawing goes the other way: a draft in newItem becomes an SVG node, which commitNode() gives to
 * the session. Items whose element loses its id leave the scene until addIds() runs. Methods that
 * change the document test the session first, as it can go before the widget does.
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
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGraphicsRectItem>

WbWidget::WbWidget(SxeSession *session, QWidget *parent)
    : QGraphicsView(parent)
    , session(session)
    , renderer(new QSvgRenderer(this))
{
    setRenderHint(QPainter::Antialiasing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // With fixed scroll bars the viewport does not change size when the content grows;
    // resizeEvent() derives its scale from that size.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scene_ = new WbScene(session, this);
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setScene(scene_);

    // Loaded first, so that the renderer already holds the document when inspectNodes() makes
    // items for it below.
    rerender();
    connect(session, &SxeSession::documentUpdated, this, &WbWidget::handleDocumentUpdated);
    // Elements that were in the document before this widget are queued by hand, as nodeAdded is
    // not connected yet.
    const QDomElement root = session->document().documentElement();
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling())
        queueNodeInspection(n);
    inspectNodes();
    connect(session, &SxeSession::nodeAdded, this, &WbWidget::queueNodeInspection);
    connect(session, &SxeSession::nodeMoved, this, &WbWidget::queueNodeInspection);
    // This slot and the next hear of the same removals but act on different nodes: an element
    // loses its item here, an id attribute is dealt with in checkForRemovalOfId().
    connect(session, &SxeSession::nodeToBeRemoved, this, qOverload<const QDomNode &>(&WbWidget::removeWbItem));
    connect(session, &SxeSession::nodeToBeRemoved, this, &WbWidget::checkForRemovalOfId);
    connect(session, &SxeSession::nodeAdded, this, &WbWidget::checkForViewBoxChange);
    connect(session, &SxeSession::nodeMoved, this, &WbWidget::checkForViewBoxChange);
    connect(session, &SxeSession::chdataChanged, this, &WbWidget::checkForViewBoxChange);
    // What could not be taken is drawn back as the document has it.
    connect(session, &SxeSession::changeRefused, this, &WbWidget::rerender);
    connect(session, &QObject::destroyed, this, &WbWidget::sessionGone);

    applyMode(SelectMode);

    QDomElement rootElement = session->document().documentElement();
    if (rootElement.hasAttribute(QStringLiteral("viewBox"))) {
        checkForViewBoxChange(rootElement.attributeNode(QStringLiteral("viewBox")));
    } else {
        // The size runs to the right and bottom edges, since applySize() writes a box that starts
        // at 0,0: a scene rectangle at 50,20 of 300 by 200 gives 350 by 220.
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
    newItem.reset();
    // The lists are emptied before the items die, so a lookup made while an item is being
    // destroyed finds nothing.
    const QList<WbItem *> all = items;
    items.clear();
    idLessItems.clear();
    qDeleteAll(all);
}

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

WbItem *WbWidget::itemForNode(const QDomNode &node) const
{
    // QDomNode compares by the node it refers to and not by content, so two elements that look
    // alike keep separate items.
    for (WbItem *item : items) {
        if (item->element() == node)
            return item;
    }
    return nullptr;
}

// Nodes are merely collected here. They are looked at when documentUpdated arrives, so one that
// was added and then moved is judged by its latest place.
void WbWidget::queueNodeInspection(const QDomNode &node)
{
    if (node.isElement())
        inspectionQueue.append(node);
}

void WbWidget::inspectNodes()
{
    if (!session)
        return;
    const QDomElement root = session->document().documentElement();
    // A node may be queued twice, so what counts is where it is now: an item whose element is no
    // longer directly under the root is deleted, a top-level element without an item gets one, and
    // the rest need nothing.
    while (!inspectionQueue.isEmpty()) {
        const QDomNode node = inspectionQueue.takeFirst();
        if (!node.isElement())
            continue;
        WbItem *item = itemForNode(node);
        const bool topLevel = node.parentNode() == root;
        if (item && !topLevel) {
            qDebug() << "delete WbItem";
            items.removeAll(item);
            idLessItems.removeAll(item);
            delete item;
        } else if (!item && topLevel) {
            // Appended before it attaches: attaching may give it an id and inspect again.
            auto *created = new WbItem(session, renderer, node.toElement(), scene_, this);
            items.append(created);
        }
    }
}

void WbWidget::handleDocumentUpdated(bool remote)
{
    Q_UNUSED(remote)
    inspectNodes();
    // Comes after the inspection, so new items get their element id and position in the same pass.
    rerender();
}

namespace {

// Pictures travel inside the document; a reference to anything else (a local file, a
// web address) is a peer's way to make this client read or fetch it, so it is dropped.
void keepOnlyInlinePictures(QDomElement element)
{
    for (; !element.isNull(); element = element.nextSiblingElement()) {
        // localName() is empty for elements made without namespace support, so the tag name is
        // tested as well; that also matches a prefixed svg:image.
        if (element.localName() == QLatin1String("image") || element.tagName().endsWith(QLatin1String("image"))) {
            const QDomNamedNodeMap attributes = element.attributes();
            // Names are gathered first, because removing attributes inside the loop would shift
            // the live map under the index.
            QStringList references;
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                const QString name = attribute.name();
                const bool isReference = name == QLatin1String("href") || name.endsWith(QLatin1String(":href"));
                // A reference to file.png is dropped, one that begins with data:image/ stays;
                // blanks around the value do not matter.
                if (isReference && !attribute.value().trimmed().startsWith(QLatin1String("data:image/")))
                    references.append(name);
            }
            for (const QString &name : std::as_const(references))
                element.removeAttribute(name);
        }
        keepOnlyInlinePictures(element.firstChildElement());
    }
}

} // namespace

void WbWidget::rerender()
{
    if (!session)
        return;
    QString text;
    QTextStream stream(&text);
    // A deep copy, so dropping references affects what is drawn and not the shared document.
    QDomDocument shown = session->document().cloneNode(true).toDocument();
    keepOnlyInlinePictures(shown.documentElement());
    shown.save(stream, 1, QDomNode::EncodingFromDocument);
    // The document's own text goes to the renderer as UTF-8, so no character is lost.
    renderer->load(text.toUtf8());
    // The loop runs over a copy and checks that each item is still listed, so an item deleted by
    // an earlier step is skipped and its pointer is not used.
    const QList<WbItem *> all = items;
    for (WbItem *item : all) {
        if (!items.contains(item))
            continue;
        // An item that waits for an id has none to look up in the renderer.
        if (!idLessItems.contains(item))
            item->setElementId(item->idAttribute());
        item->updatePosition();
        item->update();
    }
    scene_->update();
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
    // Both lists let go of the pointer before the item is deleted; rerender() or addIds() would
    // otherwise use a stale one.
    items.removeAll(wbitem);
    idLessItems.removeAll(wbitem);
    delete wbitem;
}

// Takes the item off the scene until addIds() runs. An item that is already waiting is left alone
// and starts no second timer.
void WbWidget::waitForId(WbItem *item)
{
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
    QDomNode element = node.parentNode();
    while (!element.isNull() && !element.isElement())
        element = element.parentNode();
    // Items stand for elements directly under the root, so an id lost deeper in the tree needs no
    // action.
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

// Runs when a timer of waitForId() fires, 0 to 1999 ms after its item began to wait, and serves
// the whole list at once. Timers that fire later may find the list empty and then just flush.
void WbWidget::addIds()
{
    if (!session)
        return;
    while (!idLessItems.isEmpty()) {
        // Taken off the list before attaching, because waitForId() ignores an item that is still
        // on it.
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
    if (!node.isAttr() || node.nodeName().toLower() != QLatin1String("viewbox"))
        return;
    // An attribute's parent is its element; one being taken out may have none.
    if (!session || node.parentNode() != session->document().documentElement())
        return;
    // A box without a positive width and height is ignored, and the scene keeps its former
    // rectangle.
    const QRect box = parseViewBox(node.nodeValue());
    if (box.width() > 0 && box.height() > 0)
        scene_->setSceneRect(box);
}

void WbWidget::applySize(const QSize &size)
{
    if (!session)
        return;
    // The scene rectangle is not touched here; it follows when the session reports the attribute
    // to checkForViewBoxChange(). A size of 600 by 400 is written as 0 0 600 400.
    session->setAttribute(session->document().documentElement(), QStringLiteral("viewBox"),
        QStringLiteral("0 0 %1 %2").arg(size.width()).arg(size.height()));
    session->flush();
}

void WbWidget::clear()
{
    if (!session)
        return;
    // The elements are collected before the first removal, because removing a node deletes its
    // item through removeWbItem() and would leave dead pointers in the scene's list.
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

// The comparisons here and in the mouse handlers rely on the numeric order of the modes. Below
// PathMode a draft is dropped; below EraseMode the view's own selecting and dragging is on, and
// from EraseMode upwards it is off in favour of erasing and drawing.
void WbWidget::applyMode(int newMode)
{
    mode = newMode;
    if (mode < PathMode)
        discardNewItem();
    if (mode < EraseMode) {
        setInteractive(true);
    } else {
        setDragMode(QGraphicsView::NoDrag);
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
        // No cursor is set, as ScrollHandDrag shows its own hand.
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

// A null node inserts nothing, but the session is still flushed.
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
    // Outside SelectMode, buttons other than the left one are swallowed here.
    if (event->button() != Qt::LeftButton && mode != SelectMode)
        return;
    discardNewItem();
    const QPointF at = scenePosition(event);
    if (mode == PathMode) {
        // The draft grows in mouseMoveEvent() and becomes a document node in mouseReleaseEvent().
        // The early return keeps the view from handling the press as well.
        newItem = std::make_unique<WbNewPath>(scene_, at, strokeWidth, strokeColor, fillColor);
        return;
    }
    if (mode == ImageMode) {
        const QString fileName = imageChooser
            ? imageChooser()
            : QFileDialog::getOpenFileName(this, tr("Choose an image"), QString(), tr("Images (*.png *.jpg)"));
        if (!fileName.isEmpty()) {
            newItem = std::make_unique<WbNewImage>(scene_, at, fileName);
            // An image needs no dragging, so it is committed on the press. The scratch document
            // serves as the factory for the node.
            QDomDocument scratch;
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
    // The whole set of buttons is compared, so a move with no button held, or with a second one
    // added, drops the draft.
    if (event->buttons() != Qt::LeftButton) {
        discardNewItem();
        return;
    }
    const QPointF at = scenePosition(event);
    if (mode == EraseMode) {
        // A temporary square finds what the eraser touches: with a stroke width of 3 at 10,10 it
        // spans 7 to 13 both ways. Elements are noted instead of items, because the items are
        // deleted along with their nodes.
        auto *eraser
            = scene_->addRect(QRectF(at.x() - strokeWidth, at.y() - strokeWidth, 2.0 * strokeWidth, 2.0 * strokeWidth));
        const QList<QGraphicsItem *> hit = eraser->collidingItems(Qt::IntersectsItemShape);
        QList<QDomNode> elements;
        for (QGraphicsItem *item : hit) {
            if (auto *wbItem = dynamic_cast<WbItem *>(item))
                elements.append(wbItem->element());
        }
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
        const QDomNode node = newItem->toSvgNode(scratch);
        // The node already holds the shape, so the draft goes before the commit and is not shown
        // beside the item made from the document.
        discardNewItem();
        commitNode(node);
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void WbWidget::resizeEvent(QResizeEvent *event)
{
    // Scales up to fill the viewport but not down, by the larger ratio: a 600 by 400 scene in a
    // 900 by 500 viewport has ratios 1.5 and 1.25, is drawn at 1.5 and scrolls vertically. An
    // empty scene side counts as ratio 1, which avoids dividing by zero.
    const QRectF rect = scene_->sceneRect();
    const qreal rx = rect.width() > 0 ? viewport()->width() / rect.width() : 1;
    const qreal ry = rect.height() > 0 ? viewport()->height() / rect.height() : 1;
    if (rx > 1 || ry > 1)
        setTransform(QTransform::fromScale(qMax(rx, ry), qMax(rx, ry)));
    else
        resetTransform();
    QGraphicsView::resizeEvent(event);
}
