#include "testregistry.h"

#include "eventqueue.h"
#include "kivevent.h"
#include "testwait.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace {

KivEvent::Ptr queuedChatFrom(const QString &from, bool encrypted = false)
{
    XMPP::Message message(XMPP::Jid(QStringLiteral("me@example.org")));
    message.setFrom(XMPP::Jid(from));
    message.setType(XMPP::Message::Chat);
    message.setBody(QStringLiteral("hello from ") + from);
    message.setWasEncrypted(encrypted);
    KivEvent::Ptr event(new MessageEvent(message));
    event->setJid(message.from());
    return event;
}

// The senders of the events a file and its journal hold, read without changing them.
QStringList sendersOnDisk(const QString &fileName)
{
    EventQueue queue(nullptr);
    QStringList senders;
    QObject::connect(&queue, &EventQueue::eventFromXml, &queue,
        [&senders](const KivEvent::Ptr &event) { senders.append(event->from().full()); });
    queue.fromFile(fileName);
    return senders;
}

} // namespace

// When a queued event counts as safe from a crash: the queue tells whoever waits once a
// save holds it, at once when it keeps no copy, and that a save failed.
class QueueWritesTest : public QObject {
    Q_OBJECT

private slots:
    void eventsAreReportedOnceASaveHoldsThem_data()
    {
        QTest::addColumn<int>("queuedBefore");
        QTest::newRow("whole file") << 0;
        QTest::newRow("journal") << EventQueue::wholeFileLimit * 2;
    }

    void eventsAreReportedOnceASaveHoldsThem()
    {
        QFETCH(int, queuedBefore);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("events.xml"));
        EventQueue queue(nullptr);
        queue.setFileName(fileName);
        queue.loadFile();
        for (int i = 0; i < queuedBefore; ++i) {
            queue.enqueue(queuedChatFrom(QStringLiteral("c%1@example.org").arg(i)));
            queue.save();
        }
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("fresh@example.org"));
        queue.enqueue(event);
        QList<bool> answers;
        bool foundWhenAnswered = false;
        queue.whenWritten(event, [&](bool ok) {
            answers.append(ok);
            foundWhenAnswered = sendersOnDisk(fileName).contains(QStringLiteral("fresh@example.org"));
        });
        // The save comes at the end of the event loop's turn.
        QVERIFY(answers.isEmpty());
        QTRY_COMPARE(answers.size(), 1);
        QVERIFY(answers.first());
        QVERIFY(foundWhenAnswered);
        if (queuedBefore > 0)
            QVERIFY(QFile::exists(EventQueue::journalFileName(fileName)));
    }

    void eventsThatNeedNoSaveAreReportedAtOnce_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("savedBefore");
        // What arrived encrypted is never written in clear.
        QTest::newRow("kept in memory only") << true << false << false;
        QTest::newRow("no longer queued") << false << true << false;
        QTest::newRow("written already") << false << false << true;
    }

    void eventsThatNeedNoSaveAreReportedAtOnce()
    {
        QFETCH(bool, encrypted);
        QFETCH(bool, taken);
        QFETCH(bool, savedBefore);
        QTemporaryDir dir;
        EventQueue queue(nullptr);
        queue.setFileName(dir.filePath(QStringLiteral("events.xml")));
        queue.loadFile();
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("bob@example.org"), encrypted);
        queue.enqueue(event);
        if (taken)
            queue.dequeue(event);
        if (savedBefore)
            queue.save();
        QList<bool> answers;
        queue.whenWritten(event, [&answers](bool ok) { answers.append(ok); });
        QCOMPARE(answers, QList<bool> { true });
    }

    // A queue that has no file yet, or is reading it back, holds nothing on disk: the
    // answer waits for the save that follows the load, and comes with the event in the file.
    void eventsQueuedBeforeTheFileWaitForItsSave_data()
    {
        QTest::addColumn<bool>("whileReading");
        QTest::newRow("no file yet") << false;
        QTest::newRow("while the file is read") << true;
    }

    void eventsQueuedBeforeTheFileWaitForItsSave()
    {
        QFETCH(bool, whileReading);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("events.xml"));
        if (whileReading) {
            EventQueue earlier(nullptr);
            earlier.enqueue(queuedChatFrom(QStringLiteral("earlier@example.org")));
            QVERIFY(earlier.toFile(fileName));
        }
        EventQueue queue(nullptr);
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("fresh@example.org"));
        QList<bool> answers;
        bool foundWhenAnswered = false;
        const auto queueFresh = [&] {
            queue.enqueue(event);
            queue.whenWritten(event, [&](bool ok) {
                answers.append(ok);
                foundWhenAnswered = sendersOnDisk(fileName).contains(QStringLiteral("fresh@example.org"));
            });
        };
        if (whileReading) {
            // Comes in while the file's first event is being read.
            QObject::connect(&queue, &EventQueue::eventFromXml, &queue, [&](const KivEvent::Ptr &read) {
                queue.enqueue(read);
                queueFresh();
                QVERIFY(answers.isEmpty());
            });
        } else {
            queueFresh();
            KivoraTest::expectNothingFor(50);
            QVERIFY(answers.isEmpty());
        }
        queue.setFileName(fileName);
        queue.loadFile();
        QCOMPARE(answers, QList<bool> { true });
        QVERIFY(foundWhenAnswered);
    }

    // Opened by the user before the save, the event is no longer the queue's to keep.
    void anEventTakenBeforeTheSaveIsReportedWithIt()
    {
        QTemporaryDir dir;
        EventQueue queue(nullptr);
        queue.setFileName(dir.filePath(QStringLiteral("events.xml")));
        queue.loadFile();
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("bob@example.org"));
        queue.enqueue(event);
        QList<bool> answers;
        queue.whenWritten(event, [&answers](bool ok) { answers.append(ok); });
        queue.dequeue(event);
        QVERIFY(answers.isEmpty());
        queue.save();
        QCOMPARE(answers, QList<bool> { true });
    }

    void aFailedSaveIsReported()
    {
        QTemporaryDir dir;
        // A file where its folder should be: the save cannot write anything.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString fileName = blocker.fileName() + QStringLiteral("/events.xml");
        EventQueue queue(nullptr);
        queue.setFileName(fileName);
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("bob@example.org"));
        queue.enqueue(event);
        QList<bool> answers;
        queue.whenWritten(event, [&answers](bool ok) { answers.append(ok); });
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^AtomicXmlFile::saveDocument\\(\\): Unable")));
        QTRY_COMPARE(answers, QList<bool> { false });
    }

    // The account's file goes (the account is being removed): nothing is left to wait for.
    void droppingTheFileEndsTheWait()
    {
        QTemporaryDir dir;
        EventQueue queue(nullptr);
        queue.setFileName(dir.filePath(QStringLiteral("events.xml")));
        queue.loadFile();
        const KivEvent::Ptr event = queuedChatFrom(QStringLiteral("bob@example.org"));
        queue.enqueue(event);
        QList<bool> answers;
        queue.whenWritten(event, [&answers](bool ok) { answers.append(ok); });
        queue.setFileName(QString());
        QCOMPARE(answers, QList<bool> { true });
    }
};

KIVORA_TEST(QueueWritesTest)
#include "tst_queuewrites.moc"
