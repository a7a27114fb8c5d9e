/*
 * Builds a read-only view of a contact's status: the contact's tooltip as rich text above a Close
 * button. Everything is read from the item in the constructor and no reference to it is kept, so
 * the item may change or go while the dialog is open.
 */
#include "statusshowdlg.h"

#include "iconsetfactory.h"
#include "jidutil.h"
#include "kivicon.h"
#include "kivtextview.h"
#include "richtextinsertion.h"
#include "texticonhandler.h"
#include "userlistitem.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

StatusShowDlg::StatusShowDlg(const UserListItem &item, QWidget *parent)
    : QDialog(parent)
{
    // The dialog deletes itself on closing, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *text = new KivTextView(this);
    text->setObjectName(QStringLiteral("te_status"));
    text->setReadOnly(true);
    text->setAcceptRichText(true);
    // The handler is in place before the text that may contain icons arrives.
    TextIconHandler::install(text->document());
    // The tooltip escapes what the contact wrote itself.
    setIconHtml(text->document(), item.makeDefaultTip());
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("pb_close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    setWindowTitle(tr("Status for %1").arg(nickOrJid(item.name(), item.jid().full())));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/action_direct_presence")))
        setWindowIcon(icon->icon());
    resize(400, 240);
    // With the focus on Close, the space bar dismisses the dialog at once.
    close->setFocus();
}
