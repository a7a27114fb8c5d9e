// Classic: one line per message, the way the chat looked before it had themes.

function startKivTheme(shared) {
    "use strict";

    return KivThemeKit.startClassicLines(shared, {
        chatElement: document.getElementById("chat"),
        styleElement: document.getElementById("kiv-settings"),
        timeFormat: "HH:mm:ss",
        messageIcons: "all",
        receipts: "icon"
    });
}
