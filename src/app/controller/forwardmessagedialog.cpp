#include "forwardmessagedialog.h"

#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "iconsetfactory.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivicon.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "message.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

QList<KivContact *> selectedContacts(KivRosterWidget *roster)
{
    QList<KivContact *> contacts;
    // The search page's list while filtering, else the tree.
    for (QAbstractItemView *view : roster->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->selectionModel())
            continue;
        for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
            auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
            if (item && item->isContact() && item->contact() && !contacts.contains(item->contact()))
                contacts.append(item->contact());
        }
    }
    return contacts;
}

} // namespace

void KivCon::forwardMessage(const QList<KivContact *> &contacts, const XMPP::Message &message)
{
    QList<KivAccount *> accounts;
    for (KivContact *contact : contacts) {
        if (contact && contact->account() && !accounts.contains(contact->account()))
            accounts.append(contact->account());
    }
    for (KivAccount *account : std::as_const(accounts)) {
        if (!account->isAvailable())
            continue;
        for (KivContact *contact : contacts) {
            if (!contact || contact->account() != account)
                continue;
            // A record of its own each: copies of a message share theirs, and the sent one
            // is kept in the history as it went.
            XMPP::Message copy(contact->jid());
            copy.setType(message.type());
            copy.setBody(message.body());
            copy.setForwarded(message.forwarded());
            account->dj_sendMessage(copy, true);
        }
    }
}

QWidget *forwardMessageDialog(KivCon *controller, const QString &id, const XMPP::Jid &from, const QString &body)
{
    if (!controller || !controller->mainWin())
        return nullptr;
    XMPP::Message inner;
    inner.setFrom(from);
    inner.setBody(body);
    inner.setId(id);
    XMPP::Forwarding forwarding;
    forwarding.setType(XMPP::Forwarding::Forwarded);
    forwarding.setMessage(inner);
    XMPP::Message outer;
    outer.setType(XMPP::Message::Chat);
    outer.setForwarded(forwarding);
    // A client that does not unwrap forwards (this one among them) drops a message
    // without a body: the text goes along in the open as well.
    outer.setBody(QObject::tr("Forwarded from %1:\n%2").arg(from.full(), body));

    auto *dialog = new QDialog(controller->mainWin());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("ForwardMessageDlg"));
    dialog->resize(200, 600);
    dialog->setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/action_contacts_manager")).icon());
    dialog->setWindowTitle(QObject::tr("Forward..."));
    auto *layout = new QVBoxLayout(dialog);
    auto *roster = new KivRosterWidget(dialog);
    roster->setContactList(controller->contactList());
    // A pick forwards; it must not open a chat as the main roster's activation does.
    roster->setPermanentFilterMode(true);
    roster->setFilterModeEnabled(true);
    layout->addWidget(roster);
    auto *button = new QPushButton(QObject::tr("Forward"), dialog);
    button->setObjectName(QStringLiteral("pb_forward"));
    layout->addWidget(button);

    const auto send = [controller, dialog, roster, outer](const QList<KivContact *> &contacts) {
        if (contacts.isEmpty())
            return;
        controller->forwardMessage(contacts, outer);
        roster->deleteLater();
        dialog->close();
    };
    QObject::connect(roster, &KivRosterWidget::contactPick, dialog, [send](KivContact *contact) {
        if (contact)
            send({ contact });
    });
    QObject::connect(button, &QPushButton::clicked, dialog, [send, roster] { send(selectedContacts(roster)); });
    dialog->show();
    return dialog;
}
