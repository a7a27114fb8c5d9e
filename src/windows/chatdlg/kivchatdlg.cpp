/*
 * Lays out the one-to-one chat window and joins its buttons, menus, contact selector, command line
 * and OpenPGP controls to the account and to the base class. create() stores the shared action
 * registry and emoticon popup and then calls buildUi(), since the widgets made there depend on
 * both. Contact updates refill the selector and may move the chat to another resource; the result
 * goes back through setJid(). Typed text leaves through doSend(), which hands it to the command
 * manager while the command line is open and to the base class otherwise. Runs of gpg are
 * asynchronous children of the window, and their answers arrive in callbacks that the destructor
 * cuts off.
 */
#include "kivchatdlg.h"
#include "avcall.h"
#include "kivmedia.h"

#include "accountenvironment.h"
#include "accountlabel.h"
#include "actionlineedit.h"
#include "actionlist.h"
#include "activecontactsmenu.h"
#include "avatarfactory.h"
#include "chatedit.h"
#include "chateditproxy.h"
#include "chatsessionsettings.h"
#include "chatsplitter.h"
#include "chatview.h"
#include "chatwindowsettings.h"
#include "client.h"
#include "fileutil.h"
#include "gpgprocess.h"
#include "iconaction.h"
#include "iconlabel.h"
#include "iconselectpopup.h"
#include "iconsetfactory.h"
#include "jt_clientversion.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "lastactivitytask.h"
#include "mcmdmanager.h"
#include "mcmdsimplesite.h"
#include "mcmdsimplestate.h"
#include "mcmdtabcompletion.h"
#include "notyetavailable.h"
#include "pixmapratiolabel.h"
#include "pluginmanager.h"
#include "rooms.h"
#include "sendbuttontemplatesmenu.h"
#include "shortcutmanager.h"
#include "tabdlg.h"
#include "timelinepresenter.h"
#include "typeaheadfind.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtXml/QDomElement>

#include <functional>

namespace {

// Set right before a switch of the chat's JID whose nested selector rebuild must be skipped.
bool selectorRebuildGuard = false;

// The tool bar and the status icon take the system iconset's size; a set that gives none
// keeps the usual 16.
int systemIconSize()
{
    const int size = KivIconset::instance()->system().iconSize();
    return size > 0 ? size : 16;
}

// Runs gpg without waiting for it: done gets whether it ended well and what it printed.
// The run belongs to the window, which ends it unanswered when it closes first.
void runGpgLater(QObject *window, const QStringList &arguments, std::function<void(bool, const QString &)> done)
{
    auto *gpg = new GpgProcess(window);
    // The process itself is the context of its callbacks, so they vanish with it. It is released
    // by deleteLater(), because it is still emitting the signal at that moment.
    QObject::connect(gpg, &QProcess::finished, gpg, [gpg, done](int, QProcess::ExitStatus) {
        done(gpg->success(), QString::fromUtf8(gpg->readAllStandardOutput()));
        gpg->deleteLater();
    });
    QObject::connect(gpg, &QProcess::errorOccurred, gpg, [gpg, done](QProcess::ProcessError error) {
        // Every other error ends in finished() as well.
        if (error != QProcess::FailedToStart)
            return;
        done(false, QString());
        gpg->deleteLater();
    });
    // A gpg that never answers is killed, which ends the run as a failure.
    QTimer::singleShot(30000, gpg, [gpg] { gpg->kill(); });
    // Started last: a program that cannot be started may be reported before start() returns, and
    // the handlers must be in place by then.
    gpg->start(arguments, QIODevice::ReadOnly);
}

// Field n of the first line of a colon listing that starts with kind.
QString listingField(const QString &listing, QLatin1String kind, int n)
{
    // The first matching line wins, and a line too short for field n gives an empty string. For
    // example "fpr:::::::::ABCD:" splits into "fpr", eight empty fields and "ABCD", which is
    // therefore field 9.
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.value(0) == kind)
            return fields.value(n).trimmed();
    }
    return QString();
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// The command manager works on the site, and the completion works on the manager. Manager and site
// are deleted by hand in the destructor, while the provider is a child of the window. No widgets
// exist yet: they are made when create() calls buildUi().
KivChatDlg::KivChatDlg(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager, PluginManager *plugins)
    : ChatDlg(jid, account, tabManager)
    , commandSite(new MCmdSimpleSite)
    , commandManager(new MCmdManager(commandSite))
    , commandCompletion(new MCmdTabCompletion(commandManager, this))
    , commandProvider(new ChatDlgMCmdProvider(this))
    , plugins(plugins)
{
    commandManager->registerProvider(commandProvider);
    presenter()->setPluginFiller([this](QWidget *target, const QString &shortName) {
        if (this->plugins)
            this->plugins->fillChatToolbar(this, target, this->account(), this->jid(), shortName);
    });
    if (SendButtonTemplatesMenu *templates = templatesMenu()) {
        connect(templates, &SendButtonTemplatesMenu::doPasteAndSend, this, &KivChatDlg::doPasteAndSend);
        connect(templates, &SendButtonTemplatesMenu::doEditTemplates, this, &KivChatDlg::editTemplates);
        connect(templates, &SendButtonTemplatesMenu::doTemplateText, this, &KivChatDlg::sendTemp);
    }
    connect(account, &KivAccount::addedContact, this, qOverload<KivContact *>(&KivChatDlg::updateContactAdding));
    connect(account, &KivAccount::removedContact, this, qOverload<KivContact *>(&KivChatDlg::updateContactAdding));
    connect(account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact), this,
        qOverload<const XMPP::Jid &>(&KivChatDlg::updateContactAdding));
    // removedContact comes while the roster still holds the item; this one once it is gone.
    connect(account, &KivAccount::removeContact, this, qOverload<const XMPP::Jid &>(&KivChatDlg::updateContactAdding));
}

// Whatever could still call into the window is cut before its members go. The command manager is
// deleted before the site that it was given.
KivChatDlg::~KivChatDlg()
{
    delete ownActions;
    // The menu is shared by all windows and outlives this one.
    if (SendButtonTemplatesMenu *templates = templatesMenu())
        templates->disconnect(this);
    delete commandManager;
    delete commandSite;
    // gpg still running for this window answers nobody.
    for (GpgProcess *gpg : findChildren<GpgProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Disconnected before it is killed: waiting for the end would otherwise emit finished()
        // and run a callback on a window that is half destroyed. The wait is limited to one second
        // for each process.
        gpg->disconnect();
        gpg->kill();
        gpg->waitForFinished(1000);
        delete gpg;
    }
}

KivChatDlg *KivChatDlg::create(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager,
    const MetaActionList *actionRegistry, IconSelectPopup *emoticons, PluginManager *plugins)
{
    auto *dialog = new KivChatDlg(jid, account, tabManager, plugins);
    // Both must be set before buildUi(), because initToolButtons reads them. Without a registry
    // most actions are missing; without a popup the emoticon button is disabled.
    dialog->actionRegistry = actionRegistry;
    dialog->emoticonPopup = emoticons;
    dialog->buildUi();
    return dialog;
}

// Gives null before initToolButtons has run and for a name the registry did not supply. Callers
// test the result, so a missing action just leaves its button or menu entry out.
QAction *KivChatDlg::chatAction(const QString &name) const
{
    return ownActions ? ownActions->action(name) : nullptr;
}

void KivChatDlg::initToolButtons()
{
    // Pasted files and recorded notes are shared with the peer, where the program shares
    // files at all; without that the record button stays disabled and says why.
    AccountEnvironment *environment = account()->environment();
    const bool canShare = environment && environment->fileSharingManager();
    if (canShare)
        connect(this, &ChatDlg::fileSharingRequested, this, &ChatDlg::shareMimeData, Qt::UniqueConnection);
    // Made even when there is no registry to copy from: createWidgets adds its own "chat_pgp"
    // action to this list afterwards.
    ownActions = new ActionList(QString(), 0, false);
    if (emoticonPopup) {
        tbEmoticons->setMenu(emoticonPopup.data());
        connect(emoticonPopup.data(), &IconSelectPopup::textSelected, this, &ChatDlg::addEmoticon);
    } else {
        tbEmoticons->setEnabled(false);
    }
    if (!actionRegistry)
        return;
    // The window works on copies, so checking, disabling or hiding an action here does not touch
    // the same action in other chats.
    presenter()->copyActions(
        ownActions, actionRegistry, { KivActionList::ListTypeChat, KivActionList::ListTypeCommon });

    // Connects a slot only where the action exists, so a registry with fewer actions needs no
    // special case.
    auto wire = [this](const char *name, auto slot) {
        if (QAction *action = chatAction(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, slot);
    };
    wire("chat_clear", &KivChatDlg::doClearButton);
    wire("chat_find", [this] { findBar->toggleVisibility(); });
    wire("chat_voice", [this] {
        if (account()->ensureConnected(this))
            account()->actionVoice(jid());
    });
    wire("chat_file", &KivChatDlg::doFile);
    wire("chat_info", &KivChatDlg::doInfo);
    wire("chat_history", &KivChatDlg::doHistory);
    wire("chat_compact", &KivChatDlg::toggleSmallChat);
    wire("chat_pin_tab", &KivChatDlg::pinTab);
    wire("chat_paste_send", &KivChatDlg::doPasteAndSend);
    wire("chat_active_contacts", &KivChatDlg::actActiveContacts);
    wire("chat_add_contact", &KivChatDlg::addContact);
    wire("chat_share_files", &ChatDlg::shareFiles);
    if (QAction *share = chatAction(QStringLiteral("chat_share_files")); share && !canShare)
        NotYetAvailable::mark(share);
    // The editor of the moment: the holder replaces it when the editor kind changes.
    wire("chat_html_text", [this] {
        if (ChatEdit *edit = chatEdit())
            edit->doHTMLTextMenu();
    });
    if (QAction *icon = chatAction(QStringLiteral("chat_icon"))) {
        if (emoticonPopup)
            icon->setMenu(emoticonPopup.data());
        else
            icon->setVisible(false);
    }
    if (QAction *voice = chatAction(QStringLiteral("chat_voice")))
        tbVoice->setDefaultAction(voice);
    connect(KivMedia::providerWatch(), &KivMedia::ProviderWatch::changed, this, &KivChatDlg::updateVoiceCall,
        Qt::UniqueConnection);
    contactFeaturesChanged();
    if (QAction *templates = chatAction(QStringLiteral("chat_templates")))
        templates->setMenu(templatesMenu());
    pasteAndSendAction = chatAction(QStringLiteral("chat_paste_send"));
    if (QAction *pgp = chatAction(QStringLiteral("chat_pgp")))
        pgpAction = pgp;
}

void KivChatDlg::contactFeaturesChanged()
{
    QAction *file = chatAction(QStringLiteral("chat_file"));
    // An action marked as not yet available carries its own explanation, which enabling it and
    // setting the tool tip would overwrite.
    if (!file || NotYetAvailable::isMarked(file))
        return;
    // Clients without Jingle file transfer get stream-initiation offers instead.
    file->setEnabled(account()->isAvailable());
    file->setToolTip(tr("Send File"));
}

void KivChatDlg::doFile()
{
    if (!account()->ensureConnected(this))
        return;
    const QStringList files = FileUtil::chooseFilesToOpen(this, tr("Send Files"), QString());
    if (!files.isEmpty())
        account()->sendFiles(jid(), files);
}

// Refills the whole bar from the configured names. It runs at set-up, after a change of options
// and when a plug-in is enabled. A name for which the callback returns null gets no button.
void KivChatDlg::updateToolbuttons()
{
    const QStringList names = windowSettings()->chatToolbarActions();
    presenter()->fillToolbar(toolbar, names, QStringLiteral("chat_"), [this](const QString &name) -> QAction * {
        // Without the OpenPGP plug-in there is no encryption to switch on.
        if (name == QLatin1String("chat_pgp") && !windowSettings()->loadsPgpPlugin())
            return nullptr;
        return chatAction(name);
    });
}

// Runs each time the menu is about to show, so it follows the media provider, the tab rows and the
// tool bar as they are at that moment. clear() does not delete the actions added here, since they
// belong to ownActions; the separators belong to the menu and go with it.
void KivChatDlg::buildMenu()
{
    actionsMenu->clear();
    auto add = [this](const char *name) {
        if (QAction *action = chatAction(QString::fromLatin1(name)))
            actionsMenu->addAction(action);
    };
    add("chat_compact");
    add("chat_clear");
    actionsMenu->addSeparator();
    if (AvCallManager::isSupported())
        add("chat_voice");
    add("chat_pgp");
    actionsMenu->addSeparator();
    add("chat_info");
    add("chat_history");
    if (managingTabWindow() && windowSettings()->multipleTabRows())
        add("chat_pin_tab");
    presenter()->fillPluginMenu(actionsMenu, !windowSettings()->chatToolbarShown());
}

// The name under which doMiniCmd opens the command line. The provider compares against it and
// leaves states with another name to others, so the text must be the same in all three places.
QString KivChatDlg::commandStateName()
{
    return QStringLiteral("https://kivora.im/ids/mcmd#chatmain");
}

// The order matters in several places. The editor and the prompt exist before chatEditCreated
// binds the command line to them, and the tool buttons exist before initToolButtons gives them
// menus and actions. The OpenPGP action is settled before the tool bar is filled, and plug-ins see
// the window only when it is complete.
void KivChatDlg::createWidgets()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ChatDlg"));
    resize(640, 480);
    setWindowTitle(QStringLiteral("Form"));

    auto *vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setContentsMargins(4, 4, 4, 4);
    splitter = new ChatSplitter(this);
    splitter->setObjectName(QStringLiteral("splitter"));

    topFrame = new QFrame(this);
    topFrame->setObjectName(QStringLiteral("topFrame"));
    topFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    topFrame->setFrameShape(QFrame::NoFrame);
    topFrame->setFrameShadow(QFrame::Plain);
    auto *vboxLayout1 = new QVBoxLayout(topFrame);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(4);
    vboxLayout1->setContentsMargins(0, 0, 0, 0);
    auto *hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(4);

    lbStatus = new IconLabel(topFrame);
    lbStatus->setObjectName(QStringLiteral("lb_status"));
    lbStatus->setMinimumSize(16, 16);
    lbStatus->setMaximumSize(16, 16);
    // The contact's rich tip, with its icons.
    KivToolTip::install(lbStatus);
    hboxLayout->addWidget(lbStatus);

    leJid = new QComboBox(topFrame);
    leJid->setObjectName(QStringLiteral("le_jid"));
    QSizePolicy jidPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    jidPolicy.setHorizontalStretch(1);
    leJid->setSizePolicy(jidPolicy);
    // Editable only in the sense that the box then accepts a line edit of its own, which carries
    // the selector's actions. That line edit is read-only, so an address is picked from the list
    // and never typed.
    leJid->setEditable(true);
    leJid->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    leJid->setMinimumContentsLength(10);
    auto *jidEdit = new ActionLineEdit(leJid);
    leJid->setLineEdit(jidEdit);
    jidEdit->setReadOnly(true);
    buildContactSelector(jidEdit);
    hboxLayout->addWidget(leJid);

    lbCount = new QLabel(topFrame);
    lbCount->setObjectName(QStringLiteral("lb_count"));
    lbCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    lbCount->setMinimumSize(40, 0);
    lbCount->setMaximumSize(40, 16777215);
    lbCount->setFrameShape(QFrame::Panel);
    lbCount->setFrameShadow(QFrame::Sunken);
    lbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbCount->setToolTip(tr("Message length"));
    lbCount->setText(QStringLiteral("0"));
    hboxLayout->addWidget(lbCount);

    lbIdent = new AccountLabel(topFrame);
    lbIdent->setObjectName(QStringLiteral("lb_ident"));
    lbIdent->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    lbIdent->setText(QStringLiteral("AccountLabel"));
    hboxLayout->addWidget(lbIdent);

    tbVoice = toolButton(topFrame, "tb_voice", tr("Voice Call"));
    hboxLayout->addWidget(tbVoice);
    tbPgp = toolButton(topFrame, "tb_pgp", QString());
    hboxLayout->addWidget(tbPgp);
    tbEmoticons = toolButton(topFrame, "tb_emoticons", tr("Select icon"));
    tbEmoticons->setPopupMode(QToolButton::InstantPopup);
    hboxLayout->addWidget(tbEmoticons);
    tbActions = toolButton(topFrame, "tb_actions", tr("Actions"));
    QFont actionsFont = tbActions->font();
    actionsFont.setPointSize(13);
    tbActions->setFont(actionsFont);
    tbActions->setStyleSheet(
        QStringLiteral("QToolButton { padding: 0px; } QToolButton::menu-indicator { image:none; } "));
    // A character of three horizontal bars stands in for an icon. That is why the button shows
    // text only, has a larger font and hides the menu arrow through its style sheet.
    tbActions->setText(QString(QChar(0x2261)));
    tbActions->setPopupMode(QToolButton::InstantPopup);
    tbActions->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbActions->setAutoRaise(true);
    tbActions->setArrowType(Qt::NoArrow);
    hboxLayout->addWidget(tbActions);
    vboxLayout1->addLayout(hboxLayout);

    log = new ChatView(topFrame, plugins);
    log->setObjectName(QStringLiteral("log"));
    log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    // The view does not take the keyboard. A click into its content moves the focus to the editor,
    // see eventFilter.
    log->setFocusPolicy(Qt::NoFocus);
    vboxLayout1->addWidget(log);

    bottomFrame = new QFrame(this);
    bottomFrame->setObjectName(QStringLiteral("bottomFrame"));
    bottomFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    bottomFrame->setFrameShape(QFrame::NoFrame);
    bottomFrame->setFrameShadow(QFrame::Plain);
    auto *vboxLayout2 = new QVBoxLayout(bottomFrame);
    vboxLayout2->setObjectName(QStringLiteral("vboxLayout2"));
    vboxLayout2->setContentsMargins(0, 0, 0, 0);
    toolbar = new QToolBar(bottomFrame);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setOrientation(Qt::Horizontal);
    toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    toolbar->setWindowTitle(tr("Chat Toolbar"));
    toolbar->setIconSize(QSize(systemIconSize(), systemIconSize()));
    vboxLayout2->addWidget(toolbar);
    auto *hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(4);
    auto *hboxLayout2 = new QHBoxLayout();
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    miniPrompt = new QLabel(bottomFrame);
    miniPrompt->setObjectName(QStringLiteral("mini_prompt"));
    QFont promptFont = miniPrompt->font();
    promptFont.setWeight(QFont::Bold);
    miniPrompt->setFont(promptFont);
    hboxLayout2->addWidget(miniPrompt);
    mle = new ChatEditProxy(bottomFrame);
    mle->setObjectName(QStringLiteral("mle"));
    mle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hboxLayout2->addWidget(mle);
    hboxLayout1->addLayout(hboxLayout2);
    pbSend = new QPushButton(bottomFrame);
    pbSend->setObjectName(QStringLiteral("pb_send"));
    pbSend->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    pbSend->setMinimumSize(26, 0);
    pbSend->setMaximumSize(26, 16777215);
    pbSend->setContextMenuPolicy(Qt::CustomContextMenu);
    pbSend->setToolTip(tr("Send"));
    hboxLayout1->addWidget(pbSend);
    avatar = new PixmapRatioLabel(bottomFrame);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setText(tr("Avatar"));
    KivToolTip::install(avatar);
    hboxLayout1->addWidget(avatar);
    vboxLayout2->addLayout(hboxLayout1);

    splitter->addWidget(topFrame);
    splitter->addWidget(bottomFrame);
    vboxLayout->addWidget(splitter);

    setTabOrder(leJid, tbVoice);
    setTabOrder(tbVoice, tbPgp);
    setTabOrder(tbPgp, tbEmoticons);
    setTabOrder(tbEmoticons, tbActions);
    setTabOrder(tbActions, mle);
    setTabOrder(mle, pbSend);

    lbIdent->setAccount(account());
    lbIdent->setShowJid(false);
    // Which account a chat belongs to matters only while there are several.
    if (KivContactList *contacts = account()->contactList())
        connect(contacts, &KivContactList::accountCountChanged, this, &KivChatDlg::updateIdentityVisibility);

    lbStatus->setKivIcon(QStringLiteral("status/noauth"));
    tbEmoticons->setIcon(IconsetFactory::icon(QStringLiteral("kiv/smile")).icon());

    connect(mle, &ChatEditProxy::textEditCreated, this, &KivChatDlg::chatEditCreated);
    // The signal serves editors made later; this call sets up the one the proxy holds now.
    chatEditCreated();

    findBar = presenter()->addFindBar(log, topFrame, vboxLayout1);

    initToolButtons();
    // The window's copy of "chat_pgp": checked means the next message goes out encrypted.
    if (!pgpAction) {
        // Used when the registry supplied no such action. Listed under the same name, it is found
        // by chatAction, so tool bar and menu treat both cases alike.
        auto *local = new IconAction(this, QStringLiteral("chat_pgp"));
        local->setText(QStringLiteral("OpenPGP"));
        ownActions->addAction(QStringLiteral("chat_pgp"), local);
        pgpAction = local;
    }
    pgpAction->setCheckable(true);
    QIcon pgpIcon;
    // The Off and On pixmaps follow the check mark by themselves; no code has to change the icon
    // when encryption is switched.
    pgpIcon.addPixmap(IconsetFactory::iconPixmap(QStringLiteral("kiv/cryptoNo")), QIcon::Normal, QIcon::Off);
    pgpIcon.addPixmap(IconsetFactory::iconPixmap(QStringLiteral("kiv/cryptoYes")), QIcon::Normal, QIcon::On);
    pgpAction->setIcon(pgpIcon);
    tbPgp->setDefaultAction(pgpAction);
    // triggered() comes from the user's click and not from setChecked(). So setPgpEnabled, and the
    // reset inside actPgpToggled, can change the check mark without opening the menu.
    connect(pgpAction, &QAction::triggered, this, &KivChatDlg::actPgpToggled);
    updateToolbuttons();
    // A plug-in enabled while the window is open brings its buttons here too.
    if (plugins)
        connect(plugins, &PluginManager::pluginEnabled, this, [this] { updateToolbuttons(); });
    updateAvatar();
    if (AvatarFactory *avatars = account()->avatarFactory())
        connect(avatars, &AvatarFactory::avatarChanged, this, qOverload<const XMPP::Jid &>(&ChatDlg::updateAvatar));

    actionsMenu = new QMenu(this);
    connect(actionsMenu, &QMenu::aboutToShow, this, &KivChatDlg::buildMenu);
    tbActions->setMenu(actionsMenu);

    setVSplitterPosition(windowSettings()->logHeight(), windowSettings()->editHeight());
    connect(splitter, &ChatSplitter::splitterMoved, this, &KivChatDlg::verticalSplitterMoved);

    smallChat = windowSettings()->smallWindows();

    pbSend->setIcon(IconsetFactory::icon(QStringLiteral("kiv/action_button_send")).icon());
    connect(pbSend, &QPushButton::clicked, this, &KivChatDlg::doSend);
    connect(pbSend, &QWidget::customContextMenuRequested, this, &KivChatDlg::sendButtonMenu);

    commandAction = new QAction(tr("Input command..."), this);
    connect(commandAction, &QAction::triggered, this, &KivChatDlg::doMiniCmd);
    addAction(commandAction);

    connect(log, &ChatView::quote, this, [this](const QString &text) { chatEdit()->insertAsQuote(text); });
    // Lets eventFilter see clicks in the view's content, which would otherwise stay inside that
    // widget.
    log->contentWidget()->installEventFilter(this);
    miniPrompt->hide();
    if (plugins)
        plugins->prepareChatTab(this, account(), jid().full());
}

// The proxy can replace its editor, so the pointer should be fetched for each use and not kept. It
// is null until createWidgets has made the proxy.
ChatEdit *KivChatDlg::chatEdit() const
{
    return mle ? mle->chatEdit() : nullptr;
}

// Goes through appendEntry, so a notice raised while the history loads appears after it. The
// System type keeps it out of the unread count.
void KivChatDlg::appendSystemMessage(const QString &text)
{
    appendEntry(ChatViewEntry::fromPlainText(text, ChatViewEntry::System));
}

void KivChatDlg::applyShortcuts()
{
    ChatDlg::applyShortcuts();
    ShortcutManager *shortcuts = ShortcutManager::instance();
    commandAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.quick-command")));
    // Created once, because shortcuts can be applied again after a change of options; only the key
    // sequences are renewed then. window() is the top-level window, so for a tabbed chat the whole
    // tab window is minimized.
    if (!minimizeAction) {
        minimizeAction = new QAction(this);
        connect(minimizeAction, &QAction::triggered, this, [this] { window()->showMinimized(); });
        addAction(minimizeAction);
    }
    minimizeAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.minimize")));
}

// Reads the small-window setting again, which replaces a state the user toggled in this window
// alone.
void KivChatDlg::optionsUpdate()
{
    smallChat = windowSettings()->smallWindows();
    ChatDlg::optionsUpdate();
    findBar->optionsUpdate();
    updateToolbuttons();
}

// Decides what is visible from two switches. Small mode hides the status icon, the selector, the
// tool bar and the top row's buttons except the actions button. Otherwise the tool bar and the
// single buttons exclude each other: with the bar shown, the OpenPGP, emoticon and voice buttons
// are hidden, as the bar can hold the same actions.
void KivChatDlg::applyAppearance()
{
    ChatDlg::applyAppearance();
    presenter()->applyStyleSheet(windowSettings()->styleSheet(), chatEdit());
    splitter->optionsChanged();
    lbStatus->setFixedSize(systemIconSize(), systemIconSize());
    const bool toolbarShown = windowSettings()->chatToolbarShown();
    tbPgp->setVisible(hasPgpKey() && !smallChat && !toolbarShown);
    lbStatus->setVisible(!smallChat);
    leJid->setVisible(!smallChat);
    toolbar->setVisible(!smallChat && toolbarShown);
    tbEmoticons->setVisible(!smallChat && !toolbarShown && windowSettings()->offersEmoticons());
    updateVoiceCall();
    updateIdentityVisibility();
    updateCountVisibility();
    updateContactAdding(nullptr);
}

void KivChatDlg::updateIdentityVisibility()
{
    if (lbIdent) {
        KivContactList *contacts = account()->contactList();
        // With a single enabled account the label would tell nothing, so it needs at least two.
        lbIdent->setVisible(!smallChat && contacts && contacts->enabledAccounts().size() > 1);
    }
    pbSend->setVisible(!windowSettings()->hidesSendButton());
}

void KivChatDlg::updateVoiceCall()
{
    // Calls are offered only while a media provider is installed.
    const bool calls = AvCallManager::isSupported();
    const bool toolbarShown = windowSettings()->chatToolbarShown();
    tbVoice->setVisible(!smallChat && !toolbarShown && calls);
    if (QAction *voice = chatAction(QStringLiteral("chat_voice"))) {
        // The button is hidden without a provider, but the action may still sit in the tool bar;
        // there it is disabled and its tool tip gives the reason. With calls available the empty
        // tip makes the action fall back on its text.
        voice->setEnabled(calls);
        voice->setToolTip(calls ? QString() : tr("Calls need a media plug-in: switch one on in Options, Plugins."));
    }
}

// Runs for each editor the proxy makes. The counter, the event filter, the command line and the
// completion are all bound to one editor object, so each must be bound again or it would go on
// serving the old one.
void KivChatDlg::chatEditCreated()
{
    ChatDlg::chatEditCreated();
    ChatEdit *edit = chatEdit();
    if (!edit)
        return;
    connect(edit, &QTextEdit::textChanged, this, &KivChatDlg::updateCounter);
    edit->installEventFilter(this);
    commandSite->setInput(edit);
    commandSite->setPrompt(miniPrompt);
    commandCompletion->setTextEdit(edit);
    // An editor of the other kind, made while the window is open, keeps the chat's style.
    const QString css = windowSettings()->styleSheet();
    if (!css.isEmpty())
        edit->setCssString(css);
}

// Called by renderMessage before the message becomes a view entry. Body and HTML are passed by
// reference, so what the plug-ins change is what gets shown.
void KivChatDlg::beforeShowMessage(QString &body, QDomElement &html, bool local)
{
    if (plugins)
        plugins->beforeShowMessage(account(), jid().full(), body, html, local);
}

bool KivChatDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Tab is consumed even when nothing can be completed, so it neither enters a tab character nor
    // moves the focus. Any other key ends the running completion, and the next Tab starts from the
    // text as it is then.
    if (watched == chatEdit() && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
            commandCompletion->complete();
            return true;
        }
        commandCompletion->resetState();
    }
    // The click is not consumed: the view still handles it, for example to start a selection.
    if (log && watched == log->contentWidget() && event->type() == QEvent::MouseButtonPress && chatEdit())
        chatEdit()->setFocus();
    return ChatDlg::eventFilter(watched, event);
}

void KivChatDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() emits aboutToShow, so buildMenu fills the menu here just as it does for the actions
    // button.
    actionsMenu->popup(event->globalPos());
    event->accept();
}

void KivChatDlg::activated()
{
    ChatDlg::activated();
    updateCountVisibility();
}

// Picks the picture, scales it and shows the label again if an earlier call had hidden it. With no
// picture the default one is used, or the label is hidden if the settings rule that out.
void KivChatDlg::updateAvatar()
{
    if (!windowSettings()->showsAvatar()) {
        avatar->hide();
        return;
    }
    QString resourceName;
    bool occupant = false;
    if (UserListItem *item = account()->firstContactMatching(jid())) {
        const ContactResourceList &resources = item->userResourceList();
        auto chosen = resources.find(jid().resource());
        // A chat without a resource, or with one that is offline, falls back on the contact's
        // resource of highest priority. With no resource online, occupant stays false and the
        // lookup goes by the bare address.
        if (jid().resource().isEmpty() || chosen == resources.cend())
            chosen = resources.priority();
        if (chosen != resources.cend()) {
            resourceName = chosen->name();
            occupant = item->isPrivate();
        }
    }
    const int size = windowSettings()->avatarSize();
    QPixmap pixmap;
    if (AvatarFactory *factory = account()->avatarFactory()) {
        // Occupants of a room share its bare address, so theirs is looked up by the full one.
        pixmap = occupant ? factory->getOccupantAvatar(jid().withResource(resourceName).full())
                          : factory->getAvatar(jid().bare());
    }
    if (pixmap.isNull()) {
        if (!windowSettings()->usesDefaultAvatar()) {
            avatar->hide();
            return;
        }
        pixmap = IconsetFactory::iconPixmap(QStringLiteral("kiv/default_avatar"), QSize(size, size));
    }
    avatar->setResizePolicy(PixmapRatioLabel::FitVertical);
    // The configured size is in logical pixels, the pixmap limit in device pixels: 48 on a screen
    // with a ratio of 1.5 gives 72.
    const int scaled = qRound(size * devicePixelRatioF());
    avatar->setMaxPixmapSize(QSize(scaled, scaled));
    avatar->setPixmap(pixmap);
    avatar->show();
}

void KivChatDlg::buildContactSelector(ActionLineEdit *jidEdit)
{
    if (autoSelectContact) {
        const QStringList ignored
            = sessionSettings()->jidModeIgnoreList().toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!ignored.contains(jid().bare())) {
            // A placeholder for the time before the first contact update; contactUpdated then
            // writes the bare address into this position.
            leJid->insertItem(0, QStringLiteral("auto"), jid().full());
            leJid->setCurrentIndex(0);
        } else {
            // Contacts on the ignore list start with a fixed address. The list is lowercased and
            // split at commas, and an entry must equal the whole bare address.
            autoSelectContact = false;
        }
    }
    // activated() is emitted for a choice by the user and not for setCurrentIndex(), so
    // contactUpdated can rebuild the list without appearing to pick a contact.
    connect(leJid, QOverload<int>::of(&QComboBox::activated), this, &KivChatDlg::contactChanged);
    UserListItem *first = account()->firstContactMatching(jid());
    // A room occupant is reached only through the room: no resource to pick, no JID to copy.
    if (first && first->isPrivate())
        return;
    autojidAction = new IconAction(this, QString());
    updateAutojidIcon();
    connect(autojidAction, &QAction::triggered, this, &KivChatDlg::doSwitchJidMode);
    jidEdit->addAction(autojidAction);
    auto *copyJid = new QAction(tr("Copy user JID"), this);
    jidEdit->addAction(copyJid);
    connect(copyJid, &QAction::triggered, this, &KivChatDlg::copyUserJid);
}

QString KivChatDlg::makeContactName(const QString &name, const XMPP::Jid &contact)
{
    return name.isEmpty() ? contact.full() : name + QStringLiteral(" <%1>").arg(contact.full());
}

QString KivChatDlg::clientIconName(const UserListItem *item, const ContactResource &resource) const
{
    const QString client = item->findClient(resource);
    return client.isEmpty() ? QString() : QStringLiteral("clients/") + client;
}

// Overwrites an existing entry in place and appends past the end. Callers therefore fill positions
// in rising order without gaps. The full address is kept as item data, from which contactChanged
// and contactUpdated read it back.
void KivChatDlg::setJidComboItem(int index, const QString &text, const XMPP::Jid &contact, const QString &iconName)
{
    const QIcon icon = iconName.isEmpty() ? QIcon() : IconsetFactory::icon(iconName).icon();
    if (index >= leJid->count()) {
        leJid->addItem(icon, text, contact.full());
        return;
    }
    leJid->setItemText(index, text);
    leJid->setItemData(index, contact.full());
    leJid->setItemIcon(index, icon);
}

// Refills the selector from the contact's resources and, in automatic mode, moves the chat to the
// preferred one. Entry 0 is the bare address, followed by one entry for each named resource.
// Entries are overwritten in place and surplus ones removed at the end, so the box is never
// emptied in between.
void KivChatDlg::contactUpdated(const QList<UserListItem *> &items, int statusType, bool fromPresence)
{
    // The setJid() call further down can lead back here. This nested call uses up the guard and
    // returns, leaving the list to the outer call that is still working on it.
    if (selectorRebuildGuard) {
        selectorRebuildGuard = false;
        return;
    }
    UserListItem *item = items.value(0);
    if (!item)
        return;
    const ContactResourceList resources = item->userResourceList();
    const QString rosterName = item->name();

    if (item->isPrivate()) {
        // A chat with an occupant has exactly one entry. Once the occupant has no resource left,
        // the address stored in that entry is used again, so the selector still names the person.
        XMPP::Jid shown = jid();
        QString iconName;
        if (!resources.isEmpty()) {
            iconName = clientIconName(item, resources.first());
            shown = item->jid().withResource(resources.first().name());
        } else if (leJid->count() > 0) {
            shown = XMPP::Jid(leJid->itemData(0).toString());
        }
        if (shown.isValid())
            setJidComboItem(0, makeContactName(rosterName, shown), shown, iconName);
        while (leJid->count() > 1)
            leJid->removeItem(leJid->count() - 1);
        leJid->setCurrentIndex(0);
    } else {
        // Read before the entries are overwritten, because the same position may hold another
        // address afterwards. It is needed at the end to tell a real switch from the first choice.
        const XMPP::Jid oldSelection
            = leJid->currentIndex() >= 0 ? XMPP::Jid(leJid->itemData(leJid->currentIndex()).toString()) : XMPP::Jid();
        // Only a presence update in automatic mode may move the chat to another resource. Any
        // other update tries to keep the present address.
        XMPP::Jid target = jid();
        if (autoSelectContact && fromPresence && !resources.isEmpty())
            target = jid().withResource(resources.priority()->name());
        // A single resource without a name gets no entry of its own in the loop, so its client
        // icon is shown on the bare address.
        const QString bareIcon = resources.size() == 1 && resources.first().name().isEmpty()
            ? clientIconName(item, resources.first())
            : QString();
        const XMPP::Jid bare(item->jid().bare());
        setJidComboItem(0, makeContactName(rosterName, bare), bare, bareIcon);
        int index = 1;
        int selection = -1;
        for (const ContactResource &resource : resources) {
            if (resource.name().isEmpty())
                continue;
            const XMPP::Jid full = item->jid().withResource(resource.name());
            setJidComboItem(index, makeContactName(rosterName, full), full, clientIconName(item, resource));
            if (selection < 0 && full.compare(target, true))
                selection = index;
            ++index;
        }
        // The wanted resource is not online. Automatic mode falls back on the bare address. A
        // fixed chat keeps its resource as an extra entry: with "home" and "work" at 1 and 2 and
        // the chat fixed to "phone", "phone" is added at 3 and selected. A chat with the bare
        // address selects entry 0.
        if (selection < 0) {
            selection = 0;
            if (autoSelectContact) {
                target = XMPP::Jid(jid().bare());
            } else if (!jid().resource().isEmpty()) {
                setJidComboItem(index, makeContactName(rosterName, jid()), jid(), bareIcon);
                selection = index++;
            }
        }
        // Removes what a longer list from an earlier update has left behind.
        while (leJid->count() > index)
            leJid->removeItem(leJid->count() - 1);
        leJid->setCurrentIndex(selection);

        if (!target.compare(jid(), true)) {
            // Set directly before setJid() so that only the update caused by it is skipped. The
            // reset at the end of the method covers a call that caused none; otherwise the next
            // real update would be lost.
            selectorRebuildGuard = true;
            setJid(target);
            // Only a move from one resource to another is news: the chat settling on the
            // resource of a contact it knew only by the bare address, on opening or when
            // the contact comes back, is not.
            if (!oldSelection.resource().isEmpty() && !oldSelection.compare(target, true) && autoSelectContact
                && (statusType != 0 || !target.resource().isEmpty()))
                appendSystemMessage(tr("Contact has been switched: %1").arg(target.full()));
        }
    }
    leJid->setToolTip(leJid->currentText());
    selectorRebuildGuard = false;
}

// Shows the contact's status on the label and the tab, and its details as tool tips. A status type
// of -1 or a missing contact gives the "noauth" icon; a missing contact also clears the tips,
// which would otherwise describe the previous one.
void KivChatDlg::showContactStatus(UserListItem *item, int statusType, const QString &)
{
    if (statusType != -1 && item) {
        const KivIcon *icon = KivIconset::instance()->statusIcon(jid(), statusType);
        lbStatus->setKivIcon(icon);
        setTabIcon(icon ? icon->icon() : QIcon());
    } else {
        lbStatus->setKivIcon(QStringLiteral("status/noauth"));
        setTabIcon(IconsetFactory::icon(QStringLiteral("status/noauth")).icon());
    }
    if (!item) {
        lbStatus->setToolTip(QString());
        avatar->setToolTip(QString());
        return;
    }
    const QString tip
        = item->makeTip(true, false, account()->contactList() ? account()->contactList()->tipSettings() : nullptr);
    lbStatus->setToolTip(tip);
    avatar->setToolTip(tip);
    ContactResourceList resources = item->userResourceList();
    if (resources.isEmpty())
        return;
    // The selector's tip names the client of the chat's own resource. If the chat has none, or
    // that client is unknown, the first resource after sorting is taken. The sorting is done on
    // this method's own list.
    auto chosen = jid().resource().isEmpty() ? resources.end() : resources.find(jid().resource());
    if (chosen == resources.end() || chosen->clientName().isEmpty()) {
        resources.sort();
        chosen = resources.begin();
    }
    leJid->setToolTip(chosen->versionString());
}

void KivChatDlg::contactChanged()
{
    const XMPP::Jid chosen(leJid->itemData(leJid->currentIndex()).toString());
    // Picking the address already in use changes nothing and leaves automatic mode on.
    if (chosen.compare(jid(), true))
        return;
    // A choice by hand ends automatic mode. This comes before setJid(), so a contact update caused
    // by it already finds the address fixed.
    autoSelectContact = false;
    setJid(chosen);
    updateAutojidIcon();
}

// Switching off just keeps the present address. Switching on acts at once instead of waiting for
// the next presence: contactUpdated is called as if one had arrived and moves the chat to the
// preferred resource.
void KivChatDlg::doSwitchJidMode()
{
    autoSelectContact = !autoSelectContact;
    updateAutojidIcon();
    if (!autoSelectContact)
        return;
    const QList<UserListItem *> items = account()->contactsMatching(XMPP::Jid(jid().bare()));
    ResourceStatus rs = resourceStatus(jid(), items, false);
    contactUpdated(items, rs.statusType, true);
    // Worked out again because contactUpdated may have changed jid(), and with it the resource
    // whose status is to be shown.
    rs = resourceStatus(jid(), items, false);
    showContactStatus(rs.item, rs.statusType, rs.statusText);
}

void KivChatDlg::updateAutojidIcon()
{
    if (!autojidAction)
        return;
    // The icon is a little smaller than the text, rounded to whole pixels: 16 gives 14.88 and thus
    // 15. QFontInfo supplies a pixel size even for a font that is set in points.
    const int extent = int(QFontInfo(font()).pixelSize() * 0.93 + 0.5);
    const QPixmap pixmap = IconsetFactory::iconPixmap(QStringLiteral("kiv/autojid"), QSize(extent, extent));
    QIcon icon;
    // The greyed picture stands for automatic mode being off. The action itself stays enabled, as
    // it is also the way to switch the mode on again.
    icon.addPixmap(autoSelectContact ? pixmap : QIcon(pixmap).pixmap(QSize(extent, extent), QIcon::Disabled));
    autojidAction->setIcon(icon);
    const QString text = autoSelectContact ? tr("turn off autojid") : tr("turn on autojid");
    autojidAction->setText(text);
    autojidAction->setToolTip(text);
    autojidAction->setStatusTip(text);
}

// Shows the action only for a person whose real address is known and who is neither in the roster
// nor the user. An occupant of a room that hides addresses has no real address, so nothing is
// offered. A null contact means to check in any case; another contact is compared without its
// resource.
void KivChatDlg::updateContactAdding(KivContact *contact)
{
    const XMPP::Jid real = realJid();
    if (contact && !contact->jid().compare(real, false))
        return;
    QAction *adding = chatAction(QStringLiteral("chat_add_contact"));
    if (!adding)
        return;
    const UserListItem *item = real.isNull() ? nullptr : account()->firstContactMatching(real);
    adding->setVisible(!real.isNull() && (!item || (!item->inList() && !item->isSelf())));
}

void KivChatDlg::updateContactAdding()
{
    updateContactAdding(nullptr);
}

void KivChatDlg::updateContactAdding(const XMPP::Jid &changed)
{
    if (changed.compare(realJid(), false))
        updateContactAdding(nullptr);
}

void KivChatDlg::addContact()
{
    const XMPP::Jid real = realJid();
    if (real.isNull())
        return;
    // Looked up under the chat's address and not the real one, so an occupant's name in the room
    // becomes the suggested nick. Without a name the part before the @ is used.
    const UserListItem *item = account()->firstContactMatching(jid());
    const QString nick = item && !item->name().isEmpty() ? item->name() : real.node();
    account()->openAddContactDialog(XMPP::Jid(real.bare()), nick, QString());
}

void KivChatDlg::copyUserJid()
{
    QGuiApplication::clipboard()->setText(jid().bare());
}

void KivChatDlg::actActiveContacts()
{
    if (account())
        ActiveContactsMenu::popUpAtCursor(account()->contactList(), this);
}

void KivChatDlg::setVSplitterPosition(int log, int chat)
{
    logHeight = log;
    chatEditHeight = chat;
    if (splitter)
        splitter->setSizes({ logHeight, chatEditHeight });
}

// Remembers where the user left the splitter. The heights go into the settings, from which
// createWidgets takes them for the next window, and the signal passes them on. An empty list is
// turned away because it has no first or last element.
void KivChatDlg::verticalSplitterMoved(int, int)
{
    const QList<int> sizes = splitter->sizes();
    if (sizes.isEmpty())
        return;
    logHeight = sizes.first();
    chatEditHeight = sizes.last();
    windowSettings()->setLogHeight(logHeight);
    windowSettings()->setEditHeight(chatEditHeight);
    emit vSplitterMoved(logHeight, chatEditHeight);
}

void KivChatDlg::requestAuthorization()
{
    // An occupant's address is the room's: the request would go to the room, not the person.
    const XMPP::Jid bare(jid().bare());
    // An address counts as the room's if its bare form is a joined room, if the account's rooms
    // know it as an occupant, or if the roster item is marked as private or as a conference. The
    // item's marks still work when the room is not joined.
    const UserListItem *item = account()->firstContactMatching(jid());
    if (account()->joinedRooms().contains(bare.full()) || account()->rooms()->isOccupant(jid())
        || (item && (item->isPrivate() || item->isConference()))) {
        appendSystemMessage(
            tr("Authorization is not asked through a room: add the occupant's own address as a contact instead."));
        return;
    }
    account()->actionAuthRequest(bare);
}

void KivChatDlg::doClearButton()
{
    const QString warnOption = QStringLiteral("options.ui.chat.warn-before-clear");
    if (!KivOptions::instance()->getOption(warnOption, true).toBool()) {
        doClear();
        return;
    }
    // The question does not block the window, so the button can be pressed again while it is open.
    // The existing box is then brought forward instead of a second one being opened.
    if (clearQuestion) {
        clearQuestion->raise();
        clearQuestion->activateWindow();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
        tr("Are you sure you want to clear the chat window?\n(note: does not affect saved history)"),
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No, this);
    // Return on the question must not wipe the view.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    clearQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, warnOption] {
        // "Yes to All" turns the warning off for all later clearing and clears now as well. Any
        // other answer than the two kinds of Yes, closing the box included, leaves the view as it
        // is.
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        if (answer == QMessageBox::YesToAll)
            KivOptions::instance()->setOption(warnOption, false);
        if (answer == QMessageBox::Yes || answer == QMessageBox::YesToAll)
            doClear();
    });
    // Asked without holding the program: the window's messages keep arriving meanwhile.
    box->open();
}

// Changes this window only. The setting is not written, and optionsUpdate goes back to it.
void KivChatDlg::setSmallChat(bool on)
{
    smallChat = on;
    applyAppearance();
}

void KivChatDlg::toggleSmallChat()
{
    setSmallChat(!smallChat);
}

void KivChatDlg::updateCounter()
{
    // Counts UTF-16 units, as QString does: an emoji outside the basic plane adds two.
    lbCount->setText(QString::number(chatEdit()->toPlainText().length()));
}

void KivChatDlg::updateCountVisibility()
{
    lbCount->setVisible(windowSettings()->showsCharacterCount() && !smallChat);
}

bool KivChatDlg::isCommandModeOpen() const
{
    return commandSite->isOpen();
}

// From here until the command line closes, doSend passes the editor's text to the command manager
// and not to the contact.
void KivChatDlg::doMiniCmd()
{
    commandManager->open(new MCmdSimpleState(commandStateName(), tr("Command") + QStringLiteral(">")));
}

void KivChatDlg::doSend()
{
    // Sending ends a completion in progress in either mode, so the next Tab does not continue with
    // candidates for a line that is gone.
    commandCompletion->resetState();
    if (!commandSite->isOpen()) {
        ChatDlg::doSend();
        return;
    }
    const QString line = chatEdit()->toPlainText();
    if (!commandManager->processCommand(line))
        appendSystemMessage(tr("Error: Can not parse command: ") + line);
}

KivChatDlg::ChatDlgMCmdProvider::ChatDlgMCmdProvider(KivChatDlg *dialog)
    : QObject(dialog)
    , dialog(dialog)
{
}

// Returns false for a foreign state or an unknown word, meaning that the command was not handled
// here. An empty line is accepted without effect and leaves nextState as it was; a known command
// sets it to null. The command word is lowercased, so "Clear" works like "clear".
bool KivChatDlg::ChatDlgMCmdProvider::handleCommand(
    MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &)
{
    if (state->name() != commandStateName())
        return false;
    const QString word = command.isEmpty() ? QString() : command.first().toLower();
    if (word.isEmpty())
        return true;
    const QStringList arguments = command.mid(1);
    if (word == QLatin1String("version")) {
        XMPP::Client *client = dialog->account()->client();
        if (client) {
            auto *task = new XMPP::JT_ClientVersion(client->rootTask());
            // The answer comes later, in version_finished. The receiver is the provider, a child
            // of the window, so an answer that arrives after closing reaches nobody.
            connect(task, &XMPP::Task::finished, this, &ChatDlgMCmdProvider::version_finished);
            task->get(dialog->jid());
            task->go(true);
        } else {
            dialog->appendSystemMessage(QStringLiteral("No version information available."));
        }
    } else if (word == QLatin1String("idle")) {
        XMPP::Client *client = dialog->account()->client();
        if (client) {
            auto *task = new LastActivityTask(dialog->jid(), client->rootTask());
            connect(task, &XMPP::Task::finished, this, &ChatDlgMCmdProvider::lastactivity_finished);
            task->go(true);
        } else {
            dialog->appendSystemMessage(QStringLiteral("Could not determine time of last activity."));
        }
    } else if (word == QLatin1String("clear")) {
        dialog->doClear();
    } else if (word == QLatin1String("vcard")) {
        dialog->doInfo();
    } else if (word == QLatin1String("auth")) {
        // Takes effect only in the form "auth request"; requestAuthorization then decides whether
        // the address can be asked.
        if (arguments.size() == 1 && arguments.first().toLower() == QLatin1String("request"))
            dialog->requestAuthorization();
    } else if (word == QLatin1String("compact")) {
        // "compact on" and "compact off" set the mode, and "compact" alone flips it. The field is
        // set directly, and the appearance is applied once below for all these cases.
        if (arguments.size() == 1) {
            const QString choice = arguments.first().toLower();
            if (choice == QLatin1String("on"))
                dialog->smallChat = true;
            else if (choice == QLatin1String("off"))
                dialog->smallChat = false;
            else
                dialog->appendSystemMessage(QStringLiteral("usage: compact {on,off}"));
        } else {
            dialog->smallChat = !dialog->smallChat;
        }
        dialog->applyAppearance();
    } else {
        return false;
    }
    nextState = nullptr;
    return true;
}

// Only the first word of a line is completed. The prefix is compared with case: "c" gives "clear"
// and "compact", "v" gives "version" and "vcard", and an empty prefix gives the whole list.
QStringList KivChatDlg::ChatDlgMCmdProvider::suggestCommands(
    MCmdStateIface *state, const QString &partial, const QStringList &, int wordIndex)
{
    if (state->name() != commandStateName() || wordIndex != 0)
        return {};
    static const QStringList all { QStringLiteral("version"), QStringLiteral("idle"), QStringLiteral("clear"),
        QStringLiteral("vcard"), QStringLiteral("auth"), QStringLiteral("compact") };
    QStringList out;
    for (const QString &candidate : all) {
        if (candidate.startsWith(partial))
            out.append(candidate);
    }
    return out;
}

void KivChatDlg::ChatDlgMCmdProvider::version_finished()
{
    auto *task = qobject_cast<XMPP::JT_ClientVersion *>(sender());
    if (task && task->success()) {
        // Markers are served by rising number, so %2, %3 and %4 take the name, the version and the
        // system in this order. Passing all three in one call also keeps a percent sequence in the
        // contact's answer from being replaced in its turn.
        dialog->appendSystemMessage(
            QStringLiteral("Version response: N: %2 V: %3 OS: %4").arg(task->name(), task->version(), task->os()));
    } else {
        dialog->appendSystemMessage(QStringLiteral("No version information available."));
    }
}

void KivChatDlg::ChatDlgMCmdProvider::lastactivity_finished()
{
    auto *task = qobject_cast<LastActivityTask *>(sender());
    // An answer without a usable number of seconds tells no time either.
    if (!task || !task->success() || !task->time().isValid()) {
        dialog->appendSystemMessage(QStringLiteral("Could not determine time of last activity."));
        return;
    }
    const QString when = task->time().toString(Qt::TextDate);
    if (task->status().isEmpty())
        dialog->appendSystemMessage(QStringLiteral("Last activity at %1").arg(when));
    else
        dialog->appendSystemMessage(QStringLiteral("Last activity at %1 (%2)").arg(when, task->status()));
}

// Without a key set in the account nothing happens; there is no message either.
void KivChatDlg::sendOwnPublicKey()
{
    const QString keyId = account()->userAccount().pgpSecretKeyId;
    if (!keyId.isEmpty())
        sendPublicKeyOf(keyId);
}

void KivChatDlg::choosePublicKeyToSend()
{
    const QString keyId = account()->choosePublicKey(tr("Choose Public Key"));
    if (!keyId.isEmpty())
        sendPublicKeyOf(keyId);
}

// Works in two steps: the key is exported and sent, then a listing supplies the owner's name for
// the notice. The key is already on its way by then, so a failed listing costs only the name. In
// both runs "--" ends the options, so the id cannot be taken for one.
void KivChatDlg::sendPublicKeyOf(const QString &keyId)
{
    runGpgLater(this,
        { QStringLiteral("--batch"), QStringLiteral("--armor"), QStringLiteral("--export"), QStringLiteral("--"),
            keyId },
        [this, keyId](bool, const QString &keyText) {
            // An empty export would reach the contact as an empty message: say so instead.
            if (keyText.trimmed().isEmpty()) {
                appendSystemMessage(
                    tr("Public key \"%1\" could not be exported; nothing was sent").arg(keyId.right(8)));
                return;
            }
            sendPublicKey(keyText);
            runGpgLater(this,
                { QStringLiteral("--batch"), QStringLiteral("--with-colons"), QStringLiteral("--list-keys"),
                    QStringLiteral("--"), keyId },
                [this, keyId](bool, const QString &listing) {
                    // In gpg's colon listing the user id is in field 9 of a "uid" line. The last
                    // eight characters of the id serve as its short form.
                    appendSystemMessage(
                        tr("Public key \"%1\" sent")
                            .arg(listingField(listing, QLatin1String("uid"), 9) + QLatin1Char(' ') + keyId.right(8)));
                });
        });
}

bool KivChatDlg::hasPgpKey() const
{
    return !account()->userAccount().pgpSecretKeyId.isEmpty();
}

// Follows a change of the account's key. The action is unchecked before it is disabled, because
// isEncryptionEnabled reads only the check mark and a disabled action can still be checked.
void KivChatDlg::updatePgp()
{
    if (!pgpAction)
        return;
    if (hasPgpKey()) {
        pgpAction->setEnabled(true);
        pgpAction->setToolTip(tr("OpenPGP encryption"));
    } else {
        setPgpEnabled(false);
        pgpAction->setEnabled(false);
        pgpAction->setToolTip(tr("OpenPGP key is not set in your account settings!"));
    }
    applyPgpDefault();
    tbPgp->setVisible(hasPgpKey() && !smallChat && !windowSettings()->chatToolbarShown());
}

// The first matching rule wins: without a key or the plug-in encryption is off, with the "always"
// setting it is on, and otherwise the choice the account remembers for this contact applies.
void KivChatDlg::applyPgpDefault()
{
    if (!hasPgpKey() || !windowSettings()->loadsPgpPlugin())
        setPgpEnabled(false);
    else if (windowSettings()->pgpAlwaysEnabled())
        setPgpEnabled(true);
    else
        setPgpEnabled(account()->chatEncryptionWanted(jid()));
}

void KivChatDlg::setPgpEnabled(bool enabled)
{
    if (pgpAction)
        pgpAction->setChecked(enabled);
}

// The check mark is the only place where the state is kept. doSend copies it into the draft at the
// moment of sending, so a later change does not affect a message already handed over.
bool KivChatDlg::isEncryptionEnabled() const
{
    return pgpAction && pgpAction->isChecked();
}

// Qt has already flipped the check mark when this runs, so checked is the new state and is turned
// back. Encryption changes only through the menu, which opens once gpg has proved to run.
void KivChatDlg::actPgpToggled(bool checked)
{
    // A click alone never changes the state; the menu does.
    pgpAction->setChecked(!checked);
    // A second click while gpg is still answering is ignored; otherwise each click would open a
    // menu of its own.
    if (!hasPgpKey() || pgpCheckRunning)
        return;
    // The menu waits for gpg to answer that it runs; the window stays usable meanwhile.
    pgpCheckRunning = true;
    runGpgLater(
        this, { QStringLiteral("--version"), QStringLiteral("--no-tty") }, [this](bool usable, const QString &) {
            pgpCheckRunning = false;
            // The key is tested again, because the account's settings may have changed while gpg
            // was running.
            if (usable && hasPgpKey())
                showPgpMenu();
        });
}

void KivChatDlg::showPgpMenu()
{
    auto *menu = new QMenu(this);
    // Deletion waits for the event loop, so triggered() is still delivered for the chosen entry
    // although the menu hides first.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The state may have changed while gpg answered: offer the other one.
    const bool offerEnable = !pgpAction->isChecked();
    QAction *enable = offerEnable ? menu->addAction(tr("Enable OpenPGP encryption")) : nullptr;
    QAction *disable = offerEnable ? nullptr : menu->addAction(tr("Disable OpenPGP encryption"));
    QAction *assign = nullptr;
    QAction *unassign = nullptr;
    // Keys are assigned to roster items, so these entries appear only for a contact the account
    // has an item for, and only the one that fits its present state is offered.
    if (const UserListItem *item = account()->firstContactMatching(jid())) {
        menu->addSeparator();
        if (item->publicKeyID().isEmpty())
            assign = menu->addAction(tr("Assign Open&PGP Key"));
        else
            unassign = menu->addAction(tr("Unassign Open&PGP Key"));
    }
    QAction *fingerprint = menu->addAction(tr("Show own &fingerprint"));
    menu->addSeparator();
    QAction *sendOwn = menu->addAction(tr("Send own public key"));
    QAction *sendOther = menu->addAction(tr("Send public key..."));
    // Entries that were not offered are null and so never equal the chosen action. That lets one
    // chain of comparisons serve each form of the menu.
    connect(menu, &QMenu::triggered, this, [=](QAction *chosen) {
        std::function<void()> run;
        if (chosen == enable || chosen == disable) {
            const bool on = chosen == enable;
            run = [this, on] {
                setPgpEnabled(on);
                // Stored with the account as well, so that applyPgpDefault finds the choice again
                // later; the check mark lasts only as long as the window.
                account()->setChatEncryptionWanted(jid(), on);
            };
        } else if (chosen == assign) {
            run = [this] {
                account()->actionAssignPgpKey(jid());
            };
        } else if (chosen == unassign) {
            run = [this] {
                account()->actionUnassignPgpKey(jid());
            };
        } else if (chosen == fingerprint) {
            run = [this] {
                showOwnFingerprint();
            };
        } else if (chosen == sendOwn) {
            run = [this] {
                sendOwnPublicKey();
            };
        } else if (chosen == sendOther) {
            run = [this] {
                choosePublicKeyToSend();
            };
        }
        // After the menu is gone: the key choosers are modal and must not run inside it.
        if (run)
            QTimer::singleShot(0, this, run);
    });
    menu->popup(QCursor::pos());
}

void KivChatDlg::showOwnFingerprint()
{
    const QString keyId = account()->userAccount().pgpSecretKeyId;
    if (keyId.isEmpty())
        return;
    runGpgLater(this,
        { QStringLiteral("--batch"), QStringLiteral("--with-colons"), QStringLiteral("--fingerprint"),
            QStringLiteral("--"), keyId },
        [this](bool, const QString &listing) {
            // The first "fpr" line belongs to the primary key; those of subkeys come after it.
            // Without such a line, as when gpg fails, nothing is shown.
            const QString fingerprint = listingField(listing, QLatin1String("fpr"), 9);
            if (!fingerprint.isEmpty())
                appendSystemMessage(tr("Fingerprint for account \"%1\": %2").arg(account()->name(), fingerprint));
        });
}

// Goes to the bare address and straight out through aSend, past the editor, so a draft being typed
// stays as it is.
void KivChatDlg::sendPublicKey(const QString &keyText)
{
    // A message like any other, so escaping and the send hooks apply to it.
    XMPP::Message message(XMPP::Jid(jid().bare()));
    message.setType(XMPP::Message::Chat);
    message.setSubject(QString());
    message.setBody(keyText);
    emit aSend(message);
}

void KivChatDlg::sendButtonMenu()
{
    presenter()->showTemplatesMenu(chatEdit());
}

void KivChatDlg::editTemplates()
{
    // The templates menu is shared, so its signal reaches each open chat window. Only the active
    // one may answer, or several editors would open.
    if (isActiveTab())
        showTemplatesEditor();
}

// Bound to the shared menu as well as to the window's own action, so windows in the background
// must ignore it. What is pasted joins any text already in the editor, and both go out together.
void KivChatDlg::doPasteAndSend()
{
    if (!isActiveTab())
        return;
    if (ChatEdit *edit = chatEdit())
        edit->paste();
    doSend();
    if (pasteAndSendAction) {
        // Blocked for two seconds, so that a repeated shortcut or a double click does not send the
        // clipboard twice. The timer is tied to the window and does not fire once that is gone.
        pasteAndSendAction->setEnabled(false);
        QTimer::singleShot(2000, this, &KivChatDlg::psButtonEnabled);
    }
}

void KivChatDlg::sendTemp(const QString &text)
{
    if (presenter()->insertTemplate(text, chatEdit()))
        doSend();
}

void KivChatDlg::psButtonEnabled()
{
    if (pasteAndSendAction)
        pasteAndSendAction->setEnabled(true);
}
