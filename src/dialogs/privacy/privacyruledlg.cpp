/*
 * Builds the rule form in code and converts between its widgets and a PrivacyListItem. The rule
 * type drives the form: a change of type refills the value box, which takes free text for a JID or
 * group, a fixed choice for a subscription and nothing for the catch-all. A caller may load a rule
 * first, then runs the dialog and reads the edited rule once it was accepted. Acceptance goes
 * through a check, so a rule that fails it keeps the dialog open.
 */
#include "privacyruledlg.h"

#include "jid.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

QFrame *horizontalLine(const QString &name, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Hands the widget back so that creating, naming and storing it fit in one expression.
template<class Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

PrivacyRuleDlg::PrivacyRuleDlg()
{
    setObjectName(QStringLiteral("PrivacyRule"));
    setWindowTitle(tr("Edit Privacy Rule"));
    resize(365, 210);

    auto *grid = new QGridLayout(this);
    grid->addWidget(named(new QLabel(tr("If:"), this), "label"), 0, 0);
    cb_type = named(new QComboBox(this), "cb_type");
    grid->addWidget(cb_type, 0, 1);
    cb_value = named(new QComboBox(this), "cb_value");
    cb_value->setEditable(true);
    cb_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(cb_value, 0, 2);
    grid->addWidget(horizontalLine(QStringLiteral("line"), this), 1, 0, 1, 3);
    grid->addWidget(named(new QLabel(tr("Then:"), this), "label_2"), 2, 0, Qt::AlignTop);
    cb_action = named(new QComboBox(this), "cb_action");
    grid->addWidget(cb_action, 2, 1, Qt::AlignTop);
    auto *kinds = new QVBoxLayout;
    ck_messages = named(new QCheckBox(tr("Messages"), this), "ck_messages");
    ck_queries = named(new QCheckBox(tr("Queries"), this), "ck_queries");
    ck_presenceOut = named(new QCheckBox(tr("Outgoing Presence"), this), "ck_presenceOut");
    ck_presenceIn = named(new QCheckBox(tr("Incoming Presence"), this), "ck_presenceIn");
    for (QCheckBox *box : { ck_messages, ck_queries, ck_presenceOut, ck_presenceIn })
        kinds->addWidget(box);
    grid->addLayout(kinds, 2, 2);
    grid->addWidget(horizontalLine(QStringLiteral("line_2"), this), 4, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pb_ok = named(new QPushButton(tr("OK"), this), "pb_ok");
    pb_ok->setDefault(true);
    pb_cancel = named(new QPushButton(tr("Cancel"), this), "pb_cancel");
    buttons->addWidget(pb_ok);
    buttons->addWidget(pb_cancel);
    grid->addLayout(buttons, 5, 0, 1, 3);

    // The enum value travels as item data; loading and reading go by that data, so neither the
    // order nor the translation of the labels matters to them.
    cb_action->addItem(tr("Deny"), int(PrivacyListItem::Deny));
    cb_action->addItem(tr("Allow"), int(PrivacyListItem::Allow));
    cb_type->addItem(tr("JID"), int(PrivacyListItem::ByJid));
    cb_type->addItem(tr("Group"), int(PrivacyListItem::ByGroup));
    cb_type->addItem(tr("Subscription"), int(PrivacyListItem::BySubscription));
    cb_type->addItem(tr("*"), int(PrivacyListItem::Fallthrough));

    // Connected after the boxes are filled, because adding the first item already changes the
    // current text. The initial state, JID with an editable value box, therefore comes from the
    // constructor and not from type_selected().
    connect(cb_type, &QComboBox::currentTextChanged, this, &PrivacyRuleDlg::type_selected);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pb_ok, &QPushButton::clicked, this, &PrivacyRuleDlg::accept);
}

// Discards whatever value was entered, since a value for one type means nothing for another.
void PrivacyRuleDlg::type_selected(const QString &text)
{
    cb_value->clear();
    cb_value->setEditText(QString());
    const int type = cb_type->currentData().toInt();
    if (type == PrivacyListItem::BySubscription) {
        // The label is translated while the data keeps the fixed word that is stored in the rule.
        cb_value->addItem(tr("None"), QStringLiteral("none"));
        cb_value->addItem(tr("Both"), QStringLiteral("both"));
        cb_value->addItem(tr("From"), QStringLiteral("from"));
        cb_value->addItem(tr("To"), QStringLiteral("to"));
        cb_value->setEditable(false);
    } else {
        cb_value->setEditable(true);
        cb_value->setEditText(QString());
    }
    // The catch-all is recognised by its label, so this string must stay identical to the one
    // added to the type box.
    cb_value->setEnabled(text != tr("*"));
}

void PrivacyRuleDlg::loadRule(const PrivacyListItem &item)
{
    // The type must be set before the value: changing it runs type_selected(), which clears the
    // value box. For a JID rule in a fresh dialog the index stays 0, no signal comes, and the
    // constructor's empty box is used.
    cb_type->setCurrentIndex(cb_type->findData(int(item.type())));
    if (item.type() == PrivacyListItem::BySubscription) {
        // Looks up the stored word, not the label: "both" selects index 1. An unknown word gives
        // -1, which leaves the box without a selection.
        cb_value->setCurrentIndex(cb_value->findData(item.value()));
    } else {
        cb_value->insertItem(0, item.value());
        cb_value->setCurrentIndex(0);
    }
    cb_action->setCurrentIndex(cb_action->findData(int(item.action())));
    ck_messages->setChecked(item.message());
    ck_queries->setChecked(item.iq());
    ck_presenceIn->setChecked(item.presenceIn());
    ck_presenceOut->setChecked(item.presenceOut());
}

PrivacyListItem PrivacyRuleDlg::editedRule() const
{
    PrivacyListItem item;
    item.setType(PrivacyListItem::RuleType(cb_type->currentData().toInt()));
    // A subscription is read from the item data. For the other types the typed text counts, as it
    // need not belong to an item in the box.
    if (item.type() == PrivacyListItem::BySubscription)
        item.setValue(cb_value->currentData().toString());
    else
        item.setValue(cb_value->currentText());
    item.setAction(PrivacyListItem::RuleAction(cb_action->currentData().toInt()));
    item.setMessage(ck_messages->isChecked());
    item.setIq(ck_queries->isChecked());
    item.setPresenceIn(ck_presenceIn->isChecked());
    item.setPresenceOut(ck_presenceOut->isChecked());
    return item;
}

void PrivacyRuleDlg::accept()
{
    const PrivacyListItem rule = editedRule();
    QString problem;
    // The blank check comes first, so a JID of only spaces gets the request for a value and not
    // the message about an invalid JID. A catch-all rule passes without a value, and a
    // subscription fails only when nothing is selected.
    if ((rule.type() == PrivacyListItem::ByJid || rule.type() == PrivacyListItem::ByGroup)
        && rule.value().trimmed().isEmpty())
        problem = tr("Please enter a value for this rule.");
    else if (rule.type() == PrivacyListItem::ByJid && XMPP::Jid(rule.value()).full().isEmpty())
        problem = tr("\"%1\" is not a valid JID.").arg(rule.value());
    else if (rule.type() == PrivacyListItem::BySubscription && rule.value().isEmpty())
        problem = tr("Please choose a subscription for this rule.");
    if (!problem.isEmpty()) {
        // The value is the user's own text: shown as typed, never as markup.
        QMessageBox box(QMessageBox::Critical, tr("Error"), problem, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // Returning without calling the base keeps the dialog open with the entries as they were.
        return;
    }
    QDialog::accept();
}
