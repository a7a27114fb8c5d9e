/*
 * Checks the order in which AlertManager shows queued message boxes, and how an alert icon blinks
 * under the different alert styles. The box tests look at the real top-level widgets of the
 * application, so each one closes or destroys its boxes before the next test counts them. The icon
 * test works through the shared KivOptions and MetaAlertIcon instances.
 */
#include "testregistry.h"

#include "alertable.h"
#include "alerticon.h"
#include "alertmanager.h"
#include "iconimage.h"
#include "kivoptions.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

class AlertManagerTest : public QObject {
    Q_OBJECT

private:
    // Only what is on screen. A box that is queued but hidden is missing here, while boxWithText
    // finds it too.
    static QList<QMessageBox *> visibleBoxes()
    {
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                boxes.append(box);
        }
        return boxes;
    }

    static QMessageBox *boxWithText(const QString &text)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->text() == text)
                return box;
        }
        return nullptr;
    }

    static KivIcon redSquare()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        KivIcon icon;
        icon.setName(QStringLiteral("test/red"));
        icon.setImage(IconImage(image));
        return icon;
    }

private slots:
    void smallestPriorityComesNext()
    {
        AlertManager alerts(nullptr);
        AlertManager *manager = &alerts;
        // The first box is shown at once because nothing else is up, so its 50 does not matter
        // yet. The later 10 and 50 wait, and the 10 overtakes only the waiting 50: the order is
        // 50, 10, 50.
        manager->showMessageBox(50, QMessageBox::Critical, QStringLiteral("first"), QStringLiteral("first 50"));
        manager->showMessageBox(10, QMessageBox::Critical, QStringLiteral("urgent"), QStringLiteral("urgent 10"));
        manager->showMessageBox(50, QMessageBox::Critical, QStringLiteral("second"), QStringLiteral("second 50"));

        QCOMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes().first()->text(), QStringLiteral("first 50"));
        QVERIFY(!visibleBoxes().first()->isModal());
        visibleBoxes().first()->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/alert-messagebox.png"));

        QTest::keyClick(visibleBoxes().first(), Qt::Key_Return);
        // A closed box goes away on a later turn of the event loop, so its disappearance is polled
        // before the next box is looked for.
        QTRY_VERIFY(!boxWithText(QStringLiteral("first 50")));
        QTRY_COMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes().first()->text(), QStringLiteral("urgent 10"));

        visibleBoxes().first()->close();
        QTRY_VERIFY(!boxWithText(QStringLiteral("urgent 10")));
        QTRY_COMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes().first()->text(), QStringLiteral("second 50"));
        visibleBoxes().first()->close();
        QTRY_VERIFY(!boxWithText(QStringLiteral("second 50")));
    }

    void pendingBoxesGoWithTheController()
    {
        // Filled inside the block and read after it: the QPointer turns null when the box is
        // deleted, which a plain pointer could not tell.
        QPointer<QMessageBox> second;
        {
            AlertManager manager(nullptr);
            manager.showMessageBox(50, QMessageBox::Information, QStringLiteral("a"), QStringLiteral("shown"));
            manager.showMessageBox(60, QMessageBox::Information, QStringLiteral("b"), QStringLiteral("pending"));
            second = boxWithText(QStringLiteral("pending"));
            QVERIFY(second);
            QVERIFY(!second->isVisible());
        }
        QVERIFY(!second);
        QVERIFY(!boxWithText(QStringLiteral("shown")));
    }

    void removingAPendingBoxShowsNothingNew()
    {
        AlertManager manager(nullptr);
        manager.showMessageBox(50, QMessageBox::Information, QStringLiteral("a"), QStringLiteral("top"));
        manager.showMessageBox(70, QMessageBox::Information, QStringLiteral("b"), QStringLiteral("gone"));
        manager.showMessageBox(60, QMessageBox::Information, QStringLiteral("c"), QStringLiteral("next"));
        // Deleting a box that waits must leave the shown one alone and take the deleted one out of
        // the queue: after "top" comes "next" with 60, not a gap left by "gone".
        delete boxWithText(QStringLiteral("gone"));
        QCOMPARE(visibleBoxes().size(), 1);
        visibleBoxes().first()->close();
        QTRY_VERIFY(!boxWithText(QStringLiteral("top")));
        QTRY_COMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes().first()->text(), QStringLiteral("next"));
        visibleBoxes().first()->close();
    }

    // The icon is a single still image, so the style "animate" has no frames to play and must fall
    // back to blinking.
    void stillIconBlinksInStep_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("blinks");
        QTest::newRow("animate without animation blinks") << "animate" << true;
        QTest::newRow("blink") << "blink" << true;
        QTest::newRow("no") << "no" << false;
    }

    void stillIconBlinksInStep()
    {
        QFETCH(QString, style);
        QFETCH(bool, blinks);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.alert-style"), style);
        MetaAlertIcon::instance()->setInterval(20);
        // Holder and icon are given the address of this icon. It is declared before them and so
        // destroyed after them.
        const KivIcon source = redSquare();
        Alertable holder;
        holder.setAlert(&source);
        QVERIFY(holder.alerting());
        QVERIFY(!holder.alertFrame().isNull());

        AlertIcon icon(&source);
        QSignalSpy changes(&icon, &KivIcon::pixmapChanged);
        icon.activated(false);
        if (!blinks) {
            // Without blinking the red stays opaque, and no change is announced during the 100 ms
            // watched.
            QCOMPARE(icon.image().pixelColor(4, 4), QColor(Qt::red));
            QVERIFY(!changes.wait(100));
            return;
        }
        QSet<int> alphas;
        // Each poll adds the pixel's present alpha to the set, and the check passes once two
        // different values were seen. An icon that never changes keeps the set at one value and
        // runs into the 2000 ms limit. The inner parentheses make the comma an operator instead of
        // a separator of macro arguments.
        QTRY_VERIFY_WITH_TIMEOUT((alphas.insert(icon.image().pixelColor(4, 4).alpha()), alphas.size() == 2), 2000);
        icon.stop();
        holder.setAlert(nullptr);
        QVERIFY(!holder.alerting());
        MetaAlertIcon::instance()->setInterval(600);
    }
};

KIVORA_TEST(AlertManagerTest)
#include "tst_alertmanager.moc"
