/*
 * Builds the group chooser for one contact and reports the choice through groupActivated; it
 * changes no contact itself. updateMenu has to run with a contact first, since it stores the
 * contact and fills the entries. Each group entry carries its raw group name as a property, so the
 * numbered label never has to be parsed back.
 */
#include "groupmenu.h"

#include "kivaccount.h"
#include "kivcontact.h"

#include <QtWidgets/QInputDialog>

#include <algorithm>

GroupMenu::GroupMenu(QWidget *parent)
    : QMenu(parent)
{
    nameQuestion_ = [] {
        return QInputDialog::getText(nullptr, tr("Create New Group"), tr("Enter the new group name:"));
    };
}

void GroupMenu::setNameQuestion(const NameQuestion &question)
{
    // The function stands in for the dialog and must return a null string to cancel; an empty
    // string makes createNewGroup ask again.
    nameQuestion_ = question;
}

void GroupMenu::addGroup(const QString &text, const QString &groupName, bool checked)
{
    auto *action = new QAction(text, this);
    addAction(action);
    action->setCheckable(true);
    action->setChecked(checked);
    action->setProperty("groupName", groupName);
    connect(action, &QAction::triggered, this, &GroupMenu::actionActivated);
}

void GroupMenu::updateMenu(KivContact *contact)
{
    // A visible menu is left as it is, because clear() would take away the entries while the user
    // is choosing.
    if (isVisible() || !contact)
        return;
    contact_ = contact;
    clear();
    const QStringList own = contact->userListItem().groups();
    addGroup(tr("&None"), QString(), own.isEmpty());
    addSeparator();

    QStringList names;
    if (KivAccount *account = contact->account()) {
        for (KivContact *c : account->contacts()) {
            for (const QString &group : c->userListItem().groups()) {
                if (!names.contains(group))
                    names.append(group);
            }
        }
    }
    std::sort(names.begin(), names.end());
    names.removeAll(KivContact::hiddenGroupName());
    int n = 0;
    for (const QString &name : std::as_const(names)) {
        ++n;
        // The three-argument arg() substitutes in one pass, so a group named %2 stays intact. The
        // ninth name is labelled "&9." and has a mnemonic, the tenth is a plain "10."
        const QString text = QStringLiteral("%1%2. %3")
                                 .arg(n <= 9 ? QStringLiteral("&") : QString(), QString::number(n),
                                     name.isEmpty() ? KivContact::generalGroupName() : name);
        addGroup(text, name, own.contains(name));
    }
    addSeparator();
    addGroup(tr("&Hidden"), KivContact::hiddenGroupName(), contact->isHidden());
    addSeparator();
    QAction *create = addAction(tr("&Create New..."));
    connect(create, &QAction::triggered, this, &GroupMenu::createNewGroup);
}

void GroupMenu::actionActivated()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit groupActivated(action->property("groupName").toString());
}

void GroupMenu::createNewGroup()
{
    while (true) {
        if (!contact_)
            return;
        const QString name = nameQuestion_();
        if (name.isNull())
            return;
        if (name.isEmpty() || contact_->userListItem().groups().contains(name))
            continue;
        emit groupActivated(name);
        return;
    }
}
