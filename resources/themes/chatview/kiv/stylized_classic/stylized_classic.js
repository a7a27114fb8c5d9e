// Stylized Classic: classic lines in rooms; in one-to-one chats a block per group with
// the avatar, "nick:" and the time, and the follow-ups with their times in a column of
// their own. The scroll bar and the track bar take their look from the user's chat style
// sheet.

function startKivTheme(shared) {
    "use strict";

    var chat = shared.chat;
    var util = chat.util;
    var chatElement = document.getElementById("chat");
    var styleElement = document.getElementById("kiv-settings");
    var userStyle = document.getElementById("kiv-user-style");

    // The scroll bar rules of a widget style sheet, as page style rules. Only colours and
    // plain lengths are taken over.
    function scrollBarStyle(css) {
        var parts = { bar: {}, handle: {}, page: {} };
        var text = String(css || "").replace(/\/\*[\s\S]*?\*\//g, "");
        var rulePattern = /([^{}]+)\{([^{}]*)\}/g;
        var match;
        while ((match = rulePattern.exec(text)) !== null) {
            var declarations = {};
            match[2].split(";").forEach(function (declaration) {
                var colon = declaration.indexOf(":");
                if (colon > 0)
                    declarations[declaration.substr(0, colon).trim().toLowerCase()] = declaration.substr(colon + 1).trim();
            });
            match[1].split(",").forEach(function (selector) {
                selector = selector.trim();
                var part = /QScrollBar::handle(:vertical)?$/.test(selector) ? "handle"
                    : /QScrollBar::(add|sub)-page(:vertical)?$/.test(selector) ? "page"
                    : /QScrollBar(:vertical)?$/.test(selector) ? "bar" : null;
                if (part)
                    util.updateObject(parts[part], declarations);
            });
        }
        function color(declarations) {
            return KivThemeKit.cssColor(declarations["background-color"] || declarations.background || "");
        }
        function length(value) {
            var m = /^(\d+(?:\.\d+)?)(px|em|pt)?$/.exec(String(value || "").trim());
            return m ? m[1] + (m[2] || "px") : "";
        }
        var rules = [];
        function rule(selector, property, value) {
            if (value)
                rules.push(selector + " { " + property + ": " + value + "; }");
        }
        rule("::-webkit-scrollbar", "width", length(parts.bar.width));
        rule("::-webkit-scrollbar-track", "background-color", color(parts.page) || color(parts.bar));
        rule("::-webkit-scrollbar-thumb", "background-color", color(parts.handle));
        rule("::-webkit-scrollbar-thumb", "border-radius", length(parts.handle["border-radius"]));
        rule("::-webkit-scrollbar-thumb", "min-height", length(parts.handle["min-height"]));
        rule(".trackbar", "border-top-color", color(parts.handle));
        return rules.join("\n");
    }

    function followUserStyle() {
        function apply(value) { userStyle.textContent = scrollBarStyle(value); }
        util.kivOption("options.ui.chat.css", apply);
        util.connectOptionChange("options.ui.chat.css", apply);
    }

    followUserStyle();
    if (shared.isMuc) {
        document.body.classList.add("room");
        return KivThemeKit.startClassicLines(shared, {
            chatElement: chatElement,
            styleElement: styleElement,
            timeFormat: "HH:mm",
            messageIcons: "rooms",
            receipts: "background"
        });
    }

    var settings = new KivThemeKit.Settings(chat, {
        styleElement: styleElement,
        rules: function (colors) {
            return KivThemeKit.classicRules(colors).concat([
                [".local .block-nick", "color", colors.sent],
                [".remote .block-nick", "color", colors.received],
                [".block.local", "border-left-color", colors.sent],
                [".block.remote", "border-left-color", colors.received]
            ]);
        }
    });

    function receiptId(data) {
        return data.local && data.awaitingReceipt && data.id
            ? " id=\"receipt" + util.escapeAttribute(String(data.id)) + "\"" : "";
    }

    var time = "<span class=\"time\" title=\"%time{LL HH:mm:ss}%\">%time%</span>";
    var templates = {
        receivedMessage: "<div class=\"block %side%\"><div class=\"avatar\"><img src=\"%avatarurl%\" alt=\"\"></div>"
            + "<div class=\"block-body\"><div class=\"block-head\"><span class=\"block-nick\">%sender%:</span>"
            + time + "</div><div class=\"row first%classes%\"%receiptid%><span class=\"time-column\"></span>"
            + "<div class=\"text\">%message%</div></div>%next%</div></div>",
        receivedMessageGroupping: "<div class=\"row follow%classes%\"%receiptid%>"
            + "<span class=\"time-column\">" + time + "</span><div class=\"text\">%message%</div></div>%next%",
        emote: "<div class=\"line emote %side%%classes%\"%receiptid%><span class=\"time\">[%time%]</span> "
            + "<span class=\"nick-box\">*<span class=\"nick\">%sender%</span></span> <span class=\"text\">%message%</span></div>",
        sys: "<div class=\"line sys\">%icon%<span class=\"time\">[%time%]</span> *** <span class=\"sys-text\">%message%</span></div>",
        sysMessageUT: "<div class=\"line sys\">%icon%<span class=\"time\">[%time%]</span> *** <span class=\"sys-text\">%message%</span>"
            + " <span class=\"usertext\">%usertext%</span></div>",
        statusMessageUT: "<div class=\"line sys\">%icon%<span class=\"time\">[%time%]</span> *** <span class=\"sys-text\">%message%</span>:"
            + " <span class=\"usertext\">%usertext%</span></div>",
        subject: "<div class=\"line sys subject\">%icon%*** <span class=\"sys-text\">%message%</span>"
            + " <span class=\"usertext\">%usertext%</span></div>",
        lastMsgDate: "<div class=\"line date\">%icon%<span>%date%</span></div>",
        trackbar: "<div class=\"trackbar\"></div>"
    };
    templates.sentMessage = templates.receivedMessage;
    templates.sentMessageGroupping = templates.receivedMessageGroupping;
    var emoteTemplate = shared.compileTemplate(templates.emote);
    delete templates.emote;

    var proxy = KivThemeKit.itemProxy({
        settings: function () { settings.apply(); },
        receipt: function (data) {
            var element = document.getElementById("receipt" + data.id);
            if (element)
                element.classList.add("delivered");
        },
        emoteTemplate: emoteTemplate
    });

    shared.initTheme({
        chatElement: chatElement,
        timeFormat: "HH:mm",
        scroller: new chat.WindowScroller(true),
        proxy: proxy,
        templates: templates,
        varHandlers: {
            icon: function (data) {
                return settings.icon(data.mtype === "lastDate" ? "kiv/notification_chat_time" : "kiv/notification_chat_info");
            },
            receiptid: receiptId,
            side: function (data) { return data.local ? "local" : "remote"; },
            classes: function (data) { return data.spooled ? " spooled" : ""; }
        }
    });

    settings.apply();
    shared.session.signalInited();
    return { addNick: shared.addNick };
}
