# A voice-call peer that owes nothing to velk, run by scriptedpeer.py: slixmpp carries
# the Jingle RTP stanzas as raw XML, libnice is the ICE agent and GStreamer sends and
# receives PCMU.
#
# Commands:
#   "call" {"to", "tone"}: offers an audio call and sends the tone once ICE is up;
#       returns {"sid"}.
#   "answer" {"tone"}: the next offer is accepted, and the tone sent once ICE is up.
#   "hangup" {}: ends the call with <success/>.
#   "features" {"jid"}: the features of the JID's disco#info, {"features": [...]}.
# Events: "jingle" {"action", "sid"} for each request that comes, "ice" {"component",
# "state"} when a component is ready or failed, "heard" {"frequency", "packets"} each
# time the strongest tone of what arrives changes, and "ended" {"sid"} when the other
# side terminates.

import ctypes
import math
import threading

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gst, GstApp, Nice  # noqa: E402,F401

from slixmpp.xmlstream.handler import Callback  # noqa: E402
from slixmpp.xmlstream.matcher import MatchXPath  # noqa: E402

Gst.init(None)
xmpp.register_plugin("xep_0030")

JINGLE = "urn:xmpp:jingle:1"
RTP = "urn:xmpp:jingle:apps:rtp:1"
ICE_UDP = "urn:xmpp:jingle:transports:ice-udp:1"
ICE_ZERO = "urn:xmpp:jingle:transports:ice:0"

aio = asyncio.get_running_loop()

# libnice's agents run on the default GLib context, in a thread of its own beside
# slixmpp's asyncio loop.
glib_context = GLib.MainContext.default()
threading.Thread(target=GLib.MainLoop.new(glib_context, False).run, daemon=True).start()

# Datagrams are bytes, which the introspected send and receive cannot carry: those two
# calls go to libnice directly, on the agent gi made.
libnice = ctypes.CDLL("libnice.so.10")
libnice.nice_agent_send.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_char_p]
libnice.nice_agent_send.restype = ctypes.c_int
RECV_FUNC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                             ctypes.POINTER(ctypes.c_char), ctypes.c_void_p)
libnice.nice_agent_attach_recv.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_void_p,
                                           RECV_FUNC, ctypes.c_void_p]
libnice.nice_agent_attach_recv.restype = ctypes.c_int
ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def gpointer(obj):
    return ctypes.pythonapi.PyCapsule_GetPointer(obj.__gpointer__, None)


def goertzel_power(samples, frequency, rate):
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2


class ToneListener:
    """The strongest tone of the decoded samples, over 100 ms blocks at 10 Hz steps."""

    RATE = 8000
    BLOCK = 800

    def __init__(self, on_change):
        self.on_change = on_change
        self.samples = []
        self.skip = 0
        self.frequency = 0
        self.packets = 0

    def add(self, pcm):
        values = memoryview(pcm).cast("h")
        if self.skip > 0:
            self.skip -= len(values)
            return
        self.samples.extend(values)
        if len(self.samples) < self.BLOCK:
            return
        block, self.samples = self.samples[:self.BLOCK], []
        # One block in four is enough to follow a tone, and spares the peer's CPU.
        self.skip = 3 * self.BLOCK
        energy = sum(x * x for x in block)
        if energy == 0:
            return
        best, best_power = 0, 0.0
        for frequency in range(200, 2010, 10):
            power = goertzel_power(block, frequency, self.RATE)
            if power > best_power:
                best, best_power = frequency, power
        # A clear tone holds most of the block's energy in its bin.
        if best_power * 2.0 / (self.BLOCK * energy) < 0.5:
            return
        if best != self.frequency:
            self.frequency = best
            self.on_change(best, self.packets)


class Call:
    def __init__(self, controlling, tone):
        self.tone = tone
        self.sid = None
        self.remote = None
        self.transport_ns = ICE_UDP
        self.content_name = "audio"
        self.content_creator = "initiator"
        self.sender = None
        self.receiver = None
        self.sending = False
        self.listener = ToneListener(lambda f, n: aio.call_soon_threadsafe(peer.emit, "heard",
                                                                           {"frequency": f, "packets": n}))
        self.gathered = asyncio.Event()
        self.agent = Nice.Agent.new(glib_context, Nice.Compatibility.RFC5245)
        self.agent.set_property("controlling-mode", controlling)
        self.agent.set_property("upnp", False)
        self.agent.set_property("ice-tcp", False)
        address = Nice.Address.new()
        address.set_from_string("127.0.0.1")
        self.agent.add_local_address(address)
        self.stream = self.agent.add_stream(2)
        self.agent.connect("candidate-gathering-done",
                           lambda *_a: aio.call_soon_threadsafe(self.gathered.set))
        self.agent.connect("component-state-changed", self._state_changed)
        self.recv = RECV_FUNC(self._received)
        for component in (1, 2):
            libnice.nice_agent_attach_recv(gpointer(self.agent), self.stream, component,
                                           None, self.recv, None)

    async def gather(self):
        self.agent.gather_candidates(self.stream)
        await asyncio.wait_for(self.gathered.wait(), 10)

    def transport_xml(self):
        _ok, ufrag, pwd = self.agent.get_local_credentials(self.stream)
        transport = ET.Element("{%s}transport" % self.transport_ns, {"ufrag": ufrag, "pwd": pwd})
        n = 0
        for component in (1, 2):
            for candidate in self.agent.get_local_candidates(self.stream, component):
                # foundation component transport priority address port "typ" type
                f = self.agent.generate_local_candidate_sdp(candidate).split(":", 1)[1].split()
                if f[2].upper() != "UDP":
                    continue
                n += 1
                ET.SubElement(transport, "{%s}candidate" % self.transport_ns, {
                    "component": f[1], "foundation": f[0], "generation": "0", "id": "p%d" % n,
                    "ip": f[4], "network": "0", "port": f[5], "priority": f[3],
                    "protocol": "udp", "type": f[7]})
        return transport

    def content_xml(self):
        content = ET.Element("{%s}content" % JINGLE, {"creator": self.content_creator,
                                                       "name": self.content_name, "senders": "both"})
        description = ET.SubElement(content, "{%s}description" % RTP, {"media": "audio"})
        ET.SubElement(description, "{%s}payload-type" % RTP, {"id": "0", "name": "PCMU", "clockrate": "8000"})
        content.append(self.transport_xml())
        return content

    def take_transport(self, transport):
        if transport.get("ufrag"):
            self.agent.set_remote_credentials(self.stream, transport.get("ufrag"), transport.get("pwd"))
        by_component = {}
        for c in transport.findall("{%s}candidate" % transport.tag[1:].split("}")[0]):
            sdp = "a=candidate:%s %s UDP %s %s %s typ %s" % (
                c.get("foundation"), c.get("component"), c.get("priority"), c.get("ip"), c.get("port"),
                c.get("type"))
            candidate = self.agent.parse_remote_candidate_sdp(self.stream, sdp)
            if candidate is not None:
                by_component.setdefault(int(c.get("component")), []).append(candidate)
        for component, candidates in by_component.items():
            self.agent.set_remote_candidates(self.stream, component, candidates)

    def _state_changed(self, _agent, stream, component, state):
        if stream != self.stream:
            return
        if state in (Nice.ComponentState.CONNECTED, Nice.ComponentState.READY) and component == 1:
            self.start_media()
        if state in (Nice.ComponentState.READY, Nice.ComponentState.FAILED):
            name = "ready" if state == Nice.ComponentState.READY else "failed"
            aio.call_soon_threadsafe(peer.emit, "ice", {"component": component, "state": name})

    def _received(self, _agent, _stream, component, length, buf, _data):
        if component != 1 or self.receiver is None:
            return
        data = ctypes.string_at(buf, length)
        # RTCP that shares the component is no audio.
        if len(data) < 12 or 200 <= data[1] <= 204:
            return
        self.listener.packets += 1
        self.receiver.get_by_name("in").emit("push-buffer", Gst.Buffer.new_wrapped(data))

    def _decoded(self, sink):
        sample = sink.emit("pull-sample")
        if sample is not None:
            buffer = sample.get_buffer()
            ok, info = buffer.map(Gst.MapFlags.READ)
            if ok:
                self.listener.add(bytes(info.data))
                buffer.unmap(info)
        return Gst.FlowReturn.OK

    def _encoded(self, sink):
        sample = sink.emit("pull-sample")
        if sample is not None and self.sending:
            buffer = sample.get_buffer()
            ok, info = buffer.map(Gst.MapFlags.READ)
            if ok:
                data = bytes(info.data)
                buffer.unmap(info)
                libnice.nice_agent_send(gpointer(self.agent), self.stream, 1, len(data), data)
        return Gst.FlowReturn.OK

    def start_media(self):
        if self.sender is not None:
            return
        self.receiver = Gst.parse_launch(
            "appsrc name=in is-live=true format=time do-timestamp=true "
            "caps=\"application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0\" ! "
            "rtppcmudepay ! mulawdec ! audioconvert ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! "
            "appsink name=out emit-signals=true sync=false")
        self.receiver.get_by_name("out").connect("new-sample", self._decoded)
        self.receiver.set_state(Gst.State.PLAYING)
        self.sender = Gst.parse_launch(
            "audiotestsrc is-live=true wave=sine freq=%d samplesperbuffer=160 ! "
            "audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay pt=0 ! "
            "appsink name=out emit-signals=true sync=false" % self.tone)
        self.sender.get_by_name("out").connect("new-sample", self._encoded)
        self.sending = True
        self.sender.set_state(Gst.State.PLAYING)

    def stop(self):
        self.sending = False
        for pipeline in (self.sender, self.receiver):
            if pipeline is not None:
                pipeline.set_state(Gst.State.NULL)
        self.agent.remove_stream(self.stream)


state = {"call": None, "answer_tone": None}


def jingle_iq(to, action, sid, children=(), **attributes):
    iq = xmpp.Iq()
    iq["to"] = to
    iq["type"] = "set"
    jingle = ET.SubElement(iq.xml, "{%s}jingle" % JINGLE, dict(action=action, sid=sid, **attributes))
    for child in children:
        jingle.append(child)
    return iq


async def accept(call, initiator):
    await call.gather()
    iq = jingle_iq(call.remote, "session-accept", call.sid, [call.content_xml()],
                   initiator=initiator, responder=str(xmpp.boundjid))
    await iq.send(timeout=10)


def on_jingle(iq):
    jingle = iq.xml.find("{%s}jingle" % JINGLE)
    action, sid = jingle.get("action"), jingle.get("sid")
    call = state["call"]
    if action == "session-initiate" and state["answer_tone"] is not None and call is None:
        call = Call(False, state["answer_tone"])
        state["call"] = call
        state["answer_tone"] = None
        call.sid, call.remote = sid, str(iq["from"])
    elif call is None or sid != call.sid or str(iq["from"]) != call.remote:
        refusal = iq.reply()
        refusal["type"] = "error"
        refusal["error"]["type"] = "cancel"
        refusal["error"]["condition"] = "item-not-found"
        refusal.send()
        return
    iq.reply().send()
    peer.emit("jingle", {"action": action, "sid": sid})
    content = jingle.find("{%s}content" % JINGLE)
    if content is not None:
        for ns in (ICE_UDP, ICE_ZERO):
            transport = content.find("{%s}transport" % ns)
            if transport is not None:
                call.transport_ns = ns
                call.take_transport(transport)
    if action == "session-initiate":
        call.content_name = content.get("name", "audio")
        call.content_creator = content.get("creator", "initiator")
        asyncio.ensure_future(accept(call, jingle.get("initiator") or call.remote))
    elif action == "session-terminate":
        call.stop()
        state["call"] = None
        peer.emit("ended", {"sid": sid})


xmpp.register_handler(Callback("jingle", MatchXPath("{jabber:client}iq/{%s}jingle" % JINGLE), on_jingle))


@peer.command("call")
async def call_command(args):
    call = Call(True, int(args["tone"]))
    call.sid = "kp%d" % id(call)
    call.remote = args["to"]
    state["call"] = call
    await call.gather()
    iq = jingle_iq(call.remote, "session-initiate", call.sid, [call.content_xml()],
                   initiator=str(xmpp.boundjid))
    await iq.send(timeout=10)
    return {"sid": call.sid}


@peer.command("answer")
def answer_command(args):
    state["answer_tone"] = int(args["tone"])
    return {}


@peer.command("hangup")
async def hangup_command(_args):
    call = state["call"]
    if call is None:
        return {}
    state["call"] = None
    reason = ET.Element("{%s}reason" % JINGLE)
    ET.SubElement(reason, "{%s}success" % JINGLE)
    call.stop()
    await jingle_iq(call.remote, "session-terminate", call.sid, [reason]).send(timeout=10)
    return {}


@peer.command("features")
async def features_command(args):
    info = await xmpp["xep_0030"].get_info(jid=args["jid"], timeout=10)
    return {"features": sorted(info["disco_info"]["features"])}
