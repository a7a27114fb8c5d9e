// New Classic: a message block per group with the sender's avatar, the nick and the time in
// a header line and the follow-ups of the group indented below, each with its time on
// the left; system lines centred.

function startKivTheme(shared) {
    "use strict";

    var chat = shared.chat;
    var util = chat.util;
    var session = shared.session;
    var isMuc = shared.isMuc;
    var chatElement = document.getElementById("chat");
    var settingsStyle = document.getElementById("kiv-settings");
    var iconsEnabled = false;
    var colorKeys = ["sent", "received", "informational", "usertext", "highlighting", "link", "link-visited"];
    var colorPrefix = "options.ui.look.colors.messages.";


    function applySettings() {
        util.applyChatFont();
        var colors = {};
        var pending = colorKeys.length + 2;
        function done() {
            if (--pending)
                return;
            var rules = [];
            function rule(selector, property, value) {
                if (value)
                    rules.push(selector + " { " + property + ": " + value + "; }");
            }
            rule("body", "background-color", colors.Base);
            rule("body", "color", colors.Text);
            rule(".local .nick, .emote.local", "color", colors.sent);
            rule(".remote .nick, .emote.remote", "color", colors.received);
            rule(".sys", "color", colors.informational);
            rule(".usertext, .spooled .msg-text", "color", colors.usertext);
            rule(".alert .msg-text", "color", colors.highlighting);
            rule("a:link", "color", colors.link);
            rule("a:visited", "color", colors["link-visited"]);
            settingsStyle.textContent = rules.join("\n");
        }
        ["Base", "Text"].forEach(function (name) {
            util.getPaletteColor(name, function (value) {
                colors[name] = util.cssColor(value);
                done();
            });
        });
        colorKeys.forEach(function (key) {
            util.colorOption(colorPrefix + key, function (value) {
                colors[key] = util.cssColor(value);
                done();
            });
        });
    }

    function applyIconOptions() {
        util.kivOption("options.ui.chat.use-message-icons", function (value) {
            iconsEnabled = value === true;
        });
        util.kivOption("options.ui.chat.scaled-message-icons", function (value) {
            document.body.classList.toggle("scaled-icons", value === true);
        });
    }

    function icon(name) {
        return iconsEnabled ? "<img class=\"kiv-icon\" src=\"" + util.iconUrl(name) + "\">" : "";
    }

    var messageIcon = function (data) {
        if (!isMuc)
            return "";
        return icon(data.local ? "kiv/notification_chat_delivery_ok" : "kiv/notification_chat_receive");
    };

    function receiptId(data) {
        return !isMuc && data.local && data.awaitingReceipt && data.id
            ? " id=\"receipt" + util.escapeAttribute(data.id) + "\"" : "";
    }

    function classes(data) {
        var list = [];
        if (data.spooled)
            list.push("spooled");
        if (data.alert)
            list.push("alert");
        return list.join(" ");
    }

    var nick = isMuc ? "<a class=\"nick\" href=\"#\" data-nick=\"%escapeURI{sender}%\" style=\"color: %nickcolor%\">%sender%</a>"
                     : "<span class=\"nick\">%sender%</span>";

    var templates = {
        receivedMessage: "<div class=\"msg %side%\">"
            + "<div class=\"avatar\"><img src=\"%avatarurl%\" alt=\"\"></div>"
            + "<div class=\"msg-body\"><div class=\"msg-header\">" + nick + "<span class=\"time\" title=\"%time{LL HH:mm:ss}%\">%time%</span></div>"
            + "<div class=\"msg-row %classes%\"%receiptid%><div class=\"msg-text\">%icon%%message%</div></div>%next%</div></div>",
        receivedMessageGroupping: "<div class=\"msg-row follow %classes%\"%receiptid%><span class=\"time\" title=\"%time{LL HH:mm:ss}%\">%time%</span>"
            + "<div class=\"msg-text\">%icon%%message%</div></div>%next%",
        emote: "<div class=\"emote %side% %classes%\">%icon%<span class=\"time\">%time%</span> "
            + "<span%receiptid%>*" + nick + " %message%</span></div>",
        sys: "<div class=\"sys\">%icon%<span class=\"time\">%time%</span> %message%</div>",
        sysMessageUT: "<div class=\"sys\">%icon%<span class=\"time\">%time%</span> %message%"
            + "<div class=\"usertext\">%usertext%</div></div>",
        statusMessageUT: "<div class=\"sys\">%icon%<span class=\"time\">%time%</span> %message%"
            + " <span class=\"usertext\">(%usertext%)</span></div>",
        subject: "<div class=\"sys subject\">%icon%%message%<div class=\"usertext\">%usertext%</div></div>",
        lastMsgDate: "<div class=\"sys date\">%icon%<span>%date%</span></div>",
        trackbar: "<div class=\"trackbar\"></div>"
    };
    templates.sentMessage = templates.receivedMessage;
    templates.sentMessageGroupping = templates.receivedMessageGroupping;

    var emoteTemplate = shared.compileTemplate(templates.emote);
    delete templates.emote;

    function markDelivered(id) {
        var element = document.getElementById("receipt" + id);
        if (element)
            element.classList.add("delivered");
    }

    function proxy(data) {
        switch (data.type) {
        case "settings":
            applySettings();
            applyIconOptions();
            return false;
        case "receipt":
            markDelivered(data.id);
            return false;
        case "avatar":
        case "reactions":
        case "msgretract":
            return false;
        case "message":
            if (data.mtype === "message" && data.emote)
                return emoteTemplate;
            if (data.mtype === "ftreq" || data.mtype === "ftfin")
                return false;
            break;
        }
        return undefined;
    }

    var infoIcon = function () { return icon("kiv/notification_chat_info"); };

    shared.initTheme({
        chatElement: chatElement,
        timeFormat: "HH:mm",
        scroller: new chat.WindowScroller(true),
        proxy: proxy,
        templates: templates,
        varHandlers: {
            icon: function (data) {
                if (data.mtype === "message")
                    return messageIcon(data);
                if (data.mtype === "lastDate")
                    return icon("kiv/notification_chat_time");
                return infoIcon();
            },
            receiptid: receiptId,
            classes: classes,
            side: function (data) { return data.local ? "local" : "remote"; },
            nickcolor: function (data) {
                return util.escapeAttribute(util.cssColor(util.nickColor(data.sender)) || "#888");
            }
        }
    });

    chatElement.addEventListener("click", function (event) {
        var link = event.target.closest ? event.target.closest("a.nick[data-nick]") : null;
        if (!link)
            return;
        event.preventDefault();
        window.kivimtheme.addNick(link.getAttribute("data-nick"));
    });

    colorKeys.forEach(function (key) {
        util.connectOptionChange(colorPrefix + key, applySettings);
    });
    util.connectOptionChange("options.ui.chat.use-message-icons", function (value) { iconsEnabled = value === true; });
    util.connectOptionChange("options.ui.chat.scaled-message-icons", function (value) {
        document.body.classList.toggle("scaled-icons", value === true);
    });

    applySettings();
    applyIconOptions();
    session.signalInited();

    return {
        addNick: shared.addNick
    };
}
