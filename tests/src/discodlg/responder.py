# A service-discovery responder for the browser's tests, run by ScriptedComponent. Its
# domain lists 1,000 users (or as many as the command "list" says), paged by result sets (XEP-0059) when asked; the node "rooms"
# lists a room, a gateway, an entity whose information fails and one with markup in its
# name; "conference" three rooms (or as many as "list" says with "rooms"), paged as
# ejabberd's room service pages them; "directory" a user directory and "hold@", whose information waits for "release". Every request is reported: "items" {from, to, node, set} and "info" {to, node}.
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

ITEMS = "{http://jabber.org/protocol/disco#items}"
INFO = "{http://jabber.org/protocol/disco#info}"
RSM = "{http://jabber.org/protocol/rsm}"
domain = str(xmpp.boundjid.bare)
listed = {"count": 1000, "rooms": 3}
held = []
users = []


def listing():
    while len(users) < listed["count"]:
        users.append("u%04d@%s" % (len(users), domain))
    return users[:listed["count"]]

def rooms():
    return [("room@" + domain, "Kivora Room"), ("reg@" + domain, "Kivora SMS"),
            ("broken@" + domain, "Broken"), ("odd@" + domain, "<b>odd</b> & co")]

def error(iq, kind, condition, text=None):
    reply = iq.reply(clear=True)
    reply["type"] = "error"
    stanzas = "{urn:ietf:params:xml:ns:xmpp-stanzas}"
    element = ET.Element("{jabber:component:accept}error", {"type": kind})
    ET.SubElement(element, stanzas + condition)
    if text:
        ET.SubElement(element, stanzas + "text").text = text
    reply.xml.append(element)
    reply.send()

def items(iq):
    if iq["type"] != "get":
        return
    query = iq.xml.find(ITEMS + "query")
    node = query.get("node", "")
    to = str(iq["to"])
    rsm = query.find(RSM + "set")
    asked = None
    if rsm is not None:
        asked = {"children": [child.tag for child in rsm], "max": rsm.findtext(RSM + "max"),
                 "after": rsm.findtext(RSM + "after")}
    peer.emit("items", {"from": str(iq["from"]), "to": to, "node": node, "set": asked})
    reply = iq.reply(clear=True)
    answer = ET.Element(ITEMS + "query")
    if node:
        answer.set("node", node)
    if to == domain and node == "":
        everyone = listing()
        if rsm is None:
            page, start = everyone, 0
        else:
            limit = int(rsm.findtext(RSM + "max") or "10")
            after = rsm.findtext(RSM + "after")
            start = everyone.index(after) + 1 if after in everyone else 0
            page = everyone[start:start + limit]
        for jid in page:
            ET.SubElement(answer, ITEMS + "item", {"jid": jid, "name": "User " + jid[1:5]})
        if rsm is not None:
            out = ET.SubElement(answer, RSM + "set")
            if page:
                first = ET.SubElement(out, RSM + "first", {"index": str(start)})
                first.text = page[0]
                ET.SubElement(out, RSM + "last").text = page[-1]
            ET.SubElement(out, RSM + "count").text = str(len(everyone))
    elif to == domain and node == "directory":
        for jid, name in (("users.example.org", "Directory"), ("hold@" + domain, "Slow")):
            ET.SubElement(answer, ITEMS + "item", {"jid": jid, "name": name})
    elif to == domain and node == "rooms":
        for jid, name in rooms():
            ET.SubElement(answer, ITEMS + "item", {"jid": jid, "name": name})
    elif to == domain and node == "conference":
        # Pages as ejabberd's room service does: a page names its first and last room by
        # their local part, with neither index nor count; only an empty page has a count.
        names = ["room%02d" % i for i in range(listed["rooms"])]
        start, page = 0, names
        if rsm is not None:
            limit = int(rsm.findtext(RSM + "max") or "10")
            after = rsm.findtext(RSM + "after")
            start = names.index(after) + 1 if after in names else 0
            page = names[start:start + limit]
        for name in page:
            ET.SubElement(answer, ITEMS + "item", {"jid": "%s@%s" % (name, domain), "name": name})
        if rsm is not None:
            out = ET.SubElement(answer, RSM + "set")
            if page:
                ET.SubElement(out, RSM + "first").text = page[0]
                ET.SubElement(out, RSM + "last").text = page[-1]
            else:
                ET.SubElement(out, RSM + "count").text = str(len(names))
    reply.xml.append(answer)
    reply.send()

def info(iq):
    if iq["type"] != "get":
        return
    query = iq.xml.find(INFO + "query")
    node = query.get("node", "")
    to = str(iq["to"])
    peer.emit("info", {"to": to, "node": node})
    user = to.split("@")[0] if "@" in to else ""
    if user == "hold":
        held.append(iq)
        return
    if user == "broken":
        error(iq, "cancel", "service-unavailable", "Down for <maintenance>\nback soon")
        return
    if to == domain:
        identity, features = ("component", "generic", "Kivora Items"), ["http://jabber.org/protocol/disco#items"]
    elif user == "room":
        identity, features = ("conference", "text", "Kivora Room"), ["http://jabber.org/protocol/muc"]
    elif user == "odd":
        identity, features = ("client", "pc", "<b>odd</b> & co"), ["jabber:iq:version"]
    elif user == "reg":
        identity, features = ("gateway", "sms", "Kivora SMS"), ["jabber:iq:register", "jabber:iq:gateway"]
    else:
        identity, features = ("client", "pc", "Kivora"), ["jabber:iq:version", "vcard-temp"]
    reply = iq.reply(clear=True)
    answer = ET.Element(INFO + "query")
    if node:
        answer.set("node", node)
    ET.SubElement(answer, INFO + "identity", {"category": identity[0], "type": identity[1], "name": identity[2]})
    for feature in features:
        ET.SubElement(answer, INFO + "feature", {"var": feature})
    reply.xml.append(answer)
    reply.send()

@peer.command("release")
def release(args):
    while held:
        error(held.pop(), "cancel", "item-not-found")
    return {}

@peer.command("list")
def set_count(args):
    listed["count"] = int(args.get("count", listed["count"]))
    listed["rooms"] = int(args.get("rooms", listed["rooms"]))
    return {}

xmpp.register_handler(Callback("items", MatchXPath("{jabber:component:accept}iq/" + ITEMS + "query"), items))
xmpp.register_handler(Callback("info", MatchXPath("{jabber:component:accept}iq/" + INFO + "query"), info))
