# The demo contact's phone: a session of its own that answers every audio call with a
# 440 Hz tone, played by the call peer the tests use (slixmpp, libnice, GStreamer). Its
# capabilities say that it takes calls, so calls come here while chats and files go to
# the contact's main session.
import os

CALL_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         "tests", "src", "accounts", "callpeer.py")
with open(CALL_PEER, encoding="utf-8") as source:
    exec(compile(source.read(), CALL_PEER, "exec"))

TONE = 440
xmpp.register_plugin("xep_0115")

# The call peer answers one call: once a call has ended, the next one is answered too.
state["answer_tone"] = TONE
emit_event = peer.emit


def emit_and_answer_again(name, data):
    emit_event(name, data)
    if name == "ended":
        state["answer_tone"] = TONE


peer.emit = emit_and_answer_again


@peer.on_start
async def announce():
    # The features belong to the session's bound JID, known from here on.
    for feature in (JINGLE, RTP, "urn:xmpp:jingle:apps:rtp:audio", ICE_UDP, ICE_ZERO):
        xmpp["xep_0030"].add_feature(feature)
    # Below the main session, which takes the files; the capabilities go out with it.
    await xmpp["xep_0115"].update_caps(broadcast=False)
    xmpp.send_presence(ppriority=-1)
