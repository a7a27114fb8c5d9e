// What the classic family of our themes shares: the chat font, the palette and the colour
// options turned into style rules, message icons, receipts, nick links, and the classic
// one-line-per-message renderer itself.

var KivThemeKit = (function () {
    "use strict";

    var colorPrefix = "options.ui.look.colors.messages.";
    var colorKeys = ["sent", "received", "informational", "usertext", "highlighting", "link", "link-visited"];

    // The page library's colour check, once the page has started.
    function cssColor(value) {
        return window.kivim.util.cssColor(value);
    }

    // Relative brightness of a colour from 0 (black) to 1 (white); -1 when it is no #rgb,
    // #rrggbb or rgb() colour.
    function brightness(color) {
        var text = cssColor(color);
        var rgb = null;
        var hex = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(text);
        if (hex) {
            var digits = hex[1].length === 3 ? hex[1].replace(/(.)/g, "$1$1") : hex[1];
            rgb = [0, 2, 4].map(function (at) { return parseInt(digits.substr(at, 2), 16); });
        } else {
            var call = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/.exec(text);
            if (call)
                rgb = [Number(call[1]), Number(call[2]), Number(call[3])];
        }
        if (!rgb)
            return -1;
        return (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255;
    }

    // Follows the chat font, the palette, the colour options and the icon options.
    // options: styleElement, paletteBackground (false: the theme keeps its own background),
    // textColor (the palette's text colour → the one to use, empty for the theme's own),
    // linkColors (false: the theme keeps its own link colours), rules (colours → list of
    // [selector, property, value]).
    function Settings(chat, options) {
        var self = this;
        this.util = chat.util;
        this.options = options;
        this.iconsEnabled = false;
        this.keys = colorKeys.filter(function (key) {
            return options.linkColors !== false || key.indexOf("link") !== 0;
        });
        this.keys.forEach(function (key) {
            self.util.connectOptionChange(colorPrefix + key, function () { self.applyColors(); });
        });
        this.util.connectOptionChange("options.ui.chat.use-message-icons", function (value) {
            self.iconsEnabled = value === true;
        });
        this.util.connectOptionChange("options.ui.chat.scaled-message-icons", function (value) {
            document.body.classList.toggle("scaled-icons", value === true);
        });
    }
    Settings.prototype.apply = function () {
        var util = this.util;
        var self = this;
        util.applyChatFont();
        util.kivOption("options.ui.chat.use-message-icons", function (value) { self.iconsEnabled = value === true; });
        util.kivOption("options.ui.chat.scaled-message-icons", function (value) {
            document.body.classList.toggle("scaled-icons", value === true);
        });
        this.applyColors();
    };
    Settings.prototype.applyColors = function () {
        var util = this.util;
        var options = this.options;
        var colors = {};
        var palette = options.paletteBackground === false ? ["Text"] : ["Base", "Text"];
        var pending = this.keys.length + palette.length;
        function done() {
            if (--pending)
                return;
            var rules = [];
            function rule(selector, property, value) {
                if (value)
                    rules.push(selector + " { " + property + ": " + value + "; }");
            }
            rule("body", "background-color", colors.Base);
            rule("body", "color", options.textColor ? options.textColor(colors.Text) : colors.Text);
            (options.rules ? options.rules(colors) : []).forEach(function (entry) {
                rule(entry[0], entry[1], entry[2]);
            });
            if (options.linkColors !== false) {
                rule("a:link", "color", colors.link);
                rule("a:visited", "color", colors["link-visited"]);
            }
            options.styleElement.textContent = rules.join("\n");
        }
        palette.forEach(function (name) {
            util.getPaletteColor(name, function (value) {
                colors[name] = cssColor(value);
                done();
            });
        });
        this.keys.forEach(function (key) {
            util.colorOption(colorPrefix + key, function (value) {
                colors[key] = cssColor(value);
                done();
            });
        });
    };
    Settings.prototype.icon = function (name, id) {
        if (!this.iconsEnabled)
            return "";
        return "<img class=\"kiv-icon\"" + (id ? " id=\"" + this.util.escapeAttribute(id) + "\"" : "")
            + " src=\"" + this.util.iconUrl(name) + "\" alt=\"\">";
    };

    // The icon of a message in the themes that mark each message.
    function messageIconName(data) {
        if (data.spooled)
            return "kiv/history";
        var name = !data.local ? "kiv/notification_chat_receive"
                               : data.awaitingReceipt ? "kiv/notification_chat_send"
                                                      : "kiv/notification_chat_delivery_ok";
        return data.encrypted ? name + "_encrypted" : name;
    }

    // The nick of a room message: a link that puts the nick into the editor (and whose menu
    // the program shows).
    function nickMarkup(isMuc, extraAttributes) {
        return isMuc ? "<a class=\"nick\" href=\"addnick://kiv/%escapeURI{sender}%\" data-nick=\"%escapeURI{sender}%\""
                + (extraAttributes || "") + ">%sender%</a>"
                     : "<span class=\"nick\">%sender%</span>";
    }

    function followNickLinks(chatElement) {
        chatElement.addEventListener("click", function (event) {
            var link = event.target.closest ? event.target.closest("a.nick[data-nick]") : null;
            if (!link)
                return;
            event.preventDefault();
            window.kivimtheme.addNick(link.getAttribute("data-nick"));
        });
    }

    function classicRules(colors) {
        return [
            [".local .nick, .emote.local", "color", colors.sent],
            [".remote .nick, .emote.remote", "color", colors.received],
            [".sys, .date", "color", colors.informational],
            [".usertext, .spooled .text", "color", colors.usertext],
            [".alert .text", "color", colors.highlighting]
        ];
    }

    // What the themes of this family do with the items other than plain lines: settings,
    // receipts and a held message that went out encrypted go to their handlers, emotes get
    // their one-line template, and the kinds these themes do not show (avatars, reactions,
    // retractions, file transfers) stop here.
    // handlers: settings (), receipt (item), encryption (item), emoteTemplate.
    function itemProxy(handlers) {
        return function (data) {
            switch (data.type) {
            case "settings":
                handlers.settings();
                return false;
            case "receipt":
                handlers.receipt(data);
                return false;
            case "encryption":
                if (handlers.encryption)
                    handlers.encryption(data);
                return false;
            case "avatar":
            case "reactions":
            case "msgretract":
                return false;
            case "message":
                if (data.mtype === "message" && data.emote)
                    return handlers.emoteTemplate;
                if (data.mtype === "ftreq" || data.mtype === "ftfin")
                    return false;
                break;
            }
            return undefined;
        };
    }

    // The classic renderer: one line per message with its icon, [time] and <nick>.
    // options: chatElement, styleElement, paletteBackground, textColor, linkColors, timeFormat,
    // messageIcons ("all": every message with its state, "rooms": room messages only),
    // receipts ("icon": the waiting icon becomes the delivered one, "background": the
    // delivered line gets a faint green background), trackbar (its template).
    function startClassicLines(shared, options) {
        var chat = shared.chat;
        var util = chat.util;
        var isMuc = shared.isMuc;
        var chatElement = options.chatElement;
        var settings = new Settings(chat, {
            styleElement: options.styleElement,
            paletteBackground: options.paletteBackground,
            textColor: options.textColor,
            linkColors: options.linkColors,
            rules: classicRules
        });
        var roomIcons = options.messageIcons === "rooms";

        function messageIcon(data) {
            if (roomIcons) {
                return isMuc ? settings.icon(data.local ? "kiv/notification_chat_delivery_ok"
                                                        : "kiv/notification_chat_receive")
                             : "";
            }
            var waiting = !isMuc && data.local && data.awaitingReceipt && data.id && options.receipts === "icon";
            return settings.icon(messageIconName(data), waiting ? "receipt" + data.id : null);
        }

        function lineId(data) {
            var waiting = !isMuc && data.local && data.awaitingReceipt && data.id && options.receipts === "background";
            return waiting ? " id=\"receipt" + util.escapeAttribute(String(data.id)) + "\"" : "";
        }

        var nick = nickMarkup(isMuc);
        var time = "<span class=\"time\" title=\"%time{LL HH:mm:ss}%\">[%time%]</span>";
        var templates = {
            receivedMessage: "<div class=\"line %side%%classes%\"%lineid%>%icon%" + time
                + " <span class=\"nick-box\">&lt;" + nick + "&gt;</span> <span class=\"text\">%message%</span></div>",
            emote: "<div class=\"line emote %side%%classes%\"%lineid%>%icon%" + time
                + " <span class=\"nick-box\">*" + nick + "</span> <span class=\"text\">%message%</span></div>",
            sys: "<div class=\"line sys\">%icon%" + time + " *** <span class=\"sys-text\">%message%</span></div>",
            sysMessageUT: "<div class=\"line sys\">%icon%" + time + " *** <span class=\"sys-text\">%message%</span>"
                + " <span class=\"usertext\">%usertext%</span></div>",
            statusMessageUT: "<div class=\"line sys\">%icon%" + time + " *** <span class=\"sys-text\">%message%</span>:"
                + " <span class=\"usertext\">%usertext%</span></div>",
            subject: "<div class=\"line sys subject\">%icon%" + time + " *** <span class=\"sys-text\">%message%</span>"
                + " <span class=\"usertext\">%usertext%</span></div>",
            lastMsgDate: "<div class=\"line date\">%icon%*** %date%</div>",
            trackbar: options.trackbar || "<div class=\"trackbar\"></div>"
        };
        templates.sentMessage = templates.receivedMessage;
        var emoteTemplate = shared.compileTemplate(templates.emote);
        delete templates.emote;

        function markDelivered(data) {
            var element = document.getElementById("receipt" + data.id);
            if (!element)
                return;
            if (options.receipts === "icon" && element.tagName === "IMG") {
                element.setAttribute("src", util.iconUrl("kiv/notification_chat_delivery_ok"
                    + (data.encrypted ? "_encrypted" : "")));
            } else if (options.receipts === "background") {
                element.classList.add("delivered");
            }
        }

        // The waiting icon of a line that went out encrypted after it was shown gets the lock.
        function markEncrypted(data) {
            var element = document.getElementById("receipt" + data.id);
            if (element && options.receipts === "icon" && element.tagName === "IMG")
                element.setAttribute("src", util.iconUrl("kiv/notification_chat_send_encrypted"));
        }

        var proxy = itemProxy({
            settings: function () { settings.apply(); },
            receipt: markDelivered,
            encryption: markEncrypted,
            emoteTemplate: emoteTemplate
        });

        shared.initTheme({
            chatElement: chatElement,
            timeFormat: options.timeFormat || "HH:mm:ss",
            scroller: new chat.WindowScroller(false),
            proxy: proxy,
            templates: templates,
            varHandlers: {
                icon: function (data) {
                    if (data.mtype === "message")
                        return messageIcon(data);
                    if (data.mtype === "lastDate")
                        return settings.icon("kiv/notification_chat_time");
                    return settings.icon("kiv/notification_chat_info");
                },
                lineid: lineId,
                side: function (data) { return data.local ? "local" : "remote"; },
                classes: function (data) {
                    return (data.spooled ? " spooled" : "") + (data.alert ? " alert" : "");
                }
            }
        });

        followNickLinks(chatElement);
        settings.apply();
        shared.session.signalInited();
        return { addNick: shared.addNick };
    }

    return {
        cssColor: cssColor,
        brightness: brightness,
        Settings: Settings,
        messageIconName: messageIconName,
        nickMarkup: nickMarkup,
        followNickLinks: followNickLinks,
        classicRules: classicRules,
        itemProxy: itemProxy,
        startClassicLines: startClassicLines
    };
})();
