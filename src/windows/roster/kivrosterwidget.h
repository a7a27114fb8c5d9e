#pragma once

#include "contactlistview.h"

#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtWidgets/QWidget>

class ActionLineEdit;
class ContactListDragModel;
class ContactListItem;
class KivContact;
class KivContactList;
class KivContactListView;
class RosterViewSettings;
class KivFilteredContactListView;
class QStackedWidget;

// Filters the flat roster by name or JID and sorts it as the roster does.
class KivRosterFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit KivRosterFilterProxyModel(QObject *parent = nullptr);

    // Rows whose name or address contains the text, in any case.
    void setFilterText(const QString &text);
    QString filterText() const { return filterText_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QString filterText_;
};

// The roster as the main window shows it: the contact tree, and a search page that
// typing opens; keeps the list's show flags and sort style in step with the options.
class KivRosterWidget : public QWidget {
    Q_OBJECT
public:
    explicit KivRosterWidget(QWidget *parent = nullptr);
    ~KivRosterWidget() override;

    void setContactList(KivContactList *contactList);
    void setPermanentFilterMode(bool permanent);
    // The context menus of rows in both views.
    void setContextMenuFactory(const ContactListView::ContextMenuFactory &factory);
    bool filterModeEnabled() const;

    KivContactListView *contactListView() const { return contactListView_; }
    KivFilteredContactListView *filteredView() const { return filteredView_; }
    ActionLineEdit *filterEdit() const { return filterEdit_; }
    ContactListDragModel *contactListModel() const { return contactListModel_; }

signals:
    void contactPick(KivContact *contact);

public slots:
    void filterEditTextChanged(const QString &text);
    void quitFilteringMode();
    void updateFilterMode();
    void setFilterModeEnabled(bool enabled);
    void clearFilterEdit();
    void setShowStatusMsg(bool show);
    void optionChanged(const QString &option);
    void showAgentsChanged(bool show);
    void showHiddenChanged(bool show);
    void showSelfChanged(bool show);
    void showOfflineChanged(bool show);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RosterViewSettings *settings_;
    QPointer<KivContactList> contactList_;
    QStackedWidget *stack_;
    QWidget *contactListPage_;
    QWidget *filterPage_;
    KivContactListView *contactListView_;
    KivFilteredContactListView *filteredView_;
    ActionLineEdit *filterEdit_;
    ContactListDragModel *contactListModel_ = nullptr;
    // The flat list of the filter page, kept up to date from the contact list while the
    // tree is shown, so that typing need not build it.
    ContactListDragModel *flatModel_ = nullptr;
    KivRosterFilterProxyModel *filterModel_ = nullptr;
    bool permanentFilterMode_ = false;
};
