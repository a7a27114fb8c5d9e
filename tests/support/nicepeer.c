/* An independent ICE peer for tests: one libnice agent with one stream, driven by lines.
 *
 *   nicepeer controlling|controlled regular|aggressive <components> <local address>
 *
 * Prints "cred <ufrag> <pwd>", one "cand <sdp line>" per local candidate, "gathered",
 * later "state <component> <state>", "selected <component> <local> <remote>" and
 * "recv <component> <hex>". Reads "cred <ufrag> <pwd>", "cand <sdp line>", "done" (the
 * remote candidates are complete; checks start) and "send <component> <hex>".
 */
#include <agent.h>

#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* State shared by the callbacks. It lives on main()'s stack and is passed to them as the user
   pointer, which works because main() stays in the loop while they run. remote owns the parsed
   candidates until main() frees them. */
typedef struct {
    GMainLoop *loop;
    NiceAgent *agent;
    guint stream;
    guint components;
    GSList *remote;
    gchar *remoteUfrag;
    gchar *remotePwd;
} Peer;

static void say(const char *line)
{
    fputs(line, stdout);
    fputc('\n', stdout);
    /* stdout is block-buffered on a pipe, so without the flush the test would wait for lines still
       held here. */
    fflush(stdout);
}

static gchar *toHex(const gchar *data, gsize len)
{
    gchar *hex = g_malloc(len * 2 + 1);
    /* Each step writes two digits and a terminator that the next step overwrites: bytes 0a ff
       become "0aff". The cast matters where char is signed: 0x80 would format as ffffff80 and be
       cut to "ff". */
    for (gsize i = 0; i < len; ++i)
        g_snprintf(hex + i * 2, 3, "%02x", (guint8)data[i]);
    /* Needed for empty data, when the loop writes no terminator. */
    hex[len * 2] = 0;
    return hex;
}

static GBytes *fromHex(const gchar *hex)
{
    /* Two digits make a byte and an odd last digit is dropped: "abc" gives the single byte ab. */
    gsize len = strlen(hex) / 2;
    /* g_malloc(0) returns NULL; asking for one byte keeps the pointer non-null for empty data. */
    guint8 *data = g_malloc(len ? len : 1);
    for (gsize i = 0; i < len; ++i) {
        gchar byte[3] = { hex[i * 2], hex[i * 2 + 1], 0 };
        data[i] = (guint8)strtoul(byte, NULL, 16);
    }
    /* The GBytes takes over data, so the caller releases both with g_bytes_unref(). */
    return g_bytes_new_take(data, len);
}

static void onGatheringDone(NiceAgent *agent, guint stream, gpointer user)
{
    Peer *peer = user;
    gchar *ufrag = NULL;
    gchar *pwd = NULL;
    /* The credentials are printed first, then the candidates, then "gathered", so a reader that
       has seen "gathered" holds the complete local description. The strings returned here are
       freed by this function. */
    nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd);
    gchar *line = g_strdup_printf("cred %s %s", ufrag, pwd);
    say(line);
    g_free(line);
    g_free(ufrag);
    g_free(pwd);
    for (guint c = 1; c <= peer->components; ++c) {
        GSList *cands = nice_agent_get_local_candidates(agent, stream, c);
        for (GSList *i = cands; i; i = i->next) {
            /* sdp is owned here and body points into it, so it is freed only after the line is
               printed. handleLine() puts the prefix back on the candidates it reads. */
            gchar *sdp = nice_agent_generate_local_candidate_sdp(agent, i->data);
            /* "a=candidate:" is the SDP framing, not part of the candidate. */
            const gchar *body = g_str_has_prefix(sdp, "a=candidate:") ? sdp + 12 : sdp;
            line = g_strdup_printf("cand %s", body);
            say(line);
            g_free(line);
            g_free(sdp);
        }
        g_slist_free_full(cands, (GDestroyNotify)nice_candidate_free);
    }
    say("gathered");
}

static void onStateChanged(NiceAgent *agent, guint stream, guint component, guint state, gpointer user)
{
    (void)agent;
    (void)stream;
    (void)user;
    gchar *line = g_strdup_printf("state %u %s", component, nice_component_state_to_string(state));
    say(line);
    g_free(line);
}

static void onSelectedPair(
    NiceAgent *agent, guint stream, guint component, NiceCandidate *local, NiceCandidate *remote, gpointer user)
{
    (void)agent;
    (void)stream;
    (void)user;
    gchar l[NICE_ADDRESS_STRING_LEN];
    gchar r[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&local->addr, l);
    nice_address_to_string(&remote->addr, r);
    /* The last word is "prflx" when the remote candidate was learned from the connectivity checks
       rather than signalled, and "known" for every other type. */
    gchar *line = g_strdup_printf("selected %u %s:%u %s:%u %s", component, l, nice_address_get_port(&local->addr), r,
        nice_address_get_port(&remote->addr), remote->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE ? "prflx" : "known");
    say(line);
    g_free(line);
}

static void onReceive(NiceAgent *agent, guint stream, guint component, guint len, gchar *buf, gpointer user)
{
    (void)agent;
    (void)stream;
    (void)user;
    /* Hex keeps payloads with newlines or zero bytes on one line of text. */
    gchar *hex = toHex(buf, len);
    gchar *line = g_strdup_printf("recv %u %s", component, hex);
    say(line);
    g_free(line);
    g_free(hex);
}

static void handleLine(Peer *peer, gchar *line)
{
    /* Trims the newline in place; the caller still owns the line. A line that matches no command
       is ignored. */
    g_strchomp(line);
    if (g_str_has_prefix(line, "cred ")) {
        /* Splits into at most two parts: "cred ab cd" gives "ab" and "cd", while a line without
           the second word leaves parts[1] null and changes nothing. */
        gchar **parts = g_strsplit(line + 5, " ", 2);
        if (parts[0] && parts[1]) {
            g_free(peer->remoteUfrag);
            g_free(peer->remotePwd);
            peer->remoteUfrag = g_strdup(parts[0]);
            peer->remotePwd = g_strdup(parts[1]);
            nice_agent_set_remote_credentials(peer->agent, peer->stream, parts[0], parts[1]);
        }
        g_strfreev(parts);
    } else if (g_str_has_prefix(line, "cand ")) {
        gchar *sdp = g_strdup_printf("a=candidate:%s", line + 5);
        NiceCandidate *cand = nice_agent_parse_remote_candidate_sdp(peer->agent, peer->stream, sdp);
        g_free(sdp);
        if (cand)
            peer->remote = g_slist_append(peer->remote, cand);
        else
            say("error bad candidate");
    } else if (strcmp(line, "done") == 0) {
        /* Candidates are collected in one list, but the agent takes them per component, so a
           temporary list is built for each. It only borrows the candidates, hence g_slist_free()
           for its nodes alone; peer->remote still owns them. */
        for (guint c = 1; c <= peer->components; ++c) {
            GSList *ofComponent = NULL;
            for (GSList *i = peer->remote; i; i = i->next) {
                NiceCandidate *cand = i->data;
                if (cand->component_id == c)
                    ofComponent = g_slist_append(ofComponent, cand);
            }
            if (ofComponent)
                nice_agent_set_remote_candidates(peer->agent, peer->stream, c, ofComponent);
            g_slist_free(ofComponent);
        }
    } else if (g_str_has_prefix(line, "send ")) {
        gchar **parts = g_strsplit(line + 5, " ", 2);
        if (parts[0] && parts[1]) {
            GBytes *bytes = fromHex(parts[1]);
            gsize len = 0;
            const gchar *data = g_bytes_get_data(bytes, &len);
            nice_agent_send(peer->agent, peer->stream, (guint)atoi(parts[0]), (guint)len, data);
            g_bytes_unref(bytes);
        }
        g_strfreev(parts);
    } else if (strcmp(line, "quit") == 0) {
        /* Ends the program just as a closed stdin does. */
        g_main_loop_quit(peer->loop);
    }
}

static gboolean onStdin(GIOChannel *channel, GIOCondition condition, gpointer user)
{
    Peer *peer = user;
    /* Ending on a closed stdin keeps this program from outliving the test that started it.
       Returning FALSE also removes the watch. */
    if (condition & (G_IO_HUP | G_IO_ERR)) {
        g_main_loop_quit(peer->loop);
        return FALSE;
    }
    gchar *line = NULL;
    GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_free(line);
        g_main_loop_quit(peer->loop);
        return FALSE;
    }
    /* line stays NULL when no full line could be read yet; the watch remains and tries again. */
    if (line)
        handleLine(peer, line);
    g_free(line);
    return TRUE;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: nicepeer controlling|controlled regular|aggressive <components> <address>\n");
        return 2;
    }
    Peer peer = { 0 };
    peer.loop = g_main_loop_new(NULL, FALSE);
    peer.components = (guint)atoi(argv[3]);
    /* Any word but "regular" selects aggressive nomination, just as any first argument but
       "controlling" makes the agent controlled. */
    NiceAgentOption options = strcmp(argv[2], "regular") == 0 ? NICE_AGENT_OPTION_REGULAR_NOMINATION : 0;
    peer.agent = nice_agent_new_full(g_main_loop_get_context(peer.loop), NICE_COMPATIBILITY_RFC5245, options);
    g_object_set(peer.agent, "controlling-mode", strcmp(argv[1], "controlling") == 0, "ice-tcp", FALSE, "upnp",
        FALSE, NULL);

    NiceAddress address;
    nice_address_init(&address);
    if (!nice_address_set_from_string(&address, argv[4])) {
        fprintf(stderr, "nicepeer: bad address %s\n", argv[4]);
        return 2;
    }
    /* With an address given, libnice gathers on it alone instead of on all interfaces. */
    nice_agent_add_local_address(peer.agent, &address);

    /* Connected before gathering starts, so that no signal is missed. */
    g_signal_connect(peer.agent, "candidate-gathering-done", G_CALLBACK(onGatheringDone), &peer);
    g_signal_connect(peer.agent, "component-state-changed", G_CALLBACK(onStateChanged), &peer);
    g_signal_connect(peer.agent, "new-selected-pair-full", G_CALLBACK(onSelectedPair), &peer);

    peer.stream = nice_agent_add_stream(peer.agent, peer.components);
    /* Components are numbered from 1. The receive callbacks, signals and stdin all run in the
       loop's one context, so Peer needs no lock. */
    for (guint c = 1; c <= peer.components; ++c)
        nice_agent_attach_recv(
            peer.agent, peer.stream, c, g_main_loop_get_context(peer.loop), onReceive, &peer);

    GIOChannel *input = g_io_channel_unix_new(0);
    /* Commands are handled only once the loop runs; what the test writes earlier waits in the
       pipe. */
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, onStdin, &peer);

    if (!nice_agent_gather_candidates(peer.agent, peer.stream)) {
        fprintf(stderr, "nicepeer: gathering failed\n");
        return 1;
    }
    g_main_loop_run(peer.loop);

    g_io_channel_unref(input);
    g_slist_free_full(peer.remote, (GDestroyNotify)nice_candidate_free);
    g_free(peer.remoteUfrag);
    g_free(peer.remotePwd);
    g_object_unref(peer.agent);
    g_main_loop_unref(peer.loop);
    return 0;
}
