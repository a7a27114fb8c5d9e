# A legacy file-transfer peer: stream initiation with SOCKS5 bytestreams through the
# server's proxy. Incoming offers are reported as "offer" {"name", "size", "desc"}; "decline.txt"
# is declined, any other accepted and read to its end, then reported as "received"
# {"sha256", "size"}. The command "send" {"to", "name", "path"} offers that file's bytes with
# range support, reports the answer's range offset as "answered" {"offset"}, sends the
# bytes from that offset on and reports "sent" {"size"}; with "hold" it sends half of them,
# reports "holding" and sends the rest after the command "release". An offer named
# "badrequest.txt" is answered with a bad-request error. With "refuse" the offer names in-band
# bytestreams too and the SOCKS5 request names only a streamhost on a closed local port; once
# it is refused the bytes go in band ("inband" false: they do not) and "refused" reports it. Offered files that arrive in band
# are reported as "received" {"sha256", "size", "method"} too. With "md5" ("right", "wrong" or
# "unreadable") the offer names that digest of the file; with "short" only half of the bytes
# go before the stream closes.

import hashlib
import os
import socket

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0047", {"auto_accept": True})
xmpp.register_plugin("xep_0065", {"auto_accept": True})
xmpp.register_plugin("xep_0095")
xmpp.register_plugin("xep_0096")

S5B = "http://jabber.org/protocol/bytestreams"
SI = "http://jabber.org/protocol/si"
FT = "http://jabber.org/protocol/si/profile/file-transfer"
IBB = "http://jabber.org/protocol/ibb"
socks = {"hash": None, "size": 0, "expected": 0, "done": True}
offered = {}
released = asyncio.Event()


@peer.command("release")
def release(args):
    released.set()
    return {}


def socks_report():
    # A SOCKS5 stream that never carried a byte of a file that has some did not deliver it.
    if socks["done"] or (socks["size"] == 0 and socks["expected"] > 0):
        return
    socks["done"] = True
    peer.emit("received", {"sha256": socks["hash"].hexdigest(), "size": socks["size"], "method": S5B})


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
    offered[si["id"]] = size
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
async def read_in_band(stream):
    data = await stream.gather(max_data=offered[stream.sid], timeout=60)
    peer.emit("received", {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data), "method": IBB})


def on_in_band(stream):
    # Streams this peer opened itself start here too; only offered files are read.
    if stream.sid in offered:
        asyncio.ensure_future(read_in_band(stream))


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


xmpp.add_event_handler("ibb_stream_start", on_in_band)
xmpp.add_event_handler("socks5_data", on_socks_data)
xmpp.add_event_handler("socks5_closed", lambda *args: socks_report())


@peer.command("send")
async def send(args):
    with open(args["path"], "rb") as source:
        data = source.read()
    # A stream id of its own for each offer: the same bytes offered again must not meet the
    # last offer's stream while the program is still closing it.
    sid = "kivora%d" % len(data) + os.urandom(8).hex()
    refuse = bool(args.get("refuse"))
    methods = [S5B, IBB] if refuse else [S5B]
    options = "".join("<option><value>%s</value></option>" % method for method in methods)
    digests = {"right": hashlib.md5(data).hexdigest(), "wrong": hashlib.md5(data + b"!").hexdigest(),
               "unreadable": "not-a-digest"}
    digest = " hash='%s'" % digests[args["md5"]] if args.get("md5") else ""
    iq = xmpp.Iq(stype="set", sto=args["to"])
    iq.xml.append(ET.fromstring(
        "<si xmlns='%s' id='%s' profile='%s'><file xmlns='%s' name='%s' size='%d'%s><range/></file>"
        "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
        "<field var='stream-method' type='list-single'>%s</field></x></feature>"
        "</si>" % (SI, sid, FT, FT, args["name"], len(data), digest, options)))
    answer = await iq.send(timeout=60)
    offset = 0
    rng = answer.xml.find("{%s}si/{%s}file/{%s}range" % (SI, FT, FT))
    if rng is not None and rng.get("offset"):
        offset = int(rng.get("offset"))
    peer.emit("answered", {"offset": offset})
    if refuse:
        request = xmpp.Iq(stype="set", sto=args["to"])
        request.xml.append(ET.fromstring(
            "<query xmlns='%s' sid='%s' mode='tcp'><streamhost jid='%s' host='127.0.0.1' port='%d'/></query>"
            % (S5B, sid, xmpp.boundjid.full, closed_port())))
        try:
            await request.send(timeout=60)
            peer.emit("refused", {"refused": False})
            return {}
        except slixmpp.exceptions.IqError:
            peer.emit("refused", {"refused": True})
        if args.get("inband") is False:
            return {}
        stream = await xmpp["xep_0047"].open_stream(args["to"], sid=sid, block_size=4096)
        await stream.sendall(data[offset:])
        await stream.close()
        peer.emit("sent", {"size": len(data) - offset, "method": IBB})
        return {}
    conn = await xmpp["xep_0065"].handshake(args["to"], sid=sid)
    rest = data[offset:]
    if args.get("short"):
        rest = rest[:len(rest) // 2]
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
    peer.emit("sent", {"size": len(rest)})
    return {}
