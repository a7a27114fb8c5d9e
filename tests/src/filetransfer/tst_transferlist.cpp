/*
 * Builds small transfer models in memory and checks them from both ends: the model and its items
 * directly, and the delegate's text and pixels through a model index. Data goes in through an
 * item's setters or the model's setData and comes out through roles, signals, statusText or paint.
 * Speed cases replace the model's clock with a local variable, so elapsed time is exact and needs
 * no waiting. The refresh case keeps the real clock, because it measures how change signals are
 * spaced.
 */
#include "multifiletransferdelegate.h"
#include "multifiletransfermodel.h"
#include "testregistry.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

// The rows of multi-file transfers: what the model reports and batches, how an item
// measures its speed, and what the delegate writes and draws.
class TransferListTest : public QObject {
    Q_OBJECT

    static QModelIndex rowWith(MultiFileTransferModel &model, quint64 full, quint64 current, quint32 speed,
        MultiFileTransferItem::State state, const QString &text, quint32 remaining, qint64 *clockMs)
    {
        // A full size of zero stands for "unknown" here and is passed on as an empty optional, so
        // no row made by this helper can have a known size of zero.
        MultiFileTransferItem *item = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("kivora.bin"),
            full ? std::optional<quint64>(full) : std::nullopt);
        // Speed and time left come from samples: make one that gives the wanted values.
        item->setState(MultiFileTransferItem::Active);
        *clockMs += 1000;
        // One sample is enough to fix the speed: the offset is put one second's worth of bytes
        // below the current size, and the clock has moved on one second. With current 1048576 and
        // speed 1048576 the offset is 0, so 1048576 bytes in 1000 ms are measured. The qMin keeps
        // the unsigned subtraction from wrapping when the speed exceeds the current size.
        if (speed) {
            item->setOffset(current - qMin<quint64>(current, speed));
            item->setCurrentSize(current);
            item->updateStats();
        } else {
            // The offset alone carries the position here: no sample is taken, so the speed stays
            // zero, yet the row still reports these bytes as its current size.
            item->setOffset(current);
        }
        // The wanted state comes last because samples are taken while the item is active; setting
        // Failed or Done earlier would leave nothing to measure.
        item->setState(state, text);
        Q_UNUSED(remaining)
        return model.index(model.itemCount() - 1);
    }

private slots:
    void modelPassesTheTesterThroughItsChanges()
    {
        MultiFileTransferModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The one row of an empty model is the add row, which is enabled from the start. It
        // follows the transfers, so three items give four rows.
        QCOMPARE(model.rowCount(), 1);
        MultiFileTransferItem *first = model.addTransfer(MultiFileTransferItem::Outgoing, QStringLiteral("a.txt"), 10);
        MultiFileTransferItem *second = model.addTransfer(MultiFileTransferItem::Outgoing, QStringLiteral("b.txt"), 20);
        MultiFileTransferItem *third = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("c.txt"), {});
        QCOMPARE(model.rowCount(), 4);
        model.setAddEnabled(true);
        QCOMPARE(model.rowCount(), 4);
        // Deleting the item is how a row goes: the model notices by itself and the later rows move
        // up, so the third item is then found at row 1.
        delete second;
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("c.txt"));
        QCOMPARE(model.index(1).internalPointer(), third);
        model.setAddEnabled(false);
        // The repeated call must change nothing. A second row removal would be caught by the
        // tester or by the count of two that follows.
        model.setAddEnabled(false);
        QCOMPARE(model.rowCount(), 2);
        model.setAddEnabled(true);
        // Two transfers are left, at rows 0 and 1, so the add row is at 2. It has no display text,
        // refuses data and can't be selected, but is editable.
        const QModelIndex add = model.index(2);
        QCOMPARE(add.data(MultiFileTransferModel::StateRole).toInt(), 0);
        QVERIFY(!add.data(Qt::DisplayRole).isValid());
        QVERIFY(!model.setData(add, QStringLiteral("x"), MultiFileTransferModel::DescriptionRole));
        QVERIFY(!(model.flags(add) & Qt::ItemIsSelectable));
        QVERIFY(model.flags(add) & Qt::ItemIsEditable);

        QSignalSpy described(first, &MultiFileTransferItem::descriptionChanged);
        QSignalSpy updated(first, &MultiFileTransferItem::updated);
        // A description written through the model reaches the item, which announces it once by its
        // own signal and once by the general updated signal.
        QVERIFY(model.setData(model.index(0), QStringLiteral("holiday"), MultiFileTransferModel::DescriptionRole));
        QCOMPARE(described.size(), 1);
        QCOMPARE(updated.size(), 1);
        QSignalSpy openDir(first, &MultiFileTransferItem::openDirRequested);
        QVERIFY(model.setData(model.index(0), true, MultiFileTransferModel::OpenDirRole));
        QCOMPARE(openDir.size(), 1);
        // The full size can be read by its role but not written by it, so setData has to refuse.
        QVERIFY(!model.setData(model.index(0), true, MultiFileTransferModel::FullSizeRole));

        // Setters that only store say nothing.
        first->setFilePath(QStringLiteral("/tmp/a.txt"));
        first->setLogText(QStringLiteral("log"));
        first->setOffset(5);
        first->setState(MultiFileTransferItem::Active, QStringLiteral("Transferring"));
        // Still the one signal from the description above: path, log, offset and state added none.
        QCOMPARE(updated.size(), 1);

        QCOMPARE(model.roleNames().size(), 11);
        QCOMPARE(model.roleNames().value(MultiFileTransferModel::StateRole), QByteArray("stateRole"));
    }

    void tooltipEscapesThePeersTexts()
    {
        MultiFileTransferModel model;
        MultiFileTransferItem *item
            = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("<img src=x>.png"), {});
        // Both the file name and the description go into a rich text tooltip, so each gets markup
        // of its own. The name must come out as literal, escaped text; the "not defined" checked
        // below stands for the missing size.
        item->setDescription(QStringLiteral("<a href='kiv:x'>go</a>"));
        const QString tip = model.index(0).data(Qt::ToolTipRole).toString();
        QVERIFY2(!tip.contains(QLatin1String("<img")), qPrintable(tip));
        QVERIFY(!tip.contains(QLatin1String("<a ")));
        QVERIFY(tip.contains(QLatin1String("&lt;img src=x&gt;.png")));
        QVERIFY(tip.contains(QLatin1String("not defined")));
        QCOMPARE(item->timeRemaining(), 0u);
    }

    void speedAveragesTheLastFiveSamples()
    {
        // The model's clock reads this variable by reference, so assigning to it is what passes
        // time. The item becomes active at 0, which is where its first sample starts.
        qint64 now = 0;
        MultiFileTransferModel model;
        model.setClock([&now] { return now; });
        MultiFileTransferItem *item = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("f"), 5000000);
        // Never active: no timer, no sample.
        item->updateStats();
        QCOMPARE(item->speed(), 0u);
        item->setState(MultiFileTransferItem::Active);
        now = 1000;
        item->setCurrentSize(1000000);
        item->updateStats();
        QCOMPARE(item->speed(), 1000000u);
        // 4000000 bytes are left at 1000000 per second, which makes 4 seconds.
        QCOMPARE(item->timeRemaining(), 4u);
        // No new bytes: the estimate goes, the average stays above zero.
        now = 2000;
        item->updateStats();
        QCOMPARE(item->timeRemaining(), 0u);
        // The second sample is zero, so the average is (1000000 + 0) / 2.
        QCOMPARE(item->speed(), 500000u);
        // Four more empty samples make six in all. The first, the one with bytes in it, drops out
        // of the window of five, and the average falls to zero.
        for (int i = 0; i < 4; ++i) {
            now += 1000;
            item->updateStats();
        }
        QCOMPARE(item->speed(), 0u);
        // After a resume offset only the bytes beyond it count.
        item->setOffset(3000000);
        now += 500;
        item->setCurrentSize(3100000);
        item->updateStats();
        // 100000 bytes beyond the offset in 500 ms make 200000 per second; the 1900000 left would
        // take 9.5 seconds, cut to 9. Counting the 2000000 bytes skipped by the offset as received
        // would give a far higher speed and an estimate of 0.
        QCOMPARE(item->timeRemaining(), 9u);
    }

    void updatesReachTheViewAtMostOncePerInterval()
    {
        MultiFileTransferModel model;
        QCOMPARE(model.refreshInterval(), 1000);
        MultiFileTransferItem *a = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("a"), 100000);
        MultiFileTransferItem *b = model.addTransfer(MultiFileTransferItem::Incoming, QStringLiteral("b"), 100000);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QElapsedTimer clock;
        clock.start();
        // The loop never returns to the event loop, so no timer can fire between the changes. All
        // 750 size changes must end up as two signals, one for each changed row.
        for (int i = 1; i <= 500; ++i) {
            a->setCurrentSize(quint64(i) * 100);
            if (i % 2)
                b->setCurrentSize(quint64(i) * 10);
        }
        QVERIFY(changed.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
        // Slightly under the 1000 ms interval, because a coarse Qt timer may fire up to 5 percent
        // early.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        // The item itself is up to date at once (500 * 100); what the interval holds back is the
        // model's signal.
        QCOMPARE(a->currentSize(), 50000u);
        // A removed item's pending change is dropped with it.
        b->setCurrentSize(1);
        delete b;
        a->setCurrentSize(2);
        // One more signal, not two: the change of the deleted item must neither arrive nor point
        // at a row that is gone.
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 3, 10000);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
    }

    void statusLineReadsSizesSpeedAndState_data()
    {
        QTest::addColumn<quint64>("full");
        QTest::addColumn<quint64>("current");
        QTest::addColumn<quint32>("speed");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Both sizes share one unit, written once after the full size. The time left is the
        // missing 1048576 bytes at 1048576 per second.
        QTest::newRow("active") << quint64(2097152) << quint64(1048576) << quint32(1048576) << 2 << QString()
                                << QStringLiteral("1.0/2.0MiB @ 1.0MiB/s, 1s remaining");
        QTest::newRow("unknown size") << quint64(0) << quint64(2048) << quint32(0) << 1 << QString()
                                      << QStringLiteral("2.0/not defined [Pending]");
        // An active item without speed has two readings: bytes still missing mean stalled, while
        // the next row, with current equal to full, reads as sent.
        QTest::newRow("stalled") << quint64(500) << quint64(100) << quint32(0) << 2 << QString()
                                 << QStringLiteral("100/500B [Stalled]");
        QTest::newRow("all sent") << quint64(500) << quint64(500) << quint32(0) << 2 << QString()
                                  << QStringLiteral("500/500B [Sent]");
        // 3000 / 1024 is 2.93, shown as 2.9. The text given with the state follows the bracket.
        QTest::newRow("failed") << quint64(3000) << quint64(1024) << quint32(0) << 3 << QStringLiteral("gone")
                                << QStringLiteral("1.0/2.9KiB [Failed] gone");
        QTest::newRow("done") << quint64(3000) << quint64(3000) << quint32(0) << 4 << QString()
                              << QStringLiteral("2.9/2.9KiB [Done]");
    }

    void statusLineReadsSizesSpeedAndState()
    {
        QFETCH(quint64, full);
        QFETCH(quint64, current);
        QFETCH(quint32, speed);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        qint64 now = 0;
        MultiFileTransferModel model;
        model.setClock([&now] { return now; });
        const QModelIndex index
            = rowWith(model, full, current, speed, MultiFileTransferItem::State(state), text, 0, &now);
        QCOMPARE(MultiFileTransferDelegate::statusText(index), expected);
    }

    void timeLeftReadsInDaysHoursMinutesSeconds_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("expected");
        // 90061 is 86400 + 3600 + 60 + 1. The two rows after it fix the boundaries: a larger unit
        // starts above its own length, so exactly 3600 stays in minutes and exactly 60 in seconds.
        QTest::newRow("all parts") << quint32(90061) << QStringLiteral("1d1h1m1s");
        QTest::newRow("an hour") << quint32(3600) << QStringLiteral("60m0s");
        QTest::newRow("a minute") << quint32(60) << QStringLiteral("60s");
        QTest::newRow("none") << quint32(0) << QStringLiteral("0s");
    }

    void timeLeftReadsInDaysHoursMinutesSeconds()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, expected);
        QCOMPARE(MultiFileTransferDelegate::timeText(seconds), expected);
    }

    void rowIsDrawnWithItsBarFilledToTheProgress()
    {
        qint64 now = 0;
        MultiFileTransferModel model;
        model.setClock([&now] { return now; });
        const QModelIndex index
            = rowWith(model, 2097152, 1048576, 1048576, MultiFileTransferItem::Active, QString(), 1, &now);
        QListView view;
        view.setModel(&model);
        // The view does not own its delegate. Declared after the view and the model, it is
        // destroyed before both.
        MultiFileTransferDelegate delegate;
        view.setItemDelegate(&delegate);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.font = view.font();
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const QSize hint = delegate.sizeHint(option, index);
        QVERIFY(hint.height() > 0);
        // Row 1 is the add row, which must be lower than a transfer's row.
        QVERIFY(delegate.sizeHint(option, model.index(1)).height() < hint.height());
        option.rect = QRect(0, 0, 600, hint.height());
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved and read.
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
        }
        image.save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferrow.png"));
        // The bar's row: blue stripes in the first half, grey in the second.
        const QFontMetrics metrics(option.font);
        const int barHeight = qMax(metrics.height() / 3, 10);
        const int margin = qMax(metrics.leading(), 2);
        // These lines repeat the delegate's layout: below the margin come two lines of text, then
        // the bar. Its left end lies beyond a square as wide as the row is high.
        const int barY = margin + 2 * metrics.lineSpacing() + metrics.height() / 2;
        const int left = hint.height() + 1;
        const int right = 600 - margin;
        // The transfer is half done (1048576 of 2097152), so points at a quarter and three
        // quarters of the bar are well away from the edge of the filled part. The margin of 40
        // accepts either shade of the stripes.
        const QColor firstQuarter = image.pixelColor(left + (right - left) / 4, barY);
        const QColor lastQuarter = image.pixelColor(left + 3 * (right - left) / 4, barY);
        QVERIFY2(firstQuarter.blue() > firstQuarter.red() + 40, qPrintable(firstQuarter.name()));
        QCOMPARE(lastQuarter, QColor(Qt::lightGray));
        Q_UNUSED(barHeight)

        // A bigger font makes rows and bars taller at the next size request.
        QFont big = option.font;
        // The size is taken from QFontInfo because QFont::pixelSize() gives -1 for a font that was
        // set in points. The same delegate is asked again, so it must not hold on to measures of
        // the old font.
        big.setPixelSize(QFontInfo(option.font).pixelSize() * 3);
        option.font = big;
        QVERIFY(delegate.sizeHint(option, index).height() > hint.height());
        // The add row gets no editor.
        QVERIFY(!delegate.createEditor(&view, option, model.index(1)));
        QWidget *editor = delegate.createEditor(&view, option, index);
        QVERIFY(editor);
        delete editor;
    }
};

KIVORA_TEST(TransferListTest)
#include "tst_transferlist.moc"
