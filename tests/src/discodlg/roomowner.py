# An owner for the browser's tests, run by ScriptedPeer: "create" makes public rooms
# on the server's room service and stays in them.
MUC = "http://jabber.org/protocol/muc"
entered = {}

def on_presence(pres):
    x = pres.xml.find("{%s#user}x" % MUC)
    codes = [s.get("code") for s in x.findall("{%s#user}status" % MUC)] if x is not None else []
    room = pres["from"].bare
    if "110" in codes and room in entered and not entered[room].done():
        entered[room].set_result(True)

xmpp.add_event_handler("presence", on_presence)

@peer.command("create")
async def create(args):
    for room in args["rooms"]:
        entered[room] = asyncio.get_event_loop().create_future()
        xmpp.send_raw("<presence to='%s/Owner'><x xmlns='%s'/></presence>" % (room, MUC))
        await asyncio.wait_for(entered[room], 10)
        request = xmpp.make_iq_set(ito=room)
        request.xml.append(ET.fromstring(
            "<query xmlns='%s#owner'><x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE'><value>%s#roomconfig</value></field>"
            "<field var='muc#roomconfig_publicroom'><value>1</value></field></x></query>" % (MUC, MUC)))
        await request.send(timeout=10)
    return {}
