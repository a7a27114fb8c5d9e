/*
 * Fills a form from the first account's activity and, on OK, sends the one resulting activity to
 * every account that still exists. The general combo box drives the specific one: a change of its
 * text rebuilds the specific list from the catalog. The boxes carry display texts only, which are
 * turned back into type numbers by a catalog lookup. The translated "<unset>" is compared as text,
 * so it must read the same wherever it is added or tested.
 */
#include "activitydlg.h"

#include "activity.h"
#include "activitycatalog.h"
#include "client.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "pepmanager.h"
#include "pubsubitem.h"
#include "ui_activitydlg.h"

#include <QtCore/QTimer>

namespace {

const QString activityNode = QStringLiteral("http://jabber.org/protocol/activity");

QIcon activityIcon(const QString &name)
{
    // A name without an icon gives an empty QIcon, so the entry still appears, only without a
    // picture.
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? icon->icon() : QIcon();
}

} // namespace

ActivityDlg::ActivityDlg(const QList<KivAccount *> &accounts)
    : QDialog(nullptr)
    , ui(new Ui::Activity)
{
    setAttribute(Qt::WA_DeleteOnClose);
    for (KivAccount *account : accounts)
        accounts_.append(account);
    ui->setupUi(this);
    setWindowIcon(activityIcon(QStringLiteral("activities/other")));
    setModal(false);
    // The slot reads accounts_ and the form, so both are filled before this connection. It is made
    // before the items are added, so that selecting an entry below already updates the specific
    // list.
    connect(ui->cb_general_type, &QComboBox::currentTextChanged, this, &ActivityDlg::loadSpecificActivities);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->pb_ok, &QPushButton::clicked, this, &ActivityDlg::setActivity);

    ui->cb_general_type->addItem(tr("<unset>"));
    const Activity current = accounts.isEmpty() ? Activity() : accounts.first()->activity();
    const QList<ActivityCatalog::Entry> entries = ActivityCatalog::instance()->entries();
    for (const ActivityCatalog::Entry &entry : entries) {
        // Specific type 0 marks a general activity; entries with another number belong in the
        // second box.
        if (entry.specificType() != 0)
            continue;
        ui->cb_general_type->addItem(activityIcon(QStringLiteral("activities/") + entry.value()), entry.text());
        if (entry.type() == current.type()) {
            // The entry just added is the last one: with "<unset>" and three activities in the
            // box, count() is 4 and the index is 3. Without a match "<unset>" stays selected.
            ui->cb_general_type->setCurrentIndex(ui->cb_general_type->count() - 1);
            loadSpecificActivities(ui->cb_general_type->currentText());
        }
    }
    ui->le_description->setText(current.text());
    // The zero timer lets the constructor return before the dialog closes and deletes itself.
    if (accounts.isEmpty())
        QTimer::singleShot(0, this, &QWidget::close);
}

ActivityDlg::~ActivityDlg()
{
    delete ui;
}

void ActivityDlg::loadSpecificActivities(const QString &generalText)
{
    QComboBox *specific = ui->cb_specific_type;
    // Clearing first makes the call repeatable: the constructor can get here twice for one text,
    // by the signal and directly, without doubling the entries.
    specific->clear();
    if (generalText == tr("<unset>"))
        return;
    specific->addItem(tr("<unset>"));
    ActivityCatalog *catalog = ActivityCatalog::instance();
    const ActivityCatalog::Entry general = catalog->findEntryByText(generalText);
    const qint32 currentSpecific
        = accounts_.isEmpty() || !accounts_.first() ? 0 : accounts_.first()->activity().specificType();
    const QList<ActivityCatalog::Entry> entries = catalog->entries();
    for (const ActivityCatalog::Entry &entry : entries) {
        // Keeps the specific entries of the chosen activity. For general type 3, the pair (3, 0)
        // is the activity itself and is skipped, (4, 5) belongs to another one, and (3, 5) is
        // listed.
        if (entry.specificType() == 0 || entry.type() != general.type())
            continue;
        specific->addItem(
            activityIcon(QStringLiteral("activities/") + general.value() + QLatin1Char('_') + entry.value()),
            entry.text());
        if (entry.specificType() == currentSpecific)
            specific->setCurrentIndex(specific->count() - 1);
    }
    specific->addItem(tr("Other"));
}

void ActivityDlg::setActivity()
{
    const QString generalText = ui->cb_general_type->currentText();
    const QString specificText = ui->cb_specific_type->currentText();
    // When this is true the node is cleared, and the numbers looked up below and the description
    // go unused.
    const bool unset = generalText == tr("<unset>");
    ActivityCatalog *catalog = ActivityCatalog::instance();
    const qint32 general = catalog->findEntryByText(generalText).type();
    const qint32 specific = specificText == tr("<unset>") ? 0 : catalog->findEntryByText(specificText).specificType();
    const Activity activity(general, specific, ui->le_description->text());
    // An account removed while the dialog was open has become a null pointer and is skipped. Each
    // publication builds its element in the document of that account's own client.
    for (const QPointer<KivAccount> &account : std::as_const(accounts_)) {
        if (!account)
            continue;
        PEPManager *pep = account->pepManager();
        if (unset) {
            pep->clearNode(QStringLiteral("activity"), activityNode, QStringLiteral("current"));
            continue;
        }
        // No access model: the server's default, the contacts subscribed to the presence.
        pep->publish(
            activityNode, XMPP::PubSubItem(QStringLiteral("current"), activity.toXml(*account->client()->doc())));
    }
    close();
}
