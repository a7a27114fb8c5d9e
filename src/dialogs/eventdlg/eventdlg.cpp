#include "eventdlg.h"
#include "eventdlg_p.h"

#include "accountenvironment.h"
#include "accountlabel.h"
#include "addurldlg.h"
#include "alerticon.h"
#include "attachview.h"
#include "client.h"
#include "elineedit.h"
#include "iconlabel.h"
#include "iconselectpopup.h"
#include "iconsetfactory.h"
#include "iconwidget.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "kivtooltip.h"
#include "messagewindowsettings.h"
#include "serverinfomanager.h"
#include "shortcutmanager.h"
#include "statustype.h"
#include "strangerrequests.h"
#include "strangerrequestsdlg.h"
#include "textformat.h"
#include "texticonhandler.h"
#include "url.h"
#include "userlistitem.h"
#include "windowhelpers.h"
#include "xdatawidget.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

namespace {

} // namespace

EventDlg::Private::~Private()
{
    delete nextAlertIcon;
}

void EventDlg::Private::updateRequestListButton()
{
    const StrangerRequests *requests = account ? account->strangerRequests() : nullptr;
    const int count = requests ? requests->count() : 0;
    const int others = count - (requests && requests->contains(requestFrom) ? 1 : 0);
    requestListButton->setVisible(!requestFrom.isEmpty() && others > 0);
    requestListButton->setText(EventDlg::tr("All Requests (%1)").arg(QLocale().toString(count)));
}

EventDlg::EventDlg(const XMPP::Jid &jid, KivAccount *account, bool unique)
    : AdvancedWidget<QWidget>(nullptr)
    , d(new Private(this))
{
    d->composing = false;
    d->account = account;
    d->contactList = account ? account->contactList() : nullptr;
    d->jid = jid;
    d->realJid = jid;
    init();
    d->from->setText(expandAddresses(jid.full(), false));
    d->from->setCursorPosition(0);
    doWhois(false);
    d->nextButton->show();
    d->closeButton->setFocus();
    setTime(QDateTime::currentDateTime(), true);
    // A unique window is the contact's message window; the others are never taken for it.
    if (account)
        account->trackDialog(this, unique ? jid : XMPP::Jid());
}

EventDlg::EventDlg(const QString &to, KivContactList *contactList, KivAccount *account)
    : AdvancedWidget<QWidget>(nullptr)
    , d(new Private(this))
{
    d->composing = true;
    d->contactList = contactList ? contactList : account ? account->contactList() : nullptr;
    setAccount(account);
    d->lookupTimer = new QTimer(this);
    d->lookupTimer->setSingleShot(true);
    connect(d->lookupTimer, &QTimer::timeout, this, qOverload<>(&EventDlg::doWhois));
    init();
    if (d->accountChooser && account)
        d->accountChooser->setAccount(account);
    d->sendButton->show();
    d->to->setText(expandAddresses(to));
    d->to->setCursorPosition(0);

    if (d->settings->grabsUrlsFromClipboard()) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        QString text = clipboard->text(QClipboard::Clipboard);
        if (text.isEmpty() && clipboard->supportsSelection())
            text = clipboard->text(QClipboard::Selection);
        if (!text.isEmpty() && text.left(7) == QLatin1String("http://")) {
            d->attachView->urlAdd(text, QString());
            if (clipboard->supportsSelection())
                clipboard->clear(QClipboard::Selection);
            clipboard->clear(QClipboard::Clipboard);
        }
    }

    if (account) {
        setAccount(account);
        buildCompletionList();
        doWhois(true);
    } else {
        QTimer::singleShot(0, this, &QWidget::close);
    }
    if (d->to->text().isEmpty())
        d->to->setFocus();
    else
        d->editor->setFocus();
}

EventDlg::~EventDlg()
{
    // A request closed unanswered makes room for another of the waiting ones.
    if (d->account && !d->requestFrom.isEmpty())
        d->account->strangerRequests()->scheduleRefill();
    delete d;
}

void EventDlg::init()
{
    d->settings = new MessageWindowSettings(d->contactList ? d->contactList->options() : KivOptions::instance(), d);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);

    auto *identityRow = new QHBoxLayout;
    identityRow->setSpacing(4);
    d->identityLabel = new QLabel(tr("Identity:"), this);
    identityRow->addWidget(d->identityLabel);
    if (d->composing) {
        // Follows the accounts that come, go or change while the window is open.
        d->accountChooser = new AccountsComboBox(this);
        d->accountChooser->setObjectName(QStringLiteral("cb_ident"));
        d->accountChooser->setContactList(d->contactList);
        connect(d->accountChooser, &AccountsComboBox::activated, this, &EventDlg::updateIdentity);
        identityRow->addWidget(d->accountChooser);
    } else {
        d->accountLabel = new AccountLabel(this);
        d->accountLabel->setObjectName(QStringLiteral("lb_ident"));
        d->accountLabel->setAccount(d->account);
        d->accountLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        identityRow->addWidget(d->accountLabel);
    }
    main->addLayout(identityRow);
    if (d->contactList)
        connect(d->contactList, &KivContactList::accountCountChanged, this, &EventDlg::updateIdentityVisibility);
    updateIdentityVisibility();

    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(4);
    addressRow->addWidget(new QLabel(d->composing ? tr("To:") : tr("From:"), this));
    d->statusIcon = new IconLabel(this);
    d->statusIcon->setObjectName(QStringLiteral("lb_status"));
    d->statusIcon->setKivIcon(QStringLiteral("status/noauth"));
    KivToolTip::install(d->statusIcon);
    addressRow->addWidget(d->statusIcon);
    if (d->composing) {
        d->to = new ELineEdit(this);
        d->to->setObjectName(QStringLiteral("le_to"));
        connect(d->to, &QLineEdit::textChanged, this, &EventDlg::to_textChanged);
        connect(d->to, &ELineEdit::changeResource, this, &EventDlg::to_changeResource);
        connect(d->to, &ELineEdit::tryComplete, this, &EventDlg::to_tryComplete);
        addressRow->addWidget(d->to);
        addressRow->addWidget(new QLabel(tr("Type:"), this));
        d->typeBox = new QComboBox(this);
        d->typeBox->setObjectName(QStringLiteral("cb_type"));
        d->typeBox->addItem(tr("Normal"));
        d->typeBox->addItem(tr("Chat"));
        addressRow->addWidget(d->typeBox);
    } else {
        d->from = new QLineEdit(this);
        d->from->setObjectName(QStringLiteral("le_from"));
        d->from->setReadOnly(true);
        addressRow->addWidget(d->from);
        addressRow->addWidget(new QLabel(tr("Time:"), this));
        d->timeLabel = new QLabel(this);
        d->timeLabel->setObjectName(QStringLiteral("lb_time"));
        d->timeLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        d->timeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        addressRow->addWidget(d->timeLabel);
    }
    main->addLayout(addressRow);

    d->emoticonButton = new IconToolButton(this);
    d->emoticonButton->setKivIcon(QStringLiteral("kiv/smile"));
    d->emoticonButton->setObjectName(QStringLiteral("tb_emoticons"));
    d->emoticonButton->setToolTip(tr("Select icon"));
    d->emoticonButton->setPopupMode(QToolButton::InstantPopup);
    // Only a composing window takes emoticons, once it has the picker.
    d->emoticonButton->setEnabled(false);
    d->subject = new QLineEdit(this);
    d->subject->setObjectName(QStringLiteral("le_subj"));
    d->counter = new QLabel(QStringLiteral("0"), this);
    d->counter->setObjectName(QStringLiteral("lb_count"));
    d->counter->setToolTip(tr("Message length"));
    d->counter->setFixedWidth(40);
    d->counter->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    d->urlButton = new IconToolButton(this);
    d->urlButton->setObjectName(QStringLiteral("tb_url"));
    d->urlButton->setToolTip(tr("Add URL"));
    connect(d->urlButton, &QToolButton::clicked, this, &EventDlg::addUrl);
    d->infoButton = new IconToolButton(this);
    d->infoButton->setObjectName(QStringLiteral("tb_info"));
    d->infoButton->setToolTip(tr("User info"));
    connect(d->infoButton, &QToolButton::clicked, this, &EventDlg::doInfo);
    d->historyButton = new IconToolButton(this);
    d->historyButton->setObjectName(QStringLiteral("tb_history"));
    d->historyButton->setToolTip(tr("Message history"));
    connect(d->historyButton, &QToolButton::clicked, this, &EventDlg::doHistory);
    for (QWidget *w : QList<QWidget *> { d->emoticonButton, d->urlButton, d->infoButton, d->historyButton })
        w->setFocusPolicy(Qt::NoFocus);

    const bool subjects = d->settings->showsSubjects();
    QHBoxLayout *toolRow = addressRow;
    if (subjects) {
        toolRow = new QHBoxLayout;
        toolRow->setSpacing(4);
        toolRow->addWidget(new QLabel(tr("Subject:"), this));
        toolRow->addWidget(d->subject);
        main->addLayout(toolRow);
        if (!d->composing) {
            d->subject->setReadOnly(true);
            d->urlButton->setEnabled(false);
        }
    } else {
        d->subject->hide();
    }
    toolRow->addWidget(d->counter);
    toolRow->addWidget(d->emoticonButton);
    toolRow->addWidget(d->urlButton);
    toolRow->addWidget(d->infoButton);
    toolRow->addWidget(d->historyButton);

    d->editor = new KivTextView(this);
    d->editor->setObjectName(QStringLiteral("mle"));
    d->editor->setMinimumHeight(50);
    connect(d->editor, &QTextEdit::textChanged, d, &Private::updateCounter);
    if (d->composing) {
        d->editor->setReadOnly(false);
        d->editor->setUndoRedoEnabled(true);
        d->editor->setAcceptRichText(false);
    } else {
        d->editor->setReadOnly(true);
        d->editor->setUndoRedoEnabled(false);
    }
    main->addWidget(d->editor);

    d->attachView = new AttachView(this);
    d->attachView->setObjectName(QStringLiteral("attachView"));
    d->attachView->setFixedHeight(80);
    d->attachView->hide();
    connect(d->attachView, &AttachView::childCountChanged, this, &EventDlg::showHideAttachView);
    connect(d->attachView, &AttachView::actionGCJoin, this, &EventDlg::actionGCJoin);
    d->attachView->setReadOnly(!d->composing);
    if (d->composing)
        QTimer::singleShot(0, d, &Private::ensureEditPosition);
    main->addWidget(d->attachView);

    d->transIdRow = new QWidget(this);
    auto *transLayout = new QHBoxLayout(d->transIdRow);
    transLayout->setContentsMargins(0, 0, 0, 0);
    transLayout->setSpacing(4);
    auto *transLabel = new QLabel(tr("Transaction &identifier:"), d->transIdRow);
    d->transId = new QLineEdit(d->transIdRow);
    d->transId->setObjectName(QStringLiteral("le_transid"));
    transLabel->setBuddy(d->transId);
    transLayout->addWidget(transLabel);
    transLayout->addWidget(d->transId);
    d->transIdRow->hide();
    main->addWidget(d->transIdRow);

    d->formArea = new QWidget(this);
    d->formArea->setObjectName(QStringLiteral("formArea"));
    auto *formLayout = new QVBoxLayout(d->formArea);
    formLayout->setContentsMargins(0, 0, 0, 0);
    d->formInstructions = new QLabel(d->formArea);
    d->formInstructions->setObjectName(QStringLiteral("lb_formInstructions"));
    d->formInstructions->setTextFormat(Qt::RichText);
    d->formInstructions->setWordWrap(true);
    formLayout->addWidget(d->formInstructions);
    d->formWidget = new XDataWidget(d->formArea, d->account ? d->account->client() : nullptr, d->jid,
        d->account && d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
    d->formWidget->setObjectName(QStringLiteral("xdata"));
    formLayout->addWidget(d->formWidget, 1);
    d->formArea->setFocusProxy(d->formWidget);
    d->formArea->hide();
    main->addWidget(d->formArea, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    d->closeButton = new QPushButton(tr("&Close"), this);
    d->closeButton->setObjectName(QStringLiteral("pb_close"));
    d->closeButton->setMinimumWidth(80);
    connect(d->closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(d->closeButton);
    buttons->addStretch();
    d->nextButton = static_cast<IconButton *>(d->button(tr("&Next"), "pb_next"));
    d->nextButton->setEnabled(false);
    d->quoteButton = d->button(tr("&Quote"), "pb_quote");
    d->requestListButton = d->button(tr("All Requests"), "pb_authList", 0);
    d->requestListButton->setToolTip(tr("The subscription requests of everyone outside your contact list"));
    d->forAll = new QCheckBox(tr("For all"), this);
    d->forAll->setObjectName(QStringLiteral("ck_forAll"));
    d->forAll->hide();
    d->denyButton = d->button(tr("&Deny"), "pb_deny");
    d->authButton = d->button(tr("&Add/Auth"), "pb_auth");
    static_cast<IconButton *>(d->authButton)->setKivIcon(QStringLiteral("kiv/addContact"));
    d->sendButton = d->button(tr("&Send"), "pb_send");
    d->chatButton = d->button(tr("&Chat"), "pb_chat");
    d->replyButton = d->button(tr("&Reply"), "pb_reply");
    d->confirmButton = d->button(tr("C&onfirm"), "pb_httpConfirm");
    d->httpDenyButton = d->button(tr("&Deny"), "pb_httpDeny");
    d->submitButton = d->button(tr("&Submit"), "pb_formSubmit");
    d->cancelButton = d->button(tr("&Cancel"), "pb_formCancel");
    for (QWidget *w : QList<QWidget *> { d->nextButton, d->quoteButton, d->requestListButton, d->forAll, d->denyButton,
             d->authButton, d->sendButton, d->chatButton, d->replyButton, d->confirmButton, d->httpDenyButton,
             d->submitButton, d->cancelButton })
        buttons->addWidget(w);
    main->addLayout(buttons);
    connect(d->nextButton, &QPushButton::clicked, this, &EventDlg::doReadNext);
    connect(d->quoteButton, &QPushButton::clicked, this, &EventDlg::doQuote);
    connect(d->denyButton, &QPushButton::clicked, this, &EventDlg::doDeny);
    connect(d->authButton, &QPushButton::clicked, this, &EventDlg::doAuth);
    connect(d->sendButton, &QPushButton::clicked, this, &EventDlg::doSend);
    connect(d->chatButton, &QPushButton::clicked, this, &EventDlg::doChat);
    connect(d->replyButton, &QPushButton::clicked, this, &EventDlg::doReply);
    connect(d->confirmButton, &QPushButton::clicked, this, &EventDlg::doHttpConfirm);
    connect(d->httpDenyButton, &QPushButton::clicked, this, &EventDlg::doHttpDeny);
    connect(d->submitButton, &QPushButton::clicked, this, &EventDlg::doFormSubmit);
    connect(d->cancelButton, &QPushButton::clicked, this, &EventDlg::doFormCancel);
    connect(d->requestListButton, &QPushButton::clicked, this, [this] { StrangerRequestsDlg::open(d->account); });
    if (!d->composing && d->account) {
        const StrangerRequests *requests = d->account->strangerRequests();
        for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
            connect(requests, signal, d, &Private::updateRequestListButton);
        connect(requests, &QAbstractItemModel::modelReset, d, &Private::updateRequestListButton);
    }

    setTabOrder(d->composing ? static_cast<QWidget *>(d->to) : d->from, d->subject);
    setTabOrder(d->subject, d->editor);
    // The layout's own hint fits the fields to their shortest; a saved size goes over this.
    resize(sizeHint().expandedTo(QSize(560, 420)));
    setGeometryOptionPath(QStringLiteral("options.ui.message.size"));
    optionsUpdate();
    ShortcutManager::connect(QStringLiteral("common.user-info"), this, SLOT(doInfo()));
    ShortcutManager::connect(QStringLiteral("common.history"), this, SLOT(doHistory()));
}

bool EventDlg::messagingEnabled()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.ui.message.enabled"), true).toBool();
}

KivAccount *EventDlg::account() const
{
    return d->account;
}

void EventDlg::setAccount(KivAccount *account)
{
    if (d->account)
        disconnect(d->account, &KivAccount::updatedActivity, this, &EventDlg::accountUpdatedActivity);
    d->account = account;
    if (account)
        connect(account, &KivAccount::updatedActivity, this, &EventDlg::accountUpdatedActivity);
}

void EventDlg::setHtml(const QString &html)
{
    d->editor->clear();
    d->editor->appendText(html);
}

void EventDlg::setSubject(const QString &subject)
{
    d->subject->setText(subject);
}

void EventDlg::setThread(const QString &thread)
{
    d->thread = thread;
}

void EventDlg::setAddUrlOnShow()
{
    d->addUrlOnShow = true;
}

bool EventDlg::forAllChecked() const
{
    return d->forAll->isChecked();
}

void EventDlg::setTime(const QDateTime &time, bool late)
{
    QString text
        = QStringLiteral("<nobr>") + QLocale().toString(time, QLocale::ShortFormat) + QStringLiteral("</nobr>");
    if (late)
        text = QStringLiteral("<font color=\"red\">") + text + QStringLiteral("</font>");
    if (d->timeLabel)
        d->timeLabel->setText(text);
}

void EventDlg::setEmoticonPopup(IconSelectPopup *popup)
{
    if (d->emoticonPopup)
        disconnect(d->emoticonPopup, nullptr, d, nullptr);
    d->emoticonPopup = popup;
    d->emoticonButton->setMenu(popup);
    d->emoticonButton->setEnabled(popup && d->composing);
    if (popup) {
        connect(popup, &IconSelectPopup::textSelected, d, qOverload<const QString &>(&Private::addEmoticon));
    }
}

void EventDlg::Private::addEmoticon(const KivIcon *icon)
{
    if (icon)
        addEmoticon(icon->defaultText());
}

void EventDlg::Private::addEmoticon(const QString &text)
{
    // The picker is shared by all windows: only the one the user works in takes it.
    if (composing && dialog->isActiveWindow())
        insertEmoticonText(editor, text);
}

void EventDlg::setMulticastLookup(const MulticastLookup &lookup)
{
    d->multicastLookup = lookup;
}

void EventDlg::optionsUpdate()
{
    QFont font;
    font.fromString(d->settings->font());
    d->editor->setFont(font);
    doWhois(true);
    d->counter->setVisible(d->composing && d->settings->showsCharacterCount());
    d->emoticonButton->setVisible(d->settings->offersEmoticons());
    d->urlButton->setKivIcon(QStringLiteral("kiv/www"));
    d->infoButton->setKivIcon(QStringLiteral("kiv/vCard"));
    d->historyButton->setKivIcon(QStringLiteral("kiv/history"));
    if (d->nextAmount > 0 && d->nextAlertIcon)
        d->nextButton->forceSetKivIcon(d->nextAlertIcon);
    const KivIcon *icon = d->composing ? IconsetFactory::iconPtr(QStringLiteral("kiv/sendMessage")) : d->lastEventIcon;
    if (icon)
        setWindowIcon(icon->icon());
}

void EventDlg::closeAfterReply()
{
    if (d->nextAmount == 0)
        close();
}

void EventDlg::updateReadNext(const KivIcon *icon, int count)
{
    const int old = d->nextAmount;
    delete d->nextAlertIcon;
    d->nextAlertIcon = icon ? new AlertIcon(icon) : nullptr;
    d->nextAmount = count;
    if (count != 0) {
        d->nextButton->setEnabled(true);
        d->nextButton->setText(tr("&Next") + QStringLiteral(" - %1").arg(count));
        d->nextButton->forceSetKivIcon(d->nextAlertIcon);
        if (count > old)
            d->nextButton->setFocus();
        return;
    }
    delete d->nextAlertIcon;
    d->nextAlertIcon = nullptr;
    d->nextButton->forceSetKivIcon(nullptr);
    d->nextButton->setEnabled(false);
    d->nextButton->setText(tr("&Next"));
    if (d->replyButton->isVisible() && d->replyButton->isEnabled())
        d->replyButton->setFocus();
    else if (d->authButton->isVisible())
        d->authButton->setFocus();
    else if (d->transIdRow->isVisible())
        d->transId->setFocus();
    else if (d->httpDenyButton->isVisible())
        d->httpDenyButton->setFocus();
}

void EventDlg::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence key(event->key() | (event->modifiers() & ~Qt::KeypadModifier));
    ShortcutManager *shortcuts = ShortcutManager::instance();
    if (shortcuts->shortcuts(QStringLiteral("common.close")).contains(key))
        close();
    else if (shortcuts->shortcuts(QStringLiteral("message.send")).contains(key))
        doSend();
    else if (shortcuts->shortcuts(QStringLiteral("common.hide")).contains(key))
        hide();
    else
        event->ignore();
}

void EventDlg::showEvent(QShowEvent *event)
{
    AdvancedWidget<QWidget>::showEvent(event);
    if (d->addUrlOnShow) {
        d->addUrlOnShow = false;
        QTimer::singleShot(1, this, &EventDlg::addUrl);
    }
}

void EventDlg::updateIdentity(KivAccount *account)
{
    if (!account) {
        close();
        return;
    }
    setAccount(account);
    buildCompletionList();
    doWhois(true);
}

void EventDlg::updateIdentityVisibility()
{
    const bool several = d->contactList && d->contactList->enabledAccounts().size() > 1;
    d->identityLabel->setVisible(several);
    if (d->accountChooser)
        d->accountChooser->setVisible(several);
    if (d->accountLabel)
        d->accountLabel->setVisible(several);
}

void EventDlg::accountUpdatedActivity() { }

void EventDlg::doInfo()
{
    if (d->account && !d->jid.isEmpty())
        d->account->actionInfo(d->jid, true);
}

void EventDlg::doHistory()
{
    if (d->account && !d->jid.isEmpty())
        d->account->actionHistory(XMPP::Jid(d->jid.bare()));
}

void EventDlg::showHideAttachView()
{
    d->attachView->setVisible(d->attachView->count() > 0);
}

void EventDlg::addUrl()
{
    auto *dialog = new AddUrlDlg(this);
    if (dialog->exec() == QDialog::Accepted)
        d->attachView->urlAdd(dialog->le_url->text(), dialog->le_desc->text());
    delete dialog;
}

void EventDlg::actionGCJoin(const QString &room, const QString &password)
{
    emit aJoin(XMPP::Jid(XMPP::Jid(room).bare()), password);
}

void EventDlg::warn(const QString &text, QWidget *focus)
{
    // Not modal for the program: the window stays usable and nothing waits on the box.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("warning"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    if (focus)
        focus->setFocus();
}
