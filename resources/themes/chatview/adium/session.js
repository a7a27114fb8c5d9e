// Starts an Adium style's session page once it has loaded: opens the web channel, hands
// its objects to the page library and lets the adapter start rendering. A file rather
// than an inline script, like every script of a session page.
(function () {
    "use strict";

    function start() {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            window.srvSession = channel.objects.srvSession;
            window.srvUtil = channel.objects.srvUtil;
            var chat = initKivTheme();
            chat.adapter.initSession();
        });
    }

    if (document.readyState === "complete")
        start();
    else
        window.addEventListener("load", start);
})();
