/*
 * Shows a new path or picture as a preview in the scene while the user creates it, then turns it
 * into an SVG node for the document. The base class does this by painting the preview into an SVG
 * generator and reading the output back. Paths build on that and move the pen and brush onto the
 * path element itself, while pictures skip the painting and embed the bytes of their file. The
 * previews are members of their objects, so each subclass takes its own out of the scene on
 * destruction.
 */
#include "wbnewitem.h"

#include "wbsvgtext.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtSvg/QSvgGenerator>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QStyleOptionGraphicsItem>

WbNewItem::WbNewItem(QGraphicsScene *scene)
    : scene(scene)
{
}

// The preview belongs to the subclass and is already destroyed at this point, so removePreview has
// to be called from the subclass destructors.
WbNewItem::~WbNewItem() = default;

void WbNewItem::removePreview()
{
    QGraphicsItem *item = previewItem();
    if (item && item->scene())
        item->scene()->removeItem(item);
}

// Replaces the whole content of doc with the generator's output, so doc should be a scratch
// document. The result is a fragment holding at most one element, and it is empty when there is no
// preview or nothing usable was drawn.
QDomNode WbNewItem::toSvgNode(QDomDocument &doc)
{
    QGraphicsItem *item = previewItem();
    if (!item)
        return doc.createDocumentFragment();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    QPainter painter;
    painter.begin(&generator);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    // The generator writes its output when painting ends, so the buffer must not be read earlier.
    painter.end();
    doc.setContent(buffer.data(), false);
    QDomDocumentFragment fragment = doc.createDocumentFragment();
    // Searches from the end for the last drawn element. Appending it to the fragment takes it out
    // of the tree being walked, so the loop has to stop there.
    for (QDomNode n = doc.documentElement().lastChild(); !n.isNull(); n = n.previousSibling()) {
        if (!n.isElement())
            continue;
        const QString name = n.nodeName();
        if (name == QLatin1String("title") || name == QLatin1String("desc") || name == QLatin1String("defs"))
            continue;
        n.toElement().setAttribute(QStringLiteral("id"), newWbElementId());
        fragment.appendChild(n);
        break;
    }
    return fragment;
}

WbNewPath::WbNewPath(
    QGraphicsScene *scene, const QPointF &start, int strokeWidth, const QColor &strokeColor, const QColor &fillColor)
    : WbNewItem(scene)
{
    pathItem.setZValue(previewZ);
    pathItem.setBrush(QBrush(fillColor));
    pathItem.setPen(QPen(QBrush(strokeColor), strokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QPainterPath path(start);
    path.setFillRule(Qt::WindingFill);
    pathItem.setPath(path);
    if (scene)
        scene->addItem(&pathItem);
}

// A scene deletes the items it still holds, but this preview is a member; the object therefore has
// to be destroyed before its scene.
WbNewPath::~WbNewPath()
{
    removePreview();
}

// Points are used in pairs, the first as control point and the second as end point of a curve.
// From (0, 0), the point (5, 5) changes nothing visible; (10, 0) then adds the curve bent towards
// (5, 5).
void WbNewPath::extendTo(const QPointF &point)
{
    if (controlPoint) {
        QPainterPath path = pathItem.path();
        path.quadTo(*controlPoint, point);
        pathItem.setPath(path);
        controlPoint.reset();
    } else {
        controlPoint = point;
    }
}

QDomNode WbNewPath::toSvgNode(QDomDocument &doc)
{
    // An odd number of points leaves one without a partner; a straight line to it keeps the end of
    // the stroke.
    if (controlPoint) {
        QPainterPath path = pathItem.path();
        path.lineTo(*controlPoint);
        pathItem.setPath(path);
        controlPoint.reset();
    }
    const QDomNode fragment = WbNewItem::toSvgNode(doc);
    QDomElement path;
    // The path can be the top element itself or lie inside a group, so both places are tried.
    for (QDomNode n = fragment.firstChild(); !n.isNull() && path.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        if (n.nodeName() == QLatin1String("path"))
            path = n.toElement();
        else
            path = n.toElement().elementsByTagName(QStringLiteral("path")).item(0).toElement();
    }
    if (path.isNull())
        return QDomNode();
    // The generator writes the pen and brush on the enclosing group; the path carries them alone.
    const QDomElement parent = path.parentNode().toElement();
    static const QStringList styles = { QStringLiteral("stroke"), QStringLiteral("stroke-width"),
        QStringLiteral("stroke-linecap"), QStringLiteral("fill"), QStringLiteral("fill-opacity") };
    // A path directly under the fragment has no parent element, so there is nothing to copy.
    // Values already on the path win over those of the group.
    if (!parent.isNull()) {
        const QDomNamedNodeMap attributes = parent.attributes();
        for (int i = attributes.count() - 1; i >= 0; --i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            if (styles.contains(attribute.name()) && !path.hasAttribute(attribute.name()))
                path.setAttribute(attribute.name(), attribute.value());
        }
    }
    // Only the path is returned, so the id the base class gave to an enclosing group would not
    // reach it.
    path.setAttribute(QStringLiteral("id"), newWbElementId());
    return path;
}

WbNewImage::WbNewImage(QGraphicsScene *scene, const QPointF &start, const QString &fileName)
    : WbNewItem(scene)
    , fileName(fileName)
{
    QImageReader reader(fileName);
    // The format is taken from the file's content, so a picture with a misleading suffix still
    // loads.
    reader.setDecideFormatFromContent(true);
    pixmapItem.setPixmap(QPixmap::fromImage(reader.read()));
    pixmapItem.setZValue(previewZ);
    pixmapItem.setPos(start);
    if (scene)
        scene->addItem(&pixmapItem);
}

WbNewImage::~WbNewImage()
{
    removePreview();
}

// Uses doc only to create the element and leaves its content alone, unlike the base version. A
// picture that did not load, or a file that can no longer be opened, gives a null node.
QDomNode WbNewImage::toSvgNode(QDomDocument &doc)
{
    if (pixmapItem.pixmap().isNull())
        return QDomNode();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QDomNode();
    const QString name = QFileInfo(fileName).fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // Only the part after the last dot counts, in lower case: "plan.v2.PNG" gives "png".
    const QString suffix = (dot >= 0 ? name.mid(dot + 1) : name).toLower();
    QDomElement image = doc.createElement(QStringLiteral("image"));
    image.setAttribute(QStringLiteral("id"), newWbElementId());
    image.setAttribute(QStringLiteral("x"), pixmapItem.pos().x());
    image.setAttribute(QStringLiteral("y"), pixmapItem.pos().y());
    // Qt's renderer, like SVG Tiny, draws no image without a size: the picture's own.
    image.setAttribute(QStringLiteral("width"), pixmapItem.pixmap().width());
    image.setAttribute(QStringLiteral("height"), pixmapItem.pixmap().height());
    // Declares the prefix on the element itself, so that xlink:href stays valid wherever the
    // element is inserted.
    image.setAttribute(QStringLiteral("xmlns:xlink"), QStringLiteral("http://www.w3.org/1999/xlink"));
    // The file's bytes go in as they are, without encoding the picture again, so the drawing does
    // not depend on a local path.
    image.setAttribute(QStringLiteral("xlink:href"),
        QStringLiteral("data:image/%1;base64,%2").arg(suffix, QString::fromLatin1(file.readAll().toBase64())));
    return image;
}
