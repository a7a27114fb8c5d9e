# A peer (client or component) whose software announces capabilities of the size the
# test asks for, with a correct SHA-1 verification string, and answers the disco#info
# query for them whole, however large.
#
# Commands: "caps" {"features", "fields"} makes an answer of that many features besides
# disco#info and that many fields in one extension form (none for 0) and returns
# {"node", "ver", "bytes"}; "announce" {"ver", and optionally "to", "from", "extra" (XML
# inside the presence)} sends a presence with those caps; "ping" {"to", optionally
# "from"} waits for the answer to a ping, so the test knows what it sent before has
# arrived. Events: "asked" {"from", "to", "node"} for each disco#info query, "joined"
# {"room", "from"} when a component is asked to join a room (it lets the user in at once).
import base64
import hashlib

from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

NODE = "https://kivora.example.org/bulk"
INFO = "http://jabber.org/protocol/disco#info"
MUC = "http://jabber.org/protocol/muc"
FORM_TYPE = "urn:kivora:bulk"
ns = xmpp.default_ns
answers = {}


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("'", "&apos;").replace('"', "&quot;"))


def make_answer(features, fields):
    # The verification string as the entity-capabilities protocol builds it: identities,
    # then features, then each form, every piece sorted and closed by "<".
    category, kind, lang, name = "client", "pc", "", "Kivora Bulk"
    names = sorted({INFO} | {"urn:kivora:feature:%06d" % i for i in range(features)})
    text = "%s/%s/%s/%s<" % (category, kind, lang, name)
    text += "".join(feature + "<" for feature in names)
    form = ""
    if fields:
        variables = sorted("field%06d" % i for i in range(fields))
        text += FORM_TYPE + "<"
        text += "".join(var + "<" + "value<" for var in variables)
        form = ("<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE' type='hidden'><value>%s</value>"
                "</field>%s</x>" % (FORM_TYPE, "".join(
                    "<field var='%s'><value>value</value></field>" % var for var in variables)))
    ver = base64.b64encode(hashlib.sha1(text.encode("utf-8")).digest()).decode("ascii")
    query = ("<identity category='%s' type='%s' name='%s'/>" % (category, kind, name)
             + "".join("<feature var='%s'/>" % feature for feature in names) + form)
    answers[ver] = query
    return ver, len(query)


def info(iq):
    if iq["type"] != "get":
        return
    query = iq.xml.find("{%s}query" % INFO)
    node = query.get("node", "") if query is not None else ""
    peer.emit("asked", {"from": str(iq["from"]), "to": str(iq["to"]), "node": node})
    body = answers.get(node.split("#", 1)[1]) if node.startswith(NODE + "#") else None
    if body is None:
        body = "<identity category='conference' type='text' name='Kivora Hall'/><feature var='%s'/>" % MUC
    xmpp.send_raw("<iq type='result' id='%s' to='%s' from='%s'><query xmlns='%s'%s>%s</query></iq>" % (
        escape(iq["id"]), escape(str(iq["from"])), escape(str(iq["to"])), INFO,
        " node='%s'" % escape(node) if node else "", body))


def presence(stanza):
    # A component lets whoever joins one of its rooms in, as a participant.
    to = stanza["to"]
    if not to.resource or not to.user or stanza["type"] in ("unavailable", "error"):
        return
    if stanza.xml.find("{%s}x" % MUC) is None:
        return
    xmpp.send_raw("<presence from='%s' to='%s'><x xmlns='%s#user'><item affiliation='member' role='participant'/>"
                  "<status code='110'/></x></presence>" % (escape(str(to)), escape(str(stanza["from"])), MUC))
    peer.emit("joined", {"room": str(to.bare), "from": str(stanza["from"])})


xmpp.register_handler(Callback("bulk info", MatchXPath("{%s}iq/{%s}query" % (ns, INFO)), info))
if ns == "jabber:component:accept":
    xmpp.register_handler(Callback("bulk join", MatchXPath("{%s}presence" % ns), presence))


@peer.command("caps")
def caps(args):
    ver, size = make_answer(int(args.get("features", 0)), int(args.get("fields", 0)))
    return {"node": NODE, "ver": ver, "bytes": size}


@peer.command("announce")
def announce(args):
    attributes = "".join(" %s='%s'" % (key, escape(args[key])) for key in ("from", "to") if args.get(key))
    xmpp.send_raw("<presence%s>%s<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='%s' ver='%s'/>"
                  "</presence>" % (attributes, args.get("extra", ""), NODE, escape(args["ver"])))
    return {}


@peer.command("ping")
async def ping(args):
    iq = xmpp.Iq()
    iq["type"] = "get"
    iq["to"] = args["to"]
    if args.get("from"):
        iq["from"] = args["from"]
    iq.append(ET.Element("{urn:xmpp:ping}ping"))
    await iq.send(timeout=30)
    return {}
