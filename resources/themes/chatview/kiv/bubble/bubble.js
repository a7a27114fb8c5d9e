// Bubble: every group of messages is a speech bubble beside the sender's avatar, our own on
// the right. From the page a message can be replied to, reacted to, copied, forwarded,
// edited or retracted.

function startKivTheme(shared) {
    "use strict";

    var chat = shared.chat;
    var util = chat.util;
    var session = shared.session;
    var isMuc = shared.isMuc;
    var chatElement = document.getElementById("chat");
    var selector = new chat.ReactionsSelector(session);
    var likeButton = new chat.LikeButton(selector, chatElement);
    var menu = new chat.ContextMenu();



    function remove(node) {
        if (node && node.parentNode)
            node.parentNode.removeChild(node);
    }

    // A peer picks message ids: only a message element of this chat counts as found.
    function messageElement(id) {
        if (!id)
            return null;
        var element = document.getElementById(id);
        if (element && element.classList.contains("msg") && chatElement.contains(element))
            return element;
        var all = chatElement.querySelectorAll(".msg");
        for (var i = 0; i < all.length; ++i) {
            if (all[i].id === id)
                return all[i];
        }
        return null;
    }

    function blockOf(element) {
        return element ? element.closest(".block") : null;
    }

    function blockNick(block) {
        try {
            return decodeURIComponent(block.getAttribute("data-nick") || "");
        } catch (e) {
            return "";
        }
    }

    function updateBlock(block) {
        block.classList.toggle("single", block.querySelectorAll(".msg").length === 1);
    }

    // The message as its sender wrote it, without what the page added around it.
    function messageHtml(msg) {
        var text = msg.querySelector(".text");
        if (!text)
            return "";
        var copy = text.cloneNode(true);
        Array.prototype.slice.call(copy.querySelectorAll("kivms, kivme, .kiv-preview, .kiv-preview-request, .like_button"))
            .forEach(remove);
        return copy.innerHTML;
    }

    function replyQuote(data) {
        var target = data.reply ? messageElement(String(data.reply)) : null;
        if (!target)
            return "";
        var text = target.querySelector(".text");
        var quoted = text ? text.textContent.trim() : "";
        if (quoted.length > 300)
            quoted = quoted.substr(0, 300) + "…";
        return "<div class=\"quote\" data-target=\"" + util.escapeAttribute(target.id) + "\">"
            + "<div class=\"quote-nick\">" + util.escapeHtml(blockNick(blockOf(target))) + "</div>"
            + "<div class=\"quote-text\">" + util.escapeHtml(quoted) + "</div></div>";
    }

    var messagePart = "<div class=\"msg%msgclasses%\"%msgid%>%replyquote%"
        + "<div class=\"text\">%emote%%message%</div>"
        + "<div class=\"meta\"><span class=\"time\" title=\"%time{LL HH:mm:ss}%\">%time%</span>"
        + "<span class=\"mark\"></span></div></div>";

    var templates = {
        receivedMessage: "<div class=\"block %side%\" data-local=\"%localflag%\" data-nick=\"%escapeURI{sender}%\">"
            + "<div class=\"avatar\"><img src=\"%avatarurl%\" alt=\"\"></div>"
            + "<div class=\"column\"><div class=\"header\"><span class=\"nick\"%nickstyle%>%sender%</span>"
            + "<button type=\"button\" class=\"reply-button\">Reply</button></div>"
            + "<div class=\"bubble\">" + messagePart + "%next%</div></div></div>",
        receivedMessageGroupping: messagePart + "%next%",
        sys: "<div class=\"sys\"><span class=\"pill\">%message% <span class=\"time\">%time%</span></span></div>",
        sysMessageUT: "<div class=\"sys\"><span class=\"pill\">%message% <span class=\"usertext\">%usertext%</span>"
            + " <span class=\"time\">%time%</span></span></div>",
        statusMessageUT: "<div class=\"sys\"><span class=\"pill\">%message% <span class=\"usertext\">(%usertext%)</span>"
            + " <span class=\"time\">%time%</span></span></div>",
        subject: "<div class=\"sys subject\"><span class=\"pill\">%message%"
            + "<span class=\"usertext\">%usertext%</span></span></div>",
        lastMsgDate: "<div class=\"date\"><span>%date%</span></div>",
        trackbar: "<div class=\"trackbar\"></div>"
    };
    templates.sentMessage = templates.receivedMessage;
    templates.sentMessageGroupping = templates.receivedMessageGroupping;

    function markDelivered(id) {
        var msg = messageElement(id);
        if (msg) {
            msg.classList.remove("pending");
            msg.classList.add("delivered");
        }
    }

    function uniqueSorted(list) {
        var seen = Object.create(null);
        return list.filter(function (nick) {
            var fresh = !seen[nick];
            seen[nick] = true;
            return fresh;
        }).sort(function (a, b) { return String(a).localeCompare(String(b)); });
    }

    function showReactions(data) {
        var msg = messageElement(data.messageid);
        if (!msg)
            return;
        var groups = [];
        var byKey = Object.create(null);
        (data.reactions || []).forEach(function (row) {
            var key = row.base || row.text;
            var group = byKey[key];
            if (!group) {
                group = byKey[key] = { nicks: [], texts: [] };
                groups.push(group);
            }
            group.nicks = group.nicks.concat(row.nicks || []);
            group.texts.push(String(row.text));
        });
        var line = msg.querySelector(".reactions");
        if (!groups.length) {
            remove(line);
            remove(msg.querySelector(".reactions-separator"));
            shared.scroller.invalidate();
            return;
        }
        if (!line) {
            var separator = document.createElement("div");
            separator.className = "reactions-separator";
            line = document.createElement("div");
            line.className = "reactions";
            var meta = msg.querySelector(".meta");
            msg.insertBefore(separator, meta);
            msg.insertBefore(line, meta);
        }
        line.textContent = "";
        groups.forEach(function (group) {
            var nicks = uniqueSorted(group.nicks);
            var entry = document.createElement("span");
            entry.className = "reaction";
            if (isMuc)
                entry.title = nicks.join(", ");
            else if (nicks.indexOf("l") >= 0)
                entry.classList.add("own");
            var count = document.createElement("span");
            count.className = "count";
            count.textContent = String(nicks.length);
            entry.appendChild(count);
            group.texts.forEach(function (text) {
                var em = document.createElement("em");
                em.textContent = text;
                entry.appendChild(em);
            });
            line.appendChild(entry);
        });
        shared.scroller.invalidate();
    }

    function retract(id) {
        shared.stopGroupping();
        var msg = messageElement(id);
        if (!msg)
            return;
        var block = blockOf(msg);
        if (likeButton.current === msg) {
            selector.hide();
            likeButton.current = null;
        }
        remove(msg);
        if (block && !block.querySelector(".msg"))
            remove(block);
        else if (block)
            updateBlock(block);
        shared.scroller.invalidate();
    }

    function updateAvatar(data) {
        if (!data.sender || typeof data.avatar !== "string")
            return;
        var nick = encodeURIComponent(data.sender);
        Array.prototype.forEach.call(chatElement.querySelectorAll(".block.remote"), function (block) {
            var img = block.getAttribute("data-nick") === nick ? block.querySelector(".avatar img") : null;
            if (img)
                img.setAttribute("src", data.avatar || chat.server.kivDefaultAvatarUrl);
        });
    }

    function proxy(data) {
        switch (data.type) {
        case "settings":
            util.applyChatFont();
            return false;
        case "receipt":
            markDelivered(data.id);
            return false;
        case "reactions":
            showReactions(data);
            return false;
        case "msgretract":
            retract(data.targetid);
            return false;
        case "avatar":
            updateAvatar(data);
            return false;
        case "message":
            if (data.mtype === "ftreq" || data.mtype === "ftfin")
                return false;
            break;
        }
        return undefined;
    }

    function postProcess(node) {
        if (!node || node.nodeType !== 1)
            return;
        var messages = node.classList.contains("msg") ? [node] : node.querySelectorAll(".msg");
        Array.prototype.forEach.call(messages, function (msg) {
            if (!msg.kivLikeReady) {
                likeButton.setupForMessageElement(msg);
                msg.kivLikeReady = true;
            }
        });
        var block = node.classList.contains("block") ? node : blockOf(node);
        if (block)
            updateBlock(block);
    }

    shared.initTheme({
        chatElement: chatElement,
        timeFormat: "HH:mm",
        scroller: new chat.WindowScroller(true),
        proxy: proxy,
        postProcess: postProcess,
        templates: templates,
        varHandlers: {
            side: function (data) { return data.local ? "local" : "remote"; },
            localflag: function (data) { return data.local ? "1" : "0"; },
            msgid: function (data) { return data.id ? " id=\"" + util.escapeAttribute(String(data.id)) + "\"" : ""; },
            msgclasses: function (data) {
                var list = [""];
                if (data.local && data.awaitingReceipt)
                    list.push("pending");
                if (data.spooled)
                    list.push("spooled");
                if (data.alert)
                    list.push("alert");
                if (data.emote)
                    list.push("emote");
                return list.join(" ");
            },
            emote: function (data) {
                return data.emote ? "<span class=\"me\">*" + util.escapeHtml(data.sender || "") + "</span> " : "";
            },
            nickstyle: function (data) {
                var color = isMuc ? util.cssColor(util.nickColor(data.sender)) : "";
                return color ? " style=\"color: " + util.escapeAttribute(color) + "\"" : "";
            },
            replyquote: replyQuote
        }
    });

    function singleMessage(block) {
        var all = block ? block.querySelectorAll(".msg") : [];
        return all.length === 1 ? all[0] : null;
    }

    function reply(msg) {
        if (msg)
            session.replyMessage(msg.id, messageHtml(msg));
    }

    chatElement.addEventListener("click", function (event) {
        var target = event.target;
        var button = target.closest(".reply-button");
        if (button) {
            reply(singleMessage(blockOf(button)));
            return;
        }
        var quote = target.closest(".quote");
        if (quote) {
            var replied = messageElement(quote.getAttribute("data-target"));
            if (replied)
                replied.scrollIntoView({ behavior: "smooth", block: "center" });
            return;
        }
        var em = target.closest(".reactions em");
        if (em) {
            var msg = em.closest(".msg");
            if (msg && msg.id)
                session.react(msg.id, em.textContent);
            return;
        }
        var nick = target.closest(".header .nick");
        if (nick)
            window.kivimtheme.addNick(blockOf(nick).getAttribute("data-nick") || "");
    });

    menu.addItemProvider(function (event) {
        var target = event.target;
        if (!target || !target.closest)
            return [];
        var selection = window.getSelection();
        if (target.closest("a") || (selection && String(selection).length))
            return [];
        var block = blockOf(target);
        if (!block || target.closest(".avatar"))
            return [];
        var nick = blockNick(block);
        if (target.closest(".header .nick")) {
            var nickItems = [{ text: "Info", action: function () { session.showInfo(nick); } }];
            if (isMuc) {
                nickItems.push({ text: "Open Chat", action: function () { session.openChat(nick); } });
                nickItems.push({ text: "Kick", action: function () { session.kick(nick); } });
            }
            return nickItems;
        }
        var msg = target.closest(".msg") || singleMessage(block);
        if (!msg)
            return [];
        var id = msg.id;
        var html = messageHtml(msg);
        var items = [
            { text: "Reply", action: function () { session.replyMessage(id, html); } },
            { text: "Copy", action: function () { session.copyMessage(id, html); } },
            { text: "Forward", action: function () { session.forwardMessage(id, nick, html); } }
        ];
        if (block.getAttribute("data-local") === "1") {
            items.push({ text: "Edit", action: function () { session.editMessage(id, html); } });
            items.push({ text: "Delete", action: function () { session.deleteMessage(id); } });
        }
        return items;
    });

    util.applyChatFont();
    session.signalInited();

    return {
        addNick: shared.addNick
    };
}
