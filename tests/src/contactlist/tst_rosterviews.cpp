/*
 * Drives the roster widgets with real key, mouse, drag and tooltip events and checks what they
 * paint, select, send and store. Before each test init() sets the shared options and builds one
 * offline account with five contacts in two groups; cleanup() deletes them. A test changes a
 * contact or an option, the model passes the change to the tree and to the search page, and the
 * test looks up the row again through viewIndexOf(). Model changes arrive in batches, so many
 * checks poll. Options outlive a test, which is why tests that change others than init() sets put
 * them back.
 */
#include "testregistry.h"

#include "rosterfixture.h"

#include "actionlineedit.h"
#include "activity.h"
#include "contactlistdragmodel.h"
#include "contactlistdragview.h"
#include "contactlistitem.h"
#include "contactlistviewdelegate.h"
#include "iconsetfactory.h"
#include "jid.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivfilteredcontactlistview.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "kivtooltip.h"
#include "statustype.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QHelpEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString prefix = QStringLiteral("options.ui.contactlist.");

// Without the build directory in the environment the pictures go to the temporary directory.
QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QLatin1Char('/') + name;
}

// Whether a pixel within the rectangle is near the colour (glyph stems carry it exactly,
// their antialiased edges only nearly).
bool hasColourIn(const QImage &image, const QRect &rect, const QColor &colour)
{
    // Clipped to the picture, so a row that lies partly outside is searched as far as it shows.
    // With no overlap the loops do not run and the result is false.
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may be off by up to 15: for a green of 0x4b (75), values from 60 to 90
            // pass.
            if (qAbs(pixel.red() - colour.red()) < 16 && qAbs(pixel.green() - colour.green()) < 16
                && qAbs(pixel.blue() - colour.blue()) < 16)
                return true;
        }
    }
    return false;
}

// Reads the top level alone, which is enough for the flat search page; rows below a group would
// not be listed.
QStringList rowNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

} // namespace

// The application's roster views: row painting, the roster widget with its search page,
// file drops and the delegate's timers.
class RosterViewsTest : public QObject {
    Q_OBJECT

private:
    // The contact list is built on this environment, so it must be deleted before it.
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;

    // Takes the part before the @; the contacts made by init() all live at example.org.
    KivContact *contact(const QString &node) const
    {
        return account->findContact(XMPP::Jid(node + QStringLiteral("@example.org")));
    }

    // Works on a copy of the roster entry and hands it back through update(). The old resources
    // are cleared first, so the contact has exactly one, "pc", and its status cannot be mixed with
    // that of an earlier call.
    void setStatus(const QString &node, XMPP::Status::Type type, const QString &message = QString())
    {
        KivContact *c = contact(node);
        UserListItem item = c->userListItem();
        item.userResourceList().clear();
        item.userResourceList().append(
            ContactResource(XMPP::Resource(QStringLiteral("pc"), XMPP::Status(type, message))));
        c->update(item);
        c->updateStatus();
    }

    // Maps a contact to its row in the view, through the source model and then the proxy. A
    // contact without a row gives an invalid index, which lets callers poll until it appears. Ask
    // again after each change instead of keeping the index.
    QModelIndex viewIndexOf(KivContactListView *view, const QString &node) const
    {
        const QModelIndexList real = view->realModel()->indexesForContact(contact(node));
        return real.isEmpty() ? QModelIndex() : view->proxyIndexes(real).value(0);
    }

    // For tests that use a bare view without the roster widget. The window has to be exposed
    // before row rectangles and clicks mean anything; the result is false if that does not happen
    // in time.
    static bool shown(ContactListDragView *view, QAbstractItemModel *model)
    {
        view->setModel(model);
        view->resize(300, 300);
        view->show();
        return QTest::qWaitForWindowExposed(view);
    }

    // The caller owns the widget and must delete it before cleanup() deletes the contact list, so
    // tests hold it in a unique_ptr. A null point leaves the placing to the window system;
    // QPoint(0, 0) is null too. A window that does not become active gives just a warning here,
    // and the test goes on.
    KivRosterWidget *shownRoster(const QPoint &at = QPoint())
    {
        auto *roster = new KivRosterWidget;
        roster->setContactList(contactList);
        roster->resize(300, 400);
        if (!at.isNull())
            roster->move(at);
        roster->show();
        QApplication::setActiveWindow(roster);
        if (!QTest::qWaitForWindowActive(roster))
            qWarning("roster window did not become active");
        return roster;
    }

private slots:
    void initTestCase()
    {
        // Signal spies store arguments as QVariant, so the types carried by the signals are
        // registered before a test connects one.
        qRegisterMetaType<KivContact *>();
        qRegisterMetaType<KivAccount *>();
        qRegisterMetaType<XMPP::Jid>();
        // The activity and alert tests need real icons, so the icon sets are loaded once for all
        // tests.
        QVERIFY(KivIconset::instance()->loadAll());
    }

    // Options are set before the contact list and the account exist, so these start out with them.
    // They are set for each test, since a test may have changed them and the option store is
    // shared.
    void init()
    {
        for (const char *name : { "status-messages.single-line", "avatars.show" })
            KivOptions::instance()->setOption(prefix + QLatin1String(name), false);
        KivOptions::instance()->setOption(prefix + QStringLiteral("status-messages.show"), true);
        KivOptions::instance()->setOption(prefix + QStringLiteral("show.offline-contacts"), true);
        KivOptions::instance()->setOption(prefix + QStringLiteral("enable-groups"), true);
        KivOptions::instance()->setOption(prefix + QStringLiteral("contact-sort-style"), QStringLiteral("alpha"));
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, nullptr);
        // "a.b" and "a1b" differ just where a dot used as a wildcard would match both, which the
        // search tests rely on. No contact has a resource yet, so all begin offline.
        account = new KivAccount(record(QStringLiteral("a1"),
                                     { { QStringLiteral("alice"), { QStringLiteral("Friends") } },
                                         { QStringLiteral("bob"), { QStringLiteral("Friends") } },
                                         { QStringLiteral("carol"), { QStringLiteral("Work") } },
                                         { QStringLiteral("a.b"), { QStringLiteral("Work") } },
                                         { QStringLiteral("a1b"), { QStringLiteral("Work") } } }),
            contactList);
    }

    void cleanup()
    {
        // The order matters: the contact list goes while the environment it was given still
        // exists.
        delete contactList;
        contactList = nullptr;
        delete environment;
        environment = nullptr;
    }

    void namesArePaintedInTheirStatusColours()
    {
        setStatus(QStringLiteral("alice"), XMPP::Status::Away, QStringLiteral("at lunch"));
        setStatus(QStringLiteral("bob"), XMPP::Status::Online);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        const QModelIndex alice = viewIndexOf(view, QStringLiteral("alice"));
        const QModelIndex carol = viewIndexOf(view, QStringLiteral("carol"));
        QVERIFY(alice.isValid() && carol.isValid());
        // Measured while the status message still takes a line of its own, to compare with the
        // one-line height later.
        const int twoLineHeight = view->delegate()->sizeHint(QStyleOptionViewItem(), alice).height();

        QImage image = view->viewport()->grab().toImage();
        image.save(screenshotPath(QStringLiteral("roster-two-lines.png")));
        // The two colours are far apart (red 0 against 100), so with a tolerance of 15 no pixel
        // can count as both.
        const QColor away(0x00, 0x4b, 0xb4);
        const QColor offline(0x64, 0x64, 0x64);
        QVERIFY(hasColourIn(image, view->visualRect(alice), away));
        // Checks for the wrong colour as well; otherwise a row that painted its name in one colour
        // and something else in the other would pass.
        QVERIFY(!hasColourIn(image, view->visualRect(alice), offline));
        // Carol was given no status, so her row shows the offline colour.
        QVERIFY(hasColourIn(image, view->visualRect(carol), offline));
        QVERIFY(!hasColourIn(image, view->visualRect(carol), away));

        // One line: the message joins the name and the row loses its second line.
        KivOptions::instance()->setOption(prefix + QStringLiteral("status-messages.single-line"), true);
        QVERIFY(view->delegate()->sizeHint(QStyleOptionViewItem(), alice).height() < twoLineHeight);
        // The row heights have changed. Laying out now makes the picture and the row rectangles
        // agree instead of leaving the old rectangles in use.
        view->doItemsLayout();
        image = view->viewport()->grab().toImage();
        image.save(screenshotPath(QStringLiteral("roster-one-line.png")));
        QVERIFY(hasColourIn(image, view->visualRect(viewIndexOf(view, QStringLiteral("alice"))), away));
    }

    // A published activity shows as its icon in the row's strip, as long as the option
    // for activity icons is on.
    void activityIconsArePaintedOnContactRows_data()
    {
        // The flag is both the option's value and the expected outcome: the row's picture must
        // change exactly when icons are shown.
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void activityIconsArePaintedOnContactRows()
    {
        QFETCH(bool, shown);
        KivOptions::instance()->setOption(prefix + QStringLiteral("show-activity-icons"), shown);
        // A failed check returns from the function at once, so the option is put back by a guard
        // and not by a last line. init() does not set this option.
        auto restore = qScopeGuard(
            [] { KivOptions::instance()->setOption(prefix + QStringLiteral("show-activity-icons"), true); });
        setStatus(QStringLiteral("alice"), XMPP::Status::Online);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        const QModelIndex alice = viewIndexOf(view, QStringLiteral("alice"));
        QVERIFY(alice.isValid());
        const QRect row = view->visualRect(alice);
        // Just Alice's row is grabbed, so a change in another row cannot make the pictures differ.
        const QImage before = view->viewport()->grab(row).toImage();

        const Activity cooking(1, 0, QStringLiteral("cooking"));
        // Makes sure that there is an icon to paint; with an empty one the pictures could be equal
        // for the wrong reason.
        QVERIFY(!IconsetFactory::iconPixmap(activityIconName(cooking)).isNull());
        UserListItem item = contact(QStringLiteral("alice"))->userListItem();
        item.setActivity(cooking);
        contact(QStringLiteral("alice"))->update(item);
        // The activity must have reached the model before the pictures are compared. Otherwise the
        // hidden case would pass simply because nothing had arrived.
        QCOMPARE(viewIndexOf(view, QStringLiteral("alice"))
                     .data(ContactListModel::ActivityValueRole)
                     .value<Activity>()
                     .type(),
            1);
        view->viewport()->repaint();
        const QImage after
            = view->viewport()->grab(view->visualRect(viewIndexOf(view, QStringLiteral("alice")))).toImage();
        if (shown)
            view->viewport()->grab().save(screenshotPath(QStringLiteral("roster-activity.png")));
        // With icons hidden the two pictures must match pixel for pixel, so the activity may not
        // alter the row in any other way.
        QCOMPARE(after != before, shown);
    }

    void typingOpensTheSearchPage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // The names are sorted before the comparison, so the expected lists are written in code
        // point order: "a.b" comes before "a1b", as a dot sorts before a digit.
        QTest::newRow("a letter in any case") << "C" << QStringList { "alice", "carol" };
        QTest::newRow("a dot is literal") << "a.b" << QStringList { "a.b" };
        QTest::newRow("the JID counts") << "B@EX" << QStringList { "a.b", "a1b", "bob" };
    }

    void typingOpensTheSearchPage()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        roster->contactListView()->setFocus();
        // One key sent to the tree must both open the search page and end up in its edit. The rest
        // of the text is then set directly.
        QTest::keyClicks(roster->contactListView(), typed.left(1));
        QVERIFY(roster->filterModeEnabled());
        QCOMPARE(roster->filterEdit()->text(), typed.left(1));
        roster->filterEdit()->setText(typed);
        QStringList names = rowNames(roster->filteredView()->model());
        names.sort();
        QCOMPARE(names, shown);

        QTest::keyClick(roster->filterEdit(), Qt::Key_Escape);
        QVERIFY(!roster->filterModeEnabled());
    }

    void searchPageFollowsTheRosterInItsOrder()
    {
        // The roster's order: by status, then by name as the locale sorts it, in any case.
        auto inOrder = [](QStringList names) {
            // The expected order is computed with the locale's own comparison, because the places
            // of "a.b", "a1b" and "a1" can differ between locales.
            std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
                return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
            });
            return names;
        };
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        roster->setFilterModeEnabled(true);
        // Kept so that a later check can tell that the page still uses the same model after the
        // roster has changed.
        QAbstractItemModel *model = roster->filteredView()->model();
        // The account's own entry ("a1") is among them.
        QCOMPARE(rowNames(model), inOrder({ "alice", "bob", "carol", "a.b", "a1b", "a1" }));
        roster->setFilterModeEnabled(false);

        // Changes while the tree is shown reach the search page without a rebuild.
        setStatus(QStringLiteral("carol"), XMPP::Status::Away);
        // Gives three status ranks: Alice online, Carol away and the others offline. That puts the
        // two in front whatever their names are.
        setStatus(QStringLiteral("alice"), XMPP::Status::Online);
        // The new name moves the contact to the end of the offline ones, so the page must sort
        // again and not just repaint the row.
        contact(QStringLiteral("bob"))->setName(QStringLiteral("Zed"));
        roster->setFilterModeEnabled(true);
        QCOMPARE(roster->filteredView()->model(), model);
        // The model takes contact changes in batches, as the tree does.
        QTRY_COMPARE(rowNames(model), QStringList({ "alice", "carol" }) + inOrder({ "a.b", "a1b", "a1", "Zed" }));

        // The capital letter finds both the contact "a1b" and the account's own entry, so case is
        // ignored here as well.
        roster->filterEdit()->setText(QStringLiteral("A1"));
        QCOMPARE(rowNames(model), inOrder({ "a1b", "a1" }));
        roster->filterEdit()->setText(QStringLiteral("C"));
        QCOMPARE(rowNames(model), QStringList({ "alice", "carol" }));
        roster->filterEdit()->setText(QStringLiteral("z"));
        QCOMPARE(rowNames(model), QStringList({ "Zed" }));
        // The row stops matching while the filter "z" is on: neither "bob" nor its JID has a z, so
        // the page must become empty without the text being touched.
        contact(QStringLiteral("bob"))->setName(QStringLiteral("bob"));
        QTRY_COMPARE(rowNames(model), QStringList());
        roster->filterEdit()->setText(QString());
        // Clearing the text brings back all six rows, with the renamed contact sorted under its
        // old name again.
        QCOMPARE(rowNames(model), QStringList({ "alice", "carol" }) + inOrder({ "a.b", "a1b", "a1", "bob" }));
    }

    // The account is created while the roster is already on screen, so its 2000 contacts and their
    // groups have to enter a live tree and a live search list.
    void aLargeRosterArrivingFillsBothPagesInTheirStoredState()
    {
        const QString collapsedOption = QStringLiteral("options.contactlist.group-state.collapsed");
        // A collapsed group is stored as "account::group". It has to be stored before the account
        // arrives, since the group is to come up closed from the start.
        KivOptions::instance()->setOption(collapsedOption, QStringList { QStringLiteral("big::G2") });
        const auto forget = qScopeGuard([&] { KivOptions::instance()->setOption(collapsedOption, QStringList()); });
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        QList<RosterEntry> entries;
        // The numbers are padded to four digits, n0000 to n1999, so sorting by name equals sorting
        // by number. The remainder by 4 spreads them evenly over G0 to G3.
        for (int i = 0; i < 2000; ++i)
            entries.append(
                { QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')), { QStringLiteral("G%1").arg(i % 4) } });
        auto *big = new KivAccount(record(QStringLiteral("big"), entries), contactList);
        // Taken from the list itself, so the contacts of the first account are included without
        // being counted by hand.
        const int total = int(contactList->contacts().size());
        // Looks below the filter at the list that feeds the search page, and waits until it has
        // taken in every contact.
        auto *filterList = qobject_cast<QSortFilterProxyModel *>(roster->filteredView()->model())->sourceModel();
        QTRY_COMPARE(filterList->rowCount(), total);

        // The groups that came in with the account show as they were left.
        KivContactListView *view = roster->contactListView();
        auto groupShown = [&](const QString &name) {
            // The group is looked up by its full name on each call. A missing group gives an
            // invalid index, which counts as not expanded, so G1 is first checked to be valid.
            ContactListItem *group = roster->contactListModel()->rootItem()->findGroup(name);
            return group ? view->proxyIndex(roster->contactListModel()->indexForItem(group)) : QModelIndex();
        };
        QVERIFY(groupShown(QStringLiteral("big::G1")).isValid());
        QVERIFY(view->isExpanded(groupShown(QStringLiteral("big::G1"))));
        QVERIFY(view->isExpanded(groupShown(QStringLiteral("big::G3"))));
        QVERIFY(!view->isExpanded(groupShown(QStringLiteral("big::G2"))));
        // 2000 contacts over four groups make 500 in each.
        QCOMPARE(view->model()->rowCount(groupShown(QStringLiteral("big::G1"))), 500);
        // The account's own row has to be open too, or its groups would be expanded but out of
        // sight.
        QVERIFY(view->isExpanded(view->proxyIndex(
            roster->contactListModel()->indexForItem(roster->contactListModel()->rootItem()->findAccount(big)))));

        QVERIFY(roster->grab().save(screenshotPath(QStringLiteral("roster-large-fill.png"))));

        // The search page has them all, in order.
        roster->setFilterModeEnabled(true);
        // Matches n1900 to n1999 and nothing else: a name such as n0190 has zeros after the n, so
        // "n19" does not occur in it.
        roster->filterEdit()->setText(QStringLiteral("n19"));
        QStringList expected;
        for (int i = 1900; i < 2000; ++i)
            expected.append(QStringLiteral("n%1").arg(i));
        QCOMPARE(rowNames(roster->filteredView()->model()), expected);
    }

    // Each row gives the state before the key, the key and the state after it. F3 works in steps:
    // it opens the search, then clears a text, then leaves once the text is empty.
    void searchKeysOpenClearAndLeave_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stillSearching");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("F3 opens an empty search") << false << "" << int(Qt::Key_F3) << true << "";
        QTest::newRow("F3 clears the text and stays") << true << "bo" << int(Qt::Key_F3) << true << "";
        QTest::newRow("F3 on an empty search returns") << true << "" << int(Qt::Key_F3) << false << "";
        QTest::newRow("Backspace deletes a character") << true << "bo" << int(Qt::Key_Backspace) << true << "b";
        // Backspace leaves just when there is nothing to delete; with "bo" in the edit it is an
        // ordinary editing key.
        QTest::newRow("Backspace on an empty search returns") << true << "" << int(Qt::Key_Backspace) << false << "";
        // Escape leaves at once and does not clear the edit, so "bo" is still there afterwards.
        QTest::newRow("Escape returns") << true << "bo" << int(Qt::Key_Escape) << false << "bo";
    }

    void searchKeysOpenClearAndLeave()
    {
        QFETCH(bool, searching);
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(bool, stillSearching);
        QFETCH(QString, textAfter);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        // The key goes to the widget the user would be typing in: the search edit while searching,
        // otherwise the tree.
        if (searching) {
            roster->setFilterModeEnabled(true);
            roster->filterEdit()->setText(text);
            QTest::keyClick(roster->filterEdit(), Qt::Key(key));
        } else {
            QTest::keyClick(roster->contactListView(), Qt::Key(key));
        }
        QCOMPARE(roster->filterModeEnabled(), stillSearching);
        QCOMPARE(roster->filterEdit()->text(), textAfter);
    }

    void keysWithCtrlOrWhileRenamingStayInTheRoster()
    {
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        // A letter typed alone would open the search, so this shows that the modifier keeps Ctrl+A
        // for the tree.
        QTest::keyClick(roster->contactListView(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!roster->filterModeEnabled());

        KivContactListView *view = roster->contactListView();
        view->setFocus();
        view->setCurrentIndex(viewIndexOf(view, QStringLiteral("bob")));
        view->edit(view->currentIndex());
        QVERIFY(view->isEditingState());
        // The key is sent to the view itself and not to the open editor. Without a check of the
        // editing state the view would take it as the start of a search.
        QTest::keyClick(view, Qt::Key_X);
        QVERIFY(!roster->filterModeEnabled());
    }

    void selectionFollowsIntoTheSearchPageAndBack()
    {
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        view->setCurrentIndex(viewIndexOf(view, QStringLiteral("carol")));
        roster->setFilterModeEnabled(true);
        // Exactly one row may be selected: the one for Carol, carried over from the tree, with no
        // leftover beside it.
        const QModelIndexList filtered = roster->filteredView()->selectionModel()->selectedIndexes();
        QCOMPARE(filtered.size(), 1);
        QCOMPARE(filtered.first().data().toString(), QStringLiteral("carol"));

        // The way back is tested with whichever row comes first. Its name is read from the page,
        // so the test does not depend on the locale's order.
        roster->filteredView()->setCurrentIndex(roster->filteredView()->model()->index(0, 0));
        const QString picked = roster->filteredView()->currentIndex().data().toString();
        roster->setFilterModeEnabled(false);
        QCOMPARE(view->selectionModel()->selectedIndexes().value(0).data().toString(), picked);
    }

    void showFlagsAndGroupsFollowTheOptions()
    {
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        // The flag and the option are tied in both directions: setting the flag writes the option,
        // and setting the option changes the flag.
        contactList->setShowOffline(false);
        QCOMPARE(KivOptions::instance()->getOption(prefix + QStringLiteral("show.offline-contacts")).toBool(), false);
        KivOptions::instance()->setOption(prefix + QStringLiteral("show.offline-contacts"), true);
        QVERIFY(contactList->showOffline());

        ContactListDragModel *model = roster->contactListModel();
        ContactListItem *accountItem = model->rootItem()->findAccount(account);
        QVERIFY(accountItem);
        QVERIFY(model->rootItem()->findGroup(QStringLiteral("a1::Friends")));
        KivOptions::instance()->setOption(prefix + QStringLiteral("enable-groups"), false);
        QVERIFY(!model->groupsEnabled());
        QVERIFY(!model->rootItem()->findGroup(QStringLiteral("a1::Friends")));
        // Looked up again, because switching groups off changes the tree and the earlier pointer
        // may belong to an item that is gone.
        accountItem = model->rootItem()->findAccount(account);
        QVERIFY(accountItem);
        // The five contacts of init() are there at least; the account may hold an entry of its own
        // as well.
        QVERIFY(accountItem->childCount() >= 5);
        // With groups off, everything directly below the account has to be a contact, with no
        // group level left between them.
        for (AbstractTreeItem *child : accountItem->children())
            QVERIFY(static_cast<ContactListItem *>(child)->isContact());
    }

    void escapeInPermanentModeLeavesAnEmbeddedWidgetToItsWindow()
    {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        // The dialog owns the widget here, so it is not put in a unique_ptr. It dies with the
        // dialog, at the end of the test.
        auto *roster = new KivRosterWidget(&dialog);
        layout->addWidget(roster);
        roster->setContactList(contactList);
        roster->setPermanentFilterMode(true);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QPointer<KivRosterWidget> guard(roster);

        // In a normal roster Backspace on an empty search returns to the tree. In permanent mode
        // there is no tree to return to, so the search has to stay.
        QTest::keyClick(roster->filterEdit(), Qt::Key_Backspace);
        QVERIFY(roster->filterModeEnabled());
        QTest::keyClick(roster->filterEdit(), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        // Carries out pending deferred deletions now. If Escape had asked for the widget to be
        // deleted later, the guard would be null after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard);
    }

    void pickModeActivationPicksTheContact()
    {
        QDialog dialog;
        auto *roster = new KivRosterWidget(&dialog);
        roster->setContactList(contactList);
        roster->setPermanentFilterMode(true);
        QSignalSpy picked(roster, &KivRosterWidget::contactPick);
        QAbstractItemModel *model = roster->filteredView()->model();
        // The activation handler is called directly, so the dialog need not be shown or clicked.
        roster->filteredView()->itemActivated(model->index(0, 0));
        QCOMPARE(picked.size(), 1);
        // Compares by name with the row that was activated, so the test holds whichever entry
        // comes first.
        QCOMPARE(picked.first().first().value<KivContact *>()->name(), model->index(0, 0).data().toString());
        // Picking does not close the search in permanent mode.
        QVERIFY(roster->filterModeEnabled());
    }

    // A link counts as the file it points to, while a folder or a path that does not exist sends
    // nothing.
    void filesDroppedOnAContactAreSent_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<bool>("sent");
        QTest::newRow("file") << "file.txt" << true;
        QTest::newRow("link to the file") << "link.txt" << true;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("missing file") << "missing.txt" << false;
    }

    void filesDroppedOnAContactAreSent()
    {
        QFETCH(QString, dropped);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file stays empty; it just has to exist.
        file.close();
        QVERIFY(QFile::link(file.fileName(), dir.filePath(QStringLiteral("link.txt"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        QSignalSpy sendFiles(view, &KivContactListView::sendFiles);
        const QModelIndex bob = viewIndexOf(view, QStringLiteral("bob"));
        QMimeData data;
        // A file manager's drop carries local file URLs, so the path is given in the same form.
        // For the last case it names nothing on disk.
        data.setUrls({ QUrl::fromLocalFile(dir.filePath(dropped)) });
        const QPoint at = view->visualRect(bob).center();
        // The application hands a drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        // One drop gives at most one signal; for a folder or a missing file there must be none.
        QCOMPARE(sendFiles.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(sendFiles.first().at(0).value<KivAccount *>(), account);
            QCOMPARE(sendFiles.first().at(1).value<XMPP::Jid>().full(), QStringLiteral("bob@example.org"));
            // The path is reported in canonical form, so dropping link.txt also yields the path of
            // file.txt. It also evens out a temporary directory that is itself reached through a
            // link.
            QCOMPARE(sendFiles.first().at(2).toStringList(), QStringList { QFileInfo(file).canonicalFilePath() });
        }
    }

    // A drag of one group or one account over its siblings shows a line above or below
    // the target's block and, dropped, puts the rows in that order; mixed or self drags
    // show nothing.
    void groupsAndAccountsAreReorderedByDragging()
    {
        // A second account is needed to have two accounts to reorder. It is created before the
        // roster, so both are there when the tree is built.
        auto *second = new KivAccount(
            record(QStringLiteral("b2"), { { QStringLiteral("dave"), { QStringLiteral("Band") } } }), contactList);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        auto *dragModel = qobject_cast<ContactListDragModel *>(view->realModel());
        QVERIFY(dragModel);
        // Finds a direct child by its text and gives an invalid index if there is none. Lookups
        // are repeated after a drop, since rows change places.
        const auto rowOf = [&](const QString &name, const QModelIndex &parent = QModelIndex()) {
            for (int row = 0; row < view->model()->rowCount(parent); ++row) {
                const QModelIndex index = view->model()->index(row, 0, parent);
                if (index.data().toString() == name)
                    return index;
            }
            return QModelIndex();
        };
        const auto childNames = [&](const QModelIndex &parent) {
            QStringList names;
            for (int row = 0; row < view->model()->rowCount(parent); ++row)
                names << view->model()->index(row, 0, parent).data().toString();
            return names;
        };
        // Sends the entry and then a move, and reports whether the move was accepted, which is how
        // the view says that a drop would be taken here.
        const auto dragOver = [&](QMimeData *data, const QPoint &at) {
            QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
            return move.isAccepted();
        };
        const auto drop = [&](QMimeData *data, const QPoint &at) {
            QDropEvent event(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
            return event.isAccepted();
        };
        // This index serves while just the groups below it move. Once the accounts have changed
        // places, the checks go by names from the root.
        const QModelIndex a1 = rowOf(QStringLiteral("A1"));
        QVERIFY(a1.isValid());
        QCOMPARE(childNames(a1).mid(0, 2), (QStringList { QStringLiteral("Friends"), QStringLiteral("Work") }));

        // Pulling the Work row starts a drag of that group alone.
        const QPoint workAt = view->visualRect(rowOf(QStringLiteral("Work"), a1)).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, workAt);
        // Twice the start distance, so the move surely counts as a drag and not as a shaky click.
        const QPoint pulled = workAt + QPoint(0, 2 * QApplication::startDragDistance());
        // Built by hand to say that the left button is held during the move; without it the view
        // would see plain hovering.
        QMouseEvent pull(QEvent::MouseMove, QPointF(pulled), QPointF(view->viewport()->mapToGlobal(pulled)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &pull);
        // The drag is a child of the view, so its data can be read there to see what was picked
        // up.
        auto *started = view->findChild<QDrag *>();
        QVERIFY(started);
        QCOMPARE(ContactListModelSelection(started->mimeData()).groups(), QStringList { QStringLiteral("a1::Work") });
        // The group's contacts are not listed separately; otherwise the drag would count as a
        // mixed one.
        QVERIFY(ContactListModelSelection(started->mimeData()).contacts().isEmpty());
        // Ends the press, so the drags that follow do not start with a button still held down.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, pulled);

        // Work over the upper half of Friends: a line along the top of Friends' block.
        std::unique_ptr<QMimeData> work(dragModel->mimeData({ view->realIndex(rowOf(QStringLiteral("Work"), a1)) }));
        const QRect friends = view->visualRect(rowOf(QStringLiteral("Friends"), a1));
        // Two pixels below the top edge is well inside the upper half, which means "insert above".
        const QPoint above(friends.center().x(), friends.top() + 2);
        QVERIFY(dragOver(work.get(), above));
        // The line is one pixel high and lies on the top edge of the target row.
        QCOMPARE(view->dropIndicatorRect().height(), 1);
        QCOMPARE(view->dropIndicatorRect().top(), friends.top());
        // Over itself, nothing.
        QVERIFY(!dragOver(work.get(), view->visualRect(rowOf(QStringLiteral("Work"), a1)).center()));
        // The refusal must also remove the line left by the accepted drag before it.
        QVERIFY(view->dropIndicatorRect().isEmpty());
        // Two groups at once, nothing.
        std::unique_ptr<QMimeData> both(dragModel->mimeData({ view->realIndex(rowOf(QStringLiteral("Work"), a1)),
            view->realIndex(rowOf(QStringLiteral("Friends"), a1)) }));
        QVERIFY(!dragOver(both.get(), above));

        // The refused drags cleared the line, so the accepted one is repeated right before the
        // drop.
        QVERIFY(dragOver(work.get(), above));
        view->viewport()->grab().save(screenshotPath(QStringLiteral("roster-reorder-line.png")));
        QVERIFY(drop(work.get(), above));
        QCOMPARE(childNames(a1).mid(0, 2), (QStringList { QStringLiteral("Work"), QStringLiteral("Friends") }));
        // The order is kept with the account, for the next start.
        QCOMPARE(account->storedSettings().groupState.value(QStringLiteral("Work")).rank, 1);
        QCOMPARE(account->storedSettings().groupState.value(QStringLiteral("Friends")).rank, 2);

        // B2 below A1's whole block, then back above it.
        QCOMPARE(childNames(QModelIndex()), (QStringList { QStringLiteral("A1"), QStringLiteral("B2") }));
        // Taken from the account's row, so the drag moves the account with all its groups.
        std::unique_ptr<QMimeData> a1Data(dragModel->mimeData({ view->realIndex(a1) }));
        // The lower half of B2's block is its last row, a contact of its group.
        const QModelIndex band = rowOf(QStringLiteral("Band"), rowOf(QStringLiteral("B2")));
        // The block of B2 consists of its own row, the group and this contact. A valid rectangle
        // shows that the groups are open and the contact is laid out.
        const QRect dave = view->visualRect(view->model()->index(0, 0, band));
        QVERIFY(dave.isValid());
        // One pixel above the bottom edge of the block's last row lies in its lower half, which
        // means "insert below".
        const QPoint belowB2(dave.center().x(), dave.bottom() - 1);
        QVERIFY(dragOver(a1Data.get(), belowB2));
        QVERIFY(drop(a1Data.get(), belowB2));
        QCOMPARE(childNames(QModelIndex()), (QStringList { QStringLiteral("B2"), QStringLiteral("A1") }));
        // The drop changes the order in the contact list itself and not just in the view.
        QCOMPARE(contactList->accounts(), (QList<KivAccount *> { second, account }));
        view->viewport()->grab().save(screenshotPath(QStringLiteral("roster-reordered.png")));
        // The order set in the account manager shows at once as well.
        contactList->setAccountsOrder({ account, second });
        QCOMPARE(childNames(QModelIndex()), (QStringList { QStringLiteral("A1"), QStringLiteral("B2") }));
    }

    // The strip is 18 pixels wide, x from 0 to 17, so 17 and 18 test both sides of its edge.
    void pressNearTheLeftEdgeActivates_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("activated");
        QTest::newRow("inside the strip") << 5 << true;
        QTest::newRow("last pixel of the strip") << 17 << true;
        QTest::newRow("past the strip") << 18 << false;
    }

    void pressNearTheLeftEdgeActivates()
    {
        QFETCH(int, x);
        QFETCH(bool, activated);
        // In single-click mode a click activates anywhere on the row, which would hide the
        // difference between the strip and the rest.
        KivOptions::instance()->setOption(prefix + QStringLiteral("use-single-click"), false);
        // Declared before the view, so the view is destroyed first and does not outlive its model.
        ContactListDragModel model(contactList);
        model.configure(false, false);
        ContactListDragView view;
        QVERIFY(shown(&view, &model));
        QSignalSpy doubleClicked(&view, &QAbstractItemView::doubleClicked);
        const QRect row = view.visualRect(model.indexesForContact(contact(QStringLiteral("bob"))).value(0));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, row.center().y()));
        // Checked after the press and before the release: the strip acts as soon as the button
        // goes down.
        QCOMPARE(doubleClicked.size(), activated ? 1 : 0);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, row.center().y()));
    }

    void singleClickOnAGroupFlipsItOnce()
    {
        KivOptions::instance()->setOption(prefix + QStringLiteral("use-single-click"), true);
        ContactListDragModel model(contactList);
        model.configure(true, true);
        ContactListDragView view;
        QVERIFY(shown(&view, &model));
        const QModelIndex group = model.indexForItem(model.rootItem()->findGroup(QStringLiteral("a1::Friends")));
        QVERIFY(group.isValid());
        // The test compares with the state found, so it holds whether the group starts open or
        // closed. Two flips would end where they began and fail.
        const bool before = view.isExpanded(group);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(group).center());
        QCOMPARE(view.isExpanded(group), !before);
        // The model keeps an expanded state of its own, which has to follow the view.
        QCOMPARE(group.data(ContactListModel::ExpandedStateRole).toBool(), !before);
        // init() does not set this option, so it is put back for the tests that follow.
        KivOptions::instance()->setOption(prefix + QStringLiteral("use-single-click"), false);
    }

    void menuShortcutsReachTheViewOnce()
    {
        ContactListDragModel model(contactList);
        model.configure(false, false);
        ContactListDragView view;
        QList<QAction *> entries;
        // A new menu is made for each current row, and the list is overwritten with that menu's
        // entries. After a row change the list therefore refers to the new menu.
        view.setContextMenuFactory([&entries](ContactListItem *item, ContactListModel *) {
            auto *menu = new QMenu(item->name());
            entries = { menu->addAction(QStringLiteral("Remove"), QKeySequence(QStringLiteral("Shift+Del"))),
                menu->addAction(QStringLiteral("Chat"), QKeySequence(QStringLiteral("Ctrl+Return"))) };
            // An entry in a submenu checks that shortcuts are collected from nested menus too.
            QMenu *more = menu->addMenu(QStringLiteral("More"));
            entries.append(more->addAction(QStringLiteral("Info"), QKeySequence(QStringLiteral("Ctrl+I"))));
            return menu;
        });
        view.setModel(&model);
        view.show();
        view.setFocus();
        view.setCurrentIndex(model.indexesForContact(contact(QStringLiteral("bob"))).value(0));
        QVERIFY(view.contextMenu());
        QCOMPARE(view.contextMenu()->title(), QStringLiteral("bob"));
        // The view has a remove action of its own, so the menu's Remove entry is left out. With
        // both on the view, a shared shortcut would be ambiguous to Qt and trigger neither.
        QVERIFY(!view.actions().contains(entries.at(0)));
        QVERIFY(view.actions().contains(entries.at(1)));
        QVERIFY(view.actions().contains(entries.at(2)));
        QVERIFY(view.actions().contains(view.removeAction()));

        // Another row gets its own menu; the first one's entries leave the view with it.
        view.setCurrentIndex(model.indexesForContact(contact(QStringLiteral("carol"))).value(0));
        QCOMPARE(view.contextMenu()->title(), QStringLiteral("carol"));
        // The whole list is compared, so an entry left over from the first menu would show, as
        // would one added twice.
        QCOMPARE(view.actions(), (QList<QAction *> { view.removeAction(), entries.at(1), entries.at(2) }));
    }

    void alertTimerStopsWhenItsRowsAreGone()
    {
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        ContactListViewDelegate *delegate = view->delegate();
        KivContact *bob = contact(QStringLiteral("bob"));
        bob->setAlert(IconsetFactory::iconPtr(QStringLiteral("kiv/groupOpen")));
        // Waits until the model reports the alert, since contact changes reach it in batches; the
        // row is handed to the delegate after that.
        QTRY_VERIFY(viewIndexOf(view, QStringLiteral("bob")).data(ContactListModel::AlertingRole).toBool());
        view->alertContacts(view->realModel()->indexesForContact(bob));
        QVERIFY(delegate->alertTimerActive());

        // The alert ends while the tree is rebuilt: the set keeps only an invalid row, which
        // the next tick drops, and with it the timer.
        bob->setAlert(nullptr);
        // Building the tree anew makes the remembered row invalid, so the delegate cannot find out
        // from that row that the alert has ended.
        roster->contactListModel()->configure(true, false);
        QTRY_VERIFY(!delegate->alertTimerActive());
        // A stopped timer is not enough: a row left in the set would still be counted here.
        QCOMPARE(delegate->alertingRowCount(), 0);
    }

    void rowTimersStopWhenTheRowStops_data()
    {
        // The first column chooses between the alert and the animation, which have separate
        // timers. The second hides the row while its timer runs.
        QTest::addColumn<bool>("alert");
        QTest::addColumn<bool>("collapse");
        QTest::newRow("animation, row in sight") << false << false;
        QTest::newRow("animation, group collapsed meanwhile") << false << true;
        QTest::newRow("alert, group collapsed meanwhile") << true << true;
    }

    void rowTimersStopWhenTheRowStops()
    {
        QFETCH(bool, alert);
        QFETCH(bool, collapse);
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        ContactListViewDelegate *delegate = view->delegate();
        // One check for both kinds, so the steps below are the same for each case.
        const auto timerActive = [delegate, alert] {
            return alert ? delegate->alertTimerActive() : delegate->animationTimerActive();
        };
        KivContact *bob = contact(QStringLiteral("bob"));
        // Kept short, so that the animation ends by itself within the waits below.
        bob->setAnimationTime(300);
        if (alert)
            bob->setAlert(IconsetFactory::iconPtr(QStringLiteral("kiv/groupOpen")));
        else
            bob->startAnim();
        // The timer has to be seen running first; otherwise the final check would also pass if it
        // had not started at all.
        QTRY_VERIFY(timerActive());
        // A row out of sight is never painted, so painting cannot be what drops it.
        if (collapse)
            view->collapse(viewIndexOf(view, QStringLiteral("bob")).parent());
        // An alert lasts until it is cleared, while the animation runs out without help.
        if (alert)
            bob->setAlert(nullptr);
        // First the contact has to be finished, then the timer has to stop. As two waits they show
        // which of them failed.
        QTRY_VERIFY(!bob->isAnimated() && !bob->alerting());
        QTRY_VERIFY(!timerActive());
    }

    // A roster change while a contact is renamed in place: the typed text stays in an
    // editor on that contact's row, and Return renames that contact and no other.
    void renameSurvivesRosterChanges_data()
    {
        // Each name selects a branch that makes one kind of change and waits until the model shows
        // it.
        QTest::addColumn<QString>("change");
        QTest::newRow("its presence changes") << "presence";
        QTest::newRow("a contact shows up above it") << "shows above";
        QTest::newRow("it moves to another group") << "moves";
        QTest::newRow("it goes offline while offline contacts are hidden") << "offline";
        QTest::newRow("the tree is built anew") << "rebuilt";
    }

    void renameSurvivesRosterChanges()
    {
        QFETCH(QString, change);
        const auto restore = qScopeGuard([] {
            KivOptions::instance()->setOption(prefix + QStringLiteral("show.offline-contacts"), true);
            KivOptions::instance()->setOption(prefix + QStringLiteral("enable-groups"), true);
        });
        // With offline contacts hidden Bob needs to be online, or he would have no row to rename.
        // Alice stays offline and hidden, so she can appear above him later.
        if (change == QLatin1String("shows above") || change == QLatin1String("offline")) {
            setStatus(QStringLiteral("bob"), XMPP::Status::Online);
            KivOptions::instance()->setOption(prefix + QStringLiteral("show.offline-contacts"), false);
        }
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        QTRY_VERIFY(viewIndexOf(view, QStringLiteral("bob")).isValid());
        view->setFocus();
        view->setCurrentIndex(viewIndexOf(view, QStringLiteral("bob")));
        view->rename();
        QPointer<QLineEdit> editor = view->currentEditor();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("bob"));
        // The typed text replaces the old name, which is selected when the editor opens.
        QTest::keyClicks(editor, QStringLiteral("Bobby B"));
        // Moves the cursor from position 7, behind the last letter, to 6. A later check finds it
        // there, which tells a kept cursor from one set anew at the end.
        QTest::keyClick(editor, Qt::Key_Left);

        // Asks the view for its editor and its current row on each call, because a change may
        // replace both.
        const auto editingBob = [&] {
            QLineEdit *open = view->currentEditor();
            ContactListItem *item = view->itemFor(view->currentIndex());
            return open && open->isVisible() && item && item->contact() == contact(QStringLiteral("bob"))
                && open->text() == QLatin1String("Bobby B");
        };
        QModelIndex above;
        if (change == QLatin1String("presence")) {
            setStatus(QStringLiteral("bob"), XMPP::Status::Away);
            // Alice goes online as Bob goes away, so the rows are also sorted again by status and
            // not just repainted.
            setStatus(QStringLiteral("alice"), XMPP::Status::Online);
            QTRY_COMPARE(viewIndexOf(view, QStringLiteral("bob")).data(ContactListModel::StatusKindRole).toInt(),
                int(XMPP::Status::Away));
        } else if (change == QLatin1String("shows above")) {
            const int bobRow = viewIndexOf(view, QStringLiteral("bob")).row();
            setStatus(QStringLiteral("alice"), XMPP::Status::Online);
            QTRY_VERIFY(viewIndexOf(view, QStringLiteral("alice")).isValid());
            // Alice sorts before Bob, so he moves down by exactly one row. This proves that the
            // edited row really shifted.
            QCOMPARE(viewIndexOf(view, QStringLiteral("bob")).row(), bobRow + 1);
        } else if (change == QLatin1String("moves")) {
            KivContact *bob = contact(QStringLiteral("bob"));
            UserListItem item = bob->userListItem();
            // Replaces the whole group list, so Bob leaves "Friends" and has a single row, under
            // "Work".
            item.setGroups({ QStringLiteral("Work") });
            bob->update(item);
            QTRY_COMPARE(viewIndexOf(view, QStringLiteral("bob")).parent().data().toString(), QStringLiteral("Work"));
        } else if (change == QLatin1String("offline")) {
            // The option would normally hide him now. The row has to stay as long as its editor is
            // open.
            setStatus(QStringLiteral("bob"), XMPP::Status::Offline);
            QTRY_COMPARE(viewIndexOf(view, QStringLiteral("bob")).data(ContactListModel::StatusKindRole).toInt(),
                int(XMPP::Status::Offline));
            // The group shows with no one online in it, for the row being renamed.
            QVERIFY(view->visualRect(viewIndexOf(view, QStringLiteral("bob"))).isValid());
        } else {
            KivOptions::instance()->setOption(prefix + QStringLiteral("enable-groups"), false);
            // Without groups his parent is the account's row, which has no parent of its own, so
            // the second step up is invalid. This tells the new tree from the old one.
            QTRY_VERIFY(viewIndexOf(view, QStringLiteral("bob")).isValid()
                && !viewIndexOf(view, QStringLiteral("bob")).parent().parent().isValid());
        }
        // Polled, as the editor may come back a little after the row has changed. The pointer is
        // then taken again, since the old editor may be gone.
        QTRY_VERIFY(editingBob());
        editor = view->currentEditor();
        QCOMPARE(editor->cursorPosition(), 6);
        // A reopened editor that selected its text would lose it with the next key.
        QVERIFY(!editor->hasSelectedText());
        QVERIFY(view->isEditingState());
        const QRect row = view->visualRect(view->currentIndex());
        // The editor has to lie over the row's new place, not where the row was before.
        QVERIFY(editor->geometry().intersects(row));
        if (change == QLatin1String("moves"))
            QVERIFY(roster->grab().save(screenshotPath(QStringLiteral("roster-rename-after-move.png"))));

        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(contact(QStringLiteral("bob"))->name(), QStringLiteral("Bobby B"));
        QVERIFY(!view->isEditingState());
        // These contacts have names equal to the first part of their JIDs, so a rename that hit a
        // wrong row would show here.
        for (const char *other : { "alice", "carol", "a.b", "a1b" })
            QCOMPARE(contact(QLatin1String(other))->name(), QLatin1String(other));
        // The item has a mark of its own for being edited, which must be cleared along with the
        // editor.
        QVERIFY(!view->itemFor(view->currentIndex())->isEditing());
    }

    // Escape ends the rename for good: a roster change afterwards opens no editor.
    void renameClosedByEscapeStaysClosed()
    {
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        view->setFocus();
        view->setCurrentIndex(viewIndexOf(view, QStringLiteral("bob")));
        view->rename();
        QVERIFY(view->currentEditor());
        QTest::keyClick(view->currentEditor(), Qt::Key_Escape);
        QVERIFY(!view->isEditingState());
        // A change after the editor closed opens none.
        KivContact *bob = contact(QStringLiteral("bob"));
        // Moving to another group is one of the changes that an open rename survives, so a rename
        // that was not fully ended would open its editor again here.
        UserListItem item = bob->userListItem();
        item.setGroups({ QStringLiteral("Work") });
        bob->update(item);
        QTRY_COMPARE(viewIndexOf(view, QStringLiteral("bob")).parent().data().toString(), QStringLiteral("Work"));
        // The row has already moved at this point; the pause gives a late editor time to appear.
        KivoraTest::expectNothingFor(100);
        QVERIFY(!view->isEditingState());
        QVERIFY(!view->currentEditor());
    }

    // One click in single-click mode, and a press in the strip at the left edge, do what a
    // double click does, once: a contact is activated, a group flips (single-click mode
    // flips it when the button comes up).
    void clicksActivateOnce_data()
    {
        // The first four columns describe the setting and the click, the last two the result: how
        // many contact activations are reported and whether the group ends in the other state.
        QTest::addColumn<bool>("singleClick");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("inStrip");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("activations");
        QTest::addColumn<bool>("flipped");
        QTest::newRow("single-click, contact, click") << true << false << false << false << 1 << false;
        // The first click has already activated the contact, so the double click that follows must
        // add nothing.
        QTest::newRow("single-click, contact, double click") << true << false << false << true << 1 << false;
        QTest::newRow("single-click, contact, click in the strip") << true << false << true << false << 1 << false;
        QTest::newRow("single-click, group, click") << true << true << false << false << 0 << true;
        // A second flip would bring the group back to where it was, so one flip is what this row
        // asks for.
        QTest::newRow("single-click, group, double click") << true << true << false << true << 0 << true;
        QTest::newRow("single-click, group, click in the strip") << true << true << true << false << 0 << true;
        QTest::newRow("double-click, contact, click") << false << false << false << false << 0 << false;
        QTest::newRow("double-click, contact, double click") << false << false << false << true << 1 << false;
        QTest::newRow("double-click, contact, click in the strip") << false << false << true << false << 1 << false;
        // The press in the strip counts as the activation, and the double click after it must not
        // count again.
        QTest::newRow("double-click, contact, double click in the strip")
            << false << false << true << true << 1 << false;
        QTest::newRow("double-click, group, click") << false << true << false << false << 0 << false;
        QTest::newRow("double-click, group, double click") << false << true << false << true << 0 << true;
        QTest::newRow("double-click, group, click in the strip") << false << true << true << false << 0 << true;
        QTest::newRow("double-click, group, double click in the strip") << false << true << true << true << 0 << true;
    }

    void clicksActivateOnce()
    {
        QFETCH(bool, singleClick);
        QFETCH(bool, group);
        QFETCH(bool, inStrip);
        QFETCH(bool, doubleClick);
        QFETCH(int, activations);
        QFETCH(bool, flipped);
        const QString singleClickOption = prefix + QStringLiteral("use-single-click");
        KivOptions::instance()->setOption(singleClickOption, singleClick);
        // The option is put back even if a check fails midway, since init() does not set it.
        const auto restore = qScopeGuard([&] { KivOptions::instance()->setOption(singleClickOption, false); });
        std::unique_ptr<KivRosterWidget> roster(shownRoster());
        KivContactListView *view = roster->contactListView();
        // Activations are counted as the picking roster reports them.
        view->setPickMode(1);
        QSignalSpy selected(view, &ContactListView::contactSelected);
        const QModelIndex bob = viewIndexOf(view, QStringLiteral("bob"));
        // The group under test is the one that holds Bob, so both kinds of row come from one
        // lookup.
        const QModelIndex row = group ? bob.parent() : bob;
        QVERIFY(row.isValid());
        const bool expanded = view->isExpanded(row);
        const QRect rect = view->visualRect(row);
        // An x of 12 lies inside the 18 pixel strip. An indented row may begin further right, so
        // the point need not be inside the row's rectangle.
        const QPoint at(inStrip ? 12 : rect.center().x(), rect.center().y());
        QVERIFY(rect.contains(at) || inStrip);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The second press of a double click comes as the double click itself.
        if (doubleClick) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            // The double click event leaves the button down, and single-click mode acts on a group
            // when it comes up.
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        int contacts = 0;
        for (const QList<QVariant> &signal : std::as_const(selected)) {
            // A signal that carries no contact is skipped, so what is counted are activations of
            // contacts.
            if (signal.first().value<KivContact *>())
                ++contacts;
        }
        QCOMPARE(contacts, activations);
        // The first signal is read just when one is expected, as the list is empty otherwise. It
        // has to name the clicked contact.
        if (activations)
            QCOMPARE(selected.first().first().value<KivContact *>(), contact(QStringLiteral("bob")));
        QCOMPARE(view->isExpanded(row), flipped ? !expanded : expanded);
        // The model's own expanded state has to agree with the view, also after a double click.
        if (group)
            QCOMPARE(row.data(ContactListModel::ExpandedStateRole).toBool(), view->isExpanded(row));
    }

    // The tip of a row shown by the roster: the pointer entering it sets the hover cursor
    // for that row, its hiding puts the arrow back unless the view keeps its cursor.
    void toolTipsSetTheHoverCursor_data()
    {
        // The columns say where the pointer is, which row was hovered before, whose tip is shown,
        // whether two rows are selected, and whether the pointer enters the tip or the tip just
        // hides.
        QTest::addColumn<bool>("pointerOnView");
        QTest::addColumn<bool>("hoverGroup");
        QTest::addColumn<bool>("tipOfGroup");
        QTest::addColumn<bool>("twoSelected");
        QTest::addColumn<bool>("entered");
        QTest::addColumn<int>("cursor");
        QTest::newRow("entering a group's tip")
            << true << false << true << false << true << int(Qt::PointingHandCursor);
        // The hovered group had set the hand, so the arrow shows that the cursor now follows the
        // tip's row and not the row under it.
        QTest::newRow("entering a contact's tip") << true << true << false << false << true << int(Qt::ArrowCursor);
        QTest::newRow("a tip hiding, the pointer elsewhere")
            << false << true << false << false << false << int(Qt::ArrowCursor);
        QTest::newRow("a tip hiding, the pointer on the view")
            << true << true << false << false << false << int(Qt::PointingHandCursor);
        // With two rows selected, entering the contact's tip does not change the cursor: it keeps
        // the hand from the hovered group.
        QTest::newRow("entering a tip with two rows selected")
            << true << true << false << true << true << int(Qt::PointingHandCursor);
    }

    void toolTipsSetTheHoverCursor()
    {
        QFETCH(bool, pointerOnView);
        QFETCH(bool, hoverGroup);
        QFETCH(bool, tipOfGroup);
        QFETCH(bool, twoSelected);
        QFETCH(bool, entered);
        QFETCH(int, cursor);
        // The last case's tip goes first.
        QTRY_VERIFY(!KivTipLabel::instance());
        // Away from the pointer, the roster opens where the last case's pointer is not.
        std::unique_ptr<KivRosterWidget> roster(shownRoster(pointerOnView ? QPoint() : QPoint(450, 350)));
        KivContactListView *view = roster->contactListView();
        const QModelIndex bob = viewIndexOf(view, QStringLiteral("bob"));
        const QModelIndex hovered = hoverGroup ? bob.parent() : bob;
        if (pointerOnView) {
            // A move to where the pointer already is would be no move.
            QTest::mouseMove(view->viewport(), view->visualRect(hovered).center() + QPoint(1, 0));
            QTest::mouseMove(view->viewport(), view->visualRect(hovered).center());
            QTRY_VERIFY(view->underMouse());
        } else {
            // The pointer is elsewhere, so no hover event will come; the cursor for the hovered
            // row is set by a direct call instead.
            QVERIFY(!view->underMouse());
            view->updateCursorMouseHover(hovered);
        }
        // Fixes the starting cursor, so the last check can tell a cursor that was changed from one
        // that was kept.
        QCOMPARE(view->cursor().shape(), hoverGroup ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (twoSelected) {
            // Selected through the selection model, which adds rows without a click that would
            // move the pointer.
            view->selectionModel()->select(bob, QItemSelectionModel::Select);
            view->selectionModel()->select(viewIndexOf(view, QStringLiteral("alice")), QItemSelectionModel::Select);
        }

        const QModelIndex tipRow = tipOfGroup ? bob.parent() : bob;
        const QPoint at = view->visualRect(tipRow).center();
        // The request for a tip is sent by hand, so the test need not wait for the hover delay and
        // can ask for another row than the one under the pointer.
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        KivTipLabel *tip = KivTipLabel::instance();
        QVERIFY(tip && tip->isVisible());
        // Makes sure that the tip belongs to the intended row before the cursor is judged.
        QCOMPARE(tip->theText(), tipRow.data(Qt::ToolTipRole).toString());
        if (entered) {
            // Sent straight to the tip; the real pointer stays where it was.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), tip->mapToGlobal(QPointF(2, 2)));
            QApplication::sendEvent(tip, &enter);
            // Entered, the tip hides.
            QVERIFY(!tip->isVisible());
        } else {
            tip->hideTip();
        }
        QCOMPARE(int(view->cursor().shape()), cursor);
    }
};

KIVORA_TEST(RosterViewsTest)
#include "tst_rosterviews.moc"
