// The preferences window with all its pages: the time until the first window is shown,
// the first build of each page (entries and tabs, opened by clicking as a user would),
// opening every page once, and an Apply after one change.
// Run by hand: taskset -c 3 bin/bench_optionsdlg
#include <kiviconset.h>
#include <kivoptions.h>
#include <metaoptionstab.h>
#include <optionsdlg.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>

#include <cstdio>

namespace {

double msSince(const QElapsedTimer &clock)
{
    // Taken from nanoseconds to keep the fraction: 1,234,567 ns gives about 1.23 ms, where
    // elapsed() would give 1.
    return clock.nsecsElapsed() / 1e6;
}

struct Slowest {
    QString id;
    double ms = 0;
    void note(const QString &page, double took)
    {
        // Strictly greater, so of two equal times the first page noted keeps its place.
        if (took > ms) {
            ms = took;
            id = page;
        }
    }
};

// Clicks every tab of a page once, timing each first build.
void openTabs(OptionsTab *page, QWidget *shown, Slowest *slowest)
{
    auto *meta = qobject_cast<MetaOptionsTab *>(page);
    // Direct children only, so that tabs nested deeper are not taken for this page's own; the
    // recursion below reaches them with their own page. A page without tabs ends it at the check
    // that follows.
    auto *tabs = shown ? shown->findChild<OptionsTabWidget *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!meta || !tabs)
        return;
    for (OptionsTab *child : meta->children()) {
        for (int i = 0; i < tabs->count(); ++i) {
            // Tabs are matched to child pages by their title, not by position.
            if (tabs->tabText(i) != child->name())
                continue;
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            // Runs the work the click queued, so that it falls within the time noted.
            QCoreApplication::processEvents();
            slowest->note(QString::fromLatin1(child->id()), msSince(clock));
            // Called after the time is noted, so nested tabs are not charged to the tab that holds
            // them.
            openTabs(child, tabs->currentWidget(), slowest);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Icons and options are loaded before the clock starts, so the window's figure does not
    // include them.
    KivIconset::instance()->loadAll();
    KivOptions::instance();

    QElapsedTimer clock;
    clock.start();
    auto *window = new OptionsDlg(nullptr);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    const double shown = msSince(clock);

    auto *list = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("ws_tabs"));
    Slowest slowest;
    int pages = 0;
    QElapsedTimer all;
    all.start();
    for (OptionsTab *page : window->pages()) {
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *entry = list->item(row);
            // The entry carries its page's id as user data. A page without an entry is never
            // clicked and does not count in pages.
            if (entry->data(Qt::UserRole).toByteArray() != page->id())
                continue;
            QElapsedTimer one;
            one.start();
            // visualItemRect() is in viewport coordinates, so the click goes to the viewport and
            // not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entry).center());
            QCoreApplication::processEvents();
            slowest.note(QString::fromLatin1(page->id()), msSince(one));
            openTabs(page, stack->currentWidget(), &slowest);
            ++pages;
        }
    }
    // Covers the entries and the tabs opened beneath them.
    const double everyPage = msSince(all);

    window->openTab(QStringLiteral("misc"));
    QCheckBox *box = stack->currentWidget()->findChild<QCheckBox *>();
    QPushButton *apply = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
    // Stays at -1, and is printed so, when the page has no check box to change.
    double applied = -1;
    if (box) {
        // Near the left edge, where the box itself is drawn: the widget can be wider than its
        // label, and a click on its centre could miss. A height of 20 gives the point (4, 10).
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QElapsedTimer applying;
        // Started after the box was clicked, so only what Apply does before its click returns is
        // timed.
        applying.start();
        QTest::mouseClick(apply, Qt::LeftButton);
        applied = msSince(applying);
    }

    std::printf("preferences window, %d entries with their tabs\n", pages);
    std::printf("  shown:                     %8.1f ms (target < 250 ms)\n", shown);
    std::printf("  slowest first page build:  %8.1f ms, %s (target < 100 ms)\n", slowest.ms, qPrintable(slowest.id));
    std::printf("  every page opened once:    %8.1f ms (target < 1500 ms)\n", everyPage);
    std::printf("  Apply after one change:    %8.1f ms (target < 50 ms)\n", applied);
    // The window has no parent to delete it, and widgets must be gone before the application
    // object is.
    delete window;
    return 0;
}
