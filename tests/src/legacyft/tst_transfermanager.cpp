#include "testregistry.h"

#include "filetransdlg.h"
#include "filetransferhandler.h"
#include "kiviconset.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

// The Transfer Manager's rows and the handler's progress steps, without a transfer.
class TransferManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(KivIconset::instance()->loadSystem()); }

    void progressStepsStayBounded_data()
    {
        QTest::addColumn<qlonglong>("size");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("complement");
        QTest::addColumn<int>("totalSteps");
        QTest::newRow("empty") << 0LL << 0 << 0 << 0;
        QTest::newRow("65535") << 65535LL << 0 << 0 << 65535;
        QTest::newRow("65536") << 65536LL << 1 << 0 << 32768;
        QTest::newRow("1MiB+1") << (1LL << 20) + 1 << 5 << 31 << 32769;
        QTest::newRow("1TiB") << (1LL << 40) << 25 << 0 << 32768;
    }

    void progressStepsStayBounded()
    {
        QFETCH(qlonglong, size);
        QFETCH(int, shift);
        QFETCH(int, complement);
        QFETCH(int, totalSteps);
        int s = -1;
        int c = -1;
        FileTransferHandler::progressScale(size, &s, &c);
        QCOMPARE(s, shift);
        QCOMPARE(c, complement);
        QVERIFY(totalSteps <= 65536);
        // The last byte is the last step, so a step equal to the total means complete.
        if (size > 0)
            QCOMPARE(int((size + c) >> s), totalSteps);
    }

    void statusLineShowsAmountsSpeedAndTimeLeft_data()
    {
        QTest::addColumn<qlonglong>("size");
        QTest::addColumn<qlonglong>("sent");
        QTest::addColumn<int>("bytesPerSecond");
        QTest::addColumn<QString>("info");
        QTest::newRow("bytes, no speed yet") << 900LL << 500LL << -1 << QStringLiteral("500/900B");
        QTest::newRow("mebibytes") << 10LL * 1048576 << 3LL * 1048576 + 524288 << -1 << QStringLiteral("3.5/10.0MiB");
        QTest::newRow("stalled") << 900LL << 500LL << 0 << QStringLiteral("500/900B [Stalled]");
        QTest::newRow("speed and time left")
            << 2LL * 1048576 << 1048576LL << 1048576 << QStringLiteral("1.0/2.0MiB @ 1.0MiB/s, 0h0m1s remaining");
        QTest::newRow("a day at most") << 1000000000LL << 0LL << 1
                                       << QStringLiteral("0.0/953.6MiB @ 1B/s, 23h59m59s remaining");
    }

    void statusLineShowsAmountsSpeedAndTimeLeft()
    {
        QFETCH(qlonglong, size);
        QFETCH(qlonglong, sent);
        QFETCH(int, bytesPerSecond);
        QFETCH(QString, info);
        FileTransDlg dialog(nullptr);
        const int id = dialog.addItem(QStringLiteral("kivora-notes.bin"), QStringLiteral("/tmp/kivora-notes.bin"),
            QPixmap(), size, QStringLiteral("bob@example.org"), false);
        dialog.setProgress(id, 1, 100, sent, bytesPerSecond, true);
        FileTransItem *item = dialog.view()->itemById(id);
        QVERIFY(item);
        QCOMPARE(item->info, info);
    }

    void statusWidthIsTheMeasuredWidth_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::newRow("the view's") << QFont();
        QTest::newRow("serif") << QFont(QStringLiteral("DejaVu Serif"), 11);
        QTest::newRow("italic") << QFont(QStringLiteral("DejaVu Sans"), 13, QFont::Normal, true);
        QTest::newRow("monospace") << QFont(QStringLiteral("DejaVu Sans Mono"), 9);
        QTest::newRow("math") << QFont(QStringLiteral("DejaVu Math TeX Gyre"), 12);
        QFont spaced(QStringLiteral("DejaVu Sans"), 10);
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        QTest::newRow("spaced") << spaced;
    }

    void statusWidthIsTheMeasuredWidth()
    {
        // Texts of one shape are measured once: each must still come out as its own measure.
        QFETCH(QFont, font);
        FileTransColumns columns;
        const QFontMetrics metrics(font);
        const QStringList texts = { QStringLiteral("1.0/2.0MB @ 1.0MB/s, 0h0m1s remaining"),
            QStringLiteral("7.4/9.1MB @ 4.7MB/s, 0h0m9s remaining"),
            QStringLiteral("1.1/2.0MB @ 1.1MB/s, 0h0m1s remaining"), QStringLiteral("500/900B [Stalled]"),
            QStringLiteral("111/999B [Stalled]"), QStringLiteral("10.0/10.0GB [Done]"),
            QStringLiteral("3.5/10.0MB [Error: 4 refused 17 times]"),
            QStringLiteral("\u0661\u0662/\u0663MB Kivora 47AV7T1"), QString() };
        for (int round = 0; round < 2; ++round) {
            for (const QString &text : texts)
                QCOMPARE(columns.statusTextWidth(text, font), metrics.horizontalAdvance(text));
        }
        // The label's and the texts' widths follow a change of font.
        QFont larger(font);
        larger.setPointSize(font.pointSize() + 6);
        QCOMPARE(columns.statusTextWidth(texts.first(), larger), QFontMetrics(larger).horizontalAdvance(texts.first()));
        QFont bold(larger);
        bold.setWeight(QFont::Bold);
        QCOMPARE(columns.statusLabelWidth(larger), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Status: ")));
    }

    void idsAreReusedAndClearingTheLastRowResetsColumns()
    {
        FileTransDlg dialog(nullptr);
        QStringList reported;
        dialog.setErrorReporter([&reported](const QString &, const QString &text) { reported << text; });
        auto add = [&dialog](const QString &name) {
            return dialog.addItem(name, QString(), QPixmap(), 10, QStringLiteral("bob@example.org"), true);
        };
        QCOMPARE(add(QStringLiteral("a")), 0);
        QCOMPARE(add(QStringLiteral("b")), 1);
        QCOMPARE(add(QStringLiteral("c")), 2);
        dialog.itemClear(1);
        QCOMPARE(add(QStringLiteral("d")), 1);
        QVERIFY(dialog.view()->columns()->needed[1] > 0);
        // Only finished rows go with "Clear Finished".
        dialog.clearFinished();
        QCOMPARE(dialog.view()->count(), 3);
        dialog.setError(0, QStringLiteral("gone"));
        QVERIFY(dialog.view()->itemById(0)->info.endsWith(QStringLiteral("[Error: gone]")));
        QCOMPARE(reported, QStringList { QStringLiteral("Transfer of a with bob@example.org failed.\nReason: gone") });
        dialog.clearFinished();
        QCOMPARE(dialog.view()->count(), 2);
        dialog.itemClear(1);
        dialog.itemClear(2);
        QCOMPARE(dialog.view()->count(), 0);
        QCOMPARE(dialog.view()->columns()->needed[1], 0);
    }

    void everyRefreshIsPaintedAndWidensTheStatus()
    {
        // The rows of one refresh share one repaint: each refresh must still reach the screen,
        // including those made while the window was hidden.
        FileTransDlg dialog(nullptr);
        const qlonglong size = 1LL << 30;
        const int first = dialog.addItem(
            QStringLiteral("a.bin"), QString(), QPixmap(), size, QStringLiteral("bob@example.org"), false);
        const int second = dialog.addItem(
            QStringLiteral("b.bin"), QString(), QPixmap(), size, QStringLiteral("carol@example.org"), true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        dialog.view()->viewport()->installEventFilter(&counter);
        FileTransColumns *columns = dialog.view()->columns();
        const QFontMetrics metrics(dialog.view()->font());
        for (int step = 1; step <= 4; ++step) {
            if (step == 3)
                dialog.hide();
            if (step == 4)
                dialog.show();
            const int before = counter.paints;
            for (int id : { first, second })
                dialog.setProgress(id, step * 1000, 8000, size / 8 * step, 1000 * step * (id + 1), true);
            const QString info = dialog.view()->itemById(second)->info;
            QVERIFY(columns->needed[2]
                >= columns->statusLabelWidth(dialog.view()->font()) + metrics.horizontalAdvance(info));
            if (step != 3)
                QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before, 10000);
        }
        // A wider text widens the status column by its own measure.
        dialog.setErrorReporter([](const QString &, const QString &) {});
        dialog.setError(second, QStringLiteral("the peer at example.org closed the stream after 1,234,567 bytes"));
        const QString widest = dialog.view()->itemById(second)->info;
        QCOMPARE(
            columns->needed[2], columns->statusLabelWidth(dialog.view()->font()) + metrics.horizontalAdvance(widest));
    }

    void doubleClickShowsProgramsInTheirFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        const QString script = dir.filePath(QStringLiteral("run.sh"));
        for (const QString &path : { text, script }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path == script ? "#!/bin/sh\necho kivora\n" : "Kivora notes\n");
        }
        QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        FileTransDlg dialog(nullptr);
        QStringList opened;
        QStringList shown;
        dialog.setFileOpener([&opened](const QString &path) { opened << path; });
        dialog.setFolderOpener([&shown](const QString &path) { shown << path; });
        dialog.setErrorReporter([](const QString &, const QString &) {});
        const int textId = dialog.addItem(QStringLiteral("notes.txt"), text, QPixmap(), 13, QString(), false);
        const int scriptId = dialog.addItem(QStringLiteral("run.sh"), script, QPixmap(), 22, QString(), false);
        // A running row opens nothing.
        dialog.openFile(dialog.view()->model()->index(0, 0));
        QVERIFY(opened.isEmpty());
        for (int id : { textId, scriptId }) {
            FileTransItem *item = dialog.view()->itemById(id);
            item->done = true;
        }
        dialog.openFile(dialog.view()->model()->index(0, 0));
        dialog.openFile(dialog.view()->model()->index(1, 0));
        QCOMPARE(opened, QStringList { text });
        QCOMPARE(shown, QStringList { script });
    }

    void contextMenuOffersWhatTheRowAllows()
    {
        FileTransDlg dialog(nullptr);
        dialog.setErrorReporter([](const QString &, const QString &) {});
        const int running = dialog.addItem(QStringLiteral("running.bin"), QString(), QPixmap(), 10, QString(), true);
        const int failed = dialog.addItem(QStringLiteral("failed.bin"), QString(), QPixmap(), 10, QString(), true);
        dialog.setError(failed, QStringLiteral("gone"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        FileTransView *view = dialog.view();

        // Opens the row's menu, notes which entries it enables and picks one by its text.
        auto menuOf = [view](int row, const QString &pick) {
            QStringList enabled;
            QTimer::singleShot(0, view, [&enabled, pick] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                QAction *chosen = nullptr;
                for (QAction *action : menu->actions()) {
                    if (action->isEnabled() && !action->isSeparator())
                        enabled << action->text();
                    if (action->text() == pick)
                        chosen = action;
                }
                if (chosen)
                    chosen->trigger();
                menu->close();
            });
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            QTest::mousePress(view->viewport(), Qt::RightButton, {}, rect.center());
            return enabled;
        };
        QSignalSpy cancels(view, &FileTransView::itemCancel);
        QCOMPARE(menuOf(0, QString()),
            (QStringList { QStringLiteral("&Cancel"), QStringLiteral("&Open Containing Folder") }));
        QCOMPARE(menuOf(1, QStringLiteral("Cl&ear")),
            (QStringList { QStringLiteral("&Open Containing Folder"), QStringLiteral("Cl&ear") }));
        QCOMPARE(view->count(), 1);
        QVERIFY(view->itemById(running));
        QVERIFY(!view->itemById(failed));
        QCOMPARE(cancels.count(), 0);
        QVERIFY(dialog.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/transfermanager-running.png"));
    }
};

KIVORA_TEST(TransferManagerTest)
#include "tst_transfermanager.moc"
