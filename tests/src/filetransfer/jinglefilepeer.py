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
# with the in-band transport it offers, at the offered block size or the largest its
# in-band streams take if that is smaller; its bytes are taken, and once they are all in
# the session is ended with that reason and reported as "received" {"sid", "size",
# "sha256" (hex), "block_size" (the one answered)}.
# With "expect" {"reason", "socks5": "direct" or "proxy"} it takes the next offer over the
# SOCKS5 transport instead: it answers with no candidates of its own, dials the sender's
# best direct candidate or its proxy candidate, says which in candidate-used, reads the
# bytes and ends the session; "received" then also carries "used" (that candidate's type),
# "offered" (the types of the candidates in the session-initiate) and "problems" (where
# the sender broke the transport's rules: a candidate sent after the offer included).
# After "inspect", the next session offered to it is read against the file-transfer,
# Jingle, SOCKS5 and in-band transport rules instead, reported as "shape" {"sid",
# "problems" (what breaks a rule, none when it keeps them all), "xml"} and declined.

import base64
import collections
import hashlib
import os
import socket
from xml.sax.saxutils import escape

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0047", {"auto_accept": True})

JINGLE = "urn:xmpp:jingle:1"
FT = "urn:xmpp:jingle:apps:file-transfer:5"
IBB = "urn:xmpp:jingle:transports:ibb:1"
HASHES = "urn:xmpp:hashes:2"
CONTENT = "fileoffer_0001"
S5B = "urn:xmpp:jingle:transports:s5b:1"
THUMBS = "urn:xmpp:thumbs:1"
accepted = {}
released = asyncio.Event()
expected = []
inspecting = []
# The transport-info requests of each session, as they came.
transport_infos = collections.defaultdict(asyncio.Queue)


def on_jingle(iq):
    if iq["type"] != "set":
        return
    jingle = iq.xml.find("{%s}jingle" % JINGLE)
    sid = jingle.get("sid")
    action = jingle.get("action")
    iq.reply(clear=True).send()
    if action == "session-accept" and sid in accepted:
        accepted[sid].set()
    if action == "session-initiate" and inspecting:
        inspecting.pop(0)
        problems = offer_problems(str(iq["from"]), jingle)
        peer.emit("shape", {"sid": sid, "problems": problems, "xml": str(iq)})
        asyncio.ensure_future(decline(iq["from"], sid))
    elif action == "session-initiate" and expected:
        wanted = expected.pop(0)
        if wanted.get("socks5"):
            asyncio.ensure_future(receive_socks5(iq["from"], sid, jingle, wanted))
        else:
            asyncio.ensure_future(receive(iq["from"], sid, jingle, wanted["reason"]))
    elif action == "transport-info":
        transport_infos[sid].put_nowait(jingle)
    peer.emit("jingle", {"sid": sid, "action": action, "xml": str(iq)})


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora Jingle", slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}iq/{%s}jingle" % JINGLE), on_jingle))


def is_number(text, low=0, high=None):
    if text is None or not text.strip().isdigit():
        return False
    value = int(text)
    return value >= low and (high is None or value <= high)


def file_problems(described):
    problems = []
    children = list(described)
    for child in children:
        if child.tag.startswith("{%s}" % FT) and child.tag.split("}")[1] not in (
                "date", "desc", "hash", "media-type", "name", "range", "size"):
            problems.append("file: unknown child %s" % child.tag)
        if child.tag in ("{%s}checksum" % FT, "{%s}received" % FT):
            problems.append("file: %s does not belong in an offer" % child.tag)
    for tag in ("name", "size"):
        found = described.findall("{%s}%s" % (FT, tag))
        if len(found) != 1 or not (found[0].text or "").strip():
            problems.append("file: needs exactly one %s with text" % tag)
    size = described.find("{%s}size" % FT)
    if size is not None and not is_number(size.text):
        problems.append("file: size is no number: %r" % size.text)
    date = described.find("{%s}date" % FT)
    if date is not None and not (date.text or "").strip().endswith("Z") and "+" not in (date.text or ""):
        problems.append("file: date without its zone: %r" % date.text)
    hashes = described.findall("{%s}hash" % HASHES) + described.findall("{%s}hash-used" % HASHES)
    if not hashes:
        problems.append("file: neither hash nor hash-used")
    for h in described.findall("{%s}hash" % HASHES):
        if not h.get("algo") or not (h.text or "").strip():
            problems.append("file: hash without algo or value")
        else:
            try:
                base64.b64decode(h.text.strip(), validate=True)
            except ValueError:
                problems.append("file: hash value is no base64")
    for h in described.findall("{%s}hash-used" % HASHES):
        if not h.get("algo") or (h.text or "").strip():
            problems.append("file: hash-used needs an algo and no value")
    for r in described.findall("{%s}range" % FT):
        # In an offer the range only tells that ranges are supported: a part of the file
        # would make it a request.
        if r.get("offset") or r.get("length") or len(r):
            problems.append("file: the offer's range is not empty")
    for t in described.findall("{%s}thumbnail" % THUMBS):
        if not t.get("uri"):
            problems.append("thumbnail: no uri")
        if t.get("mime-type") is not None or not t.get("media-type"):
            problems.append("thumbnail: its type goes in media-type")
        for side in ("width", "height"):
            if t.get(side) is not None and not is_number(t.get(side), 1):
                problems.append("thumbnail: %s is no number" % side)
    return problems


def transport_problems(transport):
    problems = []
    ns = transport.tag.split("}")[0][1:]
    if ns == S5B:
        if not transport.get("sid"):
            problems.append("s5b: no sid")
        if transport.get("mode", "tcp") not in ("tcp", "udp"):
            problems.append("s5b: unknown mode %r" % transport.get("mode"))
        dstaddr = transport.get("dstaddr")
        if dstaddr is not None and (len(dstaddr) != 40 or any(c not in "0123456789abcdef" for c in dstaddr)):
            problems.append("s5b: dstaddr is no SHA-1 in hex")
        for c in transport.findall("{%s}candidate" % S5B):
            for attribute in ("cid", "host", "jid", "port", "priority"):
                if not c.get(attribute):
                    problems.append("s5b: candidate without %s" % attribute)
            if not is_number(c.get("port"), 1, 65535) or not is_number(c.get("priority")):
                problems.append("s5b: candidate port or priority is no number")
            if c.get("type", "direct") not in ("direct", "assisted", "tunnel", "proxy"):
                problems.append("s5b: candidate of unknown type %r" % c.get("type"))
        for child in transport:
            if child.tag != "{%s}candidate" % S5B:
                problems.append("s5b: %s does not belong in an offer" % child.tag)
    elif ns == IBB:
        if not transport.get("sid"):
            problems.append("ibb: no sid")
        if not is_number(transport.get("block-size"), 1, 65535):
            problems.append("ibb: block-size missing or out of range")
        if transport.get("stanza", "iq") not in ("iq", "message"):
            problems.append("ibb: unknown stanza %r" % transport.get("stanza"))
    else:
        problems.append("transport: not one a file peer commonly takes: %s" % ns)
    return problems


def offer_problems(sender, jingle):
    problems = []
    if not jingle.get("sid"):
        problems.append("jingle: no sid")
    if jingle.get("initiator") not in (None, sender):
        problems.append("jingle: initiator %r is not the sender %r" % (jingle.get("initiator"), sender))
    contents = jingle.findall("{%s}content" % JINGLE)
    if len(contents) != 1:
        problems.append("jingle: %d contents for one file" % len(contents))
    for content in contents:
        if content.get("creator") != "initiator":
            problems.append("content: creator %r" % content.get("creator"))
        if content.get("senders") != "initiator":
            problems.append("content: senders %r, a file pushed is sent by the initiator" % content.get("senders"))
        if not content.get("name"):
            problems.append("content: no name")
        descriptions = [c for c in content if c.tag.endswith("}description")]
        if len(descriptions) != 1 or descriptions[0].tag != "{%s}description" % FT:
            problems.append("content: needs one description of %s" % FT)
        else:
            files = list(descriptions[0])
            if len(files) != 1 or files[0].tag != "{%s}file" % FT:
                problems.append("description: needs exactly one file of its namespace")
            else:
                problems += file_problems(files[0])
        transports = [c for c in content if c.tag.endswith("}transport")]
        if len(transports) != 1:
            problems.append("content: %d transports" % len(transports))
        for transport in transports:
            problems += transport_problems(transport)
        for child in content:
            if not child.tag.endswith("}description") and not child.tag.endswith("}transport"):
                problems.append("content: unexpected %s" % child.tag)
    return problems


@peer.command("inspect")
def inspect(args):
    inspecting.append(True)
    return {}


@peer.command("release")
def release(args):
    released.set()
    return {}


@peer.command("expect")
def expect(args):
    expected.append(args)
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


async def decline(to, sid):
    await jingle(to, sid, "session-terminate", "<reason><decline/></reason>")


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
    block_size = min(int(transport.get("block-size", "4096")), xmpp["xep_0047"].max_block_size)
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
                        escape(name), size, IBB, stream_sid, block_size))
        stream = await asyncio.wait_for(started, 30)
    finally:
        xmpp.del_event_handler("ibb_stream_start", on_start)
    data = await stream.gather(max_data=size - 1, timeout=30)
    # "open" takes the file and leaves the session to the sender, as some clients do.
    if reason != "open":
        await jingle(sender, sid, "session-terminate", "<reason><%s/></reason>" % reason)
    peer.emit("received", {"sid": sid, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                           "block_size": block_size})


async def socks5_connect(host, port, dstaddr):
    """A SOCKS5 CONNECT to the domain name dstaddr, port 0, without authentication."""
    reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), 10)
    try:
        writer.write(b"\x05\x01\x00")
        await writer.drain()
        if await asyncio.wait_for(reader.readexactly(2), 10) != b"\x05\x00":
            raise ConnectionError("the SOCKS5 server wants an authentication")
        name = dstaddr.encode()
        writer.write(b"\x05\x01\x00\x03" + bytes([len(name)]) + name + b"\x00\x00")
        await writer.drain()
        head = await asyncio.wait_for(reader.readexactly(4), 10)
        if head[1] != 0:
            raise ConnectionError("the SOCKS5 server refused: %d" % head[1])
        if head[3] == 3:
            length = (await reader.readexactly(1))[0]
            await reader.readexactly(length + 2)
        else:
            await reader.readexactly((4 if head[3] == 1 else 16) + 2)
    except BaseException:
        writer.close()
        raise
    return reader, writer


def is_ipv4(host):
    try:
        socket.inet_pton(socket.AF_INET, host)
        return True
    except OSError:
        return False


def transport_children(jingle, problems):
    """The s5b children of a transport-info; a candidate there breaks the rules."""
    transport = jingle.find("{%s}content/{%s}transport" % (JINGLE, S5B))
    children = list(transport) if transport is not None else []
    for child in children:
        if child.tag == "{%s}candidate" % S5B:
            problems.append("s5b: candidate %s sent in a transport-info" % child.get("cid"))
    return children


async def next_transport_child(sid, problems, wanted, timeout=30):
    """The next s5b child of the given tags the sender put in a transport-info."""
    loop = asyncio.get_running_loop()
    end = loop.time() + timeout
    while True:
        jingle = await asyncio.wait_for(transport_infos[sid].get(), max(0.1, end - loop.time()))
        for child in transport_children(jingle, problems):
            if child.tag.split("}")[1] in wanted:
                return child


async def receive_socks5(sender, sid, offer, wanted):
    problems = []
    try:
        await take_socks5(sender, sid, offer, wanted, problems)
    except Exception as e:
        peer.emit("received", {"sid": sid, "size": 0, "sha256": "", "used": "", "offered": [],
                               "problems": problems + ["%s: %s" % (type(e).__name__, e)]})


async def take_socks5(sender, sid, offer, wanted, problems):
    content = offer.find("{%s}content" % JINGLE)
    transport = content.find("{%s}transport" % S5B)
    described = content.find("{%s}description/{%s}file" % (FT, FT))
    size = int(described.find("{%s}size" % FT).text)
    told = described.find("{%s}hash[@algo='sha-256']" % HASHES)
    initiator = offer.get("initiator") or str(sender)
    stream_sid = transport.get("sid")
    dstaddr = hashlib.sha1((stream_sid + initiator + xmpp.boundjid.full).encode()).hexdigest()
    candidates = sorted(transport.findall("{%s}candidate" % S5B), key=lambda c: -int(c.get("priority", "0")))
    offered = [c.get("type", "direct") for c in candidates]
    proxies = [c for c in candidates if c.get("type") == "proxy"]
    if proxies and transport.get("dstaddr") != dstaddr:
        problems.append("s5b: dstaddr %r is not the stream's key" % transport.get("dstaddr"))
    await jingle(sender, sid, "session-accept",
                 "<content creator='%s' name='%s' senders='%s'>"
                 "<description xmlns='%s'><file><name>%s</name><size>%d</size></file></description>"
                 "<transport xmlns='%s' sid='%s'/></content>"
                 % (content.get("creator"), content.get("name"), content.get("senders", "initiator"), FT,
                    escape(described.find("{%s}name" % FT).text), size, S5B, stream_sid))
    if wanted["socks5"] == "proxy":
        chosen = proxies
    else:
        chosen = [c for c in candidates if c.get("type", "direct") == "direct" and is_ipv4(c.get("host", ""))]
    if not chosen:
        peer.emit("received", {"sid": sid, "size": 0, "sha256": "", "used": "", "offered": offered,
                               "problems": problems + ["s5b: no %s candidate offered" % wanted["socks5"]]})
        return
    used = chosen[0]
    reader, writer = await socks5_connect(used.get("host"), int(used.get("port")), dstaddr)
    try:
        await jingle(sender, sid, "transport-info",
                     "<content creator='%s' name='%s'><transport xmlns='%s' sid='%s'>"
                     "<candidate-used cid='%s'/></transport></content>"
                     % (content.get("creator"), content.get("name"), S5B, stream_sid, used.get("cid")))
        # The sender has none of ours to use.
        answer = await next_transport_child(sid, problems, ("candidate-error", "candidate-used"))
        if answer.tag != "{%s}candidate-error" % S5B:
            problems.append("s5b: the sender used a candidate nobody offered: %s" % answer.get("cid"))
        data = await asyncio.wait_for(reader.readexactly(size), 30)
        if used.get("type") == "proxy":
            activated = await next_transport_child(sid, problems, ("activated",))
            if activated.get("cid") != used.get("cid"):
                problems.append("s5b: activated %s, not the proxy used" % activated.get("cid"))
    finally:
        writer.close()
    await jingle(sender, sid, "session-terminate", "<reason><%s/></reason>" % wanted["reason"])
    # Whatever else arrived before the end.
    while not transport_infos[sid].empty():
        transport_children(transport_infos[sid].get_nowait(), problems)
    if told is None or base64.b64decode(told.text) != hashlib.sha256(data).digest():
        problems.append("file: the bytes are not those the offer's hash names")
    peer.emit("received", {"sid": sid, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                           "used": used.get("type", "direct"), "offered": offered, "problems": problems})
