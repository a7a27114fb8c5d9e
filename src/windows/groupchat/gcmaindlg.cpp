/*
 * Builds and runs the window of one group chat room. The constructor ties the account's room and
 * session to the widgets and to helpers for occupants, log lines, topic, commands and the shared
 * timeline work; user actions go out through these, and changes come back by signals. The room
 * holds the unread counts, topic and timeline, while the window keeps splitter sizes and its own
 * copies of the actions. Widgets, helpers and actions depend on one another, so the order of
 * construction and of destruction matters.
 */
#include "gcmaindlg.h"

#include "accountenvironment.h"
#include "accountlabel.h"
#include "actionlineedit.h"
#include "actionlist.h"
#include "avatarfactory.h"
#include "bookmarkmanager.h"
#include "chatedit.h"
#include "chateditproxy.h"
#include "chatsplitter.h"
#include "chatview.h"
#include "client.h"
#include "contacticons.h"
#include "filesharingdeviceopener.h"
#include "gcmaindlg_p.h"
#include "gcusermodel.h"
#include "gcuserview.h"
#include "iconaction.h"
#include "iconselectpopup.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "mucmanager.h"
#include "notyetavailable.h"
#include "pixmapratiolabel.h"
#include "pluginmanager.h"
#include "roomcommands.h"
#include "roomloglines.h"
#include "roomlogsettings.h"
#include "roomoccupantspanel.h"
#include "rooms.h"
#include "roomsession.h"
#include "roomtopicbar.h"
#include "roomwindowsettings.h"
#include "sendbuttontemplates.h"
#include "sendbuttontemplatesmenu.h"
#include "shortcutmanager.h"
#include "texticonhandler.h"
#include "timelinepresenter.h"
#include "typeaheadfind.h"
#include "urlobject.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "whiteboardfront.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// The order is fixed by what each part takes from the one before. The presenter must exist before
// buildForm, which has it make the find bar, and the form before the helpers that get its widgets.
// The commands need the occupants panel and must be there before chatEditCreated and
// createActions, which both use them. The tool bar is filled last, from the finished actions.
GCMainDlg::GCMainDlg(KivAccount *account, const XMPP::Jid &jid, TabManager *tabManager,
    const MetaActionList *actionRegistry, PluginManager *plugins)
    : TabbableWidget(XMPP::Jid(jid.bare()), account, tabManager, &SendButtonTemplates::create)
    , d(new Private(this))
{
    KivContactList *contactList = account->contactList();
    // An account without a contact list falls back to the program-wide options.
    OptionsTree *options = contactList ? contactList->options() : KivOptions::instance();
    d->windowSettings = new RoomWindowSettings(options, d);
    d->logSettings = new RoomLogSettings(options, d);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("GroupChatDlg"));
    // The window's JID is made bare above, so the nick has to come from the argument:
    // room@host/ann gives the room room@host and the nick ann.
    d->room = account->rooms()->add(this->jid(), jid.resource());
    d->room->resetOwnNick(jid.resource());
    d->room->setView(this);
    d->session = d->room->session();
    d->actionRegistry = actionRegistry;
    d->plugins = plugins;
    d->presenter = new TimelinePresenter(this, XMPP::Message::Groupchat);
    // Messages go to the bare room JID, while the user is known there as the room JID with the own
    // nick as resource. Reading the nick inside the function keeps this right after a change of
    // nick.
    d->presenter->setAddresses([this] { return XMPP::Jid(this->jid().bare()); },
        [this] { return XMPP::Jid(this->jid().bare()).withResource(d->ownNick()); });
    d->presenter->setPluginFiller([this](QWidget *target, const QString &shortName) {
        // The filler stays in place without a plug-in manager and then adds nothing.
        if (d->plugins)
            d->plugins->fillRoomToolbar(this, target, this->account(), this->jid(), shortName);
    });
    connect(d->presenter, &TimelinePresenter::filesShared, this,
        [this](const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired) {
            sendSharedFiles(references, body, encryptionRequired);
        });
    // isSignalConnected is protected in QObject, so the presenter cannot ask it by itself and gets
    // a function that does.
    d->presenter->watchSharing(
        QMetaMethod::fromSignal(&GCMainDlg::fileSharingRequested),
        [this] { return isSignalConnected(QMetaMethod::fromSignal(&GCMainDlg::fileSharingRequested)); },
        [this] { return chatEdit(); });
    // Undone by untrackDialog in the destructor.
    account->trackDialog(this, this->jid());
    connect(account, &KivAccount::updatedActivity, this, &GCMainDlg::followAccountConnection);
    // A dropped connection that the account mends by itself tells no change of activity.
    connect(account, &KivAccount::connectionError, this, &GCMainDlg::followAccountConnection);
    connect(account, &KivAccount::disconnected, this, &GCMainDlg::followAccountConnection);

    // The templates menu is shared with other windows, so its signals reach this one even when the
    // user works elsewhere. Each receiver has to check for the active tab, or one pick would be
    // sent to several rooms.
    if (SendButtonTemplatesMenu *templates = templatesMenu()) {
        connect(templates, &SendButtonTemplatesMenu::doTemplateText, this, &GCMainDlg::sendTemp);
        connect(templates, &SendButtonTemplatesMenu::doEditTemplates, this, &GCMainDlg::editTemplates);
        connect(templates, &SendButtonTemplatesMenu::doPasteAndSend, this, [this] {
            if (isActiveTab() && chatEdit()) {
                chatEdit()->paste();
                mle_returnPressed();
            }
        });
    }

    setAcceptDrops(true);
    d->tabsEnabled = d->windowSettings->usesTabs();
    buildForm(account, options);
    d->occupants = new RoomOccupantsPanel(account, d->room, jid, d->lvUsers, d->windowSettings, this);
    connect(d->occupants, &RoomOccupantsPanel::refused, this,
        [this](const QString &text) { appendSystemMessage(text, false); });
    // The log lines hand each finished entry back through dispatchMessage, so lines made there
    // take the same way to the view as the window's own.
    d->lines = new RoomLogLines(
        d->room, d->log, d->presenter, d->logSettings, [this](const ChatViewEntry &entry) { dispatchMessage(entry); },
        d);
    connect(d->lines, &RoomLogLines::messageShown, this,
        [this](const QString &body) { emit messageAppended(body, d->log->contentWidget()); });
    d->topicBar = new RoomTopicBar(d->room, d->leTopic, d->logSettings, this);
    connect(d->topicBar, &RoomTopicBar::topicsChosen, this, &GCMainDlg::sendNewTopic);
    d->commands = new RoomCommands(this, d->room, d->occupants, d->miniPrompt);
    connect(d->occupants, &RoomOccupantsPanel::nickWanted, d->commands, &RoomCommands::insertNick);
    connect(d->log, &ChatView::showNickMenu, this, &GCMainDlg::doContactContextMenu);
    if (account->contactList())
        connect(account->contactList(), &KivContactList::accountCountChanged, this, &GCMainDlg::updateAccountLabel);
    createActions(account, actionRegistry);

    d->miniPrompt->hide();
    connect(d->mle, &ChatEditProxy::textEditCreated, this, &GCMainDlg::chatEditCreated);
    // The proxy is made in buildForm, before the signal above is connected, so an editor it
    // already has would be missed without this call.
    chatEditCreated();

    d->settingsMenu = new QMenu(this);
    // The menu is filled at each opening, as its entries depend on the join state, the options and
    // the tabs at that moment.
    connect(d->settingsMenu, &QMenu::aboutToShow, this, &GCMainDlg::buildMenu);
    d->tbActions->setMenu(d->settingsMenu);
    connect(d->hsplitter, &QSplitter::splitterMoved, this, &GCMainDlg::horizSplitterMoved);
    connect(d->vsplitter, &ChatSplitter::splitterMoved, this, &GCMainDlg::verticalSplitterMoved);

    d->logWidth = d->windowSettings->logWidth();
    d->rosterWidth = d->windowSettings->occupantListWidth();
    applyHorizontalLayout();
    d->logHeight = d->windowSettings->logHeight();
    d->chateditHeight = d->windowSettings->editHeight();
    // Waits for the event loop, so the constructor is through before the heights are set. The
    // members are read only then, so a call of setVSplitterPosition made in between is kept.
    QTimer::singleShot(0, this, [this] { setVSplitterPosition(d->logHeight, d->chateditHeight); });

    if (ChatEdit *edit = chatEdit())
        edit->setFocus();
    // Lets eventFilter see clicks in the conversation and pass the focus on to the editor.
    d->log->contentWidget()->installEventFilter(this);
    connect(d->session->manager(), &MUCManager::action_error, this,
        [this](MUCManager::Action action, int code, const QString &text) { action_error(action, code, text); });

    updateMucName();
    updateGCVCard();
    if (VCardFactory *cards = account->vcardFactory()) {
        // Cards of occupants are announced by the same signal and are left out by their flag. The
        // comparison ignores the resource, so only the room's own card refreshes the window.
        connect(cards, &VCardFactory::vcardChanged, this, [this](const XMPP::Jid &card, VCardFactory::Flags flags) {
            if (!flags.testFlag(VCardFactory::Occupant) && card.compare(this->jid(), false))
                updateGCVCard();
        });
    }
    requestDiscoInfo();
    applyLookOptions();
    fillToolbar();
    // A plug-in enabled while the window is open brings its buttons here too.
    if (plugins)
        connect(plugins, &PluginManager::pluginEnabled, this, [this] { fillToolbar(); });
    applyShortcuts();
    invalidateTab();
    setConnecting();

    connect(d->log, &ChatView::quote, this, [this](const QString &text) {
        if (ChatEdit *edit = chatEdit())
            edit->insertAsQuote(text);
    });
    connect(d->log, &ChatView::editMessageRequested, this, [this](const QString &id, const QString &text) {
        if (ChatEdit *edit = chatEdit())
            edit->startCorrection(id, text);
    });
    // The view knows occupants by nick alone. The nick becomes the resource of the room JID, so
    // bob in room@host is asked for as room@host/bob.
    connect(d->log, &ChatView::openInfoRequested, this,
        [this](const QString &nick) { this->account()->actionInfo(this->jid().withResource(nick), true); });
    connect(d->log, &ChatView::openChatRequested, this,
        [this](const QString &nick) { this->account()->actionOpenChat(this->jid().withResource(nick)); });
    // Kicked without a reason, as the occupant menu's first kick entry does.
    connect(
        d->log, &ChatView::kickRequested, this, [this](const QString &nick) { d->occupants->kick(nick, QString()); });
    connect(d->log, &ChatView::forwardMessageRequested, this,
        [this](const QString &id, const QString &nick, const QString &text) {
            this->account()->actionForwardMessage(id, this->jid().withResource(nick), text);
        });
    if (AvatarFactory *avatars = account->avatarFactory())
        connect(avatars, &AvatarFactory::avatarChanged, this, &GCMainDlg::avatarUpdated);
    followRoom();
    if (plugins)
        plugins->prepareRoomTab(this, account, this->jid().bare());
}

// A vertical splitter divides the window. Above are the topic row, then the conversation beside
// the occupant list, then the find bar. Below are the tool bar and the row with prompt, editor,
// send button and avatar. Both the presenter and d->plugins must be set before, as the find bar
// and the view take them.
void GCMainDlg::buildForm(KivAccount *account, OptionsTree *options)
{
    // The form.
    resize(640, 480);
    auto *vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(4, 4, 4, 4);
    d->vsplitter = new ChatSplitter(this);
    d->vsplitter->setObjectName(QStringLiteral("vsplitter"));

    d->topFrame = new QFrame(this);
    d->topFrame->setObjectName(QStringLiteral("topFrame"));
    d->topFrame->setFrameShape(QFrame::NoFrame);
    d->topFrame->setFrameShadow(QFrame::Plain);
    // The view takes what the window grows by; the edit keeps the height it was given.
    d->topFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    auto *vboxLayout1 = new QVBoxLayout(d->topFrame);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(4);
    vboxLayout1->setContentsMargins(0, 0, 0, 0);
    auto *row = new QWidget(d->topFrame);
    row->setObjectName(QStringLiteral("widget"));
    auto *hboxLayout = new QHBoxLayout(row);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(4);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    d->leTopic = new ActionLineEdit(row);
    d->leTopic->setObjectName(QStringLiteral("le_topic"));
    // The line only shows the topic; a new one arrives through the topic bar's topicsChosen
    // signal.
    d->leTopic->setReadOnly(true);
    hboxLayout->addWidget(d->leTopic);
    d->tbEmoticons = new QToolButton(row);
    d->tbEmoticons->setObjectName(QStringLiteral("tb_emoticons"));
    d->tbEmoticons->setIconSize(QSize(16, 16));
    d->tbEmoticons->setPopupMode(QToolButton::InstantPopup);
    d->tbEmoticons->setAutoRaise(true);
    d->tbEmoticons->setToolTip(tr("Select icon"));
    hboxLayout->addWidget(d->tbEmoticons);
    d->lbIdent = new AccountLabel(row);
    d->lbIdent->setObjectName(QStringLiteral("lb_ident"));
    d->lbIdent->setShowJid(false);
    d->lbIdent->setAccount(account);
    hboxLayout->addWidget(d->lbIdent);
    d->tbActions = new QToolButton(row);
    d->tbActions->setObjectName(QStringLiteral("tb_actions"));
    d->tbActions->setText(QString(QChar(0x2261)));
    QFont actionsFont = d->tbActions->font();
    actionsFont.setPointSize(13);
    d->tbActions->setFont(actionsFont);
    // The button shows a single character as its text, so the arrow that Qt adds for a menu is
    // hidden.
    d->tbActions->setStyleSheet(
        QStringLiteral("QToolButton { padding: 0px; } QToolButton::menu-indicator { image:none; } "));
    d->tbActions->setPopupMode(QToolButton::InstantPopup);
    d->tbActions->setToolButtonStyle(Qt::ToolButtonTextOnly);
    d->tbActions->setAutoRaise(true);
    d->tbActions->setArrowType(Qt::NoArrow);
    d->tbActions->setToolTip(tr("Actions"));
    hboxLayout->addWidget(d->tbActions);
    vboxLayout1->addWidget(row);

    d->hsplitter = new QSplitter(Qt::Horizontal, d->topFrame);
    d->hsplitter->setObjectName(QStringLiteral("hsplitter"));
    QSizePolicy splitterPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The stretch gives spare height to the conversation and the occupant list instead of the
    // topic row and the find bar.
    splitterPolicy.setVerticalStretch(1);
    d->hsplitter->setSizePolicy(splitterPolicy);
    d->log = new ChatView(d->hsplitter, d->plugins);
    d->log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    d->log->setObjectName(QStringLiteral("log"));
    // The view takes no focus by itself, so the keyboard stays with the editor; a click in its
    // content goes the same way through eventFilter.
    d->log->setFocusPolicy(Qt::NoFocus);
    d->lvUsers = new GCUserView(d->hsplitter, options);
    d->lvUsers->setObjectName(QStringLiteral("lv_users"));
    d->lvUsers->setMinimumWidth(20);
    // This order is only a start. applyHorizontalLayout puts the occupant list on the side the
    // options ask for.
    d->hsplitter->addWidget(d->log);
    d->hsplitter->addWidget(d->lvUsers);
    vboxLayout1->addWidget(d->hsplitter);

    d->bottomFrame = new QFrame(this);
    d->bottomFrame->setObjectName(QStringLiteral("bottomFrame"));
    d->bottomFrame->setFrameShape(QFrame::NoFrame);
    d->bottomFrame->setFrameShadow(QFrame::Plain);
    d->bottomFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *vboxLayout2 = new QVBoxLayout(d->bottomFrame);
    vboxLayout2->setObjectName(QStringLiteral("vboxLayout2"));
    vboxLayout2->setSpacing(6);
    vboxLayout2->setContentsMargins(0, 0, 0, 0);
    d->toolbar = new QToolBar(d->bottomFrame);
    d->toolbar->setObjectName(QStringLiteral("toolbar"));
    d->toolbar->setOrientation(Qt::Horizontal);
    d->toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // An icon set without a usable size leaves the bar at the size of the style.
    const int systemIconSize = KivIconset::instance()->system().iconSize();
    if (systemIconSize > 0)
        d->toolbar->setIconSize(QSize(systemIconSize, systemIconSize));
    vboxLayout2->addWidget(d->toolbar);
    auto *hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(0);
    d->miniPrompt = new QLabel(d->bottomFrame);
    d->miniPrompt->setObjectName(QStringLiteral("mini_prompt"));
    QFont promptFont = d->miniPrompt->font();
    promptFont.setWeight(QFont::Bold);
    d->miniPrompt->setFont(promptFont);
    hboxLayout1->addWidget(d->miniPrompt);
    d->mle = new ChatEditProxy(d->bottomFrame);
    d->mle->setObjectName(QStringLiteral("mle"));
    d->mle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hboxLayout1->addWidget(d->mle);
    d->pbSend = new QPushButton(d->bottomFrame);
    d->pbSend->setObjectName(QStringLiteral("pb_send"));
    // Narrow and fixed in width, the button stretches in height with the editor beside it.
    d->pbSend->setFixedWidth(26);
    d->pbSend->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    d->pbSend->setContextMenuPolicy(Qt::CustomContextMenu);
    d->pbSend->setToolTip(tr("Send"));
    d->pbSend->setIcon(IconsetFactory::icon(QStringLiteral("kiv/action_button_send")).icon());
    hboxLayout1->addWidget(d->pbSend);
    d->lblAvatar = new PixmapRatioLabel(d->bottomFrame);
    d->lblAvatar->setObjectName(QStringLiteral("lblAvatar"));
    hboxLayout1->addWidget(d->lblAvatar);
    vboxLayout2->addLayout(hboxLayout1);
    d->vsplitter->addWidget(d->topFrame);
    d->vsplitter->addWidget(d->bottomFrame);
    vboxLayout->addWidget(d->vsplitter);

    // The chat view.
    d->log->setOwnerDialog(this);
    // Keep the order of these calls: the view needs the account after the session info and before
    // init. The two flags say that this is a room and not a private chat with an occupant.
    d->log->setSessionInfo(true, false, this->jid(), this->jid().full());
    d->log->setOwnNick(d->ownNick());
    d->log->setAccount(account);
    d->log->setMediaOpener(account->mediaOpener());
    d->log->init();
    connect(d->log, &ChatView::nickInsertClick, this, &GCMainDlg::onNickInsertClick);
    // The plain view's nick links reach the program's link opener, as every link does.
    connect(URLObject::instance(), &URLObject::openURL, this, &GCMainDlg::openURL);
    connect(d->log, &ChatView::outgoingReactions, this, &GCMainDlg::outgoingReactions);
    connect(d->log, &ChatView::outgoingMessageRetraction, this, &GCMainDlg::sendMessageRetraction);

    KivToolTip::install(d->leTopic);
    d->tbEmoticons->setIcon(IconsetFactory::icon(QStringLiteral("kiv/smile")).icon());
    // The button stays marked until setEmoticonPopup brings a picker.
    NotYetAvailable::mark(d->tbEmoticons);

    d->findBar = d->presenter->addFindBar(d->log, d->topFrame, vboxLayout1);
}

// Expects the form and the commands to exist, since it connects to both. Actions from the registry
// are looked up by name and may be missing, so each use tests for null; those made here with new
// are always there.
void GCMainDlg::createActions(KivAccount *account, const MetaActionList *actionRegistry)
{
    // The actions.
    d->actions = new ActionList(QString(), 0, false);
    // The window gets copies, so disabling an action, giving it a menu or changing its shortcuts
    // does not touch other rooms.
    d->presenter->copyActions(
        d->actions, actionRegistry, { KivActionList::ListTypeGroupchat, KivActionList::ListTypeCommon });
    // Takes a member function or a lambda as slot. A name the registry lacks is passed over
    // without a sound.
    auto wire = [this](const char *name, auto slot) {
        if (QAction *action = roomAction(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, slot);
    };
    wire("gchat_clear", &GCMainDlg::doClearButton);
    wire("gchat_info", &GCMainDlg::doShowInfo);
    wire("gchat_set_topic", &GCMainDlg::openTopic);
    wire("gchat_configure", &GCMainDlg::configureRoom);
    wire("gchat_share_files", &GCMainDlg::shareFiles);
    // Pasted files and recorded notes are shared with the room, where the program shares
    // files at all; without that the record button stays disabled and says why.
    AccountEnvironment *environment = account->environment();
    if (environment && environment->fileSharingManager()) {
        // This connection is also what turns recording on: connectNotify tells the presenter,
        // which finds the signal taken and makes the editor's recording available.
        connect(this, &GCMainDlg::fileSharingRequested, this, &GCMainDlg::shareMimeData, Qt::UniqueConnection);
    } else if (QAction *share = roomAction(QStringLiteral("gchat_share_files"))) {
        NotYetAvailable::mark(share);
    }
    // Only members and above have lists to see; our own presence tells.
    if (QAction *configure = roomAction(QStringLiteral("gchat_configure")))
        configure->setEnabled(false);
    wire("gchat_find", [this] { d->findBar->toggleVisibility(); });
    wire("gchat_html_text", [this] {
        if (ChatEdit *edit = chatEdit())
            edit->doHTMLTextMenu();
    });
    wire("gchat_pin_tab", &GCMainDlg::pinTab);
    // After sending, the action is disabled for 2000 ms, so a second press cannot send the same
    // clipboard again. d->pasteAndSendAction is assigned further down but is set by the time this
    // runs, as it is the very action that triggers it.
    wire("gchat_paste_send", [this] {
        if (!isActiveTab() || !chatEdit())
            return;
        chatEdit()->paste();
        mle_returnPressed();
        d->pasteAndSendAction->setEnabled(false);
        QTimer::singleShot(2000, this, [this] { d->pasteAndSendAction->setEnabled(true); });
    });
    if (QAction *templates = roomAction(QStringLiteral("gchat_templates")))
        templates->setMenu(templatesMenu());
    if (QAction *icon = roomAction(QStringLiteral("gchat_icon")))
        NotYetAvailable::mark(icon);
    d->pasteAndSendAction = roomAction(QStringLiteral("gchat_paste_send"));

    d->nickAction = new QAction(tr("Change Nickname..."), this);
    connect(d->nickAction, &QAction::triggered, d->commands, &RoomCommands::doNick);
    d->commandAction = new QAction(tr("Enter Command..."), this);
    connect(d->commandAction, &QAction::triggered, d->commands, &RoomCommands::doMiniCmd);
    addAction(d->commandAction);
    d->bookmarkAction = new IconAction(this, QStringLiteral("gchat_bookmark"));
    d->bookmarkAction->setText(tr("Add to bookmarks"));
    d->bookmarkAction->setToolTip(tr("Add to bookmarks"));
    d->bookmarkAction->setStatusTip(tr("Add to bookmarks"));
    d->bookmarkAction->setKivIcon(QStringLiteral("kiv/bookmark_add"));
    connect(d->bookmarkAction, &QAction::triggered, this, &GCMainDlg::doBookmark);
    if (BookmarkManager *bookmarks = account->bookmarkManager()) {
        connect(bookmarks, &BookmarkManager::availabilityChanged, this, &GCMainDlg::updateBookmarkIcon);
        connect(bookmarks, &BookmarkManager::conferencesChanged, this, &GCMainDlg::updateBookmarkIcon);
        connect(bookmarks, &BookmarkManager::bookmarksSaved, this, &GCMainDlg::updateBookmarkIcon);
        connect(bookmarks, &BookmarkManager::conferencesChanged, this, &GCMainDlg::updateMucName);
    }
    // The signals tell only of later changes, so the first state is set by hand.
    updateBookmarkIcon();
    d->whiteboardAction = new QAction(tr("Open a &Whiteboard"), this);
    d->whiteboardAction->setIcon(IconsetFactory::icon(QStringLiteral("kiv/whiteboard")).icon());
    connect(d->whiteboardAction, &QAction::triggered, this, &GCMainDlg::openWhiteboard);
    d->copyJidAction = new QAction(tr("Copy Groupchat JID"), this);
    // The bare JID is copied, so the user's nick does not travel along with the address.
    connect(d->copyJidAction, &QAction::triggered, this,
        [this] { QGuiApplication::clipboard()->setText(this->jid().bare()); });
    if (QAction *setTopic = roomAction(QStringLiteral("gchat_set_topic")))
        d->leTopic->addAction(setTopic);
    d->leTopic->addAction(d->bookmarkAction);
    d->leTopic->addAction(d->copyJidAction);

    d->minimizeAction = new QAction(this);
    connect(d->minimizeAction, &QAction::triggered, this, &GCMainDlg::doMinimize);
    d->sendAction = new QAction(this);
    // Several rooms in one tab window have the same send shortcut. Limiting it to this widget and
    // its children makes the key act on the room that has the focus.
    d->sendAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(d->sendAction, &QAction::triggered, this, &GCMainDlg::mle_returnPressed);
    d->closeAction = new QAction(this);
    connect(d->closeAction, &QAction::triggered, this, &QWidget::close);
    d->hideAction = new QAction(this);
    connect(d->hideAction, &QAction::triggered, this, &TabbableWidget::hideTab);
    d->scrollUpAction = new QAction(this);
    connect(d->scrollUpAction, &QAction::triggered, this, &GCMainDlg::scrollUp);
    d->scrollDownAction = new QAction(this);
    connect(d->scrollDownAction, &QAction::triggered, this, &GCMainDlg::scrollDown);
    // No menu or bar shows these, and Qt handles an action's shortcut only when the action belongs
    // to a widget.
    addActions(
        { d->minimizeAction, d->sendAction, d->closeAction, d->hideAction, d->scrollUpAction, d->scrollDownAction });
    connect(d->pbSend, &QPushButton::clicked, this, &GCMainDlg::mle_returnPressed);
    connect(d->pbSend, &QWidget::customContextMenuRequested, this, &GCMainDlg::sendButtonMenu);
}

// The teardown runs from the outside in: first the room, the session and the account stop knowing
// the window, then the widgets go, and last the state they use. The room is left only after its
// signals are cut, so the changes that leaving brings cannot reach a half-destroyed window.
GCMainDlg::~GCMainDlg()
{
    // Widths are written once more here, as they may have been set without the splitter being
    // moved by hand.
    d->windowSettings->setLogWidth(d->logWidth);
    d->windowSettings->setOccupantListWidth(d->rosterWidth);
    // What leaving tells the room is no news for a window that goes.
    delete d->lines;
    // Cleared so that nothing called during the rest of the teardown finds a dangling pointer.
    d->lines = nullptr;
    if (d->room) {
        d->room->clearView(this);
        disconnect(d->room, nullptr, this, nullptr);
        disconnect(d->room, nullptr, d, nullptr);
    }
    if (d->session)
        disconnect(d->session, nullptr, this, nullptr);
    // The room stays with the account until the session is out of it.
    const bool inRoom = d->room && d->room->isPresent();
    // The presence is read once, before leaving can change it. Both tests then rest on the same
    // answer, and the room is either left here or removed below, not both.
    if (inRoom)
        account()->leaveRoom(d->roomHost(), d->roomName());
    account()->untrackDialog(this);
    if (!inRoom && d->room)
        account()->rooms()->remove(jid());
    // The shared menu outlives the window, so its signals are cut before the widgets they would
    // act on are gone.
    if (SendButtonTemplatesMenu *templates = templatesMenu())
        templates->disconnect(this);
    // The widgets go while the state they report to is still there.
    d->destroying = true;
    // QObject would delete the children only after this destructor, when d no longer exists. While
    // they go, their events and lost connections still arrive in eventFilter and disconnectNotify,
    // which read d; the flag set above makes both skip their work.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    delete d->commands;
    delete d->actions;
    // The settings objects are children of d and go with it, so this has to be the last step.
    delete d;
}

// Gives null for an unknown name and also before createActions has made the list, so callers must
// test the result.
QAction *GCMainDlg::roomAction(const QString &name) const
{
    return d->actions ? d->actions->action(name) : nullptr;
}

// Replaces the plain show() in showBox with the given function; an empty one restores it.
void GCMainDlg::setBoxFactory(std::function<void(QWidget *)> shown)
{
    d->boxShown = std::move(shown);
}

GCUserModel *GCMainDlg::occupantModel() const
{
    return d->occupants->model();
}

GCUserView *GCMainDlg::occupantView() const
{
    return d->lvUsers;
}

ChatView *GCMainDlg::chatView() const
{
    return d->log;
}

// The proxy can make a new editor while the window lives, so ask here each time instead of keeping
// the pointer. The result is null before the form is built.
ChatEdit *GCMainDlg::chatEdit() const
{
    return d->mle ? d->mle->chatEdit() : nullptr;
}

QString GCMainDlg::topic() const
{
    return d->room->subject();
}

QString GCMainDlg::ownNick() const
{
    return d->ownNick();
}

QStringList GCMainDlg::occupantNicks() const
{
    return d->room->occupantNicks();
}

// Ties one editor to the window and has to run for each editor the proxy makes, as filter,
// connection and recording state belong to the editor and not to the proxy.
void GCMainDlg::chatEditCreated()
{
    ChatEdit *edit = chatEdit();
    if (!edit)
        return;
    d->commands->setEditor(edit);
    d->log->setOwnerDialog(this);
    edit->setDialog(this);
    edit->installEventFilter(this);
    // Signal to signal: the window passes the request on under its own name. Running twice for the
    // same editor must not double it, hence the unique connection.
    connect(edit, &ChatEdit::fileSharingRequested, this, &GCMainDlg::fileSharingRequested, Qt::UniqueConnection);
    d->presenter->updateRecordingAvailability();
}

void GCMainDlg::connectNotify(const QMetaMethod &signal)
{
    TabbableWidget::connectNotify(signal);
    // Connections are made to the window before its presenter exists, so both pointers are tested.
    if (d && d->presenter)
        d->presenter->signalConnectionChanged(signal, true);
}

void GCMainDlg::disconnectNotify(const QMetaMethod &signal)
{
    TabbableWidget::disconnectNotify(signal);
    // While the widgets are being deleted, their lost connections end here and no longer reach the
    // presenter.
    if (d && d->presenter && !d->destroying)
        d->presenter->signalConnectionChanged(signal, false);
}

// Watches the conversation's content widget and the editor. Returning true keeps an event from the
// watched widget; the rest goes on to the base class.
bool GCMainDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (d->destroying)
        return TabbableWidget::eventFilter(watched, event);
    // The click itself is not swallowed, so links and selection in the view still work.
    if (d->log && watched == d->log->contentWidget() && event->type() == QEvent::MouseButtonPress && chatEdit())
        chatEdit()->setFocus();
    if (ChatEdit *edit = chatEdit()) {
        // The view is asked first about a copy shortcut pressed in the editor. If it takes the
        // key, the editor does not see the event.
        if (watched == edit && event->type() == QEvent::ShortcutOverride
            && d->log->handleCopyShortcut(watched, static_cast<QKeyEvent *>(event), edit))
            return true;
        if (watched == edit && event->type() == QEvent::KeyPress) {
            // Tab completes a nick and is held back, so no tab character is typed and the focus
            // does not move.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
                d->commands->completeNick();
                return true;
            }
            // Every other key press ends the running completion, so the next Tab starts again from
            // the text as it then stands.
            d->commands->resetCompletion();
        }
    }
    return TabbableWidget::eventFilter(watched, event);
}

const QString &GCMainDlg::getDisplayName() const
{
    return d->displayName;
}

bool GCMainDlg::readyToHide()
{
    return true;
}

// Only highlights make the tab unread. Ordinary unread messages show in the caption alone.
TabbableWidget::State GCMainDlg::state() const
{
    return d->room->unreadHighlights() != 0 ? StateUnread : StateNone;
}

int GCMainDlg::unreadMessageCount() const
{
    return d->room->unreadCount();
}

QString GCMainDlg::desiredCaption() const
{
    // For a room named "tea", no unread messages give "tea", one gives "* tea" and three give "*
    // [3] tea".
    QString caption;
    const int unread = d->room->unreadCount();
    if (unread > 0) {
        caption += QStringLiteral("* ");
        if (unread > 1)
            caption += QStringLiteral("[%1] ").arg(unread);
    }
    return caption + d->displayName;
}

// The resource of the new JID is taken as the own nick, and the view and the room are told of it,
// so both keep recognising the user's own lines.
void GCMainDlg::setJid(const XMPP::Jid &jid)
{
    TabbableWidget::setJid(jid);
    d->log->setOwnNick(jid.resource());
    d->room->resetOwnNick(jid.resource());
}

void GCMainDlg::activated()
{
    TabbableWidget::activated();
    // The room is marked read before the tab is redrawn, since caption and state are computed from
    // its counts. Without unread messages no signal goes out.
    if (d->room->unreadCount() > 0) {
        d->room->markRead();
        emit messagesRead(jid());
        invalidateTab();
    }
    doFlash(false);
    if (ChatEdit *edit = chatEdit())
        edit->setFocus();
    d->trackBarPending = false;
}

void GCMainDlg::deactivated()
{
    TabbableWidget::deactivated();
    // Raised while the user is away and lowered again by activated.
    d->trackBarPending = true;
}

// Brings the window in line with being a tab or standing alone. Shortcuts depend on that, and the
// widths are read again because another room window may have saved new ones.
void GCMainDlg::ensureTabbedCorrectly()
{
    TabbableWidget::ensureTabbedCorrectly();
    applyShortcuts();
    d->logWidth = d->windowSettings->logWidth();
    d->rosterWidth = d->windowSettings->occupantListWidth();
    applyHorizontalLayout();
    // The room's entry in the contact list says more than the join state.
    if (const UserListItem *item = account()->find(jid())) {
        const KivIcon *icon = statusIconForItem(item);
        setTabIcon(icon ? icon->icon() : QIcon());
    } else {
        // A room without an entry in the contact list shows as online once joined and as offline
        // in any other state.
        setJoinStateTabIcon(d->joinState() == Joined ? XMPP::Status::Online : XMPP::Status::Offline);
    }
    // Only a window standing alone stores its size, as a tab takes that of its tab window. The
    // flag keeps the path from being set again each time the window leaves the tabs.
    if (!isTabbed() && !d->geometryPathSet) {
        d->geometryPathSet = true;
        setGeometryOptionPath(QStringLiteral("options.ui.muc.size"));
    }
}

void GCMainDlg::setJoinStateTabIcon(int statusType)
{
    const KivIcon *icon = KivIconset::instance()->statusIcon(jid(), statusType);
    setTabIcon(icon ? icon->icon() : QIcon());
}

// insertWidget moves a widget that is already in the splitter, so this also switches sides in an
// open window. The sizes must follow the order of the widgets: with a list of 150 and a log of
// 500, the list on the left gives 150, 500 and on the right 500, 150.
void GCMainDlg::applyHorizontalLayout()
{
    const bool atLeft = d->windowSettings->occupantListOnLeft();
    if (atLeft) {
        d->hsplitter->insertWidget(0, d->lvUsers);
        d->hsplitter->setSizes({ d->rosterWidth, d->logWidth });
    } else {
        d->hsplitter->insertWidget(0, d->log);
        d->hsplitter->setSizes({ d->logWidth, d->rosterWidth });
    }
}

// Reads the sizes back with the same left or right rule that applyHorizontalLayout writes them by;
// a change to one needs the same change in the other.
void GCMainDlg::horizSplitterMoved()
{
    const QList<int> sizes = d->hsplitter->sizes();
    if (sizes.size() < 2)
        return;
    // With sizes 150, 500 and the list at the left, 150 is kept as the list's width and 500 as the
    // log's.
    const bool atLeft = d->windowSettings->occupantListOnLeft();
    d->rosterWidth = atLeft ? sizes.first() : sizes.last();
    d->logWidth = atLeft ? sizes.last() : sizes.first();
    d->windowSettings->setOccupantListWidth(d->rosterWidth);
    d->windowSettings->setLogWidth(d->logWidth);
}

void GCMainDlg::verticalSplitterMoved()
{
    const QList<int> sizes = d->vsplitter->sizes();
    if (sizes.isEmpty())
        return;
    d->logHeight = sizes.first();
    d->chateditHeight = sizes.last();
    d->windowSettings->setLogHeight(d->logHeight);
    d->windowSettings->setEditHeight(d->chateditHeight);
    // Sent after the heights are stored, so a receiver that reads the settings finds the new ones.
    emit vSplitterMoved(d->logHeight, d->chateditHeight);
}

// Neither saves the heights nor emits vSplitterMoved, and QSplitter sends no splitterMoved for
// setSizes. A receiver of vSplitterMoved can therefore call this on another window without
// starting a loop.
void GCMainDlg::setVSplitterPosition(int log, int chat)
{
    d->logHeight = log;
    d->chateditHeight = chat;
    d->vsplitter->setSizes({ log, chat });
}

// Keeps the occupant list at its width and gives the change to the conversation. At a total of 800
// and a list of 150 the log gets 650; left alone, the splitter would share the change between
// both.
void GCMainDlg::resizeEvent(QResizeEvent *event)
{
    TabbableWidget::resizeEvent(event);
    // A hidden window has no settled sizes yet, and reading them would spoil the stored widths.
    if (!isVisible())
        return;
    QList<int> sizes = d->hsplitter->sizes();
    if (sizes.size() < 2)
        return;
    const bool atLeft = d->windowSettings->occupantListOnLeft();
    const int total = sizes.first() + sizes.last();
    const int chat = total - d->rosterWidth;
    d->hsplitter->setSizes(atLeft ? QList<int> { d->rosterWidth, chat } : QList<int> { chat, d->rosterWidth });
    // The splitter may settle on other sizes than those asked for, for instance because of minimum
    // widths. They are read back and saved once the event loop has run.
    QTimer::singleShot(0, this, &GCMainDlg::horizSplitterMoved);
}

void GCMainDlg::applyLookOptions()
{
    d->presenter->applyStyleSheet(d->windowSettings->styleSheet(), chatEdit());
    d->vsplitter->optionsChanged();
    QFont chatFont;
    // A font string that cannot be parsed leaves the present font in place.
    if (chatFont.fromString(d->windowSettings->chatFont())) {
        d->log->setFont(chatFont);
        if (ChatEdit *edit = chatEdit())
            edit->setFont(chatFont);
    }
    QFont listFont;
    if (listFont.fromString(d->windowSettings->contactListFont()))
        d->lvUsers->setFont(listFont);
    const bool toolbarShown = d->windowSettings->chatToolbarShown();
    d->toolbar->setVisible(toolbarShown);
    // The emoticon button beside the topic stands in for the one on the tool bar, so it appears
    // only while the bar is hidden.
    d->tbEmoticons->setVisible(!toolbarShown && d->windowSettings->offersEmoticons());
    d->pbSend->setVisible(!d->windowSettings->hidesSendButton());
    // The option is a percentage with a floor of 10: 80 gives 0.8, while 0 gives 0.1, so the
    // window cannot vanish altogether.
    setWindowOpacity(qMax(d->windowSettings->opacity(), 10) / 100.0);
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/start-chat")).icon());
    d->lvUsers->setVerticalScrollBarPolicy(
        d->windowSettings->occupantScrollBarHidden() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    d->lvUsers->updateSettings();
    refreshRoomAvatar();
    updateAccountLabel();
}

void GCMainDlg::refreshRoomAvatar()
{
    const QPixmap avatar
        = d->windowSettings->showsAvatar() ? AvatarFactory::getAvatar(XMPP::Jid(jid().bare())) : QPixmap();
    // No picture, or the option switched off, both arrive here as a null pixmap and hide the
    // label.
    if (avatar.isNull()) {
        d->lblAvatar->hide();
        d->lblAvatar->resize(0, 0);
        return;
    }
    d->lblAvatar->setResizePolicy(PixmapRatioLabel::FitVertical);
    // The option counts in logical pixels: 40 on a screen with ratio 1.5 allows a pixmap of 60.
    const int size = qRound(d->windowSettings->avatarSize() * devicePixelRatioF());
    d->lblAvatar->setMaxPixmapSize(QSize(size, size));
    d->lblAvatar->setPixmap(avatar);
    d->lblAvatar->show();
}

void GCMainDlg::updateAccountLabel()
{
    KivContactList *list = account()->contactList();
    // The label tells accounts apart, so it is shown only when more than one is enabled.
    d->lbIdent->setVisible(!d->windowSettings->smallWindows() && list && list->enabledAccounts().size() > 1);
}

void GCMainDlg::applyShortcuts()
{
    ShortcutManager *shortcuts = ShortcutManager::instance();
    if (QAction *clear = roomAction(QStringLiteral("gchat_clear")))
        clear->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.clear")));
    if (QAction *find = roomAction(QStringLiteral("gchat_find")))
        find->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.find")));
    d->sendAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.send")));
    // A tab gives up the common close shortcut. ensureTabbedCorrectly runs this method again, so
    // the shortcut comes back when the window stands alone.
    d->closeAction->setShortcuts(
        isTabbed() ? QList<QKeySequence>() : shortcuts->shortcuts(QStringLiteral("common.close")));
    d->hideAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.hide")));
    d->scrollUpAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.scroll-up")));
    d->scrollDownAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.scroll-down")));
    d->commandAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.quick-command")));
    d->minimizeAction->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.minimize")));
}

// The prefix makes the presenter treat "gchat_icon" and "gchat_templates" as buttons that open a
// menu. Names unknown to roomAction are left out.
void GCMainDlg::fillToolbar()
{
    d->presenter->fillToolbar(d->toolbar, d->windowSettings->chatToolbarActions(), QStringLiteral("gchat_"),
        [this](const QString &name) { return roomAction(name); });
}

void GCMainDlg::buildMenu()
{
    // clear() deletes only actions the menu itself owns. The ones put in here belong to the window
    // or its list and survive for the next opening.
    d->settingsMenu->clear();
    auto add = [this](const char *name) {
        if (QAction *action = roomAction(QString::fromLatin1(name)))
            d->settingsMenu->addAction(action);
    };
    add("gchat_info");
    add("gchat_clear");
    add("gchat_configure");
    d->settingsMenu->addSeparator();
    d->settingsMenu->addAction(d->nickAction);
    d->settingsMenu->addAction(d->bookmarkAction);
    add("gchat_set_topic");
    // A board is shared through the room: it takes a whiteboard manager and being in.
    if (!account()->whiteboard()) {
        // The action lives on between openings, so each branch sets both the enabled state and the
        // tool tip; otherwise an old reason would remain after joining.
        d->whiteboardAction->setEnabled(false);
        d->whiteboardAction->setToolTip(tr("Whiteboards are not available for this account."));
    } else if (d->joinState() != Joined) {
        d->whiteboardAction->setEnabled(false);
        d->whiteboardAction->setToolTip(tr("A whiteboard is shared with the room only while you are in it."));
    } else {
        d->whiteboardAction->setEnabled(true);
        d->whiteboardAction->setToolTip(QString());
    }
    d->settingsMenu->addAction(d->whiteboardAction);
    if (d->windowSettings->multipleTabRows() && d->tabsEnabled) {
        d->settingsMenu->addSeparator();
        add("gchat_pin_tab");
    }
    // Without the tool bar, the plug-ins' room buttons are here.
    d->presenter->fillPluginMenu(d->settingsMenu, !d->windowSettings->chatToolbarShown());
    // Comes last, when all entries are in the menu.
    NotYetAvailable::showReasons(d->settingsMenu);
}

void GCMainDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // Opens the same menu as the actions button; exec emits aboutToShow, so buildMenu fills it
    // first.
    d->settingsMenu->exec(event->globalPos());
}

void GCMainDlg::optionsUpdate()
{
    applyLookOptions();
    fillToolbar();
    applyShortcuts();
    d->findBar->optionsUpdate();
    d->occupants->model()->updateAll();
}

void GCMainDlg::scrollUp()
{
    d->log->scrollUp();
}

void GCMainDlg::scrollDown()
{
    d->log->scrollDown();
}

void GCMainDlg::doMinimize()
{
    // window() is the tab window when the room is a tab, and that is what has to be minimized.
    window()->showMinimized();
}

void GCMainDlg::avatarUpdated(const XMPP::Jid &jid)
{
    // The signal comes for any contact. Ignoring the resource lets the room and its occupants
    // through and nobody else.
    if (!jid.compare(this->jid(), false))
        return;
    // room@host is the room's own picture, while room@host/bob is that of the occupant bob. An
    // occupant with our own nick is the local party for the view.
    if (jid.resource().isEmpty()) {
        d->log->updateAvatar(jid, ChatView::RemoteParty);
        refreshRoomAvatar();
        return;
    }
    d->occupants->model()->updateAvatar(jid.resource());
    d->log->updateAvatar(jid, jid.resource() == d->ownNick() ? ChatView::LocalParty : ChatView::Participant);
}

void GCMainDlg::openWhiteboard()
{
    account()->actionOpenWhiteboardSpecific(jid(), jid().withResource(d->ownNick()), true);
}

void GCMainDlg::editTemplates()
{
    if (isActiveTab())
        showTemplatesEditor();
}

void GCMainDlg::doClear()
{
    // The room keeps its own record of the lines, so view and timeline are cleared together.
    d->log->clear();
    d->room->timeline().clear();
}

void GCMainDlg::leaveRoom()
{
    // Set before close(), so closeEvent does not merely hide the window where the options say so.
    d->forceLeave = true;
    close();
}

void GCMainDlg::closeEvent(QCloseEvent *event)
{
    // Hiding keeps the window and the room membership. It applies to a window standing alone that
    // was not told to leave.
    if (!d->forceLeave && d->windowSettings->hidesWhenClosing() && !isTabbed()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
    // An accepted close deletes the window, and the destructor leaves a room the user is present
    // in. An attempt to join that is still under way is given up here.
    if (d->joinState() != Joined)
        account()->leaveRoom(d->roomHost(), d->roomName());
}

void GCMainDlg::showBox(QWidget *box)
{
    if (d->boxShown)
        d->boxShown(box);
    else
        box->show();
}

// Until this is called with a picker, the button and the icon action stay marked as not available.
// Call it once for each picker, as every call adds a connection that inserts the chosen text.
void GCMainDlg::setEmoticonPopup(IconSelectPopup *popup)
{
    if (!popup)
        return;
    d->tbEmoticons->setMenu(popup);
    NotYetAvailable::unmark(d->tbEmoticons, tr("Select icon"));
    if (QAction *icon = roomAction(QStringLiteral("gchat_icon"))) {
        icon->setMenu(popup);
        NotYetAvailable::unmark(icon, icon->text());
    }
    // The picker is shared: only the room the user is looking at takes the icon.
    connect(popup, &IconSelectPopup::textSelected, this, [this](const QString &text) {
        if (isActiveTab() && chatEdit())
            insertEmoticonText(chatEdit(), text);
    });
}

// Starts with the way back to the window only; the window's constructor makes the settings, the
// presenter, the widgets and the helpers afterwards.
GCMainDlg::Private::Private(GCMainDlg *dialog)
    : dlg(dialog)
{
}
