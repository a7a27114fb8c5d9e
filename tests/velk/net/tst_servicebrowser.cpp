/*
 * Tests browsing for and publishing local services through ServiceBrowser and
 * ServiceLocalPublisher, against a fake provider that the tests drive by hand. A start or publish
 * call leaves a record with an id at the fake; the test then emits provider signals with that id
 * and checks what reaches the public object. Other cases cover a missing provider, the teardown of
 * the shared state and the building of instance names. The fake exists only once a browse or
 * publication has made the manager look for it, so tests fetch it after the first call.
 */
#include "fakedns.h"

#include "netglobal_p.h"
#include "servicebrowser.h"
#include "serviceinstance.h"
#include "servicelocalpublisher.h"

#include <testregistry.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::ServiceBrowser;
using XMPP::ServiceInstance;
using XMPP::ServiceLocalPublisher;

namespace {

// Type and domain are fixed, so tests tell instances apart by name; the one attribute lets a test
// check that it survives delivery.
ServiceInstance printer(const QString &name)
{
    return ServiceInstance(
        name, QStringLiteral("_ipp._tcp"), QStringLiteral("local"), { { QStringLiteral("rp"), QByteArray("queue") } });
}

// The id under which the fake provider runs the browse of the given type.
int browseId(const QString &type)
{
    // Needs a provider that already exists, so call this only after something has started
    // browsing.
    const auto &browses = FakeDns::serviceProvider()->browses;
    for (auto it = browses.cbegin(); it != browses.cend(); ++it) {
        if (it.value().type == type)
            return it.key();
    }
    // No browse of that type is running.
    return -1;
}

} // namespace

class ServiceBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeDns::reset(); }

    void cleanup()
    {
        // Each test starts from a fresh manager that finds the fake service provider.
        FakeDns::reset();
        // The shared manager keeps the provider it found, so it has to go as well, or the next
        // test would inherit this one's.
        XMPP::teardownNetGlobal();
    }

    void browserHearsOnlyItsOwnInstances()
    {
        ServiceBrowser printers;
        ServiceBrowser chats;
        QSignalSpy printersUp(&printers, &ServiceBrowser::instanceAvailable);
        QSignalSpy printersDown(&printers, &ServiceBrowser::instanceUnavailable);
        QSignalSpy chatsUp(&chats, &ServiceBrowser::instanceAvailable);
        printers.start(QStringLiteral("_ipp._tcp"));
        chats.start(QStringLiteral("_presence._tcp"), QStringLiteral("example.test"));

        FakeServiceProvider *provider = FakeDns::serviceProvider();
        QVERIFY(provider);
        // Each browser has its own browse at the one shared provider.
        QCOMPARE(provider->browses.size(), 2);
        const int printersId = browseId(QStringLiteral("_ipp._tcp"));
        const int chatsId = browseId(QStringLiteral("_presence._tcp"));
        // No domain was given to start(), so the default applies.
        QCOMPARE(provider->browses.value(printersId).domain, QStringLiteral("local"));
        QCOMPARE(provider->browses.value(chatsId).domain, QStringLiteral("example.test"));

        emit provider->browse_instanceAvailable(printersId, printer(QStringLiteral("Hall")));
        emit provider->browse_instanceUnavailable(printersId, printer(QStringLiteral("Hall")));
        // Nobody browses under this id, and a publication's id is not a browse's.
        emit provider->browse_instanceAvailable(4711, printer(QStringLiteral("Ghost")));
        // The number is that of a live browse, but the signal belongs to publications, so it must
        // not reach the browser.
        emit provider->publish_published(printersId);

        QCOMPARE(printersUp.count(), 1);
        const auto hall = printersUp.at(0).at(0).value<ServiceInstance>();
        QCOMPARE(hall.instance(), QStringLiteral("Hall"));
        QCOMPARE(hall.attributes().value(QStringLiteral("rp")), QByteArray("queue"));
        QCOMPARE(printersDown.count(), 1);
        // Both browsers listen to the same provider, so this shows that events are sorted by id.
        QCOMPARE(chatsUp.count(), 0);
    }

    void browseErrorEndsTheBrowseWithoutAValue()
    {
        ServiceBrowser browser;
        QSignalSpy errors(&browser, &ServiceBrowser::error);
        QSignalSpy found(&browser, &ServiceBrowser::instanceAvailable);
        browser.start(QStringLiteral("_ipp._tcp"));
        FakeServiceProvider *provider = FakeDns::serviceProvider();
        const int id = browseId(QStringLiteral("_ipp._tcp"));
        // Removing the record by hand plays a provider that has already dropped the browse by the
        // time it reports the failure.
        provider->browses.remove(id);
        emit provider->browse_error(id, ServiceBrowser::ErrorGeneric);

        QCOMPARE(errors.count(), 1);
        // The provider passes an error code, but the browser's own signal carries no argument.
        QVERIFY(errors.at(0).isEmpty());
        // After the error the id is dead: neither a late instance nor a second error may get
        // through.
        emit provider->browse_instanceAvailable(id, printer(QStringLiteral("Late")));
        emit provider->browse_error(id, ServiceBrowser::ErrorGeneric);
        QCOMPARE(found.count(), 0);
        QCOMPARE(errors.count(), 1);
    }

    void errorReceiverMayRestartOrDeleteTheBrowser()
    {
        auto *browser = new ServiceBrowser;
        int errors = 0;
        // Runs inside the browser's own error signal. The first error restarts the browser, the
        // second deletes it, so the code that emits must not touch the browser's old state
        // afterwards.
        connect(browser, &ServiceBrowser::error, this, [&browser, &errors]() {
            if (++errors == 1) {
                browser->start(QStringLiteral("_again._tcp"));
            } else {
                delete browser;
                browser = nullptr;
            }
        });
        browser->start(QStringLiteral("_ipp._tcp"));
        FakeServiceProvider *provider = FakeDns::serviceProvider();
        const int first = browseId(QStringLiteral("_ipp._tcp"));
        provider->browses.remove(first);
        emit provider->browse_error(first, ServiceBrowser::ErrorGeneric);

        const int again = browseId(QStringLiteral("_again._tcp"));
        // The restart from within the handler really reached the provider, under the new type.
        QVERIFY(again >= 0);
        provider->browses.remove(again);
        emit provider->browse_error(again, ServiceBrowser::ErrorGeneric);
        QCOMPARE(errors, 2);
        // The handler nulls the pointer after the delete, so this confirms that the second branch
        // ran.
        QVERIFY(!browser);
        QVERIFY(provider->browses.isEmpty());
    }

    void stoppingRestartingOrDeletingEndsTheBrowseAtTheProvider()
    {
        auto *browser = new ServiceBrowser;
        QSignalSpy found(browser, &ServiceBrowser::instanceAvailable);
        browser->start(QStringLiteral("_ipp._tcp"));
        FakeServiceProvider *provider = FakeDns::serviceProvider();
        const int first = browseId(QStringLiteral("_ipp._tcp"));

        browser->start(QStringLiteral("_scanner._tcp"));
        // Starting again replaces the running browse: one record remains, not two.
        QCOMPARE(provider->browses.size(), 1);
        // Uses the id of the replaced browse, whose results must not show up in the new one.
        emit provider->browse_instanceAvailable(first, printer(QStringLiteral("Old")));
        QCOMPARE(found.count(), 0);

        browser->stop();
        QVERIFY(provider->browses.isEmpty());

        browser->start(QStringLiteral("_ipp._tcp"));
        // Remembered before the delete, because the record and its id are gone from the fake
        // afterwards.
        const int last = browseId(QStringLiteral("_ipp._tcp"));
        delete browser;
        QVERIFY(provider->browses.isEmpty());
        // A late event for the deleted browser is dropped, not delivered to freed memory.
        emit provider->browse_instanceAvailable(last, printer(QStringLiteral("Late")));
    }

    void publisherHearsPublishedAndKeepsItsPublication()
    {
        ServiceLocalPublisher publisher;
        QSignalSpy published(&publisher, &ServiceLocalPublisher::published);
        QSignalSpy errors(&publisher, &ServiceLocalPublisher::error);
        const QMap<QString, QByteArray> txt { { QStringLiteral("txtvers"), QByteArray("1") } };
        publisher.publish(QStringLiteral("alice@host"), QStringLiteral("_presence._tcp"), 5298, txt);

        FakeServiceProvider *provider = FakeDns::serviceProvider();
        QCOMPARE(provider->publications.size(), 1);
        // The fake chooses the id, so it is read back from the only record.
        const int id = provider->publications.keys().first();
        const auto publication = provider->publications.value(id);
        QCOMPARE(publication.instance, QStringLiteral("alice@host"));
        QCOMPARE(publication.type, QStringLiteral("_presence._tcp"));
        QCOMPARE(publication.port, 5298);
        QCOMPARE(publication.attributes, txt);

        // News about an extra record shares the id but is not news of the publication itself; the
        // next line has the right signal with a wrong id. Neither counts as published.
        emit provider->publish_extra_published(id);
        emit provider->publish_published(id + 100);
        QCOMPARE(published.count(), 0);
        emit provider->publish_published(id);
        QCOMPARE(published.count(), 1);
        QCOMPARE(errors.count(), 0);

        publisher.cancel();
        // Cancelling withdraws the publication at the provider, and the late confirmation below is
        // then ignored.
        QVERIFY(provider->publications.isEmpty());
        emit provider->publish_published(id);
        QCOMPARE(published.count(), 1);
    }

    void publishFailureReachesThePublisher()
    {
        ServiceLocalPublisher publisher;
        QSignalSpy errors(&publisher, &ServiceLocalPublisher::error);
        QSignalSpy published(&publisher, &ServiceLocalPublisher::published);
        publisher.publish(QStringLiteral("alice@host"), QStringLiteral("_presence._tcp"), 5298, {});
        FakeServiceProvider *provider = FakeDns::serviceProvider();
        const int id = provider->publications.keys().first();
        // As with browsing, the provider has forgotten the publication before it reports the
        // error.
        provider->publications.remove(id);
        emit provider->publish_error(id, ServiceLocalPublisher::ErrorConflict);

        QCOMPARE(errors.count(), 1);
        // Unlike a browse error, a publish error hands its reason on to the receiver.
        QCOMPARE(errors.at(0).at(0).value<ServiceLocalPublisher::Error>(), ServiceLocalPublisher::ErrorConflict);
        // Neither a late success nor a second error may follow the conflict, since the id is
        // finished.
        emit provider->publish_published(id);
        emit provider->publish_error(id, ServiceLocalPublisher::ErrorGeneric);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(published.count(), 0);
        // The publication is over: the next one is a new one.
        publisher.publish(QStringLiteral("alice@host"), QStringLiteral("_presence._tcp"), 5299, {});
        QCOMPARE(provider->publications.size(), 1);
        // The same publisher can be used again after a failure, and gets a new id instead of
        // reviving the failed one.
        QVERIFY(!provider->publications.contains(id));
    }

    void withoutServiceProviderBothFailFromTheEventLoop()
    {
        // Drop any manager first, so that the next browse has to look for a provider while none is
        // on offer.
        XMPP::teardownNetGlobal();
        FakeDns::setServiceProviderOffered(false);

        ServiceBrowser browser;
        ServiceLocalPublisher publisher;
        ServiceBrowser stopped;
        QSignalSpy browseErrors(&browser, &ServiceBrowser::error);
        QSignalSpy publishErrors(&publisher, &ServiceLocalPublisher::error);
        QSignalSpy stoppedErrors(&stopped, &ServiceBrowser::error);
        browser.start(QStringLiteral("_ipp._tcp"));
        publisher.publish(QStringLiteral("me"), QStringLiteral("_presence._tcp"), 5298, {});
        stopped.start(QStringLiteral("_ipp._tcp"));
        // Stopped before the event loop runs, so its pending failure must be cancelled; the last
        // check on its spy confirms that.
        stopped.stop();
        QVERIFY(!FakeDns::serviceProvider());
        // Both calls return before any error is emitted, so a caller never gets the failure from
        // inside its own start() or publish().
        QCOMPARE(browseErrors.count(), 0);
        QCOMPARE(publishErrors.count(), 0);

        QTRY_COMPARE(browseErrors.count(), 1);
        QTRY_COMPARE(publishErrors.count(), 1);
        QCOMPARE(
            publishErrors.at(0).at(0).value<ServiceLocalPublisher::Error>(), ServiceLocalPublisher::ErrorNoProvider);
        // Checked after the other two errors have arrived, when this one would have had its turn
        // as well.
        QCOMPARE(stoppedErrors.count(), 0);

        // A provider that turns up later is found by the next browse.
        FakeDns::setServiceProviderOffered(true);
        // The same browser that failed is used again, so a failed start leaves it fit for another.
        browser.start(QStringLiteral("_ipp._tcp"));
        QVERIFY(FakeDns::serviceProvider());
        QCOMPARE(FakeDns::serviceProvider()->browses.size(), 1);
    }

    void teardownLeavesBrowsersIdleAndHarmless()
    {
        auto *browser = new ServiceBrowser;
        auto *publisher = new ServiceLocalPublisher;
        QSignalSpy found(browser, &ServiceBrowser::instanceAvailable);
        browser->start(QStringLiteral("_ipp._tcp"));
        publisher->publish(QStringLiteral("me"), QStringLiteral("_presence._tcp"), 5298, {});
        QVERIFY(FakeDns::serviceProvider());

        // The browser and the publisher are both active here, so the provider disappears while
        // they still have work registered with it.
        XMPP::teardownNetGlobal();
        QVERIFY(!FakeDns::serviceProvider()); // the manager deleted its provider

        // Stopping and deleting now have no manager or provider to talk to, and must cope with
        // that.
        browser->stop();
        delete browser;
        delete publisher;
        QCOMPARE(found.count(), 0);
    }

    void instanceNameKeepsTheInstanceOneLabel_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << "Hall"
                               << "_ipp._tcp"
                               << "local" << QByteArray("Hall._ipp._tcp.local.");
        // The instance holds one dot and one backslash, and each gains a backslash in the full
        // name so that it is not read as a label break or an escape. The dots inside the type stay
        // plain because they do separate labels. The domain already ends in a dot, and the result
        // must not end in two.
        QTest::newRow("dots and backslashes") << "v1.2 \\ lab"
                                              << "_ipp._tcp"
                                              << "local." << QByteArray("v1\\.2 \\\\ lab._ipp._tcp.local.");
        // The literal is split because a hex escape takes in every hex digit that follows: joined
        // up, the "c" of "che" would become part of the escape. This row also gives the type a
        // trailing dot, which must not be doubled.
        QTest::newRow("utf-8") << QString::fromUtf8("K\xc3\xbc"
                                                    "che")
                               << "_ipp._tcp."
                               << "local"
                               << QByteArray("K\xc3\xbc"
                                             "che._ipp._tcp.local.");
    }

    void instanceNameKeepsTheInstanceOneLabel()
    {
        QFETCH(QString, instance);
        QFETCH(QString, type);
        QFETCH(QString, domain);
        QFETCH(QByteArray, name);
        const ServiceInstance made(instance, type, domain, {});
        const ServiceInstance copy = made;
        // The name is read from the copy, so copying must carry over everything it is built from.
        QCOMPARE(copy.name(), name);
        QCOMPARE(copy.instance(), instance);
        // A default-constructed instance gives an empty name, not a row of bare dots.
        QVERIFY(ServiceInstance().name().isEmpty());
    }
};

KIVORA_TEST(ServiceBrowserTest)

#include "tst_servicebrowser.moc"
