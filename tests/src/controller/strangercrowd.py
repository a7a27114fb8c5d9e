# A crowd of remote users, run by scriptedcomponent.py: every address of the component's
# domain may offer the user a file (over Jingle or stream initiation), a call or a
# whiteboard session. The offers go out as raw XML, as another client would write them.
#
# Commands:
#   "offer" {"to", "kind", "first", "count"}: users u<first> .. u<first + count - 1>
#       each offer one of the kind ("jingle", "si", "call" or "whiteboard"); returns {}.
#   "withdraw" {"to", "i"}: user u<i> takes back its Jingle file offer.
#   "declined" {}: {"jingle": [...], "si": [...], "call": [...], "whiteboard": [...]},
#       the users whose offer the other side turned down, each as often as it did.
# Events: "declined" {"kind", "from"} for each offer turned down.

JINGLE = "urn:xmpp:jingle:1"
SI = "http://jabber.org/protocol/si"
SXE = "http://jabber.org/protocol/sxe"

declined = {"jingle": [], "si": [], "call": [], "whiteboard": []}
# Which kind each Jingle session or stream-initiation request was.
sessions = {}
requests = {}


def user(i):
    return "u%d@%s/kivora" % (i, xmpp.boundjid.bare)


def jingle_offer(i, to):
    sid = "kivfile%d" % i
    sessions[sid] = "jingle"
    return (
        "<iq type='set' id='jf%d' from='%s' to='%s'><jingle xmlns='%s' action='session-initiate' "
        "initiator='%s' sid='%s'><content creator='initiator' senders='initiator' name='fileoffer_0001'>"
        "<description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file><name>kivora-notes-%d.txt</name>"
        "<size>4096</size></file></description>"
        "<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='ibb%d' block-size='4096'/>"
        "</content></jingle></iq>" % (i, user(i), to, JINGLE, user(i), sid, i, i))


def si_offer(i, to):
    iq_id = "si%d" % i
    requests[iq_id] = "si"
    return (
        "<iq type='set' id='%s' from='%s' to='%s'><si xmlns='%s' id='kivsi%d' "
        "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
        "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='kivora-minutes-%d.bin' "
        "size='8192'/><feature xmlns='http://jabber.org/protocol/feature-neg'>"
        "<x xmlns='jabber:x:data' type='form'><field var='stream-method' type='list-single'>"
        "<option><value>http://jabber.org/protocol/ibb</value></option></field></x></feature></si></iq>"
        % (iq_id, user(i), to, SI, i, i))


def call_offer(i, to):
    sid = "kivcall%d" % i
    sessions[sid] = "call"
    return (
        "<iq type='set' id='jc%d' from='%s' to='%s'><jingle xmlns='%s' action='session-initiate' "
        "initiator='%s' sid='%s'><content creator='initiator' name='audio' senders='both'>"
        "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
        "<payload-type id='0' name='PCMU' clockrate='8000'/></description>"
        "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='kiv%d' "
        "pwd='kivorakivorakivorakivora'/></content></jingle></iq>" % (i, user(i), to, JINGLE, user(i), sid, i))


def whiteboard_offer(i, to):
    return (
        "<message from='%s' to='%s'><sxe xmlns='%s' session='kivwb%d' id='kivwb%d-1'><negotiation>"
        "<invitation><feature>http://www.w3.org/2000/svg</feature></invitation></negotiation></sxe></message>"
        % (user(i), to, SXE, i, i))


offers = {"jingle": jingle_offer, "si": si_offer, "call": call_offer, "whiteboard": whiteboard_offer}


@peer.command("offer")
def offer(args):
    make = offers[args["kind"]]
    first = int(args["first"])
    for i in range(first, first + int(args["count"])):
        xmpp.send_raw(make(i, args["to"]))
    return {}


@peer.command("withdraw")
def withdraw(args):
    i = int(args["i"])
    xmpp.send_raw(
        "<iq type='set' id='jw%d' from='%s' to='%s'><jingle xmlns='%s' action='session-terminate' sid='kivfile%d'>"
        "<reason><cancel/></reason></jingle></iq>" % (i, user(i), args["to"], JINGLE, i))
    return {}


@peer.command("declined")
def declined_command(_args):
    return declined


def turned_down(kind, sender):
    declined[kind].append(sender)
    peer.emit("declined", {"kind": kind, "from": sender})


def on_iq(iq):
    target = str(iq["to"])
    jingle = iq.xml.find("{%s}jingle" % JINGLE)
    if iq["type"] in ("set", "get"):
        # Whatever the other side asks, the crowd takes in silence.
        reply = iq.reply()
        reply["type"] = "result"
        reply.send()
        if jingle is not None and jingle.get("action") == "session-terminate":
            kind = sessions.get(jingle.get("sid"))
            if kind:
                turned_down(kind, target)
        return
    if iq["type"] == "error" and requests.get(iq["id"]) == "si":
        turned_down("si", target)


def on_message(msg):
    sxe = msg.xml.find("{%s}sxe" % SXE)
    if sxe is not None and sxe.find(".//{%s}decline-invitation" % SXE) is not None:
        turned_down("whiteboard", str(msg["to"]))


xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora crowd iq", slixmpp.xmlstream.matcher.MatchXPath("{jabber:component:accept}iq"), on_iq))
xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
    "Kivora crowd message", slixmpp.xmlstream.matcher.MatchXPath("{jabber:component:accept}message"), on_message))
