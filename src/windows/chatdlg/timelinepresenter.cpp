/*
 * Gives windows that show a conversation and an editor the behaviour they have in common, through
 * functions the window hands in instead of through a base class. Addresses, the editor and the
 * plug-in filler are asked for at the moment of use, so the presenter holds no copy that could go
 * stale. Reactions and retractions start from one addressed message, while files go through the
 * share dialog and come back as the filesShared signal. Plug-in actions are remembered per target,
 * tool bar or menu, and deleted before that target is filled again.
 */
#include "timelinepresenter.h"
#include "accountenvironment.h"
#include "actionlist.h"
#include "chatedit.h"
#include "chatview.h"
#include "chatviewentry.h"
#include "client.h"
#include "filesharedlg.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "sendbuttontemplatesmenu.h"
#include "tabbablewidget.h"
#include "typeaheadfind.h"

#include <QtCore/QDateTime>
#include <QtGui/QCursor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace {

// An action may have been deleted meanwhile by its bar, its menu or its plug-in. The QPointer is
// null then, and deleting null does nothing. Deleting a live action also takes it off each widget
// that shows it.
void deleteActions(QList<QPointer<QAction>> &actions)
{
    for (const QPointer<QAction> &action : std::as_const(actions))
        delete action.data();
    actions.clear();
}

} // namespace

// The filler starts as a function that does nothing, so fillPlugins can be called without a test.
// Whatever replaces it or the addresses must be callable too, since calling an empty std::function
// throws. The window is the QObject parent, so the raw pointer lasts as long as the presenter.
TimelinePresenter::TimelinePresenter(TabbableWidget *window, XMPP::Message::Type type)
    : QObject(window)
    , window(window)
    , type(type)
    , fillPlugins([](QWidget *, const QString &) {})
    , peer([window] { return window->jid(); })
    , self([window] { return window->account()->client()->jid(); })
{
}

TimelinePresenter::~TimelinePresenter() = default;

void TimelinePresenter::setAddresses(Address peer, Address self)
{
    this->peer = std::move(peer);
    this->self = std::move(self);
}

bool TimelinePresenter::noteEncryption(
    const XMPP::Message &shown, bool &lastWasEncrypted, ChatView *view, ChatViewEntry *line)
{
    return noteEncryption(shown.wasEncrypted(), shown.encryptionProtocol(), lastWasEncrypted, view, line);
}

// The flag belongs to the caller, one for each conversation. With the flag false, an encrypted
// message with protocol "X" sets it to true, fills line with "X encryption is enabled" and returns
// true. The next encrypted message returns false and leaves line as it was, so line may be read
// only after true. A change of protocol between two encrypted messages gives no line.
bool TimelinePresenter::noteEncryption(
    bool encrypted, const QString &protocol, bool &lastWasEncrypted, ChatView *view, ChatViewEntry *line)
{
    if (encrypted == lastWasEncrypted)
        return false;
    lastWasEncrypted = encrypted;
    view->setEncryptionEnabled(lastWasEncrypted);
    // The entry is built as HTML for the icon tag, so the protocol name, which comes from outside,
    // is escaped before it goes in.
    QString html;
    if (!lastWasEncrypted)
        html = QStringLiteral("<icon name=\"kiv/cryptoNo\"> ") + tr("Encryption is disabled");
    else if (protocol.isEmpty())
        html = QStringLiteral("<icon name=\"kiv/cryptoYes\"> ") + tr("Encryption is enabled");
    else
        html = QStringLiteral("<icon name=\"kiv/cryptoYes\"> ")
            + tr("%1 encryption is enabled").arg(protocol.toHtmlEscaped());
    *line = ChatViewEntry::fromHtml(html, ChatViewEntry::System);
    return true;
}

void TimelinePresenter::placeSharedMedia(const XMPP::Message &shown, ChatViewEntry &entry) const
{
    KivAccount *account = window->account();
    AccountEnvironment *environment = account->environment();
    FileSharingManager *sharing = environment ? environment->fileSharingManager() : nullptr;
    if (!sharing)
        return;
    QList<FileSharingItem *> shared;
    const QString withShares = sharing->insertShareMarkup(shown, account->client(), &shared);
    // A null string means there is no markup to use, and without items the references would stay
    // empty. The entry is changed only when both are there, so text and references always go
    // together.
    if (!withShares.isNull() && !shared.isEmpty()) {
        entry.setHtml(withShares);
        entry.references = shared;
    }
}

// Both functions are needed together: updateRecordingAvailability tests only editor and then calls
// taken as well.
void TimelinePresenter::watchSharing(
    const QMetaMethod &signal, std::function<bool()> taken, std::function<ChatEdit *()> editor)
{
    sharingSignal = signal;
    sharingTaken = std::move(taken);
    this->editor = std::move(editor);
}

void TimelinePresenter::signalConnectionChanged(const QMetaMethod &signal, bool connected)
{
    // Until watchSharing is called the stored signal is invalid, and notices for other signals of
    // the window end here too.
    if (!sharingSignal.isValid() || signal != sharingSignal)
        return;
    // The queued call is dropped by Qt if the presenter is destroyed before the event loop gets to
    // it.
    if (connected)
        updateRecordingAvailability();
    else // Also heard while the window goes, when its editor may be gone already.
        QMetaObject::invokeMethod(this, &TimelinePresenter::updateRecordingAvailability, Qt::QueuedConnection);
}

// Asks for the present state instead of taking it as an argument, so a queued call that arrives
// after a reconnection still sets the right value.
void TimelinePresenter::updateRecordingAvailability()
{
    if (!editor)
        return;
    if (ChatEdit *edit = editor())
        edit->setRecordingAvailable(sharingTaken());
}

void TimelinePresenter::applyStyleSheet(const QString &css, ChatEdit *edit) const
{
    if (css.isEmpty())
        return;
    window->setStyleSheet(css);
    if (edit)
        edit->setCssString(css);
}

void TimelinePresenter::copyActions(ActionList *own, const MetaActionList *registry, const QList<int> &listTypes) const
{
    if (!registry)
        return;
    // A type without a registered list is passed over, and of several lists for one type only the
    // first is copied.
    for (const int listType : listTypes) {
        const QList<ActionList *> lists = registry->actionLists(listType);
        if (!lists.isEmpty())
            own->addCopiesOf(*lists.first(), window);
    }
}

TypeAheadFindBar *TimelinePresenter::addFindBar(ChatView *view, QWidget *parent, QBoxLayout *layout) const
{
    auto *findBar = new TypeAheadFindBar(view->contentWidget(), tr("Find toolbar"), parent);
    auto *row = new QHBoxLayout();
    row->addWidget(findBar);
    layout->addLayout(row);
    // A hidden widget takes no room in a layout, so the row stays collapsed until the bar is
    // shown.
    findBar->hide();
    return findBar;
}

void TimelinePresenter::fillToolbar(
    QToolBar *toolbar, const QStringList &names, const QString &actionPrefix, const ActionLookup &action)
{
    toolbar->clear();
    // The plug-ins make new actions at each fill; those of the last one go.
    deleteActions(toolbarPluginActions);
    const QLatin1String pluginSuffix("-plugin");
    const QStringList popupNames { actionPrefix + QLatin1String("icon"), actionPrefix + QLatin1String("templates") };
    for (const QString &name : names) {
        // "foo-plugin" loses its last 7 characters and asks the filler for "foo". A bare "-plugin"
        // must be skipped, as the empty name would ask for all plug-ins.
        if (name.endsWith(pluginSuffix)) {
            const QString shortName = name.chopped(pluginSuffix.size());
            if (shortName.isEmpty())
                continue;
            // The filler does not say what it added, so the new actions are found by comparing the
            // bar before and after the call.
            const QList<QAction *> before = toolbar->actions();
            fillPlugins(toolbar, shortName);
            for (QAction *added : toolbar->actions()) {
                if (!before.contains(added))
                    toolbarPluginActions.append(added);
            }
            continue;
        }
        if (name == QLatin1String("separator")) {
            toolbar->addSeparator();
            continue;
        }
        QAction *found = action(name);
        if (!found)
            continue;
        // Actions that are widgets on a tool bar (the spacer) place themselves.
        if (auto *iconAction = qobject_cast<IconAction *>(found))
            iconAction->addTo(toolbar);
        else
            toolbar->addAction(found);
        // With the prefix "gchat_" these are "gchat_icon" and "gchat_templates". The cast fails
        // for an action shown by another kind of widget, which then keeps its own behaviour.
        if (popupNames.contains(name)) {
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(found)))
                button->setPopupMode(QToolButton::InstantPopup);
        }
    }
}

void TimelinePresenter::fillPluginMenu(QMenu *menu, bool show)
{
    // Runs even without show, so a menu that no longer offers plug-ins loses their old actions.
    deleteActions(menuPluginActions);
    if (!show)
        return;
    // Added before the snapshot, so the separator is not taken for a plug-in's action.
    menu->addSeparator();
    const QList<QAction *> before = menu->actions();
    fillPlugins(menu, QString());
    for (QAction *added : menu->actions()) {
        if (!before.contains(added))
            menuPluginActions.append(added);
    }
}

void TimelinePresenter::showTemplatesMenu(ChatEdit *edit) const
{
    SendButtonTemplatesMenu *templates = TabbableWidget::templatesMenu();
    if (!templates)
        return;
    // The menu is shared between windows, so paste-and-send is allowed only while exec blocks here
    // and is withdrawn once the menu closes.
    templates->setPasteAndSendAllowed(true);
    templates->exec(QCursor::pos());
    templates->setPasteAndSendAllowed(false);
    if (edit)
        edit->setFocus();
}

bool TimelinePresenter::insertTemplate(const QString &text, ChatEdit *edit) const
{
    // A pick from the shared menu reaches each window connected to it; this test lets only the
    // active tab take it.
    if (!window->isActiveTab() || text.isEmpty() || !edit)
        return false;
    edit->insertPlainText(text);
    return !KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.only-paste-template"), false).toBool();
}

XMPP::Message TimelinePresenter::addressed() const
{
    XMPP::Message message(peer());
    message.setType(type);
    // A room's copy of our message comes back under the id we gave it.
    if (type == XMPP::Message::Groupchat) {
        message.setId(window->account()->client()->newId());
        message.setTimeStamp(QDateTime::currentDateTime());
    }
    return message;
}

// messageId names the message reacted to. The new message has an id of its own in a room, set by
// addressed.
XMPP::Message TimelinePresenter::reactionMessage(const QString &messageId, const QSet<QString> &reactions) const
{
    XMPP::Message message = addressed();
    message.setReactions(XMPP::Reactions { messageId, reactions });
    return message;
}

XMPP::Message TimelinePresenter::retractionMessage(const QString &messageId) const
{
    XMPP::Message message = addressed();
    message.setRetraction(messageId);
    return message;
}

void TimelinePresenter::shareMimeData(const QMimeData *data)
{
    FileShareDlg::fromMimeData(
        window->account(), self(), peer(), data,
        [this](const FileShareDlg::SharedMessage &message) {
            emit filesShared(message.references, message.body, message.encryptionRequired);
        },
        window);
}

void TimelinePresenter::shareFiles()
{
    // Asked before the dialog opens, so the user picks no files when the account cannot be
    // connected.
    if (!window->account()->ensureConnected(window))
        return;
    FileShareDlg::shareFiles(
        window->account(), self(), peer(),
        [this](const FileShareDlg::SharedMessage &message) {
            emit filesShared(message.references, message.body, message.encryptionRequired);
        },
        window);
}
