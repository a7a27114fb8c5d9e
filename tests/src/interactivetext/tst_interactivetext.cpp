/*
 * Exercises InteractiveText and its element controllers inside a QTextEdit: how elements are
 * numbered, found, drawn, clicked, hovered and hidden. Scene builds a read-only edit with two
 * elements side by side, and the test's controller writes down its calls under the id each element
 * carries in its character format. Tests drive the viewport with synthetic mouse events or the
 * scroll bar, then compare those records with what the text should have passed on. Rectangles are
 * taken after show(), which waits for a first painting. Each test builds its own edit, so no
 * records carry over.
 */
#include "interactivetext.h"
#include "testregistry.h"

#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QHoverEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace {

// A text edit that counts the presses its own handling gets.
class CountingEdit : public QTextEdit {
public:
    int presses = 0;

protected:
    // Runs only when the event reaches the edit's own handler; a press taken for an element
    // beforehand leaves the count alone.
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QTextEdit::mousePressEvent(event);
    }
};

// An element controller that takes every event and writes down what it heard.
class RecordingController : public InteractiveTextElementController {
public:
    using InteractiveTextElementController::InteractiveTextElementController;

    struct Heard {
        EventType type;
        quint32 id;
        QPoint pos;
        bool operator==(const Heard &other) const
        {
            // A Leave has no meaningful position, so two of them are equal whenever the id
            // matches.
            return type == other.type && id == other.id && (type == Leave || pos == other.pos);
        }
    };

    // Takes a fresh id on each call, so two elements of the same object type can still be told
    // apart.
    QTextCharFormat makeFormat()
    {
        QTextCharFormat format;
        format.setObjectType(objectType());
        format.setProperty(QTextFormat::UserProperty, interactiveText()->nextId());
        return format;
    }

    // The fixed size is what the placement test expects back from elementRect().
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override { return QSizeF(40, 20); }
    void draw(QPainter *painter, const QRectF &rect, int, const QTextFormat &format) override
    {
        painter->fillRect(rect, Qt::darkGreen);
        // Each painting overwrites the last rectangle, so the map holds the latest place of an
        // element and its keys tell which ones were painted.
        drawn[format.property(QTextFormat::UserProperty).toUInt()] = rect.toRect();
    }
    bool mouseEvent(const Event &event, const QRect &, QTextCursor &selected) override
    {
        // The id is read from the cursor handed in, which must therefore cover the element; a
        // character without the property would be written down as id 0, and ids start at 1.
        heard.append({ event.type, selected.charFormat().property(QTextFormat::UserProperty).toUInt(), event.pos });
        return true;
    }
    void hide(QTextCursor &selected) override
    {
        // A missing entry starts at 0, so the first call makes it 1.
        ++hidden[selected.charFormat().property(QTextFormat::UserProperty).toUInt()];
    }

    QList<Heard> heard;
    QMap<quint32, QRect> drawn;
    QMap<quint32, int> hidden;
};

} // namespace

class InteractiveTextTest : public QObject {
    Q_OBJECT

private:
    // An edit with "before", two elements side by side and "after" on its first line.
    struct Scene {
        CountingEdit edit;
        InteractiveText *text = nullptr;
        RecordingController *controller = nullptr;
        quint32 first = 0;
        quint32 second = 0;

        Scene()
        {
            edit.resize(400, 200);
            // As the chat views are: an editable edit would select on any drag.
            edit.setReadOnly(true);
            text = new InteractiveText(&edit, QTextFormat::UserObject + 2);
            controller = new RecordingController(text, edit.viewport());
            // Without tracking, moves with no button held would not reach the viewport, and no
            // Enter or Move could be heard.
            edit.viewport()->setMouseTracking(true);
            QTextCursor cursor(edit.document());
            cursor.insertText(QStringLiteral("before "));
            const QTextCharFormat a = controller->makeFormat();
            const QTextCharFormat b = controller->makeFormat();
            first = a.property(QTextFormat::UserProperty).toUInt();
            second = b.property(QTextFormat::UserProperty).toUInt();
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), a);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), b);
            // The plain format is passed explicitly, since the cursor would otherwise go on with
            // the second element's format and its id.
            cursor.insertText(QStringLiteral(" after"), QTextCharFormat());
        }

        // In viewport coordinates.
        QRect rectOf(quint32 id) const
        {
            // elementRect() counts from the top of the document, mouse events from the top of the
            // viewport: an element at y = 100 with the bar at 30 is clicked at y = 70.
            const QPoint scroll(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
            return text->elementRect(text->findElement(id, 0)).translated(-scroll);
        }
        bool show()
        {
            edit.show();
            if (!QTest::qWaitForWindowExposed(&edit))
                return false;
            // An exposed window may not have painted yet, so this waits until the controller has
            // drawn the second element.
            return QTest::qWaitFor([this] { return controller->drawn.contains(second); });
        }
    };

private slots:
    void typesAndIdsCountFromTheBase()
    {
        QTextEdit edit;
        InteractiveText text(&edit, QTextFormat::UserObject + 2);
        RecordingController first(&text, nullptr);
        RecordingController second(&text, nullptr);
        // QTextFormat::UserObject is 4096, so a base of UserObject + 2 gives 4098 to the first
        // controller and 4099 to the next.
        QCOMPARE(first.objectType(), 4098);
        QCOMPARE(second.objectType(), 4099);
        QCOMPARE(edit.document()->documentLayout()->handlerForObject(4099), &second);
        QCOMPARE(text.controllerOf(4098), &first);
        QCOMPARE(text.nextId(), 1u);
        QCOMPARE(text.nextId(), 2u);
    }

    // The element is found by its id wherever text before it pushed it, and drawn where
    // elementRect says it is.
    void elementsAreFoundAndPlacedAfterTheyMoved()
    {
        Scene scene;
        QTextCursor(scene.edit.document()).insertText(QStringLiteral("a line pushed in front\n"));
        QVERIFY(scene.show());
        const QTextCursor found = scene.text->findElement(scene.second, 7);
        QVERIFY(!found.isNull());
        // The pushed line takes 23 characters with its line break, "before " takes 7 and the first
        // element 1, so the second one begins at 31.
        QCOMPARE(found.selectionStart(), 31);
        QCOMPARE(scene.text->findElement(99, 0).isNull(), true);
        const QPoint scroll(0, scene.edit.verticalScrollBar()->value());
        QCOMPARE(scene.text->elementRect(found).translated(-scroll), scene.controller->drawn.value(scene.second));
        QCOMPARE(scene.text->elementRect(found).size(), QSize(40, 20));
    }

    void pressOnAnElementStartsNoSelection()
    {
        Scene scene;
        QVERIFY(scene.show());
        QWidget *viewport = scene.edit.viewport();
        const QRect element = scene.rectOf(scene.first);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, element.center());
        // The controller took the press, so the edit's own handler never saw it.
        QCOMPARE(scene.edit.presses, 0);
        QCOMPARE(scene.controller->heard.last(),
            (RecordingController::Heard {
                InteractiveTextElementController::Click, scene.first, element.center() - element.topLeft() }));
        // Dragging on from the element over the text selects nothing.
        const QPoint after = scene.edit.cursorRect(scene.edit.document()->find(QStringLiteral("after"))).center();
        // The found cursor stands at the end of "after", so a selection begun by the press would
        // now span the whole word.
        QTest::mouseMove(viewport, after);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, after);
        QVERIFY(!scene.edit.textCursor().hasSelection());
        // A quick second click is one more click, and selects no word either.
        scene.controller->heard.clear();
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, element.center());
        // all_of is true for an empty list, so something must have been heard for the next check
        // to mean anything.
        QVERIFY(!scene.controller->heard.isEmpty());
        QVERIFY(std::all_of(scene.controller->heard.cbegin(), scene.controller->heard.cend(),
            [](const RecordingController::Heard &heard) {
                return heard.type == InteractiveTextElementController::Click;
            }));
        // A double click has a handler of its own in QTextEdit, which the press counter does not
        // cover; a selected word would show that it ran.
        QVERIFY(!scene.edit.textCursor().hasSelection());
        QCOMPARE(scene.edit.presses, 0);

        // Elsewhere the edit handles the press itself.
        const QPoint before = scene.edit.cursorRect(scene.edit.document()->find(QStringLiteral("before"))).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, before);
        QCOMPARE(scene.edit.presses, 1);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, before);
    }

    void pointerMovesBetweenElements()
    {
        Scene scene;
        QVERIFY(scene.show());
        QWidget *viewport = scene.edit.viewport();
        const QRect a = scene.rectOf(scene.first);
        const QRect b = scene.rectOf(scene.second);
        using C = InteractiveTextElementController;
        using Heard = RecordingController::Heard;
        QTest::mouseMove(viewport, a.topLeft() + QPoint(5, 5));
        QTest::mouseMove(viewport, a.topLeft() + QPoint(10, 8));
        // One step from element to element has to give two events, the Leave of the first before
        // the Enter of the second.
        QTest::mouseMove(viewport, b.topLeft() + QPoint(3, 4));
        // The hover event goes to the edit itself, not to the viewport as the mouse moves do.
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(b.topLeft() + QPoint(3, 4)));
        QApplication::sendEvent(&scene.edit, &leave);
        const QList<Heard> expected { { C::Enter, scene.first, QPoint(5, 5) }, { C::Move, scene.first, QPoint(10, 8) },
            { C::Leave, scene.first, QPoint() }, { C::Enter, scene.second, QPoint(3, 4) },
            { C::Leave, scene.second, QPoint() } };
        QCOMPARE(scene.controller->heard, expected);
        // Off the elements there is nothing more to leave.
        QTest::mouseMove(viewport, QPoint(390, 190));
        // Still five events: the second element was already left, so moving over empty space adds
        // no other Leave.
        QCOMPARE(scene.controller->heard.size(), expected.size());
    }

    void scrolledOutElementsAreHiddenOnce()
    {
        Scene scene;
        // Sixty more lines in a view this low push the elements well out of sight at the end of
        // the scroll range.
        scene.edit.resize(300, 120);
        QTextCursor end(scene.edit.document());
        end.movePosition(QTextCursor::End);
        for (int i = 0; i < 60; ++i)
            end.insertText(QStringLiteral("\nline %1").arg(i));
        // The edit's own cursor went along with the text; the view starts at the top.
        scene.edit.moveCursor(QTextCursor::Start);
        QVERIFY(scene.show());
        QScrollBar *bar = scene.edit.verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_COMPARE(scene.controller->hidden.value(scene.first), 1);
        // Compared without waiting: both elements stand on the same line and are hidden together.
        QCOMPARE(scene.controller->hidden.value(scene.second), 1);
        // Ten pixels up is still far below the elements, so this repaint must not report them
        // hidden a second time.
        bar->setValue(bar->maximum() - 10);
        QCoreApplication::processEvents();
        QCOMPARE(scene.controller->hidden.value(scene.first), 1);

        // Painted again, it can be hidden again.
        scene.controller->drawn.clear();
        // The map still holds the first painting. Unless it is emptied, the wait below would end
        // at once, before the element was painted again at the top.
        bar->setValue(0);
        QTRY_VERIFY(scene.controller->drawn.contains(scene.first));
        bar->setValue(bar->maximum());
        QTRY_COMPARE(scene.controller->hidden.value(scene.first), 2);
    }

    // The text goes with its edit while the controller, made without a parent, stays. Deleting it
    // afterwards must not reach for the text that is gone; the test passes by getting through
    // that.
    void controllerOutlivesItsEdit()
    {
        auto *edit = new QTextEdit;
        QPointer<InteractiveText> text = new InteractiveText(edit, QTextFormat::UserObject + 2);
        auto *controller = new RecordingController(text, nullptr);
        delete edit;
        QVERIFY(text.isNull());
        delete controller;
    }
};

KIVORA_TEST(InteractiveTextTest)

#include "tst_interactivetext.moc"
