/*
 * Lists the catalog's moods in a combo box, preselects the first account's mood and text, and on
 * OK publishes the choice to every account that still exists or clears its node. The box holds
 * display texts only, so setMood() looks the chosen text up in the catalog to get the type back.
 * The accounts are held by guarded pointers, since they can go away while the dialog is open.
 */
#include "mooddlg.h"

#include "client.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "mood.h"
#include "moodcatalog.h"
#include "pepmanager.h"
#include "pubsubitem.h"
#include "ui_mooddlg.h"

#include <QtCore/QTimer>

namespace {

const QString moodNode = QStringLiteral("http://jabber.org/protocol/mood");

QIcon moodIcon(const QString &name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? icon->icon() : QIcon();
}

} // namespace

MoodDlg::MoodDlg(const QList<KivAccount *> &accounts)
    : QDialog(nullptr)
    , ui(new Ui::Mood)
{
    setAttribute(Qt::WA_DeleteOnClose);
    for (KivAccount *account : accounts)
        accounts_.append(account);
    ui->setupUi(this);
    setModal(false);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->pb_ok, &QPushButton::clicked, this, &MoodDlg::setMood);

    const Mood current = accounts.isEmpty() ? Mood() : accounts.first()->mood();
    ui->cb_type->addItem(tr("<unset>"));
    const QList<MoodCatalog::Entry> entries = MoodCatalog::instance()->entries();
    for (const MoodCatalog::Entry &entry : entries) {
        ui->cb_type->addItem(moodIcon(QStringLiteral("mood/") + entry.value()), entry.text());
        // The matching entry is the one just added, at count() - 1; if none matches, "<unset>" at
        // index 0 stays selected.
        if (entry.type() == current.type())
            ui->cb_type->setCurrentIndex(ui->cb_type->count() - 1);
    }
    ui->le_text->setText(current.text());
    // Queued, so that the constructor returns before the dialog closes and deletes itself.
    if (accounts.isEmpty())
        QTimer::singleShot(0, this, &QWidget::close);
}

MoodDlg::~MoodDlg()
{
    delete ui;
}

void MoodDlg::setMood()
{
    const QString chosen = ui->cb_type->currentText();
    const bool unset = chosen == tr("<unset>");
    // The lookup is skipped for "<unset>", which is no catalog mood. The typed text is then
    // dropped as well, since the loop clears the node without using this value.
    const Mood mood(unset ? 0 : MoodCatalog::instance()->findEntryByText(chosen).type(), ui->le_text->text());
    for (const QPointer<KivAccount> &account : std::as_const(accounts_)) {
        if (!account)
            continue;
        PEPManager *pep = account->pepManager();
        if (unset) {
            pep->clearNode(QStringLiteral("mood"), moodNode, QStringLiteral("current"));
            continue;
        }
        // No access model: the server's default, the contacts subscribed to the presence.
        pep->publish(moodNode, XMPP::PubSubItem(QStringLiteral("current"), mood.toXml(*account->client()->doc())));
    }
    close();
}
