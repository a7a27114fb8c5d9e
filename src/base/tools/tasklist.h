#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

namespace XMPP {
class Task;
} // namespace XMPP

// The tasks a window waits for: started when the first one comes, finished when the
// last one is gone. Clearing forgets the tasks without touching them.
class TaskList : public QObject, public QList<XMPP::Task *> {
    Q_OBJECT
public:
    explicit TaskList(QObject *parent = nullptr);
    ~TaskList() override;

    void append(XMPP::Task *task);

signals:
    void started();
    void finished();

private slots:
    void taskDestroyed(QObject *task);
};
