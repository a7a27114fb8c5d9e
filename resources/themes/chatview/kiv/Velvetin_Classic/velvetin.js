// Velvetin Classic: classic lines on dark velvet. The background and the link colours are
// the theme's own, whatever the palette and the colour options say.

function startKivTheme(shared) {
    "use strict";

    return KivThemeKit.startClassicLines(shared, {
        chatElement: document.getElementById("chat"),
        styleElement: document.getElementById("kiv-settings"),
        paletteBackground: false,
        // Dark text of a light desktop palette would vanish in the velvet.
        textColor: function (color) { return KivThemeKit.brightness(color) >= 0.45 ? color : ""; },
        linkColors: false,
        timeFormat: "HH:mm:ss",
        messageIcons: "all",
        receipts: "icon",
        trackbar: "<div class=\"trackbar\"></div>"
    });
}
