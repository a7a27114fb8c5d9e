// The adapter of Adium message styles: on the loading page it reads the style's bundle and
// makes the page of every chat session from the style's template; on a session page it
// renders each item with the style's HTML fragments.

function kivThemeAdapter(chat) {
    "use strict";

    var util = chat.util;

    var fragmentNames = [
        "FileTransferRequest.html", "Footer.html", "Header.html", "Status.html", "Topic.html", "Content.html",
        "Incoming/Content.html", "Incoming/NextContent.html", "Incoming/Context.html", "Incoming/NextContext.html",
        "Outgoing/Content.html", "Outgoing/NextContent.html", "Outgoing/Context.html", "Outgoing/NextContext.html"
    ];

    var avatarFiles = {
        incomingBuddy: "Incoming/buddy_icon.png",
        outgoingBuddy: "Outgoing/buddy_icon.png",
        incomingImage: "incoming_icon.png",
        outgoingImage: "outgoing_icon.png"
    };

    var sessionScripts = [
        "/kiv/themes/chatview/moment-with-locales.js",
        "/kiv/themes/chatview/util.js",
        "/kiv/themes/chatview/adium/adapter.js",
        "/kiv/static/qwebchannel.js",
        "/kiv/themes/chatview/adium/session.js"
    ].map(function (src) {
        return "<script type=\"text/javascript\" src=\"" + src + "\"></script>";
    }).join("\n");

    var groupingInterval = 30000;
    var safeLinkSchemes = ["http:", "https:", "xmpp:", "mailto:"];

    // ---- the style's settings

    function plistValue(element) {
        switch (element.tagName) {
        case "string":
            return element.textContent;
        case "integer":
            return parseInt(element.textContent, 10);
        case "true":
            return true;
        case "false":
            return false;
        default:
            return undefined;
        }
    }

    // Names from the style's file never reach the objects' prototypes.
    function ownName(name) {
        return name !== "__proto__" && name !== "constructor" && name !== "prototype";
    }

    function parseSettings(text, path) {
        if (!text)
            throw new Error("File " + path + " is empty. can't parse xml");
        var doc = new DOMParser().parseFromString(text, "text/xml");
        if (doc.getElementsByTagName("parsererror").length) {
            chat.console("failed to parse xml from file " + path);
            throw new Error("failed to parse xml from file " + path);
        }
        var settings = { variants: {} };
        var root = doc.documentElement;
        var dict = root && root.tagName === "dict" ? root : (root ? root.querySelector(":scope > dict") : null);
        if (!dict)
            return settings;
        var key = null;
        var variant = null;
        for (var node = dict.firstElementChild; node; node = node.nextElementSibling) {
            if (node.tagName === "key") {
                var parts = node.textContent.split(":");
                key = parts.length === 2 ? parts[0] : node.textContent;
                variant = parts.length === 2 ? parts[1] : null;
                continue;
            }
            if (key === null || !ownName(key) || (variant !== null && !ownName(variant))) {
                key = null;
                continue;
            }
            if (variant !== null) {
                if (!Object.prototype.hasOwnProperty.call(settings.variants, variant))
                    settings.variants[variant] = {};
                settings.variants[variant][key] = plistValue(node);
            } else if (key !== "variants") {
                settings[key] = plistValue(node);
            }
            key = null;
            variant = null;
        }
        return settings;
    }

    // ---- loading page

    function baseFolderOf(files) {
        var useful = (files || []).filter(function (path) {
            return path.indexOf("__MACOSX") !== 0 && path[0] !== "." && !/DS_Store$/.test(path);
        });
        for (var i = 0; i < useful.length; ++i) {
            var first = useful[i].split("/")[0];
            if (/adiummessagestyle$/.test(first.toLowerCase()) && first.length < useful[i].length)
                return first + "/";
        }
        return "";
    }

    function loadTheme(style) {
        var loader = window.srvLoader;
        var failed = false;

        function fail(error) {
            if (failed)
                return;
            failed = true;
            chat.console("Adium style not loaded: " + error);
            loader.errorThemeLoading(String(error));
        }

        // Answers come in callbacks, where nothing above could catch what they throw.
        function guarded(step) {
            return function (value) {
                try {
                    step(value);
                } catch (e) {
                    fail(e);
                }
            };
        }

        loader.toCache("variant", style || "");
        loader.setCaseInsensitiveFS(true);
        loader.setPrepareSessionHtml(true);
        loader.listFiles(guarded(function (files) {
            var base = baseFolderOf(files);
            var resources = base + "Contents/Resources";
            loader.setHttpResourcePath(resources);
            chat.console("Found base dir: " + resources);

            var fragments = {};
            fragmentNames.forEach(function (name) {
                fragments[name] = resources + "/" + name;
            });
            loader.saveFilesToCache(fragments);

            var plistPath = base + "Contents/Info.plist";
            loader.getFileContents(plistPath, guarded(function (text) {
                var settings = parseSettings(text, plistPath);
                loader.setMetaData({ name: typeof settings.CFBundleName === "string" ? settings.CFBundleName : "" });
                if (settings.DefaultBackgroundIsTransparent === true)
                    loader.setTransparent();
                var names = Object.keys(avatarFiles).map(function (key) { return avatarFiles[key]; });
                loader.checkFilesExist(names, resources, guarded(function (found) {
                    var avatars = {};
                    Object.keys(avatarFiles).forEach(function (key) {
                        var file = avatarFiles[key];
                        avatars[key] = found && found[file] ? file : chat.server.kivDefaultAvatarUrl;
                    });
                    loader.toCache("avatars", avatars);
                    loader.getFileContents(resources + "/Template.html", guarded(function (html) {
                        if (html) {
                            if (settings.MessageViewVersion === undefined) {
                                settings.MessageViewVersion = html.indexOf("replaceLastMessage") >= 0 ? 4
                                    : html.indexOf("appendMessageNoScroll") >= 0 ? 3 : 2;
                            }
                            finishLoading(html);
                            return;
                        }
                        settings.MessageViewVersion = 4;
                        loader.getFileContentsFromAdapterDir("Template.html", guarded(finishLoading));
                    }));

                    function finishLoading(template) {
                        if (!template) {
                            fail("Failed to retrieve Template.html");
                            return;
                        }
                        loader.toCache("html", template);
                        loader.toCache("Info.plist", settings);
                        window.kivim = chat;
                        loader.finishThemeLoading();
                    }
                }));
            }));
        }));
    }

    // ---- templates

    var compileTemplate = util.compileTemplate;

    var timeDefaults = Object.freeze({ __proto__: null, time: "h:mm", shortTime: "h:mm", timeOpened: "h:mm",
        dateOpened: "EEEE LL" });
    // A variable without its own field shows the time it stands for, not the moment of rendering.
    var timeFallbacks = Object.freeze({ __proto__: null, shortTime: "time", dateOpened: "timeOpened" });

    // Renders with the session's (or, while a page is made, the session properties') facts.
    function Renderer(session, avatars, isMuc, senderColor) {
        this.session = session || {};
        this.avatars = avatars || {};
        this.isMuc = !!isMuc;
        this.senderColor = senderColor || function () { return ""; };
        this.current = null;
    }

    Renderer.prototype.timeValue = function (part, data) {
        var value = data[part.name];
        if (!(value instanceof Date) && timeFallbacks[part.name])
            value = data[timeFallbacks[part.name]];
        // The date line's own spacer text.
        if (typeof value === "string" && value)
            return value;
        var when = value instanceof Date ? value : new Date();
        return util.dateFormat(when, part.parameter || timeDefaults[part.name]);
    };

    Renderer.prototype.userIconPath = function (data) {
        var session = this.session;
        if (data.local)
            return session.localUserAvatar || this.avatars.outgoingBuddy;
        if (this.isMuc)
            return util.avatarForNick(data.sender) || this.avatars.incomingBuddy;
        return session.remoteUserAvatar || this.avatars.incomingBuddy;
    };

    Renderer.prototype.value = function (part, data) {
        var name = part.name;
        if (timeDefaults[name])
            return this.timeValue(part, data);
        switch (name) {
        case "sender":
            return util.escapeHtml(data.sender === undefined || data.sender === null ? "" : data.sender);
        case "userIconPath":
            return util.escapeAttribute(this.userIconPath(data) || "");
        case "incomingIconPath":
            return util.escapeAttribute(this.session.remoteUserImage || this.avatars.incomingImage || "");
        case "outgoingIconPath":
            return util.escapeAttribute(this.session.localUserImage || this.avatars.outgoingImage || "");
        case "senderColor":
            return util.escapeAttribute(this.senderColor(data) || "");
        case "message":
            if (data.id)
                return util.replaceableMessage(this.isMuc, !!data.local, data.sender, data.id, data.message || "");
            return data.message === undefined || data.message === null ? "" : String(data.message);
        case "usertext":
            // Screened markup from the program, as the message is.
            return data.usertext === undefined || data.usertext === null ? "" : String(data.usertext);
        }
        var value = data[name];
        if (value === undefined || value === null)
            return "";
        if (value instanceof Date)
            return util.dateFormat(value, "yyyy-MM-dd");
        // Fields are text: a nick or an address never becomes markup.
        return util.escapeAttribute(String(value));
    };

    Renderer.prototype.render = function (template, data) {
        this.current = data;
        var out = "";
        for (var i = 0; i < template.length; ++i) {
            var part = template[i];
            out += typeof part === "string" ? part : this.value(part, data);
        }
        // Parsed inert, so nothing in it loads or runs before the page takes it.
        var holder = document.createElement("template");
        holder.innerHTML = out;
        util.replaceIcons(holder.content);
        return holder.innerHTML;
    };

    // ---- session pages

    function escapedStack(e) {
        return util.escapeHtml(e && e.stack ? String(e.stack) : "").replace("\n", "<br/>");
    }

    function replaceOnce(text, placeholder, value) {
        var at = text.indexOf(placeholder);
        return at < 0 ? text : text.substr(0, at) + value + text.substr(at + placeholder.length);
    }

    function fillPlaceholders(html, values) {
        var pieces = html.split("%@");
        var out = pieces[0];
        for (var i = 1; i < pieces.length; ++i)
            out += (i - 1 < values.length ? values[i - 1] : "") + pieces[i];
        return out;
    }

    // Values of the style go into markup and style sheets: only what they are meant to hold.
    function cssColor(hex) {
        return typeof hex === "string" && /^[0-9A-Fa-f]{3,8}$/.test(hex) ? "#" + hex : "";
    }

    function cssFontFamily(family) {
        return typeof family === "string" ? family.replace(/[^\w \t,'.-]/g, "").trim() : "";
    }

    function cssFontSize(size) {
        var number = typeof size === "number" ? size : parseFloat(size);
        return isFinite(number) && number > 0 ? String(number) : "";
    }

    function effectiveSettings(settings, chosenVariant) {
        settings = settings || {};
        var variant = chosenVariant || (typeof settings.DefaultVariant === "string" ? settings.DefaultVariant : "");
        var effective = {};
        Object.keys(settings).forEach(function (key) {
            if (key !== "variants")
                effective[key] = settings[key];
        });
        var own = settings.variants && variant && Object.prototype.hasOwnProperty.call(settings.variants, variant)
            ? settings.variants[variant] : null;
        if (own) {
            Object.keys(own).forEach(function (key) {
                effective[key] = own[key];
            });
        }
        effective.variant = variant;
        return effective;
    }

    function buildSessionHtml(cache, props, basePath, isMuc) {
        var settings = effectiveSettings(cache["Info.plist"], cache.variant);
        var renderer = new Renderer(props, cache.avatars, isMuc, null);
        var now = new Date();
        var headerText = (isMuc && cache["Topic.html"]) || cache["Header.html"];
        var header = headerText
            ? renderer.render(compileTemplate(headerText), { chatName: props.chatName || "", timeOpened: now })
            : "";
        var footer = cache["Footer.html"] ? renderer.render(compileTemplate(cache["Footer.html"]), { timeOpened: now })
                                          : "";
        footer = sessionScripts + footer;

        var server = String(window.srvLoader.serverUrl || "").replace(/\/+$/, "");
        var baseUrl = util.escapeAttribute(server + (basePath || "") + "/");
        var version = Number(settings.MessageViewVersion) || 2;
        var values;
        if (version < 3) {
            values = [baseUrl, "main.css", header, footer];
        } else {
            var variantSheet = settings.variant ? "Variants/" + encodeURIComponent(settings.variant) + ".css"
                                                : "main.css";
            values = [baseUrl, "@import url( \"main.css\" );", variantSheet, header, footer];
        }
        var html = fillPlaceholders(String(cache.html || ""), values);

        var background = cssColor(settings.DefaultBackgroundColor);
        if (settings.DefaultBackgroundIsTransparent !== true && background) {
            var head = /<head\b[^>]*>/i.exec(html);
            if (head) {
                var at = head.index + head[0].length;
                html = html.substr(0, at) + "<style type=\"text/css\" media=\"screen,print\">body { background-color: "
                    + background + "; }</style>" + html.substr(at);
            }
        }

        var bodyStyle = [];
        var family = cssFontFamily(settings.DefaultFontFamily);
        if (family)
            bodyStyle.push("font-family:" + family);
        var size = cssFontSize(settings.DefaultFontSize);
        if (size)
            bodyStyle.push("font-size:" + size + "pt");
        return replaceOnce(html, "==bodyBackground==", bodyStyle.join(";"));
    }

    function generateSessionHtml(sessionId, props, basePath) {
        var loader = window.srvLoader;
        var names = ["variant", "html", "Info.plist", "Topic.html", "Header.html", "Footer.html", "avatars"];
        chat.server.loadFromCacheMulti(names, function (cache) {
            loader.sessionProperties(sessionId, ["chatName"], function (own) {
                var html;
                try {
                    var properties = util.updateObject(util.updateObject({}, props || {}), own || {});
                    html = buildSessionHtml(cache || {}, properties, basePath, !!loader.isMuc);
                } catch (e) {
                    html = "SESSION INIT ERROR: " + util.escapeHtml(String(e)) + " \n" + escapedStack(e);
                }
                loader.setSessionHtml(sessionId, html);
            });
        });
    }

    function initSession() {
        var session = chat.session;
        var isMuc = !!session.isMuc;
        var names = ["Info.plist", "avatars", "Status.html", "Content.html", "Incoming/Content.html",
            "Incoming/NextContent.html", "Outgoing/Content.html", "Outgoing/NextContent.html"];
        delete adapter.initSession;
        delete adapter.loadTheme;
        delete adapter.generateSessionHtml;

        chat.server.loadFromCacheMulti(names, function (cache) {
            cache = cache || {};
            var settings = effectiveSettings(cache["Info.plist"], "");
            var nickColors = {};
            var colorProperties = 0;

            // The program computes nick colours and answers a moment later, while items
            // are shown in their order at once: until the answer a custom property stands
            // for the colour, and takes it when it comes.
            function senderColor(data) {
                var key = (data.local ? "l:" : "r:") + (data.sender || "");
                if (nickColors[key] !== undefined)
                    return nickColors[key];
                if (typeof session.mucNickColor !== "function")
                    return (nickColors[key] = "");
                var property = "--kiv-nick-color-" + (++colorProperties);
                nickColors[key] = "var(" + property + ")";
                session.mucNickColor(String(data.sender || ""), !!data.local, function (color) {
                    color = typeof color === "string" ? color : "";
                    document.documentElement.style.setProperty(property, color);
                    nickColors[key] = color;
                });
                return nickColors[key];
            }
            var renderer = new Renderer(session, cache.avatars, isMuc, senderColor);

            function fragment(name) {
                return cache[name] ? compileTemplate(cache[name]) : null;
            }
            var templates = {};
            templates.content = fragment("Content.html") || compileTemplate("%message%");
            templates.status = fragment("Status.html");
            templates.incomingContent = fragment("Incoming/Content.html") || templates.content;
            templates.outgoingContent = fragment("Outgoing/Content.html") || templates.incomingContent;
            templates.incomingNextContent = fragment("Incoming/NextContent.html") || templates.incomingContent;
            templates.outgoingNextContent = fragment("Outgoing/NextContent.html") || templates.outgoingContent;
            // A style without a status fragment still shows its status and date lines.
            if (!templates.status)
                templates.status = compileTemplate("<div class=\"%messageClasses%\" style=\"text-align:center;"
                    + "opacity:.75;margin:.3em 0;\"><span class=\"time\">%time%</span> %message%</div>");
            var grouping = settings.DisableCombineConsecutive !== true;
            var previous = null;

            function chatElement() {
                return document.getElementById("Chat");
            }

            function templateFunction(name) {
                var f = window[name];
                if (typeof f !== "function")
                    throw new Error("The template has no function " + name);
                return f;
            }

            function nearBottom() {
                return typeof window.nearBottom === "function" ? window.nearBottom() : true;
            }

            function urlsMessage(urls) {
                return Object.keys(urls || {}).map(function (url) {
                    var text = util.escapeHtml(urls[url] || url);
                    var scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/.exec(url);
                    if (!scheme || safeLinkSchemes.indexOf(scheme[0].toLowerCase()) < 0)
                        return text;
                    return "<a href=\"" + util.escapeAttribute(url) + "\">" + text + "</a>";
                }).join("<br/>");
            }

            function withUserText(data) {
                if (data.usertext && !data.nostatus)
                    data.message = (data.message || "") + " (" + data.usertext + ")";
            }

            // Sets the classes and grouping of a "message" item and gives its template.
            function prepareMessage(data) {
                if (data.mtype !== "message")
                    previous = null;
                var classes = data.local ? "outgoing" : "incoming";
                if (data.alert)
                    classes += " mention";
                if (data.spooled)
                    classes += " history";
                if (data.mtype === "system")
                    classes += " event";
                if (data.mtype === "join" || data.mtype === "part") {
                    data.status = data.mtype === "join" ? "contact_joined" : "contact_left";
                    classes += " " + data.status;
                }
                var template = null;
                data.nextOfGroup = false;
                switch (data.mtype) {
                case "message":
                    classes += " message";
                    data.nextOfGroup = !!(grouping && previous && previous.type === data.type
                        && previous.mtype === data.mtype && previous.userid === data.userid
                        && !!previous.emote === !!data.emote && !!previous.local === !!data.local
                        && data.time - previous.time < groupingInterval);
                    if (data.nextOfGroup)
                        classes += " consecutive";
                    template = data.nextOfGroup
                        ? (data.local ? templates.outgoingNextContent : templates.incomingNextContent)
                        : (data.local ? templates.outgoingContent : templates.incomingContent);
                    previous = data;
                    data.senderStatusIcon = "/kiv/icon/status/online";
                    break;
                case "join": case "part": case "newnick": case "status":
                    classes += " status";
                    withUserText(data);
                    template = templates.status;
                    break;
                case "system":
                    withUserText(data);
                    template = templates.status;
                    break;
                case "lastDate":
                    data.message = util.dateFormat(data.date, "EEEE, LL");
                    data.time = "&nbsp; &nbsp; &nbsp; &nbsp; &nbsp;";
                    template = templates.status;
                    classes += " event date_separator";
                    break;
                case "subject":
                    template = templates.status;
                    var topic = document.getElementById("topic");
                    if (topic)
                        topic.innerHTML = data.usertext || "";
                    else
                        data.message = (data.message || "") + "<br/>" + (data.usertext || "");
                    classes += " event";
                    break;
                case "urls":
                    data.message = urlsMessage(data.urls);
                    template = templates.status;
                    classes += " event";
                    break;
                }
                data.messageClasses = classes;
                if (!template)
                    throw new Error("Template not found");
                return template;
            }

            function showMessage(data, template) {
                var html = renderer.render(template, data);
                templateFunction(data.nextOfGroup ? "appendNextMessage" : "appendMessage")(html);
                if (data.local && data.mtype === "message")
                    templateFunction("scrollToBottom")();
            }

            function render(data) {
                try {
                    if (data.type === "sentagain") {
                        var chatRoot = chatElement();
                        if (chatRoot)
                            util.noteSentAgain(chatRoot, isMuc, data.sender, data.id, data.note);
                        return;
                    }
                    if (data.type === "replace") {
                        var wasNearBottom = nearBottom();
                        var chatEl = chatElement();
                        if (chatEl && util.replaceMessage(chatEl, isMuc, !!data.local, data.sender, data.replaceId,
                                data.id, data.message || "")) {
                            if (wasNearBottom)
                                templateFunction("scrollToBottom")();
                            return;
                        }
                        data.type = "message";
                        data.mtype = "message";
                    }
                    if (data.type === "message") {
                        showMessage(data, prepareMessage(data));
                    } else if (data.type === "clear") {
                        previous = null;
                        var element = chatElement();
                        if (element)
                            element.innerHTML = "";
                    }
                } catch (e) {
                    util.showCriticalError("APPEND ERROR: " + e + " \n" + (e && e.stack ? e.stack : ""));
                }
            }

            adapter.receiveObject = render;

            if (session.localUserAvatarChanged)
                session.localUserAvatarChanged.connect(function (url) { chat.console("New local avatar: " + url); });
            chat.connectItems(session);
            session.scrollRequested.connect(function (pixels) { window.scrollBy(0, pixels); });
            // Styles written for old engines scroll the body.
            var root = document.documentElement;
            if (document.body) {
                Object.defineProperty(document.body, "scrollTop", {
                    configurable: true,
                    get: function () { return root.scrollTop; },
                    set: function (value) { root.scrollTop = value; }
                });
                Object.defineProperty(document.body, "scrollHeight", {
                    configurable: true,
                    get: function () { return root.scrollHeight; },
                    set: function () {}
                });
            }
            util.rereadOptions();
            session.signalInited();
        });
    }

    var adapter = {
        loadTheme: loadTheme,
        generateSessionHtml: generateSessionHtml,
        initSession: initSession,
        receiveObject: function () {}
    };
    chat.console("Adium adapter is ready");
    return adapter;
}
