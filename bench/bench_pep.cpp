// Contacts' published items through an account: an account with a large roster receives
// N notifications (tune, mood, activity, location, an empty item now and then) spread
// over its contacts, one per event-loop turn as they would arrive. The figures are the
// time to apply all, the longest turn and the memory the records gained.
// Run by hand: taskset -c 3 bin/bench_pep [contacts] [notifications]   (default 10000 each)
#include "processmemory.h"
#include "rosterrecords.h"

#include <contactupdatesmanager.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <pepmanager.h>
#include <testenvironment.h>
#include <userlistitem.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtXml/QDomDocument>

#include <cstdio>

namespace {

struct Notification {
    XMPP::Jid from;
    QString node;
    XMPP::PubSubItem item;
};

QDomElement element(QDomDocument &doc, const QString &xml)
{
    QDomDocument part;
    part.setContent(xml, true);
    return doc.importNode(part.documentElement(), true).toElement();
}

QList<Notification> notifications(const UserAccount &record, int count)
{
    static QDomDocument doc;
    const QString tune = QStringLiteral("http://jabber.org/protocol/tune");
    const QString mood = QStringLiteral("http://jabber.org/protocol/mood");
    const QString activity = QStringLiteral("http://jabber.org/protocol/activity");
    const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
    QList<Notification> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const XMPP::Jid from = record.roster.at(i % record.roster.size()).jid();
        QString node;
        QString xml;
        switch (i % 5) {
        case 0:
            node = tune;
            xml = QStringLiteral("<tune xmlns='%1'><artist>Kivora Band %2</artist><title>Track %2</title></tune>")
                      .arg(tune)
                      .arg(i);
            break;
        case 1:
            node = mood;
            xml = QStringLiteral("<mood xmlns='%1'><happy/><text>day %2</text></mood>").arg(mood).arg(i);
            break;
        case 2:
            node = activity;
            xml = QStringLiteral("<activity xmlns='%1'><working><coding/></working><text>item %2</text></activity>")
                      .arg(activity)
                      .arg(i);
            break;
        case 3:
            node = geoloc;
            xml = QStringLiteral("<geoloc xmlns='%1'><lat>52.%2</lat><lon>13.4</lon><locality>Kivora Town</locality>"
                                 "<country>Example</country></geoloc>")
                      .arg(geoloc)
                      .arg(i);
            break;
        default:
            node = mood;
            xml = QStringLiteral("<mood xmlns='%1'/>").arg(mood);
            break;
        }
        out.append({ from, node, XMPP::PubSubItem(QStringLiteral("current"), element(doc, xml)) });
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    const UserAccount record = rosterRecord(QStringLiteral("bench"), contacts, 20);
    auto *account = new KivAccount(record, contactList);
    PEPManager *pep = account->pepManager();
    const QList<Notification> pending = notifications(record, count);

    // Let the account finish what it queued at construction before measuring.
    QCoreApplication::processEvents();
    resetPeakRss();
    const long before = statusKiB("VmRSS:");

    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    int next = 0;
    qint64 longestNs = 0;
    QElapsedTimer total;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        QElapsedTimer one;
        one.start();
        const Notification &n = pending.at(next++);
        emit pep->itemPublished(n.from, n.node, n.item);
        longestNs = qMax(longestNs, one.nsecsElapsed());
        // Stopped here: the catch-up below runs the event loop again, and a timer left
        // going would read past the last notification.
        if (next == pending.size()) {
            turn.stop();
            loop.quit();
        }
    });
    total.start();
    turn.start();
    loop.exec();
    const qint64 totalNs = total.nsecsElapsed();
    // The views and the contact-updates manager catch up on queued work.
    QCoreApplication::processEvents();

    std::printf("contacts: %d, notifications: %d\n", contacts, count);
    std::printf("time to apply all: %.1f ms (%.1f us per notification)\n", totalNs / 1e6, totalNs / 1e3 / count);
    std::printf("longest event-loop turn: %.3f ms\n", longestNs / 1e6);
    int withTune = 0;
    for (const XMPP::RosterItem &item : record.roster) {
        const UserListItem *entry = account->find(item.jid());
        withTune += entry && !entry->tune().isEmpty();
    }
    std::printf("records showing a tune afterwards: %d\n", withTune);
    std::printf("extra memory: %ld KiB resident (peak %ld KiB)\n", statusKiB("VmRSS:") - before, peakRssKiB());

    delete account;
    delete environment;
    return 0;
}
