// Changes an account's event queue step by step, saving after each and printing the number
// of each finished step, until it is killed or, with a kill point, kills itself there.
//   tst_src_accounts_queuehelper <file> <steps> [<point> <first step>]
// A point is journal-cut (half a journal write done), journal-written, file-cut (the new
// file written beside the old one), file-moved (the old file moved to the backup, the new
// one not yet in place) or file-replaced (the new file in place, the old journal not yet
// removed); the kill comes at the first such moment from that step on.
#include "eventqueue.h"
#include "eventqueuescript.h"
#include "kivevent.h"
#include "message.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>

namespace {

void writeFile(const QString &name, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(name);
    if (file.open(mode))
        file.write(bytes);
}

KivEvent::Ptr messageEvent(int step)
{
    XMPP::Message message(XMPP::Jid(QStringLiteral("alice@example.org")));
    message.setFrom(XMPP::Jid(QStringLiteral("contact%1@example.org/desk").arg(step % 5)));
    message.setType(XMPP::Message::Chat);
    message.setBody(EventQueueScript::body(step));
    message.setWasEncrypted(EventQueueScript::encrypted(step));
    KivEvent::Ptr event(new MessageEvent(message));
    event->setJid(message.from());
    return event;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 5)
        return 2;
    const QString fileName = args.at(1);
    const int steps = args.at(2).toInt();
    const QString point = args.value(3);
    const int firstStep = args.value(4).toInt();
    int step = 0;

    using Step = EventQueue::WriteStep;
    EventQueue::setWriteHook([&](Step at, const QByteArray &bytes) {
        if (point.isEmpty() || step < firstStep)
            return;
        if (point == QLatin1String("journal-cut") && at == Step::JournalAppend) {
            writeFile(EventQueue::journalFileName(fileName), bytes.left(bytes.size() / 2), QIODevice::Append);
        } else if (point == QLatin1String("file-cut") && at == Step::FileWrite) {
            writeFile(fileName + QStringLiteral(".temp"), bytes, QIODevice::WriteOnly);
        } else if (point == QLatin1String("file-moved") && at == Step::FileWrite) {
            writeFile(fileName + QStringLiteral(".temp"), bytes, QIODevice::WriteOnly);
            QFile::remove(fileName + QStringLiteral(".backup"));
            QFile::rename(fileName, fileName + QStringLiteral(".backup"));
        } else if (!(point == QLatin1String("journal-written") && at == Step::JournalAppended)
            && !(point == QLatin1String("file-replaced") && at == Step::FileReplaced)) {
            return;
        }
        std::raise(SIGKILL);
    });

    EventQueue queue(nullptr);
    queue.setFileName(fileName);
    queue.loadFile();
    // The same order as the queue's: all are chats of one priority.
    QList<KivEvent::Ptr> events;
    for (step = 1; step <= steps; ++step) {
        events.append(messageEvent(step));
        queue.enqueue(events.last());
        if (EventQueueScript::takesOldest(step) && !events.isEmpty())
            queue.dequeue(events.takeFirst());
        if (EventQueueScript::takesNewest(step) && !events.isEmpty())
            queue.dequeue(events.takeLast());
        queue.save();
        std::printf("%d\n", step);
        std::fflush(stdout);
    }
    return 0;
}
