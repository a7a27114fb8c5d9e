// A long listing in the service-discovery browser: a slixmpp responder of the private
// prosody lists N users in result-set pages of 100; the browser fetches page after page
// through its "more items" entry. The figures per page are the time the GUI thread spends
// from the answer's arrival (parsed) until its rows are in the tree, and the round trip
// from the click until then. Item information is not fetched automatically here.
// Run by hand: bin/bench_disco [count]   (default 10000)
#include <client.h>
#include <discodlg.h>
#include <discolistitem.h>
#include <discolistview.h>
#include <kivaccount.h>
#include <kiviconset.h>
#include <kivoptions.h>
#include <prosodyserver.h>
#include <scriptedcomponent.h>
#include <serverfixture.h>
#include <task.h>
#include <testenvironment.h>
#include <testwait.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtWidgets/QApplication>

#include "arrivalwatch.h"
#include "windowregistry.h"
#include <algorithm>

#include <cstdio>
#include <functional>

namespace {

class DiscoWindows : public WindowRegistry::Maker {
public:
    QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node) override
    {
        dialog = new DiscoDlg(account, jid, node);
        return dialog;
    }
    DiscoDlg *dialog = nullptr;
};

int listRows(QTreeWidgetItem *row)
{
    int rows = 0;
    for (int i = 0; i < row->childCount(); ++i)
        rows += row->child(i)->type() != DiscoExtraItem::Type;
    return rows;
}

DiscoExtraItem *moreEntryOf(QTreeWidgetItem *row)
{
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->type() == DiscoExtraItem::Type)
            return static_cast<DiscoExtraItem *>(row->child(i));
    }
    return nullptr;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCA::Initializer qca;
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    KivIconset::instance()->loadAll();

    KivoraTest::ServerFixture fixture;
    const QString secret = QStringLiteral("kivora-bench-secret");
    fixture.server()->addExternalComponent(QStringLiteral("items"), secret);
    fixture.server()->logInfoOnly();
    const QString error = fixture.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::ScriptedComponent responder(*fixture.server());
    if (!responder.start(QStringLiteral("items"), secret, QStringLiteral(DISCO_RESPONDER))
        || !responder.call(QStringLiteral("list"), { { QStringLiteral("count"), count } })) {
        std::fprintf(stderr, "no responder\n");
        return 1;
    }

    fixture.newContactList();
    DiscoWindows windows;
    fixture.environment()->windows.setMaker(&windows);
    KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("bench")));
    if (!account) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    KivOptions::instance()->setOption(QStringLiteral("options.ui.service-discovery.items-per-page"), 100);
    KivOptions::instance()->setOption(QStringLiteral("options.ui.service-discovery.automatically-get-info"), false);

    QElapsedTimer clock;
    clock.start();
    qint64 arrivedAt = -1;
    QList<double> addMs;
    // The browser's task takes the answer right after the watch; the next turn of the
    // event loop comes once its rows are in.
    // Each items answer from the responder, once parsed.
    new ArrivalWatch(
        account->client()->rootTask(), responder.jid(),
        [&] {
            arrivedAt = clock.nsecsElapsed();
            QTimer::singleShot(0, [&] { addMs << (clock.nsecsElapsed() - arrivedAt) / 1e6; });
        },
        [](const QDomElement &x) {
            return x.firstChildElement(QStringLiteral("query")).namespaceURI()
                == QLatin1String("http://jabber.org/protocol/disco#items");
        });

    const qint64 opened = clock.nsecsElapsed();
    account->actionDisco(XMPP::Jid(responder.jid()));
    DiscoDlg *dialog = windows.dialog;
    auto *view = dialog ? dialog->findChild<DiscoListView *>() : nullptr;
    if (!view || !KivoraTest::waitUntil([view] { return view->topLevelItemCount() == 1; }, 1000)) {
        std::fprintf(stderr, "no browser\n");
        return 1;
    }
    QTreeWidgetItem *root = view->topLevelItem(0);
    QList<double> roundTripMs;
    qint64 clickedAt = opened;
    int expected = qMin(100, count);
    while (true) {
        if (!KivoraTest::waitUntil([&] { return listRows(root) >= expected; }, 20000)) {
            std::fprintf(stderr, "stuck at %d rows\n", listRows(root));
            return 1;
        }
        roundTripMs << (clock.nsecsElapsed() - clickedAt) / 1e6;
        DiscoExtraItem *more = moreEntryOf(root);
        if (!more)
            break;
        clickedAt = clock.nsecsElapsed();
        more->onClicked();
        expected = qMin(expected + 100, count);
    }
    const double total = (clock.nsecsElapsed() - opened) / 1e6;
    const double worst = addMs.isEmpty() ? 0 : *std::max_element(addMs.cbegin(), addMs.cend());
    std::printf("disco listing: %d items in %lld pages of 100, %.0f ms in all\n", listRows(root),
        (long long)roundTripMs.size(), total);
    std::printf("page added (answer parsed to rows in the tree): median %.2f ms, worst %.2f ms, last %.2f ms\n",
        median(addMs), worst, addMs.isEmpty() ? 0 : addMs.last());
    std::printf("page round trip (click to rows in the tree): median %.2f ms, worst %.2f ms\n", median(roundTripMs),
        *std::max_element(roundTripMs.cbegin(), roundTripMs.cend()));
    delete dialog;
    return 0;
}
