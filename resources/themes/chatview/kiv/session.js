// Starts a chat session page once its document is parsed: opens the web channel, hands
// its objects to the page library and lets the adapter start the theme. A file rather
// than an inline script, since session pages allow no inline script of their own.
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

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start);
    else
        start();
})();
