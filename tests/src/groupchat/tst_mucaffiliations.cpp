/*
 * Exercises the model, proxy and view for the affiliation lists of a room, without a server.
 * Received items fill the model and form the state that edits are measured against; removals and
 * drops then change the rows, and changes() reports the difference as the items to send. The
 * helpers load a sample room, find entries by address and replay a move as a drop followed by a
 * removal. The last two cases put the proxy and the view on top of the same loaded model.
 */
#include "testregistry.h"

#include "mucaffiliationsmodel.h"
#include "mucaffiliationsproxymodel.h"
#include "mucaffiliationsview.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::MUCItem;

namespace {

// The role stays unknown because these items only speak of an affiliation;
// editsBecomeTheItemsToSend expects the same of the items that changes() returns.
MUCItem listItem(MUCItem::Affiliation affiliation, const QString &jid, const QString &reason = QString())
{
    MUCItem item(MUCItem::UnknownRole, affiliation);
    item.setJid(XMPP::Jid(jid));
    item.setReason(reason);
    return item;
}

// The four lists as a room with one entry of each kind hands them over.
void loadRoom(MUCAffiliationsModel &model)
{
    // Each list is enabled explicitly, the way a list answered by the server would be, so every
    // group accepts drops whatever entries follow.
    for (MUCItem::Affiliation affiliation : { MUCItem::Outcast, MUCItem::Member, MUCItem::Admin, MUCItem::Owner })
        model.setAffiliationListEnabled(affiliation, true);
    // These entries are the starting state and not edits: the "nothing changed" row expects
    // changes() to be empty right after this call.
    model.addItems({ listItem(MUCItem::Owner, QStringLiteral("olga@example.org")),
        listItem(MUCItem::Admin, QStringLiteral("adam@example.org")),
        listItem(MUCItem::Member, QStringLiteral("mia@example.org"), QStringLiteral("regular")),
        listItem(MUCItem::Member, QStringLiteral("max@example.org")),
        listItem(MUCItem::Outcast, QStringLiteral("eve@example.org")) });
}

// Compares the displayed text of column 0 exactly and returns an invalid index when the address is
// not in that group, so callers use it both to fetch an entry and to prove that one is absent.
QModelIndex entryIndex(const MUCAffiliationsModel &model, MUCItem::Affiliation affiliation, const QString &jid)
{
    const QModelIndex group = model.affiliationListIndex(affiliation);
    for (int row = 0; row < model.rowCount(group); ++row) {
        if (model.index(row, 0, group).data().toString() == jid)
            return model.index(row, 0, group);
    }
    return QModelIndex();
}

// What a drag of these rows carries, then dropped on a group and the rows taken away,
// as a move between the lists does.
void moveEntries(MUCAffiliationsModel &model, const QList<QPersistentModelIndex> &rows, MUCItem::Affiliation to)
{
    // The rows come in as persistent indexes because each removal below shifts the rows after it:
    // once mia at row 0 is gone, max has moved from row 1 to row 0, and a plain index would point
    // at the wrong place.
    QModelIndexList indexes;
    for (const QPersistentModelIndex &row : rows)
        indexes += row;
    std::unique_ptr<QMimeData> data(model.mimeData(indexes));
    // The drop comes before the removal. If it is refused, QVERIFY records the failure and leaves
    // this helper, so the source rows stay where they were.
    QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.affiliationListIndex(to)));
    for (const QPersistentModelIndex &row : rows)
        model.removeRow(row.row(), row.parent());
}

// Gives one "address=number" part for each item, joined by blanks, in the order of the list. A
// comparison with this text therefore checks the order of the changes as well.
QString describe(const QList<MUCItem> &items)
{
    QStringList parts;
    for (const MUCItem &item : items)
        parts += item.jid().full() + QLatin1Char('=') + QString::number(item.affiliation());
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The affiliation lists of the room configuration: what edits turn into, drags and
// drops between the lists, the filter and the view's buttons.
class MUCAffiliationsTest : public QObject {
    Q_OBJECT

private slots:
    void freshModelHasFourGreyedGroupsThatRefuseDrops()
    {
        MUCAffiliationsModel model;
        QCOMPARE(model.rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            // No flags at all means that a group is neither enabled nor open to drops until its
            // list has arrived.
            QCOMPARE(model.flags(model.index(row, 0)), Qt::NoItemFlags);
            QCOMPARE(model.index(row, 0).data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
        }
        QMimeData text;
        text.setText(QStringLiteral("eve@example.org"));
        // Row and column -1 with an invalid parent is a drop on empty space. It is refused here
        // because no list is enabled; with a loaded room the same drop becomes a ban, as the
        // "drop-text" edit shows.
        QVERIFY(!model.dropMimeData(&text, Qt::MoveAction, -1, -1, QModelIndex()));
        QCOMPARE(model.rowCount(model.affiliationListIndex(MUCItem::Outcast)), 0);

        // An empty list from the server still makes its group usable.
        model.setAffiliationListEnabled(MUCItem::Member, true);
        QVERIFY(model.flags(model.affiliationListIndex(MUCItem::Member)) & Qt::ItemIsDropEnabled);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("JID"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Reason"));
    }

    void receivedItemsFillTheirGroupsAndSkipTheUnexpected()
    {
        MUCAffiliationsModel model;
        // Each call covers one message and has to stand before addItems. The test also fails if
        // one of the announced messages never comes.
        QTest::ignoreMessage(QtWarningMsg, "mucconfigdlg: Unexpected affiliation");
        QTest::ignoreMessage(QtDebugMsg, "Unexpected item");
        QTest::ignoreMessage(QtDebugMsg, "Unexpected item");
        model.addItems({ listItem(MUCItem::NoAffiliation, QStringLiteral("nobody@example.org")),
            listItem(MUCItem::Member, QString()),
            listItem(MUCItem::Member, QStringLiteral("mia@example.org/desk"), QStringLiteral("regular")) });
        const QModelIndex members = model.affiliationListIndex(MUCItem::Member);
        QCOMPARE(model.rowCount(members), 1);
        // The resource of a received address is kept in the displayed text.
        QCOMPARE(model.index(0, 0, members).data().toString(), QStringLiteral("mia@example.org/desk"));
        QCOMPARE(model.index(0, 1, members).data().toString(), QStringLiteral("regular"));
        // Receiving an entry enabled the group, though setAffiliationListEnabled was not called.
        QVERIFY(model.flags(members) & Qt::ItemIsEnabled);
        QVERIFY(model.changes().isEmpty());

        model.resetAffiliationLists();
        QCOMPARE(model.rowCount(members), 0);
        QCOMPARE(model.flags(members), Qt::NoItemFlags);
        // The reset has to forget the received state along with the rows; otherwise the vanished
        // mia would now count as a removal to send.
        QVERIFY(model.changes().isEmpty());
    }

    void editsBecomeTheItemsToSend_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("expected");
        // Affiliation numbers: outcast 1, none 2, member 3, admin 4, owner 5.
        QTest::newRow("nothing changed") << "none"
                                         << "";
        // A move gives one item with the new affiliation, not a second one with 2 for leaving
        // Members.
        QTest::newRow("member dragged to banned") << "mia-to-banned"
                                                  << "mia@example.org=1";
        QTest::newRow("admin removed") << "remove-adam"
                                       << "adam@example.org=2";
        // Removing an address and adding it elsewhere collapses into a single change, the same
        // result as dragging it there.
        QTest::newRow("admin removed and added to members") << "adam-remove-and-add-member"
                                                            << "adam@example.org=3";
        QTest::newRow("new ban by plain text on empty space") << "drop-text"
                                                              << "zed@example.org=1";
        // Both moved entries are reported, in the order in which they were moved.
        QTest::newRow("two members dragged to admins") << "members-to-admins"
                                                       << "mia@example.org=4 max@example.org=4";
    }

    void editsBecomeTheItemsToSend()
    {
        QFETCH(QString, edit);
        QFETCH(QString, expected);
        MUCAffiliationsModel model;
        loadRoom(model);
        if (edit == QLatin1String("mia-to-banned")) {
            moveEntries(
                model, { entryIndex(model, MUCItem::Member, QStringLiteral("mia@example.org")) }, MUCItem::Outcast);
        } else if (edit == QLatin1String("remove-adam")) {
            const QModelIndex adam = entryIndex(model, MUCItem::Admin, QStringLiteral("adam@example.org"));
            model.removeRow(adam.row(), adam.parent());
        } else if (edit == QLatin1String("adam-remove-and-add-member")) {
            const QModelIndex adam = entryIndex(model, MUCItem::Admin, QStringLiteral("adam@example.org"));
            model.removeRow(adam.row(), adam.parent());
            QMimeData text;
            text.setText(QStringLiteral("adam@example.org"));
            // Row -1 with the group as parent is a drop onto the group itself, not between two of
            // its rows.
            QVERIFY(model.dropMimeData(&text, Qt::MoveAction, -1, 0, model.affiliationListIndex(MUCItem::Member)));
        } else if (edit == QLatin1String("drop-text")) {
            QMimeData text;
            text.setText(QStringLiteral("zed@example.org"));
            QVERIFY(model.dropMimeData(&text, Qt::MoveAction, -1, -1, QModelIndex()));
        } else if (edit == QLatin1String("members-to-admins")) {
            moveEntries(model,
                { entryIndex(model, MUCItem::Member, QStringLiteral("mia@example.org")),
                    entryIndex(model, MUCItem::Member, QStringLiteral("max@example.org")) },
                MUCItem::Admin);
        }
        QCOMPARE(describe(model.changes()), expected);
        for (const MUCItem &item : model.changes()) {
            QCOMPARE(item.role(), MUCItem::UnknownRole);
            // mia was loaded with the reason "regular"; the change made from that entry does not
            // carry it along.
            QVERIFY(item.reason().isEmpty());
        }
    }

    void dropsAreRefusedWithoutUsableData_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("action");
        // Each row breaks one condition: the text must be a valid address, the action must be a
        // move, the format must be one the model knows, and the list must hold at least one
        // string.
        QTest::newRow("text that is no JID") << "text/plain" << QByteArray("not a jid@@") << int(Qt::MoveAction);
        QTest::newRow("copy instead of move") << "text/plain" << QByteArray("zed@example.org") << int(Qt::CopyAction);
        QTest::newRow("unknown format") << "text/html" << QByteArray("zed@example.org") << int(Qt::MoveAction);
        QTest::newRow("empty list") << "application/vnd.text.list" << QByteArray() << int(Qt::MoveAction);
    }

    void dropsAreRefusedWithoutUsableData()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(int, action);
        MUCAffiliationsModel model;
        loadRoom(model);
        QMimeData data;
        data.setData(format, payload);
        QVERIFY(!model.dropMimeData(&data, Qt::DropAction(action), -1, 0, model.affiliationListIndex(MUCItem::Member)));
        // A refused drop must leave the lists as they were, or the next Apply would send
        // something.
        QVERIFY(model.changes().isEmpty());
    }

    void dragDataIsAListOfStreamedStrings()
    {
        MUCAffiliationsModel model;
        loadRoom(model);
        const QModelIndex mia = entryIndex(model, MUCItem::Member, QStringLiteral("mia@example.org"));
        // Both cells of mia's row are passed, as a view with whole rows selected would do, yet
        // only one string is expected: the reason column adds nothing. The caller owns the
        // returned data.
        std::unique_ptr<QMimeData> data(model.mimeData({ mia, mia.siblingAtColumn(1) }));
        QCOMPARE(model.mimeTypes(), QStringList({ "application/vnd.text.list", "text/plain" }));
        QByteArray expected;
        {
            QDataStream stream(&expected, QIODevice::WriteOnly);
            stream << QStringLiteral("mia@example.org");
        }
        QCOMPARE(data->data(QStringLiteral("application/vnd.text.list")), expected);
        // A count and UTF-16 big-endian text: what other programs read as well.
        QCOMPARE(expected.left(6), QByteArray("\x00\x00\x00\x1e\x00m", 6));

        // Dropped between the top-level rows: the row above the drop line takes it.
        QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QVERIFY(entryIndex(model, MUCItem::Admin, QStringLiteral("mia@example.org")).isValid());
        // Dropped on an entry: that entry's list.
        QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1,
            entryIndex(model, MUCItem::Outcast, QStringLiteral("eve@example.org"))));
        QVERIFY(entryIndex(model, MUCItem::Outcast, QStringLiteral("mia@example.org")).isValid());
    }

    void proxySortsGroupsByNameAndFiltersOnlyEntries()
    {
        MUCAffiliationsModel model;
        loadRoom(model);
        // Declared after the model, so it is destroyed first and never outlives its source.
        MUCAffiliationsProxyModel proxy(&model);
        QStringList groups;
        for (int row = 0; row < proxy.rowCount(); ++row)
            groups += proxy.index(row, 0).data().toString();
        QCOMPARE(groups, QStringList({ "Administrators", "Banned", "Members", "Owners" }));

        proxy.setFilterFixedString(QStringLiteral("ma"));
        const QModelIndex members = proxy.mapFromSource(model.affiliationListIndex(MUCItem::Member));
        QCOMPARE(proxy.rowCount(members), 1);
        QCOMPARE(proxy.index(0, 0, members).data().toString(), QStringLiteral("max@example.org"));
        proxy.setFilterFixedString(QStringLiteral("MAX"));
        // The filter minds case, so MAX matches no entry, while all four groups remain.
        QCOMPARE(proxy.rowCount(members), 0);
        QCOMPARE(proxy.rowCount(), 4);
    }

    void viewEnablesAddAndRemoveByTheCurrentRow()
    {
        MUCAffiliationsModel model;
        loadRoom(model);
        model.setAffiliationListEnabled(MUCItem::Outcast, false);
        MUCAffiliationsProxyModel proxy(&model);
        MUCAffiliationsView view;
        view.setModel(&proxy);
        view.expandAll();
        // The spies are connected before the first selection, since last() below needs at least
        // one recorded signal.
        QSignalSpy add(&view, &MUCAffiliationsView::addEnabled);
        QSignalSpy remove(&view, &MUCAffiliationsView::removeEnabled);

        const QModelIndex mia
            = proxy.mapFromSource(entryIndex(model, MUCItem::Member, QStringLiteral("mia@example.org")));
        view.setCurrentIndex(mia);
        QCOMPARE(add.last().at(0).toBool(), true);
        QCOMPARE(remove.last().at(0).toBool(), true);
        // A group can take a new entry but is not an entry itself, so Add stays enabled and Remove
        // does not.
        view.setCurrentIndex(proxy.mapFromSource(model.affiliationListIndex(MUCItem::Member)));
        QCOMPARE(add.last().at(0).toBool(), true);
        QCOMPARE(remove.last().at(0).toBool(), false);

        view.setCurrentIndex(mia);
        // The current index belongs to the proxy, so the removal has to pass through it to reach
        // the model, where it shows up as affiliation 2, none.
        view.removeCurrent();
        QVERIFY(!entryIndex(model, MUCItem::Member, QStringLiteral("mia@example.org")).isValid());
        QCOMPARE(describe(model.changes()), QStringLiteral("mia@example.org=2"));
        // A group is not removed.
        view.setCurrentIndex(proxy.mapFromSource(model.affiliationListIndex(MUCItem::Member)));
        view.removeCurrent();
        QCOMPARE(model.rowCount(), 4);
    }
};

KIVORA_TEST(MUCAffiliationsTest)
#include "tst_mucaffiliations.moc"
