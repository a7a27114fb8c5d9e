#pragma once

#include <QtWidgets/QDialog>

#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

class PrivacyList;
class PrivacyManager;

// The privacy lists of one account: which list is the default and which is active, and
// the rules of each. Rule edits stay in the window until Apply; choosing a list, deleting
// and renaming one take effect at once.
class PrivacyDlg : public QDialog {
    Q_OBJECT

public:
    PrivacyDlg(const QString &accountName, PrivacyManager *manager, QWidget *parent = nullptr);
    ~PrivacyDlg() override;

public slots:
    void setWidgetsEnabled(bool enabled);
    void setEditRuleEnabled(bool enabled);
    void updateLists(const QString &defaultList, const QString &activeList, const QStringList &lists);
    void refreshList(const PrivacyList &list);
    void active_selected(int index);
    void default_selected(int index);
    void list_selected(int i);
    void list_changed(int index);
    void list_failed();
    void changeList_succeeded(const QString &name);
    void changeList_failed();
    void change_succeeded();
    void changeActiveList_succeeded(const QString &name);
    void changeDefaultList_succeeded(const QString &name);
    void change_failed();
    void close();
    void addRule();
    void editCurrentRule();
    void removeCurrentRule();
    void moveCurrentRuleUp();
    void moveCurrentRuleDown();
    void applyList();
    void newList();
    void removeList();
    void renameList();

private:
    class Private;
    QScopedPointer<Private> d;
};
