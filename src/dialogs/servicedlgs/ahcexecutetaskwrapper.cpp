/*
 * Turns the first reply to a command into a form dialog: an interactive one while the command is
 * executing, a final one when it completed with a payload.
 */
#include "ahcexecutetaskwrapper.h"

#include "ahcexecutetask.h"
#include "ahcformdlg.h"

AHCExecuteTaskWrapper::AHCExecuteTaskWrapper(XMPP::AHCExecuteTask *task, QNetworkAccessManager *network)
    : QObject(task)
    , network_(network)
    , task_(task)
{
    connect(task, &XMPP::Task::finished, this, &AHCExecuteTaskWrapper::onFinished);
}

void AHCExecuteTaskWrapper::onFinished()
{
    const XMPP::AHCommand &reply = task_->replyCommand();
    // Other outcomes, such as a completed reply without a payload, open no dialog.
    if (reply.status() == XMPP::AHCommand::Executing)
        new AHCFormDlg(reply, task_->receiver(), task_->client(), false, network_);
    else if (reply.status() == XMPP::AHCommand::Completed && task_->hasPayload())
        new AHCFormDlg(reply, task_->receiver(), task_->client(), true, network_);
}
