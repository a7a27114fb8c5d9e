// The adapter of Kivora's own chat themes: on the loading page it turns a theme's files
// into the page of every chat session; on a session page it renders each item with the
// theme's templates.

function kivThemeAdapter(chat) {
    "use strict";

    var util = chat.util;

    var sessionScripts = [
        "/kiv/themes/chatview/moment-with-locales.js",
        "/kiv/themes/chatview/util.js",
        "/kiv/themes/chatview/kiv/adapter.js",
        "/kiv/static/qwebchannel.js",
        "/kiv/themes/chatview/kiv/session.js"
    ].map(function (src) {
        return "<script type=\"text/javascript\" src=\"" + src + "\"></script>";
    }).join("\n");

    // Replaces the first occurrence only, and never reads "$" patterns in the replacement.
    function replaceOnce(text, placeholder, value) {
        var at = text.indexOf(placeholder);
        return at < 0 ? text : text.substr(0, at) + value + text.substr(at + placeholder.length);
    }

    function buildSessionHtml(html, style) {
        var styles = "<link rel=\"stylesheet\" type=\"text/css\" href=\"/kiv/themes/chatview/kiv/kiv.css\">";
        var styleVariant = style
            ? "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + util.escapeAttribute(encodeURIComponent(style))
                + ".css\">"
            : "";
        var hasVariant = html.indexOf("%stylesVariant%") >= 0;
        if (style && !hasVariant)
            styles += styleVariant;
        html = replaceOnce(html, "%scripts%", sessionScripts + (html.indexOf("%styles%") < 0 ? "\n%styles%" : ""));
        html = replaceOnce(html, "%styles%", styles);
        if (hasVariant)
            html = replaceOnce(html, "%stylesVariant%", styleVariant);
        return html;
    }

    function loadTheme(style) {
        var loader = window.srvLoader;
        loader.getFileContents("index.html", function (html) {
            loader.getFileContents("load.js", function (script) {
                loader.setHtml(buildSessionHtml(html || "", style || ""));
                try {
                    new Function("chat", "srvLoader", script || "")(chat, loader);
                } catch (e) {
                    // The program falls back to another theme instead of waiting for ever.
                    chat.console("load.js failed: " + e);
                    loader.errorThemeLoading(String(e));
                    return;
                }
                loader.finishThemeLoading();
            });
        });
    }

    // ---- templates

    var compileTemplate = util.compileTemplate;

    function initSession() {
        var session = chat.session;
        var trackbar = null;
        var inited = false;

        var shared = {
            templates: {},
            server: chat.server,
            session: session,
            isMuc: !!session.isMuc,
            accountId: session.account,
            chat: chat,
            timeFormat: "HH:mm:ss",
            dateFormat: "LL",
            dateTimeFormat: "LL HH:mm:ss",
            scroller: null,
            varHandlers: {},
            chatElement: document.body,
            msgElPostProcess: null,
            proxy: null,
            cdata: null,
            prevGrouppingData: null
        };

        function formatDate(value, format) {
            return moment(value).format(format);
        }

        function avatarUrl(data) {
            var fallback = chat.server.kivDefaultAvatarUrl;
            if (data.local)
                return session.localUserAvatar || fallback;
            if (shared.isMuc)
                return util.avatarForNick(data.sender) || fallback;
            return session.remoteUserAvatar || fallback;
        }

        function placeholderId() {
            var previous = shared.prevGrouppingData ? shared.prevGrouppingData.nextElId : null;
            var id;
            do {
                id = "nextMessagePH" + (1000 + Math.floor(Math.random() * 1000));
            } while (id === previous);
            return id;
        }

        function variableValue(part, data) {
            var name = part.name;
            if (name === "date" || name === "time") {
                var when = data[name] instanceof Date ? data[name] : new Date();
                return formatDate(when, part.parameter || (name === "date" ? shared.dateFormat : shared.timeFormat));
            }
            if (name === "template") {
                var template = shared.templates[part.parameter];
                return template ? render(template, data) : "";
            }
            if (name === "escapeURI")
                return encodeURIComponent(data[part.parameter] === undefined ? "" : String(data[part.parameter]));
            var handler = shared.varHandlers[name];
            if (handler)
                return handler(data, part.parameter);
            if (name === "avatarurl")
                return util.escapeAttribute(avatarUrl(data));
            if (name === "next") {
                data.nextElId = placeholderId();
                return "<div class=\"kiv-next\" id=\"" + data.nextElId + "\"></div>";
            }
            var value = data[name];
            if (name === "message" && data.id)
                return util.replaceableMessage(shared.isMuc, !!data.local, data.sender, data.id, value || "");
            if (name === "sender")
                return util.escapeHtml(value === undefined ? "" : value);
            if (value instanceof Date) {
                chat.console("WARNING: " + name + " isn't handled by TemplateTimeVar");
                return formatDate(value, shared.dateTimeFormat);
            }
            return value === undefined || value === null ? "" : String(value);
        }

        function render(template, data) {
            var out = "";
            for (var i = 0; i < template.length; ++i) {
                var part = template[i];
                out += typeof part === "string" ? part : variableValue(part, data);
            }
            return out;
        }

        function initTheme(config) {
            if (inited) {
                util.showCriticalError("Theme should not be inited twice. Something wrong with theme.");
                return false;
            }
            inited = true;
            config = config || {};
            ["chatElement", "timeFormat", "dateFormat", "dateTimeFormat", "scroller", "proxy", "varHandlers"]
                .forEach(function (key) {
                    if (config[key] !== undefined && config[key] !== null)
                        shared[key] = config[key];
                });
            // The theme's function for every added message element.
            if (typeof config.postProcess === "function")
                shared.msgElPostProcess = config.postProcess;
            if (!shared.scroller)
                shared.scroller = new chat.WindowScroller(false);
            var given = config.templates || {};
            Object.keys(given).forEach(function (name) {
                var text = given[name] ? String(given[name]).trim() : "";
                if (text)
                    shared.templates[name] = compileTemplate(text);
            });
            var t = shared.templates;
            function fill(name, fallback) {
                if (!t[name] && fallback)
                    t[name] = typeof fallback === "string" ? compileTemplate(fallback) : fallback;
            }
            fill("message", "%message%");
            fill("sys", "%message%");
            fill("sysMessage", t.sys);
            fill("sysMessageUT", t.sysMessage);
            fill("statusMessage", t.sysMessage);
            fill("statusMessageUT", t.statusMessage || t.sysMessageUT);
            fill("sentMessage", t.message);
            fill("receivedMessage", t.message);
            fill("receivedMessageGroupping", t.messageGroupping);
            fill("sentMessageGroupping", t.messageGroupping);
            fill("lastMsgDate", t.sys);
            fill("subject", t.sys);
            fill("urls", t.sys);
            fill("trackbar", "<hr/>");
            return true;
        }

        function appendHtml(html, scroll, nextElement) {
            if (typeof scroll === "boolean" && scroll)
                shared.scroller.force();
            var sender = shared.isMuc && shared.cdata ? shared.cdata.sender : "";
            var first = nextElement ? util.siblingHtml(nextElement, html, sender)
                                    : util.appendHtml(shared.chatElement, html, sender);
            shared.scroller.invalidate();
            return first;
        }

        function stopGroupping() {
            var previous = shared.prevGrouppingData;
            if (previous && previous.nextEl && previous.nextEl.parentNode)
                previous.nextEl.parentNode.removeChild(previous.nextEl);
            shared.prevGrouppingData = null;
        }

        function hasGroupping() {
            var t = shared.templates;
            return !!(t.messageGroupping || t.sentMessageGroupping || t.receivedMessageGroupping);
        }

        function checkNextOfGroup() {
            var data = shared.cdata;
            var previous = shared.prevGrouppingData;
            data.nextOfGroup = !!(hasGroupping() && previous && previous.type === data.type
                && previous.mtype === data.mtype && previous.userid === data.userid
                && !!previous.emote === !!data.emote && !!previous.local === !!data.local
                && data.time - previous.time < 30000);
            return data.nextOfGroup;
        }

        function addNick(encodedNick) {
            session.nickInsertClick(decodeURIComponent(encodedNick));
            return false;
        }

        var safeLinkSchemes = ["http:", "https:", "xmpp:", "mailto:"];

        function urlsMessage(urls) {
            return Object.keys(urls || {}).map(function (url) {
                var text = util.escapeHtml(urls[url] || url);
                var scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/.exec(url);
                if (!scheme || safeLinkSchemes.indexOf(scheme[0].toLowerCase()) < 0)
                    return text;
                return "<a href=\"" + util.escapeAttribute(url) + "\">" + text + "</a>";
            }).join("<br/>");
        }

        function renderMessage(data, template) {
            var t = shared.templates;
            var continues = false;
            if (data.mtype !== "message") {
                stopGroupping();
            }
            if (!template) {
                switch (data.mtype) {
                case "message":
                    if (checkNextOfGroup()) {
                        template = data.local ? t.sentMessageGroupping : t.receivedMessageGroupping;
                        continues = !!template;
                    }
                    if (!template) {
                        data.nextOfGroup = false;
                        template = data.local ? t.sentMessage : t.receivedMessage;
                    }
                    break;
                case "join": case "part": case "newnick": case "status":
                    template = data.usertext ? t.statusMessageUT : t.statusMessage;
                    break;
                case "system":
                    template = data.usertext ? t.sysMessageUT : t.sysMessage;
                    break;
                case "lastDate":
                    template = t.lastMsgDate;
                    break;
                case "subject":
                    template = t.subject;
                    break;
                case "urls":
                    data.message = urlsMessage(data.urls);
                    template = t.urls;
                    break;
                }
            }
            if (!template)
                throw new Error("Template not found");
            var previous = shared.prevGrouppingData;
            var html = render(template, data);
            var first = appendHtml(html, data.local ? true : undefined, continues && previous ? previous.nextEl : null);
            if (shared.msgElPostProcess && first)
                shared.msgElPostProcess(first);
            stopGroupping();
            if (data.nextElId) {
                data.nextEl = document.getElementById(data.nextElId);
                if (data.nextEl)
                    shared.prevGrouppingData = data;
            }
        }

        function receiveObject(data) {
            shared.cdata = data;
            if (!inited) {
                util.showCriticalError("A try to output data while theme is not inited. output is impossible.\n"
                    + "Check if your theme does not have errors.");
                return;
            }
            try {
                if (data.type === "sentagain") {
                    if (util.noteSentAgain(shared.chatElement, shared.isMuc, data.sender, data.id, data.note))
                        shared.scroller.invalidate();
                    return;
                }
                var template = null;
                if (shared.proxy) {
                    var proxied = shared.proxy(data);
                    if (proxied === false)
                        return;
                    if (proxied)
                        template = typeof proxied === "string" ? compileTemplate(proxied) : proxied;
                }
                if (data.type === "replace") {
                    if (util.replaceMessage(shared.chatElement, shared.isMuc, !!data.local, data.sender, data.replaceId,
                            data.id, data.message || "")) {
                        shared.scroller.invalidate();
                        return;
                    }
                    data.type = "message";
                    data.mtype = "message";
                }
                if (data.type === "message") {
                    renderMessage(data, template);
                } else if (data.type === "trackbar") {
                    if (!trackbar) {
                        trackbar = document.createElement("div");
                        trackbar.className = "kiv-trackbar";
                        trackbar.innerHTML = render(shared.templates.trackbar, data);
                    } else if (trackbar.parentNode) {
                        trackbar.parentNode.removeChild(trackbar);
                    }
                    shared.chatElement.appendChild(trackbar);
                    shared.scroller.invalidate();
                    stopGroupping();
                } else if (data.type === "clear") {
                    stopGroupping();
                    shared.chatElement.innerHTML = "";
                    trackbar = null;
                }
            } catch (e) {
                util.showCriticalError("APPEND ERROR: " + e + "\n" + (e && e.stack ? e.stack : "<no stack>"));
            }
        }

        shared.initTheme = initTheme;
        shared.appendHtml = appendHtml;
        shared.stopGroupping = stopGroupping;
        shared.checkNextOfGroup = checkNextOfGroup;
        shared.addNick = addNick;
        shared.compileTemplate = compileTemplate;
        shared.renderTemplate = function (name, data) {
            var template = shared.templates[name];
            return template ? render(template, data || shared.cdata || {}) : "";
        };

        adapter.receiveObject = receiveObject;
        chat.connectItems(session);
        session.scrollRequested.connect(function (pixels) {
            if (shared.scroller)
                shared.scroller.cancel();
            window.scrollBy(0, pixels);
        });
        delete adapter.initSession;
        delete adapter.loadTheme;

        function start() {
            try {
                window.kivimtheme = window.startKivTheme(shared);
                util.rereadOptions();
            } catch (e) {
                util.showCriticalError("Failed to start: " + e + " " + (e && e.stack));
            }
        }
        if (typeof window.startKivTheme === "function") {
            chat.console("Starting theme");
            start();
        } else {
            chat.console("startKivTheme is not defined. wait for \"load\" event to try again");
            window.addEventListener("load", start);
        }
        return shared;
    }

    var adapter = {
        loadTheme: loadTheme,
        initSession: initSession,
        receiveObject: function () {
            util.showCriticalError("A try to output data while theme is not inited. output is impossible.\n"
                + "Check if your theme does not have errors.");
        }
    };
    chat.console("Kiv adapter is ready");
    return adapter;
}
