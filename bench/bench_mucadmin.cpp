// Prints how long the room configuration's affiliation lists take with a large room:
// loading the lists into model and view, one filter keystroke, and the changes after a
// drag of many rows.
#include "mucaffiliationsmodel.h"
#include "mucaffiliationsproxymodel.h"
#include "mucaffiliationsview.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

using XMPP::MUCItem;

namespace {

QList<MUCItem> makeList(MUCItem::Affiliation affiliation, const char *prefix, int count)
{
    QList<MUCItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MUCItem item(MUCItem::UnknownRole, affiliation);
        item.setJid(XMPP::Jid(QStringLiteral("%1%2@example.org").arg(QLatin1String(prefix)).arg(i)));
        items += item;
    }
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plug-in while it is
    // constructed. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<QPair<MUCItem::Affiliation, QList<MUCItem>>> lists = {
        { MUCItem::Outcast, makeList(MUCItem::Outcast, "banned", 1000) },
        { MUCItem::Member, makeList(MUCItem::Member, "member", 10000) },
        { MUCItem::Admin, makeList(MUCItem::Admin, "admin", 1000) },
        { MUCItem::Owner, makeList(MUCItem::Owner, "owner", 3) },
    };

    auto *model = new MUCAffiliationsModel;
    auto *proxy = new MUCAffiliationsProxyModel(model);
    MUCAffiliationsView view;
    view.resize(640, 400);
    view.setModel(proxy);
    for (int row = 0; row < proxy->rowCount(); ++row)
        view.expand(proxy->index(row, 0));
    view.show();
    // Handles the events of the first show here, so that they are not counted in the load time.
    app.processEvents();

    QElapsedTimer timer;
    timer.start();
    model->resetAffiliationLists();
    for (const auto &list : lists) {
        // As the configuration dialog puts in an arriving list.
        view.setUpdatesEnabled(false);
        // With dynamic sorting off, the proxy does not have to keep its sort order while the items
        // go in. Setting the flag back to true sorts once, and a proxy that had it off keeps it
        // off.
        const bool dynamic = proxy->dynamicSortFilter();
        proxy->setDynamicSortFilter(false);
        model->setAffiliationListEnabled(list.first, true);
        model->addItems(list.second);
        proxy->setDynamicSortFilter(dynamic);
        view.setUpdatesEnabled(true);
    }
    // Layout work that the view has put off and one synchronous paint belong to the measured time,
    // so both run before the timer is read.
    app.processEvents();
    view.repaint();
    std::printf("load 10000 members, 1000 admins, 1000 banned: %lld ms (target < 500)\n",
        static_cast<long long>(timer.elapsed()));

    timer.restart();
    // Of the generated addresses 111 contain this text: member12, member120 to member129 and
    // member1200 to member1299. The next digit leaves 11.
    proxy->setFilterFixedString(QStringLiteral("member12"));
    app.processEvents();
    view.repaint();
    const qint64 firstKey = timer.elapsed();
    timer.restart();
    proxy->setFilterFixedString(QStringLiteral("member123"));
    app.processEvents();
    view.repaint();
    std::printf("filter keystroke: %lld ms, next keystroke %lld ms (target < 50)\n", static_cast<long long>(firstKey),
        static_cast<long long>(timer.elapsed()));
    proxy->setFilterFixedString(QString());
    app.processEvents();

    // 1,000 members dragged to Banned.
    const QModelIndex members = model->affiliationListIndex(MUCItem::Member);
    // These are indexes of the source model, not of the proxy, so neither sorting nor filtering
    // affects which rows are dragged.
    QModelIndexList dragged;
    for (int row = 0; row < 1000; ++row)
        dragged += model->index(row, 0, members);
    timer.restart();
    std::unique_ptr<QMimeData> data(model->mimeData(dragged));
    model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->affiliationListIndex(MUCItem::Outcast));
    // A drop only adds to the target; taking the moved rows out of the source is a separate step.
    // Rows 0 to 999 are still the dragged ones, as the drop went to another parent.
    model->removeRows(0, 1000, members);
    const qint64 dropTime = timer.elapsed();
    timer.restart();
    const QList<MUCItem> changes = model->changes();
    std::printf("drag of 1000 rows: drop %lld ms, changes() %lld ms for %lld items (target < 100)\n",
        static_cast<long long>(dropTime), static_cast<long long>(timer.elapsed()),
        static_cast<long long>(changes.size()));
    delete model;
    return 0;
}
