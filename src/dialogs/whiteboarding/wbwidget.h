#pragma once

#include "sxesession.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtWidgets/QGraphicsView>
#include <QtXml/QDomNode>

#include <map>
#include <memory>

class WbItem;
class WbNewItem;
class WbScene;

// The drawing surface over a session's SVG document: one item per top-level element, each
// drawn again only when an edit touches it, once per turn of the event loop; the mouse
// becomes edits of the shared document.
class WbWidget : public QGraphicsView {
    Q_OBJECT

public:
    enum Mode : quint8 {
        SelectMode = 0,
        TranslateMode = 1,
        RotateMode = 2,
        ScaleMode = 3,
        ScrollMode = 4,
        EraseMode = 5,
        PathMode = 6,
        ImageMode = 13
    };

    WbWidget(SxeSession *session, QWidget *parent = nullptr);
    ~WbWidget() override;

    SxeSession *sharedSession() const { return session; }
    WbScene *wbScene() const { return scene_; }
    QList<WbItem *> wbItems() const { return items; }

    int currentMode() const { return mode; }
    void applyMode(int mode);
    void applyStrokeColor(const QColor &color) { strokeColor = color; }
    void applyFillColor(const QColor &color) { fillColor = color; }
    void applyStrokeWidth(int width) { strokeWidth = width; }
    void applySize(const QSize &size);
    WbItem *itemForNode(const QDomNode &node) const;
    // The picture file the image tool takes instead of asking; tests set it.
    void setImageChooser(std::function<QString()> chooser);

    QSize sizeHint() const override;

public slots:
    void clear();
    void handleDocumentUpdated(bool remote);
    void inspectNodes();
    void queueNodeInspection(const QDomNode &node);
    void removeWbItem(const QDomNode &node);
    void removeWbItem(WbItem *wbitem);
    void addIds();
    void addToIdLess(const QDomElement &element);
    void checkForRemovalOfId(const QDomNode &node);
    void checkForViewBoxChange(const QDomNode &node);
    // Draws every item again now.
    void rerender();
    void sessionGone();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF scenePosition(QMouseEvent *event) const;
    void discardNewItem();
    void commitNode(const QDomNode &node);
    void waitForId(WbItem *item);
    void forgetItem(WbItem *item);
    // Marks the item holding the node to be drawn again; false when no item holds it.
    bool markStale(const QDomNode &node);
    void markAllStale();
    void scheduleRender();
    void renderStale();
    void renderItem(WbItem *item, QHash<QString, QDomElement> *ids);
    void placeInStack(WbItem *item);
    void setStackValue(WbItem *item, qreal z);
    void restackAll();

    // The session can end before the window goes; everything here then stops.
    QPointer<SxeSession> session;
    WbScene *scene_;
    QList<WbItem *> items;
    // The item of each top-level element, by the element's identity.
    QHash<const void *, WbItem *> itemIndex;
    // The items bottom to top: what a new item is stacked between.
    std::map<qreal, WbItem *> stackOrder;
    QSet<WbItem *> staleItems;
    // Items drawn with other top-level elements they name, and style sheets, which
    // every item is drawn with: a change elsewhere can change how these look.
    QSet<WbItem *> referencingItems;
    QSet<WbItem *> styleItems;
    bool renderPending = false;
    bool restackPending = false;
    QList<QDomNode> inspectionQueue;
    QList<WbItem *> idLessItems;
    int mode = SelectMode;
    QColor strokeColor = Qt::black;
    QColor fillColor = Qt::transparent;
    int strokeWidth = 1;
    std::unique_ptr<WbNewItem> newItem;
    std::function<QString()> imageChooser;
};
