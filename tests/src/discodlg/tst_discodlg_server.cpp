/*
 * Opens the real service-discovery dialog on a logged-in account and checks both what it shows and
 * which requests reach a scripted responder component. The server and the responder are started
 * once for the class, while accounts, dialogs and option values belong to a single case. A dialog
 * is requested through the account, made by the window maker and picked up from its last pointer.
 * The responder's event queue is shared by the whole class, so cases either take events from it or
 * look at them in place, and the cleanup ends the queries and drains the queue before the next
 * case.
 */
#include "testregistry.h"
#include "testwait.h"

#include "bookmarkmanager.h"
#include "busywidget.h"
#include "conferencebookmark.h"
#include "discodlg.h"
#include "discoitemicon.h"
#include "discolistitem.h"
#include "discolistview.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "windowregistry.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// The browser as the controller makes it for the window registry, with the recent lists
// kept here; the other windows a chosen feature opens are only noted.
class DiscoWindows : public WindowRegistry::Maker {
public:
    // One entry per window asked for, the kind first and then the address, as in "register
    // reg@...". A join is noted without an address. The list is emptied before each case, so a
    // contains() check speaks of that case alone.
    QStringList opened;
    // Newest first, without duplicates and at most ten long, as remember() keeps it. The list
    // lives here and not in the dialog, so a case can compare it directly with what the address
    // box offers.
    QStringList recentJids;
    QStringList recentNodes;
    // A QPointer, because cleanup() deletes the dialogs: it then reads null instead of pointing at
    // the previous case's dialog.
    QPointer<DiscoDlg> last;

    QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node) override
    {
        // The four callbacks capture this maker, so it has to outlive the dialogs made with them.
        // It does: it is a member of the test object, and the dialogs are deleted at the end of a
        // case.
        DiscoRecentLists recents;
        recents.jids = [this] {
            return recentJids;
        };
        recents.rememberJid = [this](const QString &text) {
            remember(recentJids, text);
        };
        recents.nodes = [this] {
            return recentNodes;
        };
        recents.rememberNode = [this](const QString &text) {
            remember(recentNodes, text);
        };
        auto *dialog = new DiscoDlg(account, jid, node, recents);
        // A chosen feature travels from the dialog to the account, and from there back to one of
        // the other create methods. That is why a case can watch the signal and also look for the
        // resulting entry in opened. With the account as receiver the connection ends when either
        // side is destroyed.
        QObject::connect(dialog, &DiscoDlg::featureActivated, account, &KivAccount::featureActivated);
        last = dialog;
        opened << QStringLiteral("disco ") + jid.full() + QLatin1Char(' ') + node;
        return dialog;
    }
    // Like the three makers after it, this one notes the request and returns null, so no second
    // window comes up that a case would have to close.
    QWidget *createRegistrationWindow(KivAccount *, const XMPP::Jid &jid) override
    {
        opened << QStringLiteral("register ") + jid.full();
        return nullptr;
    }
    QWidget *createSearchWindow(KivAccount *, const XMPP::Jid &jid) override
    {
        opened << QStringLiteral("search ") + jid.full();
        return nullptr;
    }
    QWidget *createCommandWindow(KivAccount *, const XMPP::Jid &jid) override
    {
        opened << QStringLiteral("commands ") + jid.full();
        return nullptr;
    }
    GroupChatJoinWindow *createJoinWindow(KivAccount *) override
    {
        opened << QStringLiteral("join");
        return nullptr;
    }

private:
    // Removing the text before prepending it moves a repeated entry to the front instead of
    // doubling it: c remembered in a, b, c gives c, a, b. An eleventh different text pushes out
    // the oldest. Since no text is held twice, removing one occurrence is enough.
    static void remember(QStringList &list, const QString &text)
    {
        list.removeOne(text);
        list.prepend(text);
        while (list.size() > 10)
            list.removeLast();
    }
};

// The view is found by its type and not by an object name, so this relies on the dialog holding a
// single DiscoListView.
DiscoListView *treeOf(DiscoDlg *dialog)
{
    return dialog->findChild<DiscoListView *>();
}

// Null while the tree is still empty, which the waiting conditions rely on. A browse rebuilds the
// tree, so a row pointer kept from before it must not be used afterwards; cases that navigate call
// this again.
DiscoListItem *rootOf(DiscoDlg *dialog)
{
    DiscoListView *view = treeOf(dialog);
    return view && view->topLevelItemCount() ? static_cast<DiscoListItem *>(view->topLevelItem(0)) : nullptr;
}

// Looks the action up by its object name, and the callers use the result without a null check. An
// action renamed in the dialog has to be renamed in these cases too.
QAction *actionOf(DiscoDlg *dialog, const char *name)
{
    return dialog->findChild<QAction *>(QLatin1String(name));
}

// Column 1 holds the address and column 0 the name. The type test leaves out the "more items"
// entry, which sits among the children but stands for no entity. Order is that of the tree, so
// callers that compare whole lists must not depend on arrival order.
QStringList childJids(QTreeWidgetItem *row)
{
    QStringList jids;
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->type() != DiscoExtraItem::Type)
            jids << row->child(i)->text(1);
    }
    return jids;
}

// Compares the full address text exactly, including case. The type is tested before the cast,
// because the extra entry is no DiscoListItem. Gives null when no row has the address.
DiscoListItem *childByJid(QTreeWidgetItem *row, const QString &jid)
{
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->type() != DiscoExtraItem::Type && row->child(i)->text(1) == jid)
            return static_cast<DiscoListItem *>(row->child(i));
    }
    return nullptr;
}

// A click and then a double click, as the user's mouse makes it.
void doubleClick(QTreeWidget *view, const QRect &rect)
{
    // The rectangle comes from visualItemRect and is therefore in viewport coordinates, so the
    // events go to the viewport and not to the view around it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Counts listed entities, where childCount() would also count the extra entry: a first page of 10
// out of 23 has 11 children but 10 rows.
int listRows(QTreeWidgetItem *row)
{
    return childJids(row).size();
}

// Null means that the listing offers no further page, which is what the cases check at the end of
// a listing.
DiscoExtraItem *moreEntryOf(QTreeWidgetItem *row)
{
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->type() == DiscoExtraItem::Type)
            return static_cast<DiscoExtraItem *>(row->child(i));
    }
    return nullptr;
}

// The options are one object for the whole process, so a value set here stays until it is set
// again. init() therefore restores the three options that cases change, and a case sets its own
// before it opens the dialog.
void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(name), value);
}

} // namespace

// The service-discovery browser of an account against the private prosody and a slixmpp
// responder component with a thousand users, paged by result sets when asked.
class DiscoDlgServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Members are made in the order of their declaration and destroyed in reverse. QCA is thus
    // ready before the fixture, and the responder, which is made from the fixture's server, goes
    // before the fixture does.
    KivoraTest::ServerFixture fixture;
    // Used twice in initTestCase(), once to register the component with the server and once for
    // the responder's login; the two have to agree or the component is turned away.
    const QString secret = QStringLiteral("kivora-items-secret");
    QScopedPointer<KivoraTest::ScriptedComponent> responder;
    DiscoWindows windows;

    // The account's browser of jid and node, once its root has children (or its items
    // answer has come).
    DiscoDlg *browse(KivAccount *account, const QString &jid, const QString &node = QString())
    {
        // The dialog is made within this call, so last can be read right after it. The previous
        // case's dialog was deleted by cleanup(), which cleared the pointer, so a non-null value
        // is the dialog just requested.
        account->actionDisco(XMPP::Jid(jid), node);
        DiscoDlg *dialog = windows.last;
        if (!dialog)
            return nullptr;
        // The root is looked up anew at each poll, since it may not exist yet. Its information is
        // awaited along with its items, because several cases compare the information requests
        // right afterwards and expect the root's own among them. A timeout yields null, which the
        // callers check with QVERIFY.
        if (!KivoraTest::waitUntil(
                [dialog] {
                    DiscoListItem *root = rootOf(dialog);
                    return root && root->hasFetchedItems() && root->hasFetchedInfo();
                },
                10000))
            return nullptr;
        return dialog;
    }

    // The items requests the responder saw so far, oldest first, taken.
    // The items requests the account sent the responder since the last call; those of
    // earlier cases' accounts, which may come late, are dropped.
    QList<QJsonObject> takeItemsRequests(KivAccount *account)
    {
        // Bare addresses are compared on both sides, because the sender of a request carries the
        // resource of its session and the account is recognised without it.
        const QString from = account->jid().bare();
        QList<QJsonObject> requests;
        // The queue is searched before anything is taken, since the result of waitForEvent is
        // dereferenced unchecked. The loop ends as soon as no items event is pending and does not
        // wait for one under way, so a caller first waits for the effect in the tree. Events with
        // other names stay queued, which keeps pendingInfoTargets() usable afterwards.
        while (true) {
            bool found = false;
            for (const auto &event : responder->pendingEvents()) {
                if (event.name == QLatin1String("items")) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return requests;
            // This takes the event out of the queue, which is what lets the loop end. The event is
            // gone even if the sender does not match, so stale requests of other accounts
            // disappear here.
            const QJsonObject request = *responder->waitForEvent(QStringLiteral("items"), 0);
            if (XMPP::Jid(request.value(QStringLiteral("from")).toString()).bare() == from)
                requests << request;
        }
    }

    // The entries of the menu a right click on the row opens (empty texts for separators);
    // "(consumed)" when no menu came and the browser kept the event.
    static QStringList contextMenuOn(DiscoDlg *dialog, QTreeWidgetItem *row)
    {
        DiscoListView *view = treeOf(dialog);
        // The row has to be in view before its rectangle is read, otherwise the point would lie
        // outside the viewport and hit no row.
        view->scrollToItem(row);
        const QPoint at = view->visualItemRect(row).center();
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QStringList entries;
        // The timer must be set before the event is sent. The menu is expected to run its own
        // event loop inside sendEvent; the timer fires in that loop, reads the entries and closes
        // the menu, and only then does sendEvent return. Set afterwards, it would never come to
        // run while the menu is open.
        QTimer::singleShot(0, [&entries] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    entries << action->text();
                menu->close();
            }
        });
        // The press alone brings no menu here, so the context menu event is built by hand with the
        // local and the global position of the same point.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        const bool kept = QApplication::sendEvent(view->viewport(), &event);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        // Three outcomes can be told apart: the entries of a menu, "(consumed)" when the event was
        // handled without one, and an empty list when it was neither shown nor handled.
        if (entries.isEmpty() && kept)
            entries << QStringLiteral("(consumed)");
        return entries;
    }

    // Looks without taking, so the targets add up over a case: first the root, later the root and
    // the row that was selected. Senders are not filtered, so a comparison holds only because the
    // queue is drained between cases.
    QStringList pendingInfoTargets() const
    {
        QStringList targets;
        for (const auto &event : responder->pendingEvents()) {
            if (event.name == QLatin1String("info"))
                targets << event.data.value(QStringLiteral("to")).toString();
        }
        return targets;
    }

    // Works on a copy of the list, because waitForEvent takes from the queue while the loop runs.
    // Names may repeat: three pending info events lead to three calls that take one each. What
    // arrives after the copy was made is not covered, which is why cleanup() ends the queries
    // first.
    void dropPendingEvents()
    {
        const QList<KivoraTest::ScriptedProcess::Event> pending = responder->pendingEvents();
        for (const auto &event : pending)
            responder->waitForEvent(event.name, 0);
    }

private slots:
    void initTestCase()
    {
        // The icon checks compare names and pixels from the icon set, so it has to be loaded
        // before a case runs.
        QVERIFY(KivIconset::instance()->loadAll());
        // The component is made known before the server starts, so that the responder's login
        // later finds it configured.
        fixture.server()->addExternalComponent(QStringLiteral("items"), secret);
        // start() reports failure as text and success as an empty string; comparing with QString()
        // puts the reason into the test log.
        QCOMPARE(fixture.start(), QString());
        responder.reset(new KivoraTest::ScriptedComponent(*fixture.server()));
        QVERIFY(responder->start(QStringLiteral("items"), secret, QStringLiteral(DISCO_RESPONDER)));
    }

    // Ends the responder while the fixture's server still exists, instead of leaving it to the
    // destruction of the test object.
    void cleanupTestCase() { responder.reset(); }

    void init()
    {
        fixture.newContactList();
        // The window registry calls this maker from now on, which is how actionDisco and the
        // activated features end up in windows.
        fixture.environment()->windows.setMaker(&windows);
        windows.opened.clear();
        windows.recentJids.clear();
        windows.recentNodes.clear();
        // The common starting point: pages of 100, information fetched by itself, items only on
        // request. Cases that need something else override it before browsing.
        setOption("options.ui.service-discovery.items-per-page", 100);
        setOption("options.ui.service-discovery.automatically-get-items", false);
        setOption("options.ui.service-discovery.automatically-get-info", true);
    }

    void cleanup()
    {
        // A browser takes its own boxes with it. Its queries end first, so that their
        // requests are not met again by the next case.
        QList<QPointer<QWidget>> windowsLeft;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<DiscoDlg *>(widget)) {
                // The busy widget is active while the dialog still has queries open. Deleting the
                // dialog earlier would leave requests on their way that the drain below could not
                // see yet.
                BusyWidget *busy = dialog->findChild<BusyWidget *>(QStringLiteral("busy"));
                const bool idle = KivoraTest::waitUntil([busy] { return !busy->isActive(); }, 10000);
                auto *queue = dialog->findChild<DiscoInfoQueue *>();
                // A timeout reports how many queries are in flight, how many wait in the queue,
                // and which information requests the responder has recorded. This tells a queue
                // that stopped moving from a query that was not answered.
                QVERIFY2(idle,
                    qPrintable(QStringLiteral("%1 %2 %3")
                                   .arg(queue->inFlight())
                                   .arg(queue->waiting())
                                   .arg(pendingInfoTargets().join(QLatin1Char(' ')))));
            }
            // Widgets are collected first and deleted after the loop, so nothing is destroyed
            // while the top-level widgets are being examined.
            if (qobject_cast<DiscoDlg *>(widget) || qobject_cast<QMessageBox *>(widget))
                windowsLeft << widget;
        }
        // A message box in the list may belong to a dialog in the list. Once the dialog is deleted
        // the box's QPointer reads null, and deleting null does nothing, so the box is not deleted
        // twice.
        for (const QPointer<QWidget> &widget : windowsLeft)
            delete widget.data();
        dropPendingEvents();
        fixture.endCase();
    }

    void browsesTheServerAndStartsWhatItsEntitiesOffer()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("browser")));
        QVERIFY(account);
        const QString domain = fixture.server()->domain();
        DiscoDlg *dialog = browse(account, domain);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Service Discovery"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("cb_address"))->currentText(), domain);
        DiscoListItem *root = rootOf(dialog);
        // These four are configured by the fixture and by initTestCase(). The check asks whether
        // they are contained, not whether they are the whole listing, so further components of the
        // server do no harm.
        const QStringList components { fixture.server()->mucDomain(), fixture.server()->proxyDomain(),
            fixture.server()->uploadDomain(), responder->jid() };
        for (const QString &component : components)
            QVERIFY2(childJids(root).contains(component), qPrintable(childJids(root).join(QLatin1Char(' '))));
        // Each component asks for its information by itself and shows its identity's icon.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The results of childByJid can be used unchecked here, because the loop above has
                // already established that each component has a row.
                for (const QString &component : components) {
                    if (!childByJid(root, component)->hasFetchedInfo())
                        return false;
                }
                return true;
            },
            10000));
        DiscoListItem *conference = childByJid(root, fixture.server()->mucDomain());
        QVERIFY(!conference->icon(0).isNull());
        QCOMPARE(conference->discoItem().identities().first().category, QStringLiteral("conference"));
        QVERIFY(conference->discoItem().features().canGroupchat());
        DiscoListItem *proxy = childByJid(root, fixture.server()->proxyDomain());
        QCOMPARE(proxy->discoItem().identities().first().category, QStringLiteral("proxy"));
        QVERIFY(!childByJid(root, fixture.server()->uploadDomain())->icon(0).isNull());
        // The picture is for looking at; no check depends on it.
        dialog->grab().save(QStringLiteral("discodlg.png"));

        // The selected row decides what the actions offer.
        QSignalSpy features(dialog, &DiscoDlg::featureActivated);
        // Making the row current is what updates the actions, so it has to come before the enabled
        // states are read and before the trigger.
        treeOf(dialog)->setCurrentItem(conference);
        QVERIFY(actionOf(dialog, "act_join")->isEnabled());
        QVERIFY(!actionOf(dialog, "act_register")->isEnabled());
        actionOf(dialog, "act_join")->trigger();
        // The signal carries the feature's namespace first and the address second. The "join"
        // entry checked below shows in addition that the signal went on through the account to the
        // window maker.
        QCOMPARE(features.size(), 1);
        QCOMPARE(features.first().at(0).toString(), QStringLiteral("http://jabber.org/protocol/muc"));
        QCOMPARE(features.first().at(1).value<XMPP::Jid>().full(), fixture.server()->mucDomain());
        QVERIFY(windows.opened.contains(QStringLiteral("join")));

        // The server answers a version query; the answer stays plain text.
        treeOf(dialog)->setCurrentItem(root);
        QVERIFY(actionOf(dialog, "act_version")->isEnabled());
        actionOf(dialog, "act_version")->trigger();
        QMessageBox *version = nullptr;
        // The answer comes from the server some time after the trigger, and the box is a top-level
        // widget of its own, so it is looked for by object name until it is visible.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == QLatin1String("versionQueryBox") && widget->isVisible())
                        version = qobject_cast<QMessageBox *>(widget);
                }
                return version;
            },
            10000));
        QCOMPARE(version->windowTitle(), QStringLiteral("Version Query Information"));
        // Only the beginning is compared, since the version that follows depends on the installed
        // server.
        QVERIFY2(version->text().startsWith(QStringLiteral("Name:\tProsody\nVersion:\t")), qPrintable(version->text()));
        QCOMPARE(version->textFormat(), Qt::PlainText);
        version->close();

        // Browse moves into the selected entity.
        DiscoListItem *items = childByJid(root, responder->jid());
        treeOf(dialog)->setCurrentItem(items);
        actionOf(dialog, "act_browse")->trigger();
        // A hundred rows are one page at the size set in init(). The browse has replaced the tree,
        // so root and items are stale from here on and the new root is looked up instead.
        QVERIFY(KivoraTest::waitUntil([&] { return rootOf(dialog) && listRows(rootOf(dialog)) == 100; }, 10000));
        QCOMPARE(rootOf(dialog)->text(1), responder->jid());
        QVERIFY(actionOf(dialog, "act_back")->isEnabled());

        // "Add to roster" puts the entity into the roster and asks for its presence.
        actionOf(dialog, "act_back")->trigger();
        // At least four, for the four components checked above. Back fetches the listing again, so
        // the rows have to be awaited before one of them can be selected.
        QVERIFY(KivoraTest::waitUntil([&] { return listRows(rootOf(dialog)) >= 4; }, 10000));
        treeOf(dialog)->setCurrentItem(childByJid(rootOf(dialog), responder->jid()));
        actionOf(dialog, "act_add")->trigger();
        QVERIFY(KivoraTest::waitUntil([&] { return account->findContact(XMPP::Jid(responder->jid())); }, 10000));
    }

    void roomsGatewaysAndFailuresOfAListing()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("rooms")));
        QVERIFY(account);
        // The node "rooms" selects a listing of four entities that differ in kind: a room, a
        // gateway, one that answers with an error and one with markup in its name.
        DiscoDlg *dialog = browse(account, responder->jid(), QStringLiteral("rooms"));
        QVERIFY(dialog);
        DiscoListItem *root = rootOf(dialog);
        QCOMPARE(listRows(root), 4);
        // A listing without a result set has no "more items" entry.
        QVERIFY(!moreEntryOf(root));
        const QString domain = responder->jid();
        DiscoListItem *room = childByJid(root, QStringLiteral("room@") + domain);
        DiscoListItem *gateway = childByJid(root, QStringLiteral("reg@") + domain);
        DiscoListItem *broken = childByJid(root, QStringLiteral("broken@") + domain);
        DiscoListItem *odd = childByJid(root, QStringLiteral("odd@") + domain);
        QVERIFY(room && gateway && broken && odd);
        // A failed query counts as fetched as well, otherwise the broken row would hold up this
        // wait until its timeout.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return room->hasFetchedInfo() && gateway->hasFetchedInfo() && broken->hasFetchedInfo()
                    && odd->hasFetchedInfo();
            },
            10000));
        // An automatic query that fails shows no box, only the error in the tool tip.
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QMessageBox *>(widget) || !widget->isVisible());
        const QString brokenTip = broken->toolTipText();
        QVERIFY2(brokenTip.contains(QStringLiteral("<b>Error:</b>\nService unavailable.<br>")), qPrintable(brokenTip));
        QVERIFY2(brokenTip.endsWith(QStringLiteral("<br>Down for &lt;maintenance&gt;<br>back soon</qt>")),
            qPrintable(brokenTip));
        // The same error text is cut out of the tool tip: mid() starts 5 characters after the
        // first "</b>\n", just behind that marker, and chopped(5) drops the closing "</qt>".
        QCOMPARE(broken->getErrorInfo(), brokenTip.mid(brokenTip.indexOf(QStringLiteral("</b>\n")) + 5).chopped(5));
        // Remote names are text in the tool tip.
        const QString oddTip = odd->toolTipText();
        QVERIFY2(oddTip.startsWith(QStringLiteral("<qt><nobr>&lt;b&gt;odd&lt;/b&gt; &amp; co &lt;odd@")),
            qPrintable(oddTip));
        QVERIFY(oddTip.contains(QStringLiteral("Query version (jabber:iq:version)")));
        // Pointing at the row shows that text in the program's tip.
        DiscoListView *view = treeOf(dialog);
        const QPoint oddAt = view->visualItemRect(odd).center();
        // The tool tip event is made by hand with the local and the global point of the row, so
        // the test does not depend on the hover delay or the real pointer.
        QHelpEvent help(QEvent::ToolTip, oddAt, view->viewport()->mapToGlobal(oddAt));
        QVERIFY(QApplication::sendEvent(view->viewport(), &help));
        QVERIFY(KivTipLabel::instance());
        QCOMPARE(KivTipLabel::instance()->theText(), oddTip);
        KivTipLabel::instance()->hideTip();
        // The row itself keeps the name as it was received. Escaping belongs to the tool tip,
        // which is rich text, and would show up as stray characters in the column.
        QCOMPARE(odd->text(0), QStringLiteral("<b>odd</b> & co"));

        QSignalSpy features(dialog, &DiscoDlg::featureActivated);
        // Double-clicking a room joins it; a gateway row registers.
        const QRect roomRect = treeOf(dialog)->visualItemRect(room);
        doubleClick(treeOf(dialog), roomRect);
        QCOMPARE(features.size(), 1);
        // takeFirst() empties the spy again, so the next double click is once more expected to
        // leave exactly one entry, and the last one none.
        QCOMPARE(features.takeFirst().at(0).toString(), QStringLiteral("http://jabber.org/protocol/muc"));
        const QRect gatewayRect = treeOf(dialog)->visualItemRect(gateway);
        doubleClick(treeOf(dialog), gatewayRect);
        QCOMPARE(features.size(), 1);
        const QList<QVariant> registration = features.takeFirst();
        QCOMPARE(registration.at(0).toString(), QStringLiteral("jabber:iq:register"));
        QCOMPARE(registration.at(1).value<XMPP::Jid>().full(), QStringLiteral("reg@") + domain);
        QVERIFY(windows.opened.contains(QStringLiteral("register reg@") + domain));
        // A client row offers none of these: a double click only opens it.
        const QRect oddRect = treeOf(dialog)->visualItemRect(odd);
        doubleClick(treeOf(dialog), oddRect);
        QCOMPARE(features.size(), 0);

        // Unregistering asks first; No sends nothing.
        treeOf(dialog)->setCurrentItem(gateway);
        {
            // The driver has to be armed before the trigger, because the question is modal and
            // holds up the code that opened it. The block ends this driver's life before the next
            // one is made, so their recorded titles and texts do not mix.
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::No);
            actionOf(dialog, "act_unregister")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(boxes.done(), 5000);
            QCOMPARE(boxes.titles, QStringList { QStringLiteral("Unregister from reg@") + domain });
            QCOMPARE(boxes.texts, QStringList { QStringLiteral("Are you sure?") });
        }

        // The filter keeps the rows whose name or address holds the text, in any case.
        auto *filter = dialog->findChild<QLineEdit *>(QStringLiteral("le_filter"));
        // Typed in capitals while the names and addresses are not, so a match here also shows that
        // case is ignored. Escape then clears the field and brings the hidden rows back.
        QTest::keyClicks(filter, QStringLiteral("KIVORA"));
        QVERIFY(!room->isHidden());
        QVERIFY(!gateway->isHidden());
        QVERIFY(broken->isHidden());
        QVERIFY(odd->isHidden());
        QTest::keyClick(filter, Qt::Key_Escape);
        QVERIFY(filter->text().isEmpty());
        QVERIFY(!broken->isHidden() && !odd->isHidden());

        // A failure the user asked for is told, with the remote text escaped.
        treeOf(dialog)->setCurrentItem(broken);
        KivoraTest::ModalDriver boxes;
        boxes.thenClick(QMessageBox::Ok);
        // The same failing query as before, but now started by the user, so a box has to appear
        // where the automatic query stayed silent.
        actionOf(dialog, "act_refresh")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.done(), 10000);
        QCOMPARE(boxes.texts.size(), 1);
        // Beginning and end are compared separately, which leaves the wording between them open.
        // The address is set in bold by the dialog, while the angle brackets in the remote reason
        // appear escaped.
        QVERIFY2(boxes.texts.first().startsWith(
                     QStringLiteral("There was an error getting item's info for <b>broken@%1</b>.<br>Reason: "
                                    "Service unavailable.<br>")
                         .arg(domain)),
            qPrintable(boxes.texts.first()));
        QVERIFY(boxes.texts.first().endsWith(QStringLiteral("<br>Down for &lt;maintenance&gt;<br>back soon")));
    }

    void bookmarkedRoomsWearTheBookmarkMark()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("marks")));
        QVERIFY(account);
        BookmarkManager *bookmarks = account->bookmarkManager();
        // The bookmarks become available some time after login, so adding has to wait for that.
        // The second wait below ensures that the room is known before its icon is asked for.
        QVERIFY(KivoraTest::waitUntil([bookmarks] { return bookmarks->isAvailable(); }, 10000));
        const XMPP::Jid room(QStringLiteral("room@") + responder->jid());
        bookmarks->addConference(
            ConferenceBookmark(QStringLiteral("Kivora Room"), room, ConferenceBookmark::Never, QString(), QString()));
        QVERIFY(KivoraTest::waitUntil([&] { return bookmarks->hasConference(room); }, 10000));
        // The icon function is called directly, without a dialog. Both calls have the same
        // category and type and differ in the address alone, so a difference in the picture can
        // come only from the bookmark.
        const DiscoIcon marked = discoItemIcon(account, room, QStringLiteral("conference"), QStringLiteral("text"), 1);
        const DiscoIcon plain = discoItemIcon(account, XMPP::Jid(QStringLiteral("other@") + responder->jid()),
            QStringLiteral("conference"), QStringLiteral("text"), 1);
        // The name is the same with and without the mark; the mark is drawn into the picture, so
        // the pixels have to be compared.
        QCOMPARE(marked.name, QStringLiteral("kiv/groupChat"));
        QCOMPARE(plain.name, QStringLiteral("kiv/groupChat"));
        QVERIFY(!marked.isNull() && !plain.isNull());
        // The icon size follows the height of the application font: a height of 16 gives 14.88,
        // rounded to 15. Halving it below is an integer division, so the compared corner would be
        // 7 by 7.
        const int side = qRound(QFontMetrics(QApplication::font()).height() * 0.93);
        const QImage markedImage = marked.icon.pixmap(side, side).toImage();
        QVERIFY(markedImage != plain.icon.pixmap(side, side).toImage());
        // The mark sits in the lower right quarter; the upper left one is the room's own.
        const QImage plainImage = plain.icon.pixmap(side, side).toImage().convertToFormat(markedImage.format());
        QCOMPARE(markedImage.copy(0, 0, side / 2, side / 2), plainImage.copy(0, 0, side / 2, side / 2));
        // Other kinds of conference entries.
        QCOMPARE(discoItemIcon(account, room, QStringLiteral("conference"), QStringLiteral("url"), 1).name,
            QStringLiteral("kiv/www"));
        // An unknown conference type gets no icon at all instead of falling back to the room's.
        QVERIFY(discoItemIcon(account, room, QStringLiteral("conference"), QStringLiteral("other"), 1).isNull());
        QCOMPARE(discoItemIcon(account, room, QStringLiteral("validate"), QStringLiteral("xml"), 1).name,
            QStringLiteral("kiv/xml"));
        QVERIFY(discoItemIcon(account, room, QStringLiteral("store"), QStringLiteral("file"), 1).isNull());
    }

    void autoBrowseAsksForTheChildrensItems()
    {
        setOption("options.ui.service-discovery.automatically-get-items", true);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("auto")));
        QVERIFY(account);
        DiscoDlg *dialog = browse(account, responder->jid(), QStringLiteral("rooms"));
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("ck_autoItems"))->isChecked());
        DiscoListItem *root = rootOf(dialog);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The cast needs no type test, because this listing has no "more items" entry
                // among its children.
                for (int i = 0; i < root->childCount(); ++i) {
                    if (!static_cast<DiscoListItem *>(root->child(i))->hasFetchedItems())
                        return false;
                }
                return true;
            },
            10000));
        // The requests arrive in no fixed order, so they are sorted before comparing. Five are
        // expected: one for the root's own listing and one for each of its four children. The
        // responder's own address sorts after broken@ and before odd@ because it begins with the
        // component's name.
        QStringList asked;
        for (const QJsonObject &request : takeItemsRequests(account))
            asked << request.value(QStringLiteral("to")).toString();
        asked.sort();
        const QString domain = responder->jid();
        QCOMPARE(asked,
            (QStringList { QStringLiteral("broken@") + domain, domain, QStringLiteral("odd@") + domain,
                QStringLiteral("reg@") + domain, QStringLiteral("room@") + domain }));
        // Their empty listings leave no expand indicator.
        QCOMPARE(childByJid(root, QStringLiteral("room@") + domain)->childIndicatorPolicy(),
            QTreeWidgetItem::DontShowIndicator);
    }

    void directoriesAreSearchedNotBrowsedAndStopForgetsQueries()
    {
        setOption("options.ui.service-discovery.automatically-get-items", true);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("jud")));
        QVERIFY(account);
        // Opened without browse(), as the case waits for the two rows themselves and not for the
        // root's information.
        account->actionDisco(XMPP::Jid(responder->jid()), QStringLiteral("directory"));
        DiscoDlg *dialog = windows.last;
        QVERIFY(dialog);
        QVERIFY(KivoraTest::waitUntil([&] { return rootOf(dialog) && listRows(rootOf(dialog)) == 2; }, 10000));
        DiscoListItem *root = rootOf(dialog);
        // A "users." address is a directory whatever it says of itself.
        DiscoListItem *directory = childByJid(root, QStringLiteral("users.example.org"));
        QVERIFY(directory);
        QVERIFY(directory->discoItem().features().canSearch());
        QCOMPARE(directory->discoItem().identities().size(), 1);
        QCOMPARE(directory->discoItem().identities().first().type, QStringLiteral("jud"));
        treeOf(dialog)->setCurrentItem(directory);
        QVERIFY(actionOf(dialog, "act_search")->isEnabled());

        // The held query keeps the browser busy; Stop forgets it, and its late answer
        // still reaches its row.
        auto *busy = dialog->findChild<BusyWidget *>(QStringLiteral("busy"));
        QAction *stop = actionOf(dialog, "act_stop");
        // The request has to have reached the responder before the state of the row means
        // anything; until then an unfetched row could simply not have been asked yet.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !pendingInfoTargets().filter(QStringLiteral("hold@")).isEmpty(); }, 10000));
        DiscoListItem *held = childByJid(root, QStringLiteral("hold@") + responder->jid());
        QVERIFY(!held->hasFetchedInfo());
        QVERIFY(busy->isActive());
        QVERIFY(stop->isEnabled());
        // The order matters: the dialog first forgets the query, and only then is the responder
        // told to answer it. Released earlier, the answer might arrive before Stop and the case
        // would show nothing about late answers.
        stop->trigger();
        QVERIFY(responder->call(QStringLiteral("release")));
        QVERIFY(KivoraTest::waitUntil([&] { return held->hasFetchedInfo(); }, 10000));
        // The late answer is an error, and it still marks the information as fetched and leaves
        // its text on the row.
        QVERIFY(held->getErrorInfo().startsWith(QStringLiteral("Item not found.")));
        QVERIFY(KivoraTest::waitUntil([&] { return !busy->isActive(); }, 10000));
        QVERIFY(!stop->isEnabled());

        // The directory itself was never asked for its items.
        for (const QJsonObject &request : takeItemsRequests(account))
            QVERIFY(request.value(QStringLiteral("to")).toString() != QLatin1String("users.example.org"));
    }

    void pagesFollowTheResultSetUntilTheLast_data()
    {
        // The first row shows the lower bound: a setting of 5 still asks for 10. The second is
        // above it and is passed on unchanged. The maximum is kept as text because the request
        // reports it as text.
        QTest::addColumn<int>("perPage");
        QTest::addColumn<QString>("max");
        QTest::newRow("five asks for ten") << 5 << QStringLiteral("10");
        QTest::newRow("a hundred") << 100 << QStringLiteral("100");
    }

    void pagesFollowTheResultSetUntilTheLast()
    {
        QFETCH(int, perPage);
        QFETCH(QString, max);
        setOption("options.ui.service-discovery.items-per-page", perPage);
        // Without automatic information a page asks nothing of its rows.
        setOption("options.ui.service-discovery.automatically-get-info", false);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("pager")));
        QVERIFY(account);
        // Two full pages and three more: 23 users at a page size of 10, 203 at 100. The third page
        // is thus the short last one.
        QVERIFY(responder->call(QStringLiteral("list"), { { QStringLiteral("count"), max.toInt() * 2 + 3 } }));
        DiscoDlg *dialog = browse(account, responder->jid());
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QCheckBox *>(QStringLiteral("ck_autoInfo"))->isChecked());
        DiscoListItem *root = rootOf(dialog);
        const int page = max.toInt();
        QCOMPARE(listRows(root), page);

        QList<QJsonObject> requests = takeItemsRequests(account);
        // Taking the requests here also clears them, so the rounds below count just the one
        // request their own click causes.
        QCOMPARE(requests.size(), 1);
        const QJsonObject firstSet = requests.first().value(QStringLiteral("set")).toObject();
        // The first request names a maximum and nothing else; an "after" element would show up as
        // a second child. Names are given with their namespace in braces.
        QCOMPARE(firstSet.value(QStringLiteral("children")).toVariant().toStringList(),
            QStringList { QStringLiteral("{http://jabber.org/protocol/rsm}max") });
        QCOMPARE(firstSet.value(QStringLiteral("max")).toString(), max);
        // Only the root asked for its information.
        QCOMPARE(pendingInfoTargets(), QStringList { responder->jid() });

        if (perPage == 5) {
            treeOf(dialog)->scrollToItem(moreEntryOf(root));
            dialog->grab().save(QStringLiteral("discodlg-paged.png"));
        }
        // A row's context menu offers the actions; the "more items" entry has none, and
        // its right click goes no further.
        QVERIFY(moreEntryOf(root));
        // The ampersands mark the keyboard shortcuts of the entries. The right click also selects
        // the first row, u0000, which makes the dialog ask for its information; that is the second
        // target in the comparison at the end of the case.
        QCOMPARE(contextMenuOn(dialog, root->child(0)),
            (QStringList { QStringLiteral("&Browse"), QStringLiteral("&Refresh Item"), QStringLiteral("Sto&p"),
                QString(), QStringLiteral("&Register"), QStringLiteral("&Unregister"), QStringLiteral("&Search"),
                QStringLiteral("&Join"), QString(), QStringLiteral("&Add to roster"), QStringLiteral("&vCard"),
                QStringLiteral("&Execute command"), QStringLiteral("&Query version") }));
        QCOMPARE(contextMenuOn(dialog, moreEntryOf(root)), QStringList { QStringLiteral("(consumed)") });

        for (int round = 1; round <= 2; ++round) {
            DiscoExtraItem *more = moreEntryOf(root);
            QVERIFY(more);
            // The entry is looked up again in each round, since loading a page may replace it.
            QCOMPARE(more->text(0), QStringLiteral("more items"));
            // It sorts after the rows.
            QCOMPARE(root->child(root->childCount() - 1), more);
            // The entry lies below the rows and may be out of view. The rectangle is read after
            // scrolling, because scrolling changes it.
            treeOf(dialog)->scrollToItem(more);
            QTest::mouseClick(treeOf(dialog)->viewport(), Qt::LeftButton, Qt::NoModifier,
                treeOf(dialog)->visualItemRect(more).center());
            // With pages of 10, round 1 expects min(20, 23) = 20 rows and round 2 min(30, 23) =
            // 23.
            const int expected = qMin(page * (round + 1), page * 2 + 3);
            QVERIFY2(KivoraTest::waitUntil([&] { return listRows(root) == expected; }, 10000),
                qPrintable(QString::number(listRows(root))));
            requests = takeItemsRequests(account);
            QCOMPARE(requests.size(), 1);
            // The next page starts after the last row shown. Users count from zero with four
            // digits, so with pages of 10 round 1 asks after u0009 and round 2 after u0019; with
            // pages of 100 they are u0099 and u0199.
            const QString after
                = QStringLiteral("u%1@%2").arg(page * round - 1, 4, 10, QLatin1Char('0')).arg(responder->jid());
            const QJsonObject nextSet = requests.first().value(QStringLiteral("set")).toObject();
            QCOMPARE(nextSet.value(QStringLiteral("after")).toString(), after);
            QCOMPARE(nextSet.value(QStringLiteral("max")).toString(), max);
        }
        // The third page was the last: the entry is gone. Only the row the user pointed at
        // was asked for its information.
        QTRY_VERIFY(!moreEntryOf(root));
        QCOMPARE(pendingInfoTargets(), (QStringList { responder->jid(), QStringLiteral("u0000@") + responder->jid() }));
    }

    // The server's room service lists its rooms in one answer: no "more items" entry
    // follows them.
    void serversRoomServiceHasNoMoreItems()
    {
        setOption("options.ui.service-discovery.automatically-get-info", false);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("roomlist")));
        QVERIFY(account);
        const KivoraTest::ProsodyServer::Account owner
            = fixture.server()->account(fixture.freshUser(QStringLiteral("roomowner")));
        // The rooms are made by a second user over a connection of its own, so the browsing
        // account has no part in them. The peer lives until the end of the case and is still
        // connected while the listing is read.
        KivoraTest::ScriptedPeer peer(*fixture.server());
        QVERIFY(peer.start(owner.jid() + QStringLiteral("/peer"), owner.password, QStringLiteral(DISCO_ROOM_OWNER)));
        const QString service = fixture.server()->mucDomain();
        QStringList made;
        // The owner's user name goes into the room names, which keeps them apart from rooms that
        // other users make on the same service.
        for (int i = 0; i < 3; ++i)
            made << QStringLiteral("%1-%2@%3").arg(owner.jid().section(QLatin1Char('@'), 0, 0)).arg(i).arg(service);
        // The rooms have to exist before the browser opens, because the listing is requested once
        // and not followed afterwards.
        QVERIFY(peer.call(
            QStringLiteral("create"), { { QStringLiteral("rooms"), QJsonArray::fromStringList(made) } }, 30000));

        DiscoDlg *dialog = browse(account, service);
        QVERIFY(dialog);
        DiscoListItem *root = rootOf(dialog);
        const QStringList listed = childJids(root);
        // Containment is enough: the service may list further rooms.
        for (const QString &room : std::as_const(made))
            QVERIFY2(listed.contains(room), qPrintable(listed.join(QLatin1Char(' '))));
        QVERIFY(!moreEntryOf(root));
        dialog->grab().save(QStringLiteral("discodlg-rooms.png"));
    }

    // A room service whose pages name only their first and last room: a page short of the
    // asked size is the last, and "more items" stays only while the pages come full.
    void pagesWithoutCountEndAtAShortPage_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("rooms");
        QTest::addColumn<int>("pages");
        // Pages hold at least 10 rooms. Three rooms do not fill a page of 100, so one page is
        // enough. 25 rooms come as 10, 10 and 5. With 20 rooms the second page is full and says
        // nothing about an end, so a third request is needed, which comes back empty.
        QTest::newRow("all in the first page") << 100 << 3 << 1;
        QTest::newRow("three pages of ten") << 5 << 25 << 3;
        QTest::newRow("full pages, then an empty one") << 5 << 20 << 3;
    }

    void pagesWithoutCountEndAtAShortPage()
    {
        QFETCH(int, perPage);
        QFETCH(int, rooms);
        QFETCH(int, pages);
        setOption("options.ui.service-discovery.items-per-page", perPage);
        setOption("options.ui.service-discovery.automatically-get-info", false);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("conference")));
        QVERIFY(account);
        QVERIFY(responder->call(QStringLiteral("list"), { { QStringLiteral("rooms"), rooms } }));
        DiscoDlg *dialog = browse(account, responder->jid(), QStringLiteral("conference"));
        QVERIFY(dialog);
        DiscoListItem *root = rootOf(dialog);
        // The same lower bound of 10 that the dialog applies to its setting.
        const int page = qMax(10, perPage);
        QCOMPARE(listRows(root), qMin(page, rooms));
        // asked is the number of pages already loaded, so a single page skips the loop and goes
        // straight to the final checks.
        for (int asked = 1; asked < pages; ++asked) {
            DiscoExtraItem *more = moreEntryOf(root);
            QVERIFY2(more, qPrintable(QString::number(asked)));
            treeOf(dialog)->scrollToItem(more);
            QTest::mouseClick(treeOf(dialog)->viewport(), Qt::LeftButton, Qt::NoModifier,
                treeOf(dialog)->visualItemRect(more).center());
            // For 20 rooms the second click expects min(30, 20) = 20 rows, which are already
            // there, so this wait ends at once. That the empty page has arrived shows only in the
            // entry vanishing, which is why the check after the loop keeps trying.
            const int expected = qMin(page * (asked + 1), rooms);
            QVERIFY2(KivoraTest::waitUntil([&] { return listRows(root) == expected; }, 10000),
                qPrintable(QString::number(listRows(root))));
        }
        QTRY_VERIFY(!moreEntryOf(root));
        QCOMPARE(listRows(root), rooms);
    }

    void pagingOffAsksForTheWholeListing()
    {
        setOption("options.ui.service-discovery.items-per-page", 0);
        setOption("options.ui.service-discovery.automatically-get-info", false);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("whole")));
        QVERIFY(account);
        QVERIFY(responder->call(QStringLiteral("list"), { { QStringLiteral("count"), 1000 } }));
        DiscoDlg *dialog = browse(account, responder->jid());
        QVERIFY(dialog);
        QCOMPARE(listRows(rootOf(dialog)), 1000);
        QVERIFY(!moreEntryOf(rootOf(dialog)));
        const QList<QJsonObject> requests = takeItemsRequests(account);
        QCOMPARE(requests.size(), 1);
        // The responder reports a request without a result set as an explicit JSON null. A key
        // that is absent would be undefined, for which isNull() is false.
        QVERIFY(requests.first().value(QStringLiteral("set")).isNull());
        // Selecting a row asks for its information then.
        DiscoListItem *row = childByJid(rootOf(dialog), QStringLiteral("u0500@") + responder->jid());
        treeOf(dialog)->setCurrentItem(row);
        QVERIFY(KivoraTest::waitUntil([row] { return row->hasFetchedInfo(); }, 10000));
        // With automatic information off, the thousand rows caused no request; the two targets are
        // the root and the row just selected.
        QCOMPARE(pendingInfoTargets(), (QStringList { responder->jid(), QStringLiteral("u0500@") + responder->jid() }));
        QVERIFY(actionOf(dialog, "act_vcard")->isEnabled());
    }

    void automaticInformationKeepsFewQueriesInFlight()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("bounded")));
        QVERIFY(account);
        QVERIFY(responder->call(QStringLiteral("list"), { { QStringLiteral("count"), 1000 } }));
        DiscoDlg *dialog = browse(account, responder->jid());
        QVERIFY(dialog);
        DiscoListItem *root = rootOf(dialog);
        // One page of the thousand users, which leaves 900 behind a "more items" entry. That entry
        // is among the children, hence the type test before the cast below.
        QCOMPARE(listRows(root), 100);
        auto *queue = dialog->findChild<DiscoInfoQueue *>();
        QVERIFY(queue);
        // The highest number of queries in flight that the polls below happen to see. It is
        // sampled before the rows are examined, so each poll contributes even when some rows are
        // still open.
        int most = 0;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                most = qMax(most, queue->inFlight());
                for (int i = 0; i < root->childCount(); ++i) {
                    auto *row = root->child(i);
                    if (row->type() != DiscoExtraItem::Type && !static_cast<DiscoListItem *>(row)->hasFetchedInfo())
                        return false;
                }
                return true;
            },
            15000));
        QVERIFY(most <= queue->limit());
        // Every row was asked once, and shows its identity's icon.
        QCOMPARE(pendingInfoTargets().size(), 101);
        QCOMPARE(childByJid(root, QStringLiteral("u0042@") + responder->jid())->discoItem().identities().first().type,
            QStringLiteral("pc"));
    }

    void historyFollowsBrowsesAndStaysWhileOffline()
    {
        setOption("options.ui.service-discovery.automatically-get-info", false);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("history")));
        QVERIFY(account);
        const QString domain = responder->jid();
        DiscoDlg *dialog = browse(account, QStringLiteral("a0@") + domain);
        QVERIFY(dialog);
        auto *address = dialog->findChild<QComboBox *>(QStringLiteral("cb_address"));
        auto *browseButton = dialog->findChild<QPushButton *>(QStringLiteral("pb_browse"));
        // Browses as the user does, by typing the address and pressing the button. The address is
        // compared as well as the fetched state, because the old root may still be there and has
        // long been fetched.
        auto browseTo = [&](const QString &jid) {
            address->setEditText(jid);
            QTest::mouseClick(browseButton, Qt::LeftButton);
            return KivoraTest::waitUntil(
                [&] { return rootOf(dialog)->text(1) == jid && rootOf(dialog)->hasFetchedItems(); }, 10000);
        };
        // Together with a0 from the opening these are eleven addresses, one more than the list
        // holds, so a0 is the one that drops out and a1 becomes the last.
        for (int i = 1; i < 11; ++i)
            QVERIFY(browseTo(QStringLiteral("a%1@").arg(i) + domain));
        // Ten addresses, newest first.
        QCOMPARE(windows.recentJids.size(), 10);
        QCOMPARE(windows.recentJids.first(), QStringLiteral("a10@") + domain);
        QCOMPARE(windows.recentJids.last(), QStringLiteral("a1@") + domain);
        QCOMPARE(address->count(), 10);
        // The same address again rebuilds the tree and adds no entry.
        QVERIFY(browseTo(QStringLiteral("a10@") + domain));

        QAction *back = actionOf(dialog, "act_back");
        QAction *forward = actionOf(dialog, "act_forward");
        QVERIFY(!forward->isEnabled());
        // One step back from a10 leads to a9. Had the repeated browse of a10 made an entry of its
        // own, this step would have stayed on a10. The address is compared without waiting, so
        // Back has to set the new root at once.
        back->trigger();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a9@") + domain);
        back->trigger();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a8@") + domain);
        QCOMPARE(address->currentText(), QStringLiteral("a8@") + domain);
        QVERIFY(forward->isEnabled());
        // Leaving the address box as Back left it browses nothing anew.
        emit address->lineEdit()->editingFinished();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a8@") + domain);
        QVERIFY(back->isEnabled());
        forward->trigger();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a9@") + domain);

        // A new browse drops what lay ahead.
        back->trigger();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a8@") + domain);
        QVERIFY(browseTo(QStringLiteral("b@") + domain));
        QVERIFY(!forward->isEnabled());
        back->trigger();
        QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a8@") + domain);
        QVERIFY(forward->isEnabled());

        // Offline, Back and Forward say so and leave the view and its history as they were.
        account->setStatus(XMPP::Status(XMPP::Status::Offline));
        QVERIFY(KivoraTest::waitUntil([account] { return !account->isActive(); }, 10000));
        // Both steps are possible at this point, with a7 behind and b ahead, so the refusal comes
        // from being offline and not from an empty history.
        for (QAction *step : { back, forward }) {
            KivoraTest::ModalDriver boxes;
            boxes.thenClick(QMessageBox::Ok);
            step->trigger();
            // Checked without waiting: the box is modal, so trigger() returns only after the
            // driver has closed it.
            QVERIFY(boxes.done());
            QCOMPARE(boxes.texts,
                QStringList { QStringLiteral("You must be connected to the server in order to do this.") });
            QCOMPARE(rootOf(dialog)->text(1), QStringLiteral("a8@") + domain);
            QCOMPARE(address->currentText(), QStringLiteral("a8@") + domain);
            QVERIFY(back->isEnabled());
            QVERIFY(forward->isEnabled());
        }
    }
};

// Registers the class with the test program. The class is declared with Q_OBJECT in a source file,
// so its moc output is included below, after the class is complete.
KIVORA_TEST(DiscoDlgServerTest)

#include "tst_discodlg_server.moc"
