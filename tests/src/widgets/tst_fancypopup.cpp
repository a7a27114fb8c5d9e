#include "testregistry.h"

#include "fancylabel.h"
#include "fancypopup.h"
#include "iconlabel.h"
#include "kivicon.h"
#include "kivoptions.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<KivIcon> makeIcon(const QColor &color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto icon = std::make_unique<KivIcon>();
    icon->setName(QStringLiteral("test/square"));
    icon->loadFromData(QStringLiteral("image/png"), png, false, false);
    return icon;
}

QString buildFile(const QString &name)
{
    const QString dir = qEnvironmentVariable("KIVORA_BUILD_DIR");
    return (dir.isEmpty() ? QStringLiteral(".") : dir) + QLatin1Char('/') + name;
}

FancyPopup *makePopup(const QString &title, int height, FancyPopup *previous, const KivIcon *icon = nullptr)
{
    auto *popup = new FancyPopup(title, icon, previous, true);
    auto *layout = new QVBoxLayout;
    auto *text = new QLabel(QStringLiteral("A message from %1").arg(title));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    popup->addLayout(layout, 1);
    popup->setFixedSize(260, height);
    return popup;
}

} // namespace

class FancyPopupTest : public QObject {
    Q_OBJECT

private:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void init()
    {
        FancyPopup::setHideTimeout(60000);
        FancyPopup::setBorderColor(QColor(82, 151, 249));
    }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<FancyPopup *>(widget))
                delete widget;
        }
    }

    void popupsStackUpwardsAndCloseGaps()
    {
        auto icon = makeIcon(QColor(240, 200, 40));
        QPointer<FancyPopup> first = makePopup(QStringLiteral("alice@example.org"), 60, nullptr, icon.get());
        first->show();
        QPointer<FancyPopup> second = makePopup(QStringLiteral("Bob <b>bold</b>"), 80, first, icon.get());
        second->show();
        QPointer<FancyPopup> third = makePopup(QStringLiteral("carol"), 70, second, icon.get());
        third->show();

        const QRect area = available();
        const int bottom = area.top() + area.height();
        QCOMPARE(first->y(), bottom - 60);
        QCOMPARE(second->y(), bottom - 80 - 60);
        QCOMPARE(third->y(), bottom - 70 - 140);
        QCOMPARE(first->x(), area.left() + area.width() - 260);

        QImage shot(area.size(), QImage::Format_ARGB32);
        shot.fill(QColor(60, 60, 60));
        QPainter painter(&shot);
        for (FancyPopup *popup : { first.data(), second.data(), third.data() })
            painter.drawPixmap(popup->pos() - area.topLeft(), popup->grab());
        painter.end();
        QVERIFY(shot.copy(area.width() - 260, area.height() - 210, 260, 210).save(buildFile("popups-stacked.png")));

        auto *title = second->findChild<QLabel *>(QStringLiteral("lb_title"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("Bob <b>bold</b>"));

        first->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();
        QTRY_VERIFY(first.isNull());
        QTRY_COMPARE(second->y(), bottom - 80);
        QCOMPARE(third->y(), bottom - 70 - 80);
    }

    void sixthPopupClosesTheOldest()
    {
        QList<QPointer<FancyPopup>> popups;
        FancyPopup *previous = nullptr;
        for (int i = 0; i < 6; ++i) {
            previous = makePopup(QString::number(i), 50, previous);
            previous->show();
            popups.append(previous);
        }
        QTRY_VERIFY(popups.first().isNull());
        for (int i = 1; i < 6; ++i)
            QVERIFY(popups.at(i));
        const int bottom = available().top() + available().height();
        QTRY_COMPARE(popups.at(1)->y(), bottom - 50);
        QCOMPARE(popups.at(5)->y(), bottom - 250);
    }

    void clickOnALabelEmitsOnceAndHides()
    {
        QPointer<FancyPopup> popup = makePopup(QStringLiteral("dave"), 60, nullptr);
        QSignalSpy clicked(popup.data(), &FancyPopup::clicked);
        popup->show();
        auto *title = popup->findChild<QLabel *>(QStringLiteral("lb_title"));
        QTest::mouseClick(title, Qt::RightButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), int(Qt::RightButton));
        QVERIFY(!popup->isVisible());
        QTRY_VERIFY(popup.isNull());
    }

    void closeButtonDoesNotClick()
    {
        QPointer<FancyPopup> popup = makePopup(QStringLiteral("erin"), 60, nullptr);
        QSignalSpy clicked(popup.data(), &FancyPopup::clicked);
        popup->show();
        popup->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();
        QVERIFY(!popup->isVisible());
        QCOMPARE(clicked.count(), 0);
    }

    void hidesAfterItsDelay()
    {
        FancyPopup::setHideTimeout(30);
        QPointer<FancyPopup> popup = makePopup(QStringLiteral("frank"), 60, nullptr);
        popup->show();
        QVERIFY(popup->isVisible());
        QTRY_VERIFY(popup.isNull());
    }

    void titleContrastsWithTheBorder_data()
    {
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("text");
        QTest::newRow("default blue") << QColor(82, 151, 249) << QColor(Qt::black);
        QTest::newRow("light") << QColor(200, 220, 240) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(20, 20, 60) << QColor(Qt::white);
    }

    void titleContrastsWithTheBorder()
    {
        QFETCH(QColor, border);
        QFETCH(QColor, text);
        FancyPopup::setBorderColor(border);
        FancyPopup popup(QStringLiteral("title"));
        auto *title = popup.findChild<QLabel *>(QStringLiteral("lb_title"));
        QCOMPARE(title->palette().color(title->foregroundRole()), text);
        QCOMPARE(title->palette().color(QPalette::Window), border);
        const QImage image = title->grab().toImage();
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), border);
    }

    void stackPosition_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("topToBottom");
        QTest::addColumn<bool>("atLeft");
        QTest::addColumn<QList<int>>("previous");
        QTest::addColumn<QPoint>("position");
        const QRect primary(0, 0, 1920, 1040);
        QTest::newRow("bottom right") << primary << QSize(300, 60) << false << false << QList<int>()
                                      << QPoint(1620, 980);
        QTest::newRow("stacked up") << primary << QSize(300, 70) << false << false << QList<int>({ 60, 80 })
                                    << QPoint(1620, 830);
        QTest::newRow("top to bottom") << primary << QSize(300, 80) << true << false << QList<int>({ 60 })
                                       << QPoint(1620, 60);
        QTest::newRow("left corner") << primary << QSize(300, 60) << false << true << QList<int>() << QPoint(0, 980);
        QTest::newRow("wider than the screen")
            << QRect(0, 0, 200, 600) << QSize(300, 60) << false << false << QList<int>() << QPoint(0, 540);
        QTest::newRow("screen on the left")
            << QRect(-1920, 0, 1920, 1080) << QSize(300, 60) << false << false << QList<int>() << QPoint(-300, 1020);
        QTest::newRow("screen on the left, left corner")
            << QRect(-1920, 0, 1920, 1080) << QSize(300, 60) << false << true << QList<int>() << QPoint(-1920, 1020);
        QTest::newRow("screen above, narrow") << QRect(-100, -800, 200, 800) << QSize(300, 60) << true << false
                                              << QList<int>({ 60 }) << QPoint(-100, -740);
    }

    void stackPosition()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(bool, topToBottom);
        QFETCH(bool, atLeft);
        QFETCH(QList<int>, previous);
        QFETCH(QPoint, position);
        int direction = 0;
        QCOMPARE(FancyPopup::stackPosition(area, size, topToBottom, atLeft, previous, &direction), position);
        QCOMPARE(direction, topToBottom ? 1 : -1);
    }
};

class FancyLabelTest : public QObject {
    Q_OBJECT

private slots:
    void defaultGradientBehindTheText()
    {
        FancyLabel label;
        label.setText(QStringLiteral("Appearance"));
        label.setHelp(QStringLiteral("Colours, fonts and iconsets"));
        auto icon = makeIcon(QColor(30, 120, 60));
        label.setKivIcon(icon.get());
        label.setScaledContents(32, 32);
        label.resize(420, 60);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QPixmap background = label.frame()->background();
        QVERIFY(!background.isNull());
        const QImage gradient = background.toImage();
        QCOMPARE(gradient.pixelColor(0, 5), QColor(72, 172, 243));
        const QColor right = gradient.pixelColor(gradient.width() - 1, 5);
        QVERIFY(right.red() >= 253 && right.green() >= 253 && right.blue() >= 253);
        QCOMPARE(label.kivIconName(), QStringLiteral("test/square"));
        QVERIFY(label.grab().save(buildFile("fancylabel.png")));
    }

    void zeroSizedFrameKeepsItsBackground()
    {
        FancyLabel label;
        label.resize(100, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QPixmap before = label.frame()->background();
        QVERIFY(!before.isNull());
        label.frame()->resize(0, 30);
        QCOMPARE(label.frame()->background().cacheKey(), before.cacheKey());
    }

    void colorChangesRepaintTheGradient()
    {
        FancyLabel label;
        label.resize(100, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.setColorFrom(QColor(255, 0, 0));
        QCOMPARE(label.frame()->background().toImage().pixelColor(0, 0), QColor(255, 0, 0));
    }

    void helpMarkupFollowsTheSmallFontSize()
    {
        {
            FancyLabel label;
            label.setHelp(QStringLiteral("help"));
            QCOMPARE(static_cast<QLabel *>(label.helpLabel())->text(),
                QStringLiteral("<font color=\"#000000\"><small>help</small></font>"));
        }
        FancyLabel::setSmallFontSize(7);
        FancyLabel label;
        label.setColorFont(QColor(0x12, 0x34, 0x56));
        label.setHelp(QStringLiteral("help"));
        label.setText(QStringLiteral("Title"));
        FancyLabel::setSmallFontSize(0);
        QCOMPARE(static_cast<QLabel *>(label.helpLabel())->text(),
            QStringLiteral("<font color=\"#123456\"><font>help</font></font>"));
        QCOMPARE(static_cast<QLabel *>(label.textLabel())->text(),
            QStringLiteral("<font color=\"#123456\"><b>Title</b></font>"));
        QCOMPARE(label.helpLabel()->font().pointSize(), 7);
    }

    void iconLabelStopsButKeepsTheCallersIcon()
    {
        auto icon = makeIcon(QColor(200, 0, 0));
        IconLabel label;
        label.setKivIcon(icon.get(), false);
        QCOMPARE(label.kivIconName(), QStringLiteral("test/square"));
        QVERIFY(!label.pixmap().isNull());
        label.setKivIcon(static_cast<const KivIcon *>(nullptr));
        QVERIFY(label.pixmap().isNull());
        QCOMPARE(label.kivIconName(), QString());
        QCOMPARE(icon->name(), QStringLiteral("test/square"));
    }
};

KIVORA_TEST(FancyPopupTest)
KIVORA_TEST(FancyLabelTest)
#include "tst_fancypopup.moc"
