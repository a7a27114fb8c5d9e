/*
 * Builds the chat page of the preferences window and carries its values between the form and the
 * options tree. widget() creates the form and pairs controls with option keys in a table;
 * restoreOptions() then fills the form and applyOptions() writes it back, so widget() has to come
 * first, and the other two return at once without a form. Two settings bypass the table: the
 * default action, a text shown as two radio buttons, and the Enter box, which has no boolean
 * option and is worked out from the shortcuts for sending.
 */
#include "optionstabchat.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"
#include "shortcutmanager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeySequence>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

namespace {

// The Enter box is saved under this key as a list of key sequences, while its state is read
// through ShortcutManager under the shorter name chat.send.
const QString sendKey = QStringLiteral("options.shortcuts.chat.send");
// Written as "message" or "chat". On reading, a value other than "message", an empty one included,
// counts as chat.
const QString defaultActionKey = QStringLiteral("options.messages.default-outgoing-message-type");

// The boolean boxes in form order (after the send box) with their keys.
const char *const boolKeys[] = {
    "options.ui.chat.alert-for-already-open-chats",
    "options.ui.chat.raise-chat-windows-on-new-messages",
    "options.ui.chat.switch-tab-on-new-messages",
    "options.ui.chat.use-small-chats",
    "options.ui.chat.show-status-changes",
    "options.ui.chat.status-with-priority",
};

// Whether plain Return sends, which is what the Enter box stands for.
bool returnSends()
{
    // Qt tells the main Return key from the keypad's Enter, and this looks for Return alone. A
    // list with just the keypad key counts as not sending, and so does Ctrl+Return, because
    // contains() compares whole sequences.
    return ShortcutManager::instance()->shortcuts(QStringLiteral("chat.send")).contains(QKeySequence(Qt::Key_Return));
}

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptChatUI : public QWidget {
    // Gives the class a tr() that looks texts up in the context OptChat instead of the class name.
    // Translations are filed by context, so a change here alone would leave the form untranslated.
    Q_DECLARE_TR_FUNCTIONS(OptChat)

public:
    explicit OptChatUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptChat"));
        resize(517, 576);
        auto *vboxLayout = new QVBoxLayout(this);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);

        ck_chatSoftReturn
            = namedCheckBox(QStringLiteral("ck_chatSoftReturn"), tr("Enter key sends chat messages"), this);
        ck_alertOpenChats = namedCheckBox(
            QStringLiteral("ck_alertOpenChats"), tr("Alert chat messages even if chat window is open"), this);
        ck_raiseChatWindow = namedCheckBox(
            QStringLiteral("ck_raiseChatWindow"), tr("Raise chat window on receiving new messages"), this);
        ck_switchTabOnMessage
            = namedCheckBox(QStringLiteral("ck_switchTabOnMessage"), tr("Switch tab on receiving new messages"), this);
        ck_smallChats = namedCheckBox(QStringLiteral("ck_smallChats"), tr("Open chats in compact mode"), this);
        ck_showStatusChanges = namedCheckBox(QStringLiteral("ck_showStatusChanges"), tr("Show status changes"), this);
        ck_showStatusPriority
            = namedCheckBox(QStringLiteral("ck_showStatusPriority"), tr("Show status with priority"), this);
        // addWidget() appends, so this list sets the order on the page. The order of creation
        // above sets how Tab moves through the boxes.
        for (QCheckBox *check : { ck_chatSoftReturn, ck_alertOpenChats, ck_raiseChatWindow, ck_switchTabOnMessage,
                 ck_smallChats, ck_showStatusChanges, ck_showStatusPriority })
            vboxLayout->addWidget(check);

        groupBox18 = new QGroupBox(tr("Default action"), this);
        groupBox18->setObjectName(QStringLiteral("groupBox18"));
        auto *hboxLayout = new QHBoxLayout(groupBox18);
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        hboxLayout->setContentsMargins(9, 9, 9, 9);
        rb_defActMsg = new QRadioButton(tr("&Message"), groupBox18);
        rb_defActMsg->setObjectName(QStringLiteral("rb_defActMsg"));
        rb_defActChat = new QRadioButton(tr("&Chat"), groupBox18);
        rb_defActChat->setObjectName(QStringLiteral("rb_defActChat"));
        hboxLayout->addWidget(rb_defActMsg);
        hboxLayout->addWidget(rb_defActChat);
        vboxLayout->addWidget(groupBox18);

        auto *horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(6);
        // A margin of -1 leaves that side at its default; the top alone is fixed, at 0.
        horizontalLayout->setContentsMargins(-1, 0, -1, -1);
        lb_msgHistCount = new QLabel(tr("Size of preloaded history"), this);
        lb_msgHistCount->setObjectName(QStringLiteral("lb_msgHistCount"));
        sb_msgHistCount = new QSpinBox(this);
        sb_msgHistCount->setObjectName(QStringLiteral("sb_msgHistCount"));
        sb_msgHistCount->setToolTip(tr("<html><head/><body><p>The number of messages that will be displayed in the "
                                       "chat log from the chat history with a contact</p></body></html>"));
        horizontalLayout->addWidget(lb_msgHistCount);
        horizontalLayout->addStretch();
        horizontalLayout->addWidget(sb_msgHistCount);
        vboxLayout->addLayout(horizontalLayout);
        vboxLayout->addStretch();
    }

    QCheckBox *ck_chatSoftReturn;
    QCheckBox *ck_alertOpenChats;
    QCheckBox *ck_raiseChatWindow;
    QCheckBox *ck_switchTabOnMessage;
    QCheckBox *ck_smallChats;
    QCheckBox *ck_showStatusChanges;
    QCheckBox *ck_showStatusPriority;
    QGroupBox *groupBox18;
    QRadioButton *rb_defActMsg;
    QRadioButton *rb_defActChat;
    QLabel *lb_msgHistCount;
    QSpinBox *sb_msgHistCount;

    // The order has to follow boolKeys, since widget() pairs the two by index: entry 0,
    // ck_alertOpenChats, goes with alert-for-already-open-chats, and entry 5,
    // ck_showStatusPriority, with status-with-priority. ck_chatSoftReturn is left out because it
    // has no boolean option.
    QList<QCheckBox *> boolBoxes() const
    {
        return { ck_alertOpenChats, ck_raiseChatWindow, ck_switchTabOnMessage, ck_smallChats, ck_showStatusChanges,
            ck_showStatusPriority };
    }
};

OptionsTabChat::OptionsTabChat(QObject *parent)
    : OptionsTab(
        parent, "chat", QByteArray(), tr("Chat"), tr("Configure the chat dialog"), QStringLiteral("kiv/start-chat"))
{
}

OptionsTabChat::~OptionsTabChat()
{
    // The group was created without a parent, so the page has to delete it. Its buttons belong to
    // the form and are not deleted with it.
    delete defaultActionGroup;
}

// Returns the form once, without a parent, for the caller to place. While that form exists a
// further call gives null, not the same form again.
QWidget *OptionsTabChat::widget()
{
    if (w)
        return nullptr;
    w = new OptChatUI(nullptr);
    defaultActionGroup = new QButtonGroup;
    defaultActionGroup->setExclusive(true);
    // The order counts: applyOptions() reads position 0 in the group as message and position 1 as
    // chat.
    defaultActionGroup->addButton(w->rb_defActMsg);
    defaultActionGroup->addButton(w->rb_defActChat);

    w->rb_defActMsg->setToolTip(tr("Make the default action open a normal message window."));
    w->rb_defActChat->setToolTip(tr("Make the default action open a chat window."));
    w->ck_chatSoftReturn->setToolTip(
        tr("<P>When checked, pressing Enter in a chat window will send your message.  You must use Shift+Enter in "
           "order to create a newline in the chat message.  If unchecked, messages are sent by pressing Alt-S or "
           "Control-Enter, just as they are with regular messages.</P>"));
    w->ck_alertOpenChats->setToolTip(
        tr("Normally, Kivora will not alert you when a new chat message is received in a chat window that is already "
           "open.  Check this option if you want to receive these alerts anyway."));
    w->ck_raiseChatWindow->setToolTip(
        tr("Makes Kivora bring an open chat window to the front of your screen when you receive a new message. It does "
           "not take the keyboard focus, so it will not interfere with your work."));
    w->ck_switchTabOnMessage->setToolTip(
        tr("Makes Kivora switch tab on active tabbed window when you receive a new message. It does not take the "
           "keyboard focus, so it will not interfere with your work."));
    w->ck_smallChats->setToolTip(tr("Makes Kivora open chat windows in compact mode."));
    // Drops entries that would point at the controls of an earlier form.
    table.clear();
    const QList<QCheckBox *> boxes = w->boolBoxes();
    // The loop is bounded by the boxes, so boolKeys needs at least as many entries; a box without
    // a key would read past the end of the array.
    for (int i = 0; i < boxes.size(); ++i)
        table.add(boxes[i], QString::fromLatin1(boolKeys[i]));
    table.add(w->sb_msgHistCount, QStringLiteral("options.ui.chat.history.preload-history-size"));
    return w;
}

void OptionsTabChat::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    if (options->getOption(defaultActionKey).toString() == QLatin1String("message"))
        w->rb_defActMsg->setChecked(true);
    else
        w->rb_defActChat->setChecked(true);
    table.restore(options);
    w->ck_chatSoftReturn->setChecked(returnSends());
}

void OptionsTabChat::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    // With Chat selected the index is 1, which is stored as "chat". With no button checked,
    // checkedButton() is null and the index -1, which also ends up as "chat".
    const int action = defaultActionGroup->buttons().indexOf(defaultActionGroup->checkedButton());
    options->setOption(defaultActionKey, action == 0 ? QStringLiteral("message") : QStringLiteral("chat"));
    table.apply(options);
    // A list the user set up stays as long as it agrees with the box.
    const bool enterSends = w->ck_chatSoftReturn->isChecked();
    // Example: sending is bound to Ctrl+Return and F5, and the box is clear. returnSends() is
    // false as well, so the list is left alone and F5 survives. Ticking the box makes the two
    // differ, and the list is replaced.
    if (returnSends() != enterSends) {
        // Both keys go in because Return and keypad Enter are different keys to Qt. The new list
        // replaces the old one whole, including other sequences bound to sending.
        const QVariantList keys = enterSends
            ? QVariantList { QVariant::fromValue(QKeySequence(Qt::Key_Enter)),
                  QVariant::fromValue(QKeySequence(Qt::Key_Return)) }
            : QVariantList { QVariant::fromValue(QKeySequence(Qt::CTRL | Qt::Key_Enter)),
                  QVariant::fromValue(QKeySequence(Qt::CTRL | Qt::Key_Return)) };
        options->setOption(sendKey, keys);
    }
}
