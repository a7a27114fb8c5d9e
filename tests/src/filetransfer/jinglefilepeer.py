# A Jingle file sender written with slixmpp: the session's stanzas are written out here,
# the bytes go over slixmpp's in-band bytestreams. Every Jingle request it gets is
# acknowledged and reported as "jingle" {"sid", "action", "xml"}. The command "offer"
# {"to", "name", "path", "digest", "wrong", "short", "hold"} offers that file's bytes as
# one content with the in-band transport and sends them once the session is accepted:
# "digest" tells where the SHA-256 goes ("offer": in the file's description, "checksum":
# in a session-info after the bytes, "none"), "wrong" makes it the digest of other bytes,
# "short" sends only half of the bytes and then "close"s the stream, "terminate"s the
# session or "remove"s the content with success; "hold" stops halfway, reports "holding"
# and goes on after the command "release". The end is reported as "sent" {"sid", "size"},
# with "error" when the bytes could not all go.
# It receives too: after "expect" {"reason"}, the next session offered to it is accepted
# with the in-band transport it offers, its bytes are taken, and once they are all in the
# session is ended with that reason and reported as "received" {"sid", "size"}.

import base64
import hashlib
import os
from xml.sax.saxutils import escape

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0047", {"auto_accept": True})

JINGLE = "urn:xmpp:jingle:1"
FT = "urn:xmpp:jingle:apps:file-transfer:5"
IBB = "urn:xmpp:jingle:transports:ibb:1"
HASHES = "urn:xmpp:hashes:2"
CONTENT = "fileoffer_0001"
accepted = {}
released = asyncio.Event()
expected = []


def on_jingle(iq):
    if iq["type"] != "set":
        return
    jingle = iq.xml.find("{%s}jingle" % JINGLE)
    sid = jingle.get("sid")
    action = jingle.get("action")
    iq.reply(clear=True).send()
    if action == "session-accept" and sid in accepted:
        accepted[sid].set()
    if action == "session-initiate" and expected:
        asyncio.ensure_future(receive(iq["from"], sid, jingle, expected.pop(0)))
    peer.emit("jingle", {"sid": sid, "action": action, "xml": str(iq)})


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora Jingle", slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}iq/{%s}jingle" % JINGLE), on_jingle))


@peer.command("release")
def release(args):
    released.set()
    return {}


@peer.command("expect")
def expect(args):
    expected.append(args["reason"])
    return {}


async def jingle(to, sid, action, inner):
    iq = xmpp.Iq(stype="set", sto=to)
    party = "responder" if action == "session-accept" else "initiator"
    iq.xml.append(ET.fromstring(
        "<jingle xmlns='%s' action='%s' %s='%s' sid='%s'>%s</jingle>"
        % (JINGLE, action, party, xmpp.boundjid.full, sid, inner)))
    try:
        await iq.send(timeout=30)
    except (slixmpp.exceptions.IqError, slixmpp.exceptions.IqTimeout) as e:
        # The receiver may have ended the session already.
        peer.emit("refused", {"sid": sid, "action": action, "error": str(e)})


@peer.command("offer")
async def offer(args):
    with open(args["path"], "rb") as source:
        data = source.read()
    sid = "kivora-" + os.urandom(8).hex()
    stream_sid = "ibb-" + os.urandom(8).hex()
    where = args.get("digest", "offer")
    told = data + b"!" if args.get("wrong") else data
    digest = base64.b64encode(hashlib.sha256(told).digest()).decode()
    hashed = ""
    if where == "offer":
        hashed = "<hash xmlns='%s' algo='sha-256'>%s</hash>" % (HASHES, digest)
    elif where == "checksum":
        hashed = "<hash-used xmlns='%s' algo='sha-256'/>" % HASHES
    accepted[sid] = asyncio.Event()
    await jingle(args["to"], sid, "session-initiate",
                 "<content creator='initiator' senders='initiator' name='%s'>"
                 "<description xmlns='%s'><file><name>%s</name><size>%d</size>%s</file></description>"
                 "<transport xmlns='%s' sid='%s' block-size='4096'/></content>"
                 % (CONTENT, FT, args["name"], len(data), hashed, IBB, stream_sid))
    peer.emit("offered", {"sid": sid})
    await asyncio.wait_for(accepted[sid].wait(), 60)

    short = args.get("short", "")
    payload = data[:len(data) // 2] if short else data
    try:
        await send_bytes(args, sid, stream_sid, where, digest, short, payload)
    except Exception as e:
        # The receiver ended the session under the bytes.
        peer.emit("sent", {"sid": sid, "size": len(payload), "error": str(e)})
        return {}
    peer.emit("sent", {"sid": sid, "size": len(payload)})
    return {}


async def send_bytes(args, sid, stream_sid, where, digest, short, payload):
    stream = await xmpp["xep_0047"].open_stream(args["to"], sid=stream_sid, block_size=4096)
    if args.get("hold"):
        await stream.sendall(payload[:len(payload) // 2])
        released.clear()
        peer.emit("holding", {"sid": sid})
        await released.wait()
        await stream.sendall(payload[len(payload) // 2:])
    else:
        await stream.sendall(payload)
    if short == "terminate":
        await jingle(args["to"], sid, "session-terminate", "<reason><success/></reason>")
    elif short == "remove":
        await jingle(args["to"], sid, "content-remove",
                     "<content creator='initiator' name='%s'/><reason><success/></reason>" % CONTENT)
    else:
        try:
            await stream.close()
        except (slixmpp.exceptions.IqError, slixmpp.exceptions.IqTimeout):
            pass
        if where == "checksum":
            await jingle(args["to"], sid, "session-info",
                         "<checksum xmlns='%s' creator='initiator' name='%s'><file>"
                         "<hash xmlns='%s' algo='sha-256'>%s</hash></file></checksum>"
                         % (FT, CONTENT, HASHES, digest))


async def receive(sender, sid, offer, reason):
    content = offer.find("{%s}content" % JINGLE)
    transport = content.find("{%s}transport" % IBB)
    described = content.find("{%s}description/{%s}file" % (FT, FT))
    name = described.find("{%s}name" % FT).text
    size = int(described.find("{%s}size" % FT).text)
    stream_sid = transport.get("sid")
    started = asyncio.get_running_loop().create_future()

    def on_start(stream):
        if stream.sid == stream_sid and not started.done():
            started.set_result(stream)

    xmpp.add_event_handler("ibb_stream_start", on_start)
    try:
        await jingle(sender, sid, "session-accept",
                     "<content creator='%s' name='%s' senders='%s'>"
                     "<description xmlns='%s'><file><name>%s</name><size>%d</size></file></description>"
                     "<transport xmlns='%s' sid='%s' block-size='%s'/></content>"
                     % (content.get("creator"), content.get("name"), content.get("senders", "initiator"), FT,
                        escape(name), size, IBB, stream_sid, transport.get("block-size", "4096")))
        stream = await asyncio.wait_for(started, 30)
    finally:
        xmpp.del_event_handler("ibb_stream_start", on_start)
    data = await stream.gather(max_data=size - 1, timeout=30)
    # "open" takes the file and leaves the session to the sender, as some clients do.
    if reason != "open":
        await jingle(sender, sid, "session-terminate", "<reason><%s/></reason>" % reason)
    peer.emit("received", {"sid": sid, "size": len(data)})
