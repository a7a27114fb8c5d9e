# A legacy file-transfer peer: stream initiation with SOCKS5 bytestreams through the
# server's proxy. Incoming offers are reported as "offer" {"name", "size", "desc"}; "decline.txt"
# is declined, any other accepted and read to its end, then reported as "received"
# {"sha256", "size"}. The command "send" {"to", "name", "path"} offers that file's bytes with
# range support, reports the answer's range offset as "answered" {"offset"}, sends the
# bytes from that offset on and reports "sent" {"size"}; with "hold" it sends half of them,
# reports "holding" and sends the rest after the command "release". An offer named
# "badrequest.txt" is answered with a bad-request error.

import hashlib

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0065", {"auto_accept": True})
xmpp.register_plugin("xep_0095")
xmpp.register_plugin("xep_0096")

S5B = "http://jabber.org/protocol/bytestreams"
SI = "http://jabber.org/protocol/si"
FT = "http://jabber.org/protocol/si/profile/file-transfer"
socks = {"hash": None, "size": 0, "expected": 0, "done": True}
released = asyncio.Event()


@peer.command("release")
def release(args):
    released.set()
    return {}


def socks_report():
    if socks["done"]:
        return
    socks["done"] = True
    peer.emit("received", {"sha256": socks["hash"].hexdigest(), "size": socks["size"]})


def on_offer(iq):
    si = iq["si"]
    name = si["file"]["name"]
    size = int(si["file"]["size"])
    peer.emit("offer", {"name": name, "size": size, "desc": si["file"]["desc"]})
    if name == "decline.txt":
        xmpp.send_raw(
            "<iq type='error' id='%s' to='%s'><error type='cancel'><forbidden "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>" % (iq["id"], iq["from"]))
        return
    if name == "badrequest.txt":
        xmpp.send_raw(
            "<iq type='error' id='%s' to='%s'><error type='modify' code='400'><bad-request "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>" % (iq["id"], iq["from"]))
        return
    socks.update({"hash": hashlib.sha256(), "size": 0, "expected": size, "done": size == 0})
    xmpp.send_raw(
        "<iq type='result' id='%s' to='%s'><si xmlns='%s'>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='submit'>"
        "<field var='stream-method'><value>%s</value></field></x></feature></si></iq>"
        % (iq["id"], iq["from"], SI, S5B))


def on_socks_data(data):
    if socks["done"]:
        return
    socks["hash"].update(data)
    socks["size"] += len(data)
    if socks["size"] >= socks["expected"]:
        socks_report()


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora file offer",
    slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}iq/{%s}si" % SI),
    lambda iq: on_offer(iq) if iq["type"] == "set" else None))
xmpp.add_event_handler("socks5_data", on_socks_data)
xmpp.add_event_handler("socks5_closed", lambda *args: socks_report())


@peer.command("send")
async def send(args):
    with open(args["path"], "rb") as source:
        data = source.read()
    sid = "kivora%d" % len(data) + hashlib.sha256(data).hexdigest()[:12]
    iq = xmpp.Iq(stype="set", sto=args["to"])
    iq.xml.append(ET.fromstring(
        "<si xmlns='%s' id='%s' profile='%s'><file xmlns='%s' name='%s' size='%d'><range/></file>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
        "<field var='stream-method' type='list-single'><option><value>%s</value></option></field></x></feature>"
        "</si>" % (SI, sid, FT, FT, args["name"], len(data), S5B)))
    answer = await iq.send(timeout=60)
    offset = 0
    rng = answer.xml.find("{%s}si/{%s}file/{%s}range" % (SI, FT, FT))
    if rng is not None and rng.get("offset"):
        offset = int(rng.get("offset"))
    peer.emit("answered", {"offset": offset})
    conn = await xmpp["xep_0065"].handshake(args["to"], sid=sid)
    rest = data[offset:]
    parts = [rest]
    if args.get("hold"):
        parts = [rest[:len(rest) // 2], rest[len(rest) // 2:]]
    for index, part in enumerate(parts):
        if index == 1:
            released.clear()
            peer.emit("holding", {})
            await released.wait()
        written = conn.write(part)
        if asyncio.iscoroutine(written):
            await written
    conn.transport.close()
    peer.emit("sent", {"size": len(data) - offset})
    return {}
