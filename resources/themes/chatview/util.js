// The page library of the chat view: wraps the program's page objects, routes every item
// the program sends to the theme adapter and offers adapters and themes their helpers.
// Session pages run under a content security policy without inline handlers or eval, so
// everything here listens with addEventListener and reads the program's literals with a
// small parser of its own.

function initKivTheme() {
    "use strict";

    var server = window.srvUtil;
    var loader = window.srvLoader;
    var session = window.srvSession;

    var usersMap = Object.create(null);
    var transactions = Object.create(null);
    var transactionCounter = 0;
    var optionFollowers = Object.create(null);
    var previewsEnabled = true;
    var markerCounter = 0;
    // The two markers around each replaceable message and the ids a correction may name
    // it by, by mid: a correction finds them without a look through the page.
    var markedMessages = Object.create(null);
    // How many corrections of a message, beside its first id, a later one may name.
    var keptCorrections = 8;
    var workElement = document.createElement("div");
    // The item being handed to the adapter: link previews look at its "previewOnClick".
    var renderingItem = null;

    function log(text) {
        if (server)
            server.console(String(text));
    }

    log("Util is initilizing");

    // Literals the program writes: strings (either quote), numbers, booleans, null,
    // undefined, arrays (with holes), objects with bare or quoted keys and
    // "new Date(y,m-1,d,...)".
    function parseLiteral(text) {
        var pos = 0;
        var src = String(text === undefined || text === null ? "" : text);

        function fail() {
            throw new Error("unexpected text at " + pos + " in literal " + src.substr(0, 80));
        }
        function space() {
            while (pos < src.length && /\s/.test(src[pos]))
                ++pos;
        }
        function str() {
            var quote = src[pos++];
            var out = "";
            while (pos < src.length && src[pos] !== quote) {
                var c = src[pos++];
                if (c !== "\\") {
                    out += c;
                    continue;
                }
                var e = src[pos++];
                switch (e) {
                case "n": out += "\n"; break;
                case "r": out += "\r"; break;
                case "t": out += "\t"; break;
                case "b": out += "\b"; break;
                case "f": out += "\f"; break;
                case "v": out += "\v"; break;
                case "0": out += "\0"; break;
                case "u":
                    out += String.fromCharCode(parseInt(src.substr(pos, 4), 16));
                    pos += 4;
                    break;
                case "x":
                    out += String.fromCharCode(parseInt(src.substr(pos, 2), 16));
                    pos += 2;
                    break;
                case "\r":
                    if (src[pos] === "\n")
                        ++pos;
                    break;
                case "\n": case "\u2028": case "\u2029":
                    break; // a continued line
                default:
                    out += e;
                }
            }
            if (src[pos] !== quote)
                fail();
            ++pos;
            return out;
        }
        function number() {
            var m = /^[-+]?(\d+\.?\d*([eE][-+]?\d+)?|\.\d+([eE][-+]?\d+)?|Infinity)/.exec(src.substr(pos));
            if (!m)
                fail();
            pos += m[0].length;
            return Number(m[0]);
        }
        function word() {
            var m = /^[A-Za-z_$][\w$]*/.exec(src.substr(pos));
            if (!m)
                fail();
            pos += m[0].length;
            return m[0];
        }
        function sum() {
            space();
            var v = number();
            space();
            while (src[pos] === "-" || src[pos] === "+") {
                var op = src[pos++];
                space();
                v = op === "-" ? v - number() : v + number();
                space();
            }
            return v;
        }
        function value() {
            space();
            var c = src[pos];
            if (c === "\"" || c === "'")
                return str();
            if (c === "[") {
                ++pos;
                var list = [];
                space();
                while (src[pos] !== "]") {
                    if (src[pos] === ",") {
                        list.push(undefined);
                        ++pos;
                        space();
                        continue;
                    }
                    list.push(value());
                    space();
                    if (src[pos] === ",")
                        ++pos;
                    else if (src[pos] !== "]")
                        fail();
                    space();
                }
                ++pos;
                return list;
            }
            if (c === "{") {
                ++pos;
                var obj = {};
                space();
                while (src[pos] !== "}") {
                    var key = src[pos] === "\"" || src[pos] === "'" ? str() : word();
                    space();
                    if (src[pos++] !== ":")
                        fail();
                    obj[key] = value();
                    space();
                    if (src[pos] === ",")
                        ++pos;
                    else if (src[pos] !== "}")
                        fail();
                    space();
                }
                ++pos;
                return obj;
            }
            if (c === "-" || c === "+" || c === "." || (c >= "0" && c <= "9"))
                return number();
            var w = word();
            switch (w) {
            case "true": return true;
            case "false": return false;
            case "null": return null;
            case "undefined": return undefined;
            case "NaN": return NaN;
            case "Infinity": return Infinity;
            case "new":
                space();
                if (word() !== "Date")
                    fail();
                space();
                if (src[pos++] !== "(")
                    fail();
                space();
                var args = [];
                while (src[pos] !== ")") {
                    args.push(src[pos] === "\"" || src[pos] === "'" ? str() : sum());
                    space();
                    if (src[pos] === ",")
                        ++pos;
                    else if (src[pos] !== ")")
                        fail();
                    space();
                }
                ++pos;
                if (args.length === 0)
                    return new Date();
                if (args.length === 1)
                    return new Date(args[0]);
                return new Date(args[0], args[1], args[2] || 1, args[3] || 0, args[4] || 0, args[5] || 0, args[6] || 0);
            }
            fail();
        }

        space();
        if (pos >= src.length)
            return undefined;
        var result = value();
        space();
        if (pos < src.length)
            fail();
        return result;
    }

    function remoteValue(text) {
        try {
            return parseLiteral(text);
        } catch (e) {
            log("Failed to read value from the program: " + e);
            return undefined;
        }
    }

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    // For attribute values: quotes too.
    function escapeAttribute(text) {
        return escapeHtml(text).replace(/"/g, "&quot;").replace(/'/g, "&#39;");
    }

    // A template text split at its variables: "%" name "%" or "%" name "{" parameter "}" "%".
    var variablePattern = /%(\w+)(?:\{([^{]*?)\})?%/g;

    function compileTemplate(text) {
        var parts = [];
        var last = 0;
        var match;
        variablePattern.lastIndex = 0;
        while ((match = variablePattern.exec(text)) !== null) {
            if (match.index > last)
                parts.push(text.substring(last, match.index));
            parts.push({ name: match[1], parameter: match[2] });
            last = variablePattern.lastIndex;
        }
        if (last < text.length)
            parts.push(text.substr(last));
        return parts;
    }

    function showCriticalError(text) {
        var body = document.body;
        if (!body) {
            body = document.createElement("body");
            document.documentElement.appendChild(body);
        }
        var box = document.createElement("div");
        box.className = "kiv-critical-error";
        box.style.cssText = "background-color:red;color:white;font-weight:bold;border:1px solid black;"
            + "padding:1em;margin:1em;";
        box.innerHTML = escapeHtml(String(text)).replace("\n", "<br/>");
        body.appendChild(box);
        return box;
    }

    function props(object, recursive, indent) {
        indent = indent || "";
        var lines = [];
        for (var key in object) {
            var v;
            try {
                v = object[key];
            } catch (e) {
                v = "<" + e + ">";
            }
            if (recursive && v && typeof v === "object" && !(v instanceof Date) && indent.length < 8) {
                lines.push(indent + key + ":");
                lines.push(props(v, true, indent + "  "));
            } else if (typeof v !== "function") {
                lines.push(indent + key + ": " + v);
            }
        }
        return lines.join("\n");
    }

    function startSessionTransaction(starter, finisher) {
        var id = "st" + (++transactionCounter);
        transactions[id] = finisher;
        starter(id);
    }

    function kivOption(key, callback) {
        server.kivOption(key, function (text) { callback(remoteValue(text)); });
    }

    function colorOption(key, callback) {
        server.colorOption(key, function (text) { callback(remoteValue(text)); });
    }

    function getFont(callback) {
        session.getFont(function (text) { callback(remoteValue(text)); });
    }

    // Only plain colour values may reach a style sheet or a style attribute.
    function cssColor(value) {
        var text = typeof value === "string" ? value.trim() : "";
        return /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+|rgba?\([0-9.,%\s]+\))$/.test(text) ? text : "";
    }

    // The program's chat font on the page's body.
    function applyChatFont() {
        getFont(function (font) {
            if (font && typeof font === "object")
                ["fontFamily", "fontSize", "fontStyle", "fontVariant", "fontWeight"].forEach(function (key) {
                    if (font[key] !== undefined)
                        document.body.style[key] = String(font[key]);
                });
        });
    }

    function getPaletteColor(name, callback) {
        session.getPaletteColor(name, callback);
    }

    function connectOptionChange(key, handler) {
        var follower = optionFollowers[key];
        if (!follower)
            follower = optionFollowers[key] = { known: false, value: undefined, handlers: [] };
        follower.handlers.push(handler);
    }

    function optionsChanged(keys) {
        var followed = [];
        (keys || []).forEach(function (key) {
            if (optionFollowers[key] && followed.indexOf(key) < 0)
                followed.push(key);
        });
        if (!followed.length)
            return;
        server.kivOptions(followed, function (text) {
            var values = remoteValue(text) || [];
            followed.forEach(function (key, index) {
                var follower = optionFollowers[key];
                var v = values[index];
                if (follower.known && follower.value === v)
                    return;
                follower.known = true;
                follower.value = v;
                follower.handlers.forEach(function (handler) {
                    try {
                        handler(v);
                    } catch (e) {
                        log("option handler of " + key + " failed: " + e);
                    }
                });
            });
        });
    }

    function rereadOptions() {
        optionsChanged(Object.keys(optionFollowers));
    }

    // Icon names are paths of the icon route: each segment encoded, nothing else reaches the URL.
    function iconUrl(name) {
        return "/kiv/icon/" + String(name).split("/").map(encodeURIComponent).join("/");
    }

    function icon2img(element) {
        var img = document.createElement("img");
        img.src = iconUrl(element.getAttribute("name") || "");
        var text = element.getAttribute("text");
        if (text)
            img.title = text;
        img.className = "kiv-" + (element.getAttribute("type") || "icon");
        element.parentNode.replaceChild(img, element);
        return img;
    }

    function replaceIcons(element) {
        Array.prototype.slice.call(element.querySelectorAll("icon")).forEach(icon2img);
    }

    function replaceBob(element, sender) {
        Array.prototype.slice.call(element.querySelectorAll("img")).forEach(function (img) {
            var src = img.getAttribute("src") || "";
            if (src.substr(0, 4) !== "cid:")
                return;
            img.setAttribute("src", "kivbob/" + encodeURIComponent(src.substr(4))
                + (sender ? "?sender=" + encodeURIComponent(sender) : ""));
        });
    }

    function updateObject(object, update) {
        for (var key in update)
            object[key] = update[key];
        return object;
    }

    function findStyleSheet(sheet, selector) {
        var rules = sheet.cssRules || [];
        for (var i = 0; i < rules.length; ++i) {
            if (rules[i].selectorText === selector)
                return rules[i];
        }
        return false;
    }

    // Parsed by the fragment parser: script elements in it never run.
    function createHtmlNode(html, context, stripIndents) {
        if (stripIndents !== false)
            html = String(html).replace(/^[ \t]+/gm, "");
        var template = document.createElement("template");
        template.innerHTML = html;
        return template.content;
    }

    function ensureDeleted(id) {
        var element = document.getElementById(id);
        if (element)
            element.parentNode.removeChild(element);
    }

    function listAllFiles(callback) {
        loader.listFiles(callback);
    }

    function loadXML(path, callback) {
        loader.getFileContents(path, function (text) {
            if (!text)
                throw new Error("File " + path + " is empty. can't parse xml");
            var doc = new DOMParser().parseFromString(text, "text/xml");
            var error = doc.getElementsByTagName("parsererror");
            if (error.length) {
                log("failed to parse xml from file " + path);
                throw new Error(error[0].textContent);
            }
            callback(doc);
        });
    }

    // ---- link previews

    var videoServiceHosts = ["youtube.com", "www.youtube.com", "m.youtube.com"];
    var videoServiceShortHost = "youtu.be";
    var videoServiceEmbed = "https://www.youtube-nocookie.com/embed/";

    function ipv4Private(host) {
        var m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
        if (!m)
            return null;
        var a = +m[1], b = +m[2];
        return a === 0 || a === 10 || a === 127 || (a === 169 && b === 254) || (a === 172 && b >= 16 && b <= 31)
            || (a === 192 && b === 168) || (a === 100 && b >= 64 && b <= 127) || a >= 224;
    }

    // Names that reach the user's own machine or network never get a preview request.
    function isPublicHost(hostname) {
        var host = String(hostname).toLowerCase().replace(/\.$/, "");
        if (!host || host === "kiv" || host === "localhost" || /\.localhost$/.test(host) || /\.local$/.test(host))
            return false;
        var v4 = ipv4Private(host);
        if (v4 !== null)
            return !v4;
        if (host[0] === "[") {
            var v6 = host.slice(1, -1);
            if (v6 === "::1" || v6 === "::" || /^f[cd]/.test(v6) || /^fe[89ab]/.test(v6))
                return false;
            var mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(v6);
            if (mapped)
                return !ipv4Private(mapped[1]);
            var mappedHex = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(v6);
            if (mappedHex) {
                var hi = parseInt(mappedHex[1], 16), lo = parseInt(mappedHex[2], 16);
                return !ipv4Private([hi >> 8, hi & 255, lo >> 8, lo & 255].join("."));
            }
            return true;
        }
        return host.indexOf(".") > 0; // a single label is a name of the local network
    }

    function previewBlock(kind) {
        var block = document.createElement("div");
        block.className = kind + " kiv-preview";
        return block;
    }

    function insertAfter(node, reference) {
        reference.parentNode.insertBefore(node, reference.nextSibling);
        return node;
    }

    // Players and frames of remote media load only when the user asks for them.
    function clickToLoad(kind, label, url, build) {
        var block = previewBlock(kind);
        block.classList.add("kiv-click-to-load");
        var button = document.createElement("button");
        button.type = "button";
        button.className = "kiv-load-button";
        button.textContent = label;
        var host = document.createElement("span");
        host.className = "kiv-load-host";
        try {
            host.textContent = new URL(url).host;
        } catch (e) {
            host.textContent = "";
        }
        block.appendChild(button);
        block.appendChild(host);
        button.addEventListener("click", function (event) {
            event.preventDefault();
            block.classList.remove("kiv-click-to-load");
            block.textContent = "";
            block.appendChild(build());
        });
        return block;
    }

    function imagePreview(url) {
        var block = previewBlock("image");
        var img = document.createElement("img");
        img.src = url;
        img.style.cssText = "display:block;max-width:560px;max-height:315px;border:0;";
        block.appendChild(img);
        return block;
    }

    function mediaElement(tag, url) {
        var media = document.createElement(tag);
        media.controls = true;
        media.preload = "metadata";
        media.src = url;
        if (tag === "video") {
            media.width = 560;
            media.height = 315;
        }
        return media;
    }

    function videoPreview(url) {
        var block = previewBlock("video");
        block.appendChild(mediaElement("video", url));
        return block;
    }

    // A medium behind a link shows only from the address the program gave for it, which
    // fetches it through the same guard as its headers: the page never loads the link.
    function replaceImage(link, source) {
        return insertAfter(imagePreview(source), link);
    }

    function replaceAudio(link, source) {
        return insertAfter(clickToLoad("audio", "Load audio player", link.href, function () {
            return mediaElement("audio", source);
        }), link);
    }

    function replaceVideo(link, source) {
        return insertAfter(clickToLoad("video", "Load video player", link.href, function () {
            return mediaElement("video", source);
        }), link);
    }

    function videoServiceCode(url) {
        var host = url.hostname.toLowerCase();
        var code = null;
        if (host === videoServiceShortHost)
            code = url.pathname.substr(1);
        else if (url.pathname.substr(0, 7) === "/embed/")
            code = url.pathname.substr(7);
        else
            code = url.searchParams.get("v");
        return code && /^[A-Za-z0-9_-]+$/.test(code) ? code : null;
    }

    function replaceYoutube(link) {
        var url = new URL(link.href);
        var code = videoServiceCode(url);
        if (!code)
            return null;
        return insertAfter(clickToLoad("youtube", "Load video from " + url.hostname, link.href, function () {
            var frame = document.createElement("iframe");
            frame.width = 560;
            frame.height = 315;
            frame.style.border = "0";
            frame.setAttribute("frameborder", "0");
            frame.setAttribute("allowfullscreen", "");
            frame.src = videoServiceEmbed + code;
            return frame;
        }), link);
    }

    // The program looks at the link's headers; a refused or failed look leaves a plain link.
    function replaceLinkAsync(link) {
        startSessionTransaction(function (id) {
            session.getUrlHeaders(id, link.href);
        }, function (headers, answer) {
            var source = answer && typeof answer.source === "string" ? answer.source : "";
            if (!source || !link.parentNode)
                return;
            if (answer.kind === "image")
                replaceImage(link, source);
            else if (answer.kind === "audio")
                replaceAudio(link, source);
            else if (answer.kind === "video")
                replaceVideo(link, source);
        });
    }

    function previewableUrl(link) {
        var href = link.getAttribute("href");
        if (!href || href[0] === "#" || link.hasAttribute("data-kiv-nopreview"))
            return null;
        try {
            var url = new URL(link.href);
            if ((url.protocol !== "http:" && url.protocol !== "https:") || !isPublicHost(url.hostname))
                return null;
            return url;
        } catch (e) {
            return null;
        }
    }

    function previewLink(link, url) {
        var host = url.hostname.toLowerCase();
        if (host === videoServiceShortHost || videoServiceHosts.indexOf(host) >= 0)
            replaceYoutube(link);
        else
            replaceLinkAsync(link);
    }

    // Senders outside the roster get a small control instead: nothing is fetched before a click.
    function handleLinks(element, previewOnClick) {
        if (!previewsEnabled)
            return;
        if (previewOnClick === undefined)
            previewOnClick = !!(renderingItem && renderingItem.previewOnClick);
        Array.prototype.slice.call(element.querySelectorAll("a[href]")).forEach(function (link) {
            var url = previewableUrl(link);
            if (!url)
                return;
            if (!previewOnClick) {
                previewLink(link, url);
                return;
            }
            var control = document.createElement("span");
            control.className = "kiv-preview-request";
            control.setAttribute("role", "button");
            control.title = "Show preview";
            control.textContent = "Show preview";
            control.addEventListener("click", function (event) {
                event.preventDefault();
                control.parentNode.removeChild(control);
                previewLink(link, url);
            });
            insertAfter(control, link);
        });
    }

    // ---- shared files

    function audioMessageBlock(url, amplitudes, text, loadOnPlay) {
        var block = document.createElement("div");
        block.className = "kiv-audio-msg";
        if (text)
            block.title = text;
        var button = document.createElement("div");
        button.className = "kiv-am-play-btn";
        var sign = document.createElement("div");
        sign.className = "kiv-am-play-sign kiv-am-sign-play";
        button.appendChild(sign);
        var info = document.createElement("div");
        info.className = "kiv-am-info";
        var inner = document.createElement("div");
        (amplitudes || "").split(",").forEach(function (value) {
            var height = parseInt(value, 10);
            if (isNaN(height))
                return;
            var bar = document.createElement("b");
            bar.style.height = Math.max(0, Math.min(100, height)) + "%";
            inner.appendChild(bar);
        });
        info.appendChild(inner);
        var progress = document.createElement("progress");
        progress.className = "kiv-am-progressbar";
        progress.value = 0;
        var audio = document.createElement("audio");
        audio.preload = loadOnPlay ? "none" : "metadata";
        audio.src = url;
        block.appendChild(button);
        block.appendChild(info);
        block.appendChild(progress);
        block.appendChild(audio);
        return block;
    }

    function handleShares(element) {
        Array.prototype.slice.call(element.querySelectorAll("share")).forEach(function (share) {
            var id = share.getAttribute("id") || "";
            var type = share.getAttribute("type") || "";
            var account = session ? session.account : "";
            var url = "/kiv/account/" + encodeURIComponent(account) + "/sharedfile/" + encodeURIComponent(id);
            var node = null;
            // A stranger's media are fetched only when the user asks: fetching them tells
            // the sender that the message was seen, and makes us download what they chose.
            var onClick = !!(renderingItem && renderingItem.previewOnClick);
            if (type.substr(0, 5) === "audio") {
                node = audioMessageBlock(url, share.getAttribute("amplitudes"), share.getAttribute("text"), onClick);
                new AudioMessage(node);
            } else if (type.substr(0, 5) === "image") {
                node = onClick ? clickToLoad("image", "Load shared image", url, function () { return imagePreview(url); })
                               : imagePreview(url);
            } else if (type.substr(0, 5) === "video") {
                node = onClick ? clickToLoad("video", "Load shared video", url, function () { return videoPreview(url); })
                               : videoPreview(url);
            }
            if (node && share.parentNode)
                insertAfter(node, share);
        });
    }

    function prepareContents(html, sender) {
        workElement.innerHTML = html;
        replaceBob(workElement, sender);
        handleLinks(workElement);
        replaceIcons(workElement);
        handleShares(workElement);
        var fragment = document.createDocumentFragment();
        while (workElement.firstChild)
            fragment.appendChild(workElement.firstChild);
        return fragment;
    }

    function appendHtml(destination, html, sender) {
        var fragment = prepareContents(html, sender);
        var first = fragment.firstChild;
        destination.appendChild(fragment);
        return first;
    }

    function siblingHtml(destination, html, sender) {
        var fragment = prepareContents(html, sender);
        var first = fragment.firstChild;
        destination.parentNode.insertBefore(fragment, destination);
        return first;
    }

    // ---- user records and replaceable messages

    function recordKey(isMuc, isLocal, nick) {
        return isMuc ? nick : (isLocal ? "l" : "r");
    }

    function avatarForNick(nick) {
        var record = usersMap[nick];
        return record ? record.avatar : undefined;
    }

    function nickColor(nick) {
        var record = usersMap[nick];
        return record && record.nickcolor ? record.nickcolor : "#888";
    }

    function replaceableMessage(isMuc, isLocal, nick, msgId, text) {
        var counter = (markerCounter++).toString(36);
        var key = recordKey(isMuc, isLocal, nick);
        var record = usersMap[key];
        if (!record) {
            if (isMuc)
                return text;
            record = usersMap[key] = { avatar: undefined, nickcolor: undefined, msgs: Object.create(null) };
        }
        var mid = "kivmid" + (isMuc ? "" : key) + counter;
        record.msgs[msgId] = mid;
        markedMessages[mid] = { start: null, end: null, ids: [msgId] };
        return "<kivms mid=\"" + mid + "\"></kivms>" + text + "<kivme mid=\"" + mid + "\"></kivme>";
    }

    function replaceMessage(parent, isMuc, isLocal, nick, oldId, newId, text) {
        var record = usersMap[recordKey(isMuc, isLocal, nick)];
        var mid = record ? record.msgs[oldId] : undefined;
        if (!mid)
            return false;
        var marked = markedMessages[mid] || (markedMessages[mid] = { start: null, end: null, ids: [oldId] });
        // Looked up in the page once; a correction after it finds the markers at once. Held
        // weakly, so a cleared page goes with its messages.
        var start = marked.start ? marked.start.deref() : undefined;
        var end = marked.end ? marked.end.deref() : undefined;
        if (!start || !end || !start.isConnected || !parent.contains(start)) {
            start = parent.querySelector("kivms[mid=\"" + mid + "\"]");
            end = parent.querySelector("kivme[mid=\"" + mid + "\"]");
            var weakly = typeof WeakRef === "function";
            marked.start = start && weakly ? new WeakRef(start) : null;
            marked.end = end && weakly ? new WeakRef(end) : null;
        }
        if (!start || !end || start.parentNode !== end.parentNode)
            return false;
        // The markers stay, so the message keeps its place and time, and a later
        // correction may name the first id or one of the latest.
        while (start.nextSibling && start.nextSibling !== end)
            start.parentNode.removeChild(start.nextSibling);
        if (marked.ids.indexOf(newId) < 0) {
            record.msgs[newId] = mid;
            marked.ids.push(newId);
            if (marked.ids.length > 1 + keptCorrections) {
                var dropped = marked.ids.splice(1, 1)[0];
                if (record.msgs[dropped] === mid)
                    delete record.msgs[dropped];
            }
        }
        var html = text + "<img class=\"icon\" src=\"/kiv/icon/kiv/action_templates_edit\">";
        end.parentNode.insertBefore(prepareContents(html, isMuc ? nick : ""), end);
        return true;
    }

    // The line of the user's message msgId went again: a small note at its end says so.
    function noteSentAgain(parent, isMuc, nick, msgId, note) {
        var record = usersMap[recordKey(isMuc, true, nick)];
        var mid = record ? record.msgs[msgId] : undefined;
        var end = mid ? parent.querySelector("kivme[mid=\"" + mid + "\"]") : null;
        if (!end)
            return false;
        var span = document.createElement("span");
        span.className = "kiv-sent-again";
        span.style.fontSize = "smaller";
        span.style.opacity = "0.7";
        span.textContent = " (" + note + ")";
        end.parentNode.insertBefore(span, end);
        return true;
    }

    function CSSString2CSSStyleSheet(css) {
        var style = document.createElement("style");
        style.textContent = css;
        (document.head || document.documentElement).appendChild(style);
        var sheet = style.sheet;
        style.parentNode.removeChild(style);
        return sheet;
    }

    // ---- constructors

    function WindowScroller(animate) {
        var self = this;
        this.animate = !!animate;
        this.atBottom = true;
        this.timer = null;
        this.frame = null;
        this.expectedTop = null;
        function scrolling() {
            return document.scrollingElement || document.documentElement;
        }
        this.scrolling = scrolling;
        // Scroll events come late and may be merged, so one that finds the page elsewhere
        // than the last step left it is not proof that the user moved: while the view is
        // being brought down, only the user's own wheel, keys, pointer or touch stop it.
        this.userMovedAt = -Infinity;
        ["wheel", "keydown", "mousedown", "touchmove"].forEach(function (type) {
            window.addEventListener(type, function () { self.userMovedAt = Date.now(); },
                { capture: true, passive: true });
        });
        window.addEventListener("scroll", function () {
            var el = scrolling();
            var byUser = Date.now() - self.userMovedAt < 1000;
            var ours = self.expectedTop !== null && Math.abs(el.scrollTop - self.expectedTop) < 2;
            if (!byUser && (ours || self.timer !== null || self.frame))
                return;
            self.expectedTop = null;
            self.cancel();
            self.atBottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
        });
        window.addEventListener("resize", function () { self.invalidate(); });
        if (window.ResizeObserver) {
            var observer = new ResizeObserver(function () { self.invalidate(); });
            observer.observe(document.documentElement);
            if (document.body)
                observer.observe(document.body);
        }
    }
    WindowScroller.prototype.distance = function () {
        var el = this.scrolling();
        return el.scrollHeight - el.clientHeight - el.scrollTop;
    };
    WindowScroller.prototype.step = function () {
        var self = this;
        this.timer = null;
        var distance = Math.floor(this.distance());
        if (distance <= 0)
            return;
        var step = !this.animate ? distance : distance > 200 ? 200 : distance < 8 ? distance : Math.floor(distance / 1.7);
        var el = this.scrolling();
        this.expectedTop = Math.min(el.scrollTop + step, el.scrollHeight - el.clientHeight);
        window.scrollBy(0, step);
        // Only while a way remains is the view being brought down.
        if (step < distance)
            this.timer = setTimeout(function () { self.step(); }, 70);
    };
    WindowScroller.prototype.invalidate = function () {
        var self = this;
        if (!this.atBottom || this.timer !== null || this.frame)
            return;
        // Many items can come between two frames: the page is measured once per frame, not
        // once per item, which would lay a long conversation out again for every line.
        this.frame = window.requestAnimationFrame(function () {
            self.frame = null;
            var el = self.scrolling();
            if (!self.atBottom || self.timer !== null || el.scrollHeight <= el.clientHeight)
                return;
            self.step();
        });
    };
    WindowScroller.prototype.force = function () {
        // Brought down on purpose: what the user did before does not hold it back.
        this.userMovedAt = -Infinity;
        this.atBottom = true;
        this.invalidate();
    };
    WindowScroller.prototype.cancel = function () {
        if (this.timer !== null)
            clearTimeout(this.timer);
        this.timer = null;
        if (this.frame)
            window.cancelAnimationFrame(this.frame);
        this.frame = null;
    };

    function unicodeQuote(text) {
        return text ? "'" + text.replace(/'/g, "''") + "'" : "";
    }

    var strftimeFields = {
        M: "mm", H: "HH", S: "ss", c: "EEEE', 'MMMM' 'd', 'yyyy' 'G", A: "EEEE", I: "hh", p: "a", Y: "yyyy"
    };

    function strftimeToPattern(format) {
        var out = "";
        var text = "";
        for (var i = 0; i < format.length; ++i) {
            var c = format[i];
            if (c === "%" && i + 1 < format.length && strftimeFields[format[i + 1]]) {
                out += unicodeQuote(text) + strftimeFields[format[i + 1]];
                text = "";
                ++i;
            } else {
                text += c;
            }
        }
        return out + unicodeQuote(text);
    }

    // Unicode fields whose moment token differs: day of month, year and era.
    function momentField(run) {
        var letter = run[0];
        if (letter === "j")
            return run.replace(/j/g, "h");
        if (letter === "E")
            return run.length >= 4 ? "dddd" : "ddd";
        if (letter === "d")
            return run.length >= 2 ? "DD" : "D";
        if (letter === "y")
            return run.length === 2 ? "YY" : "YYYY";
        if (letter === "G")
            return "N";
        return run;
    }

    function patternToMoment(pattern) {
        var out = "";
        var i = 0;
        while (i < pattern.length) {
            var c = pattern[i];
            if (c === "'") {
                if (pattern[i + 1] === "'") {
                    out += "[']";
                    i += 2;
                    continue;
                }
                var text = "";
                ++i;
                while (i < pattern.length) {
                    if (pattern[i] === "'" && pattern[i + 1] === "'") {
                        text += "'";
                        i += 2;
                    } else if (pattern[i] === "'") {
                        ++i;
                        break;
                    } else {
                        text += pattern[i++];
                    }
                }
                out += "[" + text + "]";
                continue;
            }
            var j = i;
            while (j < pattern.length && pattern[j] === c)
                ++j;
            var run = pattern.substring(i, j);
            out += /[A-Za-z]/.test(c) ? momentField(run) : run;
            i = j;
        }
        return out;
    }

    function DateTimeFormatter(format) {
        if (format === undefined)
            format = "j:mm";
        this.pattern = format.indexOf("%") >= 0 ? strftimeToPattern(format) : format;
        this.momentFormat = patternToMoment(this.pattern);
    }
    DateTimeFormatter.prototype.format = function (value) {
        return moment(value).format(this.momentFormat);
    };

    function dateFormat(value, format) {
        return new DateTimeFormatter(format).format(value);
    }

    var reactionEmojis = ["😂", "🤣", "🔥", "👍", "🤔", "😱", "😭", "🙏", "❤️", "😘", "🥰", "😍", "😊"];

    function ReactionsSelector(reactSession) {
        var self = this;
        this.session = reactSession;
        this.messageId = null;
        var element = this.element = document.createElement("div");
        element.className = "reactions_selector";
        element.style.display = "none";
        reactionEmojis.forEach(function (emoji) {
            var em = document.createElement("em");
            em.textContent = emoji;
            element.appendChild(em);
        });
        element.addEventListener("click", function (event) {
            var em = event.target.closest ? event.target.closest("em") : null;
            if (!em || !element.contains(em))
                return;
            self.session.react(self.messageId, em.textContent);
            self.hide();
        });
        element.addEventListener("mouseleave", function () { self.hide(); });
    }
    ReactionsSelector.prototype.show = function (messageId, anchor, scrollElement) {
        var element = this.element;
        this.messageId = messageId;
        document.body.appendChild(element);
        element.style.position = "absolute";
        element.style.display = "flex";
        var rect = anchor.getBoundingClientRect();
        element.style.top = (rect.top + window.pageYOffset) + "px";
        var left = rect.left + window.pageXOffset;
        var edge = scrollElement ? scrollElement.getBoundingClientRect().right + window.pageXOffset
                                 : document.documentElement.clientWidth;
        if (left + element.offsetWidth > edge)
            left = rect.right + window.pageXOffset - element.offsetWidth;
        element.style.left = Math.max(0, left) + "px";
    };
    ReactionsSelector.prototype.hide = function () {
        this.element.style.display = "none";
    };

    function LikeButton(selector, chatElement, emoji) {
        var self = this;
        this.selector = selector;
        this.chatElement = chatElement;
        this.current = null;
        var button = this.element = document.createElement("div");
        button.className = "like_button";
        button.textContent = emoji || "❤️";
        button.addEventListener("click", function (event) {
            event.stopPropagation();
            if (self.current)
                self.selector.show(self.current.id, button, self.chatElement);
        });
    }
    LikeButton.prototype.setupForMessageElement = function (element) {
        var self = this;
        var pending = null;
        element.addEventListener("mouseenter", function () {
            pending = setTimeout(function () {
                pending = null;
                self.current = element;
                element.appendChild(self.element);
                setTimeout(function () { self.element.classList.add("noopacity"); }, 10);
            }, 500);
        });
        element.addEventListener("mouseleave", function () {
            if (pending !== null)
                clearTimeout(pending);
            pending = null;
            self.element.classList.remove("noopacity");
        });
    };

    function ContextMenu() {
        var self = this;
        this.items = [];
        this.providers = [];
        this.element = null;
        document.addEventListener("contextmenu", function (event) { self.open(event); });
        document.addEventListener("click", function (event) {
            if (self.element && !self.element.contains(event.target))
                self.close();
        });
    }
    ContextMenu.prototype.addItem = function (text, action) {
        this.items.push({ text: text, action: action });
    };
    ContextMenu.prototype.addItemProvider = function (provider) {
        this.providers.push(provider);
    };
    ContextMenu.prototype.close = function () {
        if (this.element && this.element.parentNode)
            this.element.parentNode.removeChild(this.element);
        this.element = null;
    };
    ContextMenu.prototype.open = function (event) {
        var self = this;
        this.close();
        var items = this.items.slice();
        this.providers.forEach(function (provider) {
            try {
                items = items.concat(provider(event) || []);
            } catch (e) {
                log("context menu provider failed: " + e);
            }
        });
        if (!items.length)
            return;
        event.preventDefault();
        var menu = this.element = document.createElement("div");
        menu.className = "context_menu";
        items.forEach(function (item) {
            var entry = document.createElement("div");
            entry.className = "context_menu_item";
            entry.textContent = item.text;
            entry.addEventListener("click", function (clickEvent) {
                clickEvent.stopPropagation();
                self.close();
                item.action(event);
            });
            menu.appendChild(entry);
        });
        menu.style.position = "absolute";
        document.body.appendChild(menu);
        var width = menu.offsetWidth, height = menu.offsetHeight;
        var left = event.pageX, top = event.pageY;
        var bodyWidth = document.body.clientWidth;
        if (left + width + 5 > bodyWidth)
            left = Math.max(0, bodyWidth - width - 5);
        var visibleBottom = window.pageYOffset + window.innerHeight;
        if (top + height > visibleBottom)
            top = Math.max(window.pageYOffset, visibleBottom - height);
        menu.style.left = left + "px";
        menu.style.top = top + "px";
    };

    function BackForthScollerPausedAnimation(box, inner) {
        this.box = box;
        this.inner = inner;
        this.timer = null;
        this.started = 0;
    }
    BackForthScollerPausedAnimation.prototype.start = function () {
        var self = this;
        if (this.timer !== null)
            return;
        this.started = Date.now();
        this.timer = setInterval(function () {
            window.requestAnimationFrame(function () {
                var distance = self.inner.scrollWidth - self.box.clientWidth;
                if (distance <= 0)
                    return;
                var t = Date.now() - self.started;
                self.box.scrollLeft = (1 - Math.cos(t / 5000)) / 2 * distance;
            });
        }, 70);
    };
    BackForthScollerPausedAnimation.prototype.stop = function () {
        if (this.timer !== null)
            clearInterval(this.timer);
        this.timer = null;
        this.box.scrollLeft = 0;
    };

    function AudioMessage(element) {
        var self = this;
        this.element = element;
        var audio = this.audio = element.querySelector("audio");
        var button = element.querySelector(".kiv-am-play-btn");
        var sign = this.sign = element.querySelector(".kiv-am-play-sign");
        var progress = element.querySelector(".kiv-am-progressbar");
        var info = element.querySelector(".kiv-am-info");
        this.animation = info ? new BackForthScollerPausedAnimation(info, info.firstElementChild || info) : null;
        function showSign(playing) {
            sign.classList.toggle("kiv-am-sign-play", !playing);
            sign.classList.toggle("kiv-am-sign-stop", playing);
        }
        function stopped() {
            showSign(false);
            if (self.animation)
                self.animation.stop();
        }
        button.addEventListener("click", function () {
            if (audio.paused) {
                var playing = audio.play();
                showSign(true);
                if (self.animation)
                    self.animation.start();
                // A note that cannot be loaded or played must not look as if it played.
                if (playing && playing.catch) {
                    playing.catch(function () {
                        if (audio.paused)
                            stopped();
                    });
                }
            } else {
                audio.pause();
                stopped();
            }
        });
        // The bar's own maximum is 1 until a length is known: a click then must not seek.
        var knownLength = 0;
        function updateProgress() {
            var max = isFinite(audio.duration) ? audio.duration : Math.max(knownLength, audio.currentTime);
            if (max > 0)
                progress.max = knownLength = max;
            progress.value = audio.currentTime;
        }
        audio.addEventListener("durationchange", updateProgress);
        audio.addEventListener("timeupdate", updateProgress);
        audio.addEventListener("ended", stopped);
        audio.addEventListener("error", stopped);
        progress.addEventListener("click", function (event) {
            var rect = progress.getBoundingClientRect();
            var fraction = rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0;
            var length = isFinite(audio.duration) ? audio.duration : knownLength;
            if (length > 0)
                audio.currentTime = Math.max(0, Math.min(1, fraction)) * length;
        });
    }

    // ---- items from the program

    function toDate(value) {
        return value instanceof Date ? value : new Date(value);
    }

    function receiveObject(data) {
        chat.hooks.forEach(function (hook) {
            try {
                hook(chat, data);
            } catch (e) {
                log("hook failed");
            }
        });
        if (data.time !== undefined)
            data.time = toDate(data.time);
        if (data.date !== undefined)
            data.date = toDate(data.date);

        if (data.type === "message") {
            if (data.mtype === "join" || data.mtype === "part") {
                if (data.mtype === "join")
                    usersMap[data.sender] = { avatar: data.avatar, nickcolor: data.nickcolor, msgs: Object.create(null) };
                else
                    delete usersMap[data.sender];
                if (data.nopartjoin)
                    return;
            } else if (data.mtype === "newnick") {
                var record = usersMap[data.sender];
                delete usersMap[data.sender];
                if (record)
                    usersMap[data.newnick] = record;
            }
        } else if (data.type === "avatar") {
            if (usersMap[data.sender])
                usersMap[data.sender].avatar = data.avatar;
        } else if (data.type === "tranend") {
            var finisher = transactions[data.id];
            delete transactions[data.id];
            if (finisher)
                finisher(data.value, data);
            return;
        } else if (data.type === "receivehooks") {
            var hooks = [];
            (data.hooks || []).forEach(function (text) {
                try {
                    hooks.push(new Function("chat", "data", text));
                } catch (e) {
                    log("Failed to evalute receive hook: " + e + "\n" + text);
                }
            });
            chat.hooks = hooks;
        } else if (data.type === "js") {
            try {
                new Function("chat", data.js)(chat);
            } catch (e) {
                log("Failed to evalute/execute js: " + e + "\n" + data.js);
            }
        }
        renderingItem = data;
        try {
            chat.adapter.receiveObject(data);
        } finally {
            renderingItem = null;
        }
    }

    // A session that offers them sends items in batches: one call into the page for many
    // items. Each still goes alone through receiveObject, and one that fails stops no other.
    function connectItems(session) {
        if (!session.newMessages) {
            session.newMessage.connect(receiveObject);
            return;
        }
        session.newMessages.connect(function (items) {
            for (var i = 0; i < items.length; ++i) {
                try {
                    receiveObject(items[i]);
                } catch (e) {
                    log("Failed to show an item: " + e);
                }
            }
        });
    }

    var util = {
        console: log,
        showCriticalError: showCriticalError,
        escapeHtml: escapeHtml,
        escapeAttribute: escapeAttribute,
        compileTemplate: compileTemplate,
        parseLiteral: parseLiteral,
        props: props,
        startSessionTransaction: startSessionTransaction,
        kivOption: kivOption,
        colorOption: colorOption,
        getFont: getFont,
        applyChatFont: applyChatFont,
        cssColor: cssColor,
        getPaletteColor: getPaletteColor,
        connectOptionChange: connectOptionChange,
        rereadOptions: rereadOptions,
        icon2img: icon2img,
        replaceIcons: replaceIcons,
        replaceBob: replaceBob,
        updateObject: updateObject,
        findStyleSheet: findStyleSheet,
        createHtmlNode: createHtmlNode,
        isPublicHost: isPublicHost,
        videoPreview: videoPreview,
        replaceImage: replaceImage,
        replaceAudio: replaceAudio,
        replaceVideo: replaceVideo,
        replaceYoutube: replaceYoutube,
        replaceLinkAsync: replaceLinkAsync,
        handleLinks: handleLinks,
        handleShares: handleShares,
        prepareContents: prepareContents,
        appendHtml: appendHtml,
        siblingHtml: siblingHtml,
        ensureDeleted: ensureDeleted,
        listAllFiles: listAllFiles,
        loadXML: loadXML,
        dateFormat: dateFormat,
        avatarForNick: avatarForNick,
        nickColor: nickColor,
        replaceableMessage: replaceableMessage,
        replaceMessage: replaceMessage,
        noteSentAgain: noteSentAgain,
        CSSString2CSSStyleSheet: CSSString2CSSStyleSheet,
        iconUrl: iconUrl
    };

    var chat = {
        async: typeof QWebChannel !== "undefined",
        console: log,
        server: server,
        session: session,
        hooks: [],
        util: util,
        WindowScroller: WindowScroller,
        LikeButton: LikeButton,
        ReactionsSelector: ReactionsSelector,
        ContextMenu: ContextMenu,
        DateTimeFormatter: DateTimeFormatter,
        AudioMessage: AudioMessage,
        receiveObject: receiveObject,
        connectItems: connectItems,
        adapter: null
    };

    try {
        chat.adapter = window.kivThemeAdapter(chat);
        server.optionsChanged.connect(optionsChanged);
        kivOption("options.ui.chat.show-previews", function (value) { previewsEnabled = value !== false; });
        connectOptionChange("options.ui.chat.show-previews", function (value) { previewsEnabled = value !== false; });
    } catch (e) {
        log("Failed to initialize adapter:" + e + "(Line:" + (e && e.lineNumber) + ")");
        // Items still reach the page, so the user sees why nothing renders.
        chat.adapter = {
            receiveObject: function (data) {
                showCriticalError("Adapter is not loaded. output impossible!\n\nData was:\n" + props(data, true));
            },
            initSession: function () {
                if (session) {
                    chat.connectItems(session);
                    session.signalInited();
                }
            },
            loadTheme: function () {
                if (loader)
                    loader.errorThemeLoading("Adapter is not loaded: " + e);
            }
        };
    }

    window.kivThemeAdapter = undefined;
    window.kivim = chat;
    log("Util successfully initialized");
    return chat;
}
