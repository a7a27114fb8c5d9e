#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QCursor>
#include <QtGui/QTextCursor>
#include <QtGui/QTextObjectInterface>

class QAbstractScrollArea;
class QAbstractTextDocumentLayout;
class QTextDocument;
class InteractiveTextElementController;

// The live elements inside one text edit's document: each is one object character whose
// format names the text-object type of its controller and carries an element id. Hands out
// the types and ids, routes pointer events to the element under the pointer and tells the
// controllers when an element has scrolled out of sight.
class InteractiveText : public QObject {
    Q_OBJECT

public:
    // The edit is a QTextEdit or a QPlainTextEdit.
    InteractiveText(QAbstractScrollArea *textEdit, int baseObjectType);

    // Null once the edit is going: while its base destructors run it is no longer one.
    QAbstractScrollArea *textEdit() const;
    QTextDocument *document() const;
    int baseObjectType() const { return baseObjectType_; }
    // The first id is 1; ids are never handed out twice.
    quint32 nextId();

    // A cursor selecting the element's character, or a null cursor. The hint is where the
    // element was last seen: an element that has not moved is found without a scan.
    QTextCursor findElement(quint32 id, int positionHint) const;
    // In document coordinates; empty when it cannot be computed.
    QRect elementRect(const QTextCursor &element) const;
    InteractiveTextElementController *controllerOf(int objectType) const { return controllers.value(objectType); }

    // Sends Leave to the element that accepted the last pointer event.
    void notifyLeave(QEvent *event);

public slots:
    void trackVisibility();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class InteractiveTextElementController;

    bool handlePointer(QEvent *event, const QPoint &position);
    bool isElementType(int objectType) const { return objectType >= baseObjectType_ && objectType < nextObjectType; }
    void setViewportCursor(const QCursor &cursor);

    QPointer<QObject> textEdit_;
    int baseObjectType_;
    int nextObjectType;
    quint32 lastElementId = 0;
    quint32 hoveredElementId = 0;
    int hoveredElementPos = 0;
    QMap<int, InteractiveTextElementController *> controllers;
    // Each with the document position it was drawn at, where it is looked for first.
    QHash<quint32, int> visibleElements;
    bool elementHovered = false;
};

// The base of every element controller: claims a text-object type of its InteractiveText
// and draws, sizes and handles the elements of that type.
class InteractiveTextElementController : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    enum EventType { Enter = 0, Leave = 1, Move = 2, Click = 3 };

    struct Event {
        QEvent *event = nullptr;
        EventType type = Enter;
        // Relative to the element rectangle's top-left corner; (0, 0) for Leave.
        QPoint pos;
    };

    InteractiveTextElementController(InteractiveText *interactiveText, QObject *parent);
    ~InteractiveTextElementController() override;

    int objectType() const { return objectType_; }
    InteractiveText *interactiveText() const { return interactiveText_; }

    virtual QCursor cursor();
    virtual void draw(QPainter *painter, const QRectF &rect, int posInDocument, const QTextFormat &format) = 0;
    // True when the element took the event.
    virtual bool mouseEvent(const Event &event, const QRect &rect, QTextCursor &selected);
    // The element is no longer in the viewport.
    virtual void hide(QTextCursor &selected);

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
        const QTextFormat &format) override;

protected:
    QPointer<InteractiveText> interactiveText_;
    int objectType_;

private:
    // The edit may be half destroyed when this goes; the layout pointer tells whether the
    // registration is still there to undo.
    QPointer<QAbstractTextDocumentLayout> layout;
};
