#include "testregistry.h"

#include "conversations.h"
#include "conversationview.h"
#include "eventqueue.h"
#include "eventqueuescript.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "programdirs.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

KivEvent::Ptr eventOfPriority(int priority, const QString &from)
{
    const XMPP::Jid jid(from);
    KivEvent::Ptr event;
    switch (priority) {
    case 2:
        event = KivEvent::Ptr(new AuthEvent(jid, QStringLiteral("subscribe"), nullptr));
        break;
    case -1:
        event = KivEvent::Ptr(new PluginEvent(0, from, QStringLiteral("plug-in"), nullptr));
        break;
    default: {
        XMPP::Message message(XMPP::Jid(QStringLiteral("me@x.org")));
        message.setFrom(jid);
        message.setType(priority == 0 ? XMPP::Message::Headline : XMPP::Message::Chat);
        event = KivEvent::Ptr(new MessageEvent(message));
    }
    }
    event->setJid(jid);
    return event;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything on disk beside a queue file, the journal's records decoded.
QByteArray diskText(const QString &folder)
{
    QByteArray text;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &info : files) {
        const QByteArray content = readFile(info.filePath());
        text += content;
        for (const QByteArray &line : content.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 4 && fields.at(0) == "+")
                text += QByteArray::fromBase64(fields.at(3));
        }
    }
    return text;
}

// The bodies a fresh queue reads back from a file, in queue order; the load folds the
// journal into the file.
QStringList reloaded(const QString &fileName)
{
    EventQueue queue(nullptr);
    QStringList bodies;
    QObject::connect(&queue, &EventQueue::eventFromXml, &queue, [&](const KivEvent::Ptr &event) {
        bodies.append(static_cast<MessageEvent *>(event.data())->message().body());
        queue.enqueue(event);
    });
    queue.setFileName(fileName);
    queue.loadFile();
    queue.setFileName(QString());
    return bodies;
}

QString queueHelper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tst_src_accounts_queuehelper");
}

} // namespace

// The account's queue of unread events: its order, ids and look-ups, and the file that
// keeps it across restarts.
class EventQueueTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &id) const
    {
        UserAccount account;
        account.id = id;
        account.name = QStringLiteral("Home");
        account.jid = QStringLiteral("alice@example.org");
        account.enabled = true;
        return account;
    }

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        delete environment;
        environment = nullptr;
    }

    void ordersByPriorityKeepingArrivalOrder()
    {
        EventQueue queue(nullptr);
        QCOMPARE(queue.nextId(), -1);
        QList<KivEvent::Ptr> events;
        const QList<int> priorities { 1, 2, 1, 0, 2, -1, 1 };
        for (int i = 0; i < priorities.size(); ++i) {
            events.append(eventOfPriority(priorities.at(i), QStringLiteral("c%1@x.org").arg(i)));
            queue.enqueue(events.last());
        }
        const QList<int> expected { 1, 4, 0, 2, 6, 3, 5 };
        QList<QPair<int, KivEvent::Ptr>> all;
        for (int i = 0; i < priorities.size(); ++i)
            all += queue.eventsFor(XMPP::Jid(QStringLiteral("c%1@x.org").arg(i)), false);
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // Ids follow the order of enqueueing.
        for (int i = 1; i < all.size(); ++i)
            QCOMPARE(all.at(i).first, all.at(i - 1).first + 1);

        QList<KivEvent::Ptr> order;
        while (KivEvent::Ptr next = queue.peekNext()) {
            order.append(next);
            queue.dequeue(next);
        }
        QCOMPARE(order.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(order.at(i), events.at(expected.at(i)));
    }

    void lookUpsAndClearing()
    {
        EventQueue queue(nullptr);
        QSignalSpy changed(&queue, &EventQueue::queueChanged);
        queue.clear();
        QCOMPARE(changed.count(), 1);
        queue.clear(XMPP::Jid(QStringLiteral("nobody@x.org")));
        QCOMPARE(changed.count(), 1);

        const KivEvent::Ptr chat = eventOfPriority(1, QStringLiteral("bob@x.org/pc"));
        const KivEvent::Ptr auth = eventOfPriority(2, QStringLiteral("bob@x.org"));
        const KivEvent::Ptr other = eventOfPriority(1, QStringLiteral("carol@x.org/pc"));
        queue.enqueue(chat);
        queue.enqueue(auth);
        queue.enqueue(other);
        QCOMPARE(queue.count(XMPP::Jid(QStringLiteral("bob@x.org")), false), 2);
        QCOMPARE(queue.count(XMPP::Jid(QStringLiteral("bob@x.org")), true), 1);
        QCOMPARE(queue.peekFirstChat(XMPP::Jid(QStringLiteral("bob@x.org")), false), chat);
        QVERIFY(!queue.hasChats(XMPP::Jid(QStringLiteral("bob@x.org/phone")), true));

        changed.clear();
        queue.dequeue(KivEvent::Ptr());
        queue.dequeue(eventOfPriority(1, QStringLiteral("bob@x.org")));
        QCOMPARE(changed.count(), 0);

        QList<KivEvent::Ptr> taken;
        queue.extractChats(&taken, XMPP::Jid(QStringLiteral("bob@x.org")), false, false);
        QCOMPARE(taken, QList<KivEvent::Ptr>({ chat }));
        QCOMPARE(queue.count(), 3);
        queue.extractMessages(&taken);
        QCOMPARE(taken, QList<KivEvent::Ptr>({ chat, chat, other }));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(queue.dequeue(XMPP::Jid(QStringLiteral("bob@x.org")), false), auth);
        QCOMPARE(queue.count(), 0);
    }

    void savesAndRestoresAcrossRestart()
    {
        const UserAccount settings = record(QStringLiteral("{restart-test}"));
        QString fileName;
        {
            auto *account = new KivAccount(settings, contactList);
            QSignalSpy loaded(account->eventQueue(), &EventQueue::fileLoaded);
            QVERIFY(loaded.wait());
            fileName = EventQueue::fileNameFor(account->id());
            const QString base = QFileInfo(fileName).fileName();
            QVERIFY(base.startsWith(QLatin1String("events-")) && base.endsWith(QLatin1String(".xml")));
            QCOMPARE(base, base.toLower());
            QCOMPARE(QFileInfo(fileName).absolutePath(),
                QDir::cleanPath(ProgramInfo::activeProfilePath(ProgramInfo::DataDir)));
            XMPP::Message message(XMPP::Jid(QStringLiteral("alice@example.org")));
            message.setFrom(XMPP::Jid(QStringLiteral("bob@example.org/pc")));
            message.setBody(QStringLiteral("hello"));
            KivEvent::Ptr messageEvent(new MessageEvent(message, account));
            messageEvent->setJid(XMPP::Jid(QStringLiteral("bob@example.org")));
            KivEvent::Ptr authEvent(
                new AuthEvent(XMPP::Jid(QStringLiteral("carol@example.org")), QStringLiteral("subscribe"), account));
            authEvent->setJid(XMPP::Jid(QStringLiteral("carol@example.org")));
            account->eventQueue()->enqueue(messageEvent);
            account->eventQueue()->enqueue(authEvent);
            delete account;
        }

        QCOMPARE(QFileInfo(fileName).permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther | QFile::ReadOwner
                    | QFile::WriteOwner),
            QFile::ReadOwner | QFile::WriteOwner);
        QDomDocument doc;
        QVERIFY(doc.setContent(readFile(fileName)));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("eventQueue"));
        QCOMPARE(root.attribute(QStringLiteral("version")), QStringLiteral("1.0"));
        QCOMPARE(root.firstChildElement().tagName(), QStringLiteral("progver"));
        QCOMPARE(root.firstChildElement().text(), ProgramInfo::programVersion());
        const QDomElement first = root.firstChildElement(QStringLiteral("event"));
        QCOMPARE(first.attribute(QStringLiteral("type")), QStringLiteral("AuthEvent"));
        QStringList children;
        for (QDomElement c = first.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children.append(c.tagName());
        QCOMPARE(children, QStringList({ "originLocal", "late", "ts", "jid", "account", "from", "authType", "nick" }));
        QCOMPARE(first.firstChildElement(QStringLiteral("account")).text(), QStringLiteral("Home"));
        const QDomElement second = first.nextSiblingElement(QStringLiteral("event"));
        QCOMPARE(second.attribute(QStringLiteral("type")), QStringLiteral("MessageEvent"));
        QCOMPARE(second.lastChildElement().tagName(), QStringLiteral("message"));

        const QByteArray saved = readFile(fileName);
        auto *again = new KivAccount(settings, contactList);
        // Read from the event loop, not inside the constructor.
        QCOMPARE(again->eventQueue()->count(), 0);
        QSignalSpy loaded(again->eventQueue(), &EventQueue::fileLoaded);
        QVERIFY(loaded.wait());
        QCOMPARE(again->eventQueue()->count(), 2);
        const KivEvent::Ptr next = again->eventQueue()->peekNext();
        QCOMPARE(next->type(), int(KivEvent::Auth));
        QCOMPARE(next->account(), again);
        QCOMPARE(next->jid().full(), QStringLiteral("carol@example.org"));
        const KivEvent::Ptr message = again->eventQueue()->peek(XMPP::Jid(QStringLiteral("bob@example.org")), false);
        QVERIFY(message);
        QCOMPARE(static_cast<MessageEvent *>(message.data())->message().body(), QStringLiteral("hello"));
        // One save after the whole load: the previous file is the backup, untouched.
        QCOMPARE(readFile(fileName + QStringLiteral(".backup")), saved);
        again->deleteQueueFile();
        delete again;
        QVERIFY(!QFile::exists(fileName));
    }

    void changesOfOneTurnAreWrittenOnce()
    {
        auto *account = new KivAccount(record(QStringLiteral("one-turn")), contactList);
        EventQueue *queue = account->eventQueue();
        QSignalSpy loaded(queue, &EventQueue::fileLoaded);
        QVERIFY(loaded.wait());
        const QString fileName = EventQueue::fileNameFor(account->id());
        QSignalSpy saved(queue, &EventQueue::saved);
        for (const QString &from : { QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org") })
            queue->enqueue(eventOfPriority(1, from));
        QVERIFY(saved.isEmpty());
        QVERIFY(saved.wait());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toBool(), true);
        QDomDocument doc;
        QVERIFY(doc.setContent(readFile(fileName)));
        QCOMPARE(doc.documentElement().elementsByTagName(QStringLiteral("event")).size(), 3);

        // Removing the account's file also drops what was about to be written.
        queue->enqueue(eventOfPriority(2, QStringLiteral("d@x.org")));
        QVERIFY(queue->savePending());
        account->deleteQueueFile();
        QVERIFY(!queue->savePending());
        delete account;
        QVERIFY(!QFile::exists(fileName));
    }

    void openingTakesTheNextEventOfItsContact()
    {
        KivAccount account(record(QStringLiteral("opening")), contactList);
        QList<QPair<KivEvent::Ptr, int>> opened;
        environment->eventOpener = [&opened](const KivEvent::Ptr &event, KivAccount::ActivationType at) {
            opened.append({ event, int(at) });
        };
        const KivEvent::Ptr chat = eventOfPriority(1, QStringLiteral("bob@x.org"));
        const KivEvent::Ptr auth = eventOfPriority(2, QStringLiteral("carol@x.org"));
        const KivEvent::Ptr plugin = eventOfPriority(-1, QStringLiteral("erin@x.org"));
        account.enqueueEvent(chat, KivAccount::ActivateIncoming);
        account.eventQueue()->enqueue(auth);
        account.enqueueEvent(plugin, KivAccount::ActivateIncoming);
        QSignalSpy pluginActivated(static_cast<PluginEvent *>(plugin.data()), &PluginEvent::activated);

        // The highest priority first; a sender the account does not know gets an entry.
        QVERIFY(!account.find(auth->jid()));
        account.openNextEvent(KivAccount::ActivatePassive);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).first, auth);
        QCOMPARE(opened.at(0).second, int(KivAccount::ActivatePassive));
        QVERIFY(account.find(auth->jid()) && !account.find(auth->jid())->inList());

        account.actionDefault(XMPP::Jid(QStringLiteral("bob@x.org")));
        account.actionDefault(XMPP::Jid(QStringLiteral("nobody@x.org")));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).first, chat);
        QCOMPARE(opened.at(1).second, int(KivAccount::ActivateByUser));
        // Opening does not read: the event stays queued until its window takes it.
        QCOMPARE(account.eventQueue()->count(), 3);

        // A plug-in's event goes back to the plug-in and leaves the queue.
        account.actionRecvEvent(XMPP::Jid(QStringLiteral("erin@x.org")));
        QCOMPARE(pluginActivated.count(), 1);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(account.eventQueue()->count(), 2);
        environment->eventOpener = {};
    }

    void queuedChatsFlushIntoTheChatWindow()
    {
        KivAccount account(record(QStringLiteral("flushing")), contactList);
        QStringList shown;
        struct ChatWindow : ConversationView {
            bool takesLiveMessage(bool, bool *) override { return true; }
        } window;
        const XMPP::Jid bob(QStringLiteral("bob@x.org"));
        auto chatFrom = [&](const QString &body, XMPP::Message::Type type) {
            XMPP::Message message(account.jid());
            message.setFrom(XMPP::Jid(QStringLiteral("bob@x.org/pc")));
            message.setType(type);
            message.setBody(body);
            KivEvent::Ptr event(new MessageEvent(message, &account));
            event->setJid(bob);
            account.eventQueue()->enqueue(event);
            return event;
        };
        const KivEvent::Ptr seen = chatFrom(QStringLiteral("seen"), XMPP::Message::Chat);
        static_cast<MessageEvent *>(seen.data())->setSentToChatDlg(true);
        chatFrom(QStringLiteral("unseen"), XMPP::Message::Chat);
        const KivEvent::Ptr normal = chatFrom(QStringLiteral("normal"), XMPP::Message::Normal);

        // Without a window they wait in the queue.
        QVERIFY(!account.flushQueuedChats(bob, true));
        QCOMPARE(account.eventQueue()->count(), 3);

        Conversation *conversation = account.conversations()->open(bob);
        conversation->setView(&window);
        QObject::connect(conversation, &Conversation::messageAdded, conversation,
            [&](int index) { shown.append(conversation->timeline().at(index).message.body()); });
        QVERIFY(account.flushQueuedChats(bob, false));
        QCOMPARE(shown, QStringList({ QStringLiteral("unseen") }));
        QCOMPARE(account.eventQueue()->count(), 3);
        // Read: they leave the queue, and none is shown a second time.
        account.chatMessagesRead(bob);
        QCOMPARE(shown, QStringList({ QStringLiteral("unseen") }));
        QCOMPARE(account.eventQueue()->count(), 1);
        QCOMPARE(account.eventQueue()->peekNext(), normal);
    }

    void ownMoodAndActivityChangesAreSignalled()
    {
        KivAccount account(record(QStringLiteral("mood")), contactList);
        QSignalSpy moods(&account, &KivAccount::moodChanged);
        QSignalSpy activities(&account, &KivAccount::activityChanged);
        UserListItem *self = account.firstContactMatching(account.jid());
        QVERIFY(self && self->isSelf());
        self->setMood(Mood(9, QStringLiteral("rain")));
        account.notifyContactUpdate(*self);
        account.notifyContactUpdate(*self);
        QCOMPARE(moods.count(), 1);
        QCOMPARE(activities.count(), 0);
        QCOMPARE(account.mood().typeValue(), QStringLiteral("bored"));
        QCOMPARE(account.mood().text(), QStringLiteral("rain"));
        self->setActivity(Activity(11, 0, QString()));
        account.notifyContactUpdate(*self);
        QCOMPARE(moods.count(), 1);
        QCOMPARE(activities.count(), 1);
        QCOMPARE(account.activity().typeValue(), QStringLiteral("working"));
    }

    void clearingAContactKeyUpdatesTheContact()
    {
        KivAccount account(record(QStringLiteral("keys")), contactList);
        const XMPP::Jid bob(QStringLiteral("bob@x.org"));
        account.enqueueEvent(eventOfPriority(1, bob.full()), KivAccount::ActivateIncoming);
        account.find(bob)->setPublicKeyID(QStringLiteral("0123ABCD"));
        QSignalSpy updates(&account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact));
        account.clearContactKey(QStringLiteral("nobody@x.org"));
        QVERIFY(updates.isEmpty());
        account.clearContactKey(bob.full());
        QVERIFY(account.find(bob)->publicKeyID().isEmpty());
        QCOMPARE(updates.count(), 1);
    }

    void newEventsOpenAtOnceWhenTheOptionSaysSo_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("activation");
        QTest::addColumn<bool>("opened");
        QTest::newRow("chat, chat option")
            << "options.ui.chat.auto-popup" << 1 << int(KivAccount::ActivateIncoming) << true;
        QTest::newRow("chat, message option")
            << "options.ui.message.auto-popup" << 1 << int(KivAccount::ActivateIncoming) << false;
        QTest::newRow("headline") << "options.ui.message.auto-popup-headlines" << 0 << int(KivAccount::ActivateIncoming)
                                  << true;
        QTest::newRow("authorisation") << "options.ui.message.auto-popup" << 2 << int(KivAccount::ActivateIncoming)
                                       << true;
        QTest::newRow("read back from the file")
            << "options.ui.chat.auto-popup" << 1 << int(KivAccount::ActivateFromQueueFile) << false;
        QTest::newRow("plug-in") << "options.ui.message.auto-popup" << -1 << int(KivAccount::ActivateIncoming) << false;
    }

    void newEventsOpenAtOnceWhenTheOptionSaysSo()
    {
        QFETCH(QString, option);
        QFETCH(int, priority);
        QFETCH(int, activation);
        QFETCH(bool, opened);
        KivAccount account(record(QStringLiteral("auto-open")), contactList);
        QList<KivEvent::Ptr> seen;
        environment->eventOpener = [&seen](const KivEvent::Ptr &event, KivAccount::ActivationType) {
            seen.append(event);
        };
        KivOptions::instance()->setOption(option, true);
        const KivEvent::Ptr event = eventOfPriority(priority, QStringLiteral("bob@x.org"));
        account.enqueueEvent(event, KivAccount::ActivationType(activation));
        KivOptions::instance()->setOption(option, false);
        environment->eventOpener = {};
        QCOMPARE(seen, opened ? QList<KivEvent::Ptr>({ event }) : QList<KivEvent::Ptr>());
        QCOMPARE(account.eventQueue()->count(), 1);
    }

    void subscriptionNoticesAreQueuedByKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("autoAllow");
        QTest::addColumn<bool>("queued");
        QTest::newRow("request") << "subscribe" << false << true;
        QTest::newRow("request, allowed at once") << "subscribe" << true << false;
        QTest::newRow("granted") << "subscribed" << false << true;
        QTest::newRow("withdrawn by the contact") << "unsubscribe" << false << false;
        QTest::newRow("refused") << "unsubscribed" << false << true;
    }

    void subscriptionNoticesAreQueuedByKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, autoAllow);
        QFETCH(bool, queued);
        KivAccount account(record(QStringLiteral("subscriptions")), contactList);
        const QString option = QStringLiteral("options.subscriptions.automatically-allow-authorization");
        KivOptions::instance()->setOption(option, autoAllow);
        KivEvent::Ptr event(new AuthEvent(XMPP::Jid(QStringLiteral("bob@x.org")), kind, &account));
        account.routeEvent(event, KivAccount::ActivateIncoming);
        KivOptions::instance()->setOption(option, false);
        QCOMPARE(account.eventQueue()->count(), queued ? 1 : 0);
    }

    void unreadableQueuesLoadNothing_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("newer version") << "<eventQueue version='1.1'><event type='AuthEvent'><from>a@b.c</from>"
                                          "<authType>subscribe</authType></event></eventQueue>";
        QTest::newRow("other root") << "<queue version='1.0'><event type='AuthEvent'><from>a@b.c</from>"
                                       "<authType>subscribe</authType></event></queue>";
        QTest::newRow("not xml") << "<eventQueue version='1.0'><event";
    }

    void unreadableQueuesLoadNothing()
    {
        QFETCH(QString, content);
        const UserAccount settings
            = record(QStringLiteral("unreadable-") + QString::fromLatin1(QTest::currentDataTag()));
        KivAccount probe(settings, contactList);
        const QString fileName = EventQueue::fileNameFor(probe.id());
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
        file.close();
        KivAccount account(settings, contactList);
        QSignalSpy loaded(account.eventQueue(), &EventQueue::fileLoaded);
        QVERIFY(loaded.wait());
        QCOMPARE(account.eventQueue()->count(), 0);
        account.deleteQueueFile();
    }

    void unknownKindsAreSkippedAndBadEventsDropped()
    {
        EventQueue queue(nullptr);
        QSignalSpy read(&queue, &EventQueue::eventFromXml);
        QDomDocument doc;
        QVERIFY(doc.setContent(
            QStringLiteral("<eventQueue version='1.0'><progver>0</progver>"
                           "<event type='FileEvent'><from>a@b.c</from></event>"
                           "<event type='MessageEvent'><originLocal>false</originLocal></event>"
                           "<other/>"
                           "<event type='AuthEvent'><originLocal>false</originLocal><late>true</late><ts/>"
                           "<from>a@b.c</from><authType>subscribed</authType></event>"
                           "</eventQueue>")));
        const QDomElement root = doc.documentElement();
        QVERIFY(queue.fromXml(&root));
        QCOMPARE(read.count(), 1);
        const auto event = read.at(0).at(0).value<KivEvent::Ptr>();
        QCOMPARE(event->type(), int(KivEvent::Auth));
        QVERIFY(event->late());
        QVERIFY(event->jid().full().isEmpty());
        // The queue itself never inserts what it reads.
        QCOMPARE(queue.count(), 0);
    }

    void longQueuesAreJournalledAndReadBack()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("events-long.xml"));
        QStringList bodies;
        {
            EventQueue queue(nullptr);
            queue.setFileName(fileName);
            queue.loadFile();
            QList<KivEvent::Ptr> events;
            for (int i = 0; i < 300; ++i) {
                events.append(eventOfPriority(1, QStringLiteral("c%1@x.org").arg(i)));
                queue.enqueue(events.last());
                queue.save();
            }
            // A change of a long queue adds a record instead of rewriting the file.
            const qint64 fileSize = QFileInfo(fileName).size();
            const QString journal = EventQueue::journalFileName(fileName);
            const qint64 journalSize = QFileInfo(journal).size();
            queue.dequeue(events.takeAt(10));
            queue.dequeue(events.takeLast());
            events.append(eventOfPriority(1, QStringLiteral("new@x.org")));
            queue.enqueue(events.last());
            queue.save();
            QCOMPARE(QFileInfo(fileName).size(), fileSize);
            QVERIFY(QFileInfo(journal).size() > journalSize);
            QCOMPARE(QFileInfo(journal).permissions()
                    & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                QFileDevice::Permissions());
            for (const KivEvent::Ptr &event : std::as_const(events))
                bodies.append(event->from().full());
            // Quiet, the journal is folded into the file.
            queue.setQuietInterval(10);
            QSignalSpy saved(&queue, &EventQueue::saved);
            queue.enqueue(eventOfPriority(1, QStringLiteral("last@x.org")));
            bodies.append(QStringLiteral("last@x.org"));
            QTRY_VERIFY(!QFile::exists(journal));
            QVERIFY(saved.count() >= 2);
        }
        EventQueue queue(nullptr);
        QStringList read;
        connect(&queue, &EventQueue::eventFromXml, this,
            [&](const KivEvent::Ptr &event) { read.append(event->from().full()); });
        queue.setFileName(fileName);
        queue.loadFile();
        QCOMPARE(read, bodies);
    }

    void deletingTheQueueFileTakesItsJournalAlong()
    {
        const UserAccount settings = record(QStringLiteral("journalled"));
        {
            KivAccount account(settings, contactList);
            EventQueue *queue = account.eventQueue();
            QSignalSpy loaded(queue, &EventQueue::fileLoaded);
            QVERIFY(loaded.wait());
            const QString fileName = EventQueue::fileNameFor(account.id());
            KivEvent::Ptr first;
            for (int i = 0; i < 300; ++i) {
                const KivEvent::Ptr event = eventOfPriority(1, QStringLiteral("c%1@x.org").arg(i));
                if (!first)
                    first = event;
                queue->enqueue(event);
                queue->save();
            }
            queue->dequeue(first);
            queue->save();
            const QString journal = EventQueue::journalFileName(fileName);
            QVERIFY(QFile::exists(journal));
            account.deleteQueueFile();
            const QStringList leftovers { fileName, fileName + QStringLiteral(".temp"),
                fileName + QStringLiteral(".backup"), journal };
            for (const QString &name : leftovers)
                QVERIFY2(!QFile::exists(name), qPrintable(name));
        }
        // The next account under the same id starts with no events left behind.
        KivAccount again(settings, contactList);
        QSignalSpy loaded(again.eventQueue(), &EventQueue::fileLoaded);
        QVERIFY(loaded.wait());
        QCOMPARE(again.eventQueue()->count(), 0);
        again.deleteQueueFile();
    }

    void killedSaveLosesAndRepeatsNothing_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("firstStep");
        // Whether the step being saved is read back.
        QTest::addColumn<bool>("stepKept");
        QTest::newRow("short queue, new file cut") << "file-cut" << 5 << false;
        QTest::newRow("short queue, old file moved aside") << "file-moved" << 5 << true;
        QTest::newRow("short queue, new file in place") << "file-replaced" << 5 << true;
        QTest::newRow("journal record cut") << "journal-cut" << 150 << false;
        QTest::newRow("journal record written") << "journal-written" << 150 << true;
        QTest::newRow("folding, new file cut") << "file-cut" << 150 << false;
        QTest::newRow("folding, old file moved aside") << "file-moved" << 150 << true;
        QTest::newRow("folding, old journal left") << "file-replaced" << 150 << true;
    }

    void killedSaveLosesAndRepeatsNothing()
    {
        QFETCH(QString, point);
        QFETCH(int, firstStep);
        QFETCH(bool, stepKept);
        QVERIFY2(QFile::exists(queueHelper()), qPrintable(queueHelper()));
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("events-killed.xml"));
        QProcess child;
        child.start(queueHelper(), { fileName, QStringLiteral("1000"), point, QString::number(firstStep) });
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        const int done = lines.last().toInt();
        QVERIFY(done + 1 >= firstStep);
        QVERIFY(!diskText(dir.path()).contains("secret"));
        const QStringList expected = EventQueueScript::queueAfter(stepKept ? done + 1 : done);
        QCOMPARE(reloaded(fileName), expected);
        // The load wrote everything into the file; reading it again finds the same.
        QVERIFY(!QFile::exists(EventQueue::journalFileName(fileName)));
        QCOMPARE(reloaded(fileName), expected);
        QCOMPARE(QFileInfo(fileName).permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFileDevice::Permissions());
    }

    void killedAtRandomMomentsLosesAndRepeatsNothing()
    {
        QVERIFY2(QFile::exists(queueHelper()), qPrintable(queueHelper()));
        // The kill moments are random; a failure is repeated with the seed it prints.
        const quint32 seed = qEnvironmentVariableIsSet("KIVORA_KILLED_SAVE_SEED")
            ? quint32(qEnvironmentVariableIntValue("KIVORA_KILLED_SAVE_SEED"))
            : QRandomGenerator::system()->generate() & 0x7fffffff;
        qInfo("kill moments from seed %u (KIVORA_KILLED_SAVE_SEED=%u repeats them)", seed, seed);
        QRandomGenerator random(seed);
        for (int round = 0; round < 8; ++round) {
            QTemporaryDir dir;
            const QString fileName = dir.filePath(QStringLiteral("events-random.xml"));
            QProcess child;
            QSignalSpy finished(&child, &QProcess::finished);
            child.start(queueHelper(), { fileName, QStringLiteral("100000") });
            QVERIFY(child.waitForReadyRead(10000));
            QTimer::singleShot(int(random.bounded(1, 120)), &child, &QProcess::kill);
            QVERIFY2(finished.wait(10000), qPrintable(QStringLiteral("seed %1").arg(seed)));
            const int done = child.readAllStandardOutput().trimmed().split('\n').last().toInt();
            const QStringList read = reloaded(fileName);
            // The step being saved may have finished before its number was printed.
            QVERIFY2(read == EventQueueScript::queueAfter(done) || read == EventQueueScript::queueAfter(done + 1),
                qPrintable(QStringLiteral("after step %1, seed %2").arg(done).arg(seed)));
        }
    }
};

KIVORA_TEST(EventQueueTest)
#include "tst_eventqueue.moc"
