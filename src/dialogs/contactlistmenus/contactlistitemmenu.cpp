/*
 * Provides the common base of the contact list's context menus and the functions that choose the
 * right menu for an item. The base constructor reads the menu settings, applies their style sheet
 * and, if titles are wanted, puts a title label in as the first entry; derived menus add theirs
 * after it. createContactListItemMenu picks by the kind of item, and the menu it returns has no
 * parent, so the caller has to see to its deletion.
 */
#include "contactlistitemmenu.h"

#include "contactlistaccountmenu.h"
#include "contactlistgroupmenu.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "contactmenusettings.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivoptions.h"
#include "notyetavailable.h"
#include "shortcutmanager.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidgetAction>

// Without a model, or with a model that has no contact list, the settings come from the global
// options. The settings object is a child of the menu and goes with it.
ContactListItemMenu::ContactListItemMenu(ContactListItem *item, ContactListModel *model)
    : QMenu(nullptr)
    , item_(item)
    , model_(model)
    , settings_(new ContactMenuSettings(
          model && model->contactList() ? model->contactList()->options() : KivOptions::instance(), this))
{
    NotYetAvailable::showReasons(this);
    const QString css = settings_->styleSheet();
    if (!css.isEmpty())
        setStyleSheet(css);
    // With titles switched off no label is made, which is why setLabelTitle tests for it.
    if (!settings_->showsTitles())
        return;
    titleLabel_ = new QLabel;
    QPalette palette = titleLabel_->palette();
    const QColor text = palette.color(QPalette::BrightText);
    const QColor background = palette.color(QPalette::Dark);
    QFont font = titleLabel_->font();
    font.setWeight(QFont::Bold);
    palette.setBrush(QPalette::WindowText, text);
    palette.setBrush(QPalette::Window, background);
    titleLabel_->setPalette(palette);
    titleLabel_->setAutoFillBackground(true);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setContentsMargins(6, 6, 6, 6);
    titleLabel_->setFont(font);
    // Names of contacts and groups are shown literally, not read as rich text.
    titleLabel_->setTextFormat(Qt::PlainText);
    auto *action = new QWidgetAction(this);
    // The widget action takes ownership of the label, and the menu owns the action.
    action->setDefaultWidget(titleLabel_);
    addAction(action);
}

ContactListItemMenu::~ContactListItemMenu() = default;

ContactListItem *ContactListItemMenu::item() const
{
    return item_;
}

ContactListModel *ContactListItemMenu::model() const
{
    return model_;
}

const ContactMenuSettings *ContactListItemMenu::settings() const
{
    return settings_;
}

void ContactListItemMenu::removeActions(const QStringList &names)
{
    for (const QString &name : names) {
        const QList<QAction *> entries = actions();
        // Deleting an action also takes it out of the menu. Only the first match for each name
        // goes; a name that is not found is ignored.
        for (QAction *action : entries) {
            if (action->objectName() == name) {
                delete action;
                break;
            }
        }
    }
}

QList<QAction *> ContactListItemMenu::availableActions() const
{
    QList<QAction *> list;
    for (QAction *action : actions()) {
        if (!action->isSeparator())
            list.append(action);
    }
    return list;
}

void ContactListItemMenu::setLabelTitle(const QString &title)
{
    if (titleLabel_)
        titleLabel_->setText(title);
}

QLabel *ContactListItemMenu::titleLabel() const
{
    return titleLabel_;
}

QList<QKeySequence> ContactListItemMenu::shortcuts(const QString &name)
{
    return ShortcutManager::instance()->shortcuts(name);
}

ContactListItemMenu *createContactListItemMenu(ContactListItem *item, ContactListModel *model, PluginManager *plugins)
{
    if (!item)
        return nullptr;
    // An account item without its account falls through to the tests below.
    if (item->isAccount() && item->account())
        return new ContactListAccountMenu(item->account(), model, plugins);
    if (item->isGroup())
        return new ContactListGroupMenu(item, model);
    if (item->isContact() && item->contact()) {
        QMenu *menu = item->contact()->contextMenu(model);
        if (auto *contactMenu = qobject_cast<ContactListItemMenu *>(menu))
            return contactMenu;
        // A contact's menu of another type cannot be returned from here, so it is deleted instead
        // of leaked; deleting null does nothing.
        delete menu;
    }
    return nullptr;
}

ContactListItemMenu *createContactMenu(KivContact *contact, ContactListModel *model, PluginManager *plugins)
{
    if (!contact || !contact->account())
        return nullptr;
    return new KivContactMenu(contact, model, plugins);
}
