/*
 * Drives the OMEMO settings page with mouse clicks over a real engine and compares what the
 * widgets show with what the SQLite store and the engine hold. A typical test seeds the store
 * through a PageStore, opens the page with openPage(), acts on widgets found by object name, then
 * reads the result back. Asking the engine for an account's Signal layer comes first, because that
 * layer names the database file the PageStore has to open. The host, engine and page are members
 * shared by the helpers; init() sets up a fresh host and engine for each run and cleanup() tears
 * page and engine down.
 */
#include "testregistry.h"

#include "configwidget.h"
#include "crypto.h"
#include "omemo.h"

#include "omemotesthost.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QStandardItemModel>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>

using namespace kivomemo;

namespace {

// The program as the settings page and its engine see it: named accounts and a stanza
// writer that keeps what it is given.
class PageHost : public OmemoTestHost {
public:
    PageHost() { idPrefix = QStringLiteral("page"); }
};

// A public key as the store keeps it: the type byte, then 32 bytes that vary with the seed.
QByteArray pageTestKey(int seed)
{
    // The mask keeps the low byte, so seed 1 gives 37, 48, 59 and so on after the type byte. Seeds
    // that differ by a multiple of 256 give the same key, so pick seeds that do not.
    QByteArray key(1, char(0x05));
    for (int i = 0; i < 32; ++i)
        key.append(char((seed * 37 + i * 11) & 0xff));
    return key;
}

// Writes through a connection of its own, as another process would.
class PageStore {
public:
    // The connection name holds the object's address, so two stores alive at the same time never
    // share a name. A second addDatabase() under a name in use would replace the first connection.
    explicit PageStore(const QString &file)
        : m_name(QStringLiteral("pagestore-%1").arg(quintptr(this)))
    {
        // The handle stays local on purpose: removeDatabase() in the destructor needs every
        // QSqlDatabase copy and query on this connection to be gone. The methods keep to this too
        // by fetching the connection by name each time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        // A failed open shows up later, as addDevice() returning false or trust() returning -1.
        db.open();
    }
    ~PageStore() { QSqlDatabase::removeDatabase(m_name); }

    // Inserts or overwrites one device, so a test can call it again for the same device to change
    // its trust or key. Returns false as soon as one statement fails; the devices row may then be
    // written without its key.
    bool addDevice(const QString &jid, uint32_t id, int trust, const QByteArray &key)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO devices (jid, device_id, trust) VALUES (?, ?, ?)"));
        q.addBindValue(jid);
        q.addBindValue(id);
        q.addBindValue(trust);
        if (!q.exec())
            return false;
        // With an empty key just the devices row is written, which makes a device whose identity
        // is unknown. An identity stored earlier for that device is left in place.
        if (key.isEmpty())
            return true;
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO identity_key_store (jid, device_id, key) VALUES (?, ?, ?)"));
        q.addBindValue(jid);
        q.addBindValue(id);
        q.addBindValue(key);
        return q.exec();
    }

    // Reads straight from the database file, so a test sees what was really stored and not what
    // the page believes. The result is -1 both for a missing row and for a failed query.
    int trust(const QString &jid, uint32_t id) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("SELECT trust FROM devices WHERE jid = ? AND device_id = ?"));
        q.addBindValue(jid);
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

private:
    QString m_name;
};

// Collects the display texts of one column in the order of the view's own model, so a sorted table
// gives its sorted order.
QStringList columnTexts(const QTableView *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

// Clicks the middle of the row's first cell. The click goes to the viewport because visualRect()
// answers in viewport coordinates; sent to the table itself it would be off by the header. Without
// a modifier the click replaces the selection, with Control it adds to it.
void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Finds the first row whose whole cell text matches, so "1" does not find "11". The result is -1
// if there is none, and clickRow() has no cell to hit with that.
int rowOf(const QTableView *table, int column, const QString &text)
{
    return int(columnTexts(table, column).indexOf(text));
}

} // namespace

// The settings page over a real engine and its SQLite store: the account selector, the
// known keys with their trust buttons, the own devices and the encryption policy, driven
// by clicks on the real widgets.
class OmemoPageTest : public QObject {
    Q_OBJECT

    const QString alice = QStringLiteral("alice@example.org");
    const QString bob = QStringLiteral("bob@example.org");
    const QString carol = QStringLiteral("carol@example.org");
    // One directory serves the whole run and is removed with the test object; dataPath() keeps the
    // runs apart inside it.
    QTemporaryDir dir;
    PageHost host;
    // Declared after the host, whose address it is given, so that it is destroyed before the host.
    std::unique_ptr<OMEMO> engine;
    // Becomes null when the widget is deleted, so cleanup() can delete it even after a test that
    // never opened the page.
    QPointer<ConfigWidget> page;

    // Gives each test function and data row a path of its own, so no run finds the store of
    // another. Spaces are dropped from the row name: "removed one between" adds
    // "removedonebetween" to the function's name. A test without data rows adds nothing.
    QString dataPath() const
    {
        return dir.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction())
            + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
    }

    // Shows the page and waits until the window is exposed, because clicks and visualRect() need
    // widgets that are laid out. A timeout gives a warning and the test goes on. The page has no
    // parent, so cleanup() has to delete it.
    ConfigWidget *openPage()
    {
        page = new ConfigWidget(engine.get(), &host);
        page->resize(760, 480);
        page->show();
        if (!QTest::qWaitForWindowExposed(page))
            qWarning() << "the settings page was not shown";
        return page;
    }

    // The lookups by object name below need an open page, and give null for a name the page does
    // not use.
    QTableView *table(const char *name) const { return page->findChild<QTableView *>(QLatin1String(name)); }
    QPushButton *button(const char *name) const { return page->findChild<QPushButton *>(QLatin1String(name)); }
    // Index 0 is the known keys, 1 the own keys and 2 the configuration, as the tab titles are
    // checked in accountSelectorEndsAtFirstUnknownIndex().
    void showTab(int index) const
    {
        page->findChild<QTabWidget *>(QStringLiteral("omemoTabs"))->setCurrentIndex(index);
    }

private slots:
    // Runs before each test function and again before each data row.
    void init()
    {
        // Assigning a new value clears the accounts and written stanzas of the last run while the
        // host keeps its address.
        host = PageHost();
        host.accounts.insert(0, { alice + QStringLiteral("/Kivora"), QStringLiteral("{a1}"), QStringLiteral("Alice") });
        engine = std::make_unique<OMEMO>(dataPath(), std::make_shared<Crypto>(), &host, &host, &host, &host);
    }
    void cleanup()
    {
        // The page goes first, since it was built with a bare pointer to the engine. This also
        // runs after a failed check.
        delete page;
        engine.reset();
    }

    void accountSelectorEndsAtFirstUnknownIndex_data()
    {
        // The store key of each index in turn; an empty one is a removed account.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("indexes");
        QTest::newRow("none") << QStringList() << QStringList() << QList<int>();
        QTest::newRow("one") << QStringList { QStringLiteral("{k0}") } << QStringList { QStringLiteral("Alice") }
                             << QList<int> { 0 };
        // An account without a name is still listed, with an empty text.
        QTest::newRow("three") << QStringList { QStringLiteral("{k0}"), QStringLiteral("{k1}"), QStringLiteral("{k2}") }
                               << QStringList { QStringLiteral("Alice"), QStringLiteral("Work"), QString() }
                               << QList<int> { 0, 1, 2 };
        // Index 1 has an empty key and is skipped, but the list goes on to index 2. The box then
        // has two entries with the account indexes 0 and 2, so an entry's position is not its
        // account index.
        QTest::newRow("removed one between")
            << QStringList { QStringLiteral("{k0}"), QString(), QStringLiteral("{k2}") }
            << QStringList { QStringLiteral("Alice"), QString() } << QList<int> { 0, 2 };
    }
    void accountSelectorEndsAtFirstUnknownIndex()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, indexes);
        // The data row alone decides which accounts exist, so the one added by init() has to go.
        host.accounts.clear();
        const QStringList allNames = { QStringLiteral("Alice"), QStringLiteral("Work"), QString() };
        for (int i = 0; i < keys.size(); ++i)
            host.accounts.insert(i, { QStringLiteral("u%1@example.org").arg(i), keys[i], allNames[i] });
        // An index past a gap is not listed: the list ends at the first "-1".
        host.accounts.insert(int(keys.size()) + 1, { carol, QStringLiteral("{late}"), QStringLiteral("Late") });
        openPage();
        auto *box = page->findChild<QComboBox *>(QStringLiteral("accountBox"));
        QVERIFY(box);
        QStringList shown;
        QList<int> shownIndexes;
        // Each entry carries its account index as item data, which is what ties a choice in the
        // box to an account.
        for (int i = 0; i < box->count(); ++i) {
            shown << box->itemText(i);
            shownIndexes << box->itemData(i).toInt();
        }
        QCOMPARE(shown, names);
        QCOMPARE(shownIndexes, indexes);
        // Only the account shown has a store; with none, index 0 names no account and gets none.
        QStringList expectedStores;
        // The store's file name is the account key without its braces: for "{k0}", mid(1, 2)
        // leaves "k0" and the file is omemo-k0.sqlite.
        if (!keys.isEmpty())
            expectedStores
                << QStringLiteral("omemo-%1.sqlite").arg(QString(keys.first()).mid(1, keys.first().size() - 2));
        // The pattern is wider than the expected name, so a store made for an account without a
        // key would be caught as well. A directory that does not exist gives an empty list.
        QCOMPARE(QDir(dataPath()).entryList({ QStringLiteral("omemo*.sqlite") }, QDir::Files), expectedStores);
        auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("omemoTabs"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles,
            QStringList({ QStringLiteral("Known Keys"), QStringLiteral("Own Keys"), QStringLiteral("Configuration") }));
        if (keys.isEmpty()) {
            // The tabs show account 0, which names no account.
            QCOMPARE(table("knownKeysTable")->model()->rowCount(), 0);
            QCOMPARE(
                page->findChild<QLabel *>(QStringLiteral("ownDeviceIdLabel"))->text(), QStringLiteral("Device ID: 0"));
        } else {
            // The id is read from the engine after the page opened, and must be the one the label
            // already shows.
            const uint32_t id = engine->getDeviceId(0);
            QVERIFY(id != 0);
            QCOMPARE(page->findChild<QLabel *>(QStringLiteral("ownDeviceIdLabel"))->text(),
                QStringLiteral("Device ID: %1").arg(id));
        }
    }

    void accountChangeRefreshesEveryTab()
    {
        host.accounts.insert(1, { bob + QStringLiteral("/Kivora"), QStringLiteral("{b1}"), QStringLiteral("Bob") });
        {
            // The inner block closes this connection before the page opens. Asking for the layer
            // of account 1 gives the file to write to.
            PageStore store(engine->getSignal(1)->database().fileName());
            QVERIFY(store.addDevice(carol, 77, Trusted, pageTestKey(1)));
        }
        openPage();
        // Account 0 knows no keys, so the row that appears after the switch can only come from
        // account 1.
        QCOMPARE(table("knownKeysTable")->model()->rowCount(), 0);
        auto *box = page->findChild<QComboBox *>(QStringLiteral("accountBox"));
        // The two accounts have no gap between them, so box entry 1 is account 1 here.
        box->setCurrentIndex(1);
        QCOMPARE(columnTexts(table("knownKeysTable"), 0), QStringList { carol });
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("ownDeviceIdLabel"))->text(),
            QStringLiteral("Device ID: %1").arg(engine->getDeviceId(1)));
    }

    void knownKeysShowTrustAndChangeOnClicks()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 11, Trusted, pageTestKey(11)));
            QVERIFY(store.addDevice(bob, 22, Untrusted, pageTestKey(22)));
            QVERIFY(store.addDevice(carol, 33, Undecided, pageTestKey(33)));
            // A value the store should not hold reads as undecided.
            QVERIFY(store.addDevice(carol, 44, 7, pageTestKey(44)));
            // A device without a known identity has no fingerprint to show.
            QVERIFY(store.addDevice(carol, 55, Trusted, QByteArray()));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        QVERIFY(keys);
        // Five devices were stored, but device 55 has no key and is left out.
        QCOMPARE(keys->model()->rowCount(), 4);
        QStringList headers;
        for (int c = 0; c < keys->model()->columnCount(); ++c)
            headers << keys->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers,
            QStringList({ QStringLiteral("User"), QStringLiteral("Device ID"), QStringLiteral("Trust"),
                QStringLiteral("Fingerprint") }));
        // Looked up by device id, because the order of the rows is not what this test is about.
        const QMap<QString, QPair<QString, QColor>> expected = {
            { QStringLiteral("11"), { QStringLiteral("trusted"), QColor(Qt::darkGreen) } },
            { QStringLiteral("22"), { QStringLiteral("untrusted"), QColor(Qt::darkRed) } },
            { QStringLiteral("33"), { QStringLiteral("not decided"), QColor(Qt::darkYellow) } },
            { QStringLiteral("44"), { QStringLiteral("not decided"), QColor(Qt::darkYellow) } },
        };
        for (int row = 0; row < 4; ++row) {
            const QString id = keys->model()->index(row, 1).data().toString();
            QVERIFY2(expected.contains(id), qPrintable(id));
            QCOMPARE(keys->model()->index(row, 2).data().toString(), expected[id].first);
            const QModelIndex fingerprint = keys->model()->index(row, 3);
            QCOMPARE(fingerprint.data(Qt::ForegroundRole).value<QBrush>().color(), expected[id].second);
            // The 71 characters are eight groups with seven spaces between them. That leaves 64,
            // two for each of the 32 key bytes that follow the type byte.
            QCOMPARE(fingerprint.data().toString().size(), 71);
            QCOMPARE(fingerprint.data().toString().split(QLatin1Char(' ')).size(), 8);
            // The first column also carries the device id as a number under a role of its own,
            // next to the text shown in the second column.
            QCOMPARE(keys->model()->index(row, 0).data(Qt::UserRole + 1).toUInt(), id.toUInt());
        }

        // Stays open for the rest of the test to check the database behind the page's back.
        PageStore store(engine->getSignal(0)->database().fileName());
        // One row: trusted in the store, and still selected after the refresh.
        const int carolRow = rowOf(keys, 1, QStringLiteral("33"));
        clickRow(keys, carolRow);
        QTest::mouseClick(button("trustButton"), Qt::LeftButton);
        QCOMPARE(store.trust(carol, 33), int(Trusted));
        QCOMPARE(keys->model()->index(carolRow, 2).data().toString(), QStringLiteral("trusted"));
        QCOMPARE(keys->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(keys->selectionModel()->selectedRows().first().row(), carolRow);

        // Two rows: both distrusted, and no row is selected again.
        clickRow(keys, rowOf(keys, 1, QStringLiteral("11")));
        // The plain click before this one dropped device 33 from the selection, and Control adds
        // 44 to 11.
        clickRow(keys, rowOf(keys, 1, QStringLiteral("44")), Qt::ControlModifier);
        QTest::mouseClick(button("revokeButton"), Qt::LeftButton);
        QCOMPARE(store.trust(bob, 11), int(Untrusted));
        QCOMPARE(store.trust(carol, 44), int(Untrusted));
        // Device 33 was no longer selected, so its earlier trust must stand.
        QCOMPARE(store.trust(carol, 33), int(Trusted));
        QVERIFY(keys->selectionModel()->selectedRows().isEmpty());

        // With nothing selected the buttons change nothing.
        QTest::mouseClick(button("trustButton"), Qt::LeftButton);
        // Device 22 was never clicked and keeps the value it was stored with.
        QCOMPARE(store.trust(bob, 22), int(Untrusted));
    }

    void sortChoiceSurvivesRefreshAndOrdersIdsAsText()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            for (uint32_t id : { 999u, 1000u, 5u })
                QVERIFY(store.addDevice(bob, id, Undecided, pageTestKey(int(id))));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        QHeaderView *header = keys->horizontalHeader();
        // Clicks the middle of the "Device ID" header. The section's position is in header
        // viewport coordinates, so the click goes there.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), 1);
        // Text order compares the first characters, so "1000" comes before "5" and "5" before
        // "999". By number it would be 5, 999, 1000.
        const QStringList ascending = { QStringLiteral("1000"), QStringLiteral("5"), QStringLiteral("999") };
        // Whether the first click sorts up or down depends on the indicator's state before it, so
        // both directions are accepted.
        const QStringList order = header->sortIndicatorOrder() == Qt::AscendingOrder
            ? ascending
            : QStringList { ascending[2], ascending[1], ascending[0] };
        QCOMPARE(columnTexts(keys, 1), order);
        // Changing a trust value refreshes the table, and that refresh must leave the chosen
        // column and order alone.
        clickRow(keys, 0);
        QTest::mouseClick(button("trustButton"), Qt::LeftButton);
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(columnTexts(keys, 1), order);
    }

    void contactFilterListsOnlyThatJid()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 1, Undecided, pageTestKey(1)));
            QVERIFY(store.addDevice(carol, 2, Undecided, pageTestKey(2)));
        }
        // The tab is built on its own here, without the page. As a local it is destroyed before
        // cleanup() resets the engine it points to.
        KnownFingerprints tab(0, engine.get(), nullptr);
        auto *view = tab.findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        QCOMPARE(view->model()->rowCount(), 2);
        tab.setJid(bob);
        QCOMPARE(columnTexts(view, 0), QStringList { bob });
        // The address is compared exactly: a capital letter is enough to match nothing.
        tab.setJid(QStringLiteral("Bob@example.org"));
        QCOMPARE(view->model()->rowCount(), 0);
        // An empty address lifts the filter and both contacts are listed again.
        tab.setJid(QString());
        QCOMPARE(view->model()->rowCount(), 2);
    }

    void knownKeysFollowTheStoreWhenShown()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 1, Undecided, pageTestKey(1)));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        QCOMPARE(keys->model()->rowCount(), 1);
        // Sorted here, so these checks ask which keys are listed and not in which order.
        const auto ids = [keys] {
            QStringList texts = columnTexts(keys, 1);
            texts.sort();
            return texts;
        };
        PageStore store(engine->getSignal(0)->database().fileName());

        // Shown: the reports of one turn bring a refresh that finds the new key.
        QVERIFY(store.addDevice(carol, 2, Trusted, pageTestKey(2)));
        emit engine->deviceListUpdated(0);
        emit engine->deviceListUpdated(0);
        // The refresh comes later through the event loop, so the check is repeated until it holds
        // or times out.
        QTRY_COMPARE(ids(), QStringList({ QStringLiteral("1"), QStringLiteral("2") }));

        // Behind another tab nothing is read; shown again, the tab has what came meanwhile,
        // reported or not (keys also arrive with bundles).
        showTab(2);
        QVERIFY(store.addDevice(carol, 3, Untrusted, pageTestKey(3)));
        emit engine->deviceListUpdated(0);
        // Delivers what the report may have posted. Without this the row count below would be
        // unchanged merely because nothing had run yet.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(keys->model()->rowCount(), 2);
        // No signal tells of this key, so only the tab's own reading on being shown can find it.
        QVERIFY(store.addDevice(bob, 4, Trusted, pageTestKey(4)));
        showTab(0);
        QTRY_COMPARE(
            ids(), QStringList({ QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4") }));

        // With the page closed and opened again: a changed trust and key show in their row,
        // a removed key leaves, and the rows keep the user's order.
        page->hide();
        // Overwrites device 1 with a new trust and a new key, so its row has to change in place of
        // a second one appearing.
        QVERIFY(store.addDevice(bob, 1, Trusted, pageTestKey(91)));
        // Removed through the engine's own database object, while the page is hidden and without a
        // report.
        engine->getSignal(0)->database().removeDevice(carol, 3);
        page->show();
        QTRY_COMPARE(ids(), QStringList({ QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4") }));
        const int row = rowOf(keys, 1, QStringLiteral("1"));
        QCOMPARE(keys->model()->index(row, 2).data().toString(), QStringLiteral("trusted"));
        QCOMPARE(keys->model()->index(row, 3).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::darkGreen));
        // The expected text is computed from the new key, so a fingerprint kept from the old key
        // would fail here.
        QCOMPARE(keys->model()->index(row, 3).data().toString(), Signal::fingerprint(pageTestKey(91)));
        // Device 4 of bob came after device 2 of carol, yet it stands with bob's other key: new
        // rows are sorted in, not put at the end.
        QCOMPARE(columnTexts(keys, 0), QStringList({ bob, bob, carol }));
    }

    void newKeysSizeTheColumnsAsTheirContents()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 1, Trusted, pageTestKey(1)));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        QHeaderView *header = keys->horizontalHeader();
        // Takes the width of each column, to compare the table before and after a refresh.
        const auto widths = [header] {
            QList<int> sizes;
            for (int column = 0; column < header->count(); ++column)
                sizes << header->sectionSize(column);
            return sizes;
        };
        PageStore store(engine->getSignal(0)->database().fileName());
        // A longer address and an undecided key widen their columns; a shorter one changes nothing.
        const QString longer = QStringLiteral("a.much.longer.name.of.a.contact@conference.kivora.example.org");
        // The long address comes first, so the short one arrives in columns already wide enough
        // for it.
        for (const QString &contact : { longer, QStringLiteral("c@example.org") }) {
            const QList<int> before = widths();
            QVERIFY(store.addDevice(contact, 7, Undecided, pageTestKey(7)));
            const int rows = keys->model()->rowCount();
            emit engine->deviceListUpdated(0);
            // The widths may be read only once the new row is in, hence the wait for one more row.
            QTRY_COMPARE(keys->model()->rowCount(), rows + 1);
            const QList<int> grown = widths();
            // Fitting the columns by hand must change nothing, which shows that the refresh had
            // already given them their contents' width.
            keys->resizeColumnsToContents();
            QCOMPARE(grown, widths());
            if (contact == longer)
                QVERIFY(grown.first() > before.first());
            else
                QCOMPARE(grown, before);
        }
        // A column the user narrowed comes back to its contents' width with the next key.
        header->resizeSection(0, 40);
        QVERIFY(store.addDevice(carol, 8, Trusted, pageTestKey(8)));
        emit engine->deviceListUpdated(0);
        // The first key, the two from the loop and this one make four.
        QTRY_COMPARE(keys->model()->rowCount(), 4);
        const QList<int> grown = widths();
        keys->resizeColumnsToContents();
        QCOMPARE(grown, widths());
        // Saves a picture of the finished table. KIVORA_BUILD_DIR has to name a writable
        // directory, or the save and with it the test fails.
        QVERIFY(page->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-page-known.png")));
    }

    void copyJoinsSelectedFingerprintsByLines()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            for (uint32_t id : { 1u, 2u, 3u })
                QVERIFY(store.addDevice(bob, id, Undecided, pageTestKey(int(id))));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        // A known text makes it visible whether the copy touched the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Nothing selected: the clipboard keeps what it had.
        auto *tab = page->findChild<KnownFingerprints *>();
        tab->copyKnownFingerprint();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        keys->selectAll();
        tab->copyKnownFingerprint();
        const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        // Three rows give exactly three parts, so there is no line break after the last
        // fingerprint; one would add an empty fourth part.
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines)
            QCOMPARE(line.size(), 71);
    }

    void contextMenuCopiesOnlyOverARow()
    {
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 8, Undecided, pageTestKey(8)));
        }
        openPage();
        QTableView *keys = table("knownKeysTable");
        // The event is built by hand and sent directly, so it has been handled when this returns.
        // Its position is in viewport coordinates, with the global one beside it for placing the
        // menu.
        const auto rightClick = [&](const QPoint &pos) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, keys->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(keys->viewport(), &event);
        };
        // Finds the menu among the page's children after the event was handled. This needs a menu
        // that opens without blocking; one run with exec() would hold the test inside
        // rightClick().
        const auto openMenu = [&]() -> QMenu * {
            for (QMenu *menu : page->findChildren<QMenu *>()) {
                if (menu->isVisible())
                    return menu;
            }
            return nullptr;
        };
        // Below the last row there is nothing to copy.
        rightClick(QPoint(10, keys->viewport()->height() - 5));
        QVERIFY(!openMenu());

        const QRect row = keys->visualRect(keys->model()->index(0, 3));
        // Selects the row first, since copying works on the selection.
        clickRow(keys, 0);
        rightClick(row.center());
        QMenu *menu = openMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy fingerprint"));
        menu->actions().first()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), keys->model()->index(0, 3).data().toString());
        menu->close();
    }

    void removingAKnownKeyAsksThroughTheEngine_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("delete") << true;
        QTest::newRow("cancel") << false;
    }
    void removingAKnownKeyAsksThroughTheEngine()
    {
        QFETCH(bool, answer);
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            QVERIFY(store.addDevice(bob, 9, Trusted, pageTestKey(9)));
        }
        QStringList titles;
        // Answers in place of a dialog, which would wait for a user. The function refers to locals
        // of this test, so nothing may ask once the test has returned.
        engine->setAsk([&](const QString &title, const QString &, const QString &, const QString &) {
            titles << title;
            return answer;
        });
        openPage();
        QTableView *keys = table("knownKeysTable");
        clickRow(keys, 0);
        QTest::mouseClick(button("removeKnownKeyButton"), Qt::LeftButton);
        QCOMPARE(titles, QStringList { QStringLiteral("Confirm action") });
        QCOMPARE(keys->model()->rowCount(), answer ? 0 : 1);
        // The engine is asked too, so a row that merely vanished from the view would not pass.
        QCOMPARE(engine->getKnownFingerprints(0).size(), answer ? 0 : 1);
    }

    void otherDevicesLeaveOutTheCurrentOneAndDeleteOnlyConfirmed()
    {
        const uint32_t current = engine->getDeviceId(0);
        // The own list holds the current device and two others; the current one must not show up
        // in the table.
        engine->getSignal(0)->updateDeviceList(alice, { current, 999, 1000 }, {});
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            // Only device 1000 gets a key, so 999 is listed with an empty fingerprint.
            QVERIFY(store.addDevice(alice, 1000, Trusted, pageTestKey(1000)));
        }
        openPage();
        showTab(1);
        QTableView *devices = table("ownDevicesTable");
        QVERIFY(devices);
        // Ids are ordered as text here too, so "1000" stands above "999".
        QCOMPARE(columnTexts(devices, 0), QStringList({ QStringLiteral("1000"), QStringLiteral("999") }));
        QCOMPARE(devices->model()->index(0, 1).data().toString().size(), 71);
        QCOMPARE(devices->model()->index(1, 1).data().toString(), QString());
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("ownFingerprintLabel"))
                    ->text()
                    .contains(engine->getOwnFingerprint(0)));

        QStringList asked;
        // The text is recorded before the answer is worked out, so the size is 1 at the first
        // question and 2 at the second. Device 1000 is asked about first and refused, 999 second
        // and accepted, provided the title and both button texts are right.
        page->setAsk([&](const QString &title, const QString &text, const QString &accept, const QString &reject) {
            asked << text;
            return title == QStringLiteral("Confirm action") && accept == QStringLiteral("Delete")
                && reject == QStringLiteral("Cancel") && asked.size() == 2;
        });
        // Forgets the stanzas sent so far, so that the checks below see only what the deletion
        // sent.
        host.written.clear();
        devices->selectAll();
        QTest::mouseClick(button("deleteDeviceButton"), Qt::LeftButton);
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked[0].contains(QStringLiteral("\n\nDevice ID: 1000\nFingerprint: ")));
        QVERIFY(asked[0].endsWith(QStringLiteral("\n\nDelete selected device?")));
        QVERIFY(asked[1].contains(QStringLiteral("Device ID: 999\nFingerprint: \n\n")));
        const QString written = host.written.join(QLatin1Char('\n'));
        // The bundle node of the deleted device is named in what was sent, that of the kept device
        // is not.
        QVERIFY(written.contains(OMEMO::bundleNodeName(999)));
        QVERIFY(!written.contains(OMEMO::bundleNodeName(1000)));
        // The list sent out still has the refused device and no longer the deleted one. The
        // pattern takes either kind of quote, as the writer may use both.
        QVERIFY(written.contains(QRegularExpression(QStringLiteral("<device id=[\"']1000[\"']"))));
        QVERIFY(!written.contains(QRegularExpression(QStringLiteral("<device id=[\"']999[\"']"))));

        // The engine's report of the new list refreshes the tab; another account's does not.
        engine->getSignal(0)->updateDeviceList(alice, { current, 1000 }, {});
        emit engine->deviceListUpdated(1);
        QCoreApplication::sendPostedEvents();
        // The layer already has the shorter list, so two rows here mean that the report for
        // account 1 was ignored.
        QCOMPARE(devices->model()->rowCount(), 2);
        emit engine->deviceListUpdated(0);
        emit engine->deviceListUpdated(0);
        QTRY_COMPARE(columnTexts(devices, 0), QStringList { QStringLiteral("1000") });
    }

    void deletingTheCurrentDeviceMakesANewOne_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("delete") << true;
        QTest::newRow("cancel") << false;
    }
    void deletingTheCurrentDeviceMakesANewOne()
    {
        QFETCH(bool, answer);
        const uint32_t before = engine->getDeviceId(0);
        const QString fingerprintBefore = engine->getOwnFingerprint(0);
        {
            PageStore store(engine->getSignal(0)->database().fileName());
            // A known key of a contact, to see whether it outlives the device.
            QVERIFY(store.addDevice(bob, 5, Trusted, pageTestKey(5)));
        }
        openPage();
        showTab(1);
        QStringList asked;
        page->setAsk([&](const QString &, const QString &text, const QString &, const QString &) {
            asked << text;
            return answer;
        });
        host.written.clear();
        QTest::mouseClick(button("deleteCurrentDeviceButton"), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].endsWith(QStringLiteral("them.\n\nDelete current device?")));
        auto *label = page->findChild<QLabel *>(QStringLiteral("ownDeviceIdLabel"));
        // After a refusal the id, the known keys and the server's view all stay: nothing may have
        // been sent.
        if (!answer) {
            QCOMPARE(engine->getDeviceId(0), before);
            QVERIFY(host.written.isEmpty());
            QCOMPARE(table("knownKeysTable")->model()->rowCount(), 1);
            return;
        }
        // Deleting must leave the account with a new device at once, with an id that is neither
        // the old one nor 0.
        const uint32_t after = engine->getDeviceId(0);
        QVERIFY(after != before && after != 0);
        QCOMPARE(label->text(), QStringLiteral("Device ID: %1").arg(after));
        QVERIFY(engine->getOwnFingerprint(0) != fingerprintBefore);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("ownFingerprintLabel"))
                    ->text()
                    .contains(engine->getOwnFingerprint(0)));
        // The known keys went with the old device's data, and their tab shows it.
        QCOMPARE(table("knownKeysTable")->model()->rowCount(), 0);
        // The own list is asked again, of the account's bare address.
        const QString request = host.written.last();
        // The account's own address has a resource. The closing quote right after the bare address
        // makes a request with the resource fail.
        QVERIFY2(request.contains(QStringLiteral("to='%1'").arg(alice)), qPrintable(request));
        QVERIFY(request.contains(OMEMO::deviceListNodeName()));
    }

    void policyReachesTheEngineOnlyOnApply_data()
    {
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("byDefault");
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("alwaysAfter");
        QTest::addColumn<bool>("byDefaultAfter");
        // Each row starts from a policy other than the one it clicks, so the click always has
        // something to change. The two flags map to the buttons as true/false for always,
        // false/true for by default and false/false for disabled.
        QTest::newRow("always") << false << true << QStringLiteral("alwaysEnabled") << true << false;
        QTest::newRow("by default") << true << false << QStringLiteral("enabledByDefault") << false << true;
        QTest::newRow("disabled") << false << true << QStringLiteral("disabledByDefault") << false << false;
    }
    void policyReachesTheEngineOnlyOnApply()
    {
        QFETCH(bool, always);
        QFETCH(bool, byDefault);
        QFETCH(QString, click);
        QFETCH(bool, alwaysAfter);
        QFETCH(bool, byDefaultAfter);
        // Set before the page opens, since the page shows the engine's values from that moment.
        engine->setAlwaysEnabled(always);
        engine->setEnabledByDefault(byDefault);
        engine->setTrustNewOwnDevices(true);
        openPage();
        showTab(2);
        // The always flag is looked at first, so it decides the button whatever the other flag
        // says.
        const char *shown = always ? "alwaysEnabled" : byDefault ? "enabledByDefault" : "disabledByDefault";
        QVERIFY(page->findChild<QRadioButton *>(QLatin1String(shown))->isChecked());
        auto *own = page->findChild<QCheckBox *>(QStringLiteral("trustNewOwnDevices"));
        auto *contacts = page->findChild<QCheckBox *>(QStringLiteral("trustNewContactDevices"));
        QVERIFY(own->isChecked());
        QVERIFY(!contacts->isChecked());

        // Created after the setters above, so it counts only what is emitted from here on.
        QSignalSpy saved(engine.get(), &OMEMO::saveSettings);
        auto *radio = page->findChild<QRadioButton *>(click);
        // Clicks near the left edge, where the indicator is. The widget can be wider than its
        // text, and a click on the empty part beyond it does not toggle.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));
        QTest::mouseClick(contacts, Qt::LeftButton, {}, QPoint(8, contacts->height() / 2));
        QVERIFY(radio->isChecked());
        // Nothing reaches the engine before the page is applied.
        QCOMPARE(engine->isAlwaysEnabled(), always);
        QCOMPARE(engine->trustNewOwnDevices(), true);
        QCOMPARE(saved.size(), 0);

        emit page->applySettings();
        // One apply gives one save, although several values changed.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(engine->isAlwaysEnabled(), alwaysAfter);
        QCOMPARE(engine->isEnabledByDefault(), byDefaultAfter);
        // Both boxes were clicked once, so each ends as the opposite of its start: own devices
        // from on to off, contacts from off to on.
        QCOMPARE(engine->trustNewOwnDevices(), false);
        QCOMPARE(engine->trustNewContactDevices(), true);
    }

    void screenshotOfTheOwnKeys()
    {
        openPage();
        showTab(1);
        // The only check is that the picture could be saved, which again needs KIVORA_BUILD_DIR.
        QVERIFY(page->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-page-own.png")));
    }
};

KIVORA_TEST(OmemoPageTest)
#include "tst_omemopage.moc"
