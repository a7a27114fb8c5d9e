/*
 * Builds the two small dialogs that come before a Battleship game: one where the user picks the
 * peer's resource and who plays first, one that shows an incoming invitation.
 * InviteHints::choose() works out a resource to offer, setHints() preselects one in the box, and
 * updateNote() warns about whichever is selected. Either play button ends in acceptGame(), sent
 * before the dialog closes. Both dialogs delete themselves on close, so they must be created with
 * new and not used afterwards.
 */
#include "invitedialog.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QPushButton *dialogButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

InviteDialog::InviteDialog(const QString &jid, const QStringList &resources, QWidget *parent)
    : QDialog(parent)
    , jid(jid)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("InviteDialog"));
    resize(413, 78);
    setWindowTitle(tr("Battleship - Invite"));
    auto *rows = new QVBoxLayout(this);
    rows->setObjectName(QStringLiteral("verticalLayout"));
    auto *top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    auto *caption = new QLabel(tr("Opponent:"), this);
    caption->setObjectName(QStringLiteral("label_2"));
    top->addWidget(caption);
    auto *leJid = new QLabel(this);
    leJid->setObjectName(QStringLiteral("leJid"));
    QFont bold = leJid->font();
    bold.setWeight(QFont::Bold);
    leJid->setFont(bold);
    leJid->setTextFormat(Qt::PlainText);
    leJid->setText(jid);
    top->addWidget(leJid);
    auto *resourceCaption = new QLabel(tr("Select resource:"), this);
    resourceCaption->setObjectName(QStringLiteral("label"));
    top->addWidget(resourceCaption);
    cbResource = new QComboBox(this);
    cbResource->setObjectName(QStringLiteral("cbResource"));
    cbResource->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cbResource->addItems(resources);
    top->addWidget(cbResource);
    top->addStretch();
    rows->addLayout(top);
    auto *bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout_2"));
    bottom->addStretch();
    auto *btnFirst = dialogButton(QStringLiteral("btnFirst"), tr("I want to play first"), this);
    auto *btnSecond = dialogButton(QStringLiteral("btnSecond"), tr("I want to play second"), this);
    auto *btnCancel = dialogButton(QStringLiteral("btnCancel"), tr("Cancel"), this);
    bottom->addWidget(btnFirst);
    bottom->addWidget(btnSecond);
    bottom->addWidget(btnCancel);
    lbNote = new QLabel(this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    lbNote->setTextFormat(Qt::PlainText);
    lbNote->setWordWrap(true);
    lbNote->hide();
    // Index 1 is right below the top row, the only item in the layout so far; the buttons are
    // added next and land below the note.
    rows->insertWidget(1, lbNote);
    rows->addLayout(bottom);
    setTabOrder(cbResource, btnFirst);
    setTabOrder(btnFirst, btnSecond);
    setTabOrder(btnSecond, btnCancel);
    adjustSize();
    connect(btnFirst, &QPushButton::clicked, this, &InviteDialog::acceptFirst);
    connect(btnSecond, &QPushButton::clicked, this, &InviteDialog::acceptSecond);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // Connected after addItems(), whose automatic selection of the first entry would otherwise run
    // updateNote() before any hints are set.
    connect(cbResource, &QComboBox::currentIndexChanged, this, &InviteDialog::updateNote);
}

// With resources {phone, desk}, gameResources {desk} and chatResource phone, the first test fails
// and the loop returns desk. With gameResources empty the last line returns phone. The first test
// does not look in resources, so the result may be one that the box does not list.
QString InviteHints::choose(const QStringList &resources, const QStringList &gameResources, const QString &chatResource)
{
    if (!chatResource.isEmpty() && gameResources.contains(chatResource))
        return chatResource;
    for (const QString &resource : resources) {
        if (gameResources.contains(resource))
            return resource;
    }
    return resources.contains(chatResource) ? chatResource : QString();
}

void InviteDialog::setHints(const InviteHints &given)
{
    hints = given;
    // An unlisted resource gives -1, and the box then keeps its present selection.
    const int at = cbResource->findText(hints.preferredResource);
    if (at >= 0)
        cbResource->setCurrentIndex(at);
    // Called directly because currentIndexChanged stays silent when the preferred entry was
    // already selected, though the new hints may still change the note.
    updateNote();
}

void InviteDialog::updateNote()
{
    QStringList notes;
    const QString resource = cbResource->currentText();
    // Only a resource that says so is known to play; others most likely never answer.
    if (cbResource->count() > 0 && !hints.gameResources.contains(resource))
        notes.append(tr("The resource \"%1\" has not said that it plays Battleship.").arg(resource));
    if (hints.encryptedChat)
        notes.append(tr("This chat is encrypted, but the game's moves are not: OMEMO encrypts chat messages only, "
                        "and Battleship sends its moves as requests of their own."));
    lbNote->setText(notes.join(QLatin1Char('\n')));
    lbNote->setVisible(!notes.isEmpty());
    adjustSize();
}

void InviteDialog::acceptFirst()
{
    choose(true);
}

void InviteDialog::acceptSecond()
{
    choose(false);
}

// Shared end of both play buttons. The signal goes out first, while the box still holds the
// selection: address "peer" with resource "home" is sent as "peer/home".
void InviteDialog::choose(bool first)
{
    emit acceptGame(jid + QLatin1Char('/') + cbResource->currentText(), first);
    // Must be set before the dialog closes, or closeEvent() would turn the acceptance into a
    // rejection.
    chosen = true;
    accept();
    close();
}

// Cancel and the window's own close button arrive here with chosen still false, so the dialog
// finishes as rejected.
void InviteDialog::closeEvent(QCloseEvent *event)
{
    if (!chosen)
        reject();
    event->accept();
}

InvitationDialog::InvitationDialog(const QString &jid, bool first, QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setObjectName(QStringLiteral("InvitationDialog"));
    resize(202, 72);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(tr("Battleship - Invitation"));
    auto *rows = new QVBoxLayout(this);
    rows->setObjectName(QStringLiteral("verticalLayout"));
    auto *text = new QLabel(this);
    text->setObjectName(QStringLiteral("lbl_text"));
    // The inviter's address is remote text.
    text->setTextFormat(Qt::PlainText);
    // The flag tells whether the local user plays first, so the inviter's role is the opposite:
    // true gives "second".
    const QString role = first ? tr("second", "He wants to play second") : tr("first", "He wants to play first");
    // Both values go into one arg() call, so a "%2" inside the address is not taken for a
    // placeholder.
    text->setText(tr("Player %1 invites you \nto play battleship. He wants to play %2.").arg(jid, role));
    rows->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch();
    auto *accept = dialogButton(QStringLiteral("pb_accept"), tr("Accept"), this);
    auto *reject = dialogButton(QStringLiteral("pb_reject"), tr("Reject"), this);
    buttons->addWidget(accept);
    buttons->addWidget(reject);
    rows->addLayout(buttons);
    connect(accept, &QPushButton::clicked, this, &InvitationDialog::okPressed);
    connect(reject, &QPushButton::clicked, this, &QWidget::close);
    adjustSize();
    // Fixes the window at the size adjustSize() has just worked out from the text, so this has to
    // stay last.
    setFixedSize(size());
}

// accept() hides the dialog first; QDialog rejects a dialog that is closed while visible, which is
// how the Reject button gets its result from close() alone.
void InvitationDialog::okPressed()
{
    accept();
    close();
}
