/*
 * Builds a page of fifteen check boxes and one combo box and ties each control to an option key.
 * The form class creates the controls in table order; widget() then adds the longer tool tips, the
 * item data and the enabling rule, and registers each control in the table. restoreOptions() and
 * applyOptions() only hand that table the options tree, so they do nothing until widget() has run.
 * Positions link the parts: the same index picks a box, its caption, its tip and its key.
 */
#include "optionstabadvanced.h"

#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// A row's position matters as much as its content: captions, tool tips and fixed indexes such as
// boxes[1] and boxes[4] count on it. A row inserted at position 2 would move ck_sendReceipts to
// index 4, so all of these must change together.
struct BoxOption {
    const char *name;
    const char *key;
};

// The check boxes in form order with the keys they stand for.
const BoxOption boxOptions[] = {
    { "ck_messageevents", "options.messages.send-composing-events" },
    { "ck_inactiveevents", "options.messages.send-inactivity-events" },
    { "ck_requestReceipts", "options.ui.notifications.request-receipts" },
    { "ck_sendReceipts", "options.ui.notifications.send-receipts" },
    { "ck_sendComposingEvents", "options.messages.dont-send-composing-events" },
    { "ck_rc", "options.external-control.adhoc-remote-control.enable" },
    { "ck_singleclick", "options.ui.contactlist.use-single-click" },
    { "ck_autocopy", "options.ui.automatically-copy-selected-text" },
    { "ck_grabUrls", "options.ui.message.auto-grab-urls-from-clipboard" },
    { "ck_jidComplete", "options.ui.message.use-jid-auto-completion" },
    { "ck_showSubjects", "options.ui.message.show-subjects" },
    { "ck_autoVCardOnLogin", "options.vcard.query-own-vcard-on-login" },
    { "ck_rosterAnim", "options.ui.contactlist.use-status-change-animation" },
    { "ck_scrollTo", "options.ui.contactlist.ensure-contact-visible-on-event" },
    { "ck_ignoreHeadline", "options.messages.ignore-headlines" },
};

} // namespace

// The form of the page, built in code with the object names the program and the tests
// look for.
class OptAdvancedUI : public QWidget {
    // Gives the class tr() without Q_OBJECT, under the context OptAdvanced rather than the class
    // name. Translations are looked up by that context, so renaming it would lose them.
    Q_DECLARE_TR_FUNCTIONS(OptAdvanced)

public:
    explicit OptAdvancedUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptAdvancedUI"));
        setWindowTitle(QStringLiteral("OptAdvancedUI"));
        resize(577, 594);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);
        const QString texts[] = {
            tr("Enable \"Contact is typing ...\" events"),
            tr("Enable \"Inactivity\" events (end/suspend conversation)"),
            tr("Request receipts"),
            tr("Send receipts"),
            tr("Do not send composing events"),
            tr("Enable remote controlling from other locations"),
            tr("Single-click triggers default action"),
            tr("Automatically copy selected text to clipboard"),
            tr("Grab URLs from clipboard"),
            tr("XMPP address completion"),
            tr("Show subject line in events"),
            tr("Automatically get vCard when becoming online"),
            tr("Animate the roster when a contact comes online"),
            tr("Scroll roster to contact on event"),
            tr("Ignore \"Headline\" events (e.g. announcements)"),
        };
        // Steps through texts alongside boxOptions, so texts must hold one caption for each row,
        // in the same order.
        int index = 0;
        for (const BoxOption &option : boxOptions) {
            auto *box = new QCheckBox(texts[index++], this);
            box->setObjectName(QString::fromLatin1(option.name));
            layout->addWidget(box);
            boxes << box;
        }
        boxes[4]->setToolTip(tr("Disables the sending of message events such as \"Contact is Typing...\""));

        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(tr("Treat incoming messages and chats as:"), this);
        label->setObjectName(QStringLiteral("TextLabel2"));
        cb_incomingAs = new QComboBox(this);
        cb_incomingAs->setObjectName(QStringLiteral("cb_incomingAs"));
        cb_incomingAs->addItem(tr("Determined by sender"));
        cb_incomingAs->addItem(tr("Messages"));
        cb_incomingAs->addItem(tr("Chats"));
        cb_incomingAs->addItem(tr("Messages (Chats if Chatting)"));
        row->addWidget(label);
        row->addWidget(cb_incomingAs);
        row->addStretch();
        layout->addLayout(row);
        // The trailing stretch takes the spare height, which keeps the rows together at the top.
        layout->addStretch();
    }

    QList<QCheckBox *> boxes;
    QComboBox *cb_incomingAs;
};

OptionsTabAdvanced::OptionsTabAdvanced(QObject *parent)
    : OptionsTab(
        parent, "misc", QByteArray(), tr("Misc."), tr("Extra uncategorized options"), QStringLiteral("kiv/advanced"))
{
    setStretchable(true);
}

OptionsTabAdvanced::~OptionsTabAdvanced() = default;

QWidget *OptionsTabAdvanced::widget()
{
    if (w)
        return nullptr;
    w = new OptAdvancedUI(nullptr);
    const QString tips[] = {
        tr("Enables the sending and requesting of message events such as 'Contact is Typing', ..."),
        tr("Enables the sending of events when you end or suspend a conversation"),
        tr("Request receipts from contacts on each message."),
        tr("Send receipts to contacts by request."),
        QString(),
        tr("Enables remote controlling your client from other locations"),
        tr("Normally, a double-click on a contact will invoke the default action.  Check this option if you'd rather "
           "invoke with a single-click."),
        tr("Check this option if you want the selected text in incoming messages and chat log to be automatically "
           "copied to clipboard"),
        tr("Automatically attaches URLs from clipboard to the messages when enabled"),
        tr("Enables as-you-type JID autocompletion in message dialog."),
        tr("Makes Kivora show separate subject line in messages. Uncheck this if you want to save some screen space."),
        tr("By default, Kivora always checks your vCard on login. If you want to save some traffic, you can uncheck "
           "this "
           "option."),
        tr("Makes Kivora animate contact names in the main window when they come online."),
        tr("Makes Kivora scroll the main window automatically so you can see new incoming events."),
        tr("Makes Kivora ignore all incoming \"headline\" events, like announcements, etc."),
    };
    for (int i = 0; i < w->boxes.size(); ++i) {
        // An empty entry means that the tip set by the form stays, as for position 4; setting the
        // empty text would wipe it.
        if (!tips[i].isEmpty())
            w->boxes[i]->setToolTip(tips[i]);
    }
    w->cb_incomingAs->setToolTip(tr("<p><b>Normal:</b> messages come as messages, chats come as chats.</p>"
                                    "<p><b>Messages:</b> all messages and chats come as messages.</p>"
                                    "<p><b>Chats:</b> all messages and chats come as chats.</p>"));
    // The words follow the order of the combo box entries, so index 3, the last entry, carries
    // "current-open". Keeping them as item data makes them independent of the translated captions.
    // A new entry needs its word at the same index and a higher loop limit.
    const char *values[] = { "no", "message", "chat", "current-open" };
    for (int i = 0; i < 4; ++i)
        w->cb_incomingAs->setItemData(i, QString::fromLatin1(values[i]));

    // The typing events box governs boxes 1 and 4. toggled fires only on a change, so the state is
    // also set once by hand: a new box is unticked and both dependents start disabled. Without
    // that, they would stay enabled if the option turns out to be off.
    QCheckBox *events = w->boxes[0];
    for (QCheckBox *dependent : { w->boxes[1], w->boxes[4] }) {
        connect(events, &QCheckBox::toggled, dependent, &QWidget::setEnabled);
        dependent->setEnabled(events->isChecked());
    }
    // Clearing first leaves the table with only the controls of the form just built, each under
    // the key at its own index.
    table.clear();
    for (int i = 0; i < w->boxes.size(); ++i)
        table.add(w->boxes[i], QString::fromLatin1(boxOptions[i].key));
    table.add(w->cb_incomingAs, QStringLiteral("options.messages.force-incoming-message-type"));
    return w;
}

void OptionsTabAdvanced::restoreOptions()
{
    // The tree is asked for on each call rather than kept, so one handed over later through
    // setOptions() is the one that gets used.
    if (w)
        table.restore(options());
}

void OptionsTabAdvanced::applyOptions()
{
    if (w)
        table.apply(options());
}
