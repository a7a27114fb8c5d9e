#pragma once

#include "jid.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

class ContactListItem;
class ContactMenuSettings;
class ContactListModel;
class KivAccount;
class KivContact;
class PluginManager;
class QLabel;

// The base of the contact list's context menus: the item and model it was made for, the
// contact-list style sheet, an optional bold title line and the list of usable entries.
class ContactListItemMenu : public QMenu {
    Q_OBJECT

public:
    ContactListItemMenu(ContactListItem *item, ContactListModel *model);
    ~ContactListItemMenu() override;

    virtual ContactListItem *item() const;
    ContactListModel *model() const;
    // Read over the options of the model's contact list.
    const ContactMenuSettings *settings() const;
    // Deletes, for each name, the first top-level entry with that object name.
    virtual void removeActions(const QStringList &names);
    // The top-level entries without separators; what the view adds to itself.
    virtual QList<QAction *> availableActions() const;
    void setLabelTitle(const QString &title);
    QLabel *titleLabel() const;

    static QList<QKeySequence> shortcuts(const QString &name);

private:
    ContactListItem *item_;
    ContactListModel *model_;
    ContactMenuSettings *settings_;
    QLabel *titleLabel_ = nullptr;
};

// The menu for one tree item: account, group or contact (the menu the contact makes);
// null for other items. The plug-ins add their entries to an account's menu.
ContactListItemMenu *createContactListItemMenu(
    ContactListItem *item, ContactListModel *model, PluginManager *plugins = nullptr);
// The context menu of one contact that has an account, with the plug-ins' entries; what
// the program hands the contacts for their contextMenu().
ContactListItemMenu *createContactMenu(KivContact *contact, ContactListModel *model, PluginManager *plugins = nullptr);
