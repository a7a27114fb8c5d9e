/*
 * Walks the menus, tool bars and occupant menus of a running program that is logged in to a
 * private server, and uses their entries one after another. Before an entry is used, Before
 * records what the user can see; use() then polls it until something differs, notes the outcome in
 * walked or the failure in dead, and restores the state. A Closer timer shuts and counts what pops
 * up, and it has to be paused whenever the test works in a popup itself. The slots share one
 * session and build on each other in declaration order; report() ends a walk and clears both
 * lists.
 */
#include "testregistry.h"

#include "actionlineedit.h"
#include "actionlist.h"
#include "avatarfactory.h"
#include "chatview.h"
#include "client.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "deliveredmediaplugin.h"
#include "gcmaindlg.h"
#include "iconaction.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "message.h"
#include "modaldriver.h"
#include "mucmanager.h"
#include "privatepulseaudio.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "rosteractions.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tabbablewidget.h"
#include "testwait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtXml/QDomDocument>

namespace {

// Upper limit for one visible effect, not a fixed delay: the waits end as soon as their condition
// holds. The timer that drives an occupant's menu gives up after the same time.
constexpr int effectTimeoutMs = 10000;

// Takes its text by value because remove() works in place. "&Join Groupchat..." becomes "Join
// Groupchat", so names compare equal with or without a mnemonic, with three dots or with the
// single ellipsis character.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&')).remove(QStringLiteral("...")).remove(QChar(0x2026)).trimmed();
}

// Whether anything listens to the entry: for the entries that would end the run.
bool isWired(QAction *action)
{
    // Through a member pointer: the action is no Peek, so it may not be cast to one.
    struct Peek : QAction {
        // receivers() is protected in QObject. Naming it through a derived class is allowed, and
        // the pointer this gives is a QObject member pointer, so it can be called on a plain
        // QAction.
        static int triggeredReceivers(const QAction *action)
        {
            const auto receivers = &Peek::receivers;
            // The signature in SIGNAL() has to match the declared signal, with its bool; a signal
            // that does not exist would count no receivers.
            return (action->*receivers)(SIGNAL(triggered(bool)));
        }
    };
    return Peek::triggeredReceivers(action) > 0;
}

// Guarded pointers, because a step may destroy one of these windows while the list is still held:
// its entry then reads as null and does not dangle. Tool tips are left out here since Before
// compares them by their text.
QList<QPointer<QWidget>> shownTopLevels()
{
    QList<QPointer<QWidget>> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() != Qt::ToolTip)
            shown.append(widget);
    }
    return shown;
}

// The pointers serve as identities to compare two sets with and are not followed later, so it does
// no harm when a widget in an older set is gone. No window gives an empty set.
QSet<QWidget *> shownInside(QWidget *window)
{
    QSet<QWidget *> shown;
    if (!window)
        return shown;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isVisible())
            shown.insert(child);
    }
    return shown;
}

// Hidden editors count too. The line break after each one keeps their borders: "a" followed by an
// empty editor gives "a", break, break, while the reverse gives break, "a", break, so text that
// moves between editors shows as a change.
QString textsInside(QWidget *window)
{
    QString texts;
    if (!window)
        return texts;
    for (QTextEdit *edit : window->findChildren<QTextEdit *>())
        texts += edit->toPlainText() + QLatin1Char('\n');
    return texts;
}

// The pictures its labels show, such as the own avatar.
QList<qint64> picturesInside(QWidget *window)
{
    // The cache key stands for the pixmap's content without comparing pixels. A label without a
    // picture adds the key of a null pixmap, so a picture that appears or goes away alters the
    // list as well.
    QList<qint64> keys;
    if (!window)
        return keys;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->isVisible())
            keys.append(label->pixmap().cacheKey());
    }
    return keys;
}

// What the lists of a window show: rows of the roster or of a room are no widgets.
QString rowsInside(QWidget *window)
{
    // The text comes from the models and not from the painted rows, so children of a collapsed row
    // are included. Column 0 is read; a change in another column alone goes unnoticed here.
    QString rows;
    if (!window)
        return rows;
    // A named std::function, so that the lambda can call itself for the children of each row. It
    // appends a row's text before its children's, which makes the order of rows part of the
    // result.
    const std::function<void(const QAbstractItemModel *, const QModelIndex &)> add
        = [&](const QAbstractItemModel *model, const QModelIndex &parent) {
              for (int row = 0; row < model->rowCount(parent); ++row) {
                  const QModelIndex index = model->index(row, 0, parent);
                  rows += index.data().toString() + QLatin1Char('|');
                  add(model, index);
              }
          };
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (view->isVisible() && view->model())
            add(view->model(), view->rootIndex());
        // Appended for hidden views too, so a view that gets shown or hidden changes the text as
        // soon as it has rows.
        rows += QLatin1Char('\n');
    }
    return rows;
}

// Closes every popup and modal window a step opens, from a repeating timer so that it
// also runs inside the nested loop of a menu's or dialog's exec(), and counts them.
class Closer : public QObject {
public:
    // Looks every 10 ms, which is short against the 10000 ms an entry gets to show its effect, so
    // a popup that opens is noted well before the wait runs out.
    Closer()
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &Closer::look);
        timer.start();
    }

    // Set to false while the test itself needs a popup or dialog to stay open. Whoever clears it
    // has to set it again, otherwise a later modal window would stay and block the walk.
    bool active = true;
    // Grows for the whole session and is not cleared. A Before keeps the size it found and reads
    // what was appended after it, so entries must not be removed while one is alive.
    QStringList seen;

private:
    void look()
    {
        if (!active)
            return;
        // A popup goes first because it may stand on top of a modal window. One window is handled
        // per tick; the modal one beneath it gets its turn at a later tick.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            seen += QString::fromLatin1(popup->metaObject()->className());
            popup->close();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // A message box is noted by its text, which tells more in the report than its class name;
        // for other windows the class name is what expectOpened() compares with.
        auto *box = qobject_cast<QMessageBox *>(modal);
        seen += box ? box->text() : QString::fromLatin1(modal->metaObject()->className());
        // Queued, so that the dialog ends after this timer handler has returned and not in the
        // middle of it. The nested loop of a dialog's exec() delivers the queued call. Dialogs are
        // rejected and not accepted, so a walked entry does not carry out what the dialog would
        // confirm.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
    }

    QTimer timer;
};

// The desktop's browser for the session: a link it is given counts as opened.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    // The handler is called by the slot's name, hence Q_OBJECT and the public slot. Both schemes
    // point at this object, so no real browser starts during the walk.
    explicit BrowserStandIn(Closer *closer)
        : closer_(closer)
    {
        for (const char *scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers have to be withdrawn while the object still exists, or a link opened later
    // would be sent to a deleted receiver.
    ~BrowserStandIn() override
    {
        for (const char *scheme : { "http", "https" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

public slots:
    // Goes into the same list as the closed popups, so Before::change() reports it as "opened link
    // ..." without a check of its own for browsers.
    void open(const QUrl &url) { closer_->seen += QStringLiteral("link ") + url.toString(); }

private:
    Closer *closer_;
};

// What the user could see before an entry is used, to tell afterwards whether it did
// anything: a window, a popup or a modal window, a change in the window it belongs to,
// its check mark, the account's connection, an option or the clipboard.
class Before {
public:
    // Takes the whole snapshot before the entry is used. The action may be null, as for occupant
    // menus, and so may the window; the checks that need them are then skipped. Account and closer
    // are read without a check and must exist.
    Before(QAction *action, QWidget *window, KivAccount *account, Closer *closer)
        : action_(action)
        , window_(window)
        , account_(account)
        , closer_(closer)
        , topLevels_(shownTopLevels())
        , inside_(shownInside(window))
        , texts_(textsInside(window))
        , rows_(rowsInside(window))
        , pictures_(picturesInside(window))
        , checked_(action && action->isChecked())
        , text_(action ? action->text() : QString())
        , status_(account->status().type())
        , loggedIn_(account->loggedIn())
        , clipboard_(QGuiApplication::clipboard()->text())
        , toolTip_(QToolTip::isVisible() ? QToolTip::text() : QString())
        , modalsSeen_(closer->seen.size())
    {
        // Recorded as signals and not compared as values: an option that is set and set back
        // between two polls would otherwise look untouched. With context_ as the receiver, the
        // connections end together with this object.
        QObject::connect(KivOptions::instance(), &OptionsTree::optionChanged, &context_,
            [this](const QString &name) { options_ += name; });
        // A connection that drops and returns between two polls leaves status and login as they
        // were. The marks "-" and "~" keep such a drop visible; change() then returns "changed -"
        // or "changed ~".
        QObject::connect(account, &KivAccount::disconnected, &context_, [this] { options_ += QStringLiteral("-"); });
        QObject::connect(account, &KivAccount::reconnecting, &context_, [this] { options_ += QStringLiteral("~"); });
    }

    // A window that existed but was hidden counts as new once it shows. A window destroyed since
    // the snapshot has turned into null in topLevels_, so a new one at the same address is not
    // mistaken for it.
    QList<QWidget *> newTopLevels() const
    {
        QList<QWidget *> added;
        for (const QPointer<QWidget> &widget : shownTopLevels()) {
            if (widget && !topLevels_.contains(widget))
                added.append(widget);
        }
        return added;
    }

    // What changed, empty when nothing did.
    QString change() const
    {
        // The first difference found is returned, and the order matters: a window that opened is
        // reported ahead of any side effect, so Voice Call reads "opened CallDlg" even when the
        // chat window changed too. With 3 windows seen before and 4 now, mid(3) yields just the
        // new one.
        if (closer_->seen.size() > modalsSeen_)
            return QStringLiteral("opened ") + closer_->seen.mid(modalsSeen_).join(QLatin1Char(','));
        // For windows that the closer leaves alone, such as those that are not modal: they are
        // still open and are named here by message text or class.
        if (const QList<QWidget *> added = newTopLevels(); !added.isEmpty()) {
            auto *box = qobject_cast<QMessageBox *>(added.first());
            return QStringLiteral("opened ")
                + (box ? box->text() : QString::fromLatin1(added.first()->metaObject()->className()));
        }
        // The guarded pointer is tested first because a menu that rebuilds itself may have deleted
        // the action meanwhile; the remaining checks still apply then.
        if (action_ && action_->isChecked() != checked_)
            return QStringLiteral("checked");
        // An entry that turns into its counterpart, such as a bookmark once stored.
        if (action_ && action_->text() != text_)
            return QStringLiteral("became ") + plain(action_->text());
        if (account_->status().type() != status_ || account_->loggedIn() != loggedIn_)
            return QStringLiteral("status");
        if (!options_.isEmpty())
            return QStringLiteral("changed ") + options_.first();
        if (QGuiApplication::clipboard()->text() != clipboard_)
            return QStringLiteral("copied");
        // A tip that was already showing with the same text does not count; one that appears or
        // changes its words does.
        if (QToolTip::isVisible() && QToolTip::text() != toolTip_)
            return QStringLiteral("told ") + QToolTip::text();
        // From here on the widget tree is searched again at each poll. The sets differ as soon as
        // one child widget is shown, hidden, added or removed.
        if (window_ && shownInside(window_) != inside_)
            return QStringLiteral("changed its window");
        if (window_ && textsInside(window_) != texts_)
            return QStringLiteral("changed the text");
        if (window_ && rowsInside(window_) != rows_)
            return QStringLiteral("changed a list");
        if (window_ && picturesInside(window_) != pictures_)
            return QStringLiteral("changed a picture");
        // Empty is what the callers' waits take as "not yet", and after the time limit as a dead
        // entry.
        return QString();
    }

    // Back to how it was: what the step opened is closed, a check mark set back.
    void restore() const
    {
        // Switched on in case the step left it paused, so that modal windows which follow from
        // closing these are dealt with as well.
        closer_->active = true;
        // A dialog is rejected before it is closed, so that it ends with its cancel result;
        // close() covers windows that are no dialogs.
        for (QWidget *widget : newTopLevels()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                dialog->reject();
            widget->close();
        }
        // Triggering once more flips the mark back, and does so through the program's own handler,
        // so the setting behind it returns too. The comparison keeps an entry that is already back
        // in its old state from being flipped again.
        if (action_ && action_->isCheckable() && action_->isChecked() != checked_ && action_->isEnabled())
            action_->trigger();
        (void)KivoraTest::waitUntil([this] { return newTopLevels().isEmpty(); });
    }

private:
    // Action and window are guarded since the step under test may delete either. The account and
    // the closer belong to the test class and live longer than any Before.
    QPointer<QAction> action_;
    QPointer<QWidget> window_;
    KivAccount *account_;
    Closer *closer_;
    QList<QPointer<QWidget>> topLevels_;
    QSet<QWidget *> inside_;
    QString texts_;
    QString rows_;
    QList<qint64> pictures_;
    bool checked_;
    QString text_;
    int status_;
    bool loggedIn_;
    QString clipboard_;
    QString toolTip_;
    // Length of the closer's list at the snapshot; whatever lies at or beyond this index was
    // opened by the step.
    qsizetype modalsSeen_;
    // Filled by the connections made in the constructor: option names, plus the two marks for the
    // connection.
    QStringList options_;
    // Declared last and therefore destroyed first, which cuts the connections before options_,
    // which their lambdas write to, is gone.
    QObject context_;
};

} // namespace

// Every entry of the program's menus and tool bars, used the way a user would in a
// profile session logged in to the private prosody, with a contact and a room: each must
// open something, pop something up or change something the user sees.
class DeadEndsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Borrowed from the fixture, which has to be declared above it because members are initialised
    // in declaration order.
    KivoraTest::ProsodyServer *server = fixture.server();
    // Calls go through the GStreamer media plug-in and its test devices.
    DeliveredMediaPlugin media;
    // The list for accounts that live outside the program, bob and later carol, so that they act
    // as other people's clients and not as accounts in the walked roster.
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    Closer *closer = nullptr;
    BrowserStandIn *browser = nullptr;
    // One line per entry, such as "Contact menu > Voice Call (opened CallDlg)". use() appends the
    // bracketed part to the last line, and expectOpened() looks for the complete text.
    QStringList walked;
    // Failures are collected here and do not stop the walk, so that one run names all the dead
    // entries it met; report() turns them into a test failure.
    QStringList dead;
    // Filled by use() and read by the registry test, to pass over what the main window's walk has
    // already covered. The pointers are compared, not followed.
    QSet<QAction *> usedActions;

    // Entries that stay disabled on purpose, by their shown text, with the reason.
    const QMap<QString, QString> allowedDisabled = {
        { QStringLiteral("Wiki (Online)"), QStringLiteral("Kivora has no wiki") },
        { QStringLiteral("Home Page (Online)"), QStringLiteral("Kivora has no home page") },
        { QStringLiteral("Join Kivora Discussion Room (Online)"), QStringLiteral("Kivora has no discussion room") },
        { QStringLiteral("Kivora Forum (Online)"), QStringLiteral("Kivora has no forum") },
        { QStringLiteral("Report a Bug (Online)"), QStringLiteral("Kivora has no public bug tracker") },
        { QStringLiteral("OpenPGP"), QStringLiteral("the account has no OpenPGP key") },
        { QStringLiteral("Invite To"), QStringLiteral("no groupchat is joined yet") },
        { QStringLiteral("Active Chats"), QStringLiteral("no chat with the contact is open yet") },
        { QStringLiteral("Clear Custom Picture"), QStringLiteral("the contact has no custom picture") },
        { QStringLiteral("Assign OpenPGP Key"), QStringLiteral("no gpg can be run on this machine") },
        { QStringLiteral("About GStreamer"), QStringLiteral("the media provider tells no version or credits") },
    };
    // Entries that would end the session; they only have to be wired.
    const QStringList ending = { QStringLiteral("Quit"), QStringLiteral("Change Profile"), QStringLiteral("Offline"),
        QStringLiteral("Log Off") };

    // Bare address, without a resource, the form in which roster, block list and room affiliations
    // are addressed here.
    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    // One fixed room for the session: the tool bar test joins it and the later room tests go on
    // working in it.
    XMPP::Jid roomJid() const { return XMPP::Jid(QStringLiteral("deadends@") + server->mucDomain()); }

    void settle()
    {
        // Deferred deletions are asked for by name, as processEvents() alone may leave them
        // waiting for an outer event loop. Menus thrown away by the last step are then really
        // gone, and the guarded pointers to their actions read null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // No popup or modal window of the last step left to swallow the next click.
    void quiet()
    {
        (void)KivoraTest::waitUntil(
            [] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); }, effectTimeoutMs);
    }

    // Each candidate is judged after plain(), so a text of nothing but dots falls through to the
    // next one. The object name comes last, which lets walkToolBar() supply a name for an action
    // that has none.
    static QString nameOf(const QAction *action)
    {
        for (const QString &text : { action->text(), action->iconText(), action->toolTip(), action->objectName() }) {
            if (!plain(text).isEmpty())
                return plain(text);
        }
        return QStringLiteral("<unnamed>");
    }

    // Uses one entry and notes whether it did something the user sees.
    void use(QAction *action, const QString &where, QWidget *window, const std::function<void()> &press = {})
    {
        // Separators and hidden entries are nothing the user could pick, so they appear neither
        // among the walked entries nor among the dead ones.
        if (!action || action->isSeparator() || !action->isVisible())
            return;
        const QString text = nameOf(action);
        const QString entry = where + QStringLiteral(" > ") + text;
        walked += entry;
        usedActions.insert(action);
        // Decided ahead of the enabled check and without triggering: using such an entry would
        // take the session away from all tests that follow.
        if (ending.contains(text)) {
            if (!isWired(action))
                dead += entry + QStringLiteral(": not connected");
            return;
        }
        // A disabled entry passes if it is on the allowed list and also tells the user why. Qt
        // hands out the action's text as its tool tip when none was set, so a tip equal to the
        // text counts as no explanation.
        if (!action->isEnabled()) {
            if (!allowedDisabled.contains(text) || action->toolTip().isEmpty() || action->toolTip() == action->text())
                dead += entry + QStringLiteral(": disabled (") + action->toolTip() + QLatin1Char(')');
            return;
        }
        quiet();
        // Taken after quiet(), so that a popup left by the previous entry is not part of this
        // entry's snapshot.
        const Before before(action, window, alice, closer);
        if (press)
            press();
        else
            action->trigger();
        QString change;
        // The change is assigned inside the condition, so the text noted below is the one that
        // ended the wait. On a time-out it stays empty and the walked line ends in "()".
        if (!KivoraTest::waitUntil([&] { return !(change = before.change()).isEmpty(); }, effectTimeoutMs))
            dead += entry + QStringLiteral(": nothing happened");
        walked.last() += QStringLiteral(" (") + change + QLatin1Char(')');
        // Runs after a time-out as well, so the next entry starts from a closed-up state either
        // way.
        before.restore();
    }

    // The menu shown as the user opens it (it fills itself when about to show), and its
    // entries as they were then.
    QList<QPointer<QAction>> entriesOf(QMenu *menu)
    {
        // Paused, because the closer would otherwise find this popup at its next tick, close it
        // and count it as something an entry had opened.
        closer->active = false;
        // popup() returns at once, unlike exec(), so the entries can be read here while the menu
        // is on screen.
        menu->popup(QPoint(10, 10));
        const bool shown = KivoraTest::waitUntil([menu] { return menu->isVisible(); });
        // Guarded, since a menu may delete and rebuild its actions when it hides or shows again;
        // callers have to test each one for null.
        QList<QPointer<QAction>> entries;
        for (QAction *action : menu->actions())
            entries.append(action);
        menu->hide();
        closer->active = true;
        // A menu that never became visible offers the user nothing, whatever actions it holds, and
        // is treated like an empty one.
        if (!shown)
            entries.clear();
        return entries;
    }

    // The submenu at that path of entry texts, opened afresh from the root.
    QMenu *reopen(const std::function<QMenu *()> &root, const QStringList &path)
    {
        // An empty path returns root() itself. With two names, the root menu is popped up and
        // searched for the first, then that submenu for the second, because a submenu may fill
        // itself no earlier than when it shows. A step that is missing gives null.
        QMenu *menu = root();
        for (const QString &step : path) {
            QMenu *inner = nullptr;
            for (const QPointer<QAction> &action : entriesOf(menu)) {
                if (action && action->menu() && nameOf(action) == step)
                    inner = action->menu();
            }
            if (!inner)
                return nullptr;
            menu = inner;
        }
        return menu;
    }

    // Every entry of a menu and its submenus. An entry that rebuilds the menu (a contact
    // moved to another group) is followed by the entries of the rebuilt one.
    void walkMenu(const std::function<QMenu *()> &root, const QStringList &path, const QString &title, QWidget *window,
        const std::function<void()> &prepare = {})
    {
        // Builds the report's prefix: the title "Contact menu" with the path {"Invite To"} becomes
        // "Contact menu > Invite To".
        const QString where = QStringList(title).join(QString())
            + (path.isEmpty() ? QString() : QStringLiteral(" > ") + path.join(QStringLiteral(" > ")));
        QMenu *menu = reopen(root, path);
        if (!menu) {
            dead += where + QStringLiteral(": the menu does not show");
            return;
        }
        // Names and not pointers are kept for the round below: using one entry may rebuild the
        // menu and delete the remaining actions, while a name can be looked up again in the new
        // menu.
        QStringList names;
        for (const QPointer<QAction> &action : entriesOf(menu)) {
            if (action && !action->isSeparator() && action->isVisible())
                names += nameOf(action);
        }
        if (names.isEmpty()) {
            dead += where + QStringLiteral(": empty");
            return;
        }
        for (const QString &name : std::as_const(names)) {
            // The list may rebuild its menu while it takes the focus back: then again.
            QPointer<QAction> action;
            // Finding the action is not enough, as prepare() may itself cause a rebuild that
            // deletes it. The guarded pointer is then null and the loop looks again, three times
            // at most.
            for (int attempt = 0; attempt < 3 && !action; ++attempt) {
                settle();
                QMenu *current = reopen(root, path);
                for (const QPointer<QAction> &candidate : current ? entriesOf(current) : QList<QPointer<QAction>>()) {
                    if (candidate && !candidate->isSeparator() && candidate->isVisible() && nameOf(candidate) == name)
                        action = candidate;
                }
                if (!action)
                    break; // A state the walk itself changed, such as the group the contact is in.
                if (prepare)
                    prepare();
            }
            // No failure: an entry listed at the start may have gone because an earlier one
            // changed the state it depended on.
            if (!action)
                continue;
            // A submenu is not triggered but entered. A disabled one cannot be entered, so it has
            // to be on the allowed list and carry a tool tip, like a disabled entry.
            if (action->menu()) {
                if (!action->isEnabled()) {
                    walked += where + QStringLiteral(" > ") + name;
                    if (!allowedDisabled.contains(name) || action->toolTip().isEmpty())
                        dead += where + QStringLiteral(" > ") + name + QStringLiteral(": disabled (")
                            + action->toolTip() + QLatin1Char(')');
                    continue;
                }
                // Recurses with a longer path from the same root and not with the submenu's
                // pointer, which might not survive the first entry that rebuilds the menu.
                walkMenu(root, path + QStringList(name), title, window, prepare);
                continue;
            }
            use(action, where, window);
        }
    }

    void walkToolBar(QToolBar *toolbar, const QString &where, QWidget *window)
    {
        // A failed check in here leaves just this function; the test is marked as failed, yet the
        // calling slot carries on.
        QVERIFY(toolbar);
        QVERIFY(KivoraTest::waitUntil([toolbar] { return toolbar->isVisible(); }));
        // A guarded copy of the list, because a click may add or remove actions while the loop is
        // still running.
        QList<QPointer<QAction>> actions;
        for (QAction *action : toolbar->actions())
            actions.append(action);
        for (const QPointer<QAction> &action : std::as_const(actions)) {
            settle();
            // Actions whose widget is no button, separators for example, have nothing to click and
            // are passed over, as are buttons the tool bar does not show at present.
            auto *button = action ? qobject_cast<QAbstractButton *>(toolbar->widgetForAction(action)) : nullptr;
            if (!button || !button->isVisible())
                continue;
            // A button made for an action stands on the tool bar through a wrapper.
            auto *toolButton = qobject_cast<QToolButton *>(button);
            // The wrapper has no useful text or state of its own. The button's default action is
            // the real entry, with its name, its check mark and its enabled state, and so it is
            // the one to watch.
            QAction *shown = toolButton && toolButton->defaultAction() ? toolButton->defaultAction() : action.data();
            // Uses the last fallback of nameOf(): the button's text, or else its tool tip, becomes
            // the action's object name, so that the report can say which button it was.
            if (nameOf(shown) == QLatin1String("<unnamed>"))
                shown->setObjectName(plain(button->text().isEmpty() ? button->toolTip() : button->text()));
            // A real click and not trigger(), so that the button has to react too, including one
            // that opens a menu instead of triggering its action.
            use(shown, where, window, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        }
    }

    // The context menu of the roster row the predicate picks, selected by a click, with
    // the list focused as after the user's right click.
    QMenu *rowMenu(const std::function<bool(ContactListItem *)> &pick)
    {
        // Returns null when there is no roster view, no matching row, or no menu within the wait.
        // walkMenu() calls this again for each entry, so the row is searched and clicked afresh
        // every time.
        KivContactListView *view = rosterView();
        if (!view)
            return nullptr;
        MainWin *window = controller->mainWin();
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QModelIndex found;
        // Depth first through the model, beginning at the invisible root. The loop condition ends
        // all levels once found is valid, so the first match from the top is taken.
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < view->model()->rowCount(parent) && !found.isValid(); ++row) {
                const QModelIndex index = view->model()->index(row, 0, parent);
                auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
                if (item && pick(item))
                    found = index;
                else
                    search(index);
            }
        };
        search({});
        if (!found.isValid())
            return nullptr;
        // Has to come before visualRect(): the rectangle is relative to the scrolled viewport, and
        // for a row out of view the click would land outside it.
        view->scrollTo(found);
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        // The view offers its menu for the selected row, so the click comes first and the menu is
        // polled for afterwards. Waiting for the focus as well matters because the menu may be
        // rebuilt when the list gains it.
        QMenu *menu = nullptr;
        (void)KivoraTest::waitUntil([&] { return (menu = view->contextMenu()) != nullptr && view->hasFocus(); });
        return menu;
    }

    // The list has the focus again, as after the user picked an entry of its menu.
    void focusRoster()
    {
        // Handed to walkMenu() as its prepare step. It needs a main window whose roster view
        // exists, which rowMenu() has made sure of by then.
        MainWin *window = controller->mainWin();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        rosterView()->setFocus();
        (void)KivoraTest::waitUntil([this] { return rosterView()->hasFocus(); });
    }

    KivContactListView *rosterView() const
    {
        // Null when the main window's roster is a widget of another kind; rowMenu() relies on that
        // check.
        auto *roster = qobject_cast<KivRosterWidget *>(controller->mainWin()->rosterWidget());
        return roster ? roster->contactListView() : nullptr;
    }

    // A status the walked status entries all differ from.
    void setDoNotDisturb()
    {
        // Without this, the entry for the status that is already set would leave the status type
        // as it was, and the walk would call it dead.
        alice->setStatus(XMPP::Status(XMPP::Status::DND), false, true);
        QVERIFY(KivoraTest::waitUntil([this] { return alice->status().type() == XMPP::Status::DND; }));
    }

    GCMainDlg *roomWindow() const
    {
        // The room may be a window of its own or sit as a tab inside another, so both the
        // top-level widgets and their children are searched. Hidden rooms are passed over, in
        // contrast to openRoomWindow().
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *own = qobject_cast<GCMainDlg *>(window); own && own->isVisible())
                return own;
            for (GCMainDlg *candidate : window->findChildren<GCMainDlg *>()) {
                if (candidate->isVisible())
                    return candidate;
            }
        }
        return nullptr;
    }

    QModelIndex occupantRow(GCMainDlg *room, const QString &nick) const
    {
        // Recursive, so a nick below a heading row is found too, and exact, so "bob" does not
        // match a longer nick. The index is an ordinary one and becomes stale when occupants come
        // or go; fetch it anew after waiting.
        auto *view = room->findChild<QAbstractItemView *>(QStringLiteral("lv_users"));
        if (!view || !view->model())
            return {};
        const QModelIndexList found = view->model()->match(
            view->model()->index(0, 0), Qt::DisplayRole, nick, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    // Bob in the room as a plain participant again after a kick or a ban.
    bool bobInRoom(GCMainDlg *room)
    {
        // Usually the whole work: the steps below run when the row is missing, on the first use or
        // after an entry has put bob out.
        if (occupantRow(room, QStringLiteral("bob")).isValid())
            return true;
        // Acts as alice, who owns the room. A ban leaves an affiliation that keeps the banned user
        // from entering, so it is cleared before bob joins again. The spies stand ready before the
        // request, so the answer cannot slip past them.
        MUCManager admin(alice->client(), roomJid());
        QSignalSpy done(&admin, &MUCManager::action_success);
        QSignalSpy refused(&admin, &MUCManager::action_error);
        admin.setAffiliation(bobJid(), XMPP::MUCItem::NoAffiliation);
        // Either answer lets it go on; no answer within the limit means failure. A refusal shows
        // later, when bob's row does not appear.
        if (!KivoraTest::waitUntil([&] { return !done.isEmpty() || !refused.isEmpty(); }, effectTimeoutMs))
            return false;
        bob->leaveRoom(roomJid().domain(), roomJid().node());
        if (!bob->groupChatJoin(roomJid().domain(), roomJid().node(), QStringLiteral("bob"), QString(), true))
            return false;
        // Waits for the row in alice's window and not for bob's side of the join, because that row
        // is what the next click needs.
        return KivoraTest::waitUntil(
            [&] { return occupantRow(room, QStringLiteral("bob")).isValid(); }, effectTimeoutMs);
    }

    // A copy by value of what the walk needs to know about an entry. The menu it was read from is
    // deleted before the walk begins, so no action pointers are kept. The path holds the names
    // from the top menu down to the entry.
    struct MenuEntry {
        QStringList path;
        bool enabled = true;
        QString toolTip;
    };

    // The entries of the occupant's menu as the window builds it, submenus followed.
    QList<MenuEntry> occupantEntries(GCMainDlg *room, const QString &nick)
    {
        QList<MenuEntry> entries;
        // The menu is built for reading and is owned here, so it goes when the function returns.
        // It is never shown.
        std::unique_ptr<QMenu> menu(room->buildOccupantMenu(nick));
        if (!menu)
            return entries;
        const std::function<void(QMenu *, const QStringList &)> add = [&](QMenu *inner, const QStringList &path) {
            for (QAction *action : inner->actions()) {
                if (action->isSeparator() || !action->isVisible())
                    continue;
                const QStringList here = path + QStringList(nameOf(action));
                // An enabled submenu adds its entries and not itself. A disabled one is recorded
                // as a single entry, so that its tool tip gets checked.
                if (action->menu() && action->isEnabled())
                    add(action->menu(), here);
                else
                    entries.append({ here, action->isEnabled(), action->toolTip() });
            }
        };
        add(menu.get(), {});
        return entries;
    }

    // Picks the entry as the user does: a click on the occupant's row, the context menu,
    // and the keys through its submenus while the menu runs its own loop.
    void pickOccupantEntry(GCMainDlg *room, const QString &nick, const QStringList &path)
    {
        // Without a view or a row nothing is picked, and the caller finds out when its wait for a
        // change runs out.
        auto *view = room->findChild<QAbstractItemView *>(QStringLiteral("lv_users"));
        const QModelIndex row = occupantRow(room, nick);
        if (!view || !row.isValid())
            return;
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // From here the driver below is in charge of the popup and switches the closer on again at
        // both of its ends, the time-out and the final pick.
        closer->active = false;
        auto *driver = new QTimer(room);
        driver->setInterval(10);
        // Step and clock are shared with the timer's lambda by pointer, since the driver may still
        // be running after this function has returned, when the menu opens without a nested loop.
        auto step = std::make_shared<int>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(driver, &QTimer::timeout, room, [this, driver, step, clock, path] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Tested before anything else, so the driver also ends when no menu ever appears. An
            // open menu is closed, because otherwise its nested loop would keep the test from
            // going on.
            if (clock->elapsed() > effectTimeoutMs) {
                driver->deleteLater();
                closer->active = true;
                if (menu)
                    menu->close();
                return;
            }
            if (!menu || !menu->isVisible())
                return;
            QAction *wanted = nullptr;
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator() && nameOf(action) == path.at(*step))
                    wanted = action;
            }
            // Also the case right after a step into a submenu: the parent is still the active
            // popup and does not hold the next name, so the driver simply waits for another tick.
            if (!wanted)
                return;
            menu->setActiveAction(wanted);
            // For a path of two names, the first tick highlights the first and opens its submenu
            // with the right arrow, and step becomes 1. A later tick finds the second name in the
            // submenu, where 1 + 1 is no longer below 2, and goes on to Return.
            if (*step + 1 < path.size()) {
                if (!wanted->menu()->isVisible())
                    QTest::keyClick(menu, Qt::Key_Right);
                ++*step;
                return;
            }
            // Stopped before the key is sent: Return may open a dialog with its own event loop, in
            // which a running timer would fire again and look for the entry anew.
            driver->stop();
            driver->deleteLater();
            // Switched on ahead of Return, so that whatever the entry opens is counted and closed,
            // even inside a nested loop.
            closer->active = true;
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Started before the event is sent, as sending it may not return until the menu has
        // closed; the picking then happens from within that call.
        driver->start();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    // Entries under the submenus named in leaving would put the user out of the room; they
    // only have to be there.
    void walkOccupantMenu(
        GCMainDlg *room, const QString &nick, const std::function<bool()> &prepare, const QStringList &leaving = {})
    {
        // Reads the entries once and then uses them one by one, each through a freshly opened
        // menu. prepare() brings the occupant into the room and returns false if that fails, which
        // ends the walk.
        const QString where = QStringLiteral("Occupant menu of ") + nick;
        if (!prepare()) {
            dead += where + QStringLiteral(": the occupant is not in the room");
            return;
        }
        const QList<MenuEntry> entries = occupantEntries(room, nick);
        if (entries.isEmpty())
            dead += where + QStringLiteral(": empty");
        for (const MenuEntry &entry : entries) {
            const QString text = where + QStringLiteral(" > ") + entry.path.join(QStringLiteral(" > "));
            walked += text;
            // What the user's place in the room does not allow is disabled, saying so.
            if (!entry.enabled) {
                // There is no list of allowed entries here, unlike in use(): what may be done
                // depends on the user's role, so a tool tip that says more than the entry's own
                // name is enough.
                if (entry.toolTip.isEmpty() || entry.toolTip == entry.path.last())
                    dead += text + QStringLiteral(": disabled (") + entry.toolTip + QLatin1Char(')');
                else
                    walked.last() += QStringLiteral(" (disabled: ") + entry.toolTip + QLatin1Char(')');
                continue;
            }
            // Compared with the first name of the path, so naming a submenu covers everything
            // below it. Such an entry stays in the report without an outcome.
            if (leaving.contains(entry.path.first()))
                continue;
            settle();
            // Repeated for each entry, because the previous one may have removed the occupant;
            // after a kick, bob has to rejoin before the next click can find his row.
            if (!prepare()) {
                dead += text + QStringLiteral(": the occupant did not come back");
                return;
            }
            quiet();
            // No action to watch, since the menu is built anew for each pick. The effect has to
            // show in the room window, its lists and texts, in a new window or in the session.
            const Before before(nullptr, room->window(), alice, closer);
            pickOccupantEntry(room, nick, entry.path);
            QString change;
            if (!KivoraTest::waitUntil([&] { return !(change = before.change()).isEmpty(); }, effectTimeoutMs))
                dead += text + QStringLiteral(": nothing happened");
            walked.last() += QStringLiteral(" (") + change + QLatin1Char(')');
            before.restore();
        }
    }

    // The walked entry opened a window of that kind.
    void expectOpened(const QString &entry, const QString &window)
    {
        // Rebuilds the exact line that use() writes, for example "Chat tool bar > Voice Call
        // (opened CallDlg)". It has to run before report(), which empties the list it searches.
        const QString shown = entry + QStringLiteral(" (opened ") + window + QLatin1Char(')');
        if (!walked.contains(shown))
            dead += shown + QStringLiteral(": not so, walked ") + walked.filter(entry).join(QStringLiteral(", "));
    }

    // The room window, shown or not: the private chats the walk opened may hide its tab.
    GCMainDlg *openRoomWindow() const
    {
        // Returns the first room it meets; that is enough here, as the tests join a single one.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *room = qobject_cast<GCMainDlg *>(window))
                return room;
            if (auto *inside = window->findChild<GCMainDlg *>())
                return inside;
        }
        return nullptr;
    }

    // The last message stanza with a forwarded message that the spied client read.
    static QDomElement forwardedIn(const QSignalSpy &incoming)
    {
        // The spy's first argument is the received XML as text. Pieces that do not parse by
        // themselves are skipped. A later match replaces an earlier one, and without any match the
        // returned element is null, which the callers poll for.
        QDomElement found;
        for (const QList<QVariant> &arguments : incoming) {
            QDomDocument document;
            if (!document.setContent(arguments.first().toString(), true))
                continue;
            const QDomElement stanza = document.documentElement();
            if (stanza.tagName() == QLatin1String("message")
                && !stanza.firstChildElement(QStringLiteral("forwarded")).isNull())
                found = stanza;
        }
        return found;
    }

    // Both lists are emptied before the check, because a failing QVERIFY2 returns at once and the
    // next test would otherwise inherit these entries.
    void report(const char *what)
    {
        qInfo("%s walked: %s", what, qPrintable(walked.join(QStringLiteral("; "))));
        const QStringList found = dead;
        walked.clear();
        dead.clear();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

private slots:
    void initTestCase()
    {
        // The module has to be enabled before start(), as it is part of the configuration that the
        // server comes up with.
        fixture.server()->enableModule(QStringLiteral("privacy_lists"));
        QCOMPARE(fixture.start(), QString());
        QCOMPARE(media.start(), QString());
        MediaDeviceWatcher::instance()->setDevices(
            QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
        bareList = fixture.newContactList();
        controller = KivoraTest::startProgram(QStringLiteral("deadends"));
        QVERIFY(controller);
        // alice is created in the program's own contact list and so appears in its roster, whereas
        // bob is built on the separate list and has to be deleted by hand at the end.
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("de"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("de"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        // Needs the contact that mutualContacts() has just made. The wait that follows matters
        // because the roster test later finds the group's row by this name.
        alice->rosterActions()->changeGroup(bobJid(), QStringLiteral("Kivora Friends"), true);
        QVERIFY(KivoraTest::waitUntil([this] {
            KivContact *contact = alice->findContact(bobJid());
            return contact && contact->groups().contains(QStringLiteral("Kivora Friends"));
        }));
        MainWin *window = controller->mainWin();
        QVERIFY(window);
        window->show();
        // The tests click at positions inside the window, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        closer = new Closer;
        browser = new BrowserStandIn(closer);
    }

    void cleanupTestCase()
    {
        delete browser;
        delete closer;
        delete controller;
        delete bob;
        QVERIFY(media.stop());
        fixture.endCase();
        KivOptions::reset();
    }

    // Has to run before the registry test, which skips the actions recorded here; Qt Test runs the
    // slots in the order they are declared.
    void mainWindowEntriesEachDoSomething()
    {
        MainWin *window = controller->mainWin();
        setDoNotDisturb();
        for (QAction *bar : window->menuBar()->actions()) {
            // The lambda holds a guarded pointer, so a menu that is deleted during the walk yields
            // null and is reported as not showing, instead of being followed.
            if (QPointer<QMenu> menu = bar->menu())
                walkMenu([menu] { return menu.data(); }, {}, QStringLiteral("Menu ") + plain(bar->text()), window);
        }
        for (QToolBar *toolbar : window->findChildren<QToolBar *>()) {
            if (toolbar->isVisible())
                walkToolBar(toolbar, QStringLiteral("Tool bar ") + toolbar->windowTitle(), window);
        }
        report("main window");
    }

    // What the registry offers for the main window's tool bars beyond its menus.
    void mainWindowRegistryEntriesEachDoSomething()
    {
        MainWin *window = controller->mainWin();
        const ActionList registry
            = window->actionList()->actionsForType(KivActionList::ListTypeCommon | KivActionList::ListTypeMainWindow);
        // The rest go on a tool bar of their own, in buttons as the main window's tool bars
        // make them for what Configure Toolbars put there.
        auto *bar = new QToolBar(QStringLiteral("Registry"));
        // Wide enough for many buttons in one row. What does not fit on a tool bar is hidden
        // behind its extension, and walkToolBar() skips buttons that are not visible.
        bar->resize(2000, 40);
        for (const QString &name : registry.actionNames()) {
            IconAction *action = registry.action(name);
            // Separators, spacers and the pop-up buttons are no entries of their own; the
            // buttons were walked on the tool bars.
            if (!action || usedActions.contains(action) || name.startsWith(QLatin1String("button_"))
                || name == QLatin1String("separator") || name == QLatin1String("spacer"))
                continue;
            auto *button = new QToolButton(bar);
            // Makes the registry's action the one that walkToolBar() takes name and state from,
            // since addWidget() puts the button behind a wrapper action.
            button->setDefaultAction(action);
            button->setPopupMode(QToolButton::InstantPopup);
            bar->addWidget(button);
        }
        bar->show();
        walkToolBar(bar, QStringLiteral("Registry"), window);
        delete bar;
        // Entries walked here may have changed the connection. The following tests need alice
        // online, so the session has to be back before this one ends.
        QVERIFY(KivoraTest::waitUntil([this] { return alice->loggedIn(); }, effectTimeoutMs));
        report("main window registry");
    }

    void contactListMenusEachDoSomething()
    {
        MainWin *window = controller->mainWin();
        // The rows are picked by predicates and not by position, as rows move when contacts change
        // their group or status.
        const auto group = [](ContactListItem *item) {
            return item->isGroup() && item->name() == QLatin1String("Kivora Friends");
        };
        const auto contact = [this](ContactListItem *item) {
            return item->isContact() && item->contact()->jid().bare() == bobJid().bare();
        };
        const auto account = [](ContactListItem *item) {
            return item->isAccount();
        };
        // The group comes first and the contact last: entries of the contact menu can move the
        // contact to another group, and the group's row is looked for by name. The first pair
        // spells out its type so that the list can be deduced.
        for (const auto &[title, pick] :
            { std::pair<QString, std::function<bool(ContactListItem *)>>(QStringLiteral("Group menu"), group),
                { QStringLiteral("Account menu"), account }, { QStringLiteral("Contact menu"), contact } }) {
            // Tried once up front, so that a missing row fails with its own message and does not
            // turn up as a menu that does not show.
            QVERIFY2(rowMenu(pick), qPrintable(QStringLiteral("no row for the ") + title));
            if (title == QLatin1String("Account menu")) {
                setDoNotDisturb();
                // A picture of its own, for Unset Avatar to withdraw.
                QImage picture(64, 64, QImage::Format_RGB32);
                // One flat colour, so that a single pixel at (10, 10) is enough to recognise the
                // picture in the label, whatever size it has been scaled to.
                picture.fill(Qt::darkCyan);
                alice->avatarFactory()->publishOwnAvatar(picture);
                auto *shown = window->findChild<QLabel *>(QStringLiteral("lb_avatar"));
                QVERIFY(shown);
                QVERIFY(KivoraTest::waitUntil(
                    [shown] {
                        return !shown->pixmap().isNull()
                            && shown->pixmap().toImage().pixel(10, 10) == QColor(Qt::darkCyan).rgb();
                    },
                    // Two publications and their notification through the server: on a
                    // loaded machine they take longer than a local effect.
                    3 * effectTimeoutMs));
            }
            // Written as pick = pick because a structured binding could not be captured directly
            // before C++20. The row is clicked again each time the menu is opened, and
            // focusRoster() runs before each use.
            walkMenu([this, pick = pick] { return rowMenu(pick); }, {}, title, window, [this] { focusRoster(); });
        }
        // A call window in particular: any visible change would satisfy the walk, an error message
        // included, but this entry has to lead to a call.
        expectOpened(QStringLiteral("Contact menu > Voice Call"), QStringLiteral("CallDlg"));
        report("contact list");
    }

    // The account settings lead on to the own personal details.
    void personalDetailsOpenFromTheAccountSettings()
    {
        QMenu *menu = rowMenu([](ContactListItem *item) { return item->isAccount(); });
        QVERIFY(menu);
        QAction *modify = nullptr;
        for (const QPointer<QAction> &action : entriesOf(menu)) {
            if (action && nameOf(action) == QLatin1String("Modify Account"))
                modify = action;
        }
        QVERIFY(modify);
        // Not earlier, because entriesOf() above switches the closer back on when it is done. From
        // here the two dialogs have to stay open until the test closes them.
        closer->active = false;
        // Finds a window by its class name, so the dialog's header is not needed.
        const auto shown = [](const char *type) -> QWidget * {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->inherits(type))
                    return widget;
            }
            return nullptr;
        };
        modify->trigger();
        QWidget *settings = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (settings = shown("AccountModifyDlg")) != nullptr; }));
        auto *details = settings->findChild<QPushButton *>(QStringLiteral("pb_vcard"));
        QVERIFY(details);
        QVERIFY2(details->isEnabled(), qPrintable(details->toolTip()));
        // Taken with the settings window already open, so the one window missing from this list is
        // the one the button opens.
        const QList<QPointer<QWidget>> before = shownTopLevels();
        QTest::mouseClick(details, Qt::LeftButton);
        QWidget *card = nullptr;
        QVERIFY2(KivoraTest::waitUntil([&] {
            for (const QPointer<QWidget> &widget : shownTopLevels()) {
                if (widget && !before.contains(widget))
                    card = widget;
            }
            return card != nullptr;
        }),
            "Edit Personal Details opened nothing");
        // Checked separately from the wait, so that a wrong window is reported with its class
        // name.
        QVERIFY2(card->inherits("InfoDlg"), card->metaObject()->className());
        // Keeps a picture of the window for a person to look at; whether it could be saved does
        // not affect the test.
        card->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/deadends-personal-details.png"));
        card->close();
        if (auto *dialog = qobject_cast<QDialog *>(settings))
            dialog->reject();
        settings->close();
        // Brought back for the later walks, which depend on it to shut what their entries open.
        closer->active = true;
    }

    void chatToolBarEntriesEachDoSomething()
    {
        // Guarded, because an entry on the chat's own tool bar might close the chat while it is
        // being walked.
        QPointer<TabbableWidget> chat = alice->openChat(bobJid(), KivAccount::ActivateByUser);
        QVERIFY(chat);
        QVERIFY(KivoraTest::waitUntil([&] { return chat && chat->isVisible(); }));
        walkToolBar(
            chat->findChild<QToolBar *>(QStringLiteral("toolbar")), QStringLiteral("Chat tool bar"), chat->window());
        expectOpened(QStringLiteral("Chat tool bar > Voice Call"), QStringLiteral("CallDlg"));
        report("chat window");
    }

    void roomToolBarEntriesEachDoSomething()
    {
        // Joins through the program's own dialog and not through the account, so the path from
        // menu to room window is tested too. The room stays open for the tests below.
        QAction *join = nullptr;
        for (QAction *action : controller->mainWin()->optionsMenu()->actions()) {
            if (plain(action->text()) == QLatin1String("Join Groupchat"))
                join = action;
        }
        QVERIFY(join);
        join->trigger();
        QDialog *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
                    dialog = qobject_cast<QDialog *>(widget);
            }
            return dialog != nullptr;
        }));
        // The fields are found by object name. "alice" becomes her nick in the room, and the
        // occupant test later looks for her row under it.
        for (const auto &[name, text] : { std::pair<const char *, QString>("le_host", roomJid().domain()),
                 { "le_room", roomJid().node() }, { "le_nick", QStringLiteral("alice") } }) {
            auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY(edit);
            // The dialog may have filled the field in beforehand, and typed keys would be added to
            // that text.
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_join")), Qt::LeftButton);
        GCMainDlg *room = nullptr;
        QVERIFY2(KivoraTest::waitUntil([&] { return (room = roomWindow()) != nullptr; }, effectTimeoutMs),
            "the join opened no room window");
        walkToolBar(
            room->findChild<QToolBar *>(QStringLiteral("toolbar")), QStringLiteral("Room tool bar"), room->window());
        room->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/deadends-room.png"));
        report("room window");
    }

    // The room's own menu, from the button beside its topic.
    void roomMenuEntriesEachDoSomething()
    {
        GCMainDlg *room = roomWindow();
        QVERIFY(room);
        // Guarded for the same reason as the menu bar's menus: the lambda below is called anew for
        // each entry and must give null once the button is gone.
        QPointer<QToolButton> button = room->findChild<QToolButton *>(QStringLiteral("tb_actions"));
        QVERIFY(button && button->menu());
        walkMenu(
            [button] { return button ? button->menu() : nullptr; }, {}, QStringLiteral("Room menu"), room->window());
        // The buttons inside the topic's right end; the room is bookmarked by now.
        auto *topic = room->findChild<ActionLineEdit *>(QStringLiteral("le_topic"));
        QVERIFY(topic);
        // Direct children only, so that buttons nested deeper in some other widget of the line are
        // not clicked.
        const QList<ActionLineEditButton *> buttons
            = topic->findChildren<ActionLineEditButton *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!buttons.isEmpty());
        for (ActionLineEditButton *topicButton : buttons) {
            settle();
            if (topicButton->isVisible())
                use(topicButton->action(), QStringLiteral("Topic"), room->window(),
                    [topicButton] { QTest::mouseClick(topicButton, Qt::LeftButton); });
        }
        // Holds because the room menu was walked first; the button then offers to edit the
        // bookmark that walk has stored.
        expectOpened(QStringLiteral("Topic > Edit Bookmark"), QStringLiteral("GCBookmarkEditor"));
        report("room menu");
    }

    // The menu of another occupant, with the user as the owner of the room it made: every
    // moderation entry applies.
    void occupantMenuEntriesEachDoSomething()
    {
        GCMainDlg *room = roomWindow();
        QVERIFY(room);
        // bobInRoom() also brings bob in for the first time, as so far alice alone has joined.
        walkOccupantMenu(room, QStringLiteral("bob"), [this, room] { return bobInRoom(room); });
        // The own row: what is not the user's to change says why.
        walkOccupantMenu(
            room, QStringLiteral("alice"), [] { return true; }, { QStringLiteral("Kick"), QStringLiteral("Ban") });
        report("occupant menu");
    }

    void forwardedMessageReachesThePickedContact_data()
    {
        // The two flags select the sender: an occupant in the room, the user or the contact. An
        // own message in the room is not among the rows.
        QTest::addColumn<bool>("inRoom");
        QTest::addColumn<bool>("own");
        QTest::newRow("an occupant's in the room") << true << false;
        QTest::newRow("the user's own in a chat") << false << true;
        QTest::newRow("the contact's in a chat") << false << false;
    }

    // The web chat's Forward on a message: the contact the user picks in the window it opens
    // gets the message wrapped, with its sender and its text.
    void forwardedMessageReachesThePickedContact()
    {
        QFETCH(bool, inRoom);
        QFETCH(bool, own);
        ChatView *view = nullptr;
        QString nick;
        XMPP::Jid from;
        if (inRoom) {
            // Not roomWindow(), since the tab may be hidden behind private chats that the occupant
            // walk has opened.
            GCMainDlg *room = openRoomWindow();
            QVERIFY(room);
            view = room->chatView();
            nick = QStringLiteral("bob");
            // An occupant is addressed as the room with the nick as resource, deadends@ plus the
            // domain, then "/bob"; senders in a chat are expected as bare addresses.
            from = roomJid().withResource(nick);
        } else {
            QPointer<TabbableWidget> chat = alice->openChat(bobJid(), KivAccount::ActivateByUser);
            QVERIFY(chat);
            view = chat->findChild<ChatView *>();
            nick = own ? alice->nick() : QStringLiteral("Kivora Bob");
            from = own ? XMPP::Jid(alice->jid().bare()) : bobJid();
        }
        QVERIFY(view);
        // The contact walk's Block, set back before the server had answered, may hold.
        alice->privacyManager()->setBlocked(bobJid(), false);
        // A contact that is still blocked might never get the forwarded message, and the test
        // would fail for a reason that has nothing to do with forwarding.
        QVERIFY(
            KivoraTest::waitUntil([this] { return !alice->privacyManager()->isBlocked(bobJid()); }, effectTimeoutMs));
        // Listening begins before the message is sent, so that its stanza cannot arrive unseen.
        QSignalSpy received(bob->client(), &XMPP::Client::xmlIncoming);
        // The dialog has to stay open for the picking. The guard below switches the closer on
        // again on each way out, also when a check fails and returns early.
        closer->active = false;
        const auto reactivate = qScopeGuard([this] { closer->active = true; });
        const QString text = QStringLiteral("Meet at the Kivora stand");
        // The test emits the view's signal itself, in place of the web page's menu, so what is
        // tested starts at the signal: dialog, sending and stanza.
        emit view->forwardMessageRequested(QStringLiteral("kivora-fwd-1"), nick, text);
        QPointer<QWidget> dialog;
        QVERIFY2(KivoraTest::waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->objectName() == QLatin1String("ForwardMessageDlg"))
                    dialog = widget;
            }
            return dialog != nullptr;
        }),
            "Forward opened nothing");
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Forward..."));
        auto *roster = dialog->findChild<KivRosterWidget *>();
        QVERIFY(roster && roster->filterEdit());
        // Narrows the roster down to bob, whose node is unique on this server, so that the first
        // row can be taken below.
        QTest::keyClicks(roster->filterEdit(), bobJid().node());
        QAbstractItemView *list = nullptr;
        QModelIndex row;
        // Filtering may take a moment, so a visible list with at least one row is polled for. The
        // list and its row are set together and match each other when the click follows.
        QVERIFY(KivoraTest::waitUntil([&] {
            for (QAbstractItemView *candidate : roster->findChildren<QAbstractItemView *>()) {
                if (candidate->isVisible() && candidate->model() && candidate->model()->rowCount() > 0) {
                    list = candidate;
                    row = candidate->model()->index(0, 0);
                }
            }
            return row.isValid();
        }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/deadends-forward.png"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_forward")), Qt::LeftButton);
        // A dialog that deletes itself on closing turns the guarded pointer null, one that merely
        // hides stays valid; both count as closed.
        QVERIFY(KivoraTest::waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        // The wrapped message as the contact's client reads it off the wire.
        QDomElement inner;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return !(inner = forwardedIn(received)
                                     .firstChildElement(QStringLiteral("forwarded"))
                                     .firstChildElement(QStringLiteral("message")))
                            .isNull();
            },
            effectTimeoutMs));
        // The wrapped message has to keep its text, its original sender and its id; the outer
        // stanza has a sender and an id of its own.
        QCOMPARE(inner.firstChildElement(QStringLiteral("body")).text(), text);
        QCOMPARE(inner.attribute(QStringLiteral("from")), from.full());
        QCOMPARE(inner.attribute(QStringLiteral("id")), QStringLiteral("kivora-fwd-1"));
        // A reader that does not unwrap forwards still has the text, and the contact sees it.
        const QString fallback = forwardedIn(received).firstChildElement(QStringLiteral("body")).text();
        // The outer body has to hold both the text and the sender's address; the stanza is shown
        // in full if one is missing.
        QVERIFY2(fallback.contains(text) && fallback.contains(from.full()), qPrintable(fallback));
    }

    // Several contacts picked: each gets a message of its own, not one shared record whose
    // address and id the next send rewrites.
    void forwardingToSeveralContactsSendsEachItsOwn()
    {
        auto *carol = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("de"))), bareList);
        // Declared before the spies, so that it runs after they are destroyed: they watch carol's
        // client and go before the account does. It also covers the early return of a failed
        // check.
        const auto remove = qScopeGuard([carol] { delete carol; });
        QVERIFY(KivoraTest::goOnline(carol));
        QVERIFY(KivoraTest::subscribePresence(alice, carol));
        const XMPP::Jid carolJid(carol->jid().bare());
        // The message is sent to contact objects below, and the one for carol exists once the
        // subscription has reached alice's roster.
        QVERIFY(KivoraTest::waitUntil([&] { return alice->findContact(carolJid) != nullptr; }, effectTimeoutMs));
        QSignalSpy toBob(bob->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy toCarol(carol->client(), &XMPP::Client::xmlIncoming);
        XMPP::Message inner;
        // Sent as if an occupant of the room had written it; neither receiver is the author in the
        // chat itself.
        inner.setFrom(roomJid().withResource(QStringLiteral("bob")));
        inner.setBody(QStringLiteral("Kivora at noon"));
        XMPP::Forwarding forwarding;
        forwarding.setType(XMPP::Forwarding::Forwarded);
        forwarding.setMessage(inner);
        XMPP::Message outer;
        outer.setType(XMPP::Message::Chat);
        outer.setForwarded(forwarding);
        // A single outer message without address or id goes in for both contacts, so anything the
        // two stanzas do not share was set per receiver.
        controller->forwardMessage({ alice->findContact(bobJid()), alice->findContact(carolJid) }, outer);
        QDomElement atBob;
        QDomElement atCarol;
        // Both have to arrive; polling re-reads everything the spies have collected, so the order
        // of arrival does not matter.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                atBob = forwardedIn(toBob);
                atCarol = forwardedIn(toCarol);
                return !atBob.isNull() && !atCarol.isNull();
            },
            effectTimeoutMs));
        // Compared bare, as the message may be addressed to a contact's resource.
        QCOMPARE(XMPP::Jid(atBob.attribute(QStringLiteral("to"))).bare(), bobJid().bare());
        QCOMPARE(XMPP::Jid(atCarol.attribute(QStringLiteral("to"))).bare(), carolJid.bare());
        QVERIFY(atBob.attribute(QStringLiteral("id")) != atCarol.attribute(QStringLiteral("id")));
    }

    // The web chat's Kick on an occupant's nick puts the occupant out, as the menu's does.
    void kickFromTheChatViewPutsTheOccupantOut()
    {
        GCMainDlg *room = openRoomWindow();
        QVERIFY(room);
        // Earlier tests may have left bob kicked or banned, and without his row the wait below
        // would succeed at once and prove nothing.
        QVERIFY(bobInRoom(room));
        // Emitted directly, in place of the web page. The proof is the row that leaves alice's
        // list, so the kick has to make the round through the server.
        emit room->chatView()->kickRequested(QStringLiteral("bob"));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !occupantRow(room, QStringLiteral("bob")).isValid(); }, effectTimeoutMs));
    }
};

KIVORA_TEST(DeadEndsServerTest)
#include "tst_deadends_server.moc"
