/*
 * Builds the status form, lets the user or a preset fill it in, and reports one answer by signal.
 * Both constructors store what they serve and end in build(); setTargetJid() and setTargetJids()
 * then change which signal doButton() emits. A single-shot timer stands in for the Set button
 * until some input stops it. doButton() can save a preset first, then records the values as the
 * last used ones, emits and accepts, while Cancel and closing the window end in reject(). The
 * answered flag keeps the two outcomes from both being reported.
 */
#include "statussetdlg.h"

#include "accountenvironment.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "priorityvalidator.h"
#include "shortcutmanager.h"
#include "statuscombobox.h"
#include "statushost.h"
#include "statuspreset.h"
#include "statustype.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString dialogPresetsOption = QStringLiteral("options.status.presets");

} // namespace

// The state behind the dialog. The widgets belong to the dialog as their parent, so the bare
// pointers here are not deleted by this class.
class StatusSetDlg::Private {
public:
    // Where a saved preset is announced: the dialog's own host, else the account's.
    StatusHost *presetsHost() const
    {
        if (host)
            return host;
        AccountEnvironment *environment = account ? account->environment() : nullptr;
        return environment ? environment->statusHost() : nullptr;
    }

    // Asks for the new preset's name and stores the preset; false when the user gave up.
    bool saveAsPreset(StatusSetDlg *dialog, const QString &message);

    // Host and account are watched, not owned: either may go while the dialog is open, and the
    // pointer then turns null.
    QPointer<StatusHost> host;
    QPointer<KivAccount> account;
    bool forAllAccounts = false;
    // Only the starting values of the form; the status sent out is built anew from the widgets.
    XMPP::Status status;
    bool withPriority = false;
    QTextEdit *message = nullptr;
    StatusComboBox *statusBox = nullptr;
    QComboBox *presetBox = nullptr;
    QLineEdit *priority = nullptr;
    QCheckBox *save = nullptr;
    XMPP::Jid targetJid;
    QList<XMPP::Jid> targetJids;
    // 0 an account or all accounts, 1 one JID, 2 a list of JIDs.
    int mode = 0;
    QTimer autoSet;
    // Set once the dialog has given its answer: nothing may follow it.
    bool answered = false;
    // True while the question for the preset's name is open. Its nested event loop still delivers
    // timers and shortcuts, so doButton() can be called again in the meantime.
    bool asking = false;
};

// Asks again until the name is usable or the user cancels. A blank or taken name brings an error
// and another round; nothing is stored before the loop ends.
bool StatusSetDlg::Private::saveAsPreset(StatusSetDlg *dialog, const QString &text)
{
    KivOptions *options = KivOptions::instance();
    QString name;
    for (;;) {
        bool ok = false;
        // The last name goes back in as the starting text, so a refused one can be corrected
        // instead of typed again.
        name = QInputDialog::getText(dialog, appCaption(StatusSetDlg::tr("New Status Preset")),
            StatusSetDlg::tr("Please enter a name for the new status preset:"), QLineEdit::Normal, name, &ok);
        if (!ok)
            return false;
        if (name.isEmpty()) {
            QMessageBox::critical(dialog, StatusSetDlg::tr("Error"), StatusSetDlg::tr("Can't create a blank preset!"));
            continue;
        }
        // Presets are found by name, in the menu as well as in this dialog, so two with the same
        // name could not be told apart.
        if (options->mapKeyList(dialogPresetsOption).contains(name)) {
            QMessageBox::critical(
                dialog, StatusSetDlg::tr("Error"), StatusSetDlg::tr("You already have a preset with that name!"));
            continue;
        }
        break;
    }
    StatusPreset preset(name, text, currentStatusType(statusBox));
    // An empty field sets no priority on the preset, while "0" sets the priority 0.
    if (!priority->text().isEmpty())
        preset.setPriority(priority->text().toInt());
    preset.toOptions(options);
    options->mapPut(dialogPresetsOption, name);
    // Announced only after the preset is in the options, because listening menus read them again
    // during this call.
    if (StatusHost *announcer = presetsHost())
        announcer->emitStatusPresetsChanged();
    return true;
}

StatusSetDlg::StatusSetDlg(KivAccount *account, const XMPP::Status &status, bool withPriority)
    : QDialog(nullptr)
    , d(new Private)
{
    d->account = account;
    d->status = status;
    d->withPriority = withPriority;
    if (account) {
        account->trackDialog(this, XMPP::Jid());
        // A dialog for an account that is gone has nothing left to serve.
        connect(account, &KivAccount::accountDestroyed, this, &QWidget::close);
    }
    setWindowTitle(appCaption(tr("Set Status: %1").arg(account ? account->name() : QString())));
    // Runs last, as it reads the account, the status and the priority flag stored above.
    build();
}

StatusSetDlg::StatusSetDlg(StatusHost *host, const XMPP::Status &status, bool withPriority)
    : QDialog(nullptr)
    , d(new Private)
{
    d->host = host;
    d->forAllAccounts = true;
    d->status = status;
    d->withPriority = withPriority;
    if (host)
        host->trackDialog(this);
    setWindowTitle(appCaption(tr("Set Status: All accounts")));
    build();
}

StatusSetDlg::~StatusSetDlg()
{
    // Both pointers are null if their object went first or was never given, so the dialog signs
    // off only where someone is left to tell.
    if (d->account)
        d->account->untrackDialog(this);
    if (d->host)
        d->host->untrackDialog(this);
    delete d;
}

void StatusSetDlg::build()
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/action_direct_presence")))
        setWindowIcon(icon->icon());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    top->addWidget(new QLabel(tr("Status:"), this));
    // The host's settings come first, then those of the account's contact list. If both are
    // missing the pointer stays null and the combo box falls back to the process-wide options.
    const StatusSettings *statusSettings = d->host ? d->host->statusSettings() : nullptr;
    if (!statusSettings && d->account && d->account->contactList())
        statusSettings = d->account->contactList()->statusSettings();
    d->statusBox = new StatusComboBox(this, d->status.type(), statusSettings);
    d->statusBox->setObjectName(QStringLiteral("cb_status"));
    top->addWidget(d->statusBox, 3);
    top->addWidget(new QLabel(tr("Priority:"), this));
    d->priority = new QLineEdit(this);
    d->priority->setObjectName(QStringLiteral("le_priority"));
    d->priority->setMinimumWidth(30);
    d->priority->setValidator(new PriorityValidator(d->priority));
    top->addWidget(d->priority, 1);
    top->addWidget(new QLabel(tr("Preset:"), this));
    d->presetBox = new QComboBox(this);
    d->presetBox->setObjectName(QStringLiteral("cb_preset"));
    top->addWidget(d->presetBox, 3);

    KivOptions *options = KivOptions::instance();
    // Index 0 stands for no preset, and chooseStatusPreset() relies on that. The names after it
    // are added unchanged, because the item's text is the key for the lookup.
    d->presetBox->addItem(tr("<None>"));
    for (const QVariant &name : options->mapKeyList(dialogPresetsOption, true)) {
        StatusPreset preset;
        preset.fromOptions(options, name.toString());
        preset.offeredStatus(options);
        d->presetBox->addItem(KivIconset::instance()->status(preset.status()).icon(), preset.name());
    }
    connect(d->presetBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &StatusSetDlg::chooseStatusPreset);

    d->message = new QTextEdit(this);
    d->message->setObjectName(QStringLiteral("te_message"));
    d->message->setAcceptRichText(false);
    d->message->setMinimumHeight(50);
    d->message->setPlainText(d->status.status());
    // With the old message selected, the first key typed replaces it.
    d->message->selectAll();
    layout->addWidget(d->message);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    auto *setButton = new QPushButton(tr("&Set"), this);
    setButton->setObjectName(QStringLiteral("pb_set"));
    buttons->addWidget(setButton);
    buttons->addStretch(1);
    d->save = new QCheckBox(tr("Sa&ve as Preset"), this);
    d->save->setObjectName(QStringLiteral("ck_save"));
    buttons->addWidget(d->save);
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(tr("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("pb_cancel"));
    buttons->addWidget(cancelButton);

    // Otherwise the field stays empty, which doButton() reports as no priority.
    if (d->withPriority)
        d->priority->setText(QString::number(d->status.priority()));

    connect(setButton, &QPushButton::clicked, this, &StatusSetDlg::doButton);
    connect(cancelButton, &QPushButton::clicked, this, &StatusSetDlg::cancel);
    // SLOT() passes the slot's name as text, so renaming doButton() would still compile but leave
    // its shortcut without a target.
    ShortcutManager::connect(QStringLiteral("common.close"), this, SLOT(close()));
    ShortcutManager::connect(QStringLiteral("status.set"), this, SLOT(doButton()));

    d->message->setFocus();
    resize(400, 240);

    // Any choice the user starts making stops the status from being set behind the
    // user's back: the dialog then waits for Set.
    for (QWidget *input :
        std::initializer_list<QWidget *> { d->statusBox, d->presetBox, d->priority, d->save, d->message }) {
        // Keys that change no value, such as moving the cursor in the message, cause none of the
        // change signals connected below; the filter notices them.
        input->installEventFilter(this);
    }
    connect(d->statusBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &StatusSetDlg::stopAutoSet);
    // The list a combo box drops down is a widget of its own, which the filter does not watch, so
    // moving through it is noticed by this signal.
    connect(d->presetBox, qOverload<int>(&QComboBox::highlighted), this, &StatusSetDlg::stopAutoSet);
    connect(d->statusBox, qOverload<int>(&QComboBox::highlighted), this, &StatusSetDlg::stopAutoSet);
    connect(d->priority, &QLineEdit::textEdited, this, &StatusSetDlg::stopAutoSet);
    connect(d->save, &QCheckBox::toggled, this, &StatusSetDlg::stopAutoSet);
    connect(d->message, &QTextEdit::textChanged, this, &StatusSetDlg::stopAutoSet);

    d->autoSet.setSingleShot(true);
    d->autoSet.setInterval(5000);
    // The timer fires once. If the form opened with a message, the time runs out without effect
    // and the dialog stays until the user acts.
    connect(&d->autoSet, &QTimer::timeout, this, [this] {
        if (d->message->toPlainText().isEmpty())
            doButton();
    });
    d->autoSet.start();
}

void StatusSetDlg::stopAutoSet()
{
    d->autoSet.stop();
}

// Only looks on: the event is passed along, so the click or key still does its work in the input.
bool StatusSetDlg::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        stopAutoSet();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// To be called before the dialog gives its answer, since doButton() reads the mode only when it
// emits. Of this and setTargetJids(), the later call decides.
void StatusSetDlg::setTargetJid(const XMPP::Jid &jid)
{
    d->targetJid = jid;
    setWindowTitle(appCaption(tr("Set Status for %1").arg(jid.full())));
    d->mode = 1;
}

void StatusSetDlg::setTargetJids(const QList<XMPP::Jid> &jids)
{
    d->targetJids = jids;
    setWindowTitle(appCaption(tr("Set Status for group")));
    d->mode = 2;
}

void StatusSetDlg::setAutoSetDelay(int msecs)
{
    d->autoSet.setInterval(msecs);
    // A timer already stopped by the user's input must stay stopped, so only a running one is
    // started again, with the full new delay from now.
    if (d->autoSet.isActive())
        d->autoSet.start();
}

void StatusSetDlg::chooseStatusPreset(int index)
{
    // Choosing "<None>" leaves the form as it is and does not undo an earlier preset.
    if (index <= 0)
        return;
    KivOptions *options = KivOptions::instance();
    const std::optional<QString> path = options->mapLookup(dialogPresetsOption, d->presetBox->itemText(index));
    if (!path)
        return;
    // A preset replaces all three inputs. Without a forced priority the field is cleared, so a
    // number from the preset chosen before does not linger.
    d->message->setPlainText(options->getOption(*path + QStringLiteral(".message")).toString());
    if (options->getOption(*path + QStringLiteral(".force-priority")).toBool())
        d->priority->setText(QString::number(options->getOption(*path + QStringLiteral(".priority")).toInt()));
    else
        d->priority->clear();
    XMPP::Status preset;
    preset.setType(options->getOption(*path + QStringLiteral(".status")).toString());
    // The stored type is passed on and fitted to the box here: a preset with extended away selects
    // Away when that entry is switched off.
    fillStatusCombo(d->statusBox, preset.type());
}

void StatusSetDlg::doButton()
{
    // A second press, or the wait running out under the preset question, finds it done.
    if (d->answered || d->asking)
        return;
    stopAutoSet();
    const QString text = d->message->toPlainText().trimmed();
    // Written back so the form shows what would be sent if the dialog stays open: "  Lunch "
    // becomes "Lunch".
    d->message->setPlainText(text);
    if (d->save->isChecked()) {
        d->asking = true;
        // While the name is being asked for, the dialog can be closed and deleted, for instance
        // because its account goes. The private data is gone with it, so this is checked before
        // anything in it is touched.
        const QPointer<StatusSetDlg> alive(this);
        const bool saved = d->saveAsPreset(this, text);
        if (!alive)
            return;
        d->asking = false;
        // Giving up on the name sends nothing. The form stays open with its timer stopped, so only
        // another Set or Cancel ends it.
        if (!saved)
            return;
    }

    const XMPP::Status::Type type = currentStatusType(d->statusBox);
    const QString priorityText = d->priority->text();
    KivOptions *options = KivOptions::instance();
    // Stored as text so that an empty field is remembered as empty and not as 0.
    options->setOption(QStringLiteral("options.status.last-priority"), priorityText);
    options->setOption(QStringLiteral("options.status.last-message"), text);
    options->setOption(QStringLiteral("options.status.last-status"), XMPP::Status(type).typeString());

    XMPP::Status status(type, text, 0);
    const bool withPriority = !priorityText.isEmpty();
    // A lone "-" on the way to a negative number counts as 0.
    if (withPriority)
        status.setPriority(priorityText.toInt());
    // Set before the signal goes out: a listener that closes the dialog in response ends in
    // reject(), which must not report a cancellation as well.
    d->answered = true;
    // The signals for JIDs have no flag for the priority, so with an empty field their listeners
    // just see the 0 given above.
    if (d->mode == 1)
        emit setJid(d->targetJid, status);
    else if (d->mode == 2)
        emit setJidList(d->targetJids, status);
    else
        emit set(status, withPriority, true);
    accept();
}

void StatusSetDlg::cancel()
{
    reject();
}

// QDialog leads Escape and the closing of a visible window here too, so cancelled() covers them as
// well as the button. After an answer this only closes the dialog.
void StatusSetDlg::reject()
{
    stopAutoSet();
    if (!d->answered) {
        d->answered = true;
        emit cancelled();
    }
    QDialog::reject();
}
