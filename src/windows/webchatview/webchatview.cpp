// The chat view of the web-engine build: a themed page of the local server, fed with
// page items through its session object.
#include "avatarfactory.h"
#include "chatviewcon.h"
#include "chatviewitems.h"
#include "chatviewjsobject.h"
#include "chatviewpage.h"
#include "chatviewthemeprovider.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "pluginmanager.h"
#include "userlistitem.h"
#include "webchatview_p.h"
#include "webview.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtWebEngineCore/QWebEngineContextMenuRequest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString autoCopyOption = QStringLiteral("options.ui.automatically-copy-selected-text");

QPointer<KivThemeManager> &themeManager()
{
    // Filled by prepareController() and read by setAccount(). The QPointer turns null when the
    // manager is destroyed, and a view then gets no theme provider.
    static QPointer<KivThemeManager> manager;
    return manager;
}

// The program's shared files as the pages see them: the file-sharing manager's registry.
class ManagerFileIndex : public SharedFileIndex {
public:
    std::optional<SharedFileFacts> find(const QString &sourceId) const override
    {
        // A string that does not parse as a hash, and a registry that is not set or already
        // destroyed, both become a null item, which describe() answers with no value.
        const XMPP::Hash hash = XMPP::Hash::from(sourceId);
        return describe(manager && hash.isValid() ? manager->item(hash) : nullptr);
    }

    std::optional<SharedFileFacts> describe(const FileSharingItem *item) const override
    {
        // The first checksum serves as the identity of the file, so an item without checksums
        // cannot be described.
        if (!item || item->sums().isEmpty())
            return std::nullopt;
        return SharedFileFacts { item->sums().first().toString(), item->mimeType(), item->metaData() };
    }

    QPointer<FileSharingManager> manager;
};

ManagerFileIndex &managerFileIndex()
{
    static ManagerFileIndex index;
    return index;
}

} // namespace

ChatView::Private::Private(ChatView *q)
    : q(q)
{
}

void ChatView::Private::remember(const QVariantMap &item)
{
    // Builds the history that prepareReplay() gives to a new page. A clear empties it, because
    // what came before must not come back. Filter lists are left out since the replay puts the
    // newest one first; js and tranend items are not repeated once they are delivered.
    const QString type = item.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("clear"))
        deliveredItems.clear();
    else if (type != QLatin1String("receivehooks") && type != QLatin1String("js") && type != QLatin1String("tranend"))
        deliveredItems.append(item);
}

void ChatView::Private::enqueue(const QVariantMap &item)
{
    // Goes through the queue even when the session is ready, so an item cannot overtake others
    // that still wait.
    pendingItems.append(item);
    flushPendingItems();
}

void ChatView::Private::flushPendingItems()
{
    if (!sessionReady)
        return;
    // Each item is removed before it is sent, and the emptiness is tested anew each round, so
    // items queued while sending are still delivered in order.
    while (!pendingItems.isEmpty()) {
        const QVariantMap item = pendingItems.takeFirst();
        remember(item);
        send(item);
    }
}

void ChatView::Private::emitDirect(const QVariantMap &item, bool keep)
{
    // Unlike enqueue(), this does not flush what waits. With keep an item joins the history, or
    // the queue when there is no session yet; without keep it is dropped if the page is not ready.
    if (keep && sessionReady)
        remember(item);
    else if (keep)
        pendingItems.append(item);
    if (sessionReady)
        send(item);
}

void ChatView::Private::send(const QVariantMap &item)
{
    // An item leaves twice: at once by newMessage, and collected for newMessages. The
    // zero-interval timer fires when control returns to the event loop, so a burst of items sent
    // in one go becomes one batch.
    emit jsObject->newMessage(item);
    pageBatch.append(item);
    if (!pageBatchTimer) {
        pageBatchTimer = new QTimer(q);
        pageBatchTimer->setSingleShot(true);
        pageBatchTimer->setInterval(0);
        QObject::connect(pageBatchTimer, &QTimer::timeout, q, [this] { flushPageBatch(); });
    }
    if (!pageBatchTimer->isActive())
        pageBatchTimer->start();
}

void ChatView::Private::flushPageBatch()
{
    // A history of thousands goes in several calls, so the page draws between them.
    constexpr int batchSize = 500;
    if (pageBatchTimer)
        pageBatchTimer->stop();
    const QVariantList items = std::exchange(pageBatch, {});
    // With 1200 items the calls carry 500, 500 and 200; mid() shortens the last one by itself. An
    // empty batch emits nothing.
    for (int from = 0; from < items.size(); from += batchSize)
        emit jsObject->newMessages(items.mid(from, batchSize));
}

void ChatView::Private::prepareReplay()
{
    // Order matters: filters, then what the old page had, then what still waited. With 3 delivered
    // items and 2 waiting, one of them a filter list, the new queue is 1 + 3 + 1 = 5 items.
    QList<QVariantMap> replay;
    replay.reserve(deliveredItems.size() + pendingItems.size() + 1);
    replay.append(hooksItem);
    replay.append(deliveredItems);
    for (const QVariantMap &item : std::as_const(pendingItems)) {
        // The newest filter list is already first.
        if (item.value(QStringLiteral("type")).toString() != QLatin1String("receivehooks"))
            replay.append(item);
    }
    // flushPendingItems() remembers the items again as it sends them, so keeping the old history
    // would double it with each reload.
    deliveredItems.clear();
    pendingItems = replay;
}

void ChatView::Private::queueHooks()
{
    // Kept in hooksItem as well as queued, because prepareReplay() needs the newest list after the
    // queued copy has gone. Without a plugin manager the list is empty.
    hooksItem = { { QStringLiteral("type"), QStringLiteral("receivehooks") },
        { QStringLiteral("hooks"), plugins ? plugins->chatViewScriptFilters() : QStringList() } };
    enqueue(hooksItem);
}

void ChatView::Private::showError(const QString &text)
{
    errorLine->setText(text);
    errorLine->setVisible(!text.isEmpty());
}

void ChatView::Private::applyAutoCopy()
{
    // Runs again at each change of the option, so the old connection goes first; otherwise a
    // second run with the option on would copy each selection twice. Disconnecting an empty handle
    // does nothing.
    QObject::disconnect(autoCopy);
    if (KivOptions::instance()->getOption(autoCopyOption, false).toBool())
        autoCopy
            = QObject::connect(webView->page(), &QWebEnginePage::selectionChanged, webView, &WebView::copySelected);
}

bool ChatView::Private::peerInRoster() const
{
    if (!account)
        return false;
    // The lookup uses the bare address. No account, an unknown contact and one found but not in
    // the list all count as not in the roster, which makes displayEntry() treat the peer as a
    // stranger.
    const UserListItem *contact = account->find(items.jid.withResource(QString()));
    return contact && contact->inList();
}

void ChatView::prepareController(QObject *controller, WebServer *server, KivThemeManager *themes)
{
    themeManager() = themes;
    if (auto *network = controller ? controller->findChild<QNetworkAccessManager *>() : nullptr)
        ChatViewJSObject::setNetworkAccessManager(network);
    // The engine starts with the first chat's view, not with the program.
    ChatViewCon::init(controller, server, true);
    if (auto *sharing = controller ? controller->findChild<FileSharingManager *>() : nullptr) {
        managerFileIndex().manager = sharing;
        SharedFileIndex::install(&managerFileIndex());
    }
    if (themes)
        ChatViewThemeProvider::createProviders(controller, themes);
}

ChatView::ChatView(QWidget *parent, PluginManager *plugins)
    : QFrame(parent)
    , d(new Private(this))
{
    d->plugins = plugins;
    d->jsObject = new ChatViewJSObject(this);

    d->webView = new WebView(this);
    d->webView->setObjectName(QStringLiteral("chatWebView"));
    d->webView->setFocusPolicy(Qt::NoFocus);
    auto *page = new ChatViewPage(d->webView);
    // Set before applyAutoCopy() below, which connects to the view's page, and before init(),
    // which casts that page to ChatViewPage.
    d->webView->setPage(page);
    d->webView->connectPageActions();

    d->quoteAction = new QAction(tr("Quote"), this);
    d->quoteAction->setShortcut(QKeySequence(tr("Ctrl+S")));
    d->webView->addContextMenuAction(d->quoteAction);
    connect(d->quoteAction, &QAction::triggered, this, [this] { emit quote(d->webView->selectedText()); });

    d->errorLine = new QLabel(this);
    d->errorLine->setObjectName(QStringLiteral("chatViewError"));
    d->errorLine->setWordWrap(true);
    d->errorLine->setTextFormat(Qt::PlainText);
    d->errorLine->setContentsMargins(6, 4, 6, 4);
    d->errorLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    d->errorLine->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; color: #5c4400; }"));
    d->errorLine->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->errorLine);
    layout->addWidget(d->webView, 1);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ChatViewCommon::applyInactiveSelectionColors(d->webView);

    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, [this](const QString &option) {
        if (option == autoCopyOption)
            d->applyAutoCopy();
    });
    d->applyAutoCopy();

    // sessionReady must be set before the flush, which returns early without it. The same handler
    // serves a first page and a replacement, whose queue prepareReplay() has filled.
    connect(d->jsObject, &ChatViewJSObject::inited, this, [this] {
        qDebug("Session is initialized");
        d->sessionReady = true;
        d->showError(QString());
        d->flushPendingItems();
    });
    connect(d->jsObject, &ChatViewThemeSession::themeLoadFailed, this,
        [this](const QString &reason) { d->showError(reason); });

    // The queue is still empty at this point, so the filter list becomes its first item and
    // reaches the page ahead of any message.
    d->queueHooks();
    if (plugins)
        connect(plugins, &PluginManager::jsFiltersUpdated, this, [this] { d->queueHooks(); });
}

ChatView::~ChatView()
{
    delete d;
    d = nullptr;
}

void ChatView::setOwnerDialog(QWidget *dialog)
{
    d->ownerDialog = dialog;
}

void ChatView::setSessionInfo(bool isMuc, bool isMucPrivate, const XMPP::Jid &jid, const QString &name)
{
    d->items.isMuc = isMuc;
    d->isMucPrivate = isMucPrivate;
    d->items.jid = jid;
    d->name = name;
}

void ChatView::setOwnNick(const QString &nick)
{
    d->ownNick = nick;
}

void ChatView::setAccount(KivAccount *account)
{
    d->account = account;
    // Call setSessionInfo() first: the kind of chat and the address are read here. In a private
    // conversation within a groupchat the resource names the participant, so it stays in the
    // address; in an ordinary chat it is cut off.
    const XMPP::Jid remote = d->items.isMuc || d->isMucPrivate ? d->items.jid : d->items.jid.withResource(QString());
    const auto remoteHashes = AvatarFactory::avatarHashes(remote);
    d->remoteAvatarId = remoteHashes.first;
    d->remoteImageId = remoteHashes.second;
    if (account) {
        const auto localHashes = AvatarFactory::avatarHashes(account->jid());
        d->localAvatarId = localHashes.first;
        d->localImageId = localHashes.second;
    }
    // All connections from the old provider to this view go, lambdas included, so a second call
    // with the same provider does not make init() run twice per theme change.
    if (d->themeProvider)
        disconnect(d->themeProvider, nullptr, this, nullptr);
    KivThemeManager *themes = themeManager();
    d->themeProvider = themes
        ? themes->provider(d->items.isMuc ? QStringLiteral("groupchatview") : QStringLiteral("chatview"))
        : nullptr;
    if (d->themeProvider) {
        connect(d->themeProvider, &KivThemeProvider::themeChanged, this, &ChatView::init);
        connect(d->themeProvider, &KivThemeProvider::currentLoadFailed, this,
            [this] { d->showError(tr("The chat theme could not be loaded.")); });
    }
}

void ChatView::setMediaOpener(ITEMediaOpener *) { }

void ChatView::init()
{
    ChatViewCon *con = ChatViewCon::instance();
    WebServer *server = con ? con->server() : nullptr;
    if (!server || !server->isListening()) {
        d->showError(server
                ? tr("The chat cannot be shown: the local web server is not running (%1).").arg(server->listenError())
                : tr("The chat cannot be shown: the local web server is not running."));
        return;
    }
    const Theme theme = d->themeProvider ? d->themeProvider->current() : Theme();
    if (!theme.isValid() || theme.state() != Theme::Loaded) {
        // The first view that shows a chat loads its theme, and with it the web engine;
        // the theme's themeChanged brings the view back here.
        auto *chatThemes = qobject_cast<ChatViewThemeProvider *>(d->themeProvider.data());
        // requestCurrent() is reached only when the theme is not already loading, so a view that
        // waits for it does not ask again.
        const bool loading = theme.state() == Theme::Loading || (chatThemes && chatThemes->requestCurrent());
        if (!loading)
            qDebug("ChatView theme is not loaded. this is fatal");
        d->showError(loading ? tr("Loading the chat theme…") : tr("The chat theme is not loaded."));
        return;
    }
    // A page that showed the chat before is replaced: until the new one is ready items
    // wait, and it gets everything the old one had first.
    if (d->pageApplied) {
        d->sessionReady = false;
        // What the old page has not taken yet is in the replay.
        d->pageBatch.clear();
        d->prepareReplay();
    }
    d->theme = theme;
    static_cast<ChatViewPage *>(d->webView->page())->setServerUrl(con->serverUrl());
    // pageApplied is set only after success, so a failed first attempt is not taken for a shown
    // page and the queue stays as it is for the next try.
    if (d->jsObject->init(theme))
        d->pageApplied = true;
}

void ChatView::displayEntry(const ChatViewEntry &entry)
{
    QList<QVariantMap> built = d->items.itemsFor(entry);
    if (entry.type == ChatViewEntry::Message) {
        // The last item is treated as the message itself, so itemsFor() must not return an empty
        // list for a message; anything before it goes out unmarked.
        QVariantMap &item = built.last();
        const bool local = entry.flags.testFlag(ChatViewEntry::Local);
        // Link previews of strangers wait for a click: a preview fetch tells the sender
        // the message was read, and from where.
        const bool stranger = !local && (d->items.isMuc || d->isMucPrivate || !d->peerInRoster());
        item.insert(QStringLiteral("previewOnClick"), stranger);
    }
    for (const QVariantMap &item : std::as_const(built))
        d->pendingItems.append(item);
    d->flushPendingItems();
}

void ChatView::markDelivered(const QString &messageId)
{
    d->enqueue(d->items.receiptItem(messageId));
}

void ChatView::markEncrypted(const QString &messageId)
{
    d->enqueue(d->items.encryptedItem(messageId));
}

void ChatView::moveTrackBar()
{
    d->enqueue(ChatViewItems::typedItem(QStringLiteral("trackbar")));
}

void ChatView::clear()
{
    d->enqueue(ChatViewItems::typedItem(QStringLiteral("clear")));
}

bool ChatView::handleCopyShortcut(QObject *watched, QKeyEvent *event, QWidget *editor)
{
    auto *input = qobject_cast<QTextEdit *>(editor);
    if (!input || watched != editor || event->type() != QEvent::ShortcutOverride || !event->matches(QKeySequence::Copy))
        return false;
    // A selection in the editor wins: returning false leaves the key to the editor, and so does an
    // empty selection in the page.
    if (input->textCursor().hasSelection() || d->webView->selectedText().isEmpty())
        return false;
    d->webView->copySelected();
    return true;
}

QWidget *ChatView::contentWidget()
{
    return d->webView;
}

void ChatView::updateAvatar(const XMPP::Jid &jid, UserType who)
{
    if (who == Participant) {
        d->enqueue(d->items.participantAvatarItem(jid));
        return;
    }
    const auto hashes = AvatarFactory::avatarHashes(jid);
    QByteArray &avatarId = who == RemoteParty ? d->remoteAvatarId : d->localAvatarId;
    QByteArray &imageId = who == RemoteParty ? d->remoteImageId : d->localImageId;
    const bool avatarChanged = hashes.first != avatarId;
    const bool imageChanged = hashes.second != imageId;
    avatarId = hashes.first;
    imageId = hashes.second;
    // These signals bypass the item queue, so messages waiting in the batch go first and the page
    // sees both in the order they happened.
    if (avatarChanged || imageChanged)
        d->flushPageBatch();
    if (avatarChanged) {
        const QString address = ChatViewItems::avatarAddress(avatarId);
        if (who == RemoteParty)
            emit d->jsObject->remoteUserAvatarChanged(address);
        else
            emit d->jsObject->localUserAvatarChanged(address);
    }
    if (imageChanged) {
        const QString address = ChatViewItems::avatarAddress(imageId);
        if (who == RemoteParty)
            emit d->jsObject->remoteUserImageChanged(address);
        else
            emit d->jsObject->localUserImageChanged(address);
    }
}

void ChatView::queueScript(const QString &script)
{
    // Waits in line with the messages, but remember() leaves it out, so a replaced page does not
    // run a delivered script again.
    d->enqueue({ { QStringLiteral("type"), QStringLiteral("js") }, { QStringLiteral("js"), script } });
}

void ChatView::setEncryptionEnabled(bool enabled)
{
    d->items.encryptionEnabled = enabled;
}

void ChatView::scrollUp()
{
    // Items sent earlier must be handed to the page before it moves, or the scroll request would
    // overtake them.
    d->flushPageBatch();
    emit d->jsObject->scrollRequested(-50);
}

void ChatView::scrollDown()
{
    d->flushPageBatch();
    emit d->jsObject->scrollRequested(50);
}

void ChatView::contextMenuEvent(QContextMenuEvent *event)
{
    const QWebEngineContextMenuRequest *request = d->webView->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (link.scheme() == QLatin1String("addnick")) {
        // The nick is the path without its leading slash, decoded: a path of /Bob%20B gives Bob B.
        emit showNickMenu(link.path(QUrl::FullyDecoded).mid(1));
        event->accept();
        return;
    }
    QFrame::contextMenuEvent(event);
}

void ChatView::changeEvent(QEvent *event)
{
    const bool appearance = event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::FontChange;
    // Queued like other items, so a change that comes before the page is ready is not lost.
    if (d && appearance)
        d->enqueue(ChatViewItems::typedItem(QStringLiteral("settings")));
    QFrame::changeEvent(event);
}
