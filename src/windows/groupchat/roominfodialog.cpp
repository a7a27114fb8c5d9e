/*
 * Shows a room's account, address, name, description and features in a window, filled from the
 * room's service discovery answer. The constructor lays out the fixed rows and sends nothing;
 * refresh() starts the query, discoveryFinished() receives its end, and showDiscovery() writes the
 * result into the labels. Rows made from the room's data form are remembered in figures_, so a
 * later answer replaces them instead of adding to them. A profile tab joins the general one when
 * an answer says that the room has a card.
 */
#include "roominfodialog.h"

#include "accountlabel.h"
#include "client.h"
#include "discoinfotask.h"
#include "iconsetfactory.h"
#include "infowidget.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "vcardfactory.h"
#include "xdata.h"

#include <QtCore/QHash>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Picks the room's data form out of the extensions of a discovery answer.
const QString roomInfoForm = QStringLiteral("http://jabber.org/protocol/muc#roominfo");

// The name is only the object name; the caller sets the text and decides through the format
// whether markup in it is interpreted. Links open through the desktop, so no linkActivated handler
// is needed.
QLabel *valueLabel(QWidget *parent, const QString &name, Qt::TextFormat format)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(format);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    label->setWordWrap(true);
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A Boolean field is read from its first value, where "1" and "true" mean yes; without a value,
// value(0) gives an empty string, which reads as no. Other fields join all their values: "en" and
// "de" become "en, de".
QString fieldText(const XMPP::XData::Field &field)
{
    if (field.type() == XMPP::XData::Field::Boolean) {
        const QString value = field.value().value(0);
        return value == QLatin1String("1") || value == QLatin1String("true") ? RoomInfoDialog::tr("Yes")
                                                                             : RoomInfoDialog::tr("No");
    }
    return field.value().join(QStringLiteral(", "));
}

} // namespace

// The address is cut to its bare form, so a nick in the resource reaches neither the link nor the
// query.
RoomInfoDialog::RoomInfoDialog(KivAccount *account, const XMPP::Jid &room, const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Window)
    , account_(account)
    , room_(room.bare())
{
    setObjectName(QStringLiteral("MucInfo"));
    // The dialog deletes itself when closed, so a caller must not keep a plain pointer to it
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 340);
    setWindowTitle(title);
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/info")).icon());
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabs_);

    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("tab_general"));
    auto *form = new QFormLayout(general);
    // Kept because showDiscovery() adds and removes rows here later.
    form_ = form;
    form->setObjectName(QStringLiteral("formLayout_2"));
    auto *accountLabel = new AccountLabel(general);
    accountLabel->setObjectName(QStringLiteral("lblAccount"));
    accountLabel->setAccount(account);
    form->addRow(titleLabel(tr("Account:"), general, "lblAccountTitle"), accountLabel);
    QLabel *jidLabel = valueLabel(general, QStringLiteral("lblMucJid"), Qt::RichText);
    // This label is rich text, so an "&" in the address must be escaped or it could be read as the
    // start of an entity.
    const QString address = room_.bare().toHtmlEscaped();
    jidLabel->setText(QStringLiteral("<a href=\"xmpp:%1?join\">%1</a>").arg(address));
    form->addRow(titleLabel(tr("ID:"), general, "lblMucJidTitile"), jidLabel);
    // The room's own texts are shown as they are, never as markup.
    name_ = valueLabel(general, QStringLiteral("lblDiscoName"), Qt::PlainText);
    form->addRow(titleLabel(tr("Name:"), general, "lblDiscoNameTitile"), name_);
    description_ = valueLabel(general, QStringLiteral("lblMucDesc"), Qt::PlainText);
    form->addRow(titleLabel(tr("Description:"), general, "lblMucDescTitle"), description_);
    features_ = valueLabel(general, QStringLiteral("lblMucFeatures"), Qt::PlainText);
    features_->setText(tr("Asking the room..."));
    form->addRow(titleLabel(tr("Kind of room:"), general, "lblMucFeaturesTitle"), features_);
    tabs_->addTab(general, tr("&General"));
    tabs_->setCurrentIndex(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

namespace {

// The name is only marked for translation in the table and goes through tr() when shown, so the
// table can be constant data and still follow the installed language.
struct RoomFeature {
    const char *feature;
    const char *name;
};

// In the order they are listed.
const RoomFeature roomFeatures[] = {
    { "muc_public", QT_TRANSLATE_NOOP("RoomInfoDialog", "public") },
    { "muc_hidden", QT_TRANSLATE_NOOP("RoomInfoDialog", "hidden") },
    { "muc_open", QT_TRANSLATE_NOOP("RoomInfoDialog", "open to all") },
    { "muc_membersonly", QT_TRANSLATE_NOOP("RoomInfoDialog", "members only") },
    { "muc_moderated", QT_TRANSLATE_NOOP("RoomInfoDialog", "moderated") },
    { "muc_unmoderated", QT_TRANSLATE_NOOP("RoomInfoDialog", "unmoderated") },
    { "muc_nonanonymous", QT_TRANSLATE_NOOP("RoomInfoDialog", "addresses seen by all") },
    { "muc_semianonymous", QT_TRANSLATE_NOOP("RoomInfoDialog", "addresses seen by moderators") },
    { "muc_passwordprotected", QT_TRANSLATE_NOOP("RoomInfoDialog", "password protected") },
    { "muc_unsecured", QT_TRANSLATE_NOOP("RoomInfoDialog", "no password") },
    { "muc_persistent", QT_TRANSLATE_NOOP("RoomInfoDialog", "persistent") },
    { "muc_temporary", QT_TRANSLATE_NOOP("RoomInfoDialog", "temporary") },
    { "urn:xmpp:mam:2", QT_TRANSLATE_NOOP("RoomInfoDialog", "keeps an archive") },
    { "vcard-temp", QT_TRANSLATE_NOOP("RoomInfoDialog", "has a profile") },
};

} // namespace

// An empty result tells showDiscovery() to leave the field out. A known field gets a translated
// title, another one the label sent by the room, and without a label its raw variable name, so
// unfamiliar fields still appear.
QString RoomInfoDialog::fieldTitle(const QString &var, const QString &label)
{
    // Shown as the name and description above, or of no use to a reader.
    static const QStringList elsewhere = { QStringLiteral("FORM_TYPE"), QStringLiteral("muc#roominfo_description"),
        QStringLiteral("muc#roominfo_avatarhash"), QStringLiteral("muc#roomconfig_roomname") };
    if (elsewhere.contains(var))
        return QString();
    static const QHash<QString, const char *> titles = {
        { QStringLiteral("muc#roominfo_occupants"), QT_TR_NOOP("Occupants") },
        { QStringLiteral("muc#roominfo_subject"), QT_TR_NOOP("Subject") },
        { QStringLiteral("muc#roominfo_subjectmod"), QT_TR_NOOP("Occupants may change the subject") },
        { QStringLiteral("muc#roomconfig_changesubject"), QT_TR_NOOP("Occupants may change the subject") },
        { QStringLiteral("muc#roominfo_lang"), QT_TR_NOOP("Language") },
        { QStringLiteral("muc#roominfo_contactjid"), QT_TR_NOOP("Contact addresses") },
        { QStringLiteral("muc#roominfo_logs"), QT_TR_NOOP("Logs") },
        { QStringLiteral("muc#roominfo_ldapgroup"), QT_TR_NOOP("Group") },
    };
    const auto found = titles.constFind(var);
    if (found != titles.cend())
        return tr(found.value());
    return label.isEmpty() ? var : label;
}

// Can run again for a later answer. The name changes only if the answer holds an identity; the
// features, figures and description are replaced in any case.
void RoomInfoDialog::showDiscovery(const XMPP::DiscoItem &item)
{
    if (!item.identities().isEmpty())
        name_->setText(item.identities().first().name);
    QStringList kinds;
    // Walks the table and not the answer, so the order is fixed: an answer that lists
    // muc_persistent before muc_public still reads "public, persistent".
    for (const RoomFeature &known : roomFeatures) {
        if (item.features().test(QLatin1String(known.feature)))
            kinds.append(tr(known.name));
    }
    features_->setText(kinds.isEmpty() ? tr("The room does not say.") : kinds.join(QStringLiteral(", ")));

    // removeRow() deletes the value label together with its title label, so the pointers in
    // figures_ are dead afterwards and the list must be cleared before new rows are added.
    for (QLabel *value : std::as_const(figures_))
        form_->removeRow(value);
    figures_.clear();
    const XMPP::XData form = item.findExtension(XMPP::XData::Result, roomInfoForm);
    QString description;
    QWidget *page = name_->parentWidget();
    for (const XMPP::XData::Field &field : form.fields()) {
        // The description has its own fixed row, so it is set aside here and written after the
        // loop.
        if (field.var() == QLatin1String("muc#roominfo_description")) {
            description = field.value().value(0);
            continue;
        }
        const QString title = fieldTitle(field.var(), field.label());
        // A field without values would leave a title with nothing beside it.
        if (field.type() == XMPP::XData::Field::Hidden || title.isEmpty() || field.value().isEmpty())
            continue;
        QLabel *value = valueLabel(page, QStringLiteral("lblRoomInfo_") + field.var(), Qt::PlainText);
        value->setText(fieldText(field));
        form_->addRow(new QLabel(tr("%1:").arg(title), page), value);
        figures_.append(value);
    }
    // Written without a condition, so an answer that has no description clears the one from an
    // earlier answer.
    description_->setText(description);
    if (item.features().hasVCard())
        addCardTab();
}

// The task hangs on the client's root task, so a logged-in client is needed. The call returns at
// once; the labels change when the task finishes.
void RoomInfoDialog::refresh()
{
    if (!account_ || !account_->client() || !account_->loggedIn()) {
        features_->setText(tr("Not connected."));
        return;
    }
    auto *task = new XMPP::DiscoInfoTask(account_->client()->rootTask());
    // Connected before go(), so that an early end of the task is not missed.
    connect(task, &XMPP::Task::finished, this, &RoomInfoDialog::discoveryFinished);
    task->get(room_);
    task->go(true);
}

// Relies on sender() and so works only when called through the task's signal; a direct call
// returns without doing anything. On failure only the features row changes, and the other rows
// keep what they showed.
void RoomInfoDialog::discoveryFinished()
{
    const auto *task = qobject_cast<const XMPP::DiscoInfoTask *>(sender());
    if (!task)
        return;
    if (task->success())
        showDiscovery(task->item());
    else
        features_->setText(tr("The room gave no information: %1").arg(task->statusString()));
}

// Only rooms that say they have a card are asked for one, so a room without leaves no
// error behind.
void RoomInfoDialog::addCardTab()
{
    // A repeated refresh finds card_ set and keeps the one tab.
    if (card_ || !account_)
        return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tab_vcard"));
    auto *layout = new QVBoxLayout(page);
    VCardFactory *cards = account_->vcardFactory();
    // Starts with the cached card, or an empty one if the account has no card factory. It is made
    // without a parent because the layout hands it to the page.
    card_ = new InfoWidget(InfoWidget::RoomView, room_,
        cards ? cards->cachedVCard(room_, VCardFactory::Room) : XMPP::VCard4(), account_, nullptr);
    layout->addWidget(card_);
    tabs_->addTab(page, tr("&Profile"));
    card_->doRefresh();
}
