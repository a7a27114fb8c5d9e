#pragma once

#include <QtCore/QList>
#include <QtCore/QScopedPointer>
#include <QtWidgets/QDialog>

class KivOptions;
class OptionsDlgHost;
class OptionsTab;
class QListWidgetItem;
class QPushButton;

// The window that hosts option pages: the page list on the left, the open page on the
// right, OK, Cancel and Apply below. A page's widget is built when the page is first
// opened; the standard controls of built pages are watched, and Apply and OK write only
// after a change by the user.
class OptionsDlgBase : public QDialog {
    Q_OBJECT

public:
    OptionsDlgBase(OptionsDlgHost *controller, QWidget *parent = nullptr);
    ~OptionsDlgBase() override;

    // The signal that reports a user change for each tracked class, by exact class name.
    static QHash<QByteArray, QByteArray> changeSignals();

    QPushButton *applyButton() const;
    QList<OptionsTab *> pages() const;
    QByteArray currentPageId() const;
    bool isDirty() const;

    void setPages(const QList<OptionsTab *> &pages);
    void insertPage(OptionsTab *page, const QByteArray &afterId);

signals:
    void applyOptions();

public slots:
    void openTab(const QString &id);
    void removeTab(const QString &id);
    void doOk();
    void doApply();
    void enableCommonControls(bool enable = true);

protected:
    OptionsDlgHost *controller() const;
    // The controller's options; the process-wide tree for a window opened without one.
    KivOptions *options() const;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void dataChanged();
    void noDirtySlot(bool noDirty);
    void connectDataChanged(QWidget *widget);

private:
    class Private;
    QScopedPointer<Private> d;
};
