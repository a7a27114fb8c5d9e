/*
 * Runs the free window helpers on real widgets: emptying a menu, raising a window, closing
 * dialogs, swapping a widget in a layout and composing a caption. Each slot builds its own
 * widgets; the application name is the one global that is changed, and it is put back at the end
 * of its slot. Where deletion is the point, a QPointer watches the object, since it turns null
 * when the object dies.
 */
#include "testregistry.h"

#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

class WindowHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void clearMenuDeletesSubmenusButNotOtherChildren()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("one"));
        QPointer<QMenu> submenu = menu.addMenu(QStringLiteral("more"));
        QPointer<QObject> helper = new QObject(&menu);
        clearMenu(&menu);
        QVERIFY(menu.actions().isEmpty());
        // QMenu::clear alone leaves a submenu alive as a child of the menu, so the null pointer
        // shows that the helper goes further.
        QVERIFY(submenu.isNull());
        QVERIFY(!helper.isNull());
    }

    void bringWindowToFrontShowsAndRestoresTheTopLevelWindow()
    {
        QWidget window;
        auto *child = new QLabel(QStringLiteral("x"), &window);
        window.showMinimized();
        QVERIFY(QTest::qWaitForWindowExposed(&window) || window.isMinimized());
        // The label is passed, not the window, so the helper has to climb to the top level itself.
        bringWindowToFront(child);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(!window.isMaximized());

        QWidget maximised;
        maximised.showMaximized();
        bringWindowToFront(&maximised);
        QVERIFY(maximised.isMaximized());
    }

    void closeChildDialogsClosesOnlyDirectDialogs()
    {
        QWidget parent;
        auto *dialog = new QDialog(&parent);
        dialog->show();
        auto *holder = new QWidget(&parent);
        // The parent here is holder, which makes this dialog a grandchild that a recursive search
        // would also close.
        auto *nested = new QDialog(holder);
        nested->show();
        closeChildDialogs(&parent);
        QVERIFY(!dialog->isVisible());
        QVERIFY(nested->isVisible());
    }

    void replaceWidgetInLayoutTakesTheOldPlaceInANestedBox()
    {
        QWidget parent;
        auto *outer = new QVBoxLayout(&parent);
        auto *inner = new QHBoxLayout;
        outer->addLayout(inner);
        inner->addWidget(new QLabel(QStringLiteral("a")));
        QPointer<QLabel> old = new QLabel(QStringLiteral("old"));
        inner->addWidget(old);
        inner->addWidget(new QLabel(QStringLiteral("c")));
        auto *replacement = new QLabel(QStringLiteral("new"));
        replaceWidgetInLayout(old, replacement);
        QVERIFY(old.isNull());
        QCOMPARE(inner->indexOf(replacement), 1);
        QCOMPARE(inner->count(), 3);
    }

    void appCaptionPrefixesTheProgramName()
    {
        const QString saved = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Kivora"));
        QCOMPARE(appCaption(QStringLiteral("%1 chat")), QStringLiteral("Kivora: %1 chat"));
        QCoreApplication::setApplicationName(saved);
    }
};

KIVORA_TEST(WindowHelpersTest)
#include "tst_windowhelpers.moc"
