"""An independent ICE, DTLS and SCTP data-channel peer for the tests, driven in JSON lines.

It prints {"event": "local", ...} with its ICE parameters, candidates and DTLS fingerprint,
reads one line {"remote": ...} with the test's, connects, and sends 1 MiB on a data channel
it opens itself (--offer) or the one the test opens, then reports what it received.
"""

import argparse
import asyncio
import hashlib
import json
import socket
import sys

from aiortc import (RTCCertificate, RTCDataChannel, RTCDataChannelParameters, RTCDtlsFingerprint,
                    RTCDtlsParameters, RTCDtlsTransport, RTCIceCandidate, RTCIceGatherer,
                    RTCIceParameters, RTCIceTransport, RTCSctpCapabilities, RTCSctpTransport)

TOTAL = 1024 * 1024
CHUNK = 16384


def emit(event, **data):
    data["event"] = event
    sys.stdout.write(json.dumps(data) + "\n")
    sys.stdout.flush()


def chunk_of(index):
    # Every chunk differs, so a lost, doubled or reordered one changes the digest.
    seed = hashlib.sha256(b"aiortc-%d" % index).digest()
    return (seed * (CHUNK // len(seed) + 1))[:CHUNK]


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--offer", action="store_true",
                        help="control ICE, serve DTLS and open the data channel")
    args = parser.parse_args()

    # No servers: the default list names a public STUN server, which tests never reach.
    gatherer = RTCIceGatherer(iceServers=[])
    await gatherer.gather()
    # The Python receiver drains its socket slower than SCTP bursts arrive; with the default
    # buffer the kernel drops datagrams and every drop costs a retransmission time-out.
    for protocol in gatherer._connection._protocols:
        protocol.transport.get_extra_info("socket").setsockopt(
            socket.SOL_SOCKET, socket.SO_RCVBUF, 4 * 1024 * 1024)
    ice = RTCIceTransport(gatherer)
    certificate = RTCCertificate.generateCertificate()
    dtls = RTCDtlsTransport(ice, [certificate])
    sctp = RTCSctpTransport(dtls)

    params = gatherer.getLocalParameters()
    fingerprint = dtls.getLocalParameters().fingerprints[0]
    emit("local", ufrag=params.usernameFragment, pwd=params.password,
         hash=fingerprint.algorithm, fingerprint=fingerprint.value,
         candidates=[{"component": c.component, "foundation": c.foundation, "ip": c.ip,
                      "port": c.port, "priority": c.priority, "protocol": c.protocol,
                      "type": c.type} for c in gatherer.getLocalCandidates()])

    line = await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    remote = json.loads(line)
    for c in remote["candidates"]:
        await ice.addRemoteCandidate(RTCIceCandidate(
            component=c["component"], foundation=c["foundation"], ip=c["ip"], port=c["port"],
            priority=c["priority"], protocol=c["protocol"], type=c["type"]))
    await ice.addRemoteCandidate(None)

    # ORTC in aiortc has no public setter for the ICE role; the peer connection sets the
    # same attribute. The DTLS role follows from it: controlling serves, controlled is client.
    ice._connection.ice_controlling = args.offer
    await ice.start(RTCIceParameters(usernameFragment=remote["ufrag"], password=remote["pwd"]))
    emit("ice", role=ice.role)
    await dtls.start(RTCDtlsParameters(
        fingerprints=[RTCDtlsFingerprint(algorithm=remote["hash"], value=remote["fingerprint"])],
        role="server" if args.offer else "client"))
    emit("dtls", state=dtls.state)

    received = hashlib.sha256()
    sent = hashlib.sha256()
    state = {"received": 0, "empty": 0}
    done = asyncio.get_running_loop().create_future()

    def on_message(message):
        if isinstance(message, str):
            message = message.encode()
        if not message:
            state["empty"] += 1
        received.update(message)
        state["received"] += len(message)
        if state["received"] >= TOTAL and not done.done():
            done.set_result(True)

    async def send_all(channel):
        for i in range(TOTAL // CHUNK):
            data = chunk_of(i)
            sent.update(data)
            channel.send(data)
            while channel.bufferedAmount > 4 * CHUNK:
                await asyncio.sleep(0.005)

    channel_ready = asyncio.get_running_loop().create_future()
    if args.offer:
        await sctp.start(RTCSctpCapabilities(maxMessageSize=65536), 5000)
        channel = RTCDataChannel(sctp, RTCDataChannelParameters(label="aiortc", protocol="kivora-test"))

        @channel.on("open")
        def on_open():
            if not channel_ready.done():
                channel_ready.set_result(channel)
        channel.on("message", on_message)
    else:
        @sctp.on("datachannel")
        def on_datachannel(channel):
            channel.on("message", on_message)
            emit("channel", label=channel.label, protocol=channel.protocol, ordered=channel.ordered,
                 id=channel.id)
            if not channel_ready.done():
                channel_ready.set_result(channel)
        await sctp.start(RTCSctpCapabilities(maxMessageSize=65536), 5000)

    channel = await asyncio.wait_for(channel_ready, 30)
    emit("open", id=channel.id)
    await send_all(channel)
    emit("sent", sha256=sent.hexdigest(), bytes=TOTAL)
    await asyncio.wait_for(done, 90)
    emit("received", sha256=received.hexdigest(), bytes=state["received"], empty=state["empty"])
    # Stays until the test closes our input, so that the last SACKs still flow.
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    await sctp.stop()
    await dtls.stop()
    await ice.stop()


asyncio.run(main())
