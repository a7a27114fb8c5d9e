#pragma once

#include "tabbar.h"

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

class KivTabWidget;
class TabSettings;
class QContextMenuEvent;
class QHBoxLayout;
class QMenu;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The tab bar of the tabbed chat window: mouse signals, a context menu and wheel switching.
class KivTabBar : public TabBar {
    Q_OBJECT

public:
    explicit KivTabBar(const TabSettings *settings, QWidget *parent = nullptr);

    int findTabUnder(const QPoint &pos) const;
    KivTabWidget *parentTabWidget() const;

signals:
    void mouseDoubleClickTab(int index);
    void mouseMiddleClickTab(int index);
    void contextMenu(QContextMenuEvent *event, int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const TabSettings *settings;
};

// The page container of the tabbed chat window: a row with the tab bar, a menu of all tabs
// and a close button, over a stack of pages kept in step with the tabs.
class KivTabWidget : public QWidget {
    Q_OBJECT

public:
    // The tabs follow the given settings; without them, the process-wide options.
    explicit KivTabWidget(const TabSettings *settings = nullptr, QWidget *parent = nullptr);

    void addTab(QWidget *page, const QString &text, const QIcon &icon);
    int count() const;
    int currentPageIndex() const;
    QWidget *currentPage() const;
    QWidget *page(int index) const;
    int pageIndex(QWidget *page) const;

    void showPage(QWidget *page);
    void removePage(QWidget *page);

    void setTabText(QWidget *page, const QString &text);
    void setTabTextColor(QWidget *page, const QColor &color);
    void setTabIcon(QWidget *page, const QIcon &icon);
    bool isTabPinned(QWidget *page) const;
    void setTabPinned(QWidget *page, bool pinned);

    void setDragsEnabled(bool enable);
    void setTabBarShown(bool shown);
    void setTabButtonsShown(bool shown);
    void setCloseIcon(const QIcon &icon);
    void setTabPosition(QTabWidget::TabPosition position);
    QTabWidget::TabPosition tabPosition() const;

    KivTabBar *tabBar() const;
    QToolButton *menuButton() const;
    QToolButton *closeButton() const;

    // A long title is cut on the tab and shown whole in the tooltip, in lines of at most 80.
    static QString shortenedTabText(const QString &text);
    static QString wrappedTooltip(const QString &text);

public slots:
    void setCurrentPage(int index);
    void removeCurrentPage();
    void setLooks();
    void mouseDoubleClickTab(int index);
    void mouseMiddleClickTab(int index);
    void tab_currentChanged(int index);
    void tab_contextMenu(QContextMenuEvent *event, int index);
    void menu_aboutToShow();
    void menu_triggered(QAction *action);
    void widgetMoved(int from, int to);

signals:
    void mouseDoubleClickTab(QWidget *tab);
    void mouseMiddleClickTab(QWidget *tab);
    void currentChanged(QWidget *selected);
    void closeButtonClicked();
    void aboutToShowMenu(QMenu *menu);
    void tabCloseRequested(int index);
    void tabContextMenu(int tab, QPoint pos, QContextMenuEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    const TabSettings *settings;
    QList<QWidget *> pages;
    KivTabBar *bar;
    QVBoxLayout *layout;
    QHBoxLayout *barRow;
    QStackedLayout *stack;
    QToolButton *menuBtn;
    QToolButton *closeBtn;
    QTabWidget::TabPosition position = QTabWidget::North;
    QMenu *menu;
};
