# A room occupant for the room window's tests: joins, speaks, changes its nick, tells its
# software version and, as the room's owner, creates, configures, kicks, bans, changes
# roles and affiliations and destroys.
MUC = "http://jabber.org/protocol/muc"
MUC_USER = MUC + "#user"
MUC_ADMIN = MUC + "#admin"
MUC_OWNER = MUC + "#owner"
joined = {}
xmpp.register_plugin("xep_0092", {"software_name": "KivoraPeer", "version": "2.5", "os": "ExampleOS"})
xmpp.register_plugin("xep_0012")


def on_presence(pres):
    x = pres.xml.find("{%s}x" % MUC_USER)
    codes = []
    role = affiliation = ""
    destroyed = x is not None and x.find("{%s}destroy" % MUC_USER) is not None
    if x is not None:
        codes = [int(s.get("code")) for s in x.findall("{%s}status" % MUC_USER)]
        item = x.find("{%s}item" % MUC_USER)
        if item is not None:
            role = item.get("role", "")
            affiliation = item.get("affiliation", "")
    error = pres.xml.find("{jabber:client}error")
    status = pres.xml.find("{jabber:client}status")
    data = {"from": str(pres["from"]), "type": pres["type"], "codes": codes, "role": role,
            "affiliation": affiliation, "status": status.text if status is not None else "",
            "error": error.get("code", "") if error is not None else "", "destroyed": destroyed}
    peer.emit("presence", data)
    room = pres["from"].bare
    if 110 in codes and room in joined and not joined[room].done():
        joined[room].set_result(data)
    if pres["type"] == "error" and room in joined and not joined[room].done():
        joined[room].set_result(data)


def on_message(msg):
    if msg["type"] == "groupchat":
        stanza_id = ""
        for e in msg.xml.findall("{urn:xmpp:sid:0}stanza-id"):
            if e.get("by") == msg["from"].bare:
                stanza_id = e.get("id", "")
        peer.emit("groupchat", {"from": str(msg["from"]), "body": msg["body"], "id": msg["id"],
                                "subject": msg["subject"], "stanzaId": stanza_id})
    elif msg["type"] == "chat":
        nick = msg.xml.find("{http://jabber.org/protocol/nick}nick")
        peer.emit("chat", {"from": str(msg["from"]), "body": msg["body"],
                           "nick": nick.text if nick is not None else None})


# Messages without a body, such as a bare subject change, raise no message event.
def on_subject(msg):
    if msg["type"] == "groupchat" and not msg["body"]:
        peer.emit("subject", {"from": str(msg["from"]), "subject": msg["subject"],
                              "langs": [e.get("{http://www.w3.org/XML/1998/namespace}lang", "")
                                        for e in msg.xml.findall("{jabber:client}subject")]})


from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

xmpp.register_handler(Callback(
    "subject", MatchXPath("{jabber:client}message/{jabber:client}subject"), on_subject))
xmpp.add_event_handler("presence", on_presence)
xmpp.add_event_handler("message", on_message)


async def iq(to, xml):
    request = xmpp.make_iq_set(ito=to)
    request.xml.append(ET.fromstring(xml))
    try:
        await request.send(timeout=10)
        return {"ok": True}
    except slixmpp.exceptions.IqError as e:
        return {"ok": False, "error": e.iq["error"]["condition"]}


async def join_room(room, nick):
    joined[room] = asyncio.get_event_loop().create_future()
    xmpp.send_raw("<presence to='%s/%s'><x xmlns='%s'/></presence>" % (room, nick, MUC))
    return await asyncio.wait_for(joined[room], 10)


@peer.command("join")
async def join(args):
    return await join_room(args["room"], args["nick"])


@peer.command("create")
async def create(args):
    room = args["room"]
    result = await join_room(room, args["nick"])
    whois = "anyone" if args.get("nonAnonymous") else "moderators"
    form = ("<query xmlns='%s'><x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
            "<field var='muc#roomconfig_whois'><value>%s</value></field></x></query>") % (MUC_OWNER, whois)
    configured = await iq(room, form)
    return {"joined": result, "configured": configured}


@peer.command("say")
def say(args):
    msg = xmpp.make_message(mto=args["room"], mbody=args["body"], mtype="groupchat")
    if args.get("id"):
        msg["id"] = args["id"]
    if args.get("replace"):
        msg.xml.append(ET.fromstring("<replace xmlns='urn:xmpp:message-correct:0' id='%s'/>" % args["replace"]))
    msg.send()
    return {}


@peer.command("subject")
def subject(args):
    # "repeat" makes a long subject here rather than in the command.
    xmpp.send_raw("<message to='%s' type='groupchat'><subject>%s</subject></message>"
                  % (args["room"], args["subject"] * args.get("repeat", 1)))
    return {}


@peer.command("leave")
def leave(args):
    xmpp.send_raw("<presence to='%s/%s' type='unavailable'/>" % (args["room"], args["nick"]))
    return {}


@peer.command("nick")
def nick(args):
    xmpp.send_raw("<presence to='%s/%s'/>" % (args["room"], args["nick"]))
    return {}


@peer.command("status")
def status(args):
    xmpp.send_raw("<presence to='%s/%s'><show>%s</show><status>%s</status></presence>"
                  % (args["room"], args["nick"], args["show"], escape(args.get("text", ""))))
    return {}


@peer.command("kick")
async def kick(args):
    return await iq(args["room"], "<query xmlns='%s'><item nick='%s' role='none'><reason>%s</reason></item></query>"
                    % (MUC_ADMIN, args["nick"], args.get("reason", "")))


@peer.command("ban")
async def ban(args):
    return await iq(args["room"], "<query xmlns='%s'><item jid='%s' affiliation='outcast'/></query>"
                    % (MUC_ADMIN, args["jid"]))


@peer.command("destroy")
async def destroy(args):
    venue = " jid='%s'" % args["venue"] if args.get("venue") else ""
    return await iq(args["room"], "<query xmlns='%s'><destroy%s><reason>%s</reason></destroy></query>"
                    % (MUC_OWNER, venue, args.get("reason", "")))


@peer.command("card")
async def card(args):
    # The owner publishes the room's card, with a nickname when one is given.
    nick = "<NICKNAME>%s</NICKNAME>" % args["nickname"] if args.get("nickname") else ""
    request = xmpp.make_iq_set(ito=args["room"])
    request.xml.append(ET.fromstring("<vCard xmlns='vcard-temp'><FN>%s</FN>%s</vCard>" % (args["fn"], nick)))
    try:
        await request.send(timeout=10)
        return {"ok": True}
    except slixmpp.exceptions.IqError as e:
        return {"ok": False, "error": e.iq["error"]["condition"]}


@peer.command("private")
def private(args):
    xmpp.send_message(mto=args["to"], mbody=args["body"], mtype="chat")
    return {}


from xml.sax.saxutils import escape


def on_subjects(msg):
    # Every subject with its language, and whether a body came along.
    if msg["type"] != "groupchat":
        return
    lang_attr = "{http://www.w3.org/XML/1998/namespace}lang"
    peer.emit("subjects", {"from": str(msg["from"]),
                           "subjects": [{"lang": s.get(lang_attr, ""), "text": s.text or ""}
                                        for s in msg.xml.findall("{jabber:client}subject")],
                           "hasBody": msg.xml.find("{jabber:client}body") is not None})


def on_invite(msg):
    x = msg.xml.find("{%s}x" % MUC_USER)
    invite = x.find("{%s}invite" % MUC_USER)
    if invite is not None:
        password = x.find("{%s}password" % MUC_USER)
        peer.emit("invite", {"room": str(msg["from"]), "from": invite.get("from", ""),
                             "password": password.text if password is not None else ""})


# The client's own message event fires only for messages with a body.
for path, handler in (("{jabber:client}message/{jabber:client}subject", on_subjects),
                      ("{jabber:client}message/{%s}x" % MUC_USER, on_invite)):
    xmpp.register_handler(slixmpp.xmlstream.handler.Callback(
        "Kivora " + path, slixmpp.xmlstream.matcher.MatchXPath(path), handler))


@peer.command("describe")
async def describe(args):
    # The owner gives the room a name and a description, and lets anyone set the subject.
    form = ("<query xmlns='%s'><x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
            "<field var='muc#roomconfig_roomname'><value>%s</value></field>"
            "<field var='muc#roomconfig_roomdesc'><value>%s</value></field>"
            "<field var='muc#roomconfig_changesubject'><value>1</value></field></x></query>") % (
        MUC_OWNER, escape(args["name"]), escape(args["description"]))
    return await iq(args["room"], form)


@peer.command("item")
async def item(args):
    attributes = "".join(" %s='%s'" % (k, args[k]) for k in ("nick", "jid", "role", "affiliation") if args.get(k))
    return await iq(args["room"], "<query xmlns='%s'><item%s/></query>" % (MUC_ADMIN, attributes))


@peer.command("idle")
async def idle(args):
    await xmpp.plugin["xep_0012"].set_last_activity(jid=xmpp.boundjid, seconds=args["seconds"],
                                                    status=args.get("status"))
    return {}
