# Stream-initiation file transfer with slixmpp, over its in-band bytestreams.
# Incoming offers are reported as "offer" {"xml", "name", "size", "sid", "from"}; an offer
# named "decline.txt" is declined, any other accepted and read to its end, then reported
# as "received" {"sha256", "size"}. The command "send" {"to", "name", "size"} offers that
# many random bytes and sends them once accepted, reporting "sent" {"sha256"}.

import hashlib
import os

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0047", {"auto_accept": True})
xmpp.register_plugin("xep_0095")
xmpp.register_plugin("xep_0096")

IBB = "http://jabber.org/protocol/ibb"
xmpp["xep_0095"].register_method(IBB, "xep_0047")
expected = {}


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
    xmpp.send_raw(
        "<iq type='result' id='%s' to='%s'><si xmlns='http://jabber.org/protocol/si'>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='submit'>"
        "<field var='stream-method'><value>%s</value></field></x></feature></si></iq>" % (iq["id"], iq["from"], IBB))


async def read_stream(stream):
    size = expected.get(stream.sid, 0)
    data = await stream.gather(max_data=size, timeout=60)
    peer.emit("received", {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})


def on_stream(stream):
    asyncio.ensure_future(read_stream(stream))


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora file offer",
    slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}iq/{http://jabber.org/protocol/si}si"),
    lambda iq: on_offer(iq) if iq["type"] == "set" else None))
xmpp.add_event_handler("ibb_stream_start", on_stream)


@peer.command("send")
async def send(args):
    data = os.urandom(int(args["size"]))
    sid = "kivora%d" % len(data)
    # slixmpp 1.8 cannot build an offer with options (xep_0095.offer fails on them), so
    # the offer goes out as XML, as that plugin would have written it.
    iq = xmpp.Iq(stype="set", sto=args["to"])
    iq.xml.append(ET.fromstring(
        "<si xmlns='http://jabber.org/protocol/si' id='%s' profile='http://jabber.org/protocol/si/profile/file-transfer'>"
        "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='%s' size='%d'><range/></file>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
        "<field var='stream-method' type='list-single'><option><value>%s</value></option></field></x></feature>"
        "</si>" % (sid, args["name"], len(data), IBB)))
    await iq.send()
    stream = await xmpp["xep_0047"].open_stream(args["to"], sid=sid, block_size=4096)
    await stream.sendall(data)
    await stream.close()
    peer.emit("sent", {"sha256": hashlib.sha256(data).hexdigest()})
    return {}
