#include "tasklist.h"

#include "task.h"

TaskList::TaskList(QObject *parent)
    : QObject(parent)
{
}

TaskList::~TaskList() = default;

void TaskList::append(XMPP::Task *task)
{
    if (isEmpty())
        emit started();
    connect(task, &QObject::destroyed, this, &TaskList::taskDestroyed);
    QList<XMPP::Task *>::append(task);
}

void TaskList::taskDestroyed(QObject *task)
{
    // The task is half gone here: compare addresses only.
    removeIf([task](XMPP::Task *entry) { return static_cast<QObject *>(entry) == task; });
    if (isEmpty())
        emit finished();
}
