/*
 * Turns the end of an information task, identified through sender(), into either the success or
 * the error signal of the base class.
 */
#include "discoinfoquerier.h"

#include "discoinfotask.h"

namespace VelkProtocol {

void DiscoInfoQuerier::discoFinished()
{
    auto *task = qobject_cast<XMPP::DiscoInfoTask *>(sender());
    if (!task)
        return;
    if (task->success())
        emit getDiscoInfo_success(task->jid(), task->node(), task->item());
    else
        emit getDiscoInfo_error(task->jid(), task->node(), task->statusCode(), task->statusString());
}

} // namespace VelkProtocol
