/*
 * Drives shared SVG whiteboards through real windows and mouse events and checks that two sides
 * end up with the same document. Most cases open a Board, whose pair joins two sessions, act on
 * one canvas, call same() to deliver the waiting edits and compare both documents, then read the
 * result on the other side. Because delivery happens inside same(), a check on the receiving side
 * has to come after it. Redrawing happens later, in the event loop, so checks of what is painted
 * wait or retry. Other cases test the transform and viewBox parsers on text rows, and the
 * invitation, saving and closing questions through message boxes that are answered by object name.
 */
#include "canonicalxml.h"
#include "testregistry.h"

#include "kiviconset.h"
#include "shownmessagebox.h"
#include "sxemanager.h"
#include "sxepair.h"
#include "wbdlg.h"
#include "wbitem.h"
#include "wbmanager.h"
#include "wbscene.h"
#include "wbsvgtext.h"
#include "wbwidget.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QImage>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <memory>

namespace {

// Gives the text by which same() compares the two sides, so equality is judged on document content
// and not on DOM node identity, which always differs between two documents.
QString serialised(const SxeSession *session)
{
    return canonicalXml(session->document());
}

// Lists only the root's direct child elements. Strokes inside a group are not counted, so grouping
// two strokes takes the count from 2 to 1, while a gradient at top level does count. The elements
// are handles to the live nodes, so they can be passed straight to the session's setAttribute().
QList<QDomElement> drawings(const SxeSession *session)
{
    QList<QDomElement> list;
    for (QDomElement e = session->document().documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        list.append(e);
    return list;
}

// Anchored at both ends, so nothing may surround the id. The leading letter matters because an XML
// id may not start with a digit, which bare hexadecimal could.
const QRegularExpression wbId(QStringLiteral("^e[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// Both sides of one board, each in its own window.
struct Board {
    // The initial document defaults to a fresh board. Tests pass their own to start with objects
    // already present, before either window has opened.
    explicit Board(const QDomDocument &initial = WbManager::initialDocument())
        : pair(initial)
        , windowA(new WbDlg(pair.a(), nullptr))
        , windowB(new WbDlg(pair.b(), nullptr))
    {
        for (WbDlg *window : { windowA.get(), windowB.get() }) {
            // Smaller than the drawing, so the view shows it 1:1 and pixels are scene units.
            window->resize(560, 430);
            window->show();
        }
        // Anything the windows put into their sessions while opening, such as ids for objects that
        // had none, crosses here, before the test makes its first edit.
        pair.deliverAll();
    }
    WbWidget *canvasA() const { return windowA->canvas(); }
    WbWidget *canvasB() const { return windowB->canvas(); }
    bool same()
    {
        // Delivery comes first, so this call is a step of the test as well as a check. Without it
        // the other side would still hold its old document.
        pair.deliverAll();
        return serialised(pair.a()) == serialised(pair.b());
    }

    // Declared before the windows because members are built in this order and destroyed in
    // reverse: the sessions exist before the windows that take them and outlive them at the end.
    SxePair pair;
    std::unique_ptr<WbDlg> windowA;
    std::unique_ptr<WbDlg> windowB;
};

QPoint viewPoint(WbWidget *canvas, const QPointF &scenePoint)
{
    // The result is a whole pixel, so a position that goes through the view can differ from the
    // scene point by less than one unit. Tests on fractional positions allow for that.
    return canvas->mapFromScene(scenePoint);
}

// Presses, moves through the points and releases, as a user drags.
void drag(WbWidget *canvas, const QList<QPointF> &scenePoints)
{
    // Mouse events go to the viewport, the child widget that receives them in a scroll area, and
    // their positions are in its coordinates.
    QWidget *viewport = canvas->viewport();
    // The list must not be empty. A single point gives a press and a release with no move between
    // them.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, viewPoint(canvas, scenePoints.first()));
    for (int i = 1; i < scenePoints.size(); ++i) {
        // The move is built by hand so that it reports the left button as held. Qt::NoButton is
        // the button that caused the event, which for a move is none.
        QMouseEvent move(QEvent::MouseMove, viewPoint(canvas, scenePoints.at(i)),
            viewport->mapToGlobal(viewPoint(canvas, scenePoints.at(i))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() returns after the canvas has handled the move, so the points arrive one by
        // one and in order.
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, viewPoint(canvas, scenePoints.last()));
}

void drawStroke(WbWidget *canvas)
{
    // The canvas must be in path mode, the mode a new window starts in. The stroke stays within x
    // 100 to 260 and y 90 to 200, which leaves room for a second one below and to the right.
    drag(canvas, { { 100, 100 }, { 140, 90 }, { 180, 140 }, { 220, 120 }, { 260, 200 } });
}

WbItem *itemWithId(WbWidget *canvas, const QString &id)
{
    // Looks through the canvas's items, not the document. It returns null when the object is not
    // shown as an item of its own, for example once it sits in a group, so callers check the
    // result before use.
    for (WbItem *item : canvas->wbItems()) {
        if (item->idAttribute() == id)
            return item;
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, except that initTestCase() runs once before them all
// and a slot ending in _data fills the table for the slot named without that ending.
class WhiteboardTest : public QObject {
    Q_OBJECT

private slots:
    // The window's tools show the program's own icons, as in the program.
    void initTestCase() { KivIconset::instance()->loadAll(); }

    void transformText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("mapped");
        // Transforms apply from right to left, as in SVG: (1, 1) is first scaled to (2, 2) and
        // then moved by 10 to (12, 2).
        QTest::newRow("translate then scale") << "translate(10) scale(2)" << QPointF(1, 1) << QPointF(12, 2);
        // The point lies 10 to the right of the centre (10, 10). A quarter turn with y pointing
        // down puts it 10 below, at (10, 20).
        QTest::newRow("rotate about a point") << "rotate(90 10 10)" << QPointF(20, 10) << QPointF(10, 20);
        // A function without its closing bracket has no effect, so the point comes back unchanged.
        QTest::newRow("unclosed") << "scale(2" << QPointF(3, 4) << QPointF(3, 4);
        // What was read before the unknown word still counts and what follows it does not: the
        // move by 5 gives (6, 1), and the scale by 9 is never applied.
        QTest::newRow("unknown keyword ends") << "translate(5,0) skew(3) scale(9)" << QPointF(1, 1) << QPointF(6, 1);
        QTest::newRow("matrix with commas") << "matrix(1,0,0,1,5,-2)" << QPointF(0, 0) << QPointF(5, -2);
        QTest::newRow("exponent") << "translate(1e1 -2.5e0)" << QPointF(0, 0) << QPointF(10, -2.5);
        QTest::newRow("empty") << "  " << QPointF(7, 8) << QPointF(7, 8);
        // A known function with a number of arguments it does not take is dropped whole; its first
        // two numbers are not used as a move.
        QTest::newRow("wrong count") << "translate(1 2 3)" << QPointF(0, 0) << QPointF(0, 0);
    }
    void transformText()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, point);
        QFETCH(QPointF, mapped);
        // Compared with a small tolerance because a rotation goes through sine and cosine, which
        // need not give exact results.
        const QPointF got = parseSvgTransform(text).map(point);
        QVERIFY2(qAbs(got.x() - mapped.x()) < 1e-9 && qAbs(got.y() - mapped.y()) < 1e-9,
            qPrintable(QStringLiteral("(%1, %2)").arg(got.x()).arg(got.y())));
        // Checks the writing direction: six numbers separated by spaces, with the move in the last
        // two. Other tests compare transform attributes with this exact form.
        QCOMPARE(svgMatrixString(parseSvgTransform(QStringLiteral("translate(10,0)"))),
            QStringLiteral("matrix(1 0 0 1 10 0)"));
    }

    void viewBoxText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("box");
        QTest::newRow("fresh board") << "0 0 600 400" << QRect(0, 0, 600, 400);
        // Fractions are cut toward zero, not rounded down, so -2.5 becomes -2 and 30.7 becomes 30.
        // Extra spaces do not matter.
        QTest::newRow("fractions truncated") << " 1.9 -2.5  30.7 40 " << QRect(1, -2, 30, 40);
        // Fields that are absent count as 0, and the corner that was given is kept. This differs
        // from the rows below, where one bad number empties the whole rectangle.
        QTest::newRow("missing fields") << "5 6" << QRect(5, 6, 0, 0);
        QTest::newRow("huge") << "0 0 1e300 1e300" << QRect();
        // The largest int is 2147483647, so a width of 3000000000 does not fit, although the other
        // three numbers do.
        QTest::newRow("past int") << "0 0 3000000000 10" << QRect();
        // The corner is the lowest value an int can hold, so it fits, yet the box is still
        // refused.
        QTest::newRow("corner far out") << "-2147483648 0 10 10" << QRect();
        QTest::newRow("infinite") << "0 0 inf 400" << QRect();
        QTest::newRow("not a number") << "nan 0 600 400" << QRect();
    }
    void viewBoxText()
    {
        QFETCH(QString, text);
        QFETCH(QRect, box);
        QCOMPARE(parseViewBox(text), box);
    }

    // A peer's viewBox no int holds leaves the drawing's size as it was.
    void hugeViewBoxFromAPeerKeepsTheSize()
    {
        Board board;
        // Taken before the edit, so the test compares with the size B really had and not with a
        // fixed number.
        const QRectF before = board.canvasB()->sceneRect();
        board.pair.a()->setAttribute(board.pair.a()->document().documentElement(), QStringLiteral("viewBox"),
            QStringLiteral("-3e9 -3e9 1e9 1e9"));
        board.pair.a()->flush();
        // The two documents must still agree after the edit. Only the size of the scene is
        // protected from the value.
        QVERIFY(board.same());
        QCOMPARE(board.canvasB()->sceneRect(), before);
    }

    // A session can end under its window (the room left, the account gone) before the
    // window goes: the canvas stops, and what waited for an id touches nothing.
    void canvasStopsWhenItsSessionEnds()
    {
        Board board;
        drawStroke(board.canvasA());
        QVERIFY(board.same());
        QVERIFY(board.canvasA()->isEnabled());
        const QDomElement stroke = drawings(board.pair.a()).first();
        // Leaves an element waiting for an id, so that the addIds() call below finds work left
        // over from the ended session.
        board.canvasA()->addToIdLess(stroke);
        // Only the session goes. The window and its canvas live on, and they are what the rest of
        // the test calls.
        delete board.pair.a();
        QVERIFY(!board.canvasA()->isEnabled());
        QVERIFY(!board.canvasA()->sharedSession());
        // What the id timer runs, and what the window's tools run.
        board.canvasA()->addIds();
        // Each of these calls would normally work on the session's document. With the session gone
        // they must return without touching it, and the window must not show a notice about it.
        board.canvasA()->applySize(QSize(300, 200));
        board.canvasA()->clear();
        board.canvasA()->rerender();
        QVERIFY(board.windowA->noticeText().isEmpty());
    }

    void freshBoardIsSvgTiny600By400()
    {
        const QDomDocument doc = WbManager::initialDocument();
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("svg"));
        QCOMPARE(root.namespaceURI(), QStringLiteral("http://www.w3.org/2000/svg"));
        QCOMPARE(root.attribute("viewBox"), QStringLiteral("0 0 600 400"));
        QCOMPARE(root.attribute("version"), QStringLiteral("1.2"));
        QCOMPARE(root.attribute("baseProfile"), QStringLiteral("tiny"));
        // The document type and the root's attributes are set separately, so both are checked: the
        // public id names SVG 1.1 while the attributes name version 1.2 with the tiny profile.
        QCOMPARE(doc.doctype().publicId(), QStringLiteral("-//W3C//DTD SVG 1.1//EN"));

        Board board;
        QCOMPARE(board.canvasA()->sceneRect(), QRectF(0, 0, 600, 400));
        QCOMPARE(board.windowA->windowTitle().contains(QStringLiteral("Whiteboard (a@example.org/desk)")), true);
        // drawStroke() sets no mode and relies on this one being the first.
        QCOMPARE(board.canvasA()->currentMode(), int(WbWidget::PathMode));
    }

    void documentWithoutViewBoxGetsOneAndIdsForItsObjects()
    {
        QDomDocument doc;
        // The last argument turns on namespace processing. Without it the elements would carry no
        // namespace URI and xmlns would be an ordinary attribute.
        doc.setContent(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'>"
                                      "<path d='M 1 1 L 30 30' stroke='black'/><path d='M 5 5 L 9 40' "
                                      "stroke='black'/></svg>"),
            true);
        Board board(doc);
        // Also shows that the ids were agreed on: if each side had made up its own, the two
        // documents would differ here.
        QVERIFY(board.same());
        const QList<QDomElement> onB = drawings(board.pair.b());
        QCOMPARE(onB.size(), 2);
        for (const QDomElement &e : onB)
            QVERIFY2(wbId.match(e.attribute("id")).hasMatch(), qPrintable(e.attribute("id")));
        QVERIFY(board.pair.b()->document().documentElement().hasAttribute("viewBox"));
        QCOMPARE(board.canvasB()->wbItems().size(), 2);
    }

    void strokeDrawnOnOneSideAppearsOnTheOther()
    {
        Board board;
        drawStroke(board.canvasA());
        QVERIFY(board.same());
        const QList<QDomElement> onB = drawings(board.pair.b());
        QCOMPARE(onB.size(), 1);
        const QDomElement path = onB.first();
        QCOMPARE(path.tagName(), QStringLiteral("path"));
        QVERIFY2(wbId.match(path.attribute("id")).hasMatch(), qPrintable(path.attribute("id")));
        QCOMPARE(path.attribute("id"), drawings(board.pair.a()).first().attribute("id"));
        // A stroke is an open line, and SVG fills a path by default, so without this the area it
        // encloses would be painted.
        QCOMPARE(path.attribute("fill-opacity"), QStringLiteral("0"));
        QVERIFY(!path.attribute("d").isEmpty());
        QVERIFY(!path.attribute("stroke").isEmpty());
        QCOMPARE(board.canvasB()->wbItems().size(), 1);
        QVERIFY(!board.canvasB()->wbItems().first()->boundingRect().isEmpty());

        // Needs KIVORA_BUILD_DIR to name a writable place. The folder is made first because saving
        // an image does not create it, and a failed save fails the test.
        QDir().mkpath(qEnvironmentVariable("KIVORA_BUILD_DIR"));
        QVERIFY(board.windowA->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/whiteboard-a.png"));
        QVERIFY(board.windowB->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/whiteboard-b.png"));
    }

    void rightButtonAndModeSwitchDrawNothing()
    {
        Board board;
        QWidget *viewport = board.canvasA()->viewport();
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, QPoint(90, 90));
        // Starts a stroke with the left button, changes the mode while the button is down and
        // releases it in the new mode. The half-made stroke must not reach the document.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        board.canvasA()->applyMode(WbWidget::SelectMode);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.a()).size(), 0);
        QVERIFY(board.pair.fromA.isEmpty());
    }

    void movingOnOneSideTransformsOnTheOther()
    {
        Board board;
        drawStroke(board.canvasA());
        QVERIFY(board.same());
        const QString id = drawings(board.pair.b()).first().attribute("id");
        WbItem *onB = itemWithId(board.canvasB(), id);
        QVERIFY(onB);
        board.canvasB()->applyMode(WbWidget::TranslateMode);
        // The drag below starts on this item while it is the selected one, so the selection has to
        // be made first.
        onB->setSelected(true);
        const QPointF start = onB->sceneBoundingRect().center();
        // One move of 5 units to the right, which must arrive on A as a matrix whose fifth number
        // is 5.
        drag(board.canvasB(), { start, start + QPointF(5, 0) });
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.a()).first().attribute("transform"), QStringLiteral("matrix(1 0 0 1 5 0)"));
        // The move now lives in the document's transform attribute. Had it stayed on the item too,
        // the object would be shown moved twice.
        QVERIFY(onB->transform().isIdentity());
    }

    void editsReachTheOtherSide()
    {
        Board board;
        drawStroke(board.canvasA());
        drag(board.canvasA(), { { 300, 250 }, { 340, 260 }, { 380, 300 } });
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.b()).size(), 2);
        const QString first = drawings(board.pair.a()).at(0).attribute("id");
        const QString second = drawings(board.pair.a()).at(1).attribute("id");

        // Rotate the first on B by one drag below and right of its centre.
        WbItem *item = itemWithId(board.canvasB(), first);
        QVERIFY(item);
        board.canvasB()->applyMode(WbWidget::RotateMode);
        item->setSelected(true);
        const QPointF centre = item->sceneBoundingRect().center();
        // The pointer goes 10 units down on the right of the centre, and the expected turn is 5
        // degrees.
        drag(board.canvasB(), { centre + QPointF(5, 5), centre + QPointF(5, 15) });
        QVERIFY(board.same());
        const QTransform rotated = parseSvgTransform(drawings(board.pair.a()).at(0).attribute("transform"));
        // For a rotation m12 is the sine of the angle, here about 0.0872. The tolerance leaves
        // room for the rounding of numbers written as text.
        QVERIFY2(qAbs(rotated.m12() - qSin(qDegreesToRadians(5.0))) < 1e-4,
            qPrintable(drawings(board.pair.a()).at(0).attribute("transform")));
        // Takes the rotated stroke out of B's selection, so that the later steps there do not act
        // on it as well.
        board.canvasB()->wbScene()->clearSelection();

        // Group both on A, then ungroup them on B.
        for (WbItem *each : board.canvasA()->wbItems())
            each->setSelected(true);
        board.canvasA()->wbScene()->group();
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.b()).size(), 1);
        const QDomElement group = drawings(board.pair.b()).first();
        QCOMPARE(group.tagName(), QStringLiteral("g"));
        QVERIFY(wbId.match(group.attribute("id")).hasMatch());
        // SVG paints in document order, so the group must keep its members in the order they had,
        // or overlapping strokes would change places.
        QCOMPARE(group.firstChildElement().attribute("id"), first);
        QCOMPARE(group.lastChildElement().attribute("id"), second);
        QCOMPARE(board.canvasB()->wbItems().size(), 1);
        // Moves the group as a whole, so that ungrouping has a transform to hand down to the
        // members.
        board.pair.b()->setAttribute(group, "transform", "translate(10,0)");
        board.pair.b()->flush();
        QVERIFY(board.same());
        board.canvasB()->wbItems().first()->setSelected(true);
        board.canvasB()->wbScene()->ungroup();
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.a()).size(), 2);
        QCOMPARE(drawings(board.pair.a()).at(0).attribute("id"), first);
        QCOMPARE(drawings(board.pair.a()).at(1).attribute("id"), second);
        // The second stroke had no transform of its own, so after ungrouping it carries exactly
        // the group's move by 10 and stays where it was seen.
        QCOMPARE(drawings(board.pair.a()).at(1).attribute("transform"), QStringLiteral("matrix(1 0 0 1 10 0)"));
        QCOMPARE(board.canvasA()->wbItems().size(), 2);

        // Erase the second on A with a thick eraser drag across it.
        WbItem *secondItem = itemWithId(board.canvasA(), second);
        QVERIFY(secondItem);
        // The centre of the item in scene coordinates. Adding the mapped origin to the item's own
        // centre is right as long as the item itself is only moved, not turned or scaled.
        const QPointF onPath = secondItem->mapToScene(QPointF(0, 0)) + secondItem->boundingRect().center();
        board.canvasA()->applyStrokeWidth(6);
        board.canvasA()->applyMode(WbWidget::EraseMode);
        QList<QPointF> sweep;
        // Goes from 60 left of the centre to 60 right of it. The stroke is about 80 wide, so the
        // sweep crosses it fully, and steps of 3 are smaller than the eraser's width of 6, so no
        // gap is left. The first stroke lies higher up and is not touched.
        for (int dx = -60; dx <= 60; dx += 3)
            sweep.append(onPath + QPointF(dx, 0));
        drag(board.canvasA(), sweep);
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.b()).size(), 1);
        QCOMPARE(drawings(board.pair.b()).first().attribute("id"), first);

        // Geometry, then clearing.
        board.canvasB()->applySize(QSize(800, 600));
        QVERIFY(board.same());
        QCOMPARE(board.pair.a()->document().documentElement().attribute("viewBox"), QStringLiteral("0 0 800 600"));
        QCOMPARE(board.canvasA()->sceneRect(), QRectF(0, 0, 800, 600));
        // A viewBox of zero width gives no usable size. The attribute crosses like any other, but
        // B's scene has to keep its 800 by 600.
        board.pair.a()->setAttribute(board.pair.a()->document().documentElement(), "viewBox", "0 0 0 400");
        board.pair.a()->flush();
        QVERIFY(board.same());
        QCOMPARE(board.canvasB()->sceneRect(), QRectF(0, 0, 800, 600));
        board.canvasA()->clear();
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.b()).size(), 0);
        QCOMPARE(board.canvasB()->wbItems().size(), 0);
    }

    // A run of edits in one turn draws the object they touch once the turn is over, as the
    // document has it then, on both sides; the other objects are not drawn again.
    void runOfEditsIsDrawnAfterTheTurn()
    {
        Board board;
        drawStroke(board.canvasA());
        drag(board.canvasA(), { { 300, 250 }, { 340, 260 }, { 380, 300 } });
        QVERIFY(board.same());
        const QDomElement stroke = drawings(board.pair.a()).at(0);
        const QString movedId = stroke.attribute("id");
        const QString otherId = drawings(board.pair.a()).at(1).attribute("id");
        // Holds what is watched on one canvas. The item pointers are used again after the edits,
        // so the test also depends on an edited object keeping its item and only its renderer
        // loading new content.
        struct Watched {
            WbItem *moved;
            WbItem *other;
            QRectF before;
            std::unique_ptr<QSignalSpy> movedDrawn;
            std::unique_ptr<QSignalSpy> otherDrawn;
        };
        // The spies are held by unique_ptr, which makes Watched impossible to copy, and QList
        // needs elements it can copy; a shared_ptr to it can be copied.
        QList<std::shared_ptr<Watched>> sides;
        for (WbWidget *canvas : { board.canvasA(), board.canvasB() }) {
            auto side = std::make_shared<Watched>();
            side->moved = itemWithId(canvas, movedId);
            side->other = itemWithId(canvas, otherId);
            QVERIFY(side->moved && side->other);
            side->before = side->moved->sceneBoundingRect();
            // A renderer emits repaintNeeded when its content changes, so the number of signals
            // tells how often the object was drawn anew.
            side->movedDrawn = std::make_unique<QSignalSpy>(side->moved->renderer(), &QSvgRenderer::repaintNeeded);
            side->otherDrawn = std::make_unique<QSignalSpy>(side->other->renderer(), &QSvgRenderer::repaintNeeded);
            sides.append(side);
        }
        // Each value replaces the one before and is not added to it, so after the run the object
        // stands 50 to the right, not at the sum of all steps. Flushing each time keeps the edits
        // separate.
        for (int i = 1; i <= 50; ++i) {
            board.pair.a()->setAttribute(stroke, "transform", QString("matrix(1 0 0 1 %1 0)").arg(i));
            board.pair.a()->flush();
        }
        // Delivers all the edits without going back to the event loop, so the documents are
        // already equal while neither canvas has drawn anything, as the next loop checks.
        QVERIFY(board.same());
        for (const auto &side : std::as_const(sides))
            QVERIFY(side->movedDrawn->isEmpty());
        for (const auto &side : std::as_const(sides)) {
            // The retry runs the event loop, which is where the waiting redraw happens.
            QTRY_VERIFY(!side->movedDrawn->isEmpty());
            QVERIFY2(qAbs(side->moved->sceneBoundingRect().left() - side->before.left() - 50) < 0.01,
                qPrintable(QString::number(side->moved->sceneBoundingRect().left() - side->before.left())));
            QCOMPARE(side->otherDrawn->count(), 0);
        }
    }

    // An object drawn with a paint another top-level element defines shows that paint,
    // and takes a change of it made on the other side.
    void objectShowsThePaintItNames()
    {
        QDomDocument doc;
        // Both stops have the same colour, so the rectangle is painted evenly and one pixel is
        // enough to tell which paint is in use.
        doc.setContent(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 400'>"
                                      "<linearGradient id='e1'><stop id='e2' offset='0' stop-color='#ff0000'/>"
                                      "<stop id='e3' offset='1' stop-color='#ff0000'/></linearGradient>"
                                      "<rect id='e4' x='100' y='100' width='80' height='60' fill='url(#e1)'/></svg>"),
            true);
        Board board(doc);
        QVERIFY(board.same());
        // Runs pending events first, so a redraw that waits for the event loop can happen before
        // the grab. The point (140, 130) is the middle of the rectangle, away from its smoothed
        // edges.
        const auto colourOnB = [&board] {
            QCoreApplication::processEvents();
            WbWidget *canvas = board.canvasB();
            return canvas->viewport()->grab().toImage().pixelColor(canvas->mapFromScene(QPointF(140, 130)));
        };
        QCOMPARE(colourOnB(), QColor(Qt::red));
        const QDomElement gradient = drawings(board.pair.a()).first();
        // Only the gradient's stops are changed. The rectangle's own element gets no edit, so its
        // new colour can come only from following the paint it names.
        for (QDomElement stop = gradient.firstChildElement(); !stop.isNull(); stop = stop.nextSiblingElement())
            board.pair.a()->setAttribute(stop, "stop-color", "#0000ff");
        board.pair.a()->flush();
        QVERIFY(board.same());
        QTRY_COMPARE(colourOnB(), QColor(Qt::blue));
    }

    void largeImageCrossesInPieces()
    {
        QTemporaryDir dir;
        QImage picture(120, 90, QImage::Format_RGB32);
        // The pattern varies from pixel to pixel, so the PNG does not shrink to almost nothing and
        // its text stays above the 1024 characters checked below.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
        }
        const QString file = dir.filePath("Kivora.PNG");
        QVERIFY(picture.save(file, "PNG"));
        Board board;
        // Stands in for the file dialog, which would otherwise wait for a user. The path is
        // captured by value, so the function does not depend on the local variable.
        board.canvasA()->setImageChooser([file] { return file; });
        board.canvasA()->applyMode(WbWidget::ImageMode);
        QTest::mouseClick(
            board.canvasA()->viewport(), Qt::LeftButton, Qt::NoModifier, viewPoint(board.canvasA(), QPointF(40, 30)));
        QVERIFY(board.same());
        // value(0) gives a null element when nothing arrived, so the comparison below fails
        // cleanly where first() on an empty list would not be allowed.
        const QDomElement image = drawings(board.pair.b()).value(0);
        QCOMPARE(image.tagName(), QStringLiteral("image"));
        const QString href = image.attribute("xlink:href");
        QVERIFY(href.startsWith("data:image/png;base64,"));
        QVERIFY(href.size() > 1024);
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // The prefix checked above is 22 characters long, and the file's bytes in base64 follow
        // it. Equality shows that the file is sent as it is, not encoded anew, and that its pieces
        // were joined in order.
        QCOMPARE(href.mid(22).toLatin1(), original.readAll().toBase64());
        // Where the press was, within the view's pixel rounding.
        QVERIFY(qAbs(image.attribute("x").toDouble() - 40.0) < 1.0);
        QVERIFY(qAbs(image.attribute("y").toDouble() - 30.0) < 1.0);
        QCOMPARE(image.attribute("width"), QStringLiteral("120"));
        QCOMPARE(board.canvasB()->wbItems().size(), 1);
    }

    // A picture larger than one object of a shared board holds is not sent in part: nothing
    // goes, and the user is told.
    void pictureTooLargeForTheBoardIsRefusedWhole()
    {
        QTemporaryDir dir;
        QImage noise(1200, 1000, QImage::Format_RGB32);
        // A fixed start value makes the noise the same on each run. It must not be 0, because the
        // shifts and exclusive ors below would then give 0 forever.
        quint32 state = 2463534242u;
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                line[x] = state;
            }
        }
        const QString file = dir.filePath("Kivora-noise.png");
        QVERIFY(noise.save(file, "PNG", 0));
        // Checks the test's own setup: base64 turns 3 bytes into 4 characters, and the picture's
        // text must be more than the allowed edits can carry at 1024 characters each. If the limit
        // is raised far enough, this line fails and the picture must grow.
        QVERIFY(QFileInfo(file).size() * 4 / 3 > qint64(1024) * (SxeRecord::maxOwnEdits - 1));
        Board board;
        board.canvasA()->setImageChooser([file] { return file; });
        board.canvasA()->applyMode(WbWidget::ImageMode);
        QSignalSpy sent(board.pair.a(), &SxeSession::newSxeElement);
        QTest::mouseClick(
            board.canvasA()->viewport(), Qt::LeftButton, Qt::NoModifier, viewPoint(board.canvasA(), QPointF(40, 30)));
        // Counted right after the click and before any delivery, so a picture that was sent and
        // then taken back would still be noticed.
        QCOMPARE(sent.count(), 0);
        QVERIFY(board.same());
        QVERIFY(drawings(board.pair.a()).isEmpty());
        QVERIFY(board.windowA->noticeText().contains(QStringLiteral("can take no more")));
        // A small drawing afterwards still goes.
        board.canvasA()->applyMode(WbWidget::PathMode);
        drawStroke(board.canvasA());
        QVERIFY(board.same());
        QCOMPARE(drawings(board.pair.b()).size(), 1);
    }

    // A joiner that had to let others' changes go while the history came says so, and its
    // board takes no more changes.
    void boardOutOfStepSaysSoAndStops()
    {
        Board board;
        SxeSession *joiner = board.pair.b();
        // From here on the joiner waits for the history, so changes that arrive are held and not
        // applied.
        joiner->prepareForHistory(QDomDocument());
        QDomDocument wire;
        // The loop includes the limit itself, so it sends one payload more than the joiner may
        // hold.
        for (int i = 0; i <= SxeSession::maxHeldPayloads; ++i) {
            QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), "sxe");
            QDomElement edit = wire.createElementNS(SxeEdit::xmlns(), "new");
            // Each payload has its own rid and its own message id, so none can pass for a repeat
            // of an earlier one.
            edit.setAttribute("rid", QString("9.%1").arg(i));
            edit.setAttribute("type", "element");
            edit.setAttribute("name", "g");
            edit.setAttribute("parent", "0.1");
            edit.setAttribute("primary-weight", "0");
            sxe.appendChild(edit);
            joiner->receiveSxe(sxe, QString("held.%1").arg(i));
        }
        QVERIFY(!joiner->inStep());
        QVERIFY(board.windowB->noticeText().contains(QStringLiteral("no longer matches")));
        QVERIFY(!board.canvasB()->isEnabled());
        // Kept only for looking at. The result is not checked, so a failed save does not fail the
        // test.
        board.windowB->grab().save(
            QStringLiteral("%1/whiteboard-out-of-step.png").arg(qEnvironmentVariable("KIVORA_BUILD_DIR")));
        QVERIFY(board.windowA->noticeText().isEmpty());
    }

    void picturesFromPeersAreShownOnlyFromTheirData()
    {
        QTemporaryDir dir;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The file really exists and can be read, so its absence from the drawing below shows that
        // the canvas did not load it, not that there was nothing to load.
        const QString local = dir.filePath("private.png");
        QVERIFY(picture.save(local, "PNG"));
        QFile data(local);
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QString inlined = QString::fromLatin1(data.readAll().toBase64());
        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "viewBox='0 0 600 400'>"
                           "<image id='e1' x='0' y='0' width='40' height='30' xlink:href='file://%1'/>"
                           "<image id='e2' x='0' y='0' width='40' height='30' xlink:href='%1'/>"
                           "<image id='e3' x='100' y='0' width='40' height='30' "
                           "xlink:href='data:image/png;base64,%2'/></svg>")
                .arg(local, inlined),
            true);
        Board board(doc);
        QVERIFY(board.same());
        for (const char *id : { "e1", "e2" }) {
            WbItem *item = itemWithId(board.canvasB(), QString::fromLatin1(id));
            QVERIFY(item);
            // The item exists because the element is in the document, but the content given to its
            // renderer leaves the image out.
            QVERIFY2(!item->renderer()->elementExists(QString::fromLatin1(id)), id);
        }
        WbItem *shown = itemWithId(board.canvasB(), "e3");
        QVERIFY(shown);
        QVERIFY(shown->renderer()->elementExists("e3"));
        QCOMPARE(shown->boundingRect().size(), QSizeF(40, 30));
    }

    void textOutsideLatin1RendersAndSaves()
    {
        QDomDocument doc;
        doc.setContent(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 400'>"
                                      "<text id='e1' x='10' y='40' font-size='30'>Ж 日本</text></svg>"),
            true);
        Board board(doc);
        QVERIFY(board.same());
        QTemporaryDir dir;
        const QString base = dir.filePath("drawing");
        // The chosen name ends in two spaces and has no suffix. The file must appear under the
        // trimmed name with .svg added.
        board.windowB->setSaveNameChooser([base] { return base + "  "; });
        board.windowB->save();
        QFile saved(base + ".svg");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains(QStringLiteral("Ж 日本")), qPrintable(text));
        QSvgRenderer renderer(base + ".svg");
        QVERIFY(renderer.isValid());

        // The canvas draws the text as typed, not as question marks: the item covers what
        // the renderer lays out for the real glyphs.
        QSvgRenderer direct(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 400'>"
                                           "<text id='e1' x='10' y='40' font-size='30'>Ж 日本</text></svg>")
                                .toUtf8());
        WbItem *item = itemWithId(board.canvasB(), "e1");
        QVERIFY(item);
        QCOMPARE(item->renderer()->boundsOnElement("e1"), direct.boundsOnElement("e1"));

        // A suffix in capitals counts as one, so the name is taken as it is and no second suffix
        // is added.
        board.windowB->setSaveNameChooser([base] { return base + ".SVG"; });
        board.windowB->save();
        QVERIFY(QFile::exists(base + ".SVG"));
        QVERIFY(!QFile::exists(base + ".SVG.svg"));
    }

    void failedSaveIsReported()
    {
        Board board;
        QTemporaryDir dir;
        // The folders in this path do not exist, so the file cannot be opened for writing.
        const QString target = dir.filePath("missing/folder/drawing");
        board.windowA->setSaveNameChooser([target] { return target; });
        board.windowA->save();
        // save() has already returned while its message box is still open, so the box is answered
        // here. A box that blocked inside save() would keep the test from reaching this line.
        QVERIFY(KivoraTest::answerMessageBoxNamed("saveError", QMessageBox::Ok));
        QVERIFY(!QFile::exists(target + ".svg"));
    }

    void invitationsWaitWithoutNestingAndAnswerInAnyOrder()
    {
        // No account stands behind either manager; the test plays that part by emitting the
        // signals itself. The whiteboard manager is declared second, so it is destroyed before the
        // one it was given.
        SxeManager sxe(nullptr, nullptr);
        WbManager boards(nullptr, nullptr, &sxe);
        QSignalSpy requests(&boards, &WbManager::wbRequest);
        const XMPP::Jid first("b@example.org/desk");
        const XMPP::Jid second("c@example.org/laptop");

        // Not a board, or already taken by another listener: nobody is asked.
        bool result = false;
        // Listeners answer by writing through the pointer. Here the offered features contain no
        // whiteboard, so the value must stay false.
        emit sxe.invitationCallback(first, { "urn:example:other" }, &result);
        QVERIFY(!result);
        emit sxe.invitationPending(first, "s0", { "urn:example:other" });
        // Set to true as if another listener had accepted already. The whiteboard manager must
        // leave that answer alone.
        result = true;
        emit sxe.invitationCallback(first, { WbManager::whiteboardFeature() }, &result);
        QVERIFY(result);
        QCOMPARE(requests.size(), 0);

        // The callback never accepts a board unasked; each pending one becomes an event.
        result = false;
        emit sxe.invitationCallback(first, { WbManager::whiteboardFeature() }, &result);
        QVERIFY(!result);
        emit sxe.invitationPending(first, "s1", { WbManager::whiteboardFeature() });
        emit sxe.invitationPending(second, "s2", { WbManager::whiteboardFeature() });
        QCOMPARE(requests.size(), 2);
        // The signal's first argument is the inviter's address and its second the id that
        // requestActivated() takes.
        const int firstId = requests.at(0).at(1).toInt();
        const int secondId = requests.at(1).at(1).toInt();
        QCOMPARE(secondId, firstId + 1);
        QVERIFY(requests.at(0).at(0).value<XMPP::Jid>() == first);

        // Opening the older event first asks at once, and answering it does not wait for
        // the newer one, which is asked when its own event is opened.
        boards.requestActivated(firstId);
        QMessageBox *older = KivoraTest::waitForMessageBoxNamed("whiteboardInvitationQuestion");
        QVERIFY(older);
        QVERIFY(older->text().startsWith(first.full()));
        // An invitation stops being pending when its question opens, not when it is answered, so
        // only the second is left here.
        QCOMPARE(boards.pendingInvitations().size(), 1);
        QVERIFY(KivoraTest::answerMessageBoxNamed("whiteboardInvitationQuestion", QMessageBox::No));
        boards.requestActivated(secondId);
        QMessageBox *newer = KivoraTest::waitForMessageBoxNamed("whiteboardInvitationQuestion");
        QVERIFY(newer);
        QVERIFY(newer->text().startsWith(second.full()));
        QCOMPARE(boards.pendingInvitations().size(), 0);
        QVERIFY(KivoraTest::answerMessageBoxNamed("whiteboardInvitationQuestion", QMessageBox::Yes));
        // An id that waits no more does nothing.
        boards.requestActivated(firstId);
        QCOMPARE(boards.pendingInvitations().size(), 0);
    }

    void closingAsksBeforeEndingTheSession()
    {
        Board board;
        QSignalSpy ended(board.windowA.get(), &WbDlg::sessionEnded);
        // A QPointer becomes null when its object is deleted, which is how the end of the test
        // sees the session go.
        QPointer<SxeSession> session = board.pair.a();
        board.windowA->close();
        QVERIFY(KivoraTest::answerMessageBoxNamed("endSessionQuestion", QMessageBox::No));
        QVERIFY(board.windowA->isVisible());
        QCOMPARE(ended.size(), 0);
        // Asks to close twice, once directly and once with Escape. The two must share one question
        // and not stack up.
        board.windowA->close();
        QTest::keyClick(board.windowA.get(), Qt::Key_Escape);
        // Counts visible boxes only, because the box answered with No may still be a hidden child
        // of the window until it is deleted.
        const auto shownQuestions = [&board] {
            int shown = 0;
            for (QMessageBox *box : board.windowA->findChildren<QMessageBox *>("endSessionQuestion"))
                shown += box->isVisible() ? 1 : 0;
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownQuestions(), 1, 10000);
        QVERIFY(KivoraTest::answerMessageBoxNamed("endSessionQuestion", QMessageBox::Yes));
        QCOMPARE(ended.size(), 1);
        QVERIFY(!board.windowA->isVisible());
        // The session need not be gone at once when the window closes, so the check runs the event
        // loop and retries for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(session.isNull(), 10000);

        // Called directly on B's window, since this test has no real peer to send word of leaving.
        board.windowB->peerLeftSession(XMPP::Jid("a@example.org/desk"));
        QCOMPARE(board.windowB->sessionText(), QStringLiteral("a@example.org/desk left (session: s1)."));
    }
};

// The class is declared in a source file, so the moc output is included at the very end, after the
// declaration it needs.
KIVORA_TEST(WhiteboardTest)

#include "tst_whiteboard.moc"
