# Stream-initiation file transfer with slixmpp, over its in-band or SOCKS5 bytestreams.
# Incoming offers are reported as "offer" {"xml", "name", "size", "sid", "from"}; an offer
# named "decline.txt" is declined, any other accepted with the method set by "prefer"
# {"method"} (in-band unless changed) and read to its end, then reported as "received"
# {"sha256", "size"}. The command "send" {"to", "name", "size", "method"} offers that many
# random bytes and sends them once accepted, reporting "sent" {"sha256"}.

import hashlib
import os

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0047", {"auto_accept": True})
xmpp.register_plugin("xep_0065", {"auto_accept": True})
xmpp.register_plugin("xep_0095")
xmpp.register_plugin("xep_0096")

IBB = "http://jabber.org/protocol/ibb"
S5B = "http://jabber.org/protocol/bytestreams"
xmpp["xep_0095"].register_method(IBB, "xep_0047")
expected = {}
answer = {"method": IBB}
socks = {"hash": None, "size": 0, "expected": 0, "done": True}


@peer.command("prefer")
def prefer(args):
    answer["method"] = args["method"]
    return {}


# slixmpp 1.8's own handler of incoming offers never runs (its coroutine is not awaited),
# so offers are taken here and answered as that plugin would.
def on_offer(iq):
    si = iq["si"]
    name = si["file"]["name"]
    size = int(si["file"]["size"])
    peer.emit("offer", {"xml": str(iq), "name": name, "size": size, "sid": si["id"], "from": str(iq["from"])})
    if name == "decline.txt":
        xmpp.send_raw(
            "<iq type='error' id='%s' to='%s'><error type='cancel'><forbidden "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>" % (iq["id"], iq["from"]))
        return
    expected[si["id"]] = size
    method = answer["method"]
    if method == S5B:
        socks.update({"hash": hashlib.sha256(), "size": 0, "expected": size, "done": False})
    xmpp.send_raw(
        "<iq type='result' id='%s' to='%s'><si xmlns='http://jabber.org/protocol/si'>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='submit'>"
        "<field var='stream-method'><value>%s</value></field></x></feature></si></iq>" % (iq["id"], iq["from"], method))


async def read_stream(stream):
    size = expected.get(stream.sid, 0)
    data = await stream.gather(max_data=size, timeout=60)
    peer.emit("received", {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})


def on_stream(stream):
    # Streams this peer opened itself start here too; only offered files are read.
    if stream.sid in expected:
        asyncio.ensure_future(read_stream(stream))


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora file offer",
    slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}iq/{http://jabber.org/protocol/si}si"),
    lambda iq: on_offer(iq) if iq["type"] == "set" else None))
xmpp.add_event_handler("ibb_stream_start", on_stream)


def socks_report():
    if socks["done"]:
        return
    socks["done"] = True
    peer.emit("received", {"sha256": socks["hash"].hexdigest(), "size": socks["size"]})


def on_socks_data(data):
    if socks["done"]:
        return
    socks["hash"].update(data)
    socks["size"] += len(data)
    if socks["size"] >= socks["expected"]:
        socks_report()


xmpp.add_event_handler("socks5_data", on_socks_data)
xmpp.add_event_handler("socks5_closed", lambda *args: socks_report())


@peer.command("send")
async def send(args):
    data = os.urandom(int(args["size"]))
    method = args.get("method", IBB)
    sid = "kivora%d%s" % (len(data), os.urandom(8).hex())
    # slixmpp 1.8 cannot build an offer with options (xep_0095.offer fails on them), so
    # the offer goes out as XML, as that plugin would have written it.
    iq = xmpp.Iq(stype="set", sto=args["to"])
    iq.xml.append(ET.fromstring(
        "<si xmlns='http://jabber.org/protocol/si' id='%s' profile='http://jabber.org/protocol/si/profile/file-transfer'>"
        "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='%s' size='%d'><range/></file>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
        "<field var='stream-method' type='list-single'><option><value>%s</value></option></field></x></feature>"
        "</si>" % (sid, args["name"], len(data), method)))
    await iq.send()
    if method == S5B:
        conn = await xmpp["xep_0065"].handshake(args["to"], sid=sid)
        step = 1024 * 1024
        for offset in range(0, len(data), step):
            written = conn.write(data[offset:offset + step])
            if asyncio.iscoroutine(written):
                await written
        # The transport sends what it holds before it closes.
        conn.transport.close()
        peer.emit("sent", {"sha256": hashlib.sha256(data).hexdigest()})
        return {}
    stream = await xmpp["xep_0047"].open_stream(args["to"], sid=sid, block_size=4096)
    await stream.sendall(data)
    await stream.close()
    peer.emit("sent", {"sha256": hashlib.sha256(data).hexdigest()})
    return {}
