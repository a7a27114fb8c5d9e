"""A slixmpp occupant for the join tests: joins rooms, makes them instant rooms (with a
password when asked), speaks, invites through the room, destroys it for another and tells
the invitations it gets."""

from slixmpp import JID
from xml.sax.saxutils import escape, quoteattr

xmpp.register_plugin('xep_0045')
MUC_USER = '{http://jabber.org/protocol/muc#user}'

@peer.command("join")
async def join(args):
    await xmpp.plugin['xep_0045'].join_muc_wait(JID(args["room"]), args["nick"], maxstanzas=0, timeout=10)
    return {}

@peer.command("configure")
async def configure(args):
    fields = "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
    if args.get("password"):
        fields += ("<field var='muc#roomconfig_passwordprotectedroom'><value>1</value></field>"
                   "<field var='muc#roomconfig_roomsecret'><value>%s</value></field>" % escape(args["password"]))
    iq = xmpp.make_iq_set(ito=args["room"])
    iq.append(ET.fromstring("<query xmlns='http://jabber.org/protocol/muc#owner'>"
                            "<x xmlns='jabber:x:data' type='submit'>" + fields + "</x></query>"))
    await iq.send(timeout=10)
    return {}

@peer.command("destroy")
async def destroy(args):
    iq = xmpp.make_iq_set(ito=args["room"])
    iq.append(ET.fromstring("<query xmlns='http://jabber.org/protocol/muc#owner'><destroy jid=%s>"
                            "<reason>%s</reason></destroy></query>"
                            % (quoteattr(args["venue"]), escape(args.get("reason", "")))))
    await iq.send(timeout=10)
    return {}

@peer.command("say")
def say(args):
    xmpp.send_message(mto=args["room"], mbody=args["body"], mtype="groupchat")
    return {}

@peer.command("invite")
def invite(args):
    xmpp.send_raw("<message to=%s><x xmlns='http://jabber.org/protocol/muc#user'><invite to=%s>"
                  "<reason>%s</reason></invite></x></message>"
                  % (quoteattr(args["room"]), quoteattr(args["to"]), escape(args["reason"])))
    return {}

def on_message(msg):
    x = msg.xml.find(MUC_USER + 'x')
    invite = x.find(MUC_USER + 'invite') if x is not None else None
    if invite is None:
        return
    password = x.find(MUC_USER + 'password')
    peer.emit("invited", {"room": str(msg['from']), "from": invite.get('from', ''),
                          "password": password.text if password is not None else ''})

xmpp.add_event_handler("message", on_message)
