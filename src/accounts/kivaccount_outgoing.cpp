// What the account asks of others besides messages: bits-of-binary items.
#include "kivaccount.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "jt_bitsofbinary.h"

#include <QtCore/QPointer>

void KivAccount::loadBitsOfBinary(
    const XMPP::Jid &owner, const QString &cid, QObject *context, const BitsOfBinaryCallback &callback)
{
    QPointer<QObject> receiver(context ? context : this);
    const auto answer = [receiver, callback](bool success, const XMPP::BoBData &item) {
        if (!receiver || !callback)
            return;
        if (success)
            callback(true, item.data(), item.type().toLatin1());
        else
            callback(false, QByteArray(), QByteArray());
    };

    XMPP::Client *session = client();
    const XMPP::BoBData cached = session->bobManager()->bobData(cid);
    if (!cached.isNull()) {
        answer(true, cached);
        return;
    }
    if (!session->hasStream()) {
        // A task on a broken connection is dropped without ending; answer now.
        answer(false, XMPP::BoBData());
        return;
    }
    auto *task = new XMPP::JT_BitsOfBinary(session->rootTask());
    connect(task, &XMPP::Task::finished, receiver.data(), [task, answer] {
        // A result without the item is no answer either.
        const bool found = task->success() && !task->data().isNull();
        answer(found, found ? task->data() : XMPP::BoBData());
    });
    task->get(owner, cid);
    task->go(true);
}
