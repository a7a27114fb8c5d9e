#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTabBar>

// The close button that a multi-row tab bar puts on each of its tabs.
class CloseButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CloseButton(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A tab bar that can lay its tabs out in several balanced rows, with pinned tabs first,
// its own close buttons and reordering by dragging. Outside that mode it is a QTabBar.
class TabBar : public QTabBar {
    Q_OBJECT

public:
    explicit TabBar(QWidget *parent = nullptr);
    ~TabBar() override;

    void setMultiRow(bool enable);
    bool multiRow() const;

    void setCurrentIndexAlwaysAtBottom(bool enable);
    bool currentIndexAlwaysAtBottom() const;
    void setDragsEnabled(bool enable);
    void setTabsClosable(bool closable);

    void setTabPinned(int index, bool pinned);
    bool isPinned(int index) const;

    void setCurrentIndex(int index);
    void setTabText(int index, const QString &text);
    void setTabIcon(int index, const QIcon &icon);
    void setTabTextColor(int index, const QColor &color);

    int tabAt(const QPoint &pos) const;
    QRect tabRect(int index) const;
    // The text a tab shows, which in multi-row mode is cut short for pinned tabs.
    QString shownTabText(int index) const;

    void layoutTabs();
    // Whether the button is the close button of the current tab.
    bool isCurrentTabButton(const QWidget *button) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void closeTab();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QSize tabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    class Private;
    friend class Private;
    Private *d;
};
