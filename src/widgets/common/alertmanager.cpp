/*
 * Queues dialogs in a binary heap and shows the front one. A dialog stays in the heap while it is
 * on screen and leaves when it is destroyed, which also brings up the next one.
 */
#include "alertmanager.h"

#include <QtCore/QDebug>

#include <algorithm>

namespace {

// The standard heap puts its largest element first, so the comparison is reversed: priorities 5, 1
// and 3 put 1 in front. Equal priorities have no guaranteed order.
template<typename T> bool lowerPriority(const T *a, const T *b)
{
    return a->priority > b->priority;
}

} // namespace

AlertManager::AlertManager(QObject *parent)
    : QObject(parent)
{
}

AlertManager::~AlertManager()
{
    while (!pending.isEmpty()) {
        Item *item = pending.takeLast();
        // Without this the deletion would call forceDialogUnregister, which changes the heap and
        // could show another dialog during teardown.
        item->dialog->disconnect();
        delete item->dialog;
        delete item;
    }
}

void AlertManager::showMessageBox(int priority, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    // Closing must destroy the box, because destruction is what advances the queue.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    registerDialog(box, priority);
    showNext();
}

void AlertManager::showNext()
{
    // One box on screen at a time: a box of smaller priority number that arrives while
    // another is shown waits for it to close, and is the next one shown.
    if (!shown && !pending.isEmpty()) {
        shown = pending.first()->dialog;
        shown->show();
    }
}

void AlertManager::registerDialog(QWidget *dialog, int priority)
{
    qDebug("registered dialog");
    connect(dialog, &QObject::destroyed, this, &AlertManager::forceDialogUnregister);
    pending.append(new Item { dialog, priority });
    std::push_heap(pending.begin(), pending.end(), lowerPriority<Item>);
}

void AlertManager::forceDialogUnregister(QObject *obj)
{
    for (int i = 0; i < pending.size(); ++i) {
        if (pending.at(i)->dialog == obj) {
            delete pending.takeAt(i);
            break;
        }
    }
    // Removing from the middle breaks the heap order, so it is rebuilt before showNext reads the
    // front.
    std::make_heap(pending.begin(), pending.end(), lowerPriority<Item>);
    if (shown == obj) {
        shown = nullptr;
        showNext();
    }
}
