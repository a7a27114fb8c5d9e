/*
 * Covers network interface discovery at three levels: the Qt-based provider against
 * QNetworkInterface, the provider registry's order, and the manager that announces interfaces and
 * shares a worker thread. The expected values are read from the machine the test runs on, so no
 * interface names are built in.
 */
#include "netglobal.h"
#include "netinterface.h"
#include "nettracker_p.h"
#include "velknetprovider.h"
#include "velkqtnet.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

class NetInterfaceTest : public QObject {
    Q_OBJECT

private slots:
    void qtProviderReportsEveryInterfaceUnfiltered()
    {
        VelkQtNet provider;
        QSignalSpy updated(&provider, &VelkQtNet::updated);
        provider.startWatching();
        // Starting to watch emits nothing by itself; the list can be read straight away, and the
        // explicit check() below brings the single notice.
        QCOMPARE(updated.count(), 0);
        const QList<NetInterfaceProvider::InterfaceRecord> records = provider.interfaceList();
        const QList<QNetworkInterface> system = QNetworkInterface::allInterfaces();
        QCOMPARE(records.size(), system.size());
        bool sawLoopback = false;
        // Records are compared by position, so the provider must keep the system's order as well
        // as its contents.
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).id, system.at(i).name());
            QCOMPARE(records.at(i).loopback, system.at(i).flags().testFlag(QNetworkInterface::IsLoopBack));
            QCOMPARE(records.at(i).addresses.size(), system.at(i).addressEntries().size());
            sawLoopback = sawLoopback || records.at(i).loopback;
        }
        QVERIFY(sawLoopback);
        provider.check();
        QCOMPARE(updated.count(), 1);
    }

    void registryOffersInterfaceProviderBeforeNameProvider()
    {
        const QList<VelkNetProvider *> providers = netProviders();
        // Starting at -1 makes a missing provider visible: the first check fails if the interface
        // provider was not found, and the second if the name provider does not directly follow it.
        int net = -1, name = -1;
        for (int i = 0; i < providers.size(); ++i) {
            const QByteArray cls = providers.at(i)->metaObject()->className();
            if (cls == "XMPP::VelkQtNetProvider")
                net = i;
            else if (cls == "XMPP::VelkQtNameProvider")
                name = i;
        }
        QVERIFY(net >= 0);
        QCOMPARE(name, net + 1);
        // The caller owns the provider it gets from the factory, hence the scoped pointer.
        QScopedPointer<NetInterfaceProvider> made(providers.at(net)->makeInterfaceProvider());
        QVERIFY(qobject_cast<VelkQtNet *>(made.data()));
    }

    void managerAnnouncesNonLoopbackInterfaces()
    {
        NetInterfaceManager manager;
        QSignalSpy available(&manager, &NetInterfaceManager::interfaceAvailable);
        QStringList expected;
        for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
            if (!ni.flags().testFlag(QNetworkInterface::IsLoopBack))
                expected.append(ni.name());
        }
        // With nothing to announce, the checks below would have no first interface to build a
        // handle from.
        if (expected.isEmpty())
            QSKIP("no interface besides loopback here");
        // Announcements arrive through the event loop, which is why the spy can be attached after
        // the manager is constructed.
        QTRY_COMPARE(available.count(), expected.size());
        QStringList announced;
        for (const QList<QVariant> &args : std::as_const(available))
            announced.append(args.first().toString());
        QCOMPARE(announced, expected);
        QCOMPARE(manager.interfaces(), expected);

        NetInterface handle(expected.first(), &manager);
        QVERIFY(handle.isValid());
        NetInterface unknown("no-such-interface", &manager);
        QVERIFY(!unknown.isValid());

        // A burst of notices with nothing changed announces nothing again.
        QSignalSpy gone(&handle, &NetInterface::unavailable);
        // Borrows the manager's running worker thread to send the notices by hand; acquire() and
        // release() must stay paired.
        NetTrackerThread *thread = NetTrackerThread::acquire();
        emit thread->updated();
        emit thread->updated();
        thread->release();
        KivoraTest::expectNothingFor(30);
        QCOMPARE(available.count(), expected.size());
        QCOMPARE(gone.count(), 0);
        QVERIFY(handle.isValid());
    }

    void managersShareOneWorkerThread()
    {
        QPointer<NetTrackerThread> first;
        {
            NetInterfaceManager a;
            NetInterfaceManager b;
            // This third reference is given back while both managers still hold theirs, so the
            // release must not end the thread. The QPointer shows that, since it turns null when
            // its object is deleted.
            first = NetTrackerThread::acquire();
            QVERIFY(first->isRunning());
            QVERIFY(first->tracker());
            first->release();
            QVERIFY(first);
        }
        // The last manager stopped and deleted the thread.
        QVERIFY(!first);
        // A manager created after the shared thread is gone must get a new, running one.
        NetInterfaceManager again;
        QPointer<NetTrackerThread> second = NetTrackerThread::acquire();
        QVERIFY(second->isRunning());
        second->release();
    }
};

KIVORA_TEST(NetInterfaceTest)

#include "tst_netinterface.moc"
