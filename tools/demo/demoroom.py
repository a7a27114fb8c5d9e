# The demo's room: its host makes the room, stays in it, welcomes whoever comes in and
# answers everything said there. Run by ScriptedPeer; "open" {"room", "nick", "name"}
# makes the room and enters it.
from xml.sax.saxutils import escape

MUC = "http://jabber.org/protocol/muc"
MUC_USER = MUC + "#user"
state = {"nick": None, "present": set()}


def greeting(nick):
    return "Welcome to the lounge, %s! Say anything and I will answer." % nick


def answer(nick, text):
    words = len(text.split())
    return "%s, you said \u201c%s\u201d: %d word%s." % (nick, text, words, "" if words == 1 else "s")


def on_presence(pres):
    x = pres.xml.find("{%s}x" % MUC_USER)
    if x is None or pres["from"].bare != state.get("room"):
        return
    nick = pres["from"].resource
    codes = [s.get("code") for s in x.findall("{%s}status" % MUC_USER)]
    if "110" in codes:
        if "joined" in state and not state["joined"].done():
            state["joined"].set_result(True)
        return
    if pres["type"] == "unavailable":
        state["present"].discard(nick)
        return
    # A status change of someone already here is no arrival.
    if nick in state["present"]:
        return
    state["present"].add(nick)
    if state.get("joined") is not None and state["joined"].done():
        xmpp.send_message(mto=state["room"], mbody=greeting(nick), mtype="groupchat")


def on_message(msg):
    if msg["type"] != "groupchat" or msg["from"].bare != state.get("room"):
        return
    nick = msg["from"].resource
    text = msg["body"].strip()
    # Neither its own words, the room's history nor the subject get an answer.
    if not nick or nick == state["nick"] or not text or msg.xml.find("{urn:xmpp:delay}delay") is not None:
        return
    xmpp.send_message(mto=state["room"], mbody=answer(nick, text), mtype="groupchat")


xmpp.add_event_handler("presence", on_presence)
xmpp.add_event_handler("message", on_message)


@peer.command("open")
async def open_room(args):
    state["room"] = args["room"]
    state["nick"] = args["nick"]
    state["joined"] = asyncio.get_event_loop().create_future()
    xmpp.send_raw("<presence to='%s/%s'><x xmlns='%s'/></presence>" % (args["room"], args["nick"], MUC))
    await asyncio.wait_for(state["joined"], 10)
    # The service's defaults, the given name, and listed in the service's room directory.
    form = ("<query xmlns='%s#owner'><x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE'><value>%s#roomconfig</value></field>"
            "<field var='muc#roomconfig_roomname'><value>%s</value></field>"
            "<field var='muc#roomconfig_publicroom'><value>1</value></field></x></query>") % (
                MUC, MUC, escape(args.get("name", "")))
    request = xmpp.make_iq_set(ito=args["room"])
    request.xml.append(ET.fromstring(form))
    await request.send(timeout=10)
    return {}
