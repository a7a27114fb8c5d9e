# An HTTP upload service for the upload tests, run by ScriptedComponent: it answers
# disco#info as a "store/file" service of "urn:xmpp:http:upload:0" and hands out slots on
# its own small HTTP server on 127.0.0.1. The command "configure" sets what it says:
#   "maxFileSize" (text of the max-file-size field, written without a type, or null),
#   "headers" ([name, value] pairs for the put element), "getUrl"/"putUrl" (null: its own
#   server), "failAfter" (bytes of a PUT body read before it answers 500 and hangs up,
#   null: never), "stallAfter" (bytes of a PUT body read before it reads no more until
#   the command "resume", null: never), "refuse" (a text: slot requests get a
#   "not-acceptable" error with it).
#   "legacy" ("only": it speaks just "urn:xmpp:http:upload", "both": that and the current one).
# Reported: "request" {filename, size, content-type} for each slot request, "put"
# {path, headers, size} for each PUT that was read to its end, "cut" {path, read} for one
# it failed, "stalled" {path, read} for one it stopped reading, and "closed" {path, read}
# once it has read what came of it after "resume" up to the client's hang-up.
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

INFO = "{http://jabber.org/protocol/disco#info}"
UPLOAD_NS = "urn:xmpp:http:upload:0"
UPLOAD = "{" + UPLOAD_NS + "}"
LEGACY_NS = "urn:xmpp:http:upload"
LEGACY = "{" + LEGACY_NS + "}"
DATA = "{jabber:x:data}"
domain = str(xmpp.boundjid.bare)
config = {"maxFileSize": None, "headers": [], "getUrl": None, "putUrl": None, "failAfter": None,
          "stallAfter": None, "refuse": None, "legacy": None}
http = {"port": 0}
stored = {}
slots = {"count": 0}
resumed = {"event": None}


@peer.command("configure")
def configure(args):
    config.update(args)
    return {"port": http["port"]}


@peer.command("resume")
def resume(args):
    if resumed["event"] is not None:
        resumed["event"].set()
    return {}


def info(iq):
    if iq["type"] != "get" or str(iq["to"]) != domain:
        return
    reply = iq.reply(clear=True)
    answer = ET.Element(INFO + "query")
    ET.SubElement(answer, INFO + "identity", {"category": "store", "type": "file", "name": "Kivora Files"})
    spoken = {None: [UPLOAD_NS], "only": [LEGACY_NS], "both": [LEGACY_NS, UPLOAD_NS]}[config["legacy"]]
    for feature in ["http://jabber.org/protocol/disco#info"] + spoken:
        ET.SubElement(answer, INFO + "feature", {"var": feature})
    if config["maxFileSize"] is not None:
        form = ET.SubElement(answer, DATA + "x", {"type": "result"})
        kind = ET.SubElement(form, DATA + "field", {"var": "FORM_TYPE", "type": "hidden"})
        ET.SubElement(kind, DATA + "value").text = spoken[-1]
        limit = ET.SubElement(form, DATA + "field", {"var": "max-file-size"})
        ET.SubElement(limit, DATA + "value").text = config["maxFileSize"]
    reply.xml.append(answer)
    reply.send()


def slot(iq):
    if iq["type"] != "get":
        return
    request = iq.xml.find(UPLOAD + "request")
    legacy = request is None
    if legacy:
        request = iq.xml.find(LEGACY + "request")
        asked = {k: request.findtext(LEGACY + k) for k in ("filename", "size", "content-type")}
    else:
        asked = {k: request.get(k) for k in ("filename", "size", "content-type")}
    peer.emit("request", dict(asked, legacy=legacy))
    if config["refuse"]:
        reply = iq.reply(clear=True)
        reply["type"] = "error"
        stanzas = "{urn:ietf:params:xml:ns:xmpp-stanzas}"
        element = ET.Element("{jabber:component:accept}error", {"type": "modify"})
        ET.SubElement(element, stanzas + "not-acceptable")
        ET.SubElement(element, stanzas + "text").text = config["refuse"]
        reply.xml.append(element)
        reply.send()
        return
    slots["count"] += 1
    local = "http://127.0.0.1:%d/slot/%d/%s" % (http["port"], slots["count"], asked["filename"])
    reply = iq.reply(clear=True)
    if legacy:
        answer = ET.Element(LEGACY + "slot")
        ET.SubElement(answer, LEGACY + "put").text = config["putUrl"] or local
        ET.SubElement(answer, LEGACY + "get").text = config["getUrl"] or local
        reply.xml.append(answer)
        reply.send()
        return
    answer = ET.Element(UPLOAD + "slot")
    put = ET.SubElement(answer, UPLOAD + "put", {"url": config["putUrl"] or local})
    for name, value in config["headers"]:
        ET.SubElement(put, UPLOAD + "header", {"name": name}).text = value
    ET.SubElement(answer, UPLOAD + "get", {"url": config["getUrl"] or local})
    reply.xml.append(answer)
    reply.send()


async def serve(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _version = lines[0].split(" ", 2)
        headers = [line.split(":", 1) for line in lines[1:] if ":" in line]
        headers = [[name.strip(), value.strip()] for name, value in headers]
        if method == "GET":
            body = stored.get(path)
            status = b"200 OK" if body is not None else b"404 Not Found"
            body = body or b""
            writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            await writer.drain()
            return
        length = int(next((v for n, v in headers if n.lower() == "content-length"), "0"))
        cut = config["failAfter"]
        if cut is not None and cut < length:
            await reader.readexactly(cut)
            peer.emit("cut", {"path": path, "read": cut})
            writer.write(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            await writer.drain()
            return
        stall = config["stallAfter"]
        if stall is not None and stall < length:
            await reader.readexactly(stall)
            peer.emit("stalled", {"path": path, "read": stall})
            resumed["event"] = asyncio.Event()
            await resumed["event"].wait()
            read = stall
            while True:
                more = await reader.read(65536)
                if not more:
                    break
                read += len(more)
            peer.emit("closed", {"path": path, "read": read})
            return
        body = await reader.readexactly(length)
        stored[path] = body
        peer.emit("put", {"path": path, "headers": headers, "size": len(body)})
        writer.write(b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, ValueError):
        pass
    finally:
        writer.close()


@peer.on_start
async def start_http():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    http["port"] = server.sockets[0].getsockname()[1]


xmpp.register_handler(Callback("info", MatchXPath("{jabber:component:accept}iq/" + INFO + "query"), info))
xmpp.register_handler(Callback("slot", MatchXPath("{jabber:component:accept}iq/" + UPLOAD + "request"), slot))
xmpp.register_handler(Callback("legacy slot", MatchXPath("{jabber:component:accept}iq/" + LEGACY + "request"), slot))
