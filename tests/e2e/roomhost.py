# Someone who keeps a room on the server's group-chat service: makes it, stays in it
# and answers "hi" with "hello".
MUC = "http://jabber.org/protocol/muc"
state = {}

def on_presence(pres):
    x = pres.xml.find("{%s#user}x" % MUC)
    codes = [] if x is None else [s.get("code") for s in x.findall("{%s#user}status" % MUC)]
    if "110" in codes and "joined" in state and not state["joined"].done():
        state["joined"].set_result(True)

def on_message(msg):
    if (msg["type"] == "groupchat" and msg["body"] == "hi" and msg["from"].resource != state.get("nick")
            and msg.xml.find("{urn:xmpp:delay}delay") is None):
        xmpp.send_message(mto=msg["from"].bare, mbody="hello", mtype="groupchat")
        peer.emit("answered", {"to": str(msg["from"])})

xmpp.add_event_handler("presence", on_presence)
xmpp.add_event_handler("message", on_message)

@peer.command("host")
async def host(args):
    state["nick"] = args["nick"]
    state["joined"] = asyncio.get_event_loop().create_future()
    xmpp.send_raw("<presence to='%s/%s'><x xmlns='%s'/></presence>" % (args["room"], args["nick"], MUC))
    await asyncio.wait_for(state["joined"], 10)
    request = xmpp.make_iq_set(ito=args["room"])
    request.xml.append(ET.fromstring("<query xmlns='%s#owner'><x xmlns='jabber:x:data' type='submit'/></query>" % MUC))
    await request.send(timeout=10)
    return {}
