#pragma once

#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsPixmapItem>
#include <QtXml/QDomDocument>

#include <optional>

class QGraphicsScene;

// A drawing in progress: a preview in the scene that becomes one SVG element when done.
class WbNewItem {
public:
    explicit WbNewItem(QGraphicsScene *scene);
    virtual ~WbNewItem();

    virtual void extendTo(const QPointF &point) = 0;
    // The element to insert, made in the scratch document; null when there is nothing.
    virtual QDomNode toSvgNode(QDomDocument &doc);
    virtual QGraphicsItem *previewItem() = 0;

    // Above every whiteboard item.
    static constexpr qreal previewZ = 1.7976931348623157e308;

protected:
    // Removes the preview from the scene; subclasses call it while their preview still lives.
    void removePreview();

    QGraphicsScene *scene;
};

// A free-hand path: mouse positions alternate between control and end points of
// quadratic segments.
class WbNewPath : public WbNewItem {
public:
    WbNewPath(QGraphicsScene *scene, const QPointF &start, int strokeWidth, const QColor &strokeColor,
        const QColor &fillColor);
    ~WbNewPath() override;

    void extendTo(const QPointF &point) override;
    QDomNode toSvgNode(QDomDocument &doc) override;
    QGraphicsItem *previewItem() override { return &pathItem; }

private:
    QGraphicsPathItem pathItem;
    std::optional<QPointF> controlPoint;
};

// A picture file, sent whole inside the element as data.
class WbNewImage : public WbNewItem {
public:
    WbNewImage(QGraphicsScene *scene, const QPointF &start, const QString &fileName);
    ~WbNewImage() override;

    void extendTo(const QPointF &) override { }
    QDomNode toSvgNode(QDomDocument &doc) override;
    QGraphicsItem *previewItem() override { return &pixmapItem; }

private:
    QGraphicsPixmapItem pixmapItem;
    QString fileName;
};
