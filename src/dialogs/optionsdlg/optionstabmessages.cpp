/*
 * Gathers the common, chat, group chat and input pages under one "Messages" entry, creating each
 * of them with this object as its parent.
 */
#include "optionstabmessages.h"

#include "optionstabchat.h"
#include "optionstabgroupchat.h"
#include "optionstabinput.h"
#include "optionstabmsgcommon.h"

OptionsTabMessages::OptionsTabMessages(QObject *parent)
    : MetaOptionsTab(
        parent, "chat", QByteArray(), tr("Messages"), tr("Messages options"), QStringLiteral("kiv/start-chat"))
{
    addChild(new OptionsTabMsgCommon(this));
    addChild(new OptionsTabChat(this));
    addChild(new OptionsTabGroupchat(this));
    addChild(new OptionsTabInput(this));
}
