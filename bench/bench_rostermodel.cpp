// The roster model with 10,000 contacts in 200 groups over 2 accounts: time to build the
// tree, time for a storm of 10,000 presence changes to be committed, and memory used.
#include "processmemory.h"
#include "rosterrecords.h"

#include "contactlistmodel.h"
#include "contactlistproxymodel.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>

// The order of steps decides what is measured: contacts first, then the memory baseline, the model
// and proxy, the presence storm, and last a second model for comparison.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dataDir = QDir::tempPath() + QStringLiteral("/kivora-bench-rostermodel");
    qputenv("KIVDATADIR", dataDir.toLocal8Bit());
    QApplication app(argc, argv);
    QTextStream out(stdout);

    KivContactList contactList(nullptr);
    contactList.setShowOffline(true);
    new KivAccount(rosterRecord(QStringLiteral("a1"), 5000, 100), &contactList);
    new KivAccount(rosterRecord(QStringLiteral("a2"), 5000, 100), &contactList);

    QElapsedTimer timer;
    // Read once the accounts exist, so the memory figures leave out the contacts created above.
    const long baseline = statusKiB("VmRSS:");
    timer.start();
    ContactListModel model(&contactList);
    model.configure(true, true);
    ContactListProxyModel proxy;
    proxy.setSourceModel(&model);
    const qint64 buildMs = timer.elapsed();
    const long afterBuild = statusKiB("VmRSS:");

    QEventLoop loop;
    // The loop ends at the first dataChanged. A quit before exec() has no effect, so the figure
    // relies on the model reporting changes from the event loop and not from within update().
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &loop, &QEventLoop::quit);
    timer.restart();
    for (KivContact *contact : contactList.contacts()) {
        // A local item: the added resource reaches the contact through update().
        UserListItem item = contact->userListItem();
        item.userResourceList().append(
            ContactResource(XMPP::Resource(QStringLiteral("pc"), XMPP::Status(XMPP::Status::Online))));
        contact->update(item);
    }
    loop.exec();
    const qint64 stormMs = timer.elapsed();
    const long afterStorm = statusKiB("VmRSS:");

    qint64 twoStepMs = 0;
    {
        // For comparison: switching account items and then groups on builds the tree twice.
        timer.restart();
        // Built after the last memory reading, so this second tree stays out of the memory figures
        // although the first model is still alive on the same list.
        ContactListModel twoStep(&contactList);
        twoStep.setAccountsEnabled(true);
        twoStep.setGroupsEnabled(true);
        ContactListProxyModel twoStepProxy;
        twoStepProxy.setSourceModel(&twoStep);
        twoStepMs = timer.elapsed();
    }

    out << "contacts: " << contactList.contacts().size() << "\n"
        << "build model and proxy: " << buildMs << " ms (target < 200 ms)\n"
        << "build with account items, then groups switched on: " << twoStepMs << " ms\n"
        << "presence storm committed: " << stormMs << " ms (target < 500 ms)\n"
        << "memory over baseline: " << (afterBuild - baseline) / 1024.0 << " MB after build, "
        << (afterStorm - baseline) / 1024.0 << " MB after the storm (target < 50 MB)\n";
    out.flush();
    QDir(dataDir).removeRecursively();
    return 0;
}
