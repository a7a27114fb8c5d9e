#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>

class QWidget;
class TabDlg;
class TabDlgDelegate;
class OptionsTree;
class TabSettings;
class TabbableWidget;

// Decides whether a chat or group-chat window lives in a tabbed window, and in which one,
// by the groups of kind letters in "options.ui.tabs.grouping"; owns the tabbed windows.
class TabManager : public QObject {
    Q_OBJECT

public:
    // The tabs follow the given options; the first form reads the process-wide ones.
    explicit TabManager(QObject *parent = nullptr);
    TabManager(OptionsTree *options, QObject *parent);
    ~TabManager() override;

    const TabSettings *settings() const;

    QChar tabKind(QWidget *widget) const;
    bool shouldBeTabbed(QWidget *widget) const;
    TabDlg *tabDialogFor(QWidget *widget);
    TabDlg *preferredTabDialogFor(TabbableWidget *widget);
    bool isTabbed(QWidget *widget) const;
    TabDlg *managingTabDialog(QWidget *widget) const;
    TabDlg *preferredTabDialogForKind(QChar kind) const;
    void setPreferredTabDialogForKind(QChar kind, TabDlg *window);
    QList<TabDlg *> tabDialogs() const;
    void deleteAllTabDialogs();

    // The group a window was created for.
    QString groupOf(TabDlg *window) const;

public slots:
    void tabDestroyed(QObject *object);
    // Every tabbed window applies the changed options.
    void optionsUpdate();

private:
    TabSettings *settings_;
    QList<TabDlg *> windows;
    QMap<QChar, TabDlg *> preferred;
    QMap<TabDlg *, QString> groups;
    QHash<QObject *, TabDlg *> windowObjects;
    TabDlgDelegate *delegate = nullptr;
    bool userManagement = true;
    bool tabBarShownForSingles = true;
    bool simplifiedCaption = false;
};
