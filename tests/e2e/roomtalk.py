# An occupant of a room on the server's group-chat service: joins (the first one also
# makes the room), says what it is told and reports what the others say, in the room and
# in a chat of their own.
MUC = "http://jabber.org/protocol/muc"
state = {}

def on_presence(pres):
    x = pres.xml.find("{%s#user}x" % MUC)
    codes = [] if x is None else [s.get("code") for s in x.findall("{%s#user}status" % MUC)]
    if "110" in codes and "joined" in state and not state["joined"].done():
        state["joined"].set_result(True)

def on_bounce(msg):
    peer.emit("bounced", {"body": msg["body"]})

def on_message(msg):
    if (msg["type"] == "groupchat" and msg["from"].resource != state.get("nick")
            and msg["body"] and msg.xml.find("{urn:xmpp:delay}delay") is None):
        peer.emit("heard", {"nick": msg["from"].resource, "body": msg["body"]})
    elif msg["type"] == "chat" and msg["body"]:
        peer.emit("told", {"from": msg["from"].bare, "body": msg["body"]})

xmpp.add_event_handler("presence", on_presence)
xmpp.add_event_handler("message", on_message)
xmpp.add_event_handler("message_error", on_bounce)

@peer.command("join")
async def join(args):
    state["nick"] = args["nick"]
    state["room"] = args["room"]
    state["joined"] = asyncio.get_event_loop().create_future()
    xmpp.send_raw("<presence to='%s/%s'><x xmlns='%s'/></presence>" % (args["room"], args["nick"], MUC))
    await asyncio.wait_for(state["joined"], 10)
    if args.get("create"):
        request = xmpp.make_iq_set(ito=args["room"])
        request.xml.append(ET.fromstring(
            "<query xmlns='%s#owner'><x xmlns='jabber:x:data' type='submit'/></query>" % MUC))
        await request.send(timeout=10)
    return {}

@peer.command("say")
def say(args):
    xmpp.send_message(mto=state["room"], mbody=args["body"], mtype="groupchat")
    return {}
